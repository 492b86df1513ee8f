// Platform services: text and binary files, wildcard search, code page 437, the headless screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <random>
#include <regex>
#include <string>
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
// Runs `draw` with the terminal back end on an 80 x 25 pseudo-terminal; returns everything the
// terminal received and the child's wait status.
struct PtyRun {
  std::string out;
  int status = 0;
};
PtyRun draw_on_pty(const std::function<void()>& draw) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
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
    int row = static_cast<int>(random() % SCREEN_ROWS);
    int column = static_cast<int>(random() % SCREEN_COLUMNS);
    int length = random() % 4 == 0 ? SCREEN_COLUMNS - column : 1 + static_cast<int>(random() % 20);
    uint8_t attribute = attributes[random() % 5];
    bool blank = random() % 3 == 0;
    for (int c = column; c < SCREEN_COLUMNS && c < column + length; ++c) {
      uint8_t ch = blank ? ' ' : static_cast<uint8_t>(random() % 8 == 0 ? 0xC4 : 'a' + random() % 26);
      screen_cell(row, c) = make_cell(ch, attribute);
    }
  }
  screen.cursor_row = static_cast<uint8_t>(random() % SCREEN_ROWS);
  screen.cursor_column = static_cast<uint8_t>(random() % SCREEN_COLUMNS);
}

TEST(TerminalBackend, FramesShowTheCellScreenExactly) {
  constexpr int FRAMES = 60;
  constexpr unsigned SEED = 1234;
  PtyRun run = draw_on_pty([] {
    std::mt19937 random(SEED);
    screen_clear(0x07);
    for (int frame = 0; frame < FRAMES; ++frame) {
      random_frame(random);
      screen_present();
      (void)!write(STDOUT_FILENO, "<F>", 3);
    }
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  const std::string& out = run.out;

  // The same frames again, here, to compare with what the emulator shows after each one.
  std::mt19937 random(SEED);
  screen_clear(0x07);
  VtScreen vt;
  size_t from = 0;
  for (int frame = 0; frame < FRAMES; ++frame) {
    random_frame(random);
    size_t mark = out.find("<F>", from);
    ASSERT_NE(std::string::npos, mark) << "frame " << frame << " missing";
    vt.feed(std::string_view(out).substr(from, mark - from));
    from = mark + 3;
    int wrong = 0;
    for (int row = 0; row < SCREEN_ROWS && wrong < 3; ++row)
      for (int column = 0; column < SCREEN_COLUMNS && wrong < 3; ++column) {
        uint16_t cell = screen_cell(row, column);
        VtCell shown = vt.cell(row, column);
        if (shown.ch != cell_char(cell) || shown.attr != cell_attribute(cell)) {
          ++wrong;
          ADD_FAILURE() << "frame " << frame << ", row " << row << ", column " << column << ": expected char "
                        << int(cell_char(cell)) << " attr " << int(cell_attribute(cell)) << ", saw char "
                        << int(shown.ch) << " attr " << int(shown.attr);
        }
      }
    ASSERT_EQ(0, wrong);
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
  auto fill_row = [&](int row) {
    const uint8_t attribute = attributes[random() % 4];
    const int length = static_cast<int>(random() % SCREEN_COLUMNS);
    for (int c = 0; c < SCREEN_COLUMNS; ++c)
      screen_cell(row, c) = make_cell(c < length ? static_cast<uint8_t>('a' + random() % 26) : ' ', attribute);
  };
  if (frame == 0) {
    for (int r = 0; r < SCREEN_ROWS; ++r) fill_row(r);
    return;
  }
  // A window of rows top..bottom moves by `shift` lines (up when positive).
  const int top = static_cast<int>(random() % 3), bottom = SCREEN_ROWS - 1 - static_cast<int>(random() % 3);
  const int height = bottom - top + 1;
  int shift = 1 + static_cast<int>(random() % (frame % 3 == 0 ? height - 1 : 3));
  if (random() % 2) shift = -shift;
  uint16_t moved[SCREEN_ROWS][SCREEN_COLUMNS];
  for (int r = top; r <= bottom; ++r) {
    const int source = r + shift;
    for (int c = 0; c < SCREEN_COLUMNS; ++c)
      moved[r][c] = source >= top && source <= bottom ? screen_cell(source, c) : 0;
  }
  for (int r = top; r <= bottom; ++r) {
    const int source = r + shift;
    if (source >= top && source <= bottom)
      for (int c = 0; c < SCREEN_COLUMNS; ++c) screen_cell(r, c) = moved[r][c];
    else
      fill_row(r);
  }
  if (random() % 2) screen_cell(static_cast<int>(random() % SCREEN_ROWS), static_cast<int>(random() % SCREEN_COLUMNS)) = make_cell('#', 0x4F);
  screen.cursor_row = static_cast<uint8_t>(random() % SCREEN_ROWS);
  screen.cursor_column = static_cast<uint8_t>(random() % SCREEN_COLUMNS);
}

TEST(TerminalBackend, ScrolledFramesShowTheCellScreenExactly) {
  constexpr int FRAMES = 80;
  constexpr unsigned SEED = 4321;
  PtyRun run = draw_on_pty([] {
    std::mt19937 random(SEED);
    screen_clear(0x07);
    for (int frame = 0; frame < FRAMES; ++frame) {
      scrolling_frame(random, frame);
      screen_present();
      (void)!write(STDOUT_FILENO, "<F>", 3);
    }
    // Rows 1 to 23 up by one line, a new row 23: what Down at the bottom of the edit window does.
    for (int r = 1; r < 23; ++r)
      for (int c = 0; c < SCREEN_COLUMNS; ++c) screen_cell(r, c) = screen_cell(r + 1, c);
    for (int c = 0; c < SCREEN_COLUMNS; ++c) screen_cell(23, c) = make_cell(c < 40 ? 'z' : ' ', 0x07);
    screen_present();
    (void)!write(STDOUT_FILENO, "<S>", 3);
  });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  const std::string& out = run.out;
  std::mt19937 random(SEED);
  screen_clear(0x07);
  VtScreen vt;
  size_t from = 0;
  for (int frame = 0; frame < FRAMES; ++frame) {
    scrolling_frame(random, frame);
    size_t mark = out.find("<F>", from);
    ASSERT_NE(std::string::npos, mark) << "frame " << frame << " missing";
    const std::string_view part = std::string_view(out).substr(from, mark - from);
    vt.feed(part);
    from = mark + 3;
    int wrong = 0;
    for (int row = 0; row < SCREEN_ROWS && wrong < 3; ++row)
      for (int column = 0; column < SCREEN_COLUMNS && wrong < 3; ++column) {
        uint16_t cell = screen_cell(row, column);
        VtCell shown = vt.cell(row, column);
        if (shown.ch != cell_char(cell) || shown.attr != cell_attribute(cell)) {
          ++wrong;
          ADD_FAILURE() << "frame " << frame << ", row " << row << ", column " << column << ": expected char "
                        << int(cell_char(cell)) << " attr " << int(cell_attribute(cell)) << ", saw char "
                        << int(shown.ch) << " attr " << int(shown.attr);
        }
      }
    ASSERT_EQ(0, wrong);
    EXPECT_EQ(screen.cursor_row, vt.cursor_row()) << "frame " << frame;
    EXPECT_EQ(screen.cursor_column, vt.cursor_column()) << "frame " << frame;
  }
  const size_t last = out.find("<S>", from);
  ASSERT_NE(std::string::npos, last);
  // The region command, the scroll and one row of 40 characters with its erase and moves.
  EXPECT_LT(last - from, 80u) << "a one-line scroll of 23 rows: " << shown_bytes(out.substr(from, last - from));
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
