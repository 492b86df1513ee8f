// Editor tests on the headless screen: the text is written with a "|" for the cursor, for
// example "ab|c\n"; the permanent windows are opened as the IDE opens them.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/editor.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "headless.h"

namespace edtest {

// Top line on row 0, the edit window on rows 1 to 23, the lower window on row 24.
inline void open_windows() {
  headless::start();
  headless::open_top_line();
  desk.lower_window = win_open(0, 24, 80, 1, win_attr(0, palette.colors[COLOR_LOWER]));
  desk.edit_window = win_open(0, 1, 80, 23, win_attr(0, palette.colors[COLOR_EDIT]));
}

// Replaces the text with `marked` ("|" is the cursor; without one it is at the start) and puts
// the window at the top, as after loading.
inline void set_text(const std::string& marked) {
  EditState& e = editor;
  const uint16_t window_width = e.window_width, window_height = e.window_height;
  e = EditState{};
  e.window_width = window_width;
  e.window_height = window_height;
  std::string text = marked;
  size_t cursor = text.find('|');
  if (cursor == std::string::npos) {
    cursor = 0;
  } else {
    text.erase(cursor, 1);
  }
  edit_reset_text();
  std::memcpy(edit_buffer + 1, text.data(), text.size());
  e.text_end = static_cast<uint16_t>(1 + text.size());
  e.modified = false;
  e.redraw_all = false;
  goto_offset(static_cast<uint16_t>(1 + cursor));
  load_line();
}

inline std::string text() {
  return std::string(reinterpret_cast<const char*>(edit_buffer + 1), editor.text_end - 1);
}

// The text with "|" at the cursor (the wanted column cut to the line).
inline std::string state() {
  const EditState& e = editor;
  std::string t = text();
  const unsigned length = line_length_at(e.cur_line);
  const unsigned index = e.cursor_index < length ? e.cursor_index : length;
  t.insert(e.cur_line - 1 + index, "|");
  return t;
}

// Shows a text with control characters readable.
inline std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Runs the editor on the keys, ended by F8 (FUN).
inline void run_keys(const std::vector<uint16_t>& keys) {
  for (uint16_t k : keys) headless_push_key(k);
  headless_push_key(headless::fkey(8));
  edit_run(true);
}

// The screen row of window row r (edit window starts at screen row 1).
inline std::string edit_row(int r) { return headless::row(1 + r); }

// A test that works in a fresh directory of its own, with the IDE's windows open.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    open_windows();
    char pattern[] = "/tmp/tamrix-editor-XXXXXX";
    directory = mkdtemp(pattern);
    ASSERT_FALSE(directory.empty());
    ASSERT_EQ(chdir(directory.c_str()), 0);
  }
  void TearDown() override {
    [[maybe_unused]] int ignored = chdir("/");
    std::error_code error;
    std::filesystem::remove_all(directory, error);
  }
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_file(const std::string& name, const std::string& data) {
    std::ofstream(name, std::ios::binary) << data;
  }
  std::string directory;
};

}  // namespace edtest
