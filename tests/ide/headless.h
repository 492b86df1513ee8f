// Test helpers for widgets on the headless screen: queue keys, read back cells.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace headless {

// A fresh screen, no windows, default IDE state and configuration, empty key queue.
inline void start() {
  while (window_layer.current_window) win_close();
  window_layer = WindowLayer{};
  headless_reset();
  reset_ide_state();
  reset_configuration();
  connect_layers();
  pending_keys = nullptr;
  insert_typing = false;
}

// Queues BIOS key words.
inline void keys(std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) headless_push_key(w);
}
// Queues the keys that type `text` (Enter for '\n').
inline void type(const std::string& text) {
  for (unsigned char c : text) headless_push_key(c == '\n' ? static_cast<uint16_t>(BIOS_ENTER) : char_key_word(c));
}
inline uint16_t alt(char letter) { return alt_letter_word(letter); }
inline uint16_t fkey(int n) { return static_cast<uint16_t>((0x3B + n - 1) << 8); }

// The characters of `length` cells of a row from `column`.
inline std::string text(int row, int column = 0, int length = SCREEN_COLUMNS - 0) {
  std::string out;
  for (int c = column; c < column + length && c < SCREEN_COLUMNS; ++c)
    out += static_cast<char>(cell_char(screen_cell(row, c)));
  return out;
}
// The row without trailing blanks.
inline std::string row(int r) {
  std::string s = text(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
inline uint8_t attr(int row, int column) { return cell_attribute(screen_cell(row, column)); }
inline int cursor_row() { return screen.cursor_row; }
inline int cursor_column() { return screen.cursor_column; }
inline int bells() { return headless_bell_count(); }
inline int keys_left() { return headless_keys_left(); }
inline int starved() { return headless_starved_count(); }

// A permanent top line as the IDE opens it, for widgets that write messages.
inline void open_top_line() {
  desk.top_line = win_open(0, 0, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE, palette.colors[COLOR_TOP]));
}

}  // namespace headless
