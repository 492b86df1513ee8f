// The data memory an 8086 instruction reads and writes, worked out from its bytes and the
// registers before and after it ran: what a debugger needs to watch reads of memory on an
// engine that only runs instructions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "debug_machine.h"

namespace velta::debug {

// `length` bytes from segment:offset on, the offset wrapping at 64 KB.
struct MemoryAccess {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    std::uint32_t length = 0;
    bool write = false;

    bool operator==(const MemoryAccess&) const = default;
    // Whether the byte at `linear` is one of these.
    bool covers(std::uint32_t linear) const;
};

// `code` holds the instruction's bytes (at least 6, with its prefixes, unless the segment ends);
// `before` and `after` are the registers around its run. String instructions count the elements
// they did (a REP that ended early included); an INT the machine served itself touches nothing
// here. The accesses of the services themselves are not seen.
std::vector<MemoryAccess> memory_accesses(std::span<const std::uint8_t> code, const run::DebugRegisters& before,
                                          const run::DebugRegisters& after);

}  // namespace velta::debug
