// Lengths of 8086 instructions, for counting what the emulator runs one block at a time.
#pragma once

#include <cstdint>
#include <span>

namespace velta::run {

// Length in bytes of the instruction at the start of `code` (prefixes included).
unsigned instruction_length(std::span<const std::uint8_t> code);

// Number of instructions in a block of straight-line code.
unsigned count_instructions(std::span<const std::uint8_t> block);

}  // namespace velta::run
