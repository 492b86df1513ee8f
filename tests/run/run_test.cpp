// veltarun: DOS and BIOS services, files, console input, and the ways a run can stop, checked with
// small programs assembled by nasm -f bin.
#include "command.h"
#include "dos_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>

using velta::test::CommandResult;
using velta::test::read_text;
using velta::test::run_command;
using velta::test::ScratchDir;
using velta::test::tool;
using velta::test::write_text;

namespace {

// Shared by every program (8086 code only): hexw prints AX as four hex digits, puts the $-string at DX, nl a CR LF.
const char* prelude = R"(
cpu 8086
org 100h
  jmp start
hexw:
  push cx
  mov cx, 4
.next:
  rol ax, 1
  rol ax, 1
  rol ax, 1
  rol ax, 1
  push ax
  and al, 0Fh
  add al, '0'
  cmp al, '9'
  jbe .digit
  add al, 7
.digit:
  mov dl, al
  mov ah, 2
  int 21h
  pop ax
  loop .next
  pop cx
  ret
puts:
  mov ah, 9
  int 21h
  ret
nl:
  mov dl, 13
  mov ah, 2
  int 21h
  mov dl, 10
  int 21h
  ret
exit0:
  mov ax, 4c00h
  int 21h
start:
)";

struct RunCase {
    const char* name;
    const char* program;              // after the prelude, from the label start
    std::vector<std::string> args;    // veltarun options and program arguments: "PROG" is the .COM
    std::string input;
    std::string out;
    int status;
    const char* err;                  // a text standard error must hold, or "" for nothing at all
};

class Runner : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (velta::test::nasm_path().empty())
            GTEST_SKIP() << "nasm is not installed";
    }

    std::string assemble(const std::string& name, const std::string& body)
    {
        write_text(dir / (name + ".asm"), std::string(prelude) + body);
        CommandResult r = run_command({velta::test::nasm_path(), "-f", "bin", "-o", name + ".com", name + ".asm"}, "",
                                      dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return (dir / (name + ".com")).string();
    }

    void check(const std::vector<RunCase>& cases)
    {
        for (const RunCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::string program = assemble("prog", c.program);
            std::vector<std::string> argv{tool("veltarun")};
            bool placed = false;
            for (const std::string& arg : c.args) {
                argv.push_back(arg == "PROG" ? program : arg);
                placed |= arg == "PROG";
            }
            if (!placed)
                argv.insert(argv.begin() + 1, program);
            CommandResult r = run_command(argv, c.input, dir.path());
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, c.status) << r.err;
            if (std::string(c.err).empty()) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_NE(r.err.find(c.err), std::string::npos) << "expected on stderr: " << c.err << "\nsaw: " << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
            }
        }
    }

    ScratchDir dir{"run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

TEST_F(Runner, ConsoleOutputExitAndCommandTail)
{
    check({
        {"exit status is AL of 4Ch", " mov dx, msg\n call puts\n mov ax, 4c2ah\n int 21h\nmsg db 'ok$'\n", {}, "", "ok", 42, ""},
        {"INT 20h ends with 0", " mov dl, 'x'\n mov ah, 2\n int 21h\n int 20h\n", {}, "", "x", 0, ""},
        {"RET to the PSP ends with 0", " mov dl, 'r'\n mov ah, 2\n int 21h\n ret\n", {}, "", "r", 0, ""},
        {"handles 1 and 2", " mov bx, 1\n mov cx, 3\n mov dx, t\n mov ah, 40h\n int 21h\n call hexw\n"
                            " mov bx, 2\n mov cx, 4\n mov dx, e\n mov ah, 40h\n int 21h\n jmp exit0\n"
                            "t db 'out'\ne db 'err', 10\n",
         {}, "", "out0003", 0, "err"},
        {"teletype", " mov ax, 0e41h\n int 10h\n mov al, 42h\n int 10h\n jmp exit0\n", {}, "", "AB", 0, ""},
        {"command tail", " mov cl, [80h]\n xor ch, ch\n mov si, 81h\n.l: mov dl, [si]\n mov ah, 2\n int 21h\n"
                         " inc si\n loop .l\n mov al, [si]\n xor ah, ah\n call hexw\n jmp exit0\n",
         {"PROG", "one", "two"}, "", " one two000D", 0, ""},
        {"DOS version and return code", " mov ah, 30h\n int 21h\n call hexw\n mov ah, 4dh\n int 21h\n call hexw\n jmp exit0\n",
         {}, "", "00050000", 0, ""},
        {"cursor position", " mov ah, 2\n mov bh, 0\n mov dx, 050Ah\n int 10h\n mov ax, 0e41h\n int 10h\n"
                            " mov ah, 3\n int 10h\n mov ax, dx\n call hexw\n jmp exit0\n",
         {}, "", "A050B", 0, ""},
    });
}

TEST_F(Runner, ConsoleInput)
{
    check({
        {"01h echoes piped input, Enter is CR", " mov ah, 1\n int 21h\n mov ah, 1\n int 21h\n xor ah, ah\n call hexw\n jmp exit0\n",
         {}, "a\n", "a\r000D", 0, ""},
        {"08h at the end of input gives Ctrl+Z", " mov ah, 8\n int 21h\n xor ah, ah\n call hexw\n jmp exit0\n",
         {}, "", "001A", 0, ""},
        {"0Ah buffered line", " mov dx, buf\n mov ah, 0ah\n int 21h\n call nl\n mov al, [buf+1]\n xor ah, ah\n call hexw\n"
                              " mov byte [buf+5], '$'\n mov dx, buf+2\n call puts\n jmp exit0\n"
                              "buf db 5, 0, 0, 0, 0, 0, 0, 0\n",
         {}, "abcdef\n", "abcd\r\r\n0004abc", 0, ""},
        {"3Fh reads handle 0", " mov bx, 0\n mov cx, 10\n mov dx, buf\n mov ah, 3fh\n int 21h\n call hexw\n"
                               " mov byte [buf+3], '$'\n mov dx, buf\n call puts\n jmp exit0\nbuf times 12 db 0\n",
         {}, "xyz", "0003xyz", 0, ""},
        {"0Bh and 06h", " mov ah, 0bh\n int 21h\n xor ah, ah\n call hexw\n mov ah, 6\n mov dl, 0ffh\n int 21h\n"
                        " pushf\n xor ah, ah\n call hexw\n pop ax\n and ax, 40h\n call hexw\n"
                        " mov ah, 6\n mov dl, 0ffh\n int 21h\n pushf\n pop ax\n and ax, 40h\n call hexw\n jmp exit0\n",
         {}, "q", "00FF007100000040", 0, ""},
        {"INT 16h", " mov ah, 1\n int 16h\n call hexw\n mov ah, 0\n int 16h\n call hexw\n mov ah, 0\n int 16h\n call hexw\n jmp exit0\n",
         {}, "a\n", "1E611E611C0D", 0, ""},
    });
}

TEST_F(Runner, FilesAreHostFiles)
{
    write_text(dir / "in.txt", "0123456789");
    const char* program = R"(
  mov dx, name_out
  xor cx, cx
  mov ah, 3ch
  int 21h
  jc fail
  call hexw
  mov bx, ax
  mov cx, 5
  mov dx, text
  mov ah, 40h
  int 21h
  mov ax, 4200h        ; back to offset 1, then write two bytes over it
  xor cx, cx
  mov dx, 1
  int 21h
  mov cx, 2
  mov dx, over
  mov ah, 40h
  int 21h
  mov ax, 4202h        ; the end: 5
  xor cx, cx
  xor dx, dx
  int 21h
  call hexw
  mov ah, 3eh
  int 21h
  mov ah, 3eh          ; closing it again: invalid handle
  int 21h
  call hexw
  mov dx, name_in
  mov ax, 3d00h
  int 21h
  mov bx, ax
  mov ax, 4200h
  xor cx, cx
  mov dx, 7
  int 21h
  mov cx, 10
  mov dx, buf
  mov ah, 3fh
  int 21h
  call hexw            ; 3 bytes were left
  mov byte [buf+3], '$'
  mov dx, buf
  call puts
  mov dx, name_missing
  mov ax, 3d00h
  int 21h
  call hexw            ; file not found
  mov dx, name_drive
  mov ax, 3d00h
  int 21h
  call hexw            ; no drive letters: path not found
  mov dx, name_in
  mov ah, 41h
  int 21h
  jc fail
  mov ah, 41h
  int 21h
  call hexw
  jmp exit0
fail:
  mov ax, 4c01h
  int 21h
name_out db 'out.txt', 0
name_in db 'in.txt', 0
name_missing db 'none.txt', 0
name_drive db 'C:in.txt', 0
text db 'hello'
over db 'EY'
buf times 12 db 0
)";
    check({{"create, write, seek, read, close, delete", program, {}, "", "000500050006000378900020003" "0002", 0, ""}});
    EXPECT_EQ(read_text(dir / "out.txt"), "hEYlo");
    EXPECT_FALSE(std::filesystem::exists(dir / "in.txt"));
}

TEST_F(Runner, DateAndTimeAreInRange)
{
    // Prints 1 for each field inside its range: year 1980-2099, month, day, weekday, hour,
    // minute, second, hundredths.
    const char* program = R"(
  mov ah, 2ah
  int 21h
  mov [weekday], al
  cmp cx, 1980
  call digit_ae
  cmp cx, 2100
  call digit_b
  cmp dh, 1
  call digit_ae
  cmp dh, 13
  call digit_b
  cmp dl, 1
  call digit_ae
  cmp dl, 32
  call digit_b
  cmp byte [weekday], 7
  call digit_b
  mov ah, 2ch
  int 21h
  mov [minute], cl
  mov [hundredths], dl
  cmp ch, 24
  call digit_b
  cmp byte [minute], 60
  call digit_b
  cmp dh, 60
  call digit_b
  cmp byte [hundredths], 100
  call digit_b
  jmp exit0
digit_ae:
  mov al, '1'
  jae .put
  mov al, '0'
.put:
  jmp put_al
digit_b:
  mov al, '1'
  jb put_al
  mov al, '0'
put_al:
  push dx
  mov dl, al
  mov ah, 2
  int 21h
  pop dx
  ret
weekday db 0
minute db 0
hundredths db 0
)";
    check({{"2Ah and 2Ch", program, {}, "", "11111111111", 0, ""}});
}

// Prints '+' when the carry is clear, else 'E' and the error code in AX; keeps DX and AX.
const char* carry_status = R"(
status:
  push dx
  push ax
  jc .bad
  mov dl, '+'
  mov ah, 2
  int 21h
  jmp .done
.bad:
  mov dl, 'E'
  mov ah, 2
  int 21h
  pop ax
  push ax
  call hexw
.done:
  pop ax
  pop dx
  ret
)";

TEST_F(Runner, EnvironmentBlockHoldsTheHostVariables)
{
    // Writes the block through the PSP's pointer: each string and a '|' for its NUL, then the
    // count word and the program name.
    std::string program = assemble("env", R"(
  mov es, [2ch]
  xor si, si
.l:
  mov dl, [es:si]
  inc si
  or dl, dl
  jnz .put
  mov dl, '|'
  mov ah, 2
  int 21h
  cmp byte [es:si], 0
  jne .l
  inc si
  mov ax, [es:si]
  call hexw
  add si, 2
.name:
  mov dl, [es:si]
  or dl, dl
  jz .end
  mov ah, 2
  int 21h
  inc si
  jmp .name
.end:
  jmp exit0
.put:
  mov ah, 2
  int 21h
  jmp .l
)");
    struct EnvCase {
        const char* name;
        std::vector<std::string> variables;
        std::string out;
    };
    const std::string huge = "HUGE=" + std::string(5000, 'x');
    const std::vector<EnvCase> cases = {
        {"no variables", {}, "|0001C:\\PROGRAM.COM"},
        {"in the host's order", {"TAMRIX_A=one", "B=2"}, "TAMRIX_A=one|B=2|0001C:\\PROGRAM.COM"},
        {"one too large for the block is left out", {"A=1", huge, "Z="}, "A=1|Z=|0001C:\\PROGRAM.COM"},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"/usr/bin/env", "-i"};
        argv.insert(argv.end(), c.variables.begin(), c.variables.end());
        argv.push_back(tool("veltarun"));
        argv.push_back(program);
        CommandResult r = run_command(argv, "", dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(Runner, RenameCreateNewAttributesAndDeviceInformation)
{
    write_text(dir / "old.txt", "x");
    write_text(dir / "taken.txt", "y");
    std::string program = std::string(R"(
  mov dx, old_name       ; rename old.txt to new.txt
  mov di, new_name
  mov ah, 56h
  int 21h
  call status
  mov ah, 56h            ; again: old.txt is gone
  int 21h
  call status
  mov dx, new_name       ; onto a file that exists: access denied
  mov di, taken_name
  mov ah, 56h
  int 21h
  call status
  mov dx, fresh_name     ; create-new makes fresh.txt, then fails: it exists
  xor cx, cx
  mov ah, 5bh
  int 21h
  call status
  mov bx, ax
  mov ah, 3eh
  int 21h
  mov dx, fresh_name
  xor cx, cx
  mov ah, 5bh
  int 21h
  call status
  mov dx, new_name       ; attributes: archive, then read-only set and cleared
  mov ax, 4300h
  int 21h
  call status
  mov ax, cx
  call hexw
  mov dx, new_name
  mov ax, 4301h
  mov cx, 1
  int 21h
  call status
  mov ax, 4300h
  int 21h
  mov ax, cx
  call hexw
  mov dx, new_name
  mov ax, 4301h
  xor cx, cx
  int 21h
  mov ax, 4300h
  int 21h
  mov ax, cx
  call hexw
  mov dx, dot_name       ; a directory
  mov ax, 4300h
  int 21h
  mov ax, cx
  call hexw
  mov dx, old_name       ; a missing file
  mov ax, 4300h
  int 21h
  call status
  call nl
  mov bx, 1              ; device information: standard output is a file here
  mov ax, 4400h
  int 21h
  call status
  mov ax, dx
  call hexw
  mov bx, 3              ; AUX is a device
  mov ax, 4400h
  int 21h
  mov ax, dx
  call hexw
  mov bx, 9              ; a handle not open
  mov ax, 4400h
  int 21h
  call status
  mov bx, 1              ; a subfunction not provided
  mov ax, 4402h
  int 21h
  call status
  jmp exit0
old_name db 'old.txt', 0
new_name db 'new.txt', 0
taken_name db 'taken.txt', 0
fresh_name db 'fresh.txt', 0
dot_name db '.', 0
)") + carry_status;
    check({{"56h, 5Bh, 43h and 44h", program.c_str(), {}, "",
            "+E0002E0005+E0050+0020+00210020" "0010E0002\r\n+000280C4E0006E0001", 0, ""}});
    EXPECT_EQ(read_text(dir / "new.txt"), "x");
    EXPECT_EQ(read_text(dir / "taken.txt"), "y");
    EXPECT_FALSE(std::filesystem::exists(dir / "old.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.txt"));
}

TEST_F(Runner, InstalledVectorsTakeTheirInterrupt)
{
    check({{"25h then INT 60h, 35h reads it back",
            " mov dx, handler\n mov ax, 2560h\n int 21h\n int 60h\n int 60h\n mov ax, 3560h\n int 21h\n"
            " mov ax, bx\n sub ax, handler\n call hexw\n jmp exit0\n"
            "handler: mov dl, '*'\n mov ah, 2\n int 21h\n iret\n",
            {}, "", "**0000", 0, ""}});
}

TEST_F(Runner, RunsThatStopWithOneLineAndTheirOwnStatus)
{
    check({
        {"unknown interrupt", " mov dl, 'a'\n mov ah, 2\n int 21h\n int 13h\n", {}, "", "a", 250,
         "unsupported interrupt 13h at 1000:"},
        {"breakpoint", " nop\n int3\n", {}, "", "", 250, "unsupported interrupt 03h at 1000:0"},
        {"unknown DOS function", " mov ah, 4bh\n int 21h\n", {}, "", "", 250, "unsupported function INT 21h AH=4Bh"},
        {"unknown video function", " mov ah, 0ch\n int 10h\n", {}, "", "", 250, "unsupported function INT 10h AH=0Ch"},
        {"far jump away", " jmp 2000h:0\n", {}, "", "", 251, "jump outside the program to 2000:0000"},
        {"running off the end", " nop\n", {}, "", "", 251, "jump outside the program"},
        {"into the PSP", " jmp 80h\n", {}, "", "", 251, "jump outside the program to 1000:0080"},
        {"runaway loop", " mov dl, 'g'\n mov ah, 2\n int 21h\n.spin: jmp .spin\n", {"--max-instructions", "5000", "PROG"},
         "", "g", 252, "stopped after"},
        {"divide error", " xor cx, cx\n div cx\n", {}, "", "", 253, "divide error at 1000:"},
        // No memory operand yet: the far pointer is the PSP's first four bytes, CD 20 00 A0.
        {"far jump through a register", " mov dl, 'f'\n mov ah, 2\n int 21h\n db 0ffh, 0ebh\n", {}, "", "f", 251,
         "jump outside the program to A000:20CD"},
        {"locked compare", " lock cmp byte [bx], 9\n", {}, "", "", 251, "jump outside the program"},
    });
}

TEST_F(Runner, InstructionLimitCountsInstructions)
{
    // The prelude's JMP, MOV CX, 100 LOOPs, then 2 to exit: 104 in all.
    std::string program = assemble("count", " mov cx, 100\n.l: loop .l\n mov ax, 4c00h\n int 21h\n");
    EXPECT_EQ(run_command({tool("veltarun"), "--max-instructions", "104", program}).status, 0);
    CommandResult limited = run_command({tool("veltarun"), "--max-instructions", "103", program});
    EXPECT_EQ(limited.status, 252) << limited.err;
}

// Runs veltarun on a pseudo-terminal, typing each chunk of keys in one write with a pause
// between chunks; returns all it wrote to the terminal.
std::string run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& chunks)
{
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    std::string out;
    auto drain = [&](int milliseconds) {
        pollfd p{master, POLLIN, 0};
        char buffer[256];
        while (::poll(&p, 1, milliseconds) > 0) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };
    drain(800);
    for (const std::string& chunk : chunks) {
        EXPECT_EQ(::write(master, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        drain(200);
    }
    drain(500);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    return out;
}

TEST_F(Runner, CtrlCEndsARunawayProgramAndRestoresTheTerminal)
{
    // The engine runs in veltarun's own process: Ctrl+C on its terminal ends it at once, as
    // SIGINT, with the terminal back in its line mode.
    std::string program = assemble("spin", ".spin: jmp .spin\n");
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execl(tool("veltarun").c_str(), "veltarun", "--max-instructions", "20000000000", program.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Wait for the run to take the terminal into its key-at-a-time mode.
    termios mode{};
    for (int waited = 0; waited < 5000; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ICANON))
            break;
    }
    EXPECT_FALSE(mode.c_lflag & ICANON);
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 5000 && done == 0; waited += 10) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_NE(done, 0) << "still running after Ctrl+C";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_EQ(::tcgetattr(master, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ICANON);
    EXPECT_TRUE(mode.c_lflag & ECHO);
    ::close(master);
}

TEST_F(Runner, TerminalKeysArriveAsBiosKeyWords)
{
    // Prints the BIOS word of each key until q, then reads a line through handle 0.
    std::string program = assemble("keys", R"(
again:
  mov ah, 0
  int 16h
  cmp al, 'q'
  je line
  call hexw
  mov dl, ' '
  mov ah, 2
  int 21h
  jmp again
line:
  mov bx, 0
  mov cx, 20
  mov dx, buf
  mov ah, 3fh
  int 21h
  push ax
  mov dl, '['
  mov ah, 2
  int 21h
  pop ax
  call hexw
  mov bx, 1
  mov cx, ax
  mov dx, buf
  mov ah, 40h
  int 21h
  jmp exit0
buf times 20 db 0
)");
    std::string out = run_on_terminal({tool("veltarun"), program},
                                      {"\x1b[A", "\x1b[1;5C", "\x1bOP", "\x1b[15~", "\x1bx", "\x1b", "\x7f", "\r", "q",
                                       "ab\x7f" "c\r"});
    EXPECT_NE(out.find("4800 7400 3B00 3F00 2D00 011B 0E08 1C0D "), std::string::npos) << out;
    // The line is echoed with its correction and handed over as DOS does: the text, CR, LF.
    EXPECT_NE(out.find("ab\b \bc"), std::string::npos) << out;
    EXPECT_NE(out.find("[0004ac\r"), std::string::npos) << out;
}

// On a terminal the console handles are character devices: input (bit 0) and output (bit 1).
TEST_F(Runner, ConsoleHandlesOnATerminalAreDevices)
{
    std::string program = assemble("tty", R"(
  mov bx, 0
  mov ax, 4400h
  int 21h
  mov ax, dx
  call hexw
  mov dl, ' '
  mov ah, 2
  int 21h
  mov bx, 1
  mov ax, 4400h
  int 21h
  mov ax, dx
  call hexw
  jmp exit0
)");
    std::string out = run_on_terminal({tool("veltarun"), program}, {});
    EXPECT_NE(out.find("80C1 80C2"), std::string::npos) << out;
}

TEST_F(Runner, FormsWithNoMemoryOperandRunInProcess)
{
    // Far jumps and calls through a register take their pointer from the last effective
    // address; LOCK changes nothing. Loaded with the image, and stored by the program into code
    // it then runs.
    struct Case {
        const char* body;
        velta::run::StopKind kind;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {" mov ax, 1\n db 0f0h, 80h, 3fh, 9\n jmp exit0\n", velta::run::StopKind::EXITED, 0, ""},
        {" mov ax, 1\n db 0f0h, 2eh, 0a6h\n jmp exit0\n", velta::run::StopKind::EXITED, 0, ""},
        // FF E8 is JMP FAR AX: the pointer at [here] is FF E8 followed by the zeros past the image.
        {" mov bx, here\n mov ax, 0e8feh\n inc al\n mov [bx], ax\nhere: nop\n nop\n", velta::run::StopKind::OUTSIDE, 251,
         "jump outside the program to 0000:E8FF"},
        {" mov word [ptr], exit0\n mov [ptr + 2], cs\n mov bx, ptr\n mov ax, [bx]\n db 0ffh, 0dbh\nptr dd 0\n",
         velta::run::StopKind::EXITED, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string program = assemble("register_forms", c.body);
        std::vector<std::uint8_t> image;
        for (char ch : read_text(program))
            image.push_back(static_cast<std::uint8_t>(ch));
        velta::run::RunOptions options;
        options.max_instructions = 1000;
        velta::run::RunResult result = velta::run::run_program(image, options);
        EXPECT_EQ(result.kind, c.kind) << result.message;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(Runner, AFileRootKeepsEveryNameInsideItsDirectory)
{
    // Creates each name in turn and prints AX: the handle, or the error code after a carry.
    // Denied: 0005 (access denied) for an absolute name and for any ".." part.
    std::string program = assemble("root", R"(
  mov si, names
.next:
  cmp byte [si], 0
  je .done
  mov dx, si
  xor cx, cx
  mov ah, 3ch
  int 21h
  jc .show
  mov bx, ax
  mov ah, 3eh
  int 21h
  mov ax, 1
.show:
  call hexw
  mov dl, ' '
  mov ah, 2
  int 21h
.skip:
  lodsb
  cmp al, 0
  jne .skip
  jmp .next
.done:
  jmp exit0
names:
  db '/tmp/escape.txt', 0
  db '..\up.txt', 0
  db 'sub\..\..\up.txt', 0
  db 'inside.txt', 0
  db 0
)");
    std::filesystem::path root = dir / "root";
    std::filesystem::create_directory(root);
    std::string image_text = read_text(program);
    std::vector<std::uint8_t> image(image_text.begin(), image_text.end());
    std::filesystem::path out_name = dir / "out.txt";
    std::FILE* out = std::fopen(out_name.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    velta::run::RunOptions options;
    options.max_instructions = 100000;
    options.output = out;
    options.file_root = root.string();
    velta::run::RunResult result = velta::run::run_program(image, options);
    std::fclose(out);
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(read_text(out_name), "0005 0005 0005 0001 ");
    EXPECT_TRUE(std::filesystem::exists(root / "inside.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
}

// No process of a run sends its standard error to /dev/null (as an isolating child once did):
// a sanitizer's report made while the program runs must be seen.
TEST(RunStderr, NoProcessOfTheRunWritesItsStandardErrorToNowhere)
{
    ScratchDir dir("run_stderr");
    const std::filesystem::path program = dir / "spin.com", err = dir / "stderr.txt";
    write_text(program, std::string("\xEB\xFE"));  // JMP $, spinning until killed below
    write_text(err, "");
    pid_t veltarun = ::fork();
    if (veltarun == 0) {
        int fd = ::open(err.c_str(), O_WRONLY);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(fd, 2);
        ::execl(tool("veltarun").c_str(), "veltarun", "--max-instructions", "2000000000000", program.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(veltarun, 0);
    // The processes of the run: veltarun and any child it starts (the emulator may run there).
    auto fd2_of = [](pid_t pid) {
        char target[4096] = "";
        std::string link = "/proc/" + std::to_string(pid) + "/fd/2";
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    };
    std::vector<pid_t> processes;
    for (int waited = 0; waited < 5000 && processes.size() < 2; waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream children("/proc/" + std::to_string(veltarun) + "/task/" + std::to_string(veltarun) + "/children");
        processes = {veltarun};
        for (pid_t child; children >> child;)
            processes.push_back(child);
    }
    for (pid_t pid : processes) {
        std::string target = fd2_of(pid);
        EXPECT_FALSE(target.empty()) << "process " << pid;
        EXPECT_NE(target, "/dev/null") << "process " << pid;
    }
    ::kill(veltarun, SIGTERM);
    int status = 0;
    ::waitpid(veltarun, &status, 0);
}

}  // namespace
