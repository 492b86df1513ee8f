#include "shell/layout.h"

#include <algorithm>

#include "editor/editor.h"
#include "platform/screen.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "windows/desk.h"
#include "windows/window.h"

namespace {

// `rows` of the rows below the top line of a screen of `from_rows`, as many in proportion below
// the top line of one of `to_rows`, rounded.
int in_proportion(int rows, int from_rows, int to_rows) {
  const int below_from = from_rows - 1, below_to = to_rows - 1;
  return (rows * below_to + below_from / 2) / below_from;
}

}  // namespace

int first_split_rows() { return in_proportion(4, SCREEN_ROWS, screen.rows); }

int debug_lower_rows() { return in_proportion(8, SCREEN_ROWS, screen.rows); }

int lower_rows_now(int lower_rows, int screen_rows) { return in_proportion(lower_rows, screen_rows, screen.rows); }

int edit_rows_max() { return screen.rows - 2; }

void place_desk(int lower_rows) {
  const int columns = screen.columns, rows = screen.rows;
  lower_rows = std::clamp(lower_rows, 1, rows - 1 - EDIT_ROWS_MIN);
  auto place = [&](Window* w, int top, int height) {
    if (!w) return;
    w->left = 0;
    w->top = static_cast<uint8_t>(top);
    w->width = static_cast<uint8_t>(columns);
    w->height = static_cast<uint8_t>(height);
    if (w->cursor_x >= w->width) w->cursor_x = 0;
    if (w->cursor_y >= w->height) w->cursor_y = 0;
  };
  place(desk.top_line, 0, 1);
  place(desk.edit_window, 1, rows - 1 - lower_rows);
  place(desk.lower_window, rows - lower_rows, lower_rows);
}

void draw_title_line() {
  Window* w = desk.lower_window;
  if (!w) return;
  constexpr const char* help_key = "F1=Help";
  Window* current = window_layer.current_window;
  window_layer.current_window = w;
  win_move_to(0, 0, w);
  win_put_padded(title_notice, w->width - 7);
  win_put_text(help_key, w);
  window_layer.current_window = current;
}

void fit_desk_to_screen() {
  Window* top = desk.top_line;
  Window* lower = desk.lower_window;
  const int old_columns = screen.columns, old_rows = screen.rows;
  // The top line keeps what it shows; new columns go on in the colour of its end.
  const uint8_t top_end = top && top->width ? cell_attribute(screen_cell(top->top, top->left + top->width - 1)) : 0x07;
  const int lower_rows = lower ? lower->height : 1;
  if (!screen_take_wanted_size()) return;
  if (!top || !lower || !desk.edit_window) return;
  Window* const current = window_layer.current_window;
  const uint16_t shape = screen.cursor_shape;
  const uint8_t top_attribute = top->attribute, top_cursor = top->cursor_x;
  // The split keeps its proportion, so that the heights chosen for 80 x 25 (the first split, the
  // debugger's) come back when the terminal does.
  place_desk(ide.lower_owner == LOWER_UNSPLIT ? 1 : in_proportion(lower_rows, old_rows, screen.rows));
  for (int c = old_columns; c < screen.columns; ++c) screen_cell(0, c) = make_cell(' ', top_end);
  if (ide.lower_owner == LOWER_UNSPLIT)
    draw_title_line();
  else
    redraw_lower();
  edit_redraw();
  window_layer.current_window = current;
  screen.cursor_shape = shape;
  top->attribute = top_attribute;
  top->cursor_x = std::min<uint8_t>(top_cursor, static_cast<uint8_t>(top->width - 1));
}
