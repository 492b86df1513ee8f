// Debug notes through the assembler and the linker: the ";@" lines of a compiler's -g output
// become LINNUM and COMENT records, and the linker turns them into the debug file.
#include <gtest/gtest.h>

#include <string>

#include "assembler.h"
#include "linker.h"

namespace {

// Two modules: the first at 100h (its code is 6 bytes), the second placed after it.
// Offsets below are counted by hand from the instruction sizes:
//   PUSH BP 1, MOV BP,SP 2, SUB SP,2 3 (83 EC 02), MOV AX,4[BP] 3, MOV -2[BP],AX 3, MOV SP,BP 2,
//   POP BP 1, RET 1.
constexpr const char* first_module =
    "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
    " ASSUME CS:CSEG\n"
    "start: NOP\n"
    " NOP\n"
    " NOP\n"
    " NOP\n"
    " NOP\n"
    " RET\n"
    "CSEG ENDS\n"
    " END start\n";

constexpr const char* second_module =
    "DGRP GROUP DSEG,BSEG\n"
    "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
    "DSEG ENDS\n"
    "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
    "BSEG ENDS\n"
    "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
    " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
    ";@struct 1 3\n"
    ";@member x 0 32784 0 0\n"
    ";@member c 2 32912 0 0\n"
    ";@func f _f 2\n"
    " PUBLIC _f\n"
    "_f: PUSH BP\n"
    " MOV BP,SP\n"
    " SUB SP,2\n"
    ";@file prog.c\n"
    ";@line 5\n"
    " MOV AX,4[BP]\n"
    " MOV -2[BP],AX\n"
    ";@line 7\n"
    " MOV SP,BP\n"
    " POP BP\n"
    " RET\n"
    ";@var a b 4 40960 0 0\n"
    ";@var y b -2 32768 0 0\n"
    ";@var n s ?1n 2048 0 0\n"
    ";@endf\n"
    "CSEG ENDS\n"
    "DSEG SEGMENT\n"
    "?1n DW 5\n"
    "DSEG ENDS\n"
    "BSEG SEGMENT\n"
    " PUBLIC _g\n"
    "_g DB 3 DUP(?)\n"
    "BSEG ENDS\n"
    ";@var g g _g 136 1 1 3\n"
    ";@var h g _h 32768 0 0\n"
    " END\n";

std::vector<std::uint8_t> assembled(const char* source, const char* name)
{
    velta::as::AssembleResult r = velta::as::assemble(source, name);
    EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].message);
    return r.object;
}

TEST(DebugInfo, LinkerWritesLinesFramesVariablesAndStructures)
{
    velta::link::LinkResult r = velta::link::link({{"a.obj", assembled(first_module, "a"), false},
                                                   {"b.obj", assembled(second_module, "b"), false}});
    // _f at 106h; line 5 after the 6-byte prologue (10Ch), line 7 after 6 more bytes (112h),
    // the end after 4 more (116h). CODE first, then IDATA (?1n at 116h), then UDATA (_g at 118h).
    // _h is declared but defined nowhere: it has no line.
    const std::string expected =
        "TAMRIX debug 1\n"
        "module 0 b\n"
        "struct 1 3\n"
        "member x 0 32784 0 0\n"
        "member c 2 32912 0 0\n"
        "file 0 prog.c\n"
        "line 010C 0 5\n"
        "line 0112 0 7\n"
        "var f a b 4 40960 0 0\n"
        "var f y b -2 32768 0 0\n"
        "var f n a 0116 2048 0 0\n"
        "func f 0106 0116 _f 2\n"
        "var - g a 0118 136 1 1 3\n"
        "public _f 0106\n"
        "public _g 0118\n";
    EXPECT_EQ(r.debug, expected);
}

TEST(DebugInfo, NoNotesNoDebugFile)
{
    velta::link::LinkResult r = velta::link::link({{"a.obj", assembled(first_module, "a"), false}});
    EXPECT_EQ(r.debug, "");
}

TEST(DebugInfo, StructureNumbersCountOnAcrossModules)
{
    const char* with_struct =
        "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
        ";@struct 1 2\n"
        ";@member v 0 32784 0 0\n"
        "CSEG ENDS\n"
        " END\n";
    velta::link::LinkResult r = velta::link::link({{"a.obj", assembled(first_module, "a"), false},
                                                   {"b.obj", assembled(second_module, "b"), false},
                                                   {"c.obj", assembled(with_struct, "c"), false}});
    EXPECT_NE(r.debug.find("struct 2 2\nmember v 0 32784 0 0\n"), std::string::npos) << r.debug;
}

}  // namespace
