// The output log viewer: preparation, drawing, every key, and Enter on a diagnostic.
#include "shell/log.h"

#include "editor/editor.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "shell/build.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/format.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t UP = 0x4800, DOWN = 0x5000, LEFT = 0x4B00, RIGHT = 0x4D00, PGUP = 0x4900,
                   PGDN = 0x5100, HOME = 0x4700, CTRL_PGUP = 0x8400, CTRL_PGDN = 0x7600,
                   F1 = 0x3B00, ENTER = 0x1C0D, ESC = 0x011B;

std::string screen_row(int row) {
  std::string s;
  for (int c = 0; c < SCREEN_COLUMNS; ++c) s += static_cast<char>(cell_char(screen_cell(row, c)));
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string::npos ? 0 : end + 1);
}

// Captures `text` as a program's output would be.
void set_log(const std::string& text) {
  log_reset();
  for (char c : text) log_store(static_cast<unsigned char>(c));
  log_finish();
}

std::string numbered_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

int help_topic_seen = -1;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    reset_ide_state();
    reset_configuration();
    connect_layers();
    log_reset();
    desk.top_line = win_open(0, 0, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE, palette.colors[COLOR_TOP]));
    desk.lower_window = win_open(0, 24, 80, 1,
                                win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_LOWER]));
    desk.edit_window = win_open(0, 1, 80, 23,
                               win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_EDIT]));
    help_topic_seen = -1;
    help_handler = [](int topic) { help_topic_seen = topic; };
  }
  void TearDown() override {
    help_handler = nullptr;
    win_close(desk.edit_window);
    win_close(desk.lower_window);
    win_close(desk.top_line);
  }
  std::vector<std::string> lower_rows() {
    std::vector<std::string> rows;
    for (int r = 21; r < 25; ++r) rows.push_back(screen_row(r));
    return rows;
  }
};

}  // namespace

TEST_F(LogTest, KeysTable) {
  std::string long_line = std::string(90, 'L') + "R";
  struct Case {
    const char* what;
    std::string log;
    std::vector<uint16_t> keys;  // ESC is added
    const char* status;
    std::vector<std::string> rows;  // the four rows of the lower window
  } cases[] = {
      {"empty log", "", {}, "OUTPUT LOG: Line 1 of 1", {"", "*END OF OUTPUT*", "", ""}},
      {"trailing empty lines are dropped", "a\nb\n\n\n", {}, "OUTPUT LOG: Line 1 of 2",
       {"a", "b", "*END OF OUTPUT*", ""}},
      {"leading empty lines are skipped", "\n\nx\n", {}, "OUTPUT LOG: Line 1 of 1", {"x", "*END OF OUTPUT*", "", ""}},
      {"empty lines inside stay", "a\n\nb", {}, "OUTPUT LOG: Line 1 of 3", {"a", "", "b", "*END OF OUTPUT*"}},
      {"Down stops at the end marker", "a\nb\n", {DOWN, DOWN, DOWN, DOWN}, "OUTPUT LOG: Line 3 of 2",
       {"*END OF OUTPUT*", "", "", ""}},
      {"Up stops at the first line", "a\nb\n", {DOWN, UP, UP, UP}, "OUTPUT LOG: Line 1 of 2",
       {"a", "b", "*END OF OUTPUT*", ""}},
      {"PgDn by the window height", numbered_lines(6), {PGDN}, "OUTPUT LOG: Line 5 of 6",
       {"line 4", "line 5", "*END OF OUTPUT*", ""}},
      {"a second PgDn leaves the end marker", numbered_lines(6), {PGDN, PGDN}, "OUTPUT LOG: Line 7 of 6",
       {"*END OF OUTPUT*", "", "", ""}},
      {"PgUp above the height goes back by it", numbered_lines(10), {PGDN, DOWN, PGUP}, "OUTPUT LOG: Line 2 of 10",
       {"line 1", "line 2", "line 3", "line 4"}},
      {"PgUp within the height goes to the top", numbered_lines(10), {DOWN, DOWN, DOWN, DOWN, PGUP},
       "OUTPUT LOG: Line 1 of 10", {"line 0", "line 1", "line 2", "line 3"}},
      {"Ctrl+PgDn shows only the end marker", numbered_lines(10), {CTRL_PGDN}, "OUTPUT LOG: Line 11 of 10",
       {"*END OF OUTPUT*", "", "", ""}},
      {"Ctrl+PgUp goes to the top", numbered_lines(10), {CTRL_PGDN, CTRL_PGUP}, "OUTPUT LOG: Line 1 of 10",
       {"line 0", "line 1", "line 2", "line 3"}},
      {"more than 50 lines: 50 are indexed", numbered_lines(60), {CTRL_PGDN, UP}, "OUTPUT LOG: Line 50 of 50",
       {"line 49", "*END OF OUTPUT*", "", ""}},
      {"Right shifts every line", "abc\nxy\n", {RIGHT, RIGHT}, "OUTPUT LOG: Line 1 of 2",
       {"c", "", "*END OF OUTPUT*", ""}},
      {"Right beyond every line, then Home", "abc\nxy\n", {RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, HOME},
       "OUTPUT LOG: Line 1 of 2", {"abc", "xy", "*END OF OUTPUT*", ""}},
      {"Left undoes Right and stops at 0", "abc\n", {RIGHT, LEFT, LEFT}, "OUTPUT LOG: Line 1 of 1",
       {"abc", "*END OF OUTPUT*", "", ""}},
      {"Down resets the shift", "abc\nxyz\nq\n", {RIGHT, DOWN}, "OUTPUT LOG: Line 2 of 3",
       {"xyz", "q", "*END OF OUTPUT*", ""}},
      {"80 characters of a long line", long_line, {}, "OUTPUT LOG: Line 1 of 1",
       {std::string(80, 'L'), "*END OF OUTPUT*", "", ""}},
      {"a shifted long line", long_line, {RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT, RIGHT},
       "OUTPUT LOG: Line 1 of 1", {std::string(79, 'L') + "R", "*END OF OUTPUT*", "", ""}},
      {"other keys do nothing", "a\n", {0x1E61, ENTER, 0x3C00}, "OUTPUT LOG: Line 1 of 1",
       {"a", "*END OF OUTPUT*", "", ""}},
  };
  for (const auto& c : cases) {
    set_log(c.log);
    for (uint16_t k : c.keys) headless_push_key(k);
    headless_push_key(ESC);
    show_log(true);
    EXPECT_EQ(headless_keys_left(), 0) << c.what;
    EXPECT_EQ(screen_row(0), c.status) << c.what;
    EXPECT_EQ(lower_rows(), c.rows) << c.what;
    EXPECT_EQ(ide.lower_owner, LOWER_LOG) << c.what;
  }
}

TEST_F(LogTest, ColoursTheMarkerAndThePositionIsKept) {
  palette.colors[COLOR_LOWER] = 0x1E;
  palette.colors[COLOR_END_MARK] = 0x4F;
  palette.colors[COLOR_ALERT] = 0x0C;
  desk.lower_window->attribute = 0x1E;
  set_log(numbered_lines(6));
  for (uint16_t k : {DOWN, DOWN, DOWN, DOWN, ESC}) headless_push_key(k);
  show_log(true);
  EXPECT_EQ(cell_attribute(screen_cell(0, 0)), 0x0C);  // status in the alert colour
  EXPECT_EQ(cell_attribute(screen_cell(21, 0)), 0x1E);
  EXPECT_EQ(cell_attribute(screen_cell(23, 0)), 0x4F);   // "*END OF OUTPUT*"
  EXPECT_EQ(cell_attribute(screen_cell(23, 15)), 0x1E);  // the rest of its row
  EXPECT_EQ(cell_attribute(screen_cell(24, 0)), 0x1E);

  // Leaving and coming back keeps the vertical position; without interaction nothing is read
  // and the top line is not written.
  top_line_print(palette.colors[COLOR_TOP], "untouched");
  show_log(false);
  EXPECT_EQ(screen_row(0), "untouched");
  EXPECT_EQ(screen_row(21), "line 4");
  headless_push_key(ESC);
  show_log(true);
  EXPECT_EQ(screen_row(0), "OUTPUT LOG: Line 5 of 6");

  // F1 asks for the log's help topic.
  headless_push_key(F1);
  headless_push_key(ESC);
  show_log(true);
  EXPECT_EQ(help_topic_seen, 19);
}

TEST_F(LogTest, PreparationShortensTheLogForGood) {
  set_log("a\nb\n\n\n");
  EXPECT_EQ(output_log.log_length, 6u);
  LogIndex index;
  prepare_log(output_log, index);
  EXPECT_EQ(output_log.log_length, 3u);
  EXPECT_EQ(index.count, 2u);
  EXPECT_EQ(index.start[0], 0u);
  EXPECT_EQ(index.start[1], 2u);

  // The 50th line is shown up to its end; what follows is out of reach.
  set_log(numbered_lines(55));
  prepare_log(output_log, index);
  EXPECT_EQ(index.count, 50u);
  EXPECT_STREQ(output_log.text + index.start[49], "line 49");
}

TEST(LogDiagnostic, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    unsigned line;
    const char* message;
  } cases[] = {
      {"prog.c(12): undefined symbol", true, "prog.c", 12, "undefined symbol"},
      {"dir/a b.c(3):   spaced", true, "dir/a b.c", 3, "spaced"},
      {"prog.c(7):", true, "prog.c", 7, ""},
      {"prog.c:5: missing ;", true, "prog.c", 5, "missing ;"},
      {"prog.c:5:9: error: bad", true, "prog.c", 5, "error: bad"},
      {"/tmp/t0.TMP:40:x", true, "/tmp/t0.TMP", 40, "x"},
      {"f(x)(2): later pattern", true, "f(x)", 2, "later pattern"},
      {"prog.c(12) no colon", false, "", 0, ""},
      {"prog.c(): empty", false, "", 0, ""},
      {"(3): no name", false, "", 0, ""},
      {":3: no name", false, "", 0, ""},
      {"prog.c:x: not a number", false, "", 0, ""},
      {"Hello, world!", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    Diagnostic d;
    EXPECT_EQ(parse_diagnostic(c.text, d), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.name, c.name) << c.text;
    EXPECT_EQ(d.line, c.line) << c.text;
    EXPECT_EQ(d.message, c.message) << c.text;
  }
}

class LogJumpTest : public LogTest {
 protected:
  fs::path dir, old_cwd;
  void SetUp() override {
    LogTest::SetUp();
    char tmpl[] = "/tmp/tamride-log-XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = fs::current_path();
    fs::current_path(dir);
    std::ofstream("prog.c") << "one\ntwo\nthree\nfour\nfive\n";
    std::snprintf(file_name, sizeof file_name, "prog.c");
    last_build.temp_copy = "tmp/vtAbCdEf/0.TMP";  // the last build's copy of the text
    edit_load(file_name);
    desk.message = nullptr;
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    LogTest::TearDown();
  }
  // The message as the editor will show it (its "%s" filled with the file name).
  std::string shown_message() {
    if (!desk.message) return "";
    char out[FORMAT_LINE_MAX + 1];
    format_text(out, desk.message, file_name);
    return out;
  }
};

TEST_F(LogJumpTest, EnterOnADiagnosticForTheEditedText) {
  struct Case {
    const char* what;
    std::string log;
    std::vector<uint16_t> keys;  // before Enter
    bool jumps;
    unsigned line;
    const char* message;
  } cases[] = {
      {"the compiler's form", "prog.c(3): undefined symbol\n", {}, true, 3, "undefined symbol"},
      {"the other tools' form", "prog.c:4:2: error: bad\n", {}, true, 4, "error: bad"},
      {"the temporary copy", "tmp/vtAbCdEf/0.TMP(2): syntax error\n", {}, true, 2, "syntax error"},
      {"the same file by another path", "./prog.c(5): last\n", {}, true, 5, "last"},
      {"the line in the first row", "VELTA C\nprog.c(1): first\nprog.c(2): second\n", {DOWN, DOWN}, true, 2,
       "second"},
      {"percent signs stay literal", "prog.c(1): bad %d and %s\n", {}, true, 1, "bad %d and %s"},
      {"a line past the end goes to the end", "prog.c(99): far\n", {}, true, 99, "far"},
      {"another file", "other.c(3): not ours\n", {}, false, 0, ""},
      {"not a diagnostic", "Hello, world!\n", {}, false, 0, ""},
      {"the end marker in the first row", "prog.c(3): x\n", {DOWN}, false, 0, ""},
  };
  for (const auto& c : cases) {
    set_log(c.log);
    desk.message = nullptr;
    editor.pending_goto = 0;
    for (uint16_t k : c.keys) headless_push_key(k);
    headless_push_key(ENTER);
    headless_push_key(ESC);
    show_log(true);
    // A jump leaves the viewer at once: the ESC is still waiting.
    EXPECT_EQ(headless_keys_left(), c.jumps ? 1 : 0) << c.what;
    while (headless_keys_left()) get_key();
    if (c.jumps) {
      EXPECT_EQ(editor.pending_goto, line_start(c.line)) << c.what;
      EXPECT_EQ(shown_message(), c.message) << c.what;
    } else {
      EXPECT_EQ(editor.pending_goto, 0) << c.what;
      EXPECT_EQ(desk.message, nullptr) << c.what;
    }
  }
}

TEST_F(LogJumpTest, TheEditorCursorLandsOnTheLine) {
  set_log("prog.c(4): here\n");
  headless_push_key(ENTER);
  show_log(true);
  edit_run(false);
  EXPECT_EQ(editor.cur_line, line_start(4));
}
