// Reading OMF object modules into plain records the linker can place and fix up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velta::link {

// A file that cannot be read as OMF; the message says where and why.
struct OmfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum SegmentAlign : std::uint8_t {
    ALIGN_ABSOLUTE = 0,
    ALIGN_BYTE = 1,
    ALIGN_WORD = 2,
    ALIGN_PARA = 3,
    ALIGN_PAGE = 4,
    ALIGN_DWORD = 5,
};

enum SegmentCombine : std::uint8_t {
    COMBINE_PRIVATE = 0,
    COMBINE_PUBLIC = 2,
    COMBINE_PUBLIC_ALT = 4,
    COMBINE_STACK = 5,
    COMBINE_COMMON = 6,
    COMBINE_PUBLIC_ALT2 = 7,
};

// What one data record wrote into its segment.
struct DataPiece {
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> bytes;  // an LEDATA's, inside the file that was read
    std::vector<std::uint8_t> expanded;   // an LIDATA's, expanded (bytes is then empty)

    std::span<const std::uint8_t> data() const { return expanded.empty() ? bytes : expanded; }
};

struct SegmentDef {
    std::string name;
    std::string class_name;
    std::uint8_t align = ALIGN_BYTE;
    std::uint8_t combine = COMBINE_PRIVATE;
    std::uint32_t length = 0;            // up to 64 KB (the B bit)
    // In record order, each inside the length; where two overlap the later one holds. A byte
    // that no piece covers is zero and was not written.
    std::vector<DataPiece> pieces;
};

struct GroupDef {
    std::string name;
    std::vector<unsigned> segments;      // indices into Module::segments
};

struct PublicDef {
    std::string name;
    int segment = -1;                    // index into Module::segments, -1 for an absolute symbol
    std::uint16_t offset = 0;
};

enum FixupLoc : std::uint8_t {
    LOC_LOW_BYTE = 0,
    LOC_OFFSET = 1,
    LOC_SEGMENT = 2,
    LOC_POINTER = 3,
    LOC_HIGH_BYTE = 4,
    LOC_LOADER_OFFSET = 5,
};

enum TargetMethod : std::uint8_t {
    TARGET_SEGMENT = 0,
    TARGET_GROUP = 1,
    TARGET_EXTERNAL = 2,
};

struct Fixup {
    unsigned segment = 0;                // segment of the location
    std::uint16_t offset = 0;            // location offset within that segment
    std::uint8_t loc = LOC_OFFSET;
    bool segment_relative = true;        // M bit; false = self-relative
    std::uint8_t target_method = TARGET_SEGMENT;
    unsigned target_index = 0;           // zero-based segment, group or external index
    std::int32_t displacement = 0;
};

// A source line (LINNUM) or a debug note (COMENT of debug_note_class) in record order.
struct DebugNote {
    int segment = -1;                    // index into Module::segments, -1 for none
    std::uint16_t offset = 0;
    bool is_line = false;
    std::uint16_t line = 0;              // for a line
    std::string text;                    // for a note
};

// The COMENT class veltaas gives its debug notes.
constexpr std::uint8_t debug_note_class = 0xD7;

struct Module {
    std::string name;                    // from THEADR
    std::string file;                    // the file it came from
    std::vector<SegmentDef> segments;
    std::vector<GroupDef> groups;
    std::vector<std::string> externals;
    std::vector<PublicDef> publics;
    std::vector<Fixup> fixups;
    bool has_start = false;
    Fixup start;                         // target of the start address when has_start
    std::vector<DebugNote> debug;
};

// Reads every module of an object or library file: THEADR..MODEND modules one after another,
// optionally inside a library (F0h header, page-aligned modules, F1h dictionary).
// Throws OmfError for anything that is not OMF, is cut short or uses what a tiny-model
// linker cannot honour. The modules' data pieces point into `bytes`, which must outlive them.
std::vector<Module> read_modules(std::span<const std::uint8_t> bytes, const std::string& file);

// A library module known by its publics and by where its records lie in the file.
struct ModuleListing {
    std::vector<PublicDef> publics;
    std::size_t begin = 0;  // its THEADR
    std::size_t end = 0;    // just after its MODEND
};

// Checks every module as read_modules does, with the same errors, but keeps only their publics
// and places: a library's modules are read whole only when they are linked.
std::vector<ModuleListing> list_modules(std::span<const std::uint8_t> bytes, const std::string& file);

// The module of a listing, read whole. Pre: the listing came from list_modules on these bytes.
Module read_listed_module(std::span<const std::uint8_t> bytes, const std::string& file, const ModuleListing& listing);

}  // namespace velta::link
