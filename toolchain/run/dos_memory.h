// DOS memory management: the chain of memory control blocks in conventional memory (640 KB).
// A block is preceded by its 16-byte control block: 'M' (or 'Z' for the last), the owner's PSP
// segment (0 for a free block), the size in paragraphs without the control block, and from
// offset 8 the owner's name.
#pragma once

#include "guest.h"

#include <cstdint>
#include <string_view>

namespace velta::run {

constexpr std::uint16_t conventional_top = 0xA000;  // 640 KB in paragraphs

enum MemoryError : std::uint16_t {
    MEMORY_OK = 0,
    MEMORY_CHAIN_DESTROYED = 7,
    MEMORY_NOT_ENOUGH = 8,
    MEMORY_BAD_BLOCK = 9,
};

enum class FitStrategy : std::uint8_t { FIRST = 0, BEST = 1, LAST = 2 };

struct MemoryAnswer {
    std::uint16_t error = MEMORY_OK;
    std::uint16_t value = 0;  // the block's segment; on MEMORY_NOT_ENOUGH the largest size there is
};

class MemoryChain {
public:
    // The chain as DOS leaves it for a .COM program: the environment's block (when it lies
    // below the program's), then the program's block up to the top of memory, both owned by
    // `owner`.
    void create(GuestMemory& memory, std::uint16_t environment_mcb, std::uint16_t program_mcb, std::uint16_t owner,
                std::string_view name);
    std::uint16_t first() const { return first_; }

    MemoryAnswer allocate(GuestMemory& memory, std::uint16_t paragraphs, std::uint16_t owner);
    std::uint16_t release(GuestMemory& memory, std::uint16_t segment);
    MemoryAnswer resize(GuestMemory& memory, std::uint16_t segment, std::uint16_t paragraphs);
    // Every block the owner holds becomes free (the program ends).
    void release_owner(GuestMemory& memory, std::uint16_t owner);

    FitStrategy strategy = FitStrategy::FIRST;

private:
    // Checks the chain and joins runs of free blocks; false when a control block is not 'M' or 'Z'.
    bool coalesce(GuestMemory& memory);
    // Whether `mcb` is the control block of a block in the chain.
    bool in_chain(GuestMemory& memory, std::uint16_t mcb);
    std::uint16_t first_ = 0;
};

}  // namespace velta::run
