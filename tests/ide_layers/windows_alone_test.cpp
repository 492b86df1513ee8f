// The window layer on its own: linked whole with the platform only, on the state the shell would
// otherwise fill (no help directory, no key bindings, no F1 handler).
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "windows/desk.h"
#include "windows/help.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

std::string row_text(int row) {
  std::string s;
  for (int c = 0; c < SCREEN_COLUMNS; ++c) s += static_cast<char>(cell_char(screen_cell(row, c)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(WindowsAlone, WidgetsRunWithoutTheLayersAbove) {
  headless_reset();
  desk.top_line = win_open(0, 0, 80, 1, win_attr(0, palette.colors[COLOR_TOP]));
  ASSERT_NE(nullptr, desk.top_line);

  top_line_print(palette.colors[COLOR_TOP], "Line %u", 7u);
  EXPECT_EQ("Line 7", row_text(0));

  // F1 without a handler does nothing; Down and Enter pick the second item.
  static const char* const items[] = {"One", "Two", nullptr};
  int selected = 0;
  for (uint16_t key : {BIOS_F1, BIOS_DOWN, BIOS_ENTER}) headless_push_key(key);
  EXPECT_EQ(0, choose_item(10, 5, win_attr(WIN_SAVE | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]), items, &selected));
  EXPECT_EQ(1, selected);

  // Without a help directory there is no help file to show.
  help_directory = "/nonexistent directory of the layer test";
  desk.message = nullptr;
  show_help(HELP_EDITOR);
  ASSERT_NE(nullptr, desk.message);
  EXPECT_STREQ("Cannot open help file", desk.message);

  win_close(desk.top_line);
  desk.top_line = nullptr;
  EXPECT_EQ(nullptr, window_layer.current_window);
}

// Without a resize handler the key reader gives the screen the size wanted and says so to a loop
// that listens; a pop-up's key reads leave the size alone.
TEST(WindowsAlone, AResizeWithoutAHandler) {
  headless_reset();
  screen.follows_display = true;
  headless_set_display_size(120, 40);
  headless_push_key(BIOS_ESC);
  EXPECT_EQ(KEY_ESC, get_key()) << "no loop listens";
  EXPECT_EQ(80, screen.columns);
  {
    ResizeListening resize;
    headless_push_key(BIOS_ESC);
    EXPECT_EQ(KEY_RESIZE, get_key());
    EXPECT_EQ(120, screen.columns);
    EXPECT_EQ(40, screen.rows);
    EXPECT_EQ(KEY_ESC, get_key()) << "once only";
  }
  headless_reset();
}

}  // namespace
