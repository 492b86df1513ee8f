// Platform services: text and binary files, wildcard search, code page 437, the headless screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

#include <poll.h>
#include <pty.h>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include "platform/cp437.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "headless.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ide_platform_test.XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }
  std::string path(const char* name) { return (root / name).string(); }
  void put(const char* name, const std::string& bytes) { std::ofstream(root / name, std::ios::binary) << bytes; }
  std::string get(const char* name) {
    std::ifstream in(root / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string read_all(const char* name, const char* mode, bool* crlf = nullptr) {
    IdeFilePtr f(file_open(path(name).c_str(), mode));
    EXPECT_NE(nullptr, f) << name;
    if (!f) return "";
    std::string out;
    for (int c; (c = file_getc(f.get())) >= 0;) out += static_cast<char>(c);
    if (crlf) *crlf = file_first_line_crlf(f.get());
    return out;
  }
  fs::path root;
};

TEST_F(FileTest, TextReadDropsCarriageReturnsAndEndsAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::string text;
    bool crlf;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n", true},
      {"a\nb\r\n", "a\nb\n", false},
      {"a\r\nb\x1azzz\n", "a\nb", true},
      {"\x1a" "abc", "", false},
      {"a\rb\n", "ab\n", false},
      {"no end", "no end", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    put("t.txt", c.bytes);
    bool crlf = !c.crlf;
    EXPECT_EQ(c.text, read_all("t.txt", "r", &crlf));
    EXPECT_EQ(c.crlf, crlf);
    EXPECT_EQ(c.bytes, read_all("t.txt", "rb")) << "binary mode keeps every byte";
  }
}

TEST_F(FileTest, TextWriteLineEnds) {
  {
    IdeFilePtr f(file_open(path("w.txt").c_str(), "$w"));
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, file_puts(f.get(), "a\nb\n"));
  }
  EXPECT_EQ("a\r\nb\r\n", get("w.txt"));  // a new file gets CR LF
  {
    IdeFilePtr f(file_open(path("w.txt").c_str(), "w"));
    f->write_crlf = false;  // the loaded file had LF line ends
    file_puts(f.get(), "a\nb\n");
    file_putc('c', f.get());
  }
  EXPECT_EQ("a\nb\nc", get("w.txt"));
  IdeFile* f = file_open(path("w.txt").c_str(), "w");
  EXPECT_EQ(0, file_close(f));
  EXPECT_EQ("", get("w.txt"));  // emptied
}

TEST_F(FileTest, WriteErrorsAreReportedAtClose) {
  IdeFile* f = file_open("/dev/full", "w");
  ASSERT_NE(nullptr, f);
  std::string big(100000, 'x');
  file_write(f, big.data(), big.size());
  EXPECT_EQ(-1, file_close(f));
}

TEST_F(FileTest, OpenFailures) {
  EXPECT_EQ(nullptr, file_open(path("missing").c_str(), "r"));
  EXPECT_EQ(nullptr, file_open(root.c_str(), "r"));  // a directory
  EXPECT_EQ(nullptr, file_open(path("no/such/dir").c_str(), "w"));
}

TEST_F(FileTest, LinesAreCutAtTheirCapacity) {
  put("l.txt", "abcdefgh\r\nij\n");
  IdeFilePtr f(file_open(path("l.txt").c_str(), "r"));
  char line[6];
  std::vector<std::string> lines;
  while (file_gets(f.get(), line, sizeof line)) lines.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"abcde", "fgh", "ij"}), lines);
  put("l.txt", "abcde\nfghij\r\nk");
  IdeFilePtr g(file_open(path("l.txt").c_str(), "r"));
  lines.clear();
  while (file_gets(g.get(), line, sizeof line)) lines.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"abcde", "fghij", "k"}), lines);
}

TEST(Wildcards, Matching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.c", "prog.c", true},     {"*.c", "prog.cpp", false}, {"*.*", "Makefile", true},
      {"*.*", "a.b.c", true},      {"*", "anything", true},    {"?.c", "a.c", true},
      {"?.c", "ab.c", false},      {"p*g.c", "prog.c", true},  {"p*g.c", "pg.c", true},
      {"*.IDE", "DOS.IDE", true},  {"*.IDE", "dos.ide", false}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},  {"", "", true},             {"abc", "abc", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name)) << c.pattern << " " << c.name;
  EXPECT_TRUE(has_wildcards("a*"));
  EXPECT_TRUE(has_wildcards("a?"));
  EXPECT_FALSE(has_wildcards("a.c"));
}

TEST_F(FileTest, FindListsRegularVisibleFiles) {
  put("a.c", "");
  put("b.c", "");
  put(".h.c", "");
  put("c.h", "");
  fs::create_directory(root / "d.c");
  fs::create_directory(root / "sub");
  put("sub/e.c", "");
  std::set<std::string> found;
  FileSearch search;
  std::string name;
  for (bool more = find_first((root.string() + "/*.c").c_str(), search, name); more; more = find_next(search, name))
    found.insert(name);
  EXPECT_EQ((std::set<std::string>{"a.c", "b.c"}), found);
  FileSearch none;
  EXPECT_FALSE(find_first((root.string() + "/*.q").c_str(), none, name));
  FileSearch missing;
  EXPECT_FALSE(find_first("/no/such/dir/*", missing, name));
}

TEST(CodePage437, Glyphs) {
  EXPECT_EQ(0x221Au, cp437_unicode(0xFB));  // the square root sign, as the code page has it
  EXPECT_EQ(0x2500u, cp437_unicode(0xC4));
  EXPECT_EQ(0x2554u, cp437_unicode(0xC9));
  EXPECT_EQ(0x00A0u, cp437_unicode(0xFF));
  EXPECT_EQ(0x00C7u, cp437_unicode(0x80));
  EXPECT_EQ(0x263Au, cp437_unicode(0x01));
  EXPECT_EQ(0x0020u, cp437_unicode(0x00));
  EXPECT_EQ(static_cast<uint32_t>('A'), cp437_unicode('A'));
  for (int b = 0x80; b < 0x100; ++b)
    EXPECT_EQ(b, unicode_to_cp437_byte(cp437_unicode(static_cast<uint8_t>(b)))) << b;
  EXPECT_EQ(0xFB, unicode_to_cp437_byte(0x221A));  // the square-root sign too
  EXPECT_EQ(-1, unicode_to_cp437_byte(0x20AC));
}

// The terminal back end on a pseudo-terminal: a frame sends only the cells that changed, in
// their colours and as Unicode glyphs; an idle frame sends nothing.
// Runs `draw` with the terminal back end on a pseudo-terminal of `columns` x `rows` (80 x 25
// unless given); returns everything the terminal received and the child's wait status. On a
// larger one the screen follows the terminal (SETTINGS TERMSIZE) and has its size.
struct PtyRun {
  std::string out;
  int status = 0;
};
PtyRun draw_on_pty(const std::function<void()>& draw, int columns = 80, int rows = 25) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  PtyRun run;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    run.status = -1;
    return run;
  }
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::string error;
    if (!terminal_start(error)) _exit(2);
    screen.follows_display = columns != 80 || rows != 25;
    screen_take_wanted_size();
    if (screen.columns != columns || screen.rows != rows) _exit(3);
    draw();
    terminal_stop();
    _exit(0);
  }
  char buffer[4096];
  for (;;) {
    struct pollfd fd {master, POLLIN, 0};
    if (poll(&fd, 1, 5000) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.out.append(buffer, static_cast<size_t>(n));
  }
  waitpid(child, &run.status, 0);
  close(master);
  return run;
}

TEST(TerminalBackend, FramesSendOnlyChangedCells) {
  PtyRun run = draw_on_pty([] {
    auto mark = [](const char* text) { (void)!write(STDOUT_FILENO, text, std::strlen(text)); };
    screen_clear(0x07);
    screen_cell(0, 0) = make_cell('A', 0x1E);
    screen_present();
    mark("<M1>");
    screen_cell(3, 5) = make_cell(0xC4, 0x70);
    screen_present();
    mark("<M2>");
    screen_present();
    mark("<M3>");
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  const std::string& out = run.out;
  size_t m1 = out.find("<M1>"), m2 = out.find("<M2>"), m3 = out.find("<M3>");
  ASSERT_NE(std::string::npos, m3) << out;
  std::string first = out.substr(0, m1), second = out.substr(m1 + 4, m2 - m1 - 4), third = out.substr(m2 + 4, m3 - m2 - 4);
  // An SGR sequence that sets `n` among its parameters.
  auto sets = [](const std::string& text, int n) {
    std::regex sgr("\x1b\\[([0-9;]*;)?" + std::to_string(n) + "(;[0-9;]*)?m");
    return std::regex_search(text, sgr);
  };
  EXPECT_TRUE(sets(first, 93)) << "light yellow foreground";
  EXPECT_TRUE(sets(first, 44)) << "blue background";
  size_t erased_rows = 0;
  for (size_t at = 0; (at = first.find("\x1b[K", at)) != std::string::npos; ++at) ++erased_rows;
  EXPECT_TRUE(first.size() > 2000u || erased_rows >= 24) << "the first frame draws every row";
  EXPECT_NE(std::string::npos, second.find("\x1b[4;6H")) << "row 4, column 6";
  EXPECT_NE(std::string::npos, second.find("\xE2\x94\x80")) << "C4h as U+2500";
  EXPECT_TRUE(sets(second, 30)) << "black foreground";
  EXPECT_TRUE(sets(second, 47)) << "white background";
  EXPECT_LT(second.size(), 64u) << "one changed cell, not a whole screen";
  EXPECT_EQ("", third) << "an idle frame sends nothing";
}

// FBh is the square root sign except inside the screen's check-mark area (a list's marks).
TEST(TerminalBackend, CheckMarksOnlyInsideTheirArea) {
  PtyRun run = draw_on_pty([] {
    auto mark = [](const char* text) { (void)!write(STDOUT_FILENO, text, std::strlen(text)); };
    screen_clear(0x07);
    screen_cell(5, 10) = make_cell(0xFB, 0x07);
    screen_present();
    mark("<M1>");
    screen.check_marks = CellArea{2, 1, 6, 79};
    screen_present();
    mark("<M2>");
    screen.check_marks = CellArea{};
    screen_present();
    mark("<M3>");
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  const std::string& out = run.out;
  size_t m1 = out.find("<M1>"), m2 = out.find("<M2>"), m3 = out.find("<M3>");
  ASSERT_NE(std::string::npos, m3) << out;
  const std::string frames[] = {out.substr(0, m1), out.substr(m1 + 4, m2 - m1 - 4), out.substr(m2 + 4, m3 - m2 - 4)};
  const std::string root = "\xE2\x88\x9A", check = "\xE2\x9C\x93";
  EXPECT_NE(std::string::npos, frames[0].find(root));
  EXPECT_EQ(std::string::npos, frames[0].find(check));
  EXPECT_NE(std::string::npos, frames[1].find(check)) << "inside the area";
  EXPECT_EQ(std::string::npos, frames[1].find(root));
  EXPECT_NE(std::string::npos, frames[2].find(root)) << "the area gone";
}

// Terminal input through the back end: sequences become BIOS words, a lone ESC is the ESC key
// once the short wait has passed, and the meta-less Alt is ESC and a letter.
TEST(TerminalBackend, InputBecomesKeyWords) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::string error;
    if (!terminal_start(error)) _exit(2);
    (void)!write(STDOUT_FILENO, "<READY>", 7);
    uint16_t words[4];
    for (auto& w : words) w = screen_read_key();
    terminal_stop();
    char line[64];
    std::snprintf(line, sizeof line, "<%04X %04X %04X %04X>", words[0], words[1], words[2], words[3]);
    (void)!write(STDOUT_FILENO, line, std::strlen(line));
    _exit(0);
  }
  std::string out;
  char buffer[4096];
  auto drain = [&](int ms) {
    struct pollfd fd {master, POLLIN, 0};
    while (poll(&fd, 1, ms) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  while (out.find("<READY>") == std::string::npos && drain(2000)) {
  }
  auto send = [&](const char* bytes, int pause_ms) {
    (void)!write(master, bytes, std::strlen(bytes));
    drain(pause_ms);
  };
  send("\x1b[A", 100);
  send("\x1b", 200);  // nothing follows: ESC
  send("\x1bx", 100);  // together: Alt+X
  send("\x1b[1;5D", 100);
  drain(2000);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_NE(std::string::npos, out.find("<4800 011B 2D00 7300>")) << out.substr(out.size() > 40 ? out.size() - 40 : 0);
}

// Below 80 x 25 the back end shows only a notice, wrapped to the width; keys typed while it
// shows are dropped, and keys after the terminal is enlarged arrive again.
TEST(TerminalBackend, SmallTerminalNoticeWrapsAndDropsKeys) {
  struct winsize size {};
  size.ws_row = 20;
  size.ws_col = 40;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::string error;
    if (!terminal_start(error)) _exit(2);
    screen_clear(0x07);
    screen_present();
    (void)!write(STDOUT_FILENO, "<READY>", 7);
    uint16_t word = screen_read_key();
    terminal_stop();
    char line[16];
    std::snprintf(line, sizeof line, "<KEY %04X>", word);
    (void)!write(STDOUT_FILENO, line, std::strlen(line));
    _exit(0);
  }
  std::string out;
  char buffer[4096];
  auto drain = [&](int ms) {
    struct pollfd fd {master, POLLIN, 0};
    while (poll(&fd, 1, ms) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  while (out.find("<READY>") == std::string::npos && drain(2000)) {
  }
  size_t ready = out.find("<READY>");
  (void)!write(master, "abc\x1b[B", 6);  // typed at the notice: lost
  drain(300);
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  drain(300);
  (void)!write(master, "\x1b[A", 3);
  drain(2000);
  int status = 0;
  if (waitpid(child, &status, WNOHANG) != child) {
    kill(child, SIGKILL);  // still waiting for a key: the Up was dropped too
    waitpid(child, &status, 0);
  }
  close(master);
  ASSERT_NE(std::string::npos, ready) << out;

  // The notice as a terminal shows it: every row within the 40 columns, no word lost.
  VtScreen vt;
  vt.feed(out.substr(0, ready));
  std::string joined;
  for (int row = 0; row < VtScreen::ROWS; ++row) {
    std::string text = vt.row_text(row);
    EXPECT_LE(text.size(), 40u) << "row " << row << ": '" << text << "'";
    if (!text.empty()) joined += (joined.empty() ? "" : " ") + text;
  }
  EXPECT_EQ("TAMRIDE needs a terminal of 80 x 25; this one is 40 x 20. Please enlarge it.", joined);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_NE(std::string::npos, out.find("<KEY 4800>")) << "the first key after the resize is Up; saw "
                                                      << out.substr(out.size() > 40 ? out.size() - 40 : 0);
}

// Frames of changing cells, as a terminal emulator shows them: however the back end shortens its
// output (skipped runs, erased row tails, relative moves, changed colour parts only), every cell,
// colour and the cursor must come out as the cell screen holds them.
void random_frame(std::mt19937& random) {
  static const uint8_t attributes[] = {0x07, 0x1E, 0x70, 0x4F, 0x17};
  int changes = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < changes; ++i) {
    int row = static_cast<int>(random() % screen.rows);
    int column = static_cast<int>(random() % screen.columns);
    int length = random() % 4 == 0 ? screen.columns - column : 1 + static_cast<int>(random() % 20);
    uint8_t attribute = attributes[random() % 5];
    bool blank = random() % 3 == 0;
    for (int c = column; c < screen.columns && c < column + length; ++c) {
      uint8_t ch = blank ? ' ' : static_cast<uint8_t>(random() % 8 == 0 ? 0xC4 : 'a' + random() % 26);
      screen_cell(row, c) = make_cell(ch, attribute);
    }
  }
  screen.cursor_row = static_cast<uint8_t>(random() % screen.rows);
  screen.cursor_column = static_cast<uint8_t>(random() % screen.columns);
}

// Every cell of the terminal emulator as the cell screen holds it, within `columns` x `rows`.
int wrong_cells(const VtScreen& vt, int frame, int columns, int rows) {
  int wrong = 0;
  for (int row = 0; row < rows && wrong < 3; ++row)
    for (int column = 0; column < columns && wrong < 3; ++column) {
      uint16_t cell = screen_cell(row, column);
      VtCell shown = vt.cell(row, column);
      if (shown.ch != cell_char(cell) || shown.attr != cell_attribute(cell)) {
        ++wrong;
        ADD_FAILURE() << "frame " << frame << ", row " << row << ", column " << column << ": expected char "
                      << int(cell_char(cell)) << " attr " << int(cell_attribute(cell)) << ", saw char "
                      << int(shown.ch) << " attr " << int(shown.attr);
      }
    }
  return wrong;
}

struct TerminalSize {
  int columns, rows;
};
void PrintTo(const TerminalSize& size, std::ostream* out) { *out << size.columns << "x" << size.rows; }
class TerminalFrames : public ::testing::TestWithParam<TerminalSize> {};
INSTANTIATE_TEST_SUITE_P(Sizes, TerminalFrames, ::testing::Values(TerminalSize{80, 25}, TerminalSize{120, 40}, TerminalSize{200, 60}),
                         [](const ::testing::TestParamInfo<TerminalSize>& info) {
                           return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
                         });

TEST_P(TerminalFrames, ShowTheCellScreenExactly) {
  constexpr int FRAMES = 60;
  constexpr unsigned SEED = 1234;
  const TerminalSize size = GetParam();
  PtyRun run = draw_on_pty(
      [] {
        std::mt19937 random(SEED);
        screen_clear(0x07);
        for (int frame = 0; frame < FRAMES; ++frame) {
          random_frame(random);
          screen_present();
          (void)!write(STDOUT_FILENO, "<F>", 3);
        }
      },
      size.columns, size.rows);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  const std::string& out = run.out;

  // The same frames again, here, to compare with what the emulator shows after each one.
  headless_reset();
  headless_set_display_size(size.columns, size.rows);
  screen.follows_display = true;
  screen_take_wanted_size();
  std::mt19937 random(SEED);
  screen_clear(0x07);
  VtScreen vt(size.rows, size.columns);
  size_t from = 0;
  for (int frame = 0; frame < FRAMES; ++frame) {
    random_frame(random);
    size_t mark = out.find("<F>", from);
    ASSERT_NE(std::string::npos, mark) << "frame " << frame << " missing";
    vt.feed(std::string_view(out).substr(from, mark - from));
    from = mark + 3;
    ASSERT_EQ(0, wrong_cells(vt, frame, size.columns, size.rows));
    EXPECT_EQ(screen.cursor_row, vt.cursor_row()) << "frame " << frame;
    EXPECT_EQ(screen.cursor_column, vt.cursor_column()) << "frame " << frame;
  }
}

// Frames in which blocks of rows move up or down by whole lines (as the edit window, the browser
// and the log scroll), with new rows coming in and a few other changes: the terminal must show
// the cell screen exactly, and a one-line scroll of a window must cost a fraction of its repaint.
std::string shown_bytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += c == 0x1b ? std::string("\\e") : c < 32 ? "^" + std::string(1, char(c + 64)) : std::string(1, char(c));
  return out;
}

void scrolling_frame(std::mt19937& random, int frame) {
  static const uint8_t attributes[] = {0x07, 0x1E, 0x17, 0x70};
  const int columns = screen.columns, rows = screen.rows;
  auto fill_row = [&](int row) {
    const uint8_t attribute = attributes[random() % 4];
    const int length = static_cast<int>(random() % columns);
    for (int c = 0; c < columns; ++c)
      screen_cell(row, c) = make_cell(c < length ? static_cast<uint8_t>('a' + random() % 26) : ' ', attribute);
  };
  if (frame == 0) {
    for (int r = 0; r < rows; ++r) fill_row(r);
    return;
  }
  // A window of rows top..bottom moves by `shift` lines (up when positive).
  const int top = static_cast<int>(random() % 3), bottom = rows - 1 - static_cast<int>(random() % 3);
  const int height = bottom - top + 1;
  int shift = 1 + static_cast<int>(random() % (frame % 3 == 0 ? height - 1 : 3));
  if (random() % 2) shift = -shift;
  std::vector<uint16_t> moved(static_cast<size_t>(rows * columns));
  for (int r = top; r <= bottom; ++r) {
    const int source = r + shift;
    for (int c = 0; c < columns; ++c)
      moved[static_cast<size_t>(r * columns + c)] = source >= top && source <= bottom ? screen_cell(source, c) : 0;
  }
  for (int r = top; r <= bottom; ++r) {
    const int source = r + shift;
    if (source >= top && source <= bottom)
      for (int c = 0; c < columns; ++c) screen_cell(r, c) = moved[static_cast<size_t>(r * columns + c)];
    else
      fill_row(r);
  }
  if (random() % 2) screen_cell(static_cast<int>(random() % rows), static_cast<int>(random() % columns)) = make_cell('#', 0x4F);
  screen.cursor_row = static_cast<uint8_t>(random() % rows);
  screen.cursor_column = static_cast<uint8_t>(random() % columns);
}

TEST_P(TerminalFrames, ScrolledShowTheCellScreenExactly) {
  constexpr int FRAMES = 80;
  constexpr unsigned SEED = 4321;
  const TerminalSize size = GetParam();
  PtyRun run = draw_on_pty(
      [] {
        std::mt19937 random(SEED);
        screen_clear(0x07);
        for (int frame = 0; frame < FRAMES; ++frame) {
          scrolling_frame(random, frame);
          screen_present();
          (void)!write(STDOUT_FILENO, "<F>", 3);
        }
        // Rows 1 to the last but one up by one line, a new row there: what Down at the bottom of
        // the edit window does.
        const int last = screen.rows - 2;
        for (int r = 1; r < last; ++r)
          for (int c = 0; c < screen.columns; ++c) screen_cell(r, c) = screen_cell(r + 1, c);
        for (int c = 0; c < screen.columns; ++c) screen_cell(last, c) = make_cell(c < 40 ? 'z' : ' ', 0x07);
        screen_present();
        (void)!write(STDOUT_FILENO, "<S>", 3);
      },
      size.columns, size.rows);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  const std::string& out = run.out;
  headless_reset();
  headless_set_display_size(size.columns, size.rows);
  screen.follows_display = true;
  screen_take_wanted_size();
  std::mt19937 random(SEED);
  screen_clear(0x07);
  VtScreen vt(size.rows, size.columns);
  size_t from = 0;
  for (int frame = 0; frame < FRAMES; ++frame) {
    scrolling_frame(random, frame);
    size_t mark = out.find("<F>", from);
    ASSERT_NE(std::string::npos, mark) << "frame " << frame << " missing";
    const std::string_view part = std::string_view(out).substr(from, mark - from);
    vt.feed(part);
    from = mark + 3;
    ASSERT_EQ(0, wrong_cells(vt, frame, size.columns, size.rows));
    EXPECT_EQ(screen.cursor_row, vt.cursor_row()) << "frame " << frame;
    EXPECT_EQ(screen.cursor_column, vt.cursor_column()) << "frame " << frame;
  }
  const size_t last = out.find("<S>", from);
  ASSERT_NE(std::string::npos, last);
  // The region command, the scroll and one row of 40 characters with its erase and moves.
  EXPECT_LT(last - from, 80u) << "a one-line scroll of " << size.rows - 2 << " rows: "
                               << shown_bytes(out.substr(from, last - from));
}

// Every cell of the screen from `random`.
void fill_screen(std::mt19937& random) {
  static const uint8_t attributes[] = {0x07, 0x1E, 0x70, 0x4F, 0x17};
  for (int r = 0; r < screen.rows; ++r)
    for (int c = 0; c < screen.columns; ++c)
      screen_cell(r, c) = make_cell(static_cast<uint8_t>(random() % 5 == 0 ? ' ' : 'a' + random() % 26), attributes[random() % 5]);
  screen.cursor_row = static_cast<uint8_t>(random() % screen.rows);
  screen.cursor_column = static_cast<uint8_t>(random() % screen.columns);
}

// A screen that follows the terminal through a shrink and a growth. Until the screen takes the
// new size (the IDE waits for that until no pop-up is open) a smaller terminal shows the part of
// it that fits, exactly and without a row running into the next, and a larger one shows it at
// its top left; after that the terminal shows the whole screen again.
TEST(TerminalBackend, AScreenThatFollowsTheTerminalThroughResizes) {
  constexpr unsigned SEED = 77;
  struct winsize size {};
  size.ws_row = 40;
  size.ws_col = 120;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::string error;
    if (!terminal_start(error)) _exit(2);
    auto mark = [](const char* text) { (void)!write(STDOUT_FILENO, text, std::strlen(text)); };
    screen.follows_display = true;
    std::mt19937 random(SEED);
    for (const char* step : {"<A>", "<C>", "<E>"}) {
      screen_take_wanted_size();
      fill_screen(random);
      screen_present();
      mark(step);
      if (step[1] == 'E') break;
      screen_read_key();  // sent once the terminal has its next size
      screen_present();
      mark(step[1] == 'A' ? "<B>" : "<D>");
    }
    terminal_stop();
    _exit(0);
  }
  std::string out;
  char buffer[4096];
  auto drain_until = [&](const char* mark) {
    while (out.find(mark) == std::string::npos) {
      struct pollfd fd {master, POLLIN, 0};
      if (poll(&fd, 1, 5000) <= 0) return false;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  auto resize = [&](int columns, int rows) {
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master, TIOCSWINSZ, &size);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)!write(master, "x", 1);
  };
  const bool a = drain_until("<A>");
  if (a) resize(100, 30);
  const bool c = a && drain_until("<C>");
  if (c) resize(200, 60);
  const bool e = c && drain_until("<E>");
  int status = 0;
  if (!e) kill(child, SIGKILL);
  waitpid(child, &status, 0);
  close(master);
  ASSERT_TRUE(e) << "the steps did not all come: " << shown_bytes(out.substr(out.size() > 200 ? out.size() - 200 : 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  auto part = [&](const char* from, const char* to) {
    const size_t begin = from ? out.find(from) + 3 : 0;
    return std::string_view(out).substr(begin, out.find(to) - begin);
  };
  // The same screens here; each terminal size gets an emulator of its own, fed from the full
  // repaint that follows the resize.
  headless_reset();
  screen.follows_display = true;
  std::mt19937 random(SEED);
  headless_set_display_size(120, 40);
  screen_take_wanted_size();
  fill_screen(random);
  VtScreen at_120(40, 120);
  at_120.feed(part(nullptr, "<A>"));
  EXPECT_EQ(0, wrong_cells(at_120, 0, 120, 40)) << "120 x 40";
  VtScreen at_100(30, 100);
  at_100.feed(part("<A>", "<B>"));
  EXPECT_EQ(0, wrong_cells(at_100, 1, 100, 30)) << "the 120 x 40 screen cut to a 100 x 30 terminal";
  headless_set_display_size(100, 30);
  screen_take_wanted_size();
  fill_screen(random);
  at_100.feed(part("<B>", "<C>"));
  EXPECT_EQ(0, wrong_cells(at_100, 2, 100, 30)) << "the screen at 100 x 30";
  EXPECT_EQ(screen.cursor_row, at_100.cursor_row());
  EXPECT_EQ(screen.cursor_column, at_100.cursor_column());
  VtScreen at_200(60, 200);
  at_200.feed(part("<C>", "<D>"));
  EXPECT_EQ(0, wrong_cells(at_200, 3, 100, 30)) << "the 100 x 30 screen at the top left of 200 x 60";
  headless_set_display_size(200, 60);
  screen_take_wanted_size();
  fill_screen(random);
  at_200.feed(part("<D>", "<E>"));
  EXPECT_EQ(0, wrong_cells(at_200, 4, 200, 60)) << "the screen at 200 x 60";
}

// The size the screen takes: 80 x 25 unless it follows the display, then the display's within
// 80 x 25 and the largest screen; cells in both sizes keep their place, new ones are blank.
TEST(Headless, TheScreenTakesTheSizeWanted) {
  headless::start();
  headless_set_display_size(200, 60);
  EXPECT_FALSE(screen_size_changed()) << "not following the display";
  screen.follows_display = true;
  const struct {
    int columns, rows, want_columns, want_rows;
  } cases[] = {{200, 60, 200, 60}, {120, 40, 120, 40}, {60, 20, 80, 25}, {300, 150, SCREEN_MAX_COLUMNS, SCREEN_MAX_ROWS},
               {81, 26, 81, 26}, {80, 25, 80, 25}};
  for (const auto& c : cases) {
    headless_set_display_size(c.columns, c.rows);
    int columns = 0, rows = 0;
    screen_size_wanted(columns, rows);
    EXPECT_EQ(c.want_columns, columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(c.want_rows, rows) << c.columns << "x" << c.rows;
  }
  // Growing and shrinking move the rows to the new stride; the cursor stays inside.
  headless_set_display_size(80, 25);
  screen_take_wanted_size();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) screen_cell(r, c) = make_cell(static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r));
  screen.cursor_row = 24;
  screen.cursor_column = 79;
  headless_set_display_size(120, 40);
  EXPECT_TRUE(screen_size_changed());
  EXPECT_TRUE(screen_take_wanted_size());
  EXPECT_FALSE(screen_take_wanted_size()) << "nothing left to change";
  ASSERT_EQ(120, screen.columns);
  ASSERT_EQ(40, screen.rows);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 120; ++c) {
      const uint16_t kept = r < 25 && c < 80 ? make_cell(static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r)) : make_cell(' ', 0x07);
      ASSERT_EQ(kept, screen_cell(r, c)) << r << "," << c;
    }
  headless_set_display_size(90, 30);
  screen_take_wanted_size();
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 90; ++c) {
      const uint16_t kept = r < 25 && c < 80 ? make_cell(static_cast<uint8_t>('a' + (r + c) % 26), static_cast<uint8_t>(r)) : make_cell(' ', 0x07);
      ASSERT_EQ(kept, screen_cell(r, c)) << r << "," << c;
    }
  screen.cursor_row = 29;
  screen.cursor_column = 89;
  headless_set_display_size(80, 25);
  screen_take_wanted_size();
  EXPECT_EQ(24, screen.cursor_row);
  EXPECT_EQ(79, screen.cursor_column);
  EXPECT_EQ(make_cell('a' + (24 + 79) % 26, 24), screen_cell(24, 79));
  headless::start();
  EXPECT_EQ(80, screen.columns) << "a reset puts the PC's screen back";
  EXPECT_FALSE(screen.follows_display);
}

TEST(Headless, KeysCellsAndStarvation) {
  headless::start();
  EXPECT_EQ(make_cell(' ', 0x07), screen_cell(24, 79));
  headless::keys({0x1E61});
  EXPECT_TRUE(screen_key_waiting());
  EXPECT_EQ(0x1E61, screen_read_key());
  EXPECT_EQ(0, headless::starved());
  EXPECT_EQ(BIOS_ESC, screen_read_key());  // nothing queued: ESC, counted
  EXPECT_EQ(1, headless::starved());
  screen_bell();
  EXPECT_EQ(1, headless::bells());
  headless::start();
  EXPECT_EQ(0, headless::bells());
}

}  // namespace
