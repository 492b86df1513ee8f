// The text screen as a terminal shows it (veltarun on a pseudo-terminal, its output read back
// through a terminal emulator), and terminal key sequences as BIOS key words.
#include "bios_keys.h"
#include "terminal_view.h"
#include "command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

using velta::test::CommandResult;
using velta::test::run_command;
using velta::test::ScratchDir;
using velta::test::tool;
using velta::test::write_text;

namespace {

TEST(BiosKeys, SequencesGiveBiosWordsAndShiftKeys)
{
    using velta::run::DecodedKey;
    struct Case {
        std::string bytes;
        std::uint16_t word;
        std::uint8_t shift;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"\x1b[A", 0x4800, 0, 3},          {"\x1bOA", 0x4800, 0, 3},         {"\x1b[1;2A", 0x4800, 0x02, 6},
        {"\x1b[1;5A", 0x8D00, 0x04, 6},    {"\x1b[1;3D", 0x9B00, 0x08, 6},   {"\x1b[1;5C", 0x7400, 0x04, 6},
        {"\x1b[5;5~", 0x8400, 0x04, 6},    {"\x1b[6~", 0x5100, 0, 4},        {"\x1b[2~", 0x5200, 0, 4},
        {"\x1b[3;5~", 0x9300, 0x04, 6},    {"\x1b[H", 0x4700, 0, 3},         {"\x1b[4~", 0x4F00, 0, 4},
        {"\x1bOP", 0x3B00, 0, 3},          {"\x1b[15~", 0x3F00, 0, 5},       {"\x1b[21~", 0x4400, 0, 5},
        {"\x1b[24~", 0x8600, 0, 5},        {"\x1b[1;2P", 0x5400, 0x02, 6},   {"\x1b[1;5P", 0x5E00, 0x04, 6},
        {"\x1b[1;3P", 0x6800, 0x08, 6},    {"\x1b[24;5~", 0x8A00, 0x04, 7},  {"\x1b[Z", 0x0F00, 0x02, 3},
        {"\x1bx", 0x2D00, 0x08, 2},        {"\x1bX", 0x2D00, 0x0A, 2},       {"\x1b" "1", 0x7800, 0x08, 2},
        {"\x1b" "0", 0x8100, 0x08, 2},     {"\x1b\r", 0x1C00, 0x08, 2},      {"\x1bOk", 0x4E2B, 0, 3},
        {"\x1bOm", 0x4A2D, 0, 3},          {"\x1bOq", 0x4F31, 0, 3},
        {"\x1b", 0x011B, 0, 1},            // alone, with nothing more to come
        {"\x1b\x01", 0x011B, 0, 1},        // ESC, then Ctrl+A left for the next key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        DecodedKey key = velta::run::decode_escape(c.bytes, true);
        EXPECT_EQ(key.kind, DecodedKey::KEY);
        EXPECT_EQ(key.word, c.word) << std::hex << key.word;
        EXPECT_EQ(key.shift, c.shift);
        EXPECT_EQ(key.length, c.length);
    }
    EXPECT_EQ(velta::run::decode_escape("\x1b[1;", false).kind, DecodedKey::NEED_MORE);
    EXPECT_EQ(velta::run::decode_escape("\x1b", false).kind, DecodedKey::NEED_MORE);
    EXPECT_EQ(velta::run::decode_escape("\x1b[99~", true).kind, DecodedKey::NOT_A_KEY);
}

TEST(BiosKeys, TypedCharacters)
{
    struct Case {
        std::uint8_t ch;
        std::uint16_t word;
        std::uint8_t shift;
    };
    const std::vector<Case> cases = {
        {'a', 0x1E61, 0}, {'A', 0x1E41, 0x02}, {0x01, 0x1E01, 0x04}, {'\r', 0x1C0D, 0}, {0x7F, 0x0E08, 0},
        {'\t', 0x0F09, 0}, {'1', 0x0231, 0},   {'!', 0x0221, 0x02},  {' ', 0x3920, 0},  {0x1B, 0x011B, 0},
        {0x82, 0x0082, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ch));
        velta::run::DecodedKey key = velta::run::typed_key(c.ch);
        EXPECT_EQ(key.word, c.word) << std::hex << key.word;
        EXPECT_EQ(key.shift, c.shift);
    }
}

TEST(TerminalView, FramesSendOnlyWhatChanged)
{
    velta::run::TerminalView view;  // the plain ANSI capabilities: no terminal is asked
    velta::run::Cells cells;
    cells.fill(velta::run::blank_cell);
    velta::run::CursorState cursor{0, 0, false, false};
    std::string first = view.frame(cells, cursor);
    EXPECT_EQ(first.substr(0, 17), "\x1b[1;1H\x1b[0;37;40m ");
    struct Step {
        const char* what;
        int changed_cell;  // -1: none
        velta::run::CursorState cursor;
        std::string bytes;
    };
    const std::vector<Step> steps = {
        {"nothing changed", -1, {0, 0, false, false}, ""},
        {"one cell", 3 * 80 + 4, {0, 0, false, false}, "\x1b[4;5HX\x1b[1;1H"},
        {"the cursor alone", -1, {10, 20, false, false}, "\x1b[11;21H"},
        {"the cursor hidden", -1, {10, 20, true, false}, "\x1b[?25l"},
        {"a block cursor shown again", -1, {10, 20, false, true}, "\x1b[?25h\x1b[2 q"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.changed_cell >= 0)
            cells[static_cast<std::size_t>(step.changed_cell)] = 0x0758;
        EXPECT_EQ(testing::PrintToString(view.frame(cells, step.cursor)), testing::PrintToString(step.bytes));
    }
}

// Runs `argv` on a pseudo-terminal of 25 x 80 with TERM=xterm, typing `keys` after a pause;
// returns what it wrote.
std::string run_on_pty(const std::vector<std::string>& argv, const std::string& keys)
{
    int master = -1;
    winsize size{25, 80, 0, 0};
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::setenv("TERM", "xterm", 1);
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
        char buffer[4096];
        while (::poll(&p, 1, milliseconds) > 0) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    };
    drain(600);
    if (!keys.empty()) {
        EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    drain(600);
    int status = 0;
    ::kill(child, SIGTERM);
    ::waitpid(child, &status, 0);
    ::close(master);
    return out;
}

struct Terminal {
    Terminal()
    {
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Terminal() { vterm_free(vt); }
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int row, int column)
    {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, column}, &c);
        return c;
    }
    VTermPos cursor()
    {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        return p;
    }
    VTerm* vt;
    VTermScreen* screen;
};

class Screen : public ::testing::Test {
protected:
    std::string build(const std::string& body)
    {
        write_text(dir / "prog.asm", "CSEG SEGMENT BYTE PUBLIC 'CODE'\n ASSUME CS:CSEG, DS:CSEG\nstart:\n" + body +
                                         "CSEG ENDS\n END start\n");
        CommandResult a = run_command({tool("veltaas"), (dir / "prog.asm").string(), (dir / "prog.obj").string()});
        EXPECT_EQ(a.status, 0) << a.err << a.out;
        CommandResult l = run_command({tool("veltald"), "-o", (dir / "prog.com").string(), (dir / "prog.obj").string()});
        EXPECT_EQ(l.status, 0) << l.err << l.out;
        return (dir / "prog.com").string();
    }
    ScratchDir dir{"screen-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

TEST_F(Screen, VideoMemoryIsShownWithColoursAndCursor)
{
    // Yellow on blue 'A' at the top left, a bright red full block (CP437 219) at row 1 column 1,
    // 'Z' in white on red by the BIOS at row 2 column 0, the cursor at row 3 column 5; then a key.
    std::string program = build(
        " MOV AX,0B800H\n MOV ES,AX\n MOV WORD PTR ES:[0],1E41H\n MOV WORD PTR ES:[00A2H],0CDBH\n"
        " MOV AH,2\n MOV BH,0\n MOV DX,0200H\n INT 10H\n MOV AX,095AH\n MOV BX,004FH\n MOV CX,1\n INT 10H\n"
        " MOV AH,2\n MOV DX,0305H\n INT 10H\n MOV AH,0\n INT 16H\n MOV AX,4C00H\n INT 21H\n");
    Terminal terminal;
    terminal.feed(run_on_pty({tool("veltarun"), "--max-instructions", "1000000", program}, "k"));
    struct Expected {
        int row, column;
        std::uint32_t ch;
        int fg, bg;  // ANSI colour numbers, 8-15 the bright ones
    };
    const Expected cells[] = {{0, 0, 'A', 11, 4}, {1, 1, 0x2588, 9, 0}, {2, 0, 'Z', 15, 1}, {0, 1, ' ', 7, 0}};
    for (const Expected& e : cells) {
        SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
        VTermScreenCell c = terminal.cell(e.row, e.column);
        EXPECT_EQ(c.chars[0] == 0 ? ' ' : c.chars[0], e.ch);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg));
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.bg));
        EXPECT_EQ(c.fg.indexed.idx, e.fg);
        EXPECT_EQ(c.bg.indexed.idx, e.bg);
    }
}

TEST_F(Screen, ErrorOutputGoesOntoTheScreen)
{
    // Mode 3, the cursor at row 4 column 2, "err" through handle 2, then a key.
    std::string program = build(" MOV AX,0003H\n INT 10H\n MOV AH,2\n MOV BH,0\n MOV DX,0402H\n INT 10H\n"
                                " MOV BX,2\n MOV CX,3\n MOV DX,OFFSET text\n MOV AH,40H\n INT 21H\n MOV AH,0\n INT 16H\n"
                                " MOV AX,4C00H\n INT 21H\ntext DB 'err'\n");
    Terminal terminal;
    terminal.feed(run_on_pty({tool("veltarun"), "--max-instructions", "1000000", program}, "k"));
    std::string row;
    for (int column = 0; column < 8; ++column) {
        VTermScreenCell c = terminal.cell(4, column);
        row += c.chars[0] == 0 ? ' ' : static_cast<char>(c.chars[0]);
    }
    EXPECT_EQ(row, "  err   ");
}

TEST_F(Screen, WhatWasWrittenBeforeTheScreenIsTakenOverStaysOnIt)
{
    // Two lines through DOS, then a cell in video memory below them, then a key.
    std::string program = build(" MOV DX,OFFSET text\n MOV AH,9\n INT 21H\n MOV AX,0B800H\n MOV ES,AX\n"
                                " MOV WORD PTR ES:[0320H],1E58H\n MOV AH,0\n INT 16H\n MOV AX,4C00H\n INT 21H\n"
                                "text DB 'first',13,10,'second$'\n");
    Terminal terminal;
    terminal.feed(run_on_pty({tool("veltarun"), "--max-instructions", "1000000", program}, "k"));
    auto text = [&](int row, int width) {
        std::string s;
        for (int column = 0; column < width; ++column) {
            VTermScreenCell c = terminal.cell(row, column);
            s += c.chars[0] == 0 ? ' ' : static_cast<char>(c.chars[0]);
        }
        return s;
    };
    EXPECT_EQ(text(0, 7), "first  ");
    EXPECT_EQ(text(1, 7), "second ");
    EXPECT_EQ(text(5, 2), "X ");
}

TEST_F(Screen, CursorFollowsTheBiosWhileTheProgramWaits)
{
    std::string program = build(" MOV AX,0003H\n INT 10H\n MOV AH,2\n MOV BH,0\n MOV DX,0A14H\n INT 10H\n"
                                " MOV AH,0\n INT 16H\n MOV AX,4C00H\n INT 21H\n");
    Terminal terminal;
    std::string out = run_on_pty({tool("veltarun"), "--max-instructions", "1000000", program}, "");
    terminal.feed(out);
    EXPECT_EQ(terminal.cursor().row, 10);
    EXPECT_EQ(terminal.cursor().col, 20);
}

TEST_F(Screen, ShiftKeysOfATerminalSequenceReachTheShiftStateByte)
{
    // Prints the key word, then the shift-state byte at 0040:0017.
    std::string program = build(
        " MOV AH,0\n INT 16H\n CALL hexw\n MOV DL,' '\n MOV AH,2\n INT 21H\n MOV AX,0040H\n MOV ES,AX\n"
        " MOV AL,ES:[0017H]\n MOV AH,0\n CALL hexw\n MOV AX,4C00H\n INT 21H\n"
        "hexw: MOV CX,4\nnext: ROL AX,1\n ROL AX,1\n ROL AX,1\n ROL AX,1\n PUSH AX\n AND AL,0FH\n ADD AL,'0'\n"
        " CMP AL,'9'\n JBE digit\n ADD AL,7\ndigit: MOV DL,AL\n MOV AH,2\n INT 21H\n POP AX\n LOOP next\n RET\n");
    struct Case {
        std::string keys, shown;
    };
    const std::vector<Case> cases = {
        {"\x1b[1;5C", "7400 0004"}, {"\x1b[1;3A", "9800 0008"}, {"\x1b[Z", "0F00 0002"}, {"\x1bm", "3200 0008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        std::string out = run_on_pty({tool("veltarun"), "--max-instructions", "1000000", program}, c.keys);
        EXPECT_NE(out.find(c.shown), std::string::npos) << testing::PrintToString(out);
    }
}

TEST_F(Screen, CtrlCGivesTheTerminalBack)
{
    // Draws, then polls the keyboard for ever; Ctrl+C ends the run.
    std::string program = build(" MOV AX,0B800H\n MOV ES,AX\n MOV WORD PTR ES:[0],1E41H\n"
                                "spin: MOV AH,1\n INT 16H\n JMP spin\n");
    std::string out = run_on_pty({tool("veltarun"), "--max-instructions", "2000000000", program}, "\x03");
    std::size_t frame_cursor = out.rfind("\x1b[4 q"), reset = out.rfind("\x1b[0 q");
    ASSERT_NE(frame_cursor, std::string::npos) << testing::PrintToString(out);
    ASSERT_NE(reset, std::string::npos) << testing::PrintToString(out);
    EXPECT_GT(reset, frame_cursor);
    EXPECT_NE(out.find("\x1b[0m", frame_cursor), std::string::npos);
}

TEST_F(Screen, AResizedTerminalIsDrawnAgain)
{
    std::string program = build(" MOV AX,0B800H\n MOV ES,AX\n MOV WORD PTR ES:[0],1E41H\n MOV AH,0\n INT 16H\n"
                                " MOV AX,4C00H\n INT 21H\n");
    int master = -1;
    winsize size{25, 80, 0, 0};
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::setenv("TERM", "xterm", 1);
        std::string veltarun = tool("veltarun");
        ::execl(veltarun.c_str(), veltarun.c_str(), "--max-instructions", "1000000", program.c_str(), nullptr);
        ::_exit(127);
    }
    std::string out;
    auto drain = [&](int milliseconds) {
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        while (::poll(&p, 1, milliseconds) > 0) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    };
    drain(600);
    std::size_t first_clear = out.find("\x1b[2J");
    winsize smaller{20, 60, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &smaller);
    drain(600);
    EXPECT_EQ(::write(master, "k", 1), 1);
    drain(600);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    ASSERT_NE(first_clear, std::string::npos) << testing::PrintToString(out);
    std::size_t again = out.find("\x1b[2J", first_clear + 1);
    ASSERT_NE(again, std::string::npos) << testing::PrintToString(out);
    // Drawn again clipped: rows end at column 60, and row 21 is not written.
    std::string redraw = out.substr(again);
    EXPECT_NE(redraw.find("\x1b[1;1H\x1b[0;93;44mA"), std::string::npos) << testing::PrintToString(redraw);
    EXPECT_EQ(redraw.find("\x1b[21;1H"), std::string::npos) << testing::PrintToString(redraw);
}

TEST_F(Screen, ProgramsThatOnlyWriteOutputGetNoScreen)
{
    std::string program = build(" MOV DX,OFFSET msg\n MOV AH,9\n INT 21H\n MOV AX,4C00H\n INT 21H\nmsg DB 'hello',13,10,'$'\n");
    std::string out = run_on_pty({tool("veltarun"), "--max-instructions", "1000000", program}, "");
    EXPECT_NE(out.find("hello"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << testing::PrintToString(out);
}

}  // namespace
