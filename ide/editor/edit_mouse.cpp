// The mouse in the edit window: a click places the cursor, the wheel scrolls.
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "platform/mouse.h"
#include "windows/desk.h"

namespace {

constexpr int WHEEL_LINES = 3;

void place_cursor(const Window& w, const MouseEvent& event) {
  EditState& e = editor;
  const int row = event.row - w.top, x = event.column - w.left;
  uint16_t line = e.screen_top;
  for (int r = 0; r < row && line < e.text_end; ++r) line = next_line(line);
  // The character under the clicked column, tabs expanded; past the line's end, its end.
  const unsigned target = e.h_scroll + static_cast<unsigned>(x);
  const unsigned tab = edit_settings.tab_width > 0 ? static_cast<unsigned>(edit_settings.tab_width) : 1;
  const uint16_t length = line_length_at(line);
  unsigned column = 0;
  uint16_t index = 0;
  while (index < length) {
    const unsigned next = edit_buffer[line + index] == '\t' ? (column / tab + 1) * tab : column + 1;
    if (next > target) break;
    column = next;
    ++index;
  }
  e.pending_goto = static_cast<uint16_t>(line + index);
}

void scroll(bool down) {
  EditState& e = editor;
  for (int i = 0; i < WHEEL_LINES; ++i) {
    if (down) {
      if (e.screen_top >= e.text_end) break;
      e.screen_top = next_line(e.screen_top);
      if (e.cursor_row > 0)
        --e.cursor_row;
      else
        e.cur_line = e.screen_top;
    } else {
      if (e.screen_top <= 1) break;
      e.screen_top = previous_line(e.screen_top);
      if (e.cursor_row + 1 < e.window_height)
        ++e.cursor_row;
      else
        e.cur_line = previous_line(e.cur_line);
    }
  }
  e.line_state = LINE_NOT_LOADED;
  e.redraw_all = true;
}

}  // namespace

void edit_mouse(const MouseEvent& event) {
  const Window* w = desk.edit_window;
  if (!w) return;
  flush_line();
  if (event.kind == MOUSE_WHEEL_UP || event.kind == MOUSE_WHEEL_DOWN) {
    scroll(event.kind == MOUSE_WHEEL_DOWN);
    return;
  }
  const bool inside = event.row >= w->top && event.row < w->top + w->height && event.column >= w->left &&
                      event.column < w->left + w->width;
  if (event.kind == MOUSE_PRESS && inside) place_cursor(*w, event);
}
