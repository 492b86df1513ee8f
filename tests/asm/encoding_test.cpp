// Every instruction form, assembled by veltaas and by NASM (translated to NASM's syntax here)
// and compared byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>

#include "asm_test_util.h"

namespace {

using namespace asm_test;

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    std::size_t a = s.find_first_not_of(' ');
    std::size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Removes the keyword `word` (whole word, any case) and reports whether it was there.
bool take_word(std::string& s, const std::string& word)
{
    std::string u = upper(s);
    std::size_t at = 0;
    while ((at = u.find(word, at)) != std::string::npos) {
        bool start = at == 0 || !std::isalnum(static_cast<unsigned char>(u[at - 1]));
        bool end = at + word.size() >= u.size() || !std::isalnum(static_cast<unsigned char>(u[at + word.size()]));
        if (start && end) {
            s.erase(at, word.size());
            return true;
        }
        ++at;
    }
    return false;
}

const char* const variables[] = {"wvar", "bvar"};

bool names_variable(const std::string& s)
{
    for (const char* v : variables) {
        std::size_t at = s.find(v);
        if (at != std::string::npos && (at == 0 || !std::isalnum(static_cast<unsigned char>(s[at - 1]))))
            return true;
    }
    return false;
}

// One MASM operand in NASM's syntax: sizes without PTR, every memory operand in one pair of
// brackets with its segment register inside, no OFFSET.
std::string operand_to_nasm(std::string op, bool jump, bool address_only, bool stack)
{
    std::string size;
    if (take_word(op, "BYTE PTR"))
        size = "byte ";
    else if (take_word(op, "DWORD PTR"))
        size = jump ? "far " : "dword ";
    else if (take_word(op, "WORD PTR"))
        size = "word ";
    else if (take_word(op, "NEAR PTR"))
        size = "near ";
    if (take_word(op, "SHORT"))
        size += "short ";
    bool offset = take_word(op, "OFFSET");
    op = trim(op);
    if (offset)
        return size + op;
    std::string seg;
    std::string u = upper(op);
    if (op.size() > 3 && op[2] == ':' && (u.rfind("ES", 0) == 0 || u.rfind("CS", 0) == 0
                                          || u.rfind("SS", 0) == 0 || u.rfind("DS", 0) == 0)) {
        seg = op.substr(0, 2) + ":";
        op = op.substr(3);
    }
    bool memory = op.find('[') != std::string::npos || !seg.empty() || names_variable(op);
    if (!memory)
        return size + op;
    // NASM gives a variable no size of its own.
    if (size.empty() && stack)
        size = "word ";
    if (size.empty() && !address_only)
        size = op.find("wvar") != std::string::npos ? "word " : op.find("bvar") != std::string::npos ? "byte " : "";
    std::vector<std::string> parts;
    std::string outside;
    for (std::size_t i = 0; i < op.size(); ++i) {
        if (op[i] == '[') {
            if (!trim(outside).empty())
                parts.push_back(trim(outside));
            outside.clear();
            std::size_t close = op.find(']', i);
            parts.push_back(op.substr(i + 1, close - i - 1));
            i = close;
        } else {
            outside += op[i];
        }
    }
    if (!trim(outside).empty())
        parts.push_back(trim(outside));
    std::string joined;
    for (const std::string& p : parts) {
        if (!joined.empty() && p[0] != '-' && p[0] != '+')
            joined += "+";
        joined += p;
    }
    return size + "[" + seg + joined + "]";
}

std::string line_to_nasm(const std::string& masm)
{
    std::string line = trim(masm);
    std::string label;
    if (std::size_t colon = line.find(':'); colon != std::string::npos && line.find(' ') > colon
                                            && line.find('[') > colon) {
        label = line.substr(0, colon + 1) + " ";
        line = trim(line.substr(colon + 1));
    }
    std::size_t space = line.find(' ');
    std::string second = upper(trim(line.substr(space == std::string::npos ? line.size() : space)));
    if (second.rfind("DB ", 0) == 0 || second.rfind("DW ", 0) == 0)
        return label + line;
    std::string mnemonic = upper(line.substr(0, space));
    std::string rest = space == std::string::npos ? "" : trim(line.substr(space + 1));
    static const char* const prefixes[] = {"REP", "REPE", "REPZ", "REPNE", "REPNZ", "LOCK"};
    for (const char* p : prefixes)
        if (mnemonic == p)
            return label + mnemonic + " " + line_to_nasm(rest);
    if (mnemonic == "INT" && rest == "3")
        return label + "int3";
    if (mnemonic == "XLAT")
        return label + "xlatb";
    if ((mnemonic == "DB" || mnemonic == "DW") && upper(rest).find("DUP") != std::string::npos) {
        std::size_t dup = upper(rest).find("DUP");
        std::size_t open = rest.find('(', dup), close = rest.rfind(')');
        return label + "times " + trim(rest.substr(0, dup)) + " " + mnemonic + " "
             + rest.substr(open + 1, close - open - 1);
    }
    if (mnemonic == "DB" || mnemonic == "DW")
        return label + line;
    bool jump = mnemonic == "JMP" || mnemonic == "CALL";
    bool address_only = mnemonic == "LEA" || mnemonic == "LDS" || mnemonic == "LES";
    std::string out = label + mnemonic;
    std::size_t start = 0;
    int depth = 0;
    bool first = true;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] == '[')
            ++depth;
        if (i < rest.size() && rest[i] == ']')
            --depth;
        if (i == rest.size() || (rest[i] == ',' && depth == 0)) {
            std::string op = trim(rest.substr(start, i - start));
            if (!op.empty()) {
                out += first ? " " : ",";
                out += operand_to_nasm(op, jump, address_only, mnemonic == "PUSH" || mnemonic == "POP");
                first = false;
            }
            start = i + 1;
        }
    }
    return out;
}

const char* const masm_head =
    "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
    " ASSUME CS:CSEG, DS:CSEG, ES:CSEG, SS:CSEG\n";
const char* const masm_tail = "CSEG ENDS\n END\n";

// Code around each case: a label behind it, one ahead and two variables.
const char* const fixture_before[] = {"back: NOP"};
const char* const fixture_after[] = {"fwd: NOP", "wvar DW 1234h", "bvar DB 56h"};

struct Comparison {
    std::vector<std::uint8_t> ours, theirs;
    std::string our_errors, their_errors, nasm_text;
    bool nasm_ok = false;
};

Comparison compare(const TempDir& dir, const std::vector<std::string>& body)
{
    std::string masm = masm_head, nasm;
    for (const char* l : fixture_before) {
        masm += std::string(l) + "\n";
        nasm += line_to_nasm(l) + "\n";
    }
    for (const std::string& l : body) {
        masm += " " + l + "\n";
        nasm += line_to_nasm(l) + "\n";
    }
    for (const char* l : fixture_after) {
        masm += std::string(l) + "\n";
        nasm += line_to_nasm(l) + "\n";
    }
    masm += masm_tail;
    Comparison c;
    c.nasm_text = nasm;
    velta::as::AssembleResult r = velta::as::assemble(masm, "case.asm");
    c.our_errors = errors_text(r);
    if (r.ok())
        c.ours = omf_test::read(r.object).image("CSEG");
    c.nasm_ok = nasm_bin(dir, nasm, c.theirs, c.their_errors);
    return c;
}

std::vector<std::string> instruction_cases()
{
    std::vector<std::string> cases;
    const std::vector<std::string> memories = {
        "[BX+SI]", "[BX+DI]", "[BP+SI]", "[BP+DI]", "[SI]", "[DI]", "[BP]", "[BX]",
        "5[BX+SI]", "-5[BP+DI]", "1234h[SI]", "[DI+127]", "[BX-128]", "128[BP]", "-129[BX]",
        "wvar", "wvar[BX]", "wvar+2[SI]", "-6[BP]", "6[BP]", "[BX][SI]", "[BP][DI+3]",
        "[BX+SI+7]", "3[BX][DI]", "[BP+2*3]", "[SI+10-4]", "ES:[DI]", "CS:[BX+2]", "SS:[SI]",
        "DS:[BP]", "ES:wvar", "DS:[1234h]", "[1234h]", "0FFFFh[BX]",
    };
    for (const std::string& m : memories) {
        cases.push_back("MOV AX," + m);
        cases.push_back("MOV " + m + ",CX");
        cases.push_back("ADD DX," + m);
        cases.push_back("MOV BYTE PTR " + m + ",7");
    }
    for (const char* op : {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"}) {
        std::string o = op;
        for (const char* form : {"AX,BX", "CL,DH", "SI,[BX+DI]", "[BP+6],DI", "6[BP],DI", "AH,[SI]",
                                 "[DI],BL", "AL,7", "AL,-1", "AX,7", "AX,-128", "AX,127", "AX,128",
                                 "AX,1234h", "AX,0FFFFh", "AX,8000h", "AX,-129", "BX,-2", "BX,200",
                                 "CX,0FF80h", "DL,0F0h", "WORD PTR [SI],5", "WORD PTR [SI],500",
                                 "BYTE PTR -3[BP],9", "wvar,-1", "wvar,1000", "BYTE PTR bvar,255",
                                 "AX,wvar", "wvar,SP"})
            cases.push_back(o + " " + form);
    }
    for (const char* form : {"AX,BX", "BL,AH", "SP,BP", "AX,1234h", "CL,-1", "DI,0", "AL,'A'",
                             "BYTE PTR [BX],12", "WORD PTR 4[BP],-300", "wvar,7", "AL,BYTE PTR wvar",
                             "AX,wvar", "wvar,AX", "BYTE PTR wvar,AL", "AL,bvar", "bvar,AL", "AH,bvar",
                             "ES,AX", "DS,wvar", "SS,[BX]", "AX,ES", "wvar,CS", "[BP+SI],DS",
                             "AX,OFFSET wvar", "SI,OFFSET fwd", "CX,OFFSET back+3", "BX,wvar[SI]",
                             "AX,DS:[0]", "ES:[DI],AL", "AX,ES:wvar"})
        cases.push_back(std::string("MOV ") + form);
    for (const char* form : {"INC AX", "INC SI", "DEC DI", "DEC SP", "INC BL", "DEC AH",
                             "INC WORD PTR [BX]", "DEC BYTE PTR 5[SI]", "INC wvar", "DEC bvar"})
        cases.push_back(form);
    for (const char* op : {"NOT", "NEG", "MUL", "IMUL", "DIV", "IDIV"})
        for (const char* form : {"CX", "BL", "WORD PTR [DI]", "BYTE PTR -2[BP]", "wvar"})
            cases.push_back(std::string(op) + " " + form);
    for (const char* form : {"AL,BL", "BX,CX", "AL,5", "AX,1234h", "AX,5", "BL,1", "SI,3",
                             "BYTE PTR [BX],80h", "WORD PTR 2[SI],100h", "[BX],AX", "AX,[BX]",
                             "wvar,DX", "DH,bvar"})
        cases.push_back(std::string("TEST ") + form);
    for (const char* form : {"AX,BX", "BX,AX", "AX,AX", "CX,DX", "AL,BL", "AH,[SI]", "[BX],DX",
                             "wvar,SI", "DI,wvar"})
        cases.push_back(std::string("XCHG ") + form);
    for (const char* op : {"ROL", "ROR", "RCL", "RCR", "SHL", "SAL", "SHR", "SAR"})
        for (const char* form : {"AX,1", "BL,CL", "WORD PTR [BX],1", "BYTE PTR 3[DI],CL", "wvar,CL"})
            cases.push_back(std::string(op) + " " + form);
    for (const char* r : {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"}) {
        cases.push_back(std::string("PUSH ") + r);
        cases.push_back(std::string("POP ") + r);
    }
    for (const char* form : {"PUSH ES", "PUSH CS", "PUSH SS", "PUSH DS", "POP ES", "POP SS", "POP DS",
                             "PUSH wvar", "PUSH WORD PTR [BX+SI]", "POP WORD PTR 2[BP]", "POP wvar",
                             "PUSH -2[BP]"})
        cases.push_back(form);
    for (const char* form : {"LEA SI,-6[BP]", "LEA BX,wvar", "LEA DI,[BX+SI+300]", "LDS SI,[BX]",
                             "LES DI,4[BP]", "LDS AX,wvar"})
        cases.push_back(form);
    for (const char* form : {"IN AL,60h", "IN AX,0FFh", "IN AL,DX", "IN AX,DX", "OUT 43h,AL",
                             "OUT 80h,AX", "OUT DX,AL", "OUT DX,AX"})
        cases.push_back(form);
    for (const char* form : {"JMP back", "JMP fwd", "JMP SHORT fwd", "JMP SHORT back",
                             "JMP NEAR PTR back", "JMP NEAR PTR fwd", "JMP BX", "JMP WORD PTR [BX]",
                             "JMP wvar", "JMP DWORD PTR [SI]", "JMP wvar[DI]", "CALL back", "CALL fwd",
                             "CALL SI", "CALL WORD PTR 4[BX]", "CALL wvar", "CALL DWORD PTR [BX]"})
        cases.push_back(form);
    for (const char* j : {"JO", "JNO", "JB", "JC", "JNAE", "JAE", "JNB", "JNC", "JE", "JZ", "JNE",
                          "JNZ", "JBE", "JNA", "JA", "JNBE", "JS", "JNS", "JP", "JPE", "JNP", "JPO",
                          "JL", "JNGE", "JGE", "JNL", "JLE", "JNG", "JG", "JNLE", "LOOP", "LOOPE",
                          "LOOPZ", "LOOPNE", "LOOPNZ", "JCXZ"}) {
        cases.push_back(std::string(j) + " back");
        cases.push_back(std::string(j) + " fwd");
    }
    for (const char* form : {"INT 21h", "INT 3", "INT 0", "INT 0FFh", "INTO", "IRET", "RET", "RET 4",
                             "RETN", "RETN 6", "RETF", "RETF 2", "AAA", "AAS", "DAA", "DAS", "AAM",
                             "AAD", "CBW", "CWD", "CLC", "CLD", "CLI", "CMC", "STC", "STD", "STI",
                             "HLT", "LAHF", "SAHF", "PUSHF", "POPF", "NOP", "WAIT", "XLAT", "CMPSB",
                             "CMPSW", "LODSB", "LODSW", "MOVSB", "MOVSW", "SCASB", "SCASW", "STOSB",
                             "STOSW", "REP MOVSB", "REPE CMPSW", "REPNE SCASB", "REPZ SCASW",
                             "REPNZ CMPSB", "REP STOSW", "REP LODSB", "LOCK XCHG AX,[BX]",
                             "LOCK INC WORD PTR [SI]"})
        cases.push_back(form);
    return cases;
}

TEST(Encoding, EveryInstructionFormMatchesNasm)
{
    TempDir dir;
    int compared = 0;
    for (const std::string& c : instruction_cases()) {
        Comparison r = compare(dir, {c});
        ASSERT_TRUE(r.nasm_ok) << "NASM rejected the translation of: " << c << "\n" << r.nasm_text
                               << r.their_errors;
        EXPECT_EQ(r.our_errors, "") << "case: " << c;
        EXPECT_EQ(hex(r.ours), hex(r.theirs)) << "case: " << c << "\nNASM text:\n" << r.nasm_text;
        ++compared;
    }
    EXPECT_GT(compared, 600);
}

// Jumps start short and grow to near only when they must, as NASM's optimiser does: a growing
// jump that pushes another out of range makes that one grow too.
TEST(Encoding, JumpSizesMatchNasm)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> programs = {
        {"JMP ahead", "DB 125 DUP(0)", "ahead: NOP"},
        {"JMP ahead", "DB 126 DUP(0)", "ahead: NOP"},
        {"JMP ahead", "DB 127 DUP(0)", "ahead: NOP"},
        {"JMP ahead", "DB 128 DUP(0)", "ahead: NOP"},
        {"behind: DB 126 DUP(0)", "JMP behind"},
        {"behind: DB 127 DUP(0)", "JMP behind"},
        {"behind: DB 128 DUP(0)", "JMP behind"},
        {"behind: DB 129 DUP(0)", "JMP behind"},
        // The second jump is near, which puts the first one's target out of short range.
        {"JMP t1", "DB 60 DUP(0)", "JMP t2", "DB 64 DUP(0)", "t1: NOP", "DB 200 DUP(0)", "t2: NOP"},
        {"JMP t1", "JMP t2", "JMP t3", "DB 115 DUP(0)", "t1: JMP t4", "t2: JMP t4", "t3: NOP",
         "DB 120 DUP(0)", "t4: NOP"},
        {"top: JZ bottom", "JMP top", "CALL bottom", "JMP SHORT bottom", "LOOP top", "bottom: RET"},
        {"JMP fwd", "JMP back", "DB 100 DUP(90h)", "JNZ fwd"},
    };
    for (const auto& p : programs) {
        Comparison r = compare(dir, p);
        std::string text;
        for (const std::string& l : p)
            text += l + "\n";
        ASSERT_TRUE(r.nasm_ok) << r.nasm_text << r.their_errors;
        EXPECT_EQ(r.our_errors, "") << text;
        EXPECT_EQ(hex(r.ours), hex(r.theirs)) << text;
    }
}

// Bytes from pieces: "75 03 E9 80 00" or "128*00" for a run of one byte.
std::vector<std::uint8_t> bytes_of(std::initializer_list<const char*> pieces)
{
    std::vector<std::uint8_t> out;
    for (std::string piece : pieces) {
        if (std::size_t star = piece.find('*'); star != std::string::npos) {
            out.insert(out.end(), std::stoul(piece.substr(0, star)),
                       static_cast<std::uint8_t>(std::stoul(piece.substr(star + 1), nullptr, 16)));
            continue;
        }
        std::istringstream in(piece);
        std::string b;
        while (in >> b)
            out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    }
    return out;
}

// `masm` alone in a code segment, by veltaas; `nasm` as written, by NASM.
void expect_both(const TempDir& dir, const std::string& masm, const std::string& nasm,
                 const std::vector<std::uint8_t>& expected)
{
    velta::as::AssembleResult r = velta::as::assemble(masm_head + masm + masm_tail, "case.asm");
    ASSERT_EQ(errors_text(r), "") << masm;
    EXPECT_EQ(hex(omf_test::read(r.object).image("CSEG")), hex(expected)) << masm;
    std::vector<std::uint8_t> theirs;
    std::string err;
    ASSERT_TRUE(nasm_bin(dir, nasm, theirs, err)) << nasm << err;
    EXPECT_EQ(hex(theirs), hex(expected)) << "NASM:\n" << nasm;
}

// A conditional jump without SHORT whose target is out of a byte's reach becomes the inverse
// condition over a near JMP; NASM is given that long form spelled out.
TEST(Encoding, ConditionalJumpsBeyondAByteAreExtended)
{
    TempDir dir;
    const struct {
        const char* masm;
        const char* nasm;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        // The target at 130 is 128 past the short form's end; the near JMP ends at 5.
        {" JZ ahead\n DB 128 DUP(0)\nahead: NOP\n",
         "jnz short $+5\njmp near ahead\ntimes 128 db 0\nahead: nop\n",
         bytes_of({"75 03 E9 80 00", "128*00", "90"})},
        {" JZ ahead\n DB 127 DUP(0)\nahead: NOP\n", "jz ahead\ntimes 127 db 0\nahead: nop\n",
         bytes_of({"74 7F", "127*00", "90"})},
        // Backwards: -128 still fits; -129 does not, and the near form reaches back 132.
        {"behind: DB 126 DUP(0)\n JNZ behind\n", "behind: times 126 db 0\njnz behind\n",
         bytes_of({"126*00", "75 80"})},
        {"behind: DB 127 DUP(0)\n JNZ behind\n", "behind: times 127 db 0\njz short $+5\njmp near behind\n",
         bytes_of({"127*00", "74 03 E9 7C FF"})},
        // The growing JNC pushes t1 from 129 to 134, so the JC grows as well.
        {" JC t1\n DB 60 DUP(0)\n JNC t2\n DB 64 DUP(0)\nt1: NOP\n DB 200 DUP(0)\nt2: NOP\n",
         "jnc short $+5\njmp near t1\ntimes 60 db 0\njc short $+5\njmp near t2\ntimes 64 db 0\nt1: nop\n"
         "times 200 db 0\nt2: nop\n",
         bytes_of({"73 03 E9 81 00", "60*00", "72 03 E9 09 01", "64*00", "90", "200*00", "90"})},
        // Extended and short jumps mixed; SHORT, LOOP and JCXZ in range stay as they are.
        {"top: JCXZ near_end\n JLE far_end\n LOOP top\n JMP SHORT near_end\nnear_end: JG SHORT top\n"
         " DB 130 DUP(0)\nfar_end: JS top\n",
         "top: jcxz near_end\njg short $+5\njmp near far_end\nloop top\njmp short near_end\n"
         "near_end: jg short top\ntimes 130 db 0\nfar_end: jns short $+5\njmp near top\n",
         bytes_of({"E3 09 7F 03 E9 88 00 E2 F7 EB 00 7F F3", "130*00", "79 03 E9 6C FF"})},
    };
    for (const auto& c : cases)
        expect_both(dir, c.masm, c.nasm, c.bytes);

    // Every condition and its inverse: the long form begins with the inverse's opcode.
    const struct {
        const char* name;
        const char* inverse;
        unsigned inverse_opcode;
    } conditions[] = {
        {"JO", "jno", 0x71}, {"JNO", "jo", 0x70}, {"JB", "jnb", 0x73}, {"JC", "jnc", 0x73},
        {"JNAE", "jae", 0x73}, {"JAE", "jb", 0x72}, {"JNB", "jc", 0x72}, {"JNC", "jc", 0x72},
        {"JE", "jne", 0x75}, {"JZ", "jnz", 0x75}, {"JNE", "je", 0x74}, {"JNZ", "jz", 0x74},
        {"JBE", "ja", 0x77}, {"JNA", "ja", 0x77}, {"JA", "jbe", 0x76}, {"JNBE", "jbe", 0x76},
        {"JS", "jns", 0x79}, {"JNS", "js", 0x78}, {"JP", "jnp", 0x7B}, {"JPE", "jpo", 0x7B},
        {"JNP", "jp", 0x7A}, {"JPO", "jpe", 0x7A}, {"JL", "jge", 0x7D}, {"JNGE", "jnl", 0x7D},
        {"JGE", "jl", 0x7C}, {"JNL", "jl", 0x7C}, {"JLE", "jg", 0x7F}, {"JNG", "jg", 0x7F},
        {"JG", "jle", 0x7E}, {"JNLE", "jle", 0x7E},
    };
    for (const auto& k : conditions) {
        std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(k.inverse_opcode), 0x03, 0xE9, 0xC8, 0x00};
        expected.insert(expected.end(), 200, 0);
        expected.push_back(0x90);
        expect_both(dir, std::string(" ") + k.name + " ahead\n DB 200 DUP(0)\nahead: NOP\n",
                    std::string(k.inverse) + " short $+5\njmp near ahead\ntimes 200 db 0\nahead: nop\n", expected);
    }
}

// A byte immediate or byte of data keeps the low 8 bits of any value, as NASM does.
TEST(Encoding, ByteValuesKeepTheirLowByte)
{
    TempDir dir;
    const struct {
        const char* line;
        const char* bytes;
    } cases[] = {
        {"MOV AL,1000", "B0 E8"},                   // 3E8h
        {"MOV BYTE PTR [BX],1000", "C6 07 E8"},
        {"MOV BYTE PTR -1[BP],-1000", "C6 46 FF 18"},  // -3E8h = ...FC18h
        {"ADD AL,300", "04 2C"},                    // 12Ch
        {"CMP AL,-200", "3C 38"},                   // -C8h = ...FF38h
        {"SUB BL,256", "80 EB 00"},
        {"ADD BYTE PTR [BX],-129", "80 07 7F"},
        {"AND AH,70000", "80 E4 70"},               // 11170h
        {"TEST CL,511", "F6 C1 FF"},
        {"MOV DH,-128", "B6 80"},
        {"MOV DH,255", "B6 FF"},
        {"DB 1000,-200,256,-129", "E8 38 00 7F"},
    };
    for (const auto& c : cases) {
        Comparison r = compare(dir, {c.line});
        EXPECT_EQ(r.our_errors, "") << c.line;
        // The fixture puts a NOP before and a NOP and two variables after the case.
        EXPECT_EQ(hex(r.ours), std::string("90 ") + c.bytes + " 90 34 12 56") << c.line;
        ASSERT_TRUE(r.nasm_ok) << r.nasm_text << r.their_errors;
        EXPECT_EQ(hex(r.ours), hex(r.theirs)) << c.line;
    }
}

// The operands the compiler writes most are read without the descent through every level of
// the expression grammar. Each must give the object and the errors of the same operand spelt so
// that the whole grammar reads it (parentheses and a "+" force the descent).
TEST(Encoding, CommonOperandsReadAsTheWholeGrammarReadsThem)
{
    auto assemble_line = [](const std::string& line) {
        std::string text = "G GROUP CSEG\nCSEG SEGMENT\n ASSUME CS:CSEG, DS:CSEG\nVAR DW 0\nBVAR DB 0\nK EQU 5\n"
                           "HERE: NOP\n" + line + "\nAHEAD: NOP\nCSEG ENDS\n END\n";
        return velta::as::assemble(text, "case.asm");
    };
    const struct {
        const char* common;
        const char* spelt_out;
    } cases[] = {
        {" MOV AX,BX", " MOV AX,(BX)"},
        {" MOV AL,CL", " MOV AL,(CL)"},
        {" MOV AX,1234", " MOV AX,(1234)"},
        {" MOV AX,K", " MOV AX,(K)"},
        {" MOV AX,VAR", " MOV AX,(VAR)"},
        {" MOV BVAR,AL", " MOV (BVAR),AL"},
        {" MOV AX,-6[BP]", " MOV AX,(-6)[BP]"},
        {" MOV -200[BP],AX", " MOV (-200)[BP],AX"},
        {" MOV AX,6[BX]", " MOV AX,6+[BX]"},
        {" MOV AX,0[SI]", " MOV AX,0+[SI]"},
        {" MOV BYTE PTR 300[DI],1", " MOV BYTE PTR 300+[DI],1"},
        {" MOV AX,[SI]", " MOV AX,[(SI)]"},
        {" MOV AX,[BP]", " MOV AX,[(BP)]"},
        {" MOV AX,OFFSET VAR", " MOV AX,OFFSET (VAR)"},
        {" MOV AX,OFFSET AHEAD", " MOV AX,OFFSET (AHEAD)"},
        {" JMP HERE", " JMP (HERE)"},
        {" JMP AHEAD", " JMP (AHEAD)"},
        {" JMP SHORT HERE", " JMP SHORT (HERE)"},
        {" JMP SHORT AHEAD", " JMP SHORT (AHEAD)"},
        {" JNZ AHEAD", " JNZ (AHEAD)"},
        {" CALL HERE", " CALL (HERE)"},
        {" DW OFFSET HERE,3,K", " DW OFFSET (HERE),(3),(K)"},
        {" DW VAR,-1", " DW (VAR),(-1)"},
        {" PUSH $", " PUSH ($)"},
        {" MOV AX,G:VAR", " MOV AX,(G:VAR)"},
        {" MOV G:BVAR,AL", " MOV (G:BVAR),AL"},
        {" MOV AX,CSEG:VAR+2", " MOV AX,(CSEG:VAR)+(2)"},
        {" ADD AX,G:VAR-2", " ADD AX,(G:VAR)-(2)"},
        {" MOV AX,VAR+2", " MOV AX,(VAR)+(2)"},
        {" MOV AX,K-1", " MOV AX,(K)-(1)"},
        {" MOV AX,OFFSET G:VAR+4", " MOV AX,(OFFSET (G:VAR))+(4)"},
        {" MOV SI,OFFSET G:AHEAD", " MOV SI,OFFSET (G:AHEAD)"},
        {" JMP SHORT CSEG:AHEAD", " JMP SHORT (CSEG:AHEAD)"},
        {" DW OFFSET G:HERE+1", " DW (OFFSET (G:HERE))+(1)"},
        {" DB 1,2,300", " DB (1),(2),(300)"},
        {" DD 5,6", " DD (5),(6)"},
        {" DB 2 DUP(7),3 DUP(1,2)", " DB 2 DUP((7)),3 DUP((1),(2))"},
        // The same errors, with the same texts.
        {" MOV AX,NOWHERE", " MOV AX,(NOWHERE)"},
        {" JMP SHORT NOWHERE", " JMP SHORT (NOWHERE)"},
        {" MOV AX,OFFSET NOWHERE", " MOV AX,OFFSET (NOWHERE)"},
        {" MOV AX,OFFSET CSEG", " MOV AX,OFFSET (CSEG)"},
        {" MOV AX,CSEG", " MOV AX,(CSEG)"},
        {" MOV AX,-6[BP],1", " MOV AX,(-6)[BP],1"},
        {" CALL SHORT HERE", " CALL SHORT (HERE)"},
        {" MOV 5,AX", " MOV (5),AX"},
        {" MOV AX,G:NOWHERE", " MOV AX,(G:NOWHERE)"},
        {" MOV AX,NOWHERE:VAR", " MOV AX,(NOWHERE:VAR)"},
        {" MOV AX,NOWHERE+1", " MOV AX,(NOWHERE)+(1)"},
        // Names that take no qualifier leave the ":" to the line, as a unary "+" does.
        {" MOV AX,HERE:VAR", " MOV AX,+HERE:VAR"},
        {" MOV AX,K:VAR+1", " MOV AX,+K:VAR+1"},
        {" MOV AX,OFFSET HERE:VAR", " MOV AX,+OFFSET HERE:VAR"},
        {" MOV AX,G:AX", " MOV AX,(G:AX)"},
        {" MOV AX,G:VAR+K", " MOV AX,(G:VAR)+(K)"},
        {" DW 70000", " DW (70000)"},
        {" DB 1,", " DB (1),"},
    };
    for (const auto& c : cases) {
        velta::as::AssembleResult common = assemble_line(c.common);
        velta::as::AssembleResult spelt = assemble_line(c.spelt_out);
        EXPECT_EQ(errors_text(common), errors_text(spelt)) << c.common << " against " << c.spelt_out;
        EXPECT_EQ(hex(common.object), hex(spelt.object)) << c.common << " against " << c.spelt_out;
    }
}

}  // namespace
