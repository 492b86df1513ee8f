// The browser in the lower window, driven with keys through the recording back end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desk_recorder.h"
#include "editor/browser.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"

namespace {

// After the split the lower window covers rows 21 to 24.
constexpr int lower_top = 21;
constexpr uint8_t text_colour = 0x70, end_colour = 0x1E;

std::string numbered(int count, bool final_lf = true) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += "line " + std::to_string(i) + (i < count || final_lf ? "\n" : "");
  return s;
}

std::string edtest_shown(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Browser : public ::testing::Test {
 protected:
  Recorder rec;
  std::string dir;

  void SetUp() override {
    char name[] = "/tmp/browse_XXXXXX";
    dir = mkdtemp(name);
    browse_reset();
    palette.colors[COLOR_END_MARK] = end_colour;
    headless::open_top_line();
    desk.lower_window = win_open(0, 24, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_LOWER]));
    desk.edit_window = win_open(0, 1, 80, 23, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_EDIT]));
  }
  void TearDown() override {
    browse_reset();
    // The browser leaves the lower window current: close the three from the last opened.
    window_layer.current_window = desk.edit_window;
    win_close(desk.edit_window);
    win_close(desk.lower_window);
    win_close(desk.top_line);
    desk.edit_window = desk.lower_window = desk.top_line = nullptr;
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  std::string file(const std::string& name, const std::string& contents) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // Answers the "Filename:" prompt (preset "*.*") with `path`.
  void answer_prompt(const std::string& path) {
    rec.backend.keys({BIOS_PGUP});
    rec.backend.type(path + "\n");
  }
  void keys(std::initializer_list<uint16_t> words) { rec.backend.keys(words); }
  void type(const std::string& text) { rec.backend.type(text); }
  // Browses `path` with `then` keys, then ESC; the screen as the ESC was read is last().
  int browse(const std::string& path, std::initializer_list<uint16_t> then = {}) {
    answer_prompt(path);
    rec.backend.keys(then);
    rec.backend.keys({BIOS_ESC});
    return browse_run(true);
  }
  const Shot& last() const { return rec.backend.last(); }
  std::string row(int r) const { return last().row(lower_top + r); }
  std::string row_at(int n, int r) const { return rec.backend.shots.at(static_cast<size_t>(n)).row(lower_top + r); }
  std::string top() const { return last().row(0); }
  static std::string status(const std::string& name, const std::string& rest) {
    char line[128];
    std::snprintf(line, sizeof line, "BROWSE: %-42s %s", name.c_str(), rest.c_str());
    return line;
  }
};

TEST_F(Browser, EmptyFileShowsTheEndMarkerAndLine1Of0) {
  std::string path = file("empty", "");
  EXPECT_EQ(browse(path), -1);
  EXPECT_EQ(row(0), "*END OF FILE*");
  EXPECT_EQ(last().attr(lower_top, 0), end_colour);
  EXPECT_EQ(last().attr(lower_top, 13), text_colour) << "the rest of the row is cleared in the text colour";
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(top(), status(path, "Line: 1 of 0, Col: 1"));
  EXPECT_EQ(last().attr(0, 0), text_colour) << "the top line takes the lower window's colour";
  EXPECT_EQ(ide.lower_owner, LOWER_BROWSER);
  EXPECT_EQ(desk.lower_window->top, lower_top);
  EXPECT_EQ(desk.edit_window->height, 20);
}

TEST_F(Browser, LastLineWithAndWithoutLineFeed) {
  browse(file("lf", "abc\ndef\n"));
  EXPECT_EQ(row(0), "abc");
  EXPECT_EQ(row(1), "def");
  EXPECT_EQ(row(2), "*END OF FILE*");
  EXPECT_EQ(row(3), "");
  browse_reset();
  rec.backend.shots.clear();
  browse(file("nolf", "abc\ndef"));
  EXPECT_EQ(row(0), "abc");
  EXPECT_EQ(row(1), "def*END OF FILE*") << "the marker follows the unended line on its row";
  EXPECT_EQ(last().attr(lower_top + 1, 2), text_colour);
  EXPECT_EQ(last().attr(lower_top + 1, 3), end_colour);
  EXPECT_EQ(row(2), "");
}

TEST_F(Browser, DrawingRulesForControlBytesTabsAndCR) {
  // 01h an inverse A, 80h the character FEh, then a tab to column 4; CR takes no column.
  browse(file("bytes", std::string("\x01\x80\tX\n") + "ab\r\n" + "a\rb\tc\n" + "\x1b\x7f\xff\n"));
  const Shot& s = last();
  EXPECT_EQ(s.ch(lower_top, 0), 'A');
  EXPECT_EQ(s.attr(lower_top, 0), 0x07) << "exchanged nibbles of the lower window's colour";
  EXPECT_EQ(s.ch(lower_top, 1), 0xFE);
  EXPECT_EQ(s.attr(lower_top, 1), text_colour);
  EXPECT_EQ(s.text(lower_top, 0, 6), std::string("A\xFE  X "));
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(row(2), "ab  c");
  EXPECT_EQ(s.text(lower_top + 3, 0, 4), "[\xFE\xFE ");
  EXPECT_EQ(s.attr(lower_top + 3, 0), 0x07);
}

TEST_F(Browser, KeysMoveTheView) {
  std::string path = file("ten", numbered(10));
  struct Case {
    std::vector<uint16_t> keys;
    const char* first_row;
    const char* status;
  } cases[] = {
      {{BIOS_DOWN}, "line 2", "Line: 2 of 10, Col: 1"},
      {{BIOS_DOWN, BIOS_UP}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_UP}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_PGDN}, "line 4", "Line: 4 of 10, Col: 1"},
      {{BIOS_PGDN, BIOS_PGDN, BIOS_PGDN}, "line 10", "Line: 10 of 10, Col: 1"},
      {{BIOS_PGDN, BIOS_PGDN, BIOS_PGDN, BIOS_PGDN}, "*END OF FILE*", "Line: 10 of 10, Col: 1"},
      {{BIOS_PGDN, BIOS_PGDN, BIOS_PGDN, BIOS_PGDN, BIOS_PGDN}, "*END OF FILE*", "Line: 10 of 10, Col: 1"},
      {{BIOS_PGDN, BIOS_PGUP}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_PGUP}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_CTRL_PGDN}, "*END OF FILE*", "Line: 10 of 10, Col: 1"},
      {{BIOS_CTRL_PGDN, BIOS_CTRL_PGUP}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_RIGHT}, "ine 1", "Line: 1 of 10, Col: 2"},
      {{BIOS_RIGHT, BIOS_LEFT, BIOS_LEFT}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_END}, "", "Line: 1 of 10, Col: 21"},
      {{BIOS_END, BIOS_HOME, BIOS_HOME}, "line 1", "Line: 1 of 10, Col: 1"},
      {{BIOS_END, BIOS_END, BIOS_CTRL_HOME}, "line 1", "Line: 1 of 10, Col: 1"},
  };
  for (const auto& c : cases) {
    browse_reset();
    rec.backend.shots.clear();
    answer_prompt(path);
    for (uint16_t k : c.keys) rec.backend.queue.push_back(k);
    keys({BIOS_ESC});
    browse_run(true);
    EXPECT_EQ(row(0), c.first_row) << c.status;
    EXPECT_EQ(top(), status(path, c.status));
    if (std::string(c.first_row) == "*END OF FILE*") {
      EXPECT_EQ(row(1), "") << "only the marker: the rows below are cleared";
    }
  }
}

TEST_F(Browser, LineNumberPrompt) {
  std::string path = file("forty", numbered(40));
  struct Case {
    const char* typed;
    const char* first_row;
  } cases[] = {{"33", "line 33"}, {"0", "line 1"}, {"1", "line 1"}, {"40", "line 40"}, {"41", "*END OF FILE*"}, {"99999", "*END OF FILE*"}};
  for (const auto& c : cases) {
    browse_reset();
    rec.backend.shots.clear();
    answer_prompt(path);
    keys({headless::fkey(2), BIOS_PGUP});
    type(std::string(c.typed) + "\n");
    keys({BIOS_ESC});
    browse_run(true);
    EXPECT_EQ(row(0), c.first_row) << c.typed;
  }
  // The prompt: 30 x 3 at (20, 10), preset to the line shown first.
  browse_reset();
  rec.backend.shots.clear();
  answer_prompt(path);
  keys({BIOS_DOWN, BIOS_DOWN, headless::fkey(2), BIOS_ESC, BIOS_ESC});
  browse_run(true);
  const Shot& form = rec.backend.shots.at(rec.backend.shots.size() - 2);
  EXPECT_EQ(form.ch(10, 20), 0xDA);
  EXPECT_EQ(form.ch(12, 49), 0xD9);
  EXPECT_EQ(form.text(11, 21, 19), "Line number: 3     ");
  EXPECT_EQ(row(0), "line 3") << "a cancelled prompt changes nothing";
}

TEST_F(Browser, SearchAndSearchAgain) {
  std::string path = file("words", "alpha\nbeta\ngamma\nBeta\nbeta two\n");
  // F3 from the first line shown; F4 from the line after it.
  browse_reset();
  answer_prompt(path);
  keys({headless::fkey(3)});
  type("beta\n");
  keys({headless::fkey(4), headless::fkey(4)});
  keys({BIOS_ESC});
  browse_run(true);
  // Keys: prompt keys..., F3, b e t a Enter, F4, F4, ESC. The screen at the first F4 shows line 2.
  size_t n = rec.backend.shots.size();
  EXPECT_EQ(rec.backend.shots.at(n - 3).row(lower_top), "beta");
  EXPECT_EQ(rec.backend.shots.at(n - 2).row(lower_top), "beta two") << "case matters: Beta is passed";
  EXPECT_EQ(row(0), "beta two") << "nothing more: the view stays";
  EXPECT_EQ(top(), "Searching from line 6 for 'beta'... Not found!");
  EXPECT_STREQ(browser.slots[0].search, "beta");
}

TEST_F(Browser, SearchNotFoundLeavesTheViewAndTheMessage) {
  std::string path = file("words", "one\ntwo\n");
  answer_prompt(path);
  keys({BIOS_DOWN, headless::fkey(3)});
  type("zzz\n");
  keys({BIOS_F1, BIOS_ESC});  // F1 is a key after which nothing is redrawn either
  browse_run(true);
  EXPECT_EQ(row(0), "two");
  size_t n = rec.backend.shots.size();
  EXPECT_EQ(rec.backend.shots.at(n - 2).row(0), "Searching from line 2 for 'zzz'... Not found!");
  // A cancelled F3 redraws nothing and keeps the top line.
  browse_reset();
  rec.backend.shots.clear();
  answer_prompt(path);
  keys({headless::fkey(3), BIOS_ESC, BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(top(), status(path, "Line: 1 of 2, Col: 1"));
}

TEST_F(Browser, EmptySearchMatchesTheFirstLineShown) {
  std::string path = file("words", "one\ntwo\nthree\n");
  answer_prompt(path);
  keys({BIOS_DOWN, headless::fkey(4), BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(row(0), "three");
}

TEST_F(Browser, BookmarksAreSetAndFollowed) {
  std::string path = file("forty", numbered(40));
  answer_prompt(path);
  // F6 on line 5 into bookmark 3, go to the top, F5 to bookmark 3.
  keys({headless::fkey(2), BIOS_PGUP});
  type("5\n");
  keys({headless::fkey(6), BIOS_DOWN, BIOS_DOWN, BIOS_ENTER, BIOS_CTRL_PGUP, headless::fkey(5)});
  keys({BIOS_ENTER, BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(row(0), "line 5");
  EXPECT_EQ(browser.slots[0].bookmarks[2], 5u);
  // The menu at F5: ten entries, the highlight where F6 left it.
  const Shot& menu = rec.backend.shots.at(rec.backend.shots.size() - 2);
  EXPECT_EQ(menu.ch(8, 15), 0xDA);
  EXPECT_EQ(menu.text(9, 16, 5), "-----");
  EXPECT_EQ(menu.text(11, 16, 5), "5    ");
  EXPECT_EQ(menu.attr(11, 16), 0x07) << "highlighted";
  EXPECT_EQ(menu.ch(19, 15), 0xC0) << "ten entries";
}

TEST_F(Browser, TabSizeForTheCurrentFile) {
  std::string path = file("tabs", "\tx\n");
  answer_prompt(path);
  keys({headless::fkey(7), BIOS_PGUP});
  type("8\n");
  keys({headless::fkey(7), BIOS_PGUP});
  type("0\n");
  keys({BIOS_ESC});
  browse_run(true);
  size_t n = rec.backend.shots.size();
  EXPECT_EQ(rec.backend.shots.at(n - 4).text(lower_top, 0, 9), "        x");
  EXPECT_EQ(rec.backend.shots.at(n - 4).text(11, 21, 15), "Tab size: 8    ") << "the F7 prompt is preset to the tab width";
  EXPECT_EQ(row(0), " x") << "0 gives a tab width of 1";
}

TEST_F(Browser, UnknownKeysRingAndRedrawNothing) {
  std::string path = file("one", "one\n");
  answer_prompt(path);
  keys({char_key_word('q'), headless::fkey(8), BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(rec.backend.bells, 2);
}

TEST_F(Browser, FirstPromptCancelledOrRetried) {
  keys({BIOS_ESC});
  EXPECT_EQ(browse_run(true), 0);
  EXPECT_EQ(ide.lower_owner, LOWER_UNSPLIT) << "nothing chosen: no split";
  answer_prompt("");
  EXPECT_EQ(browse_run(true), 0) << "an empty name is no file";
  // A missing file asks again, saying why on the top line.
  std::string path = file("there", "x\n");
  answer_prompt(dir + "/missing");
  rec.backend.shots.clear();
  EXPECT_EQ(browse(path), -1);
  EXPECT_EQ(row(0), "x");
  const size_t asked_again = 1 + dir.size() + 8 + 1;  // PgUp, the name's keys and Enter
  EXPECT_EQ("Unable to access: '" + dir + "/missing' (No such file or directory)", rec.backend.shots.at(asked_again).row(0));
}

// F9 on a name that cannot be browsed says why at once, and the view stays as it was.
TEST_F(Browser, AFailedF9SaysWhy) {
  std::string path = file("f0", "a\nb\n");
  std::string folder = dir + "/folder";
  mkdir(folder.c_str(), 0700);
  const struct {
    std::string name;
    std::string said;
  } cases[] = {
      {folder, "Directory, not a file: '" + folder + "'"},
      {dir + "/missing", "Unable to access: '" + dir + "/missing' (No such file or directory)"},
      {"/dev/zero", "Not a regular file: '/dev/zero'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browse_reset();
    rec.backend.shots.clear();
    answer_prompt(path);
    keys({BIOS_DOWN, headless::fkey(9)});
    answer_prompt(c.name);
    keys({BIOS_ESC});
    browse_run(true);
    EXPECT_EQ(c.said, top());
    EXPECT_EQ(row(0), "b");
    EXPECT_EQ(nullptr, desk.message);
  }
}

// The status counts a last line without LF as a line, and the end marker alone at the top as no
// line past the last.
TEST_F(Browser, TheStatusNeverNamesALinePastTheLast) {
  const struct {
    const char* contents;
    std::vector<uint16_t> keys;
    const char* status;
  } cases[] = {
      {"a\nb\n", {BIOS_CTRL_PGDN}, "Line: 2 of 2, Col: 1"},
      {"a\nb", {BIOS_DOWN}, "Line: 2 of 2, Col: 1"},
      {"a\nb", {BIOS_CTRL_PGDN}, "Line: 2 of 2, Col: 1"},
      {"a\nb\n", {BIOS_DOWN}, "Line: 2 of 2, Col: 1"},
      {"", {BIOS_CTRL_PGDN}, "Line: 1 of 0, Col: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(edtest_shown(c.contents));
    browse_reset();
    rec.backend.shots.clear();
    const std::string path = file("status", c.contents);
    answer_prompt(path);
    for (uint16_t k : c.keys) keys({k});
    keys({BIOS_ESC});
    browse_run(true);
    EXPECT_EQ(top(), status(path, c.status));
  }
}

TEST_F(Browser, ViewIsKeptBetweenUsesAndRedrawnWithoutKeys) {
  std::string path = file("forty", numbered(40));
  browse(path, {BIOS_PGDN, BIOS_RIGHT});
  rec.backend.shots.clear();
  keys({BIOS_ESC});
  EXPECT_EQ(browse_run(true), -1) << "no prompt: the file is reopened by name";
  EXPECT_EQ(row(0), "ine 4");
  EXPECT_EQ(top(), status(path, "Line: 4 of 40, Col: 2"));
  // Not interactive: the lower window is drawn, no key is read.
  rec.backend.shots.clear();
  screen_clear(0x07);
  EXPECT_EQ(browse_run(false), 0);
  EXPECT_TRUE(rec.backend.shots.empty());
  EXPECT_EQ(headless::row(lower_top), "ine 4");
  EXPECT_EQ(headless::row(lower_top + 3), "ine 7");
  EXPECT_EQ(browser.file, nullptr) << "the file is open only inside browse_run";
  // A file that has gone away: the browser forgets its files and asks for one.
  std::remove(path.c_str());
  rec.backend.shots.clear();
  keys({BIOS_ESC});
  EXPECT_EQ(browse_run(true), 0);
  EXPECT_EQ(browser.files_opened, 0);
}

TEST_F(Browser, NotInteractiveWithoutFilesClearsTheWindow) {
  ensure_split();
  window_layer.current_window = desk.lower_window;
  win_put_text("old text");
  EXPECT_EQ(browse_run(false), 0);
  EXPECT_EQ(headless::row(lower_top), "");
}

TEST_F(Browser, AnotherFileAndTheRingOfTen) {
  std::string first = file("f0", "first\n");
  std::string second = file("f1", "second\n");
  answer_prompt(first);
  keys({BIOS_DOWN, headless::fkey(9)});
  answer_prompt(second);
  keys({headless::fkey(10)});
  keys({BIOS_UP, BIOS_ENTER, BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(row(0), "*END OF FILE*") << "back on the first file, its view restored (line 2)";
  EXPECT_EQ(top(), status(first, "Line: 1 of 1, Col: 1"));
  // The F10 list: the names in slot order with the current one highlighted.
  const Shot& menu = rec.backend.shots.at(rec.backend.shots.size() - 3);
  EXPECT_EQ(menu.text(9, 16, static_cast<int>(first.size())), first);
  EXPECT_EQ(menu.text(10, 16, static_cast<int>(second.size())), second);
  EXPECT_EQ(menu.attr(10, 16), 0x07);
  EXPECT_EQ(browser.current_slot, 0);

  // Eleven files: the eleventh takes slot 0 and the first is gone from the list.
  browse_reset();
  rec.backend.shots.clear();
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) names.push_back(file("n" + std::to_string(i), std::to_string(i) + "\n"));
  answer_prompt(names[0]);
  for (int i = 1; i < 11; ++i) {
    keys({headless::fkey(9)});
    answer_prompt(names[static_cast<size_t>(i)]);
  }
  keys({headless::fkey(10), BIOS_ESC, BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(browser.files_opened, 11);
  EXPECT_EQ(browser.current_slot, 0);
  EXPECT_EQ(std::string(browser.slots[0].name), names[10]);
  const Shot& list = rec.backend.shots.at(rec.backend.shots.size() - 2);
  EXPECT_EQ(list.text(9, 16, static_cast<int>(names[10].size())), names[10]);
  EXPECT_EQ(list.text(10, 16, static_cast<int>(names[1].size())), names[1]);
  EXPECT_EQ(list.ch(19, 15), 0xC0) << "ten names";
}

TEST_F(Browser, FailedF9ChangesNothing) {
  std::string path = file("f0", "a\nb\n");
  answer_prompt(path);
  keys({BIOS_DOWN, headless::fkey(9)});
  answer_prompt(dir + "/nothere*");
  keys({BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(row(0), "b");
  EXPECT_EQ(browser.files_opened, 1);
  EXPECT_EQ(top(), "No files matching: '" + dir + "/nothere*'") << "the view stays; the top line says why";
}

TEST_F(Browser, LongLinesStayOneRow) {
  std::string longline(700, 'a');
  longline[600] = 'Z';
  std::string path = file("long", longline + "\nnext\n");
  answer_prompt(path);
  for (int i = 0; i < 30; ++i) keys({BIOS_END});  // column 601
  keys({BIOS_ESC});
  browse_run(true);
  EXPECT_EQ(row(0).substr(0, 1), "Z");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(top(), status(path, "Line: 1 of 2, Col: 601"));
  EXPECT_EQ(row_at(static_cast<int>(path.size()) + 2, 1), "next") << "at the first key after the prompt";
}

TEST_F(Browser, MoreThan100000Lines) {
  std::string path = file("big", numbered(123457));
  answer_prompt(path);
  keys({headless::fkey(2), BIOS_PGUP});
  type("100000\n");
  keys({headless::fkey(3), BIOS_PGUP});
  type("line 123400\n");
  keys({BIOS_CTRL_PGDN, BIOS_UP, BIOS_ESC});
  browse_run(true);
  size_t n = rec.backend.shots.size();
  bool jumped = false;
  for (const auto& shot : rec.backend.shots)
    jumped |= shot.row(lower_top) == "line 100000" && ends_with(shot.row(0), " Line: 100000 of 123457, Col: 1");
  EXPECT_TRUE(jumped) << "F2 with 100000 shows that line (a field wider than five digits)";
  EXPECT_EQ(rec.backend.shots.at(n - 3).row(lower_top), "line 123400");
  EXPECT_EQ(rec.backend.shots.at(n - 2).row(lower_top), "*END OF FILE*");
  EXPECT_EQ(row(0), "line 123457");
  // Wide numbers take room from the name field, so nothing is cut.
  EXPECT_EQ(top().rfind("BROWSE: " + path + " ", 0), 0u);
  EXPECT_TRUE(ends_with(top(), " Line: 123457 of 123457, Col: 1")) << top();
}

}  // namespace
