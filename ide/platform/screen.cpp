// The cell screen and the headless back end.
#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "platform/headless.h"
#include "platform/mouse.h"

CellScreen screen = [] {
  CellScreen s;
  for (auto& cell : s.cells) cell = make_cell(' ', 0x07);
  return s;
}();

namespace {

class HeadlessBackend final : public ScreenBackend {
 public:
  void present() override { ++presents; }
  bool key_waiting() override { return head != tail; }
  bool peek_key(uint16_t& word) override {
    if (head == tail) return false;
    word = queue[head];
    return true;
  }
  uint16_t read_key() override {
    if (head == tail) starve();
    uint16_t word = queue[head];
    if (word == BIOS_MOUSE) mouse_set_last(events[head]);
    head = (head + 1) % queue.size();
    return word;
  }
  void wait_input(int) override {
    ++presents;  // a wait presents first, as the terminal does
    if (head == tail) starve();
  }
  void bell() override { ++bells; }
  void display_size(int& c, int& r) override {
    c = display_columns;
    r = display_rows;
  }

  void reset() {
    display_columns = SCREEN_COLUMNS;
    display_rows = SCREEN_ROWS;
    head = tail = 0;
    bells = starved = starved_in_row = presents = 0;
  }
  void push(uint16_t word, const MouseEvent& event = {}) {
    starved_in_row = 0;
    size_t next = (tail + 1) % queue.size();
    if (next == head) {
      std::fprintf(stderr, "headless key queue full\n");
      std::abort();
    }
    queue[tail] = word;
    events[tail] = event;
    tail = next;
  }
  int size() const { return static_cast<int>((tail + queue.size() - head) % queue.size()); }

  std::array<uint16_t, 4096> queue{};
  std::array<MouseEvent, 4096> events{};
  size_t head = 0, tail = 0;
  int bells = 0, starved = 0, starved_in_row = 0, presents = 0;
  int display_columns = SCREEN_COLUMNS, display_rows = SCREEN_ROWS;

 private:
  void starve() {
    ++starved;
    if (++starved_in_row > 1000) {
      std::fprintf(stderr, "headless back end: a widget keeps waiting for keys that never come\n");
      std::abort();
    }
    queue[tail] = 0x011B;
    tail = (tail + 1) % queue.size();
  }
};

HeadlessBackend headless;
ScreenBackend* backend = &headless;

}  // namespace

ScreenBackend& screen_backend() { return *backend; }

ScreenBackend* set_screen_backend(ScreenBackend* next) {
  ScreenBackend* previous = backend;
  backend = next ? next : &headless;
  return previous;
}

uint16_t screen_read_key() {
  while (!backend->key_waiting()) backend->wait_input(50);
  return backend->read_key();
}

void screen_wait_input(int ms) { backend->wait_input(ms); }

void screen_clear(uint8_t attribute) {
  for (auto& cell : screen.cells) cell = make_cell(' ', attribute);
  screen.cursor_row = screen.cursor_column = 0;
}

void screen_size_wanted(int& columns, int& rows) {
  columns = SCREEN_COLUMNS;
  rows = SCREEN_ROWS;
  if (!screen.follows_display) return;
  backend->display_size(columns, rows);
  columns = std::clamp(columns, SCREEN_COLUMNS, SCREEN_MAX_COLUMNS);
  rows = std::clamp(rows, SCREEN_ROWS, SCREEN_MAX_ROWS);
}

bool screen_size_changed() {
  int columns, rows;
  screen_size_wanted(columns, rows);
  return columns != screen.columns || rows != screen.rows;
}

bool screen_take_wanted_size() {
  int columns, rows;
  screen_size_wanted(columns, rows);
  if (columns == screen.columns && rows == screen.rows) return false;
  // Moved a row at a time in the order that never reads a row already written over.
  const int old_columns = screen.columns, old_rows = screen.rows;
  const uint16_t blank = make_cell(' ', 0x07);
  auto move_row = [&](int r) {
    uint16_t* to = screen.cells + r * columns;
    if (r >= old_rows) {
      std::fill(to, to + columns, blank);
      return;
    }
    const uint16_t* from = screen.cells + r * old_columns;
    const int kept = std::min(columns, old_columns);
    std::memmove(to, from, static_cast<size_t>(kept) * sizeof(uint16_t));
    std::fill(to + kept, to + columns, blank);
  };
  if (columns > old_columns) {
    for (int r = rows - 1; r >= 0; --r) move_row(r);
  } else {
    for (int r = 0; r < rows; ++r) move_row(r);
  }
  screen.columns = columns;
  screen.rows = rows;
  if (screen.cursor_row >= rows) screen.cursor_row = static_cast<uint8_t>(rows - 1);
  if (screen.cursor_column >= columns) screen.cursor_column = static_cast<uint8_t>(columns - 1);
  return true;
}

void headless_reset() {
  set_screen_backend(nullptr);
  headless.reset();
  screen.follows_display = false;
  screen.columns = SCREEN_COLUMNS;
  screen.rows = SCREEN_ROWS;
  screen_clear(0x07);
  screen.cursor_shape = CURSOR_SHAPE_DEFAULT;
  screen.video_mode = VIDEO_MODE_COLOR;
}

void headless_set_display_size(int columns, int rows) {
  headless.display_columns = columns;
  headless.display_rows = rows;
}

void headless_push_key(uint16_t word) { headless.push(word); }
void headless_push_mouse(const MouseEvent& event) { headless.push(BIOS_MOUSE, event); }
int headless_keys_left() { return headless.size(); }
int headless_bell_count() { return headless.bells; }
int headless_starved_count() { return headless.starved; }
int headless_present_count() { return headless.presents; }
