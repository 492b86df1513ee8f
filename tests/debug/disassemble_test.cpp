// Instruction texts from the 8086 encodings (Intel's opcode map).
#include <gtest/gtest.h>

#include <vector>

#include "disassemble.h"

namespace {

struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint16_t ip;
    unsigned length;
    const char* text;
};

TEST(Disassemble, EncodingsGiveTheirInstructions)
{
    const Case cases[] = {
        {{0x55}, 0x100, 1, "PUSH BP"},
        {{0x8B, 0xEC}, 0x100, 2, "MOV BP,SP"},
        {{0x83, 0xEC, 0x02}, 0x100, 3, "SUB SP,02H"},
        {{0x8B, 0x46, 0x04}, 0x100, 3, "MOV AX,[BP+04H]"},
        {{0x89, 0x46, 0xFE}, 0x100, 3, "MOV [BP-02H],AX"},
        {{0xA1, 0x34, 0x12}, 0x100, 3, "MOV AX,[1234H]"},
        {{0x26, 0x8A, 0x07}, 0x100, 3, "MOV AL,ES:[BX]"},
        {{0xE8, 0x10, 0x00}, 0x100, 3, "CALL 0113"},
        {{0xE8, 0xFD, 0xFF}, 0x100, 3, "CALL 0100"},
        {{0x74, 0xFE}, 0x200, 2, "JZ 0200"},
        {{0xEB, 0x05}, 0x200, 2, "JMP SHORT 0207"},
        {{0xCD, 0x21}, 0x100, 2, "INT 21H"},
        {{0xC3}, 0x100, 1, "RET"},
        {{0xB8, 0x00, 0x4C}, 0x100, 3, "MOV AX,4C00H"},
        {{0xB4, 0x09}, 0x100, 2, "MOV AH,09H"},
        {{0xF3, 0xA4}, 0x100, 2, "REP MOVSB"},
        {{0xFF, 0x16, 0x00, 0x02}, 0x100, 4, "CALL WORD PTR [0200H]"},
        {{0xF7, 0xE3}, 0x100, 2, "MUL BX"},
        {{0xD1, 0xE0}, 0x100, 2, "SHL AX,1"},
        {{0xC6, 0x07, 0x41}, 0x100, 3, "MOV BYTE PTR [BX],41H"},
        {{0x8D, 0x76, 0xF8}, 0x100, 3, "LEA SI,[BP-08H]"},
        {{0x8E, 0xD8}, 0x100, 2, "MOV DS,AX"},
        {{0x1E}, 0x100, 1, "PUSH DS"},
        {{0x9A, 0x00, 0x01, 0x00, 0x10}, 0x100, 5, "CALL FAR 1000:0100"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> code = c.bytes;
        code.resize(8, 0x90);
        velta::debug::Disassembly d = velta::debug::disassemble(code, c.ip);
        EXPECT_EQ(d.text, c.text) << "bytes " << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.length, c.length) << c.text;
    }
}

// The length of every form, as the debugger steps over and shows instructions by it.
TEST(Disassemble, LengthsOfTheForms)
{
    struct LengthCase {
        std::vector<std::uint8_t> code;
        unsigned length;
    };
    const std::vector<LengthCase> cases = {
        {{0x90}, 1},                         // NOP
        {{0xB8, 0x34, 0x12}, 3},             // MOV AX,1234h
        {{0xC7, 0x06, 0, 1, 2, 3}, 6},       // MOV WORD [0100h],0302h
        {{0x8B, 0x46, 0xFC}, 3},             // MOV AX,-4[BP]
        {{0x8B, 0x86, 0x00, 0x01}, 4},       // MOV AX,256[BP]
        {{0x26, 0x8B, 0x07}, 3},             // MOV AX,ES:[BX]
        {{0xF3, 0xA4}, 2},                   // REP MOVSB
        {{0xF6, 0x06, 0, 1, 0x80}, 5},       // TEST BYTE [0100h],80h
        {{0xF7, 0x36, 0, 1}, 4},             // DIV WORD [0100h]
        {{0x81, 0xC4, 0x00, 0x01}, 4},       // ADD SP,256
        {{0x83, 0xC4, 0x04}, 3},             // ADD SP,4
        {{0x9A, 0, 0, 0, 0x20}, 5},          // CALL FAR
        {{0xCD, 0x21}, 2},                   // INT 21h
        {{0xA1, 0, 1}, 3},                   // MOV AX,[0100h]
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(velta::debug::disassemble(c.code, 0x100).length, c.length) << "opcode " << std::hex << int(c.code[0]);
}

}  // namespace
