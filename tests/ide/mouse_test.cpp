// The mouse: the decoder of terminal reports (a table of byte strings), and clicks and the wheel
// on the headless screen in the editor, the menu bar, pull-downs, the file picker, forms and the
// log; with no widget listening a click changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"
#include "editor/edit_settings.h"
#include "editor/selector.h"
#include "platform/mouse.h"
#include "shell/build.h"
#include "shell/log.h"
#include "shell/main_menu.h"

namespace {

using edtest::state;

struct DecodeCase {
  std::string bytes;
  bool final;
  KeyParse result;
  int length;
  uint8_t kind, row, column;
};

TEST(MouseDecode, Reports) {
  const DecodeCase cases[] = {
      {"\x1b[<0;10;5M", false, KeyParse::key, 10, MOUSE_PRESS, 4, 9},
      {"\x1b[<0;10;5m", false, KeyParse::key, 10, 0, 4, 9},  // release: consumed, no event
      {"\x1b[<64;1;1M", false, KeyParse::key, 10, MOUSE_WHEEL_UP, 0, 0},
      {"\x1b[<65;80;25M", false, KeyParse::key, 12, MOUSE_WHEEL_DOWN, 24, 79},
      {"\x1b[<2;3;3M", false, KeyParse::key, 9, 0, 2, 2},     // right button
      {"\x1b[<32;3;3M", false, KeyParse::key, 10, 0, 2, 2},   // motion
      {"\x1b[<16;3;4M", false, KeyParse::key, 10, MOUSE_PRESS, 3, 2},  // with Ctrl
      {"\x1b[<0;10", false, KeyParse::need_more, 0, 0, 0, 0},
      {"\x1b[<0;10", true, KeyParse::not_key, 7, 0, 0, 0},
      {"\x1b[<0x", false, KeyParse::not_key, 5, 0, 0, 0},
      {"\x1b[M !!", false, KeyParse::key, 6, MOUSE_PRESS, 0, 0},  // X10: button 0 at 1,1
      {"\x1b[M#!!", false, KeyParse::key, 6, 0, 0, 0},           // X10 release
      {"\x1b[M`*+", false, KeyParse::key, 6, MOUSE_WHEEL_UP, 10, 9},
      {"\x1b[M ", false, KeyParse::need_more, 0, 0, 0, 0},
      {"\x1b[A", false, KeyParse::not_key, 0, 0, 0, 0},  // a key: for decode_key
      {"x", false, KeyParse::not_key, 0, 0, 0, 0},
      {"\x1b", false, KeyParse::need_more, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const MouseDecode d =
        decode_mouse(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.final);
    std::string shown;
    for (char ch : c.bytes) shown += ch == 0x1b ? std::string("ESC") : std::string(1, ch);
    EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(d.result)) << shown;
    EXPECT_EQ(c.length, d.length) << shown;
    if (c.result == KeyParse::key) {
      EXPECT_EQ(c.kind, d.event.kind) << shown;
      EXPECT_EQ(c.row, d.event.row) << shown;
      EXPECT_EQ(c.column, d.event.column) << shown;
    }
  }
}

void click(int row, int column) { headless_push_mouse(MouseEvent{MOUSE_PRESS, uint8_t(row), uint8_t(column)}); }
void wheel(bool down) { headless_push_mouse(MouseEvent{down ? MOUSE_WHEEL_DOWN : MOUSE_WHEEL_UP, 5, 5}); }

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

class MouseEditor : public ::testing::Test {
 protected:
  void SetUp() override { edtest::open_windows(); }
};

TEST_F(MouseEditor, AClickPlacesTheCursor) {
  edit_settings.tab_width = 4;
  const struct {
    int row, column;
    const char* expected;
  } cases[] = {
      {1, 0, "|ab\n\tcd\nxyz\n"},   // screen row 1 is the window's first row
      {1, 1, "a|b\n\tcd\nxyz\n"},
      {1, 60, "ab|\n\tcd\nxyz\n"},   // past the end of the line: its end
      {2, 2, "ab\n|\tcd\nxyz\n"},    // inside the tab: on the tab
      {2, 4, "ab\n\t|cd\nxyz\n"},
      {3, 2, "ab\n\tcd\nxy|z\n"},
      {9, 3, "ab\n\tcd\nxyz\n|"},    // below the text: the end row
  };
  for (const auto& c : cases) {
    edtest::set_text("|ab\n\tcd\nxyz\n");
    click(c.row, c.column);
    edtest::run_keys({});
    EXPECT_EQ(c.expected, state()) << c.row << "," << c.column;
    EXPECT_STREQ("", edit_check_invariants());
  }
  // Clicks outside the edit window change nothing.
  edtest::set_text("a|b\n");
  click(0, 0);
  click(24, 0);
  edtest::run_keys({});
  EXPECT_EQ("a|b\n", state());
}

TEST_F(MouseEditor, TheWheelScrollsTheWindowAndKeepsTheCursorInIt) {
  edtest::set_text("|" + numbered_lines(60));
  wheel(true);
  edtest::run_keys({});
  EXPECT_EQ("line 4", edtest::edit_row(0));
  EXPECT_EQ(0, editor.cursor_row);
  EXPECT_EQ("line 4", std::string(edit_buffer + editor.cur_line, edit_buffer + editor.cur_line + 6));
  wheel(true);
  wheel(false);
  edtest::run_keys({});
  EXPECT_EQ("line 4", edtest::edit_row(0));
  wheel(false);
  wheel(false);
  edtest::run_keys({});
  EXPECT_EQ("line 1", edtest::edit_row(0)) << "not above the first line";
  EXPECT_STREQ("", edit_check_invariants());
  // Typed text still goes where the cursor is, and a click is no key.
  EXPECT_EQ(0, headless::bells());
}

TEST_F(MouseEditor, NoListenerNoEffect) {
  // The command prompt reads keys without listening: a click there is passed over.
  edtest::set_text("|a\n");
  click(5, 5);
  headless::keys({0x4400 /* F10 */});
  click(5, 5);
  headless::type("2");
  headless::keys({0x4400});
  edtest::run_keys({});
  EXPECT_STREQ("2", editor.command_line);
}

class MouseMenus : public edtest::ScratchDirectoryTest {};

TEST_F(MouseMenus, PullDownsAndTheMenuBar) {
  static const char* const items[] = {"One", "Two", "Three", nullptr};
  int selected = 0;
  click(3, 11);  // the row of "Two" inside the border
  EXPECT_EQ(0, choose_item(10, 1, win_attr(WIN_BORDER_SINGLE, 0x70), items, &selected));
  EXPECT_EQ(1, selected);
  wheel(true);
  wheel(true);
  headless::keys({BIOS_ENTER});
  EXPECT_EQ(0, choose_item(10, 1, win_attr(WIN_BORDER_SINGLE, 0x70), items, &selected));
  EXPECT_EQ(0, selected) << "down twice from Two wraps to One";
  click(20, 60);
  EXPECT_EQ(-1, choose_item(10, 1, win_attr(WIN_BORDER_SINGLE, 0x70), items, &selected)) << "outside";
  EXPECT_EQ(0, selected);

  // The menu bar: a click on "F)ile" opens the File menu, a click on its "Quit" quits.
  edtest::set_text("|a\n");
  headless::keys({0x4200 /* F8 */});
  click(0, 33);
  click(7, 33);  // Quit: the sixth entry, below the border on row 1
  EXPECT_EQ(0, main_loop());
}

TEST_F(MouseMenus, FormFieldsAndThePicker) {
  static const FormField first{0, 0, 10, "A:"};
  static const FormField second{0, 1, 10, "B:"};
  static const FormField* const fields[] = {&first, &second, nullptr};
  static const FormDescription form{30 << 8 | 4, fields};
  char a[11] = "", b[11] = "";
  click(12, 12);  // the second field's text (form at 10,10 inside its border)
  headless::type("x");
  headless::keys({BIOS_ENTER});
  EXPECT_EQ(0, run_form(10, 10, win_attr(WIN_BORDER_SINGLE, 0x70), &form, a, b));
  EXPECT_STREQ("", a);
  EXPECT_STREQ("x", b);
  click(1, 1);
  EXPECT_EQ(-1, run_form(10, 10, win_attr(WIN_BORDER_SINGLE, 0x70), &form, a, b)) << "outside";

  write_file("one.c", "1");
  write_file("two.c", "2");
  char name[65] = "*.c";
  click(6, 13 + 13);  // the picker's second name (window at 12,5 inside its border)
  IdeFile* file = open_selected(name, "r");
  ASSERT_NE(nullptr, file);
  file_close(file);
  EXPECT_STREQ("two.c", name);
}

TEST_F(MouseMenus, TheWheelScrollsTheLog) {
  log_reset();
  for (int i = 0; i < 20; ++i)
    for (char c : "log line\n") if (c) log_store(static_cast<unsigned char>(c));
  log_finish();
  wheel(true);
  wheel(true);
  wheel(false);
  headless::keys({BIOS_ESC});
  show_log(true);
  EXPECT_EQ(3u, output_log.log_top);
}

}  // namespace
