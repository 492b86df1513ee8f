// The window layer on the headless screen.
#include <gtest/gtest.h>

#include <string>

#include "headless.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::start(); }
  void TearDown() override { headless::start(); }
};

TEST_F(WindowTest, OpenDrawsBordersOfEachKind) {
  struct Case {
    uint8_t border;
    const char* top;
    const char* middle;
    const char* bottom;
  } cases[] = {
      {WIN_BORDER_SINGLE, "\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"},
      {WIN_BORDER_DOUBLE, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
      {WIN_BORDER_MIXED, "\xD5\xCD\xCD\xB8", "\xB3  \xB3", "\xD4\xCD\xCD\xBE"},
  };
  for (const Case& c : cases) {
    headless::start();
    Window* w = win_open(10, 5, 4, 3, win_attr(c.border | WIN_CLEAR_ON_OPEN, 0x1E));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(headless::text(5, 10, 4), c.top) << "border " << int(c.border);
    EXPECT_EQ(headless::text(6, 10, 4), c.middle);
    EXPECT_EQ(headless::text(7, 10, 4), c.bottom);
    EXPECT_EQ(0x1E, headless::attr(5, 10));
    EXPECT_EQ(0x1E, headless::attr(6, 11));  // the cleared inside
    EXPECT_EQ(11, w->left);
    EXPECT_EQ(6, w->top);
    EXPECT_EQ(2, w->width);
    EXPECT_EQ(1, w->height);
    win_close(w);
  }
}

TEST_F(WindowTest, BorderWithoutClearLeavesTheInside) {
  screen_cell(6, 11) = make_cell('Q', 0x07);
  Window* w = win_open(10, 5, 4, 3, win_attr(WIN_BORDER_SINGLE, 0x1E));
  EXPECT_EQ('Q', cell_char(screen_cell(6, 11)));
  win_close(w);
}

TEST_F(WindowTest, CloseRestoresSavedCellsOrClearsOrLeavesThem) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) screen_cell(r, c) = make_cell('.', 0x07);
  Window* saved = win_open(2, 2, 5, 4, win_attr(WIN_SAVE | WIN_BORDER_DOUBLE | WIN_CLEAR_ON_OPEN, 0x70));
  win_put_text("abc");
  win_close(saved);
  EXPECT_EQ(".......", headless::text(2, 1, 7));
  EXPECT_EQ(".......", headless::text(5, 1, 7));
  EXPECT_EQ(0x07, headless::attr(3, 3));

  Window* cleared = win_open(2, 2, 5, 4, win_attr(WIN_CLEAR_ON_CLOSE, 0x70));
  win_put_text("abc");
  win_close(cleared);
  EXPECT_EQ(".     .", headless::text(2, 1, 7));
  EXPECT_EQ(0x70, headless::attr(2, 2));

  Window* left = win_open(10, 10, 5, 1, win_attr(0, 0x70));
  win_put_text("xyz");
  win_close(left);
  EXPECT_EQ(".xyz..", headless::text(10, 9, 6));
}

TEST_F(WindowTest, ClearOnCloseComesBeforeTheRestore) {
  for (int c = 0; c < 80; ++c) screen_cell(3, c) = make_cell('#', 0x07);
  Window* w = win_open(0, 3, 10, 1, win_attr(WIN_SAVE | WIN_CLEAR_ON_CLOSE, 0x70));
  win_put_text("abc");
  win_close(w);
  EXPECT_EQ("##########", headless::text(3, 0, 10));
}

TEST_F(WindowTest, BorderedFullScreenHasA78By23Area) {
  Window* w = win_open(0, 0, 80, 25, win_attr(WIN_BORDER_SINGLE, 0x07));
  EXPECT_EQ(78, w->width);
  EXPECT_EQ(23, w->height);
  win_move_to(77, 22);
  EXPECT_EQ(77, w->cursor_x);
  EXPECT_EQ(23, headless::cursor_row());
  EXPECT_EQ(78, headless::cursor_column());
  win_move_to(78, 0);  // outside: ignored
  EXPECT_EQ(77, w->cursor_x);
  EXPECT_EQ(22, w->cursor_y);
  win_move_to(0, 23);
  EXPECT_EQ(22, w->cursor_y);
  win_close(w);
}

TEST_F(WindowTest, WritingPastTheLastColumn) {
  Window* narrow = win_open(0, 0, 2, 2, win_attr(0, 0x07));
  win_put_text("ABC");
  EXPECT_EQ("AC", headless::text(0, 0, 2));
  EXPECT_EQ(1, narrow->cursor_x);
  EXPECT_EQ(0, narrow->cursor_y);
  win_close(narrow);

  headless::start();
  Window* wrap = win_open(0, 0, 2, 2, win_attr(WIN_WRAP, 0x07));
  win_put_text("ABCDEF");
  // A B on row 0, C D on row 1, then E and F keep overwriting the last row.
  EXPECT_EQ("AB", headless::text(0, 0, 2));
  EXPECT_EQ("EF", headless::text(1, 0, 2));
  EXPECT_EQ(0, wrap->cursor_x);
  EXPECT_EQ(1, wrap->cursor_y);
  win_close(wrap);
}

TEST_F(WindowTest, ScrollingWindowMovesRowsUp) {
  Window* w = win_open(5, 5, 3, 3, win_attr(WIN_SCROLL | WIN_CLEAR_ON_OPEN, 0x17));
  win_put_text("a\nb\nc\nd");
  EXPECT_EQ("b  ", headless::text(5, 5, 3));
  EXPECT_EQ("c  ", headless::text(6, 5, 3));
  EXPECT_EQ("d  ", headless::text(7, 5, 3));
  EXPECT_EQ(0x17, headless::attr(7, 7));
  EXPECT_EQ(' ', cell_char(screen_cell(8, 5)));  // nothing below the window
  win_close(w);
}

TEST_F(WindowTest, ControlCharacters) {
  Window* w = win_open(0, 0, 10, 3, win_attr(0, 0x07));
  win_put_text("ab\ncd");
  EXPECT_EQ("ab", headless::text(0, 0, 2));
  EXPECT_EQ("cd", headless::text(1, 0, 2));  // line feed returns to column 0
  win_put_text("\rX");
  EXPECT_EQ("Xd", headless::text(1, 0, 2));
  win_close(w);

  headless::start();
  Window* lf = win_open(0, 0, 10, 3, win_attr(WIN_LF_ONLY, 0x07));
  win_put_text("ab\ncd");
  EXPECT_EQ("  cd", headless::text(1, 0, 4));  // the column is kept
  win_move_to(0, 0);
  win_put_char(8);  // backspace at column 0
  EXPECT_EQ(0, lf->cursor_x);
  win_put_text("x\by");
  EXPECT_EQ("yb", headless::text(0, 0, 2));  // backspace moves back, erases nothing
  std::string before = headless::text(0);
  win_put_char(7);
  EXPECT_EQ(1, headless::bells());
  EXPECT_EQ(before, headless::text(0));
  EXPECT_EQ(1, lf->cursor_x);
  win_close(lf);
}

TEST_F(WindowTest, CurrentWindowFollowsOpenAndClose) {
  Window* a = win_open(0, 0, 10, 5, win_attr(0, 0x07));
  Window* b = win_open(0, 0, 5, 5, win_attr(0, 0x07));
  EXPECT_EQ(b, window_layer.current_window);
  EXPECT_EQ(a, b->previous);
  win_close(a);  // not current: current stays
  EXPECT_EQ(b, window_layer.current_window);
  win_close(b);
  EXPECT_EQ(a, window_layer.current_window);  // the record of a is gone; only the link is kept
  window_layer.current_window = nullptr;
}

TEST_F(WindowTest, OpenAndCloseKeepTheHardwareCursor) {
  screen.cursor_row = 4;
  screen.cursor_column = 9;
  screen.cursor_shape = 0x0607;
  Window* w = win_open(0, 0, 10, 10, win_attr(0, 0x07));
  EXPECT_EQ(4, headless::cursor_row());  // opening moves nothing
  set_cursor_hidden();
  win_move_to(3, 2);
  EXPECT_EQ(2, headless::cursor_row());
  EXPECT_EQ(CURSOR_SHAPE_HIDDEN, screen.cursor_shape);
  win_put_text("abc");  // putting does not move the hardware cursor
  EXPECT_EQ(3, headless::cursor_column());
  win_close(w);
  EXPECT_EQ(4, headless::cursor_row());
  EXPECT_EQ(9, headless::cursor_column());
  EXPECT_EQ(0x0607, screen.cursor_shape);
}

TEST_F(WindowTest, CursorShapesFollowTheDisplayMode) {
  Window* w = win_open(0, 0, 1, 1, win_attr(0, 0x07));
  set_cursor_block();
  EXPECT_EQ(0x0006, screen.cursor_shape);
  set_cursor_underline();
  EXPECT_EQ(0x0607, screen.cursor_shape);
  win_close(w);
  screen.video_mode = VIDEO_MODE_MONO;
  w = win_open(0, 0, 1, 1, win_attr(0, 0x07));
  EXPECT_EQ(0xB000, window_layer.cell_segment);
  set_cursor_block();
  EXPECT_EQ(0x000B, screen.cursor_shape);
  set_cursor_underline();
  EXPECT_EQ(0x0B0C, screen.cursor_shape);
  set_cursor_hidden();
  EXPECT_EQ(0x2020, screen.cursor_shape);
  win_close(w);
}

TEST_F(WindowTest, ClearingOperations) {
  Window* w = win_open(1, 1, 4, 3, win_attr(0, 0x70));
  win_put_text("abcd\nefgh\nijkl");
  win_move_to(2, 1);
  win_clear_right();
  EXPECT_EQ("ef  ", headless::text(2, 1, 4));
  EXPECT_EQ("ijkl", headless::text(3, 1, 4));
  win_move_to(1, 0);
  win_clear_below();
  EXPECT_EQ("a   ", headless::text(1, 1, 4));
  EXPECT_EQ("    ", headless::text(2, 1, 4));
  EXPECT_EQ("    ", headless::text(3, 1, 4));
  EXPECT_EQ(1, w->cursor_x);  // unchanged
  win_put_text("zz");
  win_clear();
  EXPECT_EQ("    ", headless::text(1, 1, 4));
  EXPECT_EQ(0, w->cursor_x);
  EXPECT_EQ(1, headless::cursor_row());
  EXPECT_EQ(1, headless::cursor_column());
  win_close(w);
}

TEST_F(WindowTest, PaddedTextAndPrint) {
  Window* w = win_open(0, 0, 20, 2, win_attr(0, 0x07));
  win_put_padded("abcdef", 4);
  win_put_padded("x", 3);
  win_put_char('|');
  EXPECT_EQ("abcdx  |", headless::text(0, 0, 8));
  win_print(w, "\n%u-%s", 12, "z");
  EXPECT_EQ("12-z", headless::text(1, 0, 4));
  win_close(w);
}

TEST_F(WindowTest, BorderTitle) {
  Window* w = win_open(10, 3, 12, 4, win_attr(WIN_BORDER_MIXED | WIN_CLEAR_ON_OPEN, 0x70));
  win_border_title("*.c");
  EXPECT_EQ("\xD5 *.c \xCD\xCD\xCD\xCD\xCD\xB8", headless::text(3, 10, 12));
  EXPECT_EQ(11, w->left);
  EXPECT_EQ(4, w->top);
  EXPECT_EQ(10, w->width);
  EXPECT_EQ(WIN_BORDER_MIXED, w->flags & WIN_BORDER_MASK);
  win_close(w);
}

TEST_F(WindowTest, KeyTranslation) {
  Window* w = win_open(0, 0, 80, 1, win_attr(0, 0x07));
  EXPECT_EQ(0, win_key_waiting());
  headless::keys({BIOS_ENTER, BIOS_UP, 0x7800 /* Alt+1 */, 0x1E61 /* a */, 0x0082, BIOS_ESC});
  EXPECT_EQ(10, win_key_waiting());
  EXPECT_EQ(-128, win_key_waiting());
  EXPECT_EQ(0, win_key_waiting());  // not in the table: consumed, 0
  EXPECT_EQ(3, headless::keys_left());
  EXPECT_EQ('a', win_key_waiting());
  EXPECT_EQ(KEY_TYPED + 0x82, win_key_waiting());  // a typed character of the upper half: text
  EXPECT_EQ(27, win_read_key(w));
  win_close(w);
  // Every entry of the table, in order.
  for (int i = 0; i < BIOS_KEY_TABLE_SIZE; ++i) EXPECT_EQ(-128 + i, translate_key(bios_key_table[i])) << i;
  EXPECT_EQ(KEY_F10, translate_key(0x4400));
  EXPECT_EQ(KEY_ALT_A, translate_key(0x1E00));
  EXPECT_EQ(KEY_ALT_Z, translate_key(0x2C00));
  EXPECT_EQ(KEY_KP_PLUS, translate_key(0x4E2B));
  EXPECT_EQ('+', translate_key(0x0D2B));  // the main keyboard's + is typed text
  EXPECT_EQ(KEY_BS, translate_key(0x0E08));
  EXPECT_EQ(8, translate_key(0x2308));  // Ctrl+H is not Backspace
}

}  // namespace
