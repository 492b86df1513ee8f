// Bad input: one diagnostic per faulty line with its line number, and the command line's
// exit status, message format and object file handling.
#include <gtest/gtest.h>

#include "asm_test_util.h"

namespace {

using namespace asm_test;

struct BadLine {
    const char* line;
    const char* message;
};

// Each line is assembled as line 4 of a file with an open code segment.
const BadLine bad_lines[] = {
    {"MOV AX,BL", "Operand types must match"},
    {"MOV AL,wvar", "Operand types must match"},
    {"MOV [BX],1", "Operand must have size (use BYTE PTR or WORD PTR)"},
    {"INC [SI]", "Operand must have size (use BYTE PTR or WORD PTR)"},
    {"MOV AX,70000", "Value out of range: 70000"},
    {"DW 70000", "Value out of range: 70000"},
    {"MOV AX,70000[BX]", "Displacement out of range: 70000"},
    {"PUSH 5", "PUSH of an immediate needs a later processor than the 8086"},
    {"SHL AX,3", "Shift count must be 1 or CL on the 8086"},
    {"PUSHA", "PUSHA is not an 8086 instruction"},
    {"leave", "LEAVE is not an 8086 instruction"},
    {"MOV AX,[BX+BP]", "Illegal combination of index registers"},
    {"MOV AX,[SI+DI]", "Illegal combination of index registers"},
    {"MOV AX,[AX]", "Only BX, BP, SI and DI can index memory"},
    {"MOV AX,[BX+BX]", "Index register used twice"},
    {"MOV AX,BX+1", "Register must be inside brackets"},
    {"MOV AX,4-[BX]", "Index register cannot be subtracted"},
    {"MOV CS,AX", "CS cannot be loaded with MOV"},
    {"POP CS", "POP CS is not allowed"},
    {"MOV ES,DS", "MOV between segment registers"},
    {"MOV DS,5", "Segment register cannot be loaded with an immediate"},
    {"MOV [BX],[SI]", "Two memory operands"},
    {"MOV 5,AX", "Immediate operand cannot be a destination"},
    {"FOO AX", "Unknown instruction or directive: FOO"},
    {"lbl MOV AX,BX", "Label needs a colon before an instruction: lbl"},
    {"JMP nowhere", "Symbol not defined: nowhere"},
    {"MOV AX,CSEG:nothing_here", "Symbol not defined: nothing_here"},
    {"JMP 1234h", "Jump target must be a label"},
    {"JZ ext", "Short jump to a label outside this segment"},
    {"JMP SHORT ext", "Short jump to a label outside this segment"},
    {"JMP BYTE PTR [BX]", "Jump through a byte"},
    {"CALL SHORT back", "CALL cannot be SHORT"},
    {"back: NOP", "Symbol already defined: back"},
    {"ext: NOP", "Symbol already defined: ext"},
    {"MOV AX,5/0", "Division by zero"},
    {"MOV AX,1 SHL -1", "Negative shift count"},
    {"MOV AX,256 SHR -8", "Negative shift count"},
    {"DW 1 SHL (2-3)", "Negative shift count"},
    {"DB 'abc", "Unterminated string"},
    {"MOV AX,12G", "Bad number: 12G"},
    {"MOV AX,0FFQ", "Bad number: 0FFQ"},
    {"DD 4294967296", "Bad number: 4294967296"},
    {"DD 99999999999999999999,1", "Bad number: 99999999999999999999"},
    {"MOV AX,#", "Unexpected character '#'"},
    {"RET 1,2", "RET takes at most one operand"},
    {"NOP AX", "NOP needs no operands"},
    {"ADD AX", "ADD needs two operands"},
    {"INC AX,BX", "INC needs one operand"},
    {"MOV AX,", "Operand expected after ','"},
    {"IN AL,300", "Port number out of range: 300"},
    {"IN BL,DX", "AL or AX expected"},
    {"OUT BX,AL", "Port must be DX or a constant"},
    {"INT 256", "Interrupt number out of range: 256"},
    {"INT wvar", "Interrupt number must be a constant"},
    {"LEA AX,BX", "Memory operand expected"},
    {"LEA AL,[BX]", "Word register expected as the destination"},
    {"EXTRN foo", "':' and a type expected after foo"},
    {"EXTRN foo:QWORD", "Unknown type: QWORD"},
    {"MOV AX,[BX", "Missing ']'"},
    {"MOV AX,(1+2", "Missing ')'"},
    {"mov ax,bx cx", "Syntax error at 'cx'"},
    {"x EQU", "EQU needs a value"},
    {"MOV AX,OFFSET [BX]", "OFFSET of a register operand"},
    {"DW 3 DUP(1", "')' expected"},
    {"DB wvar DUP(0)", "DUP count must be a constant"},
    {"DB -1 DUP(0)", "DUP count must not be negative"},
    {"DB OFFSET wvar", "Relocatable value does not fit in a byte"},
    {"MOV AL,OFFSET wvar", "Relocatable value does not fit in a byte"},
    {"mov al,'abc'", "String constant must have one or two characters"},
    {"ESC 64,[BX]", "ESC code out of range: 64"},
    {"XSEG ENDS", "ENDS does not match the open segment CSEG"},
    {"fn ENDP", "ENDP without matching PROC: fn"},
    {"DB wvar+wvar", "Sum of two relocatable values"},
    {"DW wvar-ext", "Difference of labels in different segments"},
    {"MOV AX,wvar*2", "Constant expected"},
    {"ASSUME AX:CSEG", "Segment register expected in ASSUME"},
    {"ASSUME DS:wvar", "Segment or group name expected: wvar"},
    {"MOV: NOP", "Syntax error at ':'"},
    {"AX DW 1", "Reserved word used as a name: AX"},
    {"mov DW 1", "Reserved word in expression: DW"},
    {"offset EQU 1", "Reserved word used as a name: offset"},
    {"CSEG SEGMENT", "Segment already open: CSEG"},
    {"XSEG SEGMENT FOO", "Unknown segment attribute: FOO"},
    {"PUBLIC nowhere2", "Symbol not defined: nowhere2"},
    {"PUBLIC ext", "Public symbol must be a label or constant: ext"},
    {"ORG wvar-ext", "Difference of labels in different segments"},
    {"XCHG AX,5", "XCHG needs registers or memory"},
    {"TEST 1,2", "Two immediate operands"},
    {"REP REP LOCK FOO", "Unknown instruction: FOO"},
    {"REP 5", "Instruction expected after REP"},
};

std::string file_with(const std::string& line)
{
    return "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
           " EXTRN ext:NEAR\n"
           "back: NOP\n"
           " " + line + "\n"
           "twice: NOP\n"
           "wvar DW 0\n"
           "CSEG ENDS\n"
           " END\n";
}

TEST(Errors, EachBadLineGivesItsMessage)
{
    for (const BadLine& b : bad_lines) {
        velta::as::AssembleResult r = velta::as::assemble(file_with(b.line), "t.asm");
        EXPECT_EQ(errors_text(r), std::string("(4): ") + b.message + "\n") << "line: " << b.line;
        EXPECT_TRUE(r.object.empty()) << b.line;
    }
}

TEST(Errors, JumpOutOfRangeSaysByHowMuch)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        // JZ at 0 reaches 2 + 127 at most; the target is at 202. An explicit SHORT keeps it
        // from being extended; without SHORT it grows instead.
        {" JZ SHORT far_away\n DB 200 DUP(0)\nfar_away: NOP\n", "(2): Jump out of range by 73 bytes\n"},
        {" JZ SHORT far_away\n DB 128 DUP(0)\nfar_away: NOP\n", "(2): Jump out of range by 1 byte\n"},
        {" JZ SHORT far_away\n DB 127 DUP(0)\nfar_away: NOP\n", ""},
        {"b1: DB 127 DUP(0)\n JNC SHORT b1\n", "(3): Jump out of range by 1 byte\n"},
        {" JZ far_away\n DB 200 DUP(0)\nfar_away: NOP\n", ""},
        {"b1: DB 300 DUP(0)\n JG b1\n", ""},
        // 130 bytes and the jump itself lie behind: -132, four more than -128.
        {"b2: DB 130 DUP(0)\n JMP SHORT b2\n", "(3): Jump out of range by 4 bytes\n"},
        {"b2: DB 126 DUP(0)\n LOOP b2\n", ""},
        {"b2: DB 127 DUP(0)\n LOOP b2\n", "(3): Jump out of range by 1 byte\n"},
        // LOOP and JCXZ have no inverse condition and are never extended.
        {" JCXZ far_away\n DB 128 DUP(0)\nfar_away: NOP\n", "(2): Jump out of range by 1 byte\n"},
        {" LOOPNZ far_away\n DB 200 DUP(0)\nfar_away: NOP\n", "(2): Jump out of range by 73 bytes\n"},
    };
    for (const auto& c : cases) {
        std::string text = std::string("CSEG SEGMENT BYTE PUBLIC 'CODE'\n") + c.text + "CSEG ENDS\n END\n";
        velta::as::AssembleResult r = velta::as::assemble(text, "t.asm");
        EXPECT_EQ(errors_text(r), c.message) << text;
    }
}

// A forward reference takes a second pass, and the bytes that pass writes are the object when
// nothing moved in it; but errors that only the last pass reports must still be reported, each
// where the last pass stops.
TEST(Errors, LastPassErrorsAfterAForwardReference)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        // The JMP at 0 is 2 bytes; the target at 202 lies 200 ahead, 73 beyond a byte's reach.
        {" JMP SHORT far_away\n DB 200 DUP(0)\nfar_away: NOP\n", "(2): Jump out of range by 73 bytes\n"},
        {" JZ SHORT far_away\n DB 200 DUP(0)\nfar_away: NOP\n", "(2): Jump out of range by 73 bytes\n"},
        {" JMP SHORT ahead\nahead: MOV AX,nowhere\n", "(3): Symbol not defined: nowhere\n"},
        {" JMP SHORT ahead\nahead: MOV AX,BL\n", "(3): Operand types must match\n"},
        // 2 + 65535 bytes: one more than the segment holds.
        {" JMP SHORT ahead\nahead: DB 65535 DUP(0)\n", "(3): Segment too large: A\n"},
        // 2 + 65533 bytes fit; ten more reserved do not.
        {" JMP SHORT ahead\nahead: DB 65533 DUP(0)\n DS 10\n", "(4): Segment too large: A\n"},
        // 2 + 65534 bytes fill the segment; a byte of data or of an instruction does not fit.
        {" JMP SHORT ahead\nahead: DB 65534 DUP(0)\n DB 1,2\n", "(4): Segment too large: A\n"},
        {" JMP SHORT ahead\nahead: DB 65534 DUP(0)\n NOP\n", "(4): Segment too large: A\n"},
        {" JMP SHORT ahead\nahead: DB 65534 DUP(0)\n", ""},
    };
    for (const auto& c : cases) {
        std::string text = std::string("A SEGMENT\n") + c.text + "A ENDS\n END\n";
        velta::as::AssembleResult r = velta::as::assemble(text, "t.asm");
        EXPECT_EQ(errors_text(r), c.message) << text;
        EXPECT_EQ(r.object.empty(), !r.ok()) << text;
    }
}

// Inputs that would otherwise exhaust the stack or the object format's fields.
TEST(Errors, LimitsOfNestingAndNames)
{
    const struct {
        std::string line;
        const char* message;
    } cases[] = {
        {"DW " + std::string(150, '(') + "1" + std::string(150, ')'), "Expression nested too deeply"},
        {"DW " + std::string(150, '-') + "1", "Expression nested too deeply"},
        {"DW " + std::string(40, '(') + "1" + std::string(40, ')'), nullptr},
        {"x" + std::string(255, 'y') + ": NOP", "Name too long"},
        {"x" + std::string(254, 'y') + ": NOP", nullptr},
        {"DD 0FFFFFFFFh*0FFFFFFFFh", nullptr},
        {"DD 4294967295,0004294967295", nullptr},
    };
    for (const auto& c : cases) {
        velta::as::AssembleResult r = velta::as::assemble(file_with(c.line), "t.asm");
        EXPECT_EQ(errors_text(r), c.message ? std::string("(4): ") + c.message + "\n" : "") << c.line.substr(0, 40);
    }
}

TEST(Errors, ReportingStopsAfterAHundredErrors)
{
    std::string text = "A SEGMENT\n";
    for (int i = 0; i < 150; ++i)
        text += " MOV AL,BX\n";
    text += "A ENDS\n END\n";
    velta::as::AssembleResult r = velta::as::assemble(text, "t.asm");
    ASSERT_EQ(r.errors.size(), 101u);
    EXPECT_EQ(r.errors[99].line, 101);
    EXPECT_EQ(r.errors[100].line, 101);
    EXPECT_EQ(r.errors[100].message, "Too many errors");
}

TEST(Errors, FileLevelProblems)
{
    const struct {
        const char* text;
        const char* errors;
    } cases[] = {
        {"CSEG SEGMENT\n NOP\nCSEG ENDS\n", "(3): No END directive\n"},
        {"CSEG SEGMENT\n NOP\n END\n", "(3): Segment still open at END: CSEG\n"},
        {" NOP\n END\n", "(1): Instruction outside a segment\n"},
        {"A SEGMENT\n NOP\nA ENDS\n NOP\n END\n", "(4): Instruction outside a segment\n"},
        {" DB 1\n END\n", "(1): Data outside a segment\n"},
        {"x: NOP\n END\n", "(1): Label outside a segment: x\n"},
        {"G GROUP A,ZSEG\nA SEGMENT\nA ENDS\n END\n", "(1): Segment not defined: ZSEG\n"},
        {"A SEGMENT\n DB 65535 DUP(0)\n DB 1,2\nA ENDS\n END\n", "(3): Segment too large: A\n"},
        {"A SEGMENT\n DB 65536 DUP(0)\nA ENDS\n END\n", ""},
        {"A SEGMENT\n DB 65534 DUP(0)\n NOP\n NOP\n NOP\nA ENDS\n END\n", "(5): Segment too large: A\n"},
        // An overflowing segment is reported once; nothing after it can be placed.
        {"A SEGMENT\n DB 65535 DUP(0)\n DW 1\n DW 2\n JMP nowhere\nA ENDS\n END\n", "(3): Segment too large: A\n"},
        {"A SEGMENT\n DB 2 DUP(40000 DUP(0))\nA ENDS\n END\n", "(2): Segment too large: A\n"},
        {"A SEGMENT\n DB 0FFFFFFFFh DUP(0FFFFFFFFh DUP(1))\nA ENDS\n END\n", "(2): Segment too large: A\n"},
        {"A SEGMENT\n DB 0FFFFFFFFh+0FFFFFFFFh DUP(1,2)\nA ENDS\n END\n", "(2): Segment too large: A\n"},
        // Labels past the end still get values, so earlier lines see the real cause.
        {"A SEGMENT\n JMP SHORT last\n DB 70000 DUP(0)\nlast: NOP\nA ENDS\n END\n",
         "(2): Jump out of range by 69873 bytes\n(3): Segment too large: A\n"},
        {"A SEGMENT BYTE\nA ENDS\nA SEGMENT WORD\nA ENDS\n END\n", "(3): Segment attributes changed: A\n"},
        {"A SEGMENT BYTE 'X'\nA ENDS\nA SEGMENT BYTE 'X'\nA ENDS\n END\n", ""},
        {"A SEGMENT BYTE\nA ENDS\nB GROUP A\nC GROUP A\n END\n", "(4): Segment A is already in group B\n"},
        // Definitions that depend on themselves.
        {"A SEGMENT\nn EQU 3*4+n\n DB n\nA ENDS\n END\n", "(2): Symbol not defined: n\n(3): Symbol not defined: n\n"},
        {"A SEGMENT\nx: DB (y-x+1) DUP(0)\ny: NOP\nA ENDS\n END\n", "(3): Value of y does not settle between passes\n"},
        // Every faulty line is reported, in line order, and only once.
        {"A SEGMENT\n MOV AX,BL\n NOP\n JMP nowhere\n MOV AX,99999\nA ENDS\n END\n",
         "(2): Operand types must match\n(4): Symbol not defined: nowhere\n(5): Value out of range: 99999\n"},
    };
    for (const auto& c : cases) {
        velta::as::AssembleResult r = velta::as::assemble(c.text, "t.asm");
        EXPECT_EQ(errors_text(r), c.errors) << c.text;
        EXPECT_EQ(r.object.empty(), !r.ok());
    }
}

std::string veltaas() { return std::string(TAMRIX_TREE) + "/bin/veltaas"; }

TEST(CommandLine, WritesTheObjectBesideTheInputByDefault)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("src.d"));
    write_file(dir.file("src.d/prog.asm"), "CSEG SEGMENT\n NOP\nCSEG ENDS\n END\n");
    EXPECT_EQ(run(veltaas() + " " + dir.file("src.d/prog.asm").string()), 0);
    auto obj = read_file(dir.file("src.d/prog.obj"));
    ASSERT_FALSE(obj.empty());
    EXPECT_EQ(omf_test::read(obj).name, "prog.asm");

    EXPECT_EQ(run(veltaas() + " " + dir.file("src.d/prog.asm").string() + " " + dir.file("two.o").string()), 0);
    EXPECT_EQ(read_file(dir.file("two.o")), obj);
    EXPECT_EQ(run(veltaas() + " " + dir.file("src.d/prog.asm").string() + " -o " + dir.file("three.o").string()), 0);
    EXPECT_EQ(read_file(dir.file("three.o")), obj);

    // The extension is cut in the name part only.
    write_file(dir.file("src.d/noext"), "CSEG SEGMENT\nCSEG ENDS\n END\n");
    EXPECT_EQ(run(veltaas() + " " + dir.file("src.d/noext").string()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("src.d/noext.obj")));
}

TEST(CommandLine, ErrorsAreFileLineMessageAndLeaveNoObject)
{
    TempDir dir;
    std::string src = dir.file("bad.asm").string();
    write_file(dir.file("bad.asm"), "CSEG SEGMENT\r\n NOP\r\n JMP nowhere\r\n MOV AL,BX\r\nCSEG ENDS\r\n END\r\n");
    write_file(dir.file("bad.obj"), "stale object from an earlier run");
    std::string err;
    EXPECT_EQ(run(veltaas() + " " + src, &err, &dir), 1);
    EXPECT_EQ(err, src + "(3): Symbol not defined: nowhere\n" + src + "(4): Operand types must match\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.obj")));

    EXPECT_NE(run(veltaas() + " " + dir.file("missing.asm").string(), &err, &dir), 0);
    EXPECT_EQ(err, dir.file("missing.asm").string() + ": cannot open file\n");
    EXPECT_NE(run(veltaas(), &err, &dir), 0);
    EXPECT_NE(err.find("usage"), std::string::npos);
}

TEST(CommandLine, TextEndsAtCtrlZ)
{
    TempDir dir;
    write_file(dir.file("z.asm"), std::string("CSEG SEGMENT\n NOP\nCSEG ENDS\n END\n\x1A garbage ###\n"));
    EXPECT_EQ(run(veltaas() + " " + dir.file("z.asm").string()), 0);
    write_file(dir.file("z2.asm"), std::string("CSEG SEGMENT\n NOP\n\x1A CSEG ENDS\n END\n"));
    std::string err;
    EXPECT_EQ(run(veltaas() + " " + dir.file("z2.asm").string(), &err, &dir), 1);
    EXPECT_NE(err.find("No END directive"), std::string::npos) << err;
}

}  // namespace
