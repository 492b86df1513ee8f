#include "tools/ascii_chart.h"

#include "platform/screen.h"
#include "windows/help.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

uint8_t chart_base = 0x20;

namespace {

constexpr int chart_left = 51, chart_top = 1, chart_width = 8, chart_height = 18;

// Writes the glyph itself: control codes show their PC character instead of acting.
void put_glyph(Window* w, uint8_t ch) {
  if (w->cursor_x >= w->width || w->cursor_y >= w->height) return;
  screen_cell(w->top + w->cursor_y, w->left + w->cursor_x) = make_cell(ch, w->attribute);
  if (w->cursor_x + 1 < w->width) ++w->cursor_x;
}

void draw(Window* w) {
  for (int i = 0; i < 16; ++i) {
    win_move_to(0, i);
    win_clear_right();
    win_move_to(1, i);
    // The width of a format is also its maximum, so codes past FFh need their own format.
    int code = chart_base + i;
    win_print(code > 0xFF ? "%x=" : "%02x=", code);
    put_glyph(w, static_cast<uint8_t>(chart_base + i));
  }
}

}  // namespace

int ascii_chart_run() {
  Window* w = win_open(chart_left, chart_top, chart_width, chart_height,
                       win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]));
  if (w == nullptr) return 0;
  set_cursor_hidden();
  int result = 0;
  for (;;) {
    draw(w);
    int key = get_key();
    switch (key) {
      case KEY_ESC:
        win_close(w);
        return result;
      case KEY_F1:
        show_help(HELP_ASCII_CHART);
        continue;
      case KEY_UP: chart_base = static_cast<uint8_t>(chart_base - 1); break;
      case KEY_DOWN: chart_base = static_cast<uint8_t>(chart_base + 1); break;
      case KEY_PGUP: chart_base = static_cast<uint8_t>(chart_base - 16); break;
      case KEY_PGDN: chart_base = static_cast<uint8_t>(chart_base + 16); break;
      case KEY_HOME: chart_base = 0; break;
      default:
        // A typed character (of the upper half too) goes to its code; one without a code stays.
        if (key >= 0 && key != KEY_NOT_IN_CODE_PAGE) chart_base = static_cast<uint8_t>(key);
    }
    result = -1;
  }
}
