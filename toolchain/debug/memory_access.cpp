#include "memory_access.h"

#include <optional>

namespace velta::debug {
namespace {

constexpr std::uint16_t direction_flag = 0x0400;

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> code, const run::DebugRegisters& before, const run::DebugRegisters& after)
        : code_(code), before_(before), after_(after)
    {
    }

    std::vector<MemoryAccess> run()
    {
        std::uint8_t op = prefixed_opcode();
        if (op < 0x40 && (op & 7) < 4) {
            // ALU r/m,reg (direction 0) or reg,r/m (direction 2); CMP only compares
            bool to_memory = (op & 2) == 0 && (op >> 3) != 7;
            modrm(op & 1 ? 2 : 1, true, to_memory);
        } else if (op < 0x20 && (op & 7) == 6) {
            push(2);  // PUSH sreg
        } else if (op < 0x20 && (op & 7) == 7) {
            pop(2);  // POP sreg (POP CS too)
        } else if (op >= 0x50 && op <= 0x57) {
            push(2);
        } else if (op >= 0x58 && op <= 0x5F) {
            pop(2);
        } else {
            other(op);
        }
        return accesses_;
    }

private:
    std::uint8_t byte() { return pos_ < code_.size() ? code_[pos_++] : (pos_++, 0); }
    std::uint16_t word()
    {
        std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }

    std::uint8_t prefixed_opcode()
    {
        for (std::size_t i = 0; i < 16; ++i) {
            std::uint8_t op = byte();
            switch (op) {
            case 0x26: segment_ = before_.es; break;
            case 0x2E: segment_ = before_.cs; break;
            case 0x36: segment_ = before_.ss; break;
            case 0x3E: segment_ = before_.ds; break;
            case 0xF0: case 0xF1: case 0xF2: case 0xF3: break;
            default: return op;
            }
        }
        return 0x90;  // prefixes only: nothing to decode
    }

    void add(std::uint16_t segment, std::uint16_t offset, std::uint32_t length, bool write)
    {
        if (length > 0)
            accesses_.push_back({segment, offset, length, write});
    }
    void push(unsigned size) { add(before_.ss, static_cast<std::uint16_t>(before_.sp - size), size, true); }
    void pop(unsigned size) { add(before_.ss, before_.sp, size, false); }
    std::uint16_t data_segment() const { return segment_ ? *segment_ : before_.ds; }

    // The ModRM operand, when it is memory, read and/or written with `size` bytes; reg_ gets the
    // middle field.
    void modrm(unsigned size, bool read, bool write)
    {
        std::uint8_t m = byte();
        reg_ = (m >> 3) & 7;
        unsigned mod = m >> 6, rm = m & 7;
        if (mod == 3)
            return;
        std::uint16_t offset = 0;
        bool on_stack = false;
        if (mod == 0 && rm == 6) {
            offset = word();
        } else {
            static constexpr bool uses_bp[] = {false, false, true, true, false, false, true, false};
            const run::DebugRegisters& r = before_;
            const std::uint16_t bases[] = {static_cast<std::uint16_t>(r.bx + r.si), static_cast<std::uint16_t>(r.bx + r.di),
                                           static_cast<std::uint16_t>(r.bp + r.si), static_cast<std::uint16_t>(r.bp + r.di),
                                           r.si, r.di, r.bp, r.bx};
            offset = bases[rm];
            on_stack = uses_bp[rm];
            if (mod == 1)
                offset = static_cast<std::uint16_t>(offset + static_cast<std::int8_t>(byte()));
            else if (mod == 2)
                offset = static_cast<std::uint16_t>(offset + word());
        }
        std::uint16_t segment = segment_ ? *segment_ : on_stack ? before_.ss : before_.ds;
        if (read)
            add(segment, offset, size, false);
        if (write)
            add(segment, offset, size, true);
    }

    // What a string instruction did from SI or DI on: the distance the register moved.
    void string_part(std::uint16_t segment, std::uint16_t from, std::uint16_t to, unsigned size, bool write)
    {
        bool backward = (before_.flags & direction_flag) != 0;
        std::uint16_t moved = static_cast<std::uint16_t>(backward ? from - to : to - from);
        std::uint16_t low = backward ? static_cast<std::uint16_t>(to + size) : from;
        add(segment, low, moved, write);
    }

    void other(std::uint8_t op)
    {
        unsigned size = (op & 1) ? 2 : 1;
        switch (op) {
        case 0x80: case 0x81: case 0x82: case 0x83:
            modrm(size, true, false);
            if (reg_ != 7)  // all but CMP write it back
                add_write_of_last();
            break;
        case 0x84: case 0x85: case 0x8A: case 0x8B: modrm(size, true, false); break;
        case 0x86: case 0x87: modrm(size, true, true); break;
        case 0x88: case 0x89: modrm(size, false, true); break;
        case 0x8C: modrm(2, false, true); break;
        case 0x8D: modrm(2, false, false); break;  // LEA: an address only
        case 0x8E: modrm(2, true, false); break;
        case 0x8F:
            pop(2);
            modrm(2, false, true);
            break;
        case 0x9A: push(4); break;
        case 0x9C: push(2); break;
        case 0x9D: pop(2); break;
        case 0xA0: case 0xA1: add(data_segment(), word(), size, false); break;
        case 0xA2: case 0xA3: add(data_segment(), word(), size, true); break;
        case 0xA4: case 0xA5:  // MOVS
            string_part(data_segment(), before_.si, after_.si, size, false);
            string_part(before_.es, before_.di, after_.di, size, true);
            break;
        case 0xA6: case 0xA7:  // CMPS
            string_part(data_segment(), before_.si, after_.si, size, false);
            string_part(before_.es, before_.di, after_.di, size, false);
            break;
        case 0xAA: case 0xAB: string_part(before_.es, before_.di, after_.di, size, true); break;   // STOS
        case 0xAC: case 0xAD: string_part(data_segment(), before_.si, after_.si, size, false); break;  // LODS
        case 0xAE: case 0xAF: string_part(before_.es, before_.di, after_.di, size, false); break;  // SCAS
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: pop(2); break;  // RET (C0h and C1h on an 8086)
        case 0xC4: case 0xC5: modrm(4, true, false); break;
        case 0xC6: case 0xC7: modrm(size, false, true); break;
        case 0xC8: case 0xC9: case 0xCA: case 0xCB: pop(4); break;  // RETF
        case 0xCC: case 0xCD: case 0xCE: {
            unsigned number = op == 0xCC ? 3 : op == 0xCD ? byte() : 4;
            // Only an interrupt entered through its vector pushed anything.
            if (static_cast<std::uint16_t>(before_.sp - after_.sp) == 6) {
                push(6);
                add(0, static_cast<std::uint16_t>(number * 4), 4, false);
            }
            break;
        }
        case 0xCF: pop(6); break;
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: modrm(size, true, true); break;
        case 0xD7: add(data_segment(), static_cast<std::uint16_t>(before_.bx + (before_.ax & 0xFF)), 1, false); break;
        case 0xE8: push(2); break;
        case 0xF6: case 0xF7:
            modrm(size, true, false);
            if (reg_ == 2 || reg_ == 3)  // NOT, NEG
                add_write_of_last();
            break;
        case 0xFE:
            modrm(1, true, false);
            if (reg_ < 2)
                add_write_of_last();
            break;
        case 0xFF:
            modrm(reg_of_next() == 3 || reg_of_next() == 5 ? 4 : 2, true, false);
            if (reg_ < 2)
                add_write_of_last();
            else if (reg_ == 2 || reg_ == 6 || reg_ == 7)
                push(2);
            else if (reg_ == 3)
                push(4);
            break;
        default:
            if (op >= 0xD8 && op <= 0xDF)
                modrm(2, false, false);  // ESC: no coprocessor here
            break;
        }
    }

    unsigned reg_of_next() const { return pos_ < code_.size() ? (code_[pos_] >> 3) & 7 : 0; }

    // The memory operand just read is written back too.
    void add_write_of_last()
    {
        if (!accesses_.empty() && !accesses_.back().write) {
            MemoryAccess written = accesses_.back();
            written.write = true;
            accesses_.push_back(written);
        }
    }

    std::span<const std::uint8_t> code_;
    const run::DebugRegisters& before_;
    const run::DebugRegisters& after_;
    std::size_t pos_ = 0;
    std::optional<std::uint16_t> segment_;
    unsigned reg_ = 0;
    std::vector<MemoryAccess> accesses_;
};

}  // namespace

bool MemoryAccess::covers(std::uint32_t linear) const
{
    std::uint32_t in_segment = (linear - (static_cast<std::uint32_t>(segment) << 4)) & 0xFFFFF;
    if (in_segment > 0xFFFF)
        return false;
    return length >= 0x10000 || ((in_segment - offset) & 0xFFFF) < length;
}

std::vector<MemoryAccess> memory_accesses(std::span<const std::uint8_t> code, const run::DebugRegisters& before,
                                          const run::DebugRegisters& after)
{
    return Decoder(code, before, after).run();
}

}  // namespace velta::debug
