// The memory an instruction touches, from its bytes and the registers around it: the 8086's
// default segments, overrides, the stack, string instructions by what they did, and the
// interrupts the machine serves itself.
#include <gtest/gtest.h>

#include "memory_access.h"

namespace {

using velta::debug::MemoryAccess;
using velta::run::DebugRegisters;

std::string text(const std::vector<MemoryAccess>& accesses)
{
    std::string out;
    for (const MemoryAccess& a : accesses) {
        char item[48];
        std::snprintf(item, sizeof item, "%s %04X:%04X+%u ", a.write ? "W" : "R", a.segment, a.offset, a.length);
        out += item;
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<std::uint8_t> code;
    std::string expected;  // "R SEG:OFF+LEN" for reads, "W ..." for writes, in that order
    void (*after)(DebugRegisters&) = nullptr;  // what the instruction did to the registers
    bool backward = false;
};

TEST(MemoryAccess, InstructionsTable)
{
    // DS 1000, SS 2000, ES 3000, CS 4000; BX 0010, SI 0100, DI 0200, BP 0300, SP FFF0, AX 0005.
    DebugRegisters before;
    before.ds = 0x1000, before.ss = 0x2000, before.es = 0x3000, before.cs = 0x4000;
    before.bx = 0x10, before.si = 0x100, before.di = 0x200, before.bp = 0x300, before.sp = 0xFFF0, before.ax = 5;
    const Case cases[] = {
        {"ADD [BX+SI],AL reads and writes", {0x00, 0x00}, "R 1000:0110+1 W 1000:0110+1 "},
        {"ADD AX,[BP+4] reads the stack segment", {0x03, 0x46, 0x04}, "R 2000:0304+2 "},
        {"CMP [BX],AX only reads", {0x39, 0x07}, "R 1000:0010+2 "},
        {"MOV ES:[1234h],AX writes", {0x26, 0xA3, 0x34, 0x12}, "W 3000:1234+2 "},
        {"MOV -2[BP],AX with a displacement", {0x89, 0x46, 0xFE}, "W 2000:02FE+2 "},
        {"MOV AX,DS:[BP+0] overridden", {0x3E, 0x8B, 0x46, 0x00}, "R 1000:0300+2 "},
        {"MOV AX,BX is registers only", {0x8B, 0xC3}, ""},
        {"LEA SI,[BP-2] computes only", {0x8D, 0x76, 0xFE}, ""},
        {"ADD WORD PTR [SI],5", {0x83, 0x04, 0x05}, "R 1000:0100+2 W 1000:0100+2 "},
        {"CMP BYTE PTR [DI],0", {0x80, 0x3D, 0x00}, "R 1000:0200+1 "},
        {"INC WORD PTR [BX]", {0xFF, 0x07}, "R 1000:0010+2 W 1000:0010+2 "},
        {"NEG BYTE PTR [BX]", {0xF6, 0x1F}, "R 1000:0010+1 W 1000:0010+1 "},
        {"TEST BYTE PTR [BX],1", {0xF6, 0x07, 0x01}, "R 1000:0010+1 "},
        {"XCHG [SI],AX", {0x87, 0x04}, "R 1000:0100+2 W 1000:0100+2 "},
        {"PUSH AX", {0x50}, "W 2000:FFEE+2 "},
        {"POP [BX]", {0x8F, 0x07}, "R 2000:FFF0+2 W 1000:0010+2 "},
        {"PUSH WORD PTR [SI]", {0xFF, 0x34}, "R 1000:0100+2 W 2000:FFEE+2 "},
        {"CALL near", {0xE8, 0x00, 0x00}, "W 2000:FFEE+2 "},
        {"CALL FAR [BX]", {0xFF, 0x1F}, "R 1000:0010+4 W 2000:FFEC+4 "},
        {"JMP [BX]", {0xFF, 0x27}, "R 1000:0010+2 "},
        {"RET", {0xC3}, "R 2000:FFF0+2 "},
        {"RETF 4", {0xCA, 0x04, 0x00}, "R 2000:FFF0+4 "},
        {"IRET", {0xCF}, "R 2000:FFF0+6 "},
        {"LES DI,[BX]", {0xC4, 0x3F}, "R 1000:0010+4 "},
        {"MOV AL,[moffs]", {0xA0, 0x00, 0x20}, "R 1000:2000+1 "},
        {"XLAT", {0xD7}, "R 1000:0015+1 "},
        {"SHL WORD PTR [BX],1", {0xD1, 0x27}, "R 1000:0010+2 W 1000:0010+2 "},
        {"MOVSB once", {0xA4}, "R 1000:0100+1 W 3000:0200+1 ",
         [](DebugRegisters& r) { ++r.si, ++r.di; }},
        {"REP MOVSW of 3 words from CS", {0xF3, 0x2E, 0xA5}, "R 4000:0100+6 W 3000:0200+6 ",
         [](DebugRegisters& r) { r.si += 6, r.di += 6; }},
        {"REPE CMPSB that stopped after 2", {0xF3, 0xA6}, "R 1000:0100+2 R 3000:0200+2 ",
         [](DebugRegisters& r) { r.si += 2, r.di += 2; }},
        {"REP STOSB backward, 4 bytes", {0xF3, 0xAA}, "W 3000:01FD+4 ", [](DebugRegisters& r) { r.di -= 4; }, true},
        {"REP LODSW with CX 0 does nothing", {0xF3, 0xAD}, ""},
        {"SCASB", {0xAE}, "R 3000:0200+1 ", [](DebugRegisters& r) { ++r.di; }},
        {"INT 21h the machine served", {0xCD, 0x21}, ""},
        {"INT 21h through the vector", {0xCD, 0x21}, "W 2000:FFEA+6 R 0000:0084+4 ",
         [](DebugRegisters& r) { r.sp -= 6; }},
    };
    for (const Case& c : cases) {
        DebugRegisters from = before;
        if (c.backward)
            from.flags |= 0x0400;
        DebugRegisters to = from;
        if (c.after)
            c.after(to);
        std::vector<std::uint8_t> code = c.code;
        code.resize(8, 0x90);
        EXPECT_EQ(text(velta::debug::memory_accesses(code, from, to)), c.expected) << c.name;
    }
}

TEST(MemoryAccess, CoversBytesOfItsSegmentWithTheOffsetWrapping)
{
    MemoryAccess word_at_end{0x1000, 0xFFFF, 2, false};  // FFFFh and then 0000h of the segment
    EXPECT_TRUE(word_at_end.covers(0x1FFFF));
    EXPECT_TRUE(word_at_end.covers(0x10000));
    EXPECT_FALSE(word_at_end.covers(0x20000));
    EXPECT_FALSE(word_at_end.covers(0x1FFFE));
    MemoryAccess high{0xFFFF, 0x0010, 1, false};  // past the megabyte: linear 0
    EXPECT_TRUE(high.covers(0x00000));
    EXPECT_FALSE(high.covers(0x00001));
    MemoryAccess all{0x1000, 0x8000, 0x10000, true};
    EXPECT_TRUE(all.covers(0x10000));
    EXPECT_TRUE(all.covers(0x1FFFF));
    EXPECT_FALSE(all.covers(0x0FFFF));
}

}  // namespace
