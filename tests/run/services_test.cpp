// veltarun's DOS machine: the BIOS video, keyboard and clock services, DOS memory blocks,
// directories, directory search, handle duplication and the file trees a program may reach.
// Each case is a small program assembled by veltaas and linked by veltald; what it prints was
// worked out from the services' rules.
#include "command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using velta::test::CommandResult;
using velta::test::read_text;
using velta::test::run_command;
using velta::test::ScratchDir;
using velta::test::tool;
using velta::test::write_text;

namespace {

// hexw prints AX as four hex digits, space a blank, putz the ASCIIZ text at SI, exit0 ends with 0.
const char* prelude = R"(CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:CSEG, ES:CSEG, SS:CSEG
begin: JMP start
hexw: PUSH CX
 PUSH DX
 MOV CX,4
hexw1: ROL AX,1
 ROL AX,1
 ROL AX,1
 ROL AX,1
 PUSH AX
 AND AL,0FH
 ADD AL,'0'
 CMP AL,'9'
 JBE hexw2
 ADD AL,7
hexw2: MOV DL,AL
 MOV AH,2
 INT 21H
 POP AX
 LOOP hexw1
 POP DX
 POP CX
 RET
space: PUSH AX
 PUSH DX
 MOV DL,' '
 MOV AH,2
 INT 21H
 POP DX
 POP AX
 RET
putz: PUSH AX
 PUSH DX
putz1: MOV DL,[SI]
 CMP DL,0
 JE putz2
 MOV AH,2
 INT 21H
 INC SI
 JMP putz1
putz2: POP DX
 POP AX
 RET
exit0: MOV AX,4C00H
 INT 21H
start:
)";

struct ServiceCase {
    const char* name;
    std::string program;            // from the label start on
    std::vector<std::string> args;  // veltarun options before the program
    std::string input;
    std::string out;
};

class Services : public ::testing::Test {
protected:
    std::string build(const std::string& body)
    {
        write_text(bin / "prog.asm", std::string(prelude) + body + "CSEG ENDS\n END begin\n");
        CommandResult a = run_command({tool("veltaas"), (bin / "prog.asm").string(), (bin / "prog.obj").string()});
        EXPECT_EQ(a.status, 0) << a.err << a.out;
        CommandResult l = run_command({tool("veltald"), "-o", (bin / "prog.com").string(), (bin / "prog.obj").string()});
        EXPECT_EQ(l.status, 0) << l.err << l.out;
        return (bin / "prog.com").string();
    }

    // Runs every case in `cwd` (default: the scratch directory).
    void check(const std::vector<ServiceCase>& cases, const std::filesystem::path& cwd = {})
    {
        for (const ServiceCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::string program = build(c.program);
            std::vector<std::string> argv{tool("veltarun"), "--max-instructions", "400000000"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            argv.push_back(program);
            CommandResult r = run_command(argv, c.input, cwd.empty() ? dir.path() : cwd);
            EXPECT_EQ(r.out, c.out) << "program:\n" << c.program;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
    }

    ScratchDir dir{"services-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    ScratchDir bin{"services-bin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// Prints the word at ES:offset and a blank.
std::string show(const char* offset)
{
    return std::string(" MOV AX,ES:[") + offset + "]\n CALL hexw\n CALL space\n";
}

const char* mode3 = " MOV AX,0003H\n INT 10H\n";
const char* video_es = " MOV AX,0B800H\n MOV ES,AX\n";

TEST_F(Services, VideoServicesWorkOnVideoMemory)
{
    check({
        {"set mode 3, get mode", std::string(mode3) + " MOV AH,0FH\n INT 10H\n CALL hexw\n CALL space\n MOV AL,BH\n"
                                 " MOV AH,0\n CALL hexw\n JMP exit0\n",
         {}, "", "5003 0000"},
        {"09h writes character and attribute CX times, the cursor stays",
         std::string(mode3) + " MOV AH,2\n MOV BH,0\n MOV DX,0205H\n INT 10H\n MOV AX,0941H\n MOV BX,001EH\n"
                              " MOV CX,3\n INT 10H\n MOV AH,8\n MOV BH,0\n INT 10H\n CALL hexw\n CALL space\n" +
             video_es + show("014AH") + show("014CH") + show("014EH") + show("0150H") +
             " MOV AH,3\n MOV BH,0\n INT 10H\n MOV AX,DX\n CALL hexw\n JMP exit0\n",
         {}, "", "1E41 1E41 1E41 1E41 0720 0205"},
        {"0Ah writes the character alone and runs on into the next row",
         std::string(mode3) + " MOV AH,2\n MOV BH,0\n MOV DX,004EH\n INT 10H\n MOV AX,0A42H\n MOV BX,0070H\n"
                              " MOV CX,3\n INT 10H\n" +
             video_es + show("009CH") + show("009EH") + show("00A0H") + show("00A2H") + " JMP exit0\n",
         {}, "", "0742 0742 0742 0720 "},
        {"scroll up, scroll down inside a window, clear a window",
         std::string(mode3) + video_es + " MOV WORD PTR ES:[00A0H],0758H\n MOV AX,0601H\n MOV BH,17H\n MOV CX,0\n"
                                         " MOV DX,184FH\n INT 10H\n" +
             show("0000H") + show("0F00H") + " MOV AX,0702H\n MOV BH,2FH\n MOV CX,0\n MOV DX,0309H\n INT 10H\n" +
             show("0140H") + show("0000H") + show("0014H") +
             " MOV AX,0600H\n MOV BH,4FH\n MOV CX,0103H\n MOV DX,0204H\n INT 10H\n" + show("00A6H") +
             show("0148H") + show("00AAH") + " JMP exit0\n",
         {}, "", "0758 1720 0758 2F20 0720 4F20 4F20 2F20 "},
        {"13h writes a string with one attribute or with its own, moving the cursor or not",
         std::string(mode3) + " PUSH CS\n POP ES\n MOV BP,OFFSET text\n MOV AX,1301H\n MOV BX,002EH\n MOV CX,2\n"
                              " MOV DX,0307H\n INT 10H\n MOV AH,3\n MOV BH,0\n INT 10H\n MOV AX,DX\n CALL hexw\n"
                              " CALL space\n MOV BP,OFFSET cells\n MOV AX,1302H\n MOV BX,0\n MOV CX,2\n MOV DX,0500H\n"
                              " INT 10H\n MOV AH,3\n MOV BH,0\n INT 10H\n MOV AX,DX\n CALL hexw\n CALL space\n" +
             video_es + show("01EEH") + show("01F0H") + show("0320H") + show("0322H") +
             " JMP exit0\ntext DB 'Hi'\ncells DB 'a',1FH,'b',2FH\n",
         {}, "", "0309 0309 2E48 2E69 1F61 2F62 "},
        {"teletype reaches video memory once the screen is used; cursor shape and the BIOS data area",
         std::string(mode3) + " MOV AX,0E5AH\n INT 10H\n MOV AH,1\n MOV CX,2000H\n INT 10H\n MOV AH,2\n MOV BH,0\n"
                              " MOV DX,0409H\n INT 10H\n MOV AX,0040H\n MOV ES,AX\n" +
             show("0050H") + show("0060H") + " MOV AH,3\n MOV BH,0\n INT 10H\n MOV AX,CX\n CALL hexw\n CALL space\n" +
             video_es + show("0000H") + " JMP exit0\n",
         {}, "", "Z0409 2000 2000 075A "},
        {"teletype at the bottom row scrolls the screen",
         std::string(mode3) + " MOV AH,2\n MOV BH,0\n MOV DX,1800H\n INT 10H\n MOV AX,0E51H\n INT 10H\n"
                              " MOV AX,0E0DH\n INT 10H\n MOV AX,0E0AH\n INT 10H\n" +
             video_es + show("0E60H") + show("0F00H") + " MOV AH,3\n MOV BH,0\n INT 10H\n MOV AX,DX\n CALL hexw\n"
                                                         " JMP exit0\n",
         {}, "", "Q\r\n0751 0720 1800"},
        {"05h selects the page the cursor and the writes of BH go to",
         std::string(mode3) + " MOV AX,0501H\n INT 10H\n MOV AH,0FH\n INT 10H\n MOV AL,BH\n MOV AH,0\n CALL hexw\n"
                              " CALL space\n MOV AH,2\n MOV BH,1\n MOV DX,0\n INT 10H\n MOV AX,0958H\n MOV BX,0107H\n"
                              " MOV CX,1\n INT 10H\n" +
             video_es + show("1000H") + show("0000H") + " MOV AX,0040H\n MOV ES,AX\n" + show("004EH") +
             " MOV AL,ES:[0062H]\n MOV AH,0\n CALL hexw\n JMP exit0\n",
         {}, "", "0001 0758 0720 1000 0001"},
        {"10h AL=03h, the blink bit, is accepted and draws nothing",
         " MOV AX,1003H\n MOV BL,0\n INT 10H\n MOV AH,8\n MOV BH,0\n INT 10H\n CALL hexw\n JMP exit0\n",
         {}, "", "0720"},
        {"the screen starts blank; the display is a colour VGA",
         " MOV AH,8\n MOV BH,0\n INT 10H\n CALL hexw\n CALL space\n MOV AX,1A00H\n INT 10H\n CALL hexw\n"
         " CALL space\n MOV AX,BX\n CALL hexw\n JMP exit0\n",
         {}, "", "0720 1A1A 0008"},
    });
}

TEST_F(Services, KeyboardServices)
{
    check({
        {"05h stores a key that comes before typed ones",
         " MOV AH,5\n MOV CX,3B00H\n INT 16H\n MOV AH,0\n CALL hexw\n CALL space\n MOV AH,1\n INT 16H\n CALL hexw\n"
         " CALL space\n MOV AH,0\n INT 16H\n CALL hexw\n CALL space\n MOV AH,0\n INT 16H\n CALL hexw\n JMP exit0\n",
         {}, "x", "0000 3B00 3B00 2D78"},
        {"the enhanced-keyboard functions 10h and 11h, and 03h accepted",
         " MOV AX,0305H\n MOV BX,0\n INT 16H\n MOV AH,11H\n INT 16H\n CALL hexw\n CALL space\n MOV AH,10H\n"
         " INT 16H\n CALL hexw\n CALL space\n MOV AH,11H\n INT 16H\n PUSHF\n POP AX\n AND AX,40H\n CALL hexw\n"
         " JMP exit0\n",
         {}, "z", "2C7A 2C7A 0040"},
        {"the shift-state byte follows the keys",
         " MOV CX,3\nagain: MOV AH,0\n INT 16H\n CALL hexw\n CALL space\n MOV AH,2\n INT 16H\n MOV AH,0\n CALL hexw\n"
         " CALL space\n LOOP again\n MOV AH,12H\n INT 16H\n CALL hexw\n MOV AX,0040H\n MOV ES,AX\n CALL space\n"
         " MOV AL,ES:[0017H]\n MOV AH,0\n CALL hexw\n JMP exit0\n",
         {}, "Ab\x01", "1E41 0002 3062 0000 1E01 0004 0104 0004"},
    });
}

TEST_F(Services, ClockServices)
{
    check({
        {"ticks advance at 18.2 Hz over a one-second wait",
         " MOV AH,0\n INT 1AH\n MOV t0,DX\n MOV AH,86H\n MOV CX,000FH\n MOV DX,4240H\n INT 15H\n JC bad\n"
         " MOV AH,0\n INT 1AH\n SUB DX,t0\n CMP DX,17\n JB bad\n CMP DX,20\n JA bad\n MOV DL,'1'\n MOV AH,2\n"
         " INT 21H\n JMP exit0\nbad: MOV AX,DX\n CALL hexw\n JMP exit0\nt0 DW 0\n",
         {}, "", "1"},
        {"the counter at 0040:006C advances by itself",
         " MOV AX,0040H\n MOV ES,AX\n MOV AX,ES:[006CH]\nspin: CMP AX,ES:[006CH]\n JE spin\n MOV DL,'1'\n MOV AH,2\n"
         " INT 21H\n JMP exit0\n",
         {}, "", "1"},
        {"the counter advances while the program calls services all the time",
         " MOV AX,0040H\n MOV ES,AX\n MOV BX,ES:[006CH]\npoll: MOV AH,1\n INT 16H\n CMP BX,ES:[006CH]\n JE poll\n"
         " MOV DL,'1'\n MOV AH,2\n INT 21H\n JMP exit0\n",
         {}, "", "1"},
        {"01h sets the count",
         " MOV AH,1\n MOV CX,0\n MOV DX,100\n INT 1AH\n MOV AH,0\n INT 1AH\n SUB DX,100\n MOV AX,CX\n CALL hexw\n"
         " CALL space\n CMP DX,3\n JAE bad\n MOV DL,'1'\n MOV AH,2\n INT 21H\nbad: JMP exit0\n",
         {}, "", "0000 1"},
        {"the real-time clock's time in BCD",
         " MOV AH,2\n INT 1AH\n MOV AL,CH\n CALL bcd\n CMP CH,24H\n JAE bad\n MOV AL,CL\n CALL bcd\n CMP CL,60H\n"
         " JAE bad\n MOV AL,DH\n CALL bcd\n CMP DH,60H\n JAE bad\n MOV DL,'1'\n MOV AH,2\n INT 21H\nbad: JMP exit0\n"
         "bcd: MOV AH,AL\n AND AH,0FH\n CMP AH,9\n JA bad\n MOV AH,AL\n AND AH,0F0H\n CMP AH,90H\n JA bad\n RET\n",
         {}, "", "1"},
        {"the real-time clock's century in BCD; other INT 15h functions are not there",
         " MOV AH,4\n INT 1AH\n MOV AL,CH\n MOV AH,0\n CALL hexw\n CALL space\n MOV AH,0C0H\n INT 15H\n"
         " PUSHF\n POP BX\n AND BX,1\n MOV AL,0\n CALL hexw\n CALL space\n MOV AX,BX\n CALL hexw\n JMP exit0\n",
         {}, "", "0020 8600 0001"},
    });
}

TEST_F(Services, MemoryControlBlocks)
{
    const std::string print_ax_bx = " CALL hexw\n CALL space\n MOV AX,BX\n CALL hexw\n CALL space\n";
    const std::string print_carry = " PUSHF\n POP AX\n AND AX,1\n CALL hexw\n CALL space\n";
    check({
        {"a .COM holds all memory until it shrinks; first fit; the blocks' control blocks",
         " MOV AH,48H\n MOV BX,1\n INT 21H\n" + print_ax_bx + " MOV AH,4AH\n MOV BX,1000H\n INT 21H\n" + print_carry +
             " MOV AH,48H\n MOV BX,0FFFFH\n INT 21H\n" + print_ax_bx +
             " MOV AH,48H\n MOV BX,100H\n INT 21H\n CALL hexw\n CALL space\n MOV AH,48H\n MOV BX,100H\n INT 21H\n"
             " CALL hexw\n CALL space\n MOV AX,2001H\n MOV ES,AX\n MOV AH,49H\n INT 21H\n" + print_carry +
             " MOV AH,48H\n MOV BX,80H\n INT 21H\n CALL hexw\n CALL space\n MOV AX,2000H\n MOV ES,AX\n"
             " MOV AL,ES:[0]\n MOV AH,0\n CALL hexw\n CALL space\n" + show("1") + show("3") +
             " MOV AX,2081H\n MOV ES,AX\n" + show("1") + show("3") + " JMP exit0\n",
         {}, "", "0008 0000 0000 0008 7FFF 2001 2102 0000 2001 004D 1000 0080 0000 007F "},
        {"growing, bad blocks, the last-fit strategy and a destroyed chain",
         " MOV AH,4AH\n MOV BX,1000H\n INT 21H\n MOV AH,48H\n MOV BX,10H\n INT 21H\n MOV ES,AX\n MOV AH,4AH\n"
         " MOV BX,20H\n INT 21H\n" + print_carry + " MOV AH,4AH\n MOV BX,0FFFFH\n INT 21H\n" + print_ax_bx +
             " MOV AX,1234H\n MOV ES,AX\n MOV AH,49H\n INT 21H\n CALL hexw\n CALL space\n MOV AX,5800H\n INT 21H\n"
             " CALL hexw\n CALL space\n MOV AX,5801H\n MOV BX,2\n INT 21H\n MOV AH,48H\n MOV BX,10H\n INT 21H\n"
             " CALL hexw\n CALL space\n MOV AX,5801H\n MOV BX,0\n INT 21H\n MOV AX,2000H\n MOV ES,AX\n"
             " MOV BYTE PTR ES:[0],0\n MOV AH,48H\n MOV BX,1\n INT 21H\n CALL hexw\n JMP exit0\n",
         {}, "", "0000 0008 7FFF 0009 0000 9FF0 0007"},
    });
}

TEST_F(Services, ALongEnvironmentLeavesTheMemoryChainWhole)
{
    // The environment's block ends where the program's control block begins: variables fill
    // the block as far as they fit.
    for (int i = 0; i < 400; ++i)
        ::setenv(("VELTA_V" + std::to_string(1000 + i)).c_str(), "x", 1);
    check({{"the program's name after the variables, and 48h still finds the chain",
            " MOV AX,DS:[2CH]\n MOV ES,AX\n XOR DI,DI\nvar: CMP BYTE PTR ES:[DI],0\n JE vars\nskip: INC DI\n"
            " CMP BYTE PTR ES:[DI],0\n JNE skip\n INC DI\n JMP var\nvars: INC DI\n MOV AX,ES:[DI]\n CALL hexw\n"
            " CALL space\n ADD DI,2\nnm: MOV DL,ES:[DI]\n CMP DL,0\n JE nmend\n MOV AH,2\n INT 21H\n INC DI\n JMP nm\n"
            "nmend: CALL space\n MOV AH,48H\n MOV BX,1\n INT 21H\n CALL hexw\n JMP exit0\n",
            {}, "", "0001 C:\\PROGRAM.COM 0008"}});
    for (int i = 0; i < 400; ++i)
        ::unsetenv(("VELTA_V" + std::to_string(1000 + i)).c_str());
}

// Shows each entry of a search: name/attribute/size (low word), then the error that ends it.
std::string search(const std::string& pattern, const char* attributes, const char* label)
{
    std::string l = label;
    return " MOV DX,OFFSET " + l + "p\n MOV CX," + attributes + "\n MOV AH,4EH\n INT 21H\n JC " + l + "e\n" + l +
           "m: CALL entry\n MOV AH,4FH\n INT 21H\n JNC " + l + "m\n" + l + "e: CALL hexw\n CALL space\n JMP " + l +
           "x\n" + l + "p DB '" + pattern + "',0\n" + l + "x:\n";
}

const char* show_entry = R"(entry: MOV SI,9EH
 CALL putz
 MOV DL,'/'
 MOV AH,2
 INT 21H
 MOV AL,[95H]
 MOV AH,0
 CALL hexw
 MOV DL,'/'
 MOV AH,2
 INT 21H
 MOV AX,[9AH]
 CALL hexw
 CALL space
 RET
)";

TEST_F(Services, FindFirstAndNext)
{
    write_text(dir / "a.c", "x");
    write_text(dir / "B.TXT", "abc");
    write_text(dir / "LongName123.txt", "");
    std::filesystem::create_directory(dir / "sub");
    write_text(dir / "sub" / "x.c", "");
    check({
        {"files only, sorted, 8.3 names only", search("*.*", "0", "s1") + " JMP exit0\n" + show_entry, {}, "",
         "a.c/0020/0001 B.TXT/0020/0003 0012 "},
        {"with directories", search("*.*", "10H", "s1") + " JMP exit0\n" + show_entry, {}, "",
         "a.c/0020/0001 B.TXT/0020/0003 sub/0010/0000 0012 "},
        {"a subdirectory lists . and ..", search("sub\\*.*", "10H", "s1") + " JMP exit0\n" + show_entry, {}, "",
         "./0010/0000 ../0010/0000 x.c/0020/0000 0012 "},
        {"names match without regard to case", search("*.C", "0", "s1") + " JMP exit0\n" + show_entry, {}, "",
         "a.c/0020/0001 0012 "},
        {"no match, no directory, outside the tree",
         search("none.txt", "0", "s1") + search("*.zzz", "0", "s2") + search("nodir\\*.*", "0", "s3") +
             search("..\\*.*", "0", "s4") + " JMP exit0\n" + show_entry,
         {}, "", "0002 0012 0003 0003 "},
        {"the DTA set by 1Ah, read by 2Fh, filled by the search",
         " MOV DX,OFFSET dta\n MOV AH,1AH\n INT 21H\n MOV AH,2FH\n INT 21H\n MOV AX,BX\n SUB AX,OFFSET dta\n"
         " CALL hexw\n CALL space\n MOV DX,OFFSET pat\n MOV CX,0\n MOV AH,4EH\n INT 21H\n MOV SI,OFFSET dta+30\n"
         " CALL putz\n JMP exit0\npat DB 'b.txt',0\ndta DB 64 DUP(0)\n",
         {}, "", "0000 B.TXT"},
    });
}

TEST_F(Services, CurrentDirectoryAndDrive)
{
    std::filesystem::create_directory(dir / "sub");
    write_text(dir / "sub" / "x.c", "");
    auto cwd = [](const char*) {
        return std::string(" MOV AH,47H\n MOV DL,0\n MOV SI,OFFSET buf\n INT 21H\n MOV DL,'['\n MOV AH,2\n INT 21H\n"
               " MOV SI,OFFSET buf\n CALL putz\n MOV DL,']'\n MOV AH,2\n INT 21H\n CALL space\n");
    };
    auto chdir = [](const char* name) {
        return std::string(" MOV DX,OFFSET ") + name + "\n MOV AH,3BH\n INT 21H\n";
    };
    check({{"19h, 47h, 3Bh and opening relative to the current directory",
            " MOV AH,19H\n INT 21H\n MOV AH,0\n CALL hexw\n CALL space\n" + cwd("a") + chdir("dsub") + cwd("b") +
                " MOV DX,OFFSET dfile\n MOV AX,3D00H\n INT 21H\n JC nofile\n MOV DL,'+'\n MOV AH,2\n INT 21H\n"
                " CALL space\nnofile:\n" + chdir("dparent") + cwd("c") + chdir("dparent") + " CALL hexw\n CALL space\n" +
                chdir("dnone") + " CALL hexw\n CALL space\n" + chdir("droot") + cwd("d") +
                " MOV AH,47H\n MOV DL,1\n MOV SI,OFFSET buf\n INT 21H\n CALL hexw\n JMP exit0\n"
                "dsub DB 'sub',0\ndfile DB 'x.c',0\ndparent DB '..',0\ndnone DB 'nodir',0\ndroot DB '\\sub',0\n"
                "buf DB 64 DUP(0)\n",
            {}, "", "0002 [] [sub] + [] 0003 0003 [sub] 000F"},
           {"0Eh selects a drive: there are three, and C: stays current",
            " MOV AH,0EH\n MOV DL,0\n INT 21H\n MOV AH,0\n CALL hexw\n CALL space\n MOV AH,19H\n INT 21H\n MOV AH,0\n"
            " CALL hexw\n JMP exit0\n",
            {}, "", "0003 0002"}});
}

TEST_F(Services, ProgramsStayInTheirTrees)
{
    std::filesystem::path root = dir / "root";
    std::filesystem::create_directories(root / "deeper");
    std::filesystem::create_directory(dir / "allowed");
    write_text(dir / "outside.txt", "secret");
    write_text(dir / "allowed" / "f.txt", "ok");
    std::filesystem::create_symlink("../outside.txt", root / "link");
    std::filesystem::create_symlink("..", root / "out");
    std::string allowed = std::filesystem::absolute(dir / "allowed").string();
    std::string outside = std::filesystem::absolute(dir / "outside.txt").string();
    auto open = [](const char* name, const char* function = "3D00H") {
        return std::string(" MOV DX,OFFSET ") + name + "\n MOV AX," + function + "\n XOR CX,CX\n INT 21H\n";
    };
    std::string print_error = " JNC opened\n CALL hexw\n CALL space\n";
    std::string program = open("n1") + " CALL hexw\n CALL space\n" + open("n2") + " CALL hexw\n CALL space\n" +
                          open("n3") + " CALL hexw\n CALL space\n" + open("n4") + " CALL hexw\n CALL space\n" +
                          open("n5", "3C00H") + " CALL hexw\n CALL space\n" + open("n6") +
                          " JC failed\n MOV BX,AX\n MOV AH,3FH\n MOV CX,2\n MOV DX,OFFSET buf\n INT 21H\n"
                          " MOV SI,OFFSET buf\n CALL putz\n CALL space\n" +
                          open("n7") + " JC failed\n MOV DL,'+'\n MOV AH,2\n INT 21H\n JMP exit0\n"
                          "failed: CALL hexw\n JMP exit0\n"
                          "n1 DB '..\\outside.txt',0\nn2 DB '" + outside + "',0\nn3 DB 'link',0\n"
                          "n4 DB 'out\\outside.txt',0\nn5 DB 'deeper\\..\\..\\new.txt',0\nn6 DB '" + allowed +
                          "/f.txt',0\nn7 DB '..\\allowed\\f.txt',0\nbuf DB 4 DUP(0)\n";
    check({{".., absolute paths and symbolic links out are refused; allowed trees are reached",
            program, {"--allow", allowed}, "", "0003 0003 0005 0005 0003 ok +"}},
          root);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
    EXPECT_EQ(read_text(dir / "outside.txt"), "secret");
}

// Files as DOS has them: a read-only file is neither created over, deleted nor opened to be
// written (error 5), whoever runs veltarun; a link out of the tree is not listed; the device
// names, anywhere and with any extension, are devices (CON the console, the rest nothing) and
// never host files.
TEST_F(Services, ReadOnlyFilesDevicesAndLinksOut)
{
    std::filesystem::path root = dir / "root";
    std::filesystem::create_directories(root / "sub");
    write_text(root / "ro.txt", "keep");
    std::filesystem::permissions(root / "ro.txt", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    write_text(dir / "outside.txt", "secret");
    std::filesystem::create_symlink("../outside.txt", root / "link");
    auto call = [](const char* name, const char* ax) {
        return std::string(" MOV DX,OFFSET ") + name + "\n MOV AX," + ax + "\n XOR CX,CX\n INT 21H\n";
    };
    // The error code when the call failed (carry set), else "+".
    const std::string print = " CALL result\n";
    const std::string program =
        call("ro", "3C00H") + print + call("ro", "4100H") + print + call("ro", "3D01H") + print + call("ro", "3D02H") +
        print + call("ro", "4300H") + " MOV AX,CX\n CALL hexw\n CALL space\n" + call("ro", "3D00H") + print +
        call("lnk", "4E00H") + print +
        // Devices: created and written to; three bytes go nowhere.
        " MOV DX,OFFSET dnul\n CALL devw\n MOV DX,OFFSET dprn\n CALL devw\n MOV DX,OFFSET dcom\n CALL devw\n" +
        call("dnul", "4100H") + print +
        // CON: what is written shows, what is read comes from the keyboard.
        call("dcon", "3D02H") + " MOV BX,AX\n MOV AH,40H\n MOV CX,3\n MOV DX,OFFSET abc\n INT 21H\n"
        " MOV AH,3FH\n MOV CX,2\n MOV DX,OFFSET buf\n INT 21H\n MOV SI,OFFSET buf\n CALL putz\n JMP exit0\n"
        "result: JNC result1\n CALL hexw\n JMP result2\nresult1: MOV DL,'+'\n MOV AH,2\n INT 21H\n"
        "result2: CALL space\n RET\n"
        "devw: MOV AH,3CH\n XOR CX,CX\n INT 21H\n JC devf\n MOV BX,AX\n MOV AH,40H\n MOV CX,3\n"
        " MOV DX,OFFSET abc\n INT 21H\ndevf: CALL hexw\n CALL space\n RET\n"
        "ro DB 'ro.txt',0\nlnk DB 'link',0\ndnul DB 'NUL',0\ndprn DB 'sub\\PRN.TXT',0\ndcom DB 'com4.dat',0\n"
        "dcon DB 'con',0\nabc DB 'hi!'\nbuf DB 4 DUP(0)\n";
    check({{"read-only files, a link out and devices", program, {}, "xyz\n",
            "0005 0005 0005 0005 0021 + 0002 0003 0003 0003 0005 hi!xy"}},
          root);
    EXPECT_EQ(read_text(root / "ro.txt"), "keep");
    for (const char* device : {"NUL", "sub/PRN.TXT", "com4.dat", "con"})
        EXPECT_FALSE(std::filesystem::exists(root / device)) << device;
    EXPECT_EQ(read_text(dir / "outside.txt"), "secret");
}

TEST_F(Services, DuplicatedHandles)
{
    write_text(dir / "b.txt", "abc");
    check({{"45h shares the position, 46h redirects handle 1",
            " MOV DX,OFFSET fname\n MOV AX,3D00H\n INT 21H\n MOV h1,AX\n MOV BX,AX\n MOV AH,45H\n INT 21H\n"
            " MOV h2,AX\n CALL hexw\n CALL space\n MOV BX,h1\n MOV CX,1\n MOV DX,OFFSET buf\n MOV AH,3FH\n INT 21H\n"
            " MOV BX,h2\n MOV CX,1\n MOV DX,OFFSET buf+1\n MOV AH,3FH\n INT 21H\n MOV SI,OFFSET buf\n CALL putz\n"
            " CALL space\n MOV BX,15\n MOV AH,45H\n INT 21H\n CALL hexw\n MOV DX,OFFSET outname\n MOV CX,0\n MOV AH,3CH\n"
            " INT 21H\n MOV BX,AX\n MOV CX,1\n MOV AH,46H\n INT 21H\n MOV BX,1\n MOV CX,7\n MOV DX,OFFSET text\n"
            " MOV AH,40H\n INT 21H\n JMP exit0\n"
            "fname DB 'b.txt',0\noutname DB 'dup.txt',0\ntext DB 'to file'\nh1 DW 0\nh2 DW 0\nbuf DB 4 DUP(0)\n",
            {}, "", "0006 ab 0006"}});
    EXPECT_EQ(read_text(dir / "dup.txt"), "to file");
}

}  // namespace
