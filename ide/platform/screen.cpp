// The cell screen and the headless back end.
#include "platform/screen.h"

#include <array>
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

  void reset() {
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

void headless_reset() {
  set_screen_backend(nullptr);
  headless.reset();
  screen_clear(0x07);
  screen.cursor_shape = CURSOR_SHAPE_DEFAULT;
  screen.video_mode = VIDEO_MODE_COLOR;
}

void headless_push_key(uint16_t word) { headless.push(word); }
void headless_push_mouse(const MouseEvent& event) { headless.push(BIOS_MOUSE, event); }
int headless_keys_left() { return headless.size(); }
int headless_bell_count() { return headless.bells; }
int headless_starved_count() { return headless.starved; }
int headless_present_count() { return headless.presents; }
