// Directives and fixups proven by running: programs written in assembler only are assembled
// by veltaas, linked by veltald into a .COM and run by veltarun.
#include <gtest/gtest.h>

#include "asm_test_util.h"

namespace {

using namespace asm_test;

// A case for the whole tool chain. Each string in modules is one source file, and they are linked
// in the order given. The output is compared byte for byte, so DOS line ends are written as \r\n,
// and status is the value the program leaves in AL when it calls INT 21h with AH=4Ch.
struct Program {
    const char* name;
    std::vector<std::string> modules;
    std::string output;
    int status;
};

// Declares both data segments empty so that the group and the attributes are settled first; a
// module can then reopen them with a plain DSEG SEGMENT. It has to stay above the table, whose
// initializers copy it: objects in one source file are initialized in the order they are written.
const std::string data_header =
    "DGRP GROUP DSEG,BSEG\n"
    "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
    "DSEG ENDS\n"
    "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
    "BSEG ENDS\n";

// The statuses are computed so that a wrong fixup shows. First program: 'e' - 'e' + 3 = 3, with
// the count also giving three lines. Second: the table is searched in pairs, the second pair
// matches 2 and prints '2', and 37 + 5 = 42. Third: 0 + 7 + 10 = 17, where the 7 is a constant
// defined after its use. Fourth: fns[2] selects f2, which finds the pushed 5 at 4[BP], above the
// saved BP and the return address, and doubles it to 10.
const Program programs[] = {
    {"data through the group, loop, start label",
     {"DGRP GROUP DSEG,BSEG\n"
      "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
      "msg DB 'Hello, world',13,10,'$'\n"
      "count DW 3\n"
      "DSEG ENDS\n"
      "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
      "buf DB 4 DUP(?)\n"
      "BSEG ENDS\n"
      "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
      " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
      "start: MOV CX,DGRP:count\n"
      "again: MOV DX,OFFSET DGRP:msg\n"
      " MOV AH,9\n"
      " INT 21h\n"
      " LOOP again\n"
      " MOV DGRP:buf+3,'e'\n"
      " MOV AL,BYTE PTR DGRP:msg+1\n"
      " SUB AL,DGRP:buf+3\n"
      " ADD AL,BYTE PTR DGRP:count\n"
      " MOV AH,4Ch\n"
      " INT 21h\n"
      "CSEG ENDS\n"
      " END start\n"},
     "Hello, world\r\nHello, world\r\nHello, world\r\n", 3},
    {"two modules: external call, external data, a switch table in the code segment",
     {data_header +
          "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
          " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
          " EXTRN putch:NEAR, total:WORD\n"
          "start: MOV AX,2\n"
          " MOV BX,OFFSET table\n"
          " JMP dispatch\n"
          "case1: MOV DL,'1'\n"
          " JMP SHORT done\n"
          "case2: MOV DL,'2'\n"
          " JMP SHORT done\n"
          "other: MOV DL,'?'\n"
          "done: CALL putch\n"
          " ADD DGRP:total,5\n"
          " MOV AX,DGRP:total\n"
          " MOV AH,4Ch\n"
          " INT 21h\n"
          "dispatch: MOV CX,[BX]\n"
          " JCXZ dflt\n"
          " ADD BX,4\n"
          " CMP AX,-2[BX]\n"
          " JNE dispatch\n"
          " JMP CX\n"
          "dflt: JMP WORD PTR 2[BX]\n"
          "table DW OFFSET case1,1,OFFSET case2,2,0,OFFSET other\n"
          "CSEG ENDS\n"
          " END start\n",
      "DGRP GROUP DSEG,BSEG\n"
      "DSEG SEGMENT BYTE PUBLIC 'IDATA'\n"
      " PUBLIC total\n"
      "total DW 37\n"
      "DSEG ENDS\n"
      "BSEG SEGMENT BYTE PUBLIC 'UDATA'\n"
      "BSEG ENDS\n"
      "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
      " ASSUME CS:CSEG, DS:DGRP, SS:DGRP\n"
      " PUBLIC putch\n"
      "putch: MOV AH,2\n"
      " INT 21h\n"
      " RET\n"
      "CSEG ENDS\n"
      " END\n"},
     "2", 42},
    {"near and short jumps across long stretches, forward constants",
     {"CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
      " ASSUME CS:CSEG, DS:CSEG\n"
      "start: XOR BX,BX\n"
      " JMP over\n"
      "back: ADD BX,10\n"
      " JMP finish\n"
      " DB 300 DUP(0F4h)\n"
      "over: ADD BX,k\n"
      " CMP BX,k\n"
      " JNE bad\n"
      " JMP back\n"
      "bad: MOV BX,99\n"
      " DB 200 DUP(0F4h)\n"
      "finish: MOV AX,BX\n"
      " MOV AH,4Ch\n"
      " INT 21h\n"
      "k EQU 7\n"
      "CSEG ENDS\n"
      " END start\n"},
     "", 17},
    {"call through a table of near pointers, string instructions, stack frames",
     {data_header +
          "DSEG SEGMENT\n"
          "src DB 'abc$'\n"
          "fns DW OFFSET DGRP:f1, OFFSET f2\n"
          "DSEG ENDS\n"
          "BSEG SEGMENT\n"
          "dst DB 4 DUP(?)\n"
          "BSEG ENDS\n"
          "CSEG SEGMENT BYTE PUBLIC 'CODE'\n"
          " ASSUME CS:CSEG, DS:DGRP, SS:DGRP, ES:DGRP\n"
          "start: MOV SI,OFFSET DGRP:src\n"
          " MOV DI,OFFSET DGRP:dst\n"
          " MOV CX,4\n"
          " CLD\n"
          " REP MOVSB\n"
          " MOV DX,OFFSET dst\n"
          " MOV AH,9\n"
          " INT 21h\n"
          " MOV AX,5\n"
          " PUSH AX\n"
          " MOV BX,2\n"
          " CALL WORD PTR DGRP:fns[BX]\n"
          " ADD SP,2\n"
          " MOV AH,4Ch\n"
          " INT 21h\n"
          "f1: MOV AL,1\n"
          " RET\n"
          "f2 PROC NEAR\n"
          " PUSH BP\n"
          " MOV BP,SP\n"
          " MOV AX,4[BP]\n"
          " SHL AX,1\n"
          " POP BP\n"
          " RET\n"
          "f2 ENDP\n"
          "CSEG ENDS\n"
          " END start\n"},
     "abc", 10},
};

TEST(LinkAndRun, AssembledProgramsRunAsWritten)
{
    const std::string bin = std::string(TAMRIX_TREE) + "/bin/";
    for (const Program& p : programs) {
        TempDir dir;
        std::string objects;
        // Module i becomes m0.asm, m1.asm and so on, and each object is added to the list with a
        // blank in front, so the list can be appended directly to the linker's command line.
        for (std::size_t i = 0; i < p.modules.size(); ++i) {
            std::string src = dir.file("m" + std::to_string(i) + ".asm").string();
            write_file(src, p.modules[i]);
            std::string err;
            // A failed step ends the whole test, since the later steps would have no file to work
            // on; the remaining programs are then not tried.
            ASSERT_EQ(run(bin + "veltaas " + src, &err, &dir), 0) << p.name << "\n" << err;
            objects += " " + dir.file("m" + std::to_string(i) + ".obj").string();
        }
        std::string com = dir.file("P.COM").string(), err;
        ASSERT_EQ(run(bin + "veltald -o " + com + objects, &err, &dir), 0) << p.name << "\n" << err;
        std::string out = dir.file("out.txt").string();
        // The instruction limit ends a program that a bad jump sends into an endless loop, so the
        // test cannot hang. Output goes to a file of its own, to keep it apart from the messages
        // collected in err, and input is empty so that nothing waits for a key.
        int status = run(bin + "veltarun --max-instructions 100000 " + com + " >" + out + " </dev/null", &err, &dir);
        auto bytes = read_file(out);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), p.output) << p.name;
        // The two checks on the result do not end the test, so a wrong program shows both its
        // output and its status, and the next one still runs.
        EXPECT_EQ(status, p.status) << p.name << "\n" << err;
    }
}

// A C program whose && chains, || and ?: jump over more than a byte's reach and whose char
// constants lie outside -128..255, through the whole chain: veltacc, veltaas, veltald with the
// start-up code and the library, veltarun.
TEST(LinkAndRun, CompiledProgramWithWideJumpsAndCharConstants)
{
    const std::string bin = std::string(TAMRIX_TREE) + "/bin/";
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    const std::string source = std::string(TAMRIX_SOURCE_DIR) + "/tests/asm/programs/wide_jumps.c";
    TempDir dir;
    std::string asm_file = dir.file("p.asm").string(), obj = dir.file("p.obj").string();
    std::string com = dir.file("p.com").string(), out = dir.file("out.txt").string(), err;
    ASSERT_EQ(run(bin + "veltacc -q " + source + " " + asm_file, &err, &dir), 0) << err;

    // The program must still reach what it is here for: jumps that only fit extended, and
    // byte immediates beyond a byte.
    auto text_bytes = read_file(asm_file);
    std::string text(text_bytes.begin(), text_bytes.end());
    // The compiler has to leave the constant unreduced, since it is the assembler's handling of a
    // value too wide for AL that is wanted here.
    EXPECT_NE(text.find(" MOV AL,1000\n"), std::string::npos) << text;
    std::string forced_short;
    // Makes a copy of the compiler's output in which the conditional jumps may not be extended.
    // For " JZ L5" the search from position 1 finds the blank at 3, and inserting at 4 gives " JZ
    // SHORT L5". JMP is left out, so an error can only come from a conditional jump.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 3 && line.rfind(" J", 0) == 0 && line.rfind(" JMP ", 0) != 0)
            line.insert(line.find(' ', 1) + 1, "SHORT ");
        forced_short += line + "\n";
    }
    // This copy is only assembled in memory to prove that some jump really is too far. The file on
    // disk is untouched, and it is the one assembled and linked below. If the C program shrinks
    // until every jump fits, the check fails instead of the test silently losing its purpose.
    velta::as::AssembleResult short_only = velta::as::assemble(forced_short, "p.asm");
    EXPECT_NE(errors_text(short_only).find("Jump out of range"), std::string::npos) << errors_text(short_only);

    ASSERT_EQ(run(bin + "veltaas " + asm_file + " " + obj, &err, &dir), 0) << err;
    ASSERT_EQ(run(bin + "veltald -o " + com + " " + lib + "start.obj " + obj + " " + lib + "clib.lib", &err, &dir), 0)
        << err;
    // The limit is a hundred times that of the assembler programs, as start-up code and library
    // printing run here too.
    int status = run(bin + "veltarun --max-instructions 10000000 " + com + " >" + out + " </dev/null", &err, &dir);
    auto bytes = read_file(out);
    // 1000 = 3E8h keeps E8h (-24); 300 = 12Ch keeps 2Ch (44); -200 keeps 38h (56); 255 is -1;
    // -24 + 300 = 276 = 114h keeps 14h (20). Only the first check() matches all six strings.
    // 1 to 28 printed take 9 + 19 * 2 = 47 characters. The library writes each newline as CR LF.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "-24 -24 44 56 -1\r\n"
              "20 0\r\n"
              "1 0 0\r\n"
              "1 12345678910111213141516171819202122232425262728\r\n"
              "8\r\n");
    EXPECT_EQ(status, 0) << err;
}

}  // namespace
