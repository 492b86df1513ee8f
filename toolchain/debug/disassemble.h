// One 8086 instruction as text, for the debugger's instruction view and the gdb-less user.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velta::debug {

struct Disassembly {
    unsigned length = 1;
    std::string text;      // "MOV AX,[BP+4]"; jump targets as offsets "JMP 0123"
};

// `code` holds the bytes at offset `ip` (at least 6 unless the segment ends).
Disassembly disassemble(std::span<const std::uint8_t> code, std::uint16_t ip);

}  // namespace velta::debug
