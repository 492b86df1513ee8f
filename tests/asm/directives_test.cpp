// Directives, data, symbols and the OMF records they become, checked with the tests' own
// OMF reader. Expected bytes are worked out from the encoding rules by hand.
#include <gtest/gtest.h>

#include "asm_test_util.h"

namespace {

using namespace asm_test;
using Bytes = std::vector<std::uint8_t>;

omf_test::Module assemble_ok(const std::string& text, const std::string& name = "t.asm")
{
    velta::as::AssembleResult r = velta::as::assemble(text, name);
    EXPECT_EQ(errors_text(r), "") << text;
    if (!r.ok())
        return {};
    return omf_test::read(r.object);
}

const std::string compiler_header =
    "DGRP GROUP DSEG,BSEG\n"
    "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
    "DSEG ENDS\n"
    "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
    "BSEG ENDS\n"
    "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
    " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
    " EXTRN ?eq:NEAR,?ne:NEAR,?lt:NEAR,?le:NEAR,?gt:NEAR\n"
    " EXTRN ?ge:NEAR,?ult:NEAR,?ule:NEAR,?ugt:NEAR,?uge:NEAR\n"
    " EXTRN ?not:NEAR,?switch:NEAR,?temp:WORD\n";

// The whole file the compiler writes for `int x; main() { x = 1; }`.
TEST(Directives, CompilerExampleFileBecomesTheExpectedRecords)
{
    omf_test::Module m = assemble_ok(compiler_header +
                                     " PUBLIC _main\n"
                                     "_main: PUSH BP\n"
                                     " MOV BP,SP\n"
                                     " MOV AX,1\n"
                                     " MOV DGRP:_x,AX\n"
                                     " POP BP\n"
                                     " RET\n"
                                     "CSEG ENDS\n"
                                     "BSEG SEGMENT\n"
                                     " PUBLIC _x\n"
                                     "_x DW 1 DUP(?)\n"
                                     "BSEG ENDS\n"
                                     " END\n",
                                     "ex.asm");
    EXPECT_EQ(m.name, "ex.asm");
    std::vector<std::uint8_t> types;
    for (const auto& r : m.records)
        types.push_back(r.type);
    EXPECT_EQ(hex(types), "80 88 96 98 98 98 9A 8C 90 90 A0 9C 8A");
    EXPECT_EQ(m.lnames, (std::vector<std::string>{"", "DSEG", "IDATA", "BSEG", "UDATA", "CSEG", "CODE", "DGRP"}));
    ASSERT_EQ(m.segdefs.size(), 3u);
    // Byte aligned (1 << 5), public (2 << 2).
    EXPECT_EQ(m.segdefs[0].acbp, 0x28);
    EXPECT_EQ(m.segdefs[0].name, "DSEG");
    EXPECT_EQ(m.segdefs[0].class_name, "IDATA");
    EXPECT_EQ(m.segdefs[0].length, 0u);
    EXPECT_EQ(m.segdefs[1].name, "BSEG");
    EXPECT_EQ(m.segdefs[1].class_name, "UDATA");
    EXPECT_EQ(m.segdefs[1].length, 2u);
    EXPECT_EQ(m.segdefs[2].name, "CSEG");
    EXPECT_EQ(m.segdefs[2].class_name, "CODE");
    EXPECT_EQ(m.segdefs[2].length, 11u);
    ASSERT_EQ(m.groups.size(), 1u);
    EXPECT_EQ(m.groups[0].first, "DGRP");
    EXPECT_EQ(m.groups[0].second, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(m.externs, (std::vector<std::string>{"?eq", "?ne", "?lt", "?le", "?gt", "?ge", "?ult", "?ule",
                                                   "?ugt", "?uge", "?not", "?switch", "?temp"}));
    ASSERT_EQ(m.publics.size(), 2u);
    EXPECT_EQ(m.publics[0].name, "_main");
    EXPECT_EQ(m.publics[0].segment, 3u);
    EXPECT_EQ(m.publics[0].group, 0u);
    EXPECT_EQ(m.publics[0].offset, 0u);
    EXPECT_EQ(m.publics[1].name, "_x");
    EXPECT_EQ(m.publics[1].segment, 2u);
    EXPECT_EQ(m.publics[1].group, 1u);
    // PUSH BP; MOV BP,SP; MOV AX,1; MOV [_x],AX; POP BP; RET
    EXPECT_EQ(hex(m.image("CSEG")), "55 89 E5 B8 01 00 A3 00 00 5D C3");
    EXPECT_TRUE(m.image("BSEG").empty()) << "uninitialised storage must not become data";
    ASSERT_EQ(m.fixups.size(), 1u);
    const omf_test::FixupEntry& f = m.fixups[0];
    EXPECT_EQ(f.segment, 3u);
    EXPECT_EQ(f.offset, 7u);
    EXPECT_EQ(f.loc, 1u);
    EXPECT_TRUE(f.segment_relative);
    EXPECT_EQ(f.frame_method, 1u);  // group DGRP
    EXPECT_EQ(f.frame_index, 1u);
    EXPECT_EQ(f.target_method, 4u);  // segment, displacement in the code
    EXPECT_EQ(f.target_index, 2u);
    EXPECT_EQ(hex(m.modend), "00");
}

TEST(Directives, DataListsStringsDupAndConstants)
{
    omf_test::Module m = assemble_ok(
        "DGRP GROUP DSEG\n"
        "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
        " ASSUME DS:DGRP\n"
        "_tab DW 1,2,3\n"
        "_s DB 'Hi',0,-1,255\n"
        "?0 DB 72,105,0\n"
        "_p DW OFFSET DGRP:?0+1\n"
        "_q DW _tab\n"
        "_z DB 3 DUP(7),2 DUP(1,2)\n"
        "_w DW 2 DUP(?)\n"
        "_e DB 'it''s'\n"
        "_d DD 12345678h\n"
        "n EQU 5*4-2\n"
        "_n DW n, n/3, -n, 0FFh, 10b, 17o, 'AB'\n"
        " DS 3\n"
        "_after DB 9\n"
        "_nest DB 2 DUP(1, 2 DUP(3))\n"
        "DSEG ENDS\n"
        " END\n");
    Bytes img = m.image("DSEG");
    ASSERT_EQ(img.size(), 61u);
    auto slice = [&](std::size_t from, std::size_t n) { return hex(Bytes(img.begin() + from, img.begin() + from + n)); };
    EXPECT_EQ(slice(0, 6), "01 00 02 00 03 00");
    EXPECT_EQ(slice(6, 5), "48 69 00 FF FF");
    EXPECT_EQ(slice(11, 3), "48 69 00");
    EXPECT_EQ(slice(14, 2), "0C 00");  // offset of ?0 (11) + 1
    EXPECT_EQ(slice(16, 2), "00 00");
    EXPECT_EQ(slice(18, 7), "07 07 07 01 02 01 02");
    EXPECT_EQ(slice(29, 4), "69 74 27 73");
    EXPECT_EQ(slice(33, 4), "78 56 34 12");
    // 18, 6, -18, 255, 2, 15, 'AB' = 4142h
    EXPECT_EQ(slice(37, 14), "12 00 06 00 EE FF FF 00 02 00 0F 00 42 41");
    EXPECT_EQ(slice(54, 7), "09 01 03 03 01 03 03");
    const auto& written = m.written.at(1);
    for (std::size_t i : {25u, 26u, 27u, 28u, 51u, 52u, 53u})
        EXPECT_FALSE(written[i]) << "byte " << i << " is storage, not data";
    EXPECT_EQ(m.segdefs[0].length, 61u);
    ASSERT_EQ(m.fixups.size(), 2u);
    EXPECT_EQ(m.fixups[0].offset, 14u);
    EXPECT_EQ(m.fixups[0].frame_method, 1u);  // DGRP: qualifier
    EXPECT_EQ(m.fixups[0].target_index, 1u);
    EXPECT_EQ(m.fixups[1].offset, 16u);
    EXPECT_EQ(m.fixups[1].frame_method, 0u);  // no qualifier: the label's segment
    EXPECT_EQ(m.fixups[1].frame_index, 1u);
}

// The code the compiler writes around a switch, the run-time routines and ?temp.
TEST(Directives, SwitchTableExternalsAndFixups)
{
    omf_test::Module m = assemble_ok(compiler_header +
                                     " MOV BX,OFFSET ?5\n"          // 0: BB 00 00
                                     " JMP ?switch\n"               // 3: E9 00 00
                                     "?5:\n"
                                     " DW OFFSET ?7,2,OFFSET ?6,1,0,OFFSET ?4\n"  // 6
                                     "?4: NOP\n"                    // 18
                                     "?6: NOP\n"                    // 19
                                     "?7: CALL ?eq\n"               // 20: E8 00 00
                                     " MOV DGRP:?temp,AX\n"         // 23: A3 00 00
                                     " MOV BYTE PTR DGRP:?temp,AL\n"  // 26: A2 00 00
                                     " MOV SI,OFFSET DGRP:?0+5\n"   // 29: BE 05 00
                                     " JMP SHORT ?4\n"              // 32: EB F0
                                     "CSEG ENDS\n"
                                     "DSEG SEGMENT\n"
                                     "?0 DB 72,105,0\n"
                                     "DSEG ENDS\n"
                                     " END\n");
    EXPECT_EQ(hex(m.image("CSEG")),
              "BB 06 00 E9 00 00 14 00 02 00 13 00 01 00 00 00 12 00 90 90 E8 00 00 A3 00 00 A2 00 00 BE 05 00 EB F0");
    struct Expected {
        unsigned offset, loc;
        bool segment_relative;
        unsigned frame_method, target_method, target_index;
    };
    const Expected expected[] = {
        {1, 1, true, 0, 4, 3},     // OFFSET ?5: CSEG
        {4, 1, false, 5, 6, 12},   // JMP ?switch: self-relative to the external
        {6, 1, true, 0, 4, 3},
        {10, 1, true, 0, 4, 3},
        {16, 1, true, 0, 4, 3},
        {21, 1, false, 5, 6, 1},   // CALL ?eq
        {24, 1, true, 1, 6, 13},   // DGRP:?temp
        {27, 1, true, 1, 6, 13},
        {30, 1, true, 1, 4, 1},    // DGRP:?0 in DSEG
    };
    ASSERT_EQ(m.fixups.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& f = m.fixups[i];
        const auto& e = expected[i];
        EXPECT_EQ(f.offset, e.offset) << i;
        EXPECT_EQ(f.loc, e.loc) << i;
        EXPECT_EQ(f.segment_relative, e.segment_relative) << i;
        EXPECT_EQ(f.frame_method, e.frame_method) << i;
        EXPECT_EQ(f.target_method, e.target_method) << i;
        EXPECT_EQ(f.target_index, e.target_index) << i;
    }
}

TEST(Directives, StartAddressInModend)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     " ORG 100h\n"
                                     "start: JMP $\n"
                                     "len EQU $-start\n"
                                     " DB len\n"
                                     "CSEG ENDS\n"
                                     " END start\n");
    // Main module with a start: frame and target the segment, displacement 100h.
    EXPECT_EQ(hex(m.modend), "C1 00 01 01 00 01");
    Bytes img = m.image("CSEG");
    ASSERT_EQ(img.size(), 0x103u);
    EXPECT_EQ(hex(Bytes(img.begin() + 0x100, img.end())), "EB FE 02");
    EXPECT_EQ(m.segdefs[0].length, 0x103u);
}

TEST(Directives, ForwardReferencesSettle)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     " ASSUME CS:CSEG, DS:CSEG\n"
                                     " MOV AX,k\n"         // a constant defined later: immediate
                                     " MOV AX,v\n"         // a variable defined later: memory
                                     " ADD BX,k\n"         // sign-extended byte once k is known
                                     " MOV AL,d[BX]\n"     // small displacement known later
                                     " JMP done\n"
                                     " DW OFFSET done\n"
                                     "done: RET\n"
                                     "v DW 0\n"
                                     "k EQU 5\n"
                                     "d EQU 2\n"
                                     "CSEG ENDS\n"
                                     " END\n");
    // done is at 16 and v at 17.
    EXPECT_EQ(hex(m.image("CSEG")), "B8 05 00 A1 11 00 83 C3 05 8A 47 02 EB 02 10 00 C3 00 00");
}

// The immediate here fits a byte exactly when the instruction is long, so the short and long
// forms would take turns from pass to pass; once it has shrunk the line keeps its long form.
TEST(Directives, SizesThatWouldSwingSettleOnTheLongForm)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     "x: ADD BX,x-y+253\n"
                                     " DB 122 DUP(0)\n"
                                     "y: NOP\n"
                                     "CSEG ENDS\n"
                                     " END\n");
    Bytes img = m.image("CSEG");
    ASSERT_EQ(img.size(), 127u);
    EXPECT_EQ(hex(Bytes(img.begin(), img.begin() + 4)), "81 C3 7F 00");
    EXPECT_EQ(img[126], 0x90);
}

TEST(Directives, CaseOfMnemonicsIgnoredCaseOfNamesKept)
{
    omf_test::Module m = assemble_ok("cseg segment byte public 'CODE'\n"
                                     " Assume cs:cseg\n"
                                     "_X: mov Ax,bX\n"
                                     "_x: MOV AX,BX\n"
                                     " jmp _X\n"
                                     " JMP _x\n"
                                     " public _X, _x\n"
                                     "cseg ends\n"
                                     " end\n");
    EXPECT_EQ(hex(m.image("cseg")), "89 D8 89 D8 EB FA EB FA");
    ASSERT_EQ(m.publics.size(), 2u);
    EXPECT_EQ(m.publics[0].name, "_X");
    EXPECT_EQ(m.publics[0].offset, 0u);
    EXPECT_EQ(m.publics[1].name, "_x");
    EXPECT_EQ(m.publics[1].offset, 2u);
}

TEST(Directives, SegmentsReopenAndContinue)
{
    omf_test::Module m = assemble_ok("A SEGMENT WORD PUBLIC 'CODE'\n"
                                     " NOP\n"
                                     "A ENDS\n"
                                     "B SEGMENT PARA STACK 'STACK'\n"
                                     " DW 4 DUP(?)\n"
                                     "B ENDS\n"
                                     "C SEGMENT PAGE COMMON 'X'\n"
                                     "C ENDS\n"
                                     "A SEGMENT\n"
                                     "here: MOV AX,OFFSET here\n"
                                     "A ENDS\n"
                                     "ABS0 SEGMENT AT 0B800h\n"
                                     "ABS0 ENDS\n"
                                     " END\n");
    ASSERT_EQ(m.segdefs.size(), 4u);
    EXPECT_EQ(m.segdefs[0].acbp, (2 << 5) | (2 << 2));
    EXPECT_EQ(m.segdefs[0].length, 4u);
    EXPECT_EQ(m.segdefs[1].acbp, (3 << 5) | (5 << 2));
    EXPECT_EQ(m.segdefs[1].length, 8u);
    EXPECT_EQ(m.segdefs[2].acbp, (4 << 5) | (6 << 2));
    EXPECT_EQ(m.segdefs[3].acbp, 0);
    EXPECT_EQ(m.segdefs[3].name, "ABS0");
    EXPECT_EQ(hex(m.image("A")), "90 B8 01 00");
}

// Lines written again and again, in one segment and in others, each give their own bytes there;
// so does data, with its unwritten bytes and its copies.
TEST(Directives, RepeatedLinesGiveTheirBytesWhereverTheyStand)
{
    const std::string data = " DB 1,?,2\n DB 2 DUP(3)\n DB 'ab',4\n DW 0\n";
    omf_test::Module m = assemble_ok("A SEGMENT\n"
                                     " MOV AX,-2[BP]\n"
                                     " PUSH AX\n" + data +
                                     "A ENDS\n"
                                     "B SEGMENT\n"
                                     " PUSH AX\n"
                                     " MOV AX,-2[BP]\n"
                                     " MOV AX,-2[BP]\n"
                                     "top: PUSH AX\n"
                                     " JMP top\n" + data + data +
                                     "B ENDS\n"
                                     "A SEGMENT\n"
                                     " MOV AX,-2[BP]\n"
                                     "A ENDS\n"
                                     " END\n");
    const std::string bytes = "01 00 02 03 03 61 62 04 00 00";
    EXPECT_EQ(hex(m.image("A")), "8B 46 FE 50 " + bytes + " 8B 46 FE");
    EXPECT_EQ(hex(m.image("B")), "50 8B 46 FE 8B 46 FE 50 EB FD " + bytes + " " + bytes);
}

TEST(Directives, ProceduresLabelsAndFarReturns)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     "near1 PROC NEAR\n"
                                     " RET\n"
                                     "near1 ENDP\n"
                                     "far1 PROC FAR\n"
                                     " RET\n"
                                     " RET 2\n"
                                     " RETN\n"
                                     "far1 ENDP\n"
                                     "bytes LABEL BYTE\n"
                                     "words DW 0102h\n"
                                     " MOV AL,bytes\n"
                                     " CALL near1\n"
                                     "CSEG ENDS\n"
                                     " END\n");
    // Without an ASSUME for CS no override is written for the byte load.
    EXPECT_EQ(hex(m.image("CSEG")), "C3 CB CA 02 00 C3 02 01 A0 06 00 E8 F2 FF");
}

TEST(Directives, AssumeChoosesTheSegmentOverride)
{
    omf_test::Module m = assemble_ok("DGRP GROUP DSEG\n"
                                     "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
                                     "dv DW 0\n"
                                     "DSEG ENDS\n"
                                     "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     " ASSUME CS:CSEG, DS:DGRP, ES:NOTHING\n"
                                     "tab DW 7\n"
                                     " MOV AX,tab\n"       // only CS reaches CSEG: 2E A1
                                     " MOV AX,dv\n"        // DS reaches DSEG through DGRP: A1
                                     " MOV AX,ES:dv\n"     // written override stays: 26 A1
                                     " MOV AX,DGRP\n"      // the group's frame: B8 + segment fixup
                                     " MOV AX,SEG tab\n"
                                     "CSEG ENDS\n"
                                     " END\n");
    EXPECT_EQ(hex(m.image("CSEG")), "07 00 2E A1 00 00 A1 00 00 26 A1 00 00 B8 00 00 B8 00 00");
    ASSERT_EQ(m.fixups.size(), 5u);
    EXPECT_EQ(m.fixups[0].frame_method, 0u);  // frame CSEG (through CS)
    EXPECT_EQ(m.fixups[0].frame_index, 2u);
    EXPECT_EQ(m.fixups[1].frame_method, 1u);  // frame DGRP
    EXPECT_EQ(m.fixups[3].loc, 2u);           // segment base of DGRP
    EXPECT_EQ(m.fixups[3].target_method, 5u);
    EXPECT_EQ(m.fixups[4].loc, 2u);
    EXPECT_EQ(m.fixups[4].target_method, 4u);
}

TEST(Directives, StringInstructionsWithOperandsEscAndAsciiAdjust)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     " MOVS BYTE PTR ES:[DI],[SI]\n"   // A4
                                     " MOVS WORD PTR [DI],ES:[SI]\n"   // 26 A5
                                     " LODS BYTE PTR CS:[SI]\n"        // 2E AC
                                     " STOS WORD PTR ES:[DI]\n"        // AB
                                     " CMPS BYTE PTR [SI],ES:[DI]\n"   // A6
                                     " SCAS WORD PTR ES:[DI]\n"        // AF
                                     " ESC 5,[BX]\n"                   // D8 2F
                                     " ESC 3Fh,AX\n"                   // DF F8
                                     " AAM 16\n"                       // D4 10
                                     " AAD\n"                          // D5 0A
                                     "CSEG ENDS\n"
                                     " END\n");
    EXPECT_EQ(hex(m.image("CSEG")), "A4 26 A5 2E AC AB A6 AF D8 2F DF F8 D4 10 D5 0A");
}

// Data records hold at most 1024 bytes and never split a fixup location.
TEST(Directives, LongSegmentsSplitIntoRecordsAroundFixups)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     "x: DB 1023 DUP(1)\n"
                                     " DW OFFSET x\n"
                                     " DB 3000 DUP(2)\n"
                                     "CSEG ENDS\n"
                                     " END\n");
    std::vector<std::pair<unsigned, unsigned>> records;  // offset, length
    for (const auto& r : m.records)
        if (r.type == 0xA0)
            records.emplace_back(r.body[1] | (r.body[2] << 8), static_cast<unsigned>(r.body.size() - 3));
    ASSERT_GE(records.size(), 4u);
    unsigned next = 0;
    for (auto [offset, length] : records) {
        EXPECT_EQ(offset, next);
        EXPECT_LE(length, 1024u);
        next = offset + length;
    }
    EXPECT_EQ(next, 1023u + 2 + 3000);
    EXPECT_EQ(records[0].second, 1023u);
    ASSERT_EQ(m.fixups.size(), 1u);
    EXPECT_EQ(m.fixups[0].offset, 1023u);
    Bytes img = m.image("CSEG");
    EXPECT_EQ(img[1022], 1);
    EXPECT_EQ(img[1023], 0);
    EXPECT_EQ(img[1025], 2);
}

// Far pointers are standard OMF (location type 3) even though a .COM cannot hold them.
TEST(Directives, FarPointersAndFarJumps)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     " EXTRN far_ext:FAR\n"
                                     "there: NOP\n"
                                     " DD there+2\n"             // 1: 02 00 00 00
                                     " CALL FAR PTR there\n"     // 5: 9A 00 00 00 00
                                     " JMP FAR PTR there\n"      // 10: EA 00 00 00 00
                                     " CALL far_ext\n"           // 15: 9A 00 00 00 00
                                     " DD 12345h\n"              // 20: 45 23 01 00
                                     "CSEG ENDS\n"
                                     " END\n");
    EXPECT_EQ(hex(m.image("CSEG")),
              "90 02 00 00 00 9A 00 00 00 00 EA 00 00 00 00 9A 00 00 00 00 45 23 01 00");
    ASSERT_EQ(m.fixups.size(), 4u);
    const unsigned offsets[] = {1, 6, 11, 16};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.fixups[i].offset, offsets[i]) << i;
        EXPECT_EQ(m.fixups[i].loc, 3u) << i;
    }
    EXPECT_EQ(m.fixups[3].target_method, 6u);  // the external, no displacement
}

TEST(Directives, LinesAfterEndAreNotRead)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     " NOP ; a comment\n"
                                     "CSEG ENDS\n"
                                     " END\n"
                                     "this is not assembler text at all ###\n");
    EXPECT_EQ(hex(m.image("CSEG")), "90");
}

TEST(Directives, EqualsRedefinesAndEquAliasesOperands)
{
    omf_test::Module m = assemble_ok("CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
                                     "cnt = 1\n"
                                     " DB cnt\n"
                                     "cnt = cnt + 1\n"
                                     " DB cnt\n"
                                     "arg EQU 4[BP]\n"
                                     " MOV AX,arg\n"
                                     "mask EQU NOT 0F0h AND 0FFh\n"
                                     " DB mask, HIGH 1234h, LOW 1234h, 7 MOD 4, 1 SHL 4, 80h SHR 3\n"
                                     "CSEG ENDS\n"
                                     " END\n");
    // NOT binds tighter than AND: (NOT 0F0h) AND 0FFh = 0Fh.
    EXPECT_EQ(hex(m.image("CSEG")), "01 02 8B 46 04 0F 12 34 03 10 10");
}

// A debug note takes the location of the line after it in the object's own pass: when a jump
// grows in the second pass, the note moves with the code behind it.
TEST(Directives, DebugNotesTakeTheLocationsOfTheLastPass)
{
    const struct {
        const char* code;
        Bytes linnum;  // group index, segment index, line word, offset word
    } cases[] = {
        // A short jump to a near label: 2 bytes, the note at 2.
        {" JMP SHORT ahead\n;@line 3\nahead: NOP\n", {0x00, 0x01, 0x03, 0x00, 0x02, 0x00}},
        // Short in the first pass, too short in the second: a near JMP of 3 bytes, then 200.
        {" JMP far_away\n DB 200 DUP(0)\n;@line 7\nfar_away: NOP\n", {0x00, 0x01, 0x07, 0x00, 0xCB, 0x00}},
        // The same for a conditional jump, extended to 5 bytes.
        {" JZ far_away\n DB 200 DUP(0)\n;@line 9\nfar_away: NOP\n", {0x00, 0x01, 0x09, 0x00, 0xCD, 0x00}},
        // The second JMP grows in the second pass, which moves x out of the first one's reach
        // only for the third: both are near, 3 + 3 + 125 bytes before x.
        {" JMP x\n JMP y\n DB 125 DUP(0)\n;@line 5\nx: NOP\n DB 200 DUP(0)\ny: NOP\n",
         {0x00, 0x01, 0x05, 0x00, 0x83, 0x00}},
    };
    for (const auto& c : cases) {
        std::string text = std::string("CSEG SEGMENT\n") + c.code + "CSEG ENDS\n END\n";
        omf_test::Module m = assemble_ok(text);
        Bytes linnum;
        for (const omf_test::Record& r : m.records)
            if (r.type == 0x94)
                linnum = r.body;
        EXPECT_EQ(hex(linnum), hex(c.linnum)) << text;
    }
}

}  // namespace

// A first line " NAME word" names the module in THEADR; anywhere else, or with more words, it
// is an ordinary line.
TEST(Directives, NameLineNamesTheModule)
{
    struct NameCase {
        const char* text;
        const char* module;
    };
    const std::string body = "CSEG SEGMENT BYTE PUBLIC 'CODE'\n NOP\nCSEG ENDS\n END\n";
    const std::vector<NameCase> cases = {
        {" NAME hello.c\n", "hello.c"},
        {"\tname  prog.c  \r\n", "prog.c"},
        {"", "t.asm"},
    };
    for (const NameCase& c : cases) {
        omf_test::Module m = assemble_ok(c.text + body);
        EXPECT_EQ(m.name, c.module) << c.text;
        EXPECT_EQ(m.image("CSEG").size(), 1u) << c.text;
    }
    // Not the first line, or not one word: assembled as it stands, and NAME is no instruction.
    velta::as::AssembleResult second = velta::as::assemble("; first\n NAME x.c\n" + body, "t.asm");
    EXPECT_FALSE(second.ok());
    velta::as::AssembleResult two_words = velta::as::assemble(" NAME DB 5\n" + body, "t.asm");
    EXPECT_FALSE(two_words.ok());
}
