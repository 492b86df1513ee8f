#include "dos_memory.h"

#include <algorithm>
#include <optional>

namespace velta::run {

namespace {

struct Block {
    std::uint16_t mcb;
    std::uint8_t type;
    std::uint16_t owner;
    std::uint16_t size;
    bool last() const { return type == 'Z'; }
    std::uint16_t next() const { return static_cast<std::uint16_t>(mcb + 1 + size); }
};

Block read_block(GuestMemory& memory, std::uint16_t mcb)
{
    std::uint32_t at = linear(mcb, 0);
    return {mcb, memory.byte(at), memory.word(at + 1), memory.word(at + 3)};
}

void write_block(GuestMemory& memory, const Block& block)
{
    std::uint32_t at = linear(block.mcb, 0);
    memory.put_byte(at, block.type);
    memory.put_word(at + 1, block.owner);
    memory.put_word(at + 3, block.size);
}

void write_name(GuestMemory& memory, std::uint16_t mcb, std::string_view name)
{
    for (std::uint32_t i = 0; i < 8; ++i)
        memory.put_byte(linear(mcb, static_cast<std::uint16_t>(8 + i)),
                        i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

// Splits `block` after `paragraphs`; the rest becomes a free block of its own.
void split(GuestMemory& memory, Block& block, std::uint16_t paragraphs)
{
    if (block.size <= paragraphs)
        return;
    Block rest{static_cast<std::uint16_t>(block.mcb + 1 + paragraphs), block.type, 0,
               static_cast<std::uint16_t>(block.size - paragraphs - 1)};
    block.type = 'M';
    block.size = paragraphs;
    write_block(memory, rest);
    write_name(memory, rest.mcb, "");
    write_block(memory, block);
}

}  // namespace

void MemoryChain::create(GuestMemory& memory, std::uint16_t environment_mcb, std::uint16_t program_mcb,
                         std::uint16_t owner, std::string_view name)
{
    first_ = program_mcb;
    if (environment_mcb < program_mcb) {
        first_ = environment_mcb;
        write_block(memory, {environment_mcb, 'M', owner, static_cast<std::uint16_t>(program_mcb - environment_mcb - 1)});
        write_name(memory, environment_mcb, "");
    }
    write_block(memory, {program_mcb, 'Z', owner, static_cast<std::uint16_t>(conventional_top - program_mcb - 1)});
    write_name(memory, program_mcb, name);
}

bool MemoryChain::coalesce(GuestMemory& memory)
{
    std::uint16_t mcb = first_;
    for (unsigned guard = 0; guard < 0x10000; ++guard) {
        Block block = read_block(memory, mcb);
        if (block.type != 'M' && block.type != 'Z')
            return false;
        if (block.last())
            return block.next() <= conventional_top;
        Block next = read_block(memory, block.next());
        if (next.type != 'M' && next.type != 'Z')
            return false;
        if (block.owner == 0 && next.owner == 0) {
            block.size = static_cast<std::uint16_t>(block.size + 1 + next.size);
            block.type = next.type;
            write_block(memory, block);
            continue;
        }
        mcb = block.next();
    }
    return false;
}

bool MemoryChain::in_chain(GuestMemory& memory, std::uint16_t mcb)
{
    std::uint16_t at = first_;
    for (unsigned guard = 0; guard < 0x10000; ++guard) {
        if (at == mcb)
            return true;
        Block block = read_block(memory, at);
        if (block.last() || block.next() > mcb)
            return false;
        at = block.next();
    }
    return false;
}

MemoryAnswer MemoryChain::allocate(GuestMemory& memory, std::uint16_t paragraphs, std::uint16_t owner)
{
    if (!coalesce(memory))
        return {MEMORY_CHAIN_DESTROYED, 0};
    std::optional<Block> chosen;
    std::uint16_t largest = 0;
    std::uint16_t mcb = first_;
    for (;;) {
        Block block = read_block(memory, mcb);
        if (block.owner == 0) {
            largest = std::max(largest, block.size);
            if (block.size >= paragraphs) {
                bool better = !chosen || strategy == FitStrategy::LAST ||
                              (strategy == FitStrategy::BEST && block.size < chosen->size);
                if (better)
                    chosen = block;
                if (strategy == FitStrategy::FIRST)
                    break;
            }
        }
        if (block.last())
            break;
        mcb = block.next();
    }
    if (!chosen)
        return {MEMORY_NOT_ENOUGH, largest};
    Block block = *chosen;
    if (strategy == FitStrategy::LAST && block.size > paragraphs) {
        // The top of the block is taken; what stays below remains free.
        std::uint16_t below = static_cast<std::uint16_t>(block.size - paragraphs - 1);
        split(memory, block, below);
        block = read_block(memory, block.next());
    } else {
        split(memory, block, paragraphs);
    }
    block.owner = owner;
    write_block(memory, block);
    return {MEMORY_OK, static_cast<std::uint16_t>(block.mcb + 1)};
}

std::uint16_t MemoryChain::release(GuestMemory& memory, std::uint16_t segment)
{
    if (!coalesce(memory))
        return MEMORY_CHAIN_DESTROYED;
    std::uint16_t mcb = static_cast<std::uint16_t>(segment - 1);
    if (segment == 0 || !in_chain(memory, mcb))
        return MEMORY_BAD_BLOCK;
    Block block = read_block(memory, mcb);
    block.owner = 0;
    write_block(memory, block);
    return MEMORY_OK;
}

MemoryAnswer MemoryChain::resize(GuestMemory& memory, std::uint16_t segment, std::uint16_t paragraphs)
{
    if (!coalesce(memory))
        return {MEMORY_CHAIN_DESTROYED, 0};
    std::uint16_t mcb = static_cast<std::uint16_t>(segment - 1);
    if (segment == 0 || !in_chain(memory, mcb))
        return {MEMORY_BAD_BLOCK, 0};
    Block block = read_block(memory, mcb);
    std::uint32_t room = block.size;
    if (!block.last()) {
        Block next = read_block(memory, block.next());
        if (next.owner == 0)
            room += 1u + next.size;
    }
    if (paragraphs > room)
        return {MEMORY_NOT_ENOUGH, static_cast<std::uint16_t>(room)};
    if (paragraphs > block.size) {
        Block next = read_block(memory, block.next());
        block.size = static_cast<std::uint16_t>(block.size + 1 + next.size);
        block.type = next.type;
        write_block(memory, block);
    }
    split(memory, block, paragraphs);
    coalesce(memory);
    return {MEMORY_OK, segment};
}

void MemoryChain::release_owner(GuestMemory& memory, std::uint16_t owner)
{
    if (!coalesce(memory))
        return;
    std::uint16_t mcb = first_;
    for (;;) {
        Block block = read_block(memory, mcb);
        if (block.owner == owner) {
            block.owner = 0;
            write_block(memory, block);
        }
        if (block.last())
            break;
        mcb = block.next();
    }
}

}  // namespace velta::run
