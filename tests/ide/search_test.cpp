// The search of the command language with SETTINGS SEARCH: its match shown until the next key,
// the offer to go on from the start at the end of the text, and keystroke macros around that
// question; without the setting the search stays as it was. Also the context lines shown above
// a line jumped to, and Go to line (GTL).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/edit_functions.h"
#include "editor/edit_settings.h"
#include "desk_recorder.h"
#include "editor_fixture.h"
#include "windows/key_map.h"

namespace {

constexpr uint16_t F9 = 0x4300, F10 = 0x4400;  // REP, CMD

std::vector<uint16_t> command(const std::string& text) {
  std::vector<uint16_t> keys{F10};
  for (unsigned char c : text) keys.push_back(char_key_word(c));
  keys.push_back(F10);
  return keys;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    edtest::open_windows();
    edit_settings.search_more = true;
  }
  void TearDown() override { edit_settings = EditSettings{}; }
  // The attributes of `length` cells of an edit window row from `column`.
  static std::vector<uint8_t> attrs(int row, int column, int length) {
    std::vector<uint8_t> out;
    for (int c = column; c < column + length; ++c) out.push_back(headless::attr(1 + row, c));
    return out;
  }
};

TEST_F(Search, TheMatchIsShownUntilTheNextKey) {
  const uint8_t normal = palette.colors[COLOR_EDIT];
  const uint8_t inverse = static_cast<uint8_t>(normal << 4 | normal >> 4);
  edtest::set_text("|ab\nxx ab yy\n");
  edtest::run_keys(command("?ab"));
  EXPECT_EQ(edtest::state(), "ab\nxx |ab yy\n");
  EXPECT_EQ(attrs(1, 0, 8), (std::vector<uint8_t>{normal, normal, normal, inverse, inverse, normal, normal, normal}));
  EXPECT_EQ(attrs(0, 0, 2), (std::vector<uint8_t>{normal, normal})) << "the line searched from is not marked";
  edtest::run_keys({BIOS_RIGHT});
  EXPECT_EQ(attrs(1, 0, 8), std::vector<uint8_t>(8, normal)) << "a key takes the mark away";

  // REP marks the next match; a match over a line end marks both parts.
  edtest::set_text("|ab\nab\n");
  edtest::run_keys(command("?b\na"));
  EXPECT_EQ(attrs(0, 0, 2), (std::vector<uint8_t>{normal, inverse}));
  EXPECT_EQ(attrs(1, 0, 2), (std::vector<uint8_t>{inverse, normal}));

  // Without the setting nothing is marked.
  edit_settings.search_more = false;
  edtest::set_text("|ab\nxx ab yy\n");
  edtest::run_keys(command("?ab"));
  EXPECT_EQ(edtest::state(), "ab\nxx |ab yy\n");
  EXPECT_EQ(attrs(1, 0, 8), std::vector<uint8_t>(8, normal));
}

TEST_F(Search, AtTheEndItOffersToGoOnFromTheStart) {
  struct Case {
    const char* what;
    const char* text;
    const char* find;
    std::vector<uint16_t> answer;  // keys after the command
    const char* state;
    const char* top;
  } cases[] = {
      {"yes", "ab\nab\n|cd\n", "?ab", {char_key_word('y')}, "|ab\nab\ncd\n", "Search went on from the start"},
      {"Y", "xab\n|cd\n", "?ab", {char_key_word('Y')}, "x|ab\ncd\n", "Search went on from the start"},
      {"no", "ab\n|cd\n", "?ab", {char_key_word('n')}, "ab\n|cd\n", "Search stopped at the end of the text"},
      {"ESC", "ab\n|cd\n", "?ab", {BIOS_ESC}, "ab\n|cd\n", "Search stopped at the end of the text"},
      {"only the match the cursor is on", "|ab\ncd\n", "?ab", {char_key_word('y')}, "|ab\ncd\n",
       "Search went on from the start"},
      {"no match anywhere: no question", "ab\n|cd\n", "?zz", {}, "ab\n|cd\n", "Not found"},
      {"a range is searched as it was", "ab\n|cd\n", "2?ab", {}, "ab\n|cd\n", "Not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edtest::set_text(c.text);
    edtest::run_keys(command(c.find) + c.answer);
    EXPECT_EQ(edtest::state(), c.state);
    EXPECT_EQ(headless::row(0), c.top);
    EXPECT_EQ(headless::keys_left(), 0);
  }
  // The question, as it stands while it waits for the answer.
  {
    RecordingBackend rec;
    set_screen_backend(&rec);
    edtest::set_text("ab\n|cd\n");
    for (uint16_t k : command("?ab")) rec.keys({k});
    rec.keys({char_key_word('n'), headless::fkey(8)});
    edit_run(true);
    set_screen_backend(nullptr);
    ASSERT_GE(rec.shots.size(), 2u);
    const Shot& asking = rec.shots[rec.shots.size() - 2];
    EXPECT_EQ(asking.row(0), "Search reached the end of the text: go on from the start (Y/N)?");
    EXPECT_EQ(asking.attr(0, 0), palette.colors[COLOR_ALERT]);
    headless_reset();
  }

  // Without the setting the end is "Not found", and the next key is the editor's.
  edit_settings.search_more = false;
  edtest::set_text("ab\n|cd\n");
  edtest::run_keys(command("?ab") + std::vector<uint16_t>{char_key_word('y')});
  EXPECT_EQ(edtest::state(), "ab\ny|cd\n");
}

TEST_F(Search, AMacroKeepsItsKeysWhileTheQuestionIsAnswered) {
  // Alt+M replays: CMD ?ab CMD, then types X.
  static const char macro[] = "\x96?ab\x96X";
  key_macros[0] = macro;
  const int slot = SLOT_ALT_A + ('M' - 'A');
  const uint8_t saved = key_map[slot];
  key_map[slot] = BIND_MACRO + 0;
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "setting on" : "setting off");
    edit_settings.search_more = on;
    edtest::set_text("ab\n|cd\n");
    // With the setting the answer comes from the keyboard, and the macro goes on after it.
    std::vector<uint16_t> keys{headless::alt('m')};
    if (on) keys.push_back(char_key_word('y'));
    edtest::run_keys(keys);
    EXPECT_EQ(edtest::state(), on ? "X|ab\ncd\n" : "ab\nX|cd\n");
    EXPECT_EQ(headless::keys_left(), 0);
  }
  key_map[slot] = saved;
  key_macros[0] = nullptr;
}

// Lines of a text "line 1\n" to "line N\n", the cursor on line `at`.
std::string numbered(int lines, int at = 1) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += (i == at ? "|line " : "line ") + std::to_string(i) + "\n";
  return text;
}

TEST_F(Search, AJumpShowsTheContextLinesAboveItsLine) {
  struct Case {
    const char* what;
    int context;
    int from;                       // the cursor's line before
    std::vector<uint16_t> keys;
    const char* top_row;            // the edit window's first row afterwards
    int cursor_row;
  } cases[] = {
      {"a line number, no context", 0, 1, command("40"), "line 40", 0},
      {"a line number", 3, 1, command("40"), "line 37", 3},
      {"a search", 3, 1, command("?line 50"), "line 47", 3},
      {"REP walks on", 3, 1, command("?line 5") + std::vector<uint16_t>{F9}, "line 47", 3},
      {"near the start: the lines there are", 3, 30, command("2"), "line 1", 1},
      {"more than the window holds", 40, 1, command("40"), "line 18", 22},
      {"a line in the window stays where it is", 3, 1, command("10"), "line 1", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit_settings.context_lines = c.context;
    edtest::set_text(numbered(60, c.from));
    edtest::run_keys(c.keys);
    EXPECT_EQ(edtest::edit_row(0), c.top_row);
    EXPECT_EQ(editor.cursor_row, c.cursor_row);
    EXPECT_STREQ(edit_check_invariants(), "");
  }
  // A move that is no jump (a page down) shows no context.
  edit_settings.context_lines = 3;
  edtest::set_text(numbered(60));
  edtest::run_keys({BIOS_PGDN});
  EXPECT_EQ(editor.cursor_row, 0);
}

TEST_F(Search, GoToLineAsksForTheLineAndJumps) {
  const int slot = SLOT_ALT_A + ('J' - 'A');
  const uint8_t saved = key_map[slot];
  key_map[slot] = static_cast<uint8_t>(BIND_FUNCTION + FN_GTL);
  edit_settings.context_lines = 3;
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;  // typed in the form
    const char* line;            // the cursor's line afterwards
    int cursor_row;              // its window row: the context lines above a line jumped to
  } cases[] = {
      {"a line", {BIOS_CTRL_PGUP, char_key_word('3'), char_key_word('0'), BIOS_ENTER}, "line 30", 3},
      {"0 is the first line", {BIOS_CTRL_PGUP, char_key_word('0'), BIOS_ENTER}, "line 1", 0},
      {"past the end: the end row", {BIOS_CTRL_PGUP, char_key_word('9'), char_key_word('9'), BIOS_ENTER}, "", 3},
      {"ESC leaves the cursor", {BIOS_CTRL_PGUP, char_key_word('3'), BIOS_ESC}, "line 5", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edtest::set_text(numbered(60, 5));
    edtest::run_keys(std::vector<uint16_t>{headless::alt('j')} + c.keys);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(edit_buffer + editor.cur_line), line_length_at(editor.cur_line)),
              c.line);
    EXPECT_EQ(editor.cursor_row, c.cursor_row);
    EXPECT_EQ(headless::keys_left(), 0);
  }
  // The form: 30 x 3 at (20, 10) as the browser's, offering the cursor's line.
  {
    RecordingBackend rec;
    set_screen_backend(&rec);
    edtest::set_text(numbered(60, 12));
    rec.keys({headless::alt('j'), BIOS_ESC, headless::fkey(8)});
    edit_run(true);
    set_screen_backend(nullptr);
    ASSERT_GE(rec.shots.size(), 2u);
    const Shot& form = rec.shots[1];
    EXPECT_EQ(form.ch(10, 20), 0xDA);
    EXPECT_EQ(form.ch(12, 49), 0xD9);
    EXPECT_EQ(form.text(11, 21, 19), "Line number: 12    ");
    headless_reset();
  }
  key_map[slot] = saved;
}

}  // namespace
