#include "omf_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace velta::link {

namespace {

enum RecordType : std::uint8_t {
    REC_THEADR = 0x80,
    REC_LHEADR = 0x82,
    REC_COMENT = 0x88,
    REC_MODEND = 0x8A,
    REC_EXTDEF = 0x8C,
    REC_PUBDEF = 0x90,
    REC_LINNUM = 0x94,
    REC_LNAMES = 0x96,
    REC_SEGDEF = 0x98,
    REC_GRPDEF = 0x9A,
    REC_FIXUPP = 0x9C,
    REC_LEDATA = 0xA0,
    REC_LIDATA = 0xA2,
    REC_LIBHDR = 0xF0,
    REC_LIBEND = 0xF1,
};

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*XH", digits, value);
    return text;
}

// The low byte of the sum of the bytes, eight at a time: the even and the odd bytes of each
// word add up in 16-bit lanes, which are emptied before they could carry into each other.
std::uint8_t byte_sum(std::span<const std::uint8_t> bytes)
{
    constexpr std::uint64_t even_bytes = 0x00FF00FF00FF00FFull;
    constexpr std::size_t words_per_round = 128;  // 128 * 2 * 255 < 65536
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    unsigned total = 0;
    while (left >= 8) {
        std::size_t words = std::min(left / 8, words_per_round);
        std::uint64_t lanes = 0;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t word;
            std::memcpy(&word, p + 8 * i, 8);
            lanes += (word & even_bytes) + ((word >> 8) & even_bytes);
        }
        for (int lane = 0; lane < 4; ++lane)
            total += static_cast<unsigned>(lanes >> (16 * lane)) & 0xFFFF;
        p += 8 * words;
        left -= 8 * words;
    }
    while (left-- > 0)
        total += *p++;
    return static_cast<std::uint8_t>(total);
}

// One record's body, read front to back; every read checks the end so a short body is an error
// naming the record, never a read past it.
class Body {
public:
    Body(std::span<const std::uint8_t> bytes, std::size_t file_offset, const std::string& where)
        : bytes_(bytes), file_offset_(file_offset), where_(where) {}

    bool at_end() const { return pos_ >= bytes_.size(); }
    std::size_t left() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

    std::uint8_t byte()
    {
        if (at_end())
            fail("record ends too early");
        return bytes_[pos_++];
    }
    std::uint16_t word()
    {
        std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    unsigned index()
    {
        unsigned first = byte();
        if (first < 0x80)
            return first;
        return ((first & 0x7F) << 8) | byte();
    }
    std::string name()
    {
        unsigned length = byte();
        if (left() < length)
            fail("name runs past the end of its record");
        std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return text;
    }
    std::span<const std::uint8_t> rest()
    {
        auto tail = bytes_.subspan(pos_);
        pos_ = bytes_.size();
        return tail;
    }

    [[noreturn]] void fail(const std::string& message) const
    {
        throw OmfError(where_ + ": " + message + " (record at offset " + hex(file_offset_, 4) + ")");
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t file_offset_;
    const std::string& where_;
};

struct Thread {
    bool defined = false;
    std::uint8_t method = 0;
    unsigned index = 0;
};

// The data record that the next FIXUPP refers to.
struct LastData {
    bool valid = false;
    bool iterated = false;
    unsigned segment = 0;
    std::uint16_t offset = 0;
    std::size_t length = 0;
};

// Caps the work an LIDATA record can cause: nested repeat counts multiply.
constexpr std::size_t max_lidata_bytes = 1u << 22;
constexpr int max_lidata_depth = 16;

// Reads one module's records into a Module. Listing only (a library module that may not be
// linked) checks everything as a whole read does but keeps neither data nor debug notes.
class ModuleReader {
public:
    // `names` is the caller's, so that its room serves module after module; it is emptied here.
    ModuleReader(Module& module, const std::string& file, bool listing, std::vector<std::string>& names)
        : module_(module), where_(file), listing_(listing), names_(names)
    {
        names_.clear();
    }

    void record(std::uint8_t type, Body& body)
    {
        switch (type) {
        case REC_COMENT:
        case REC_LINNUM:
            if (listing_)
                break;  // nothing in them can fail the read
            try {
                if (type == REC_COMENT)
                    debug_note(body);
                else
                    line_numbers(body);
            } catch (const OmfError&) {
                // Cut short: what was read stays, the rest is not ours to judge.
            }
            break;
        case REC_LNAMES:
            while (!body.at_end())
                names_.push_back(body.name());
            break;
        case REC_SEGDEF:
            segdef(body);
            break;
        case REC_GRPDEF:
            grpdef(body);
            break;
        case REC_EXTDEF:
            while (!body.at_end()) {
                module_.externals.push_back(body.name());
                body.index();
            }
            break;
        case REC_PUBDEF:
            pubdef(body);
            break;
        case REC_LEDATA:
            ledata(body);
            break;
        case REC_LIDATA:
            lidata(body);
            break;
        case REC_FIXUPP:
            fixupp(body);
            break;
        default:
            if (type & 1)
                body.fail("32-bit record " + hex(type, 2) + " is not supported in a 16-bit program");
            body.fail("record type " + hex(type, 2) + " is not supported");
        }
    }

    void modend(Body& body)
    {
        if (!body.at_end()) {
            std::uint8_t kind = body.byte();
            if (kind & 0x40) {
                if (!(kind & 0x01))
                    body.fail("physical start address is not supported");
                module_.has_start = true;
                module_.start = fix_data(body, body.byte());
            }
        }
        check_references();
    }

private:
    // Debug records are read as far as they make sense; a foreign layout is no reason to fail.
    int debug_segment(unsigned index) const
    {
        return index >= 1 && index <= module_.segments.size() ? static_cast<int>(index - 1) : -1;
    }

    void debug_note(Body& body)
    {
        if (body.left() < 5)
            return;
        body.byte();  // attributes
        if (body.byte() != debug_note_class)
            return;
        DebugNote note;
        note.segment = debug_segment(body.index());
        if (body.left() < 2)
            return;
        note.offset = body.word();
        auto text = body.rest();
        note.text.assign(text.begin(), text.end());
        module_.debug.push_back(std::move(note));
    }

    void line_numbers(Body& body)
    {
        if (body.left() < 2)
            return;
        body.index();  // the group: offsets are the segment's
        int segment = debug_segment(body.index());
        while (body.left() >= 4) {
            DebugNote line;
            line.is_line = true;
            line.segment = segment;
            line.line = body.word();
            line.offset = body.word();
            if (segment >= 0)
                module_.debug.push_back(line);
        }
    }

    const std::string& name_at(Body& body, unsigned index) const
    {
        if (index == 0 || index > names_.size())
            body.fail("name index " + std::to_string(index) + " is not defined");
        return names_[index - 1];
    }

    unsigned segment_at(Body& body, unsigned index) const
    {
        if (index == 0 || index > module_.segments.size())
            body.fail("segment index " + std::to_string(index) + " is not defined");
        return index - 1;
    }

    void segdef(Body& body)
    {
        std::uint8_t acbp = body.byte();
        SegmentDef segment;
        segment.align = acbp >> 5;
        segment.combine = (acbp >> 2) & 7;
        if (acbp & 1)
            body.fail("32-bit segment is not supported");
        if (segment.align == ALIGN_ABSOLUTE)
            body.fail("absolute segment cannot be placed in a .COM program");
        if (segment.align > ALIGN_DWORD)
            body.fail("segment alignment " + std::to_string(segment.align) + " is not valid");
        std::uint32_t length = body.word();
        if (acbp & 2) {
            if (length != 0)
                body.fail("64 KB segment with a non-zero length field");
            length = 0x10000;
        }
        segment.length = length;
        segment.name = name_at(body, body.index());
        segment.class_name = name_at(body, body.index());
        body.index();  // overlay name: no overlays in a .COM
        module_.segments.push_back(std::move(segment));
    }

    void grpdef(Body& body)
    {
        GroupDef group;
        group.name = name_at(body, body.index());
        while (!body.at_end()) {
            if (body.byte() != 0xFF)
                body.fail("group component is not a segment index");
            group.segments.push_back(segment_at(body, body.index()));
        }
        module_.groups.push_back(std::move(group));
    }

    void pubdef(Body& body)
    {
        body.index();  // group: every frame is the image base
        unsigned segment_index = body.index();
        int segment = -1;
        if (segment_index == 0)
            body.word();  // frame number of an absolute symbol
        else
            segment = static_cast<int>(segment_at(body, segment_index));
        while (!body.at_end()) {
            PublicDef symbol;
            symbol.name = body.name();
            symbol.segment = segment;
            symbol.offset = body.word();
            body.index();
            module_.publics.push_back(std::move(symbol));
        }
    }

    // Pre: the piece's offset is at most 64 KB, and so is its size.
    void store(Body& body, unsigned segment, DataPiece piece)
    {
        SegmentDef& target = module_.segments[segment];
        std::size_t size = piece.data().size();
        if (size > 0 && piece.offset + size > target.length)
            body.fail("data beyond the end of segment " + target.name);
        if (size > 0 && !listing_)
            target.pieces.push_back(std::move(piece));
    }

    void ledata(Body& body)
    {
        unsigned segment = segment_at(body, body.index());
        std::uint16_t offset = body.word();
        auto data = body.rest();
        store(body, segment, DataPiece{offset, data, {}});
        last_ = {true, false, segment, offset, data.size()};
    }

    // Expands one iterated data block (repeat count, block count, content).
    std::vector<std::uint8_t> lidata_block(Body& body, int depth)
    {
        if (depth > max_lidata_depth)
            body.fail("iterated data nested too deeply");
        std::uint16_t repeat = body.word();
        std::uint16_t blocks = body.word();
        std::vector<std::uint8_t> content;
        if (blocks == 0) {
            unsigned length = body.byte();
            for (unsigned i = 0; i < length; ++i)
                content.push_back(body.byte());
        } else {
            for (unsigned b = 0; b < blocks; ++b) {
                auto inner = lidata_block(body, depth + 1);
                content.insert(content.end(), inner.begin(), inner.end());
            }
        }
        std::size_t total = content.size() * repeat;
        lidata_bytes_ += total;
        if (total > 0x10000 || lidata_bytes_ > max_lidata_bytes)
            body.fail("iterated data expands too far");
        std::vector<std::uint8_t> expanded;
        expanded.reserve(total);
        for (unsigned r = 0; r < repeat; ++r)
            expanded.insert(expanded.end(), content.begin(), content.end());
        return expanded;
    }

    void lidata(Body& body)
    {
        unsigned segment = segment_at(body, body.index());
        std::uint16_t offset = body.word();
        std::size_t at = offset;
        lidata_bytes_ = 0;
        while (!body.at_end()) {
            std::vector<std::uint8_t> block = lidata_block(body, 0);
            std::size_t size = block.size();
            store(body, segment, DataPiece{static_cast<std::uint32_t>(at), {}, std::move(block)});
            at += size;
        }
        last_ = {true, true, segment, offset, at - offset};
    }

    // Reads the fix-data byte and what follows it (FIXUP subrecords and the MODEND start address).
    Fixup fix_data(Body& body, std::uint8_t fixdat)
    {
        Fixup fixup;
        if (fixdat & 0x80) {
            const Thread& frame = frame_threads_[(fixdat >> 4) & 3];
            if (!frame.defined)
                body.fail("fixup uses an undefined frame thread");
        } else {
            std::uint8_t frame_method = (fixdat >> 4) & 7;
            if (frame_method <= 2)
                body.index();
            else if (frame_method == 3)
                body.fail("frame number fixups are not supported");
            else if (frame_method > 5)
                body.fail("frame method " + std::to_string(frame_method) + " is not valid");
        }
        std::uint8_t method;
        unsigned index;
        if (fixdat & 0x08) {
            const Thread& target = target_threads_[fixdat & 3];
            if (!target.defined)
                body.fail("fixup uses an undefined target thread");
            method = target.method;
            index = target.index;
        } else {
            method = fixdat & 3;
            index = body.index();
        }
        if (method == 3)
            body.fail("frame number targets are not supported");
        if (index == 0)
            body.fail("fixup target index 0");
        fixup.target_method = method;
        fixup.target_index = index - 1;
        if (!(fixdat & 0x04))
            fixup.displacement = static_cast<std::int16_t>(body.word());
        return fixup;
    }

    void fixupp(Body& body)
    {
        while (!body.at_end()) {
            std::uint8_t first = body.byte();
            if (!(first & 0x80)) {
                bool frame = first & 0x40;
                std::uint8_t method = (first >> 2) & 7;
                Thread thread{true, method, 0};
                if (frame) {
                    if (method == 3 || method > 5)
                        body.fail("frame thread method " + std::to_string(method) + " is not supported");
                    if (method <= 2)
                        thread.index = body.index();
                    frame_threads_[first & 3] = thread;
                } else {
                    thread.method = method & 3;
                    thread.index = body.index();
                    target_threads_[first & 3] = thread;
                }
                continue;
            }
            std::uint16_t offset = static_cast<std::uint16_t>(((first & 3) << 8) | body.byte());
            std::uint8_t loc = (first >> 2) & 15;
            bool segment_relative = first & 0x40;
            Fixup fixup = fix_data(body, body.byte());
            if (!last_.valid)
                body.fail("fixup without a data record before it");
            if (last_.iterated)
                body.fail("fixups in iterated data are not supported");
            std::size_t size = (loc == LOC_LOW_BYTE || loc == LOC_HIGH_BYTE) ? 1 : loc == LOC_POINTER ? 4 : 2;
            if (loc > LOC_LOADER_OFFSET)
                body.fail("fixup location type " + std::to_string(loc) + " is not supported");
            if (offset + size > last_.length)
                body.fail("fixup location outside its data record");
            fixup.segment = last_.segment;
            fixup.offset = static_cast<std::uint16_t>(last_.offset + offset);
            fixup.loc = loc;
            fixup.segment_relative = segment_relative;
            module_.fixups.push_back(fixup);
        }
    }

    void check_target(const Fixup& fixup) const
    {
        std::size_t limit = fixup.target_method == TARGET_SEGMENT ? module_.segments.size()
                          : fixup.target_method == TARGET_GROUP ? module_.groups.size()
                                                                : module_.externals.size();
        if (fixup.target_index >= limit) {
            static constexpr std::array<const char*, 3> kinds{"segment", "group", "external"};
            throw OmfError(where_ + ": module " + module_.name + ": fixup names " +
                           kinds[fixup.target_method] + " " + std::to_string(fixup.target_index + 1) +
                           ", which is not defined");
        }
    }

    void check_references() const
    {
        for (const Fixup& fixup : module_.fixups)
            check_target(fixup);
        if (module_.has_start)
            check_target(module_.start);
    }

    Module& module_;
    const std::string& where_;
    bool listing_;
    std::vector<std::string>& names_;
    std::array<Thread, 4> frame_threads_{};
    std::array<Thread, 4> target_threads_{};
    LastData last_;
    std::size_t lidata_bytes_ = 0;
};

}  // namespace

namespace {

// Walks the records of a whole file, or of one module of it from `begin` to `end`, and reads
// each module into what `start` gives; `finish` hears where each module began and ended.
template <typename Start, typename Finish>
void read_records(std::span<const std::uint8_t> bytes, const std::string& file, bool listing, std::size_t begin,
                  std::size_t end, Start&& start, Finish&& finish)
{
    std::size_t pos = begin;
    std::size_t page_size = 0;  // a library's module alignment, 0 for an object file
    std::optional<ModuleReader> reader;
    std::vector<std::string> names;  // the LNAMES of the module being read
    Module* module = nullptr;
    std::size_t module_start = 0;

    while (pos < end) {
        if (bytes.size() - pos < 3)
            throw OmfError(file + ": cut short at offset " + hex(pos, 4));
        std::uint8_t type = bytes[pos];
        std::size_t length = bytes[pos + 1] | (bytes[pos + 2] << 8);
        if (length == 0 || bytes.size() - pos - 3 < length)
            throw OmfError(file + ": cut short in the record at offset " + hex(pos, 4));
        auto record = bytes.subspan(pos, 3 + length);
        if (record.back() != 0 && byte_sum(record) != 0)
            throw OmfError(file + ": bad checksum in the record at offset " + hex(pos, 4));
        Body body(record.subspan(3, length - 1), pos, file);
        std::size_t record_start = pos;
        pos += 3 + length;

        if (type == REC_LIBHDR) {
            if (record_start != 0)
                body.fail("library header inside the file");
            page_size = 3 + length;
            pos = page_size;
            continue;
        }
        if (type == REC_LIBEND && page_size != 0 && !reader)
            break;
        if (type == REC_THEADR || type == REC_LHEADR) {
            if (reader)
                body.fail("module header inside a module (missing MODEND)");
            module = &start();
            module->name = body.name();
            module->file = file;
            module_start = record_start;
            reader.emplace(*module, file, listing, names);
            continue;
        }
        if (!reader) {
            if (type == 0 && page_size != 0) {
                // Padding between library modules.
                pos = record_start + 1;
                continue;
            }
            body.fail("record " + hex(type, 2) + " outside a module");
        }
        if (type == REC_MODEND || type == REC_MODEND + 1) {
            if (type != REC_MODEND)
                body.fail("32-bit MODEND is not supported");
            reader->modend(body);
            reader.reset();
            finish(*module, module_start, pos);
            if (page_size != 0) {
                std::size_t rem = pos % page_size;
                if (rem != 0)
                    pos += page_size - rem;
            }
            continue;
        }
        reader->record(type, body);
    }
    if (reader)
        throw OmfError(file + ": cut short: module " + module->name + " has no MODEND");
}

void check_is_omf(std::span<const std::uint8_t> bytes, const std::string& file)
{
    if (bytes.empty())
        throw OmfError(file + ": empty file, not an OMF object");
    if (bytes[0] != REC_THEADR && bytes[0] != REC_LHEADR && bytes[0] != REC_LIBHDR)
        throw OmfError(file + ": not an OMF object file");
}

}  // namespace

std::vector<Module> read_modules(std::span<const std::uint8_t> bytes, const std::string& file)
{
    check_is_omf(bytes, file);
    std::vector<Module> modules;
    read_records(
        bytes, file, false, 0, bytes.size(), [&]() -> Module& { return modules.emplace_back(); },
        [](const Module&, std::size_t, std::size_t) {});
    return modules;
}

std::vector<ModuleListing> list_modules(std::span<const std::uint8_t> bytes, const std::string& file)
{
    check_is_omf(bytes, file);
    std::vector<ModuleListing> listings;
    Module scratch;  // one for all: its lists keep their room from module to module
    read_records(
        bytes, file, true, 0, bytes.size(),
        [&]() -> Module& {
            scratch.segments.clear();
            scratch.groups.clear();
            scratch.externals.clear();
            scratch.publics.clear();
            scratch.fixups.clear();
            scratch.has_start = false;
            scratch.start = Fixup{};
            return scratch;
        },
        [&](const Module& module, std::size_t begin, std::size_t end) {
            listings.push_back({module.publics, begin, end});
        });
    return listings;
}

Module read_listed_module(std::span<const std::uint8_t> bytes, const std::string& file, const ModuleListing& listing)
{
    Module module;
    read_records(
        bytes, file, false, listing.begin, listing.end, [&]() -> Module& { return module; },
        [](const Module&, std::size_t, std::size_t) {});
    return module;
}

}  // namespace velta::link
