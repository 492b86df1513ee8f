#include "instruction_length.h"

namespace velta::run {

namespace {

// Bytes that a ModR/M byte brings with it (itself included).
unsigned modrm_length(std::uint8_t modrm)
{
    unsigned mod = modrm >> 6;
    unsigned rm = modrm & 7;
    if (mod == 0)
        return rm == 6 ? 3 : 1;
    if (mod == 1)
        return 2;
    if (mod == 2)
        return 3;
    return 1;
}

}  // namespace

unsigned instruction_length(std::span<const std::uint8_t> code)
{
    std::size_t i = 0;
    // Segment, LOCK and REP prefixes belong to the instruction they precede.
    while (i < code.size()) {
        std::uint8_t b = code[i];
        if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3)
            ++i;
        else
            break;
    }
    if (i >= code.size())
        return static_cast<unsigned>(code.size() ? code.size() : 1);
    std::uint8_t op = code[i++];
    auto modrm = [&]() -> unsigned { return i < code.size() ? modrm_length(code[i]) : 1; };
    auto reg = [&]() -> unsigned { return i < code.size() ? (code[i] >> 3) & 7 : 0; };
    unsigned rest = 0;

    if (op < 0x40) {
        switch (op & 7) {
        case 0: case 1: case 2: case 3: rest = modrm(); break;
        case 4: rest = 1; break;
        case 5: rest = 2; break;
        default: rest = 0; break;  // push/pop segment, prefixes handled above, BCD adjusts
        }
    } else if (op < 0x60) {
        rest = 0;
    } else if (op < 0x70) {
        // 186 forms, which the emulator runs although an 8086 has none.
        switch (op) {
        case 0x62: rest = modrm(); break;
        case 0x68: rest = 2; break;
        case 0x69: rest = modrm() + 2; break;
        case 0x6A: rest = 1; break;
        case 0x6B: rest = modrm() + 1; break;
        default: rest = 0; break;
        }
    } else if (op < 0x80) {
        rest = 1;
    } else if (op <= 0x83) {
        rest = modrm() + (op == 0x81 ? 2 : 1);
    } else if (op <= 0x8F) {
        rest = modrm();
    } else if (op == 0x9A || op == 0xEA) {
        rest = 4;
    } else if (op < 0xA0) {
        rest = 0;
    } else if (op <= 0xA3) {
        rest = 2;
    } else if (op == 0xA8) {
        rest = 1;
    } else if (op == 0xA9) {
        rest = 2;
    } else if (op < 0xB0) {
        rest = 0;
    } else if (op < 0xB8) {
        rest = 1;
    } else if (op < 0xC0) {
        rest = 2;
    } else {
        switch (op) {
        case 0xC0: case 0xC1: case 0xC6: rest = modrm() + 1; break;
        case 0xC7: rest = modrm() + 2; break;
        case 0xC2: case 0xCA: rest = 2; break;
        case 0xC4: case 0xC5: rest = modrm(); break;
        case 0xC8: rest = 3; break;
        case 0xCD: rest = 1; break;
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: rest = modrm(); break;
        case 0xD4: case 0xD5: rest = 1; break;
        case 0xE0: case 0xE1: case 0xE2: case 0xE3:
        case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xEB: rest = 1; break;
        case 0xE8: case 0xE9: rest = 2; break;
        case 0xF6: rest = modrm() + (reg() < 2 ? 1 : 0); break;
        case 0xF7: rest = modrm() + (reg() < 2 ? 2 : 0); break;
        case 0xFE: case 0xFF: rest = modrm(); break;
        default:
            rest = (op >= 0xD8 && op <= 0xDF) ? modrm() : 0;
            break;
        }
    }
    return static_cast<unsigned>(i + rest);
}

unsigned count_instructions(std::span<const std::uint8_t> block)
{
    unsigned count = 0;
    std::size_t at = 0;
    while (at < block.size()) {
        at += instruction_length(block.subspan(at));
        ++count;
    }
    return count;
}

}  // namespace velta::run
