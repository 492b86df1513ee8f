// Linking OMF modules into a tiny-model DOS .COM image.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velta::link {

// Pre: the bytes outlive the call to link.
struct InputFile {
    std::string name;
    std::span<const std::uint8_t> bytes;
    bool library = false;  // modules linked only when they resolve an external still needed
};

struct LinkResult {
    std::vector<std::uint8_t> image;  // the .COM file: the bytes from offset 100h on
    std::string map;                  // the map file text
    std::string debug;                // the debug file text; empty when no object carried debug notes
    std::vector<std::uint8_t> symbols;  // the symbol file for gdb, made with the debug file
};

// Everything that stopped the link, one message per line, in the order found.
struct LinkError : std::runtime_error {
    explicit LinkError(std::vector<std::string> list);
    std::vector<std::string> messages;
};

// The program is loaded 100h bytes above the base of its only segment.
constexpr std::uint32_t image_origin = 0x100;
constexpr std::uint32_t segment_size = 0x10000;
// The largest .COM file DOS loads: the segment less the PSP and the word it pushes at FFFEh.
constexpr std::uint32_t max_program = segment_size - image_origin - 2;

bool is_library_name(const std::string& name);

// The map text is made only when `with_map` is set.
LinkResult link(const std::vector<InputFile>& inputs, bool with_map = true);

}  // namespace velta::link
