// The editor layer on its own: linked whole with the window layer and the platform only, so that
// it runs on the defaults of the interfaces the shell would install (no debugger, no build log,
// no screen split).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "editor/browser.h"
#include "editor/buffer.h"
#include "editor/edit_functions.h"
#include "editor/editor.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "windows/desk.h"
#include "windows/key_map.h"
#include "windows/palette.h"
#include "windows/window.h"

namespace {

constexpr uint16_t F8 = 0x4200;

std::string row_text(int row) {
  std::string s;
  for (int c = 0; c < SCREEN_COLUMNS; ++c) s += static_cast<char>(cell_char(screen_cell(row, c)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class EditorAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    edit_default_keys(key_map);
    desk.top_line = win_open(0, 0, 80, 1, win_attr(0, palette.colors[COLOR_TOP]));
    desk.lower_window = win_open(0, 24, 80, 1, win_attr(0, palette.colors[COLOR_LOWER]));
    desk.edit_window = win_open(0, 1, 80, 23, win_attr(0, palette.colors[COLOR_EDIT]));
    std::strcpy(file_name, "alone.txt");
    edit_reset_text();
    editor.modified = false;
  }
  void TearDown() override {
    // As the shell closes them: the last opened first, whichever window was current.
    window_layer.current_window = desk.edit_window;
    win_close(desk.edit_window);
    win_close(desk.lower_window);
    win_close(desk.top_line);
    desk = Desk{};
  }
  static std::string text() {
    return std::string(reinterpret_cast<const char*>(edit_buffer + 1), editor.text_end - 1u);
  }
};

TEST_F(EditorAlone, TypesAndTakesTheDefaultsForWhatTheShellWouldDo) {
  // A debug function's key, as the shell binds one, with no debugger installed: an invalid key.
  key_map[key_slot(key_alt('D'))] = BIND_DEBUG + 0;
  for (char c : std::string("ab")) headless_push_key(char_key_word(static_cast<unsigned char>(c)));
  headless_push_key(alt_letter_word('D'));
  headless_push_key(F8);
  edit_run(true);
  EXPECT_EQ("ab\n", text());
  EXPECT_EQ("Invalid key", row_text(0));
  EXPECT_EQ(1, headless_bell_count());
  EXPECT_STREQ("", edit_check_invariants());

  // NXE without a build log finds nothing and says nothing.
  const uint16_t line = editor.cur_line, index = editor.cursor_index;
  headless_push_key(alt_letter_word('N'));
  headless_push_key(F8);
  edit_run(true);
  EXPECT_EQ("ab\n", text());
  EXPECT_EQ(line, editor.cur_line);
  EXPECT_EQ(index, editor.cursor_index);
  EXPECT_EQ("EDIT: alone.txt", row_text(0));
  EXPECT_EQ(1, headless_bell_count());

  // No line is marked: the typed line is drawn in the edit window's colour.
  EXPECT_EQ(palette.colors[COLOR_EDIT], cell_attribute(screen_cell(1, 0)));
  EXPECT_EQ(0, headless_keys_left());
}

TEST_F(EditorAlone, TheBrowserLeavesTheLowerWindowAsItIs) {
  const std::string path = "/tmp/tamrix-editor-alone-" + std::to_string(getpid()) + ".txt";
  const char* name = path.c_str();
  {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("first line\nsecond line\n", f);
    std::fclose(f);
  }
  browse_reset();
  ASSERT_TRUE(browse_show(name, 0));
  EXPECT_EQ(24, desk.lower_window->top);
  EXPECT_EQ(1, desk.lower_window->height);
  EXPECT_EQ("first line", row_text(24));
  browse_reset();
  std::remove(name);
}

}  // namespace
