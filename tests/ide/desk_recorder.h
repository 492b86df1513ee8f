// A back end for the desk tools' tests: keys from a queue like the headless one, and a copy of
// the screen taken each time a key is read, so a test can look at a pop-up while it waits.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "headless.h"

struct Shot {
  std::vector<uint16_t> cells;
  uint16_t cursor_shape = 0;
  CellArea check_marks = {};

  std::string text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length && c < SCREEN_COLUMNS; ++c)
      out += static_cast<char>(cell_char(cells[row * SCREEN_COLUMNS + c]));
    return out;
  }
  std::string row(int r) const {
    std::string s = text(r, 0, SCREEN_COLUMNS);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  uint8_t attr(int row, int column) const { return cell_attribute(cells[row * SCREEN_COLUMNS + column]); }
  uint8_t ch(int row, int column) const { return cell_char(cells[row * SCREEN_COLUMNS + column]); }
};

struct RecordingBackend : ScreenBackend {
  std::deque<uint16_t> queue;
  std::vector<Shot> shots;  // shots[i]: the screen when key i was read
  int bells = 0;
  int starved = 0;

  void present() override {}
  bool key_waiting() override { return true; }
  uint16_t read_key() override {
    shots.push_back(Shot{std::vector<uint16_t>(std::begin(screen.cells), std::end(screen.cells)), screen.cursor_shape,
                         screen.check_marks});
    if (queue.empty()) {
      // Like the headless back end: a widget waiting past the keys it was given gets ESC.
      if (++starved > 1000) std::abort();
      return BIOS_ESC;
    }
    starved = 0;
    uint16_t word = queue.front();
    queue.pop_front();
    return word;
  }
  void wait_input(int) override {}
  void bell() override { ++bells; }

  void keys(std::initializer_list<uint16_t> words) { queue.insert(queue.end(), words); }
  void type(const std::string& text) {
    for (unsigned char c : text) queue.push_back(c == '\n' ? static_cast<uint16_t>(BIOS_ENTER) : char_key_word(c));
  }
  const Shot& last() const { return shots.back(); }
};

// Installs a recorder over a fresh headless state for the life of the object.
struct Recorder {
  RecordingBackend backend;
  Recorder() {
    headless::start();
    set_screen_backend(&backend);
  }
  ~Recorder() { set_screen_backend(nullptr); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
};
