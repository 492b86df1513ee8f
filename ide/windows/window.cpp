// Window layer over the cell screen. Everything is drawn straight into the cells; the hardware
// cursor moves only where a key is read, on win_move_to, win_clear and win_show_cursor.
#include "windows/window.h"

#include "platform/mouse.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/keys.h"
#include "platform/screen.h"
#include "windows/format.h"

WindowLayer window_layer;

int translate_key(uint16_t word) {
  for (int i = 0; i < BIOS_KEY_TABLE_SIZE; ++i)
    if (bios_key_table[i] == word) return static_cast<int8_t>(0x80 + i);
  if (word == BIOS_ENTER) return KEY_ENTER;
  if (word == BIOS_NOT_IN_CODE_PAGE) return KEY_NOT_IN_CODE_PAGE;
  if (word >= 0x80 && word <= 0xFF) return KEY_TYPED + word;
  return static_cast<int8_t>(word & 0xFF);
}

namespace {

constexpr uint16_t SEGMENT_COLOR = 0xB800;
constexpr uint16_t SEGMENT_MONO = 0xB000;

// Border characters: horizontal, vertical, top-left, top-right, bottom-left, bottom-right.
const uint8_t* border_set(uint8_t flags) {
  static const uint8_t SINGLE[6] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
  static const uint8_t DOUBLE[6] = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
  static const uint8_t MIXED[6] = {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE};
  switch (flags & WIN_BORDER_MASK) {
    case WIN_BORDER_SINGLE: return SINGLE;
    case WIN_BORDER_DOUBLE: return DOUBLE;
    case WIN_BORDER_MIXED: return MIXED;
    default: return nullptr;
  }
}

// Cells outside the screen are dropped, so a window reaching past the edge cannot write beyond
// the cell memory.
void put_cell(int column, int row, uint16_t cell) {
  if (column < 0 || column >= screen.columns || row < 0 || row >= screen.rows) return;
  screen_cell(row, column) = cell;
}

uint16_t get_cell(int column, int row) {
  if (column < 0 || column >= screen.columns || row < 0 || row >= screen.rows) return make_cell(' ', 0x07);
  return screen_cell(row, column);
}

void fill(int left, int top, int width, int height, uint16_t cell) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put_cell(left + x, top + y, cell);
}

void place_hardware_cursor(const Window* w) {
  int row = w->top + w->cursor_y, column = w->left + w->cursor_x;
  screen.cursor_row = static_cast<uint8_t>(row < screen.rows ? row : screen.rows - 1);
  screen.cursor_column = static_cast<uint8_t>(column < screen.columns ? column : screen.columns - 1);
}

bool monochrome() { return window_layer.cell_segment == SEGMENT_MONO; }

void next_row(Window* w) {
  ++w->cursor_y;
  if (w->cursor_y < w->height) return;
  w->cursor_y = static_cast<uint8_t>(w->height ? w->height - 1 : 0);
  if (!(w->flags & WIN_SCROLL) || w->height == 0) return;
  for (int y = 1; y < w->height; ++y)
    for (int x = 0; x < w->width; ++x)
      put_cell(w->left + x, w->top + y - 1, get_cell(w->left + x, w->top + y));
  fill(w->left, w->top + w->height - 1, w->width, 1, make_cell(' ', w->attribute));
}

}  // namespace

Window* win_open(int left, int top, int width, int height, int attribute_word) {
  window_layer.screen_columns = screen.columns;
  window_layer.display_page = 0;
  window_layer.cell_segment = screen.video_mode == VIDEO_MODE_MONO ? SEGMENT_MONO : SEGMENT_COLOR;

  uint8_t flags = static_cast<uint8_t>(attribute_word >> 8);
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (width > 255) width = 255;
  if (height > 255) height = 255;
  size_t saved = (flags & WIN_SAVE) ? static_cast<size_t>(width) * height : 0;
  void* block = std::calloc(1, sizeof(Window) + saved * sizeof(uint16_t));
  if (block == nullptr) return nullptr;
  Window* w = new (block) Window{};
  w->attribute = static_cast<uint8_t>(attribute_word & 0xFF);
  w->flags = flags;
  w->left = static_cast<uint8_t>(left);
  w->top = static_cast<uint8_t>(top);
  w->width = static_cast<uint8_t>(width);
  w->height = static_cast<uint8_t>(height);
  w->previous = window_layer.current_window;
  if (saved) {
    w->saved_cells = reinterpret_cast<uint16_t*>(w + 1);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) w->saved_cells[y * width + x] = get_cell(left + x, top + y);
  }
  if (const uint8_t* b = border_set(flags)) {
    if (width >= 2 && height >= 2) {
      auto cell = [&](uint8_t ch) { return make_cell(ch, w->attribute); };
      put_cell(left, top, cell(b[2]));
      fill(left + 1, top, width - 2, 1, cell(b[0]));
      put_cell(left + width - 1, top, cell(b[3]));
      for (int y = 1; y < height - 1; ++y) {
        put_cell(left, top + y, cell(b[1]));
        put_cell(left + width - 1, top + y, cell(b[1]));
      }
      put_cell(left, top + height - 1, cell(b[4]));
      fill(left + 1, top + height - 1, width - 2, 1, cell(b[0]));
      put_cell(left + width - 1, top + height - 1, cell(b[5]));
      w->left = static_cast<uint8_t>(left + 1);
      w->top = static_cast<uint8_t>(top + 1);
      w->width = static_cast<uint8_t>(width - 2);
      w->height = static_cast<uint8_t>(height - 2);
    } else {
      w->flags &= static_cast<uint8_t>(~WIN_BORDER_MASK);  // too small for a border
    }
  }
  if (w->flags & WIN_CLEAR_ON_OPEN) fill(w->left, w->top, w->width, w->height, make_cell(' ', w->attribute));
  w->saved_cursor_shape = screen.cursor_shape;
  w->saved_cursor_position = static_cast<uint16_t>(screen.cursor_row << 8 | screen.cursor_column);
  window_layer.current_window = w;
  return w;
}

void win_close(Window* w) {
  if (w == nullptr) return;
  int left = w->left, top = w->top, width = w->width, height = w->height;
  if (w->flags & WIN_BORDER_MASK) {
    left -= 1;
    top -= 1;
    width += 2;
    height += 2;
  }
  if (w->flags & WIN_CLEAR_ON_CLOSE) fill(left, top, width, height, make_cell(' ', w->attribute));
  if (w->saved_cells) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) put_cell(left + x, top + y, w->saved_cells[y * width + x]);
  }
  screen.cursor_shape = w->saved_cursor_shape;
  screen.cursor_row = static_cast<uint8_t>(w->saved_cursor_position >> 8);
  screen.cursor_column = static_cast<uint8_t>(w->saved_cursor_position & 0xFF);
  if (window_layer.current_window == w) window_layer.current_window = w->previous;
  w->~Window();
  std::free(w);
}

void win_close() { win_close(window_layer.current_window); }

void win_put_char(int c, Window* w) {
  if (w == nullptr) return;
  switch (c & 0xFF) {
    case 0x07:
      screen_bell();
      return;
    case 0x0D:
      w->cursor_x = 0;
      return;
    case 0x08:
      if (w->cursor_x > 0) --w->cursor_x;
      return;
    case 0x0A:
      if (!(w->flags & WIN_LF_ONLY)) w->cursor_x = 0;
      next_row(w);
      return;
    default:
      break;
  }
  if (w->width == 0 || w->height == 0) return;
  put_cell(w->left + w->cursor_x, w->top + w->cursor_y, make_cell(static_cast<uint8_t>(c), w->attribute));
  ++w->cursor_x;
  if (w->cursor_x < w->width) return;
  w->cursor_x = static_cast<uint8_t>(w->width - 1);
  if (w->flags & WIN_WRAP) {
    w->cursor_x = 0;
    next_row(w);
  }
}

void win_put_char(int c) { win_put_char(c, window_layer.current_window); }

void win_put_text(const char* text, Window* w) {
  for (; *text; ++text) win_put_char(static_cast<unsigned char>(*text), w);
}

void win_put_text(const char* text) { win_put_text(text, window_layer.current_window); }

void win_put_padded(const char* text, int count) {
  Window* w = window_layer.current_window;
  int i = 0;
  for (; i < count && text[i]; ++i) win_put_char(static_cast<unsigned char>(text[i]), w);
  for (; i < count; ++i) win_put_char(' ', w);
}

void win_print(const char* format, ...) {
  char line[FORMAT_LINE_MAX + 1];
  va_list args;
  va_start(args, format);
  format_va(line, format, args);
  va_end(args);
  win_put_text(line);
}

void win_print(Window* w, const char* format, ...) {
  char line[FORMAT_LINE_MAX + 1];
  va_list args;
  va_start(args, format);
  format_va(line, format, args);
  va_end(args);
  win_put_text(line, w);
}

void win_clear(Window* w) {
  if (w == nullptr) return;
  fill(w->left, w->top, w->width, w->height, make_cell(' ', w->attribute));
  w->cursor_x = w->cursor_y = 0;
  place_hardware_cursor(w);
}

void win_clear() { win_clear(window_layer.current_window); }

void win_clear_right(Window* w) {
  if (w == nullptr) return;
  fill(w->left + w->cursor_x, w->top + w->cursor_y, w->width - w->cursor_x, 1, make_cell(' ', w->attribute));
}

void win_clear_right() { win_clear_right(window_layer.current_window); }

void win_clear_below(Window* w) {
  if (w == nullptr) return;
  win_clear_right(w);
  fill(w->left, w->top + w->cursor_y + 1, w->width, w->height - w->cursor_y - 1, make_cell(' ', w->attribute));
}

void win_clear_below() { win_clear_below(window_layer.current_window); }

void win_move_to(int x, int y, Window* w) {
  if (w == nullptr || x < 0 || y < 0 || x >= w->width || y >= w->height) return;
  w->cursor_x = static_cast<uint8_t>(x);
  w->cursor_y = static_cast<uint8_t>(y);
  place_hardware_cursor(w);
}

void win_move_to(int x, int y) { win_move_to(x, y, window_layer.current_window); }

void win_show_cursor() {
  if (window_layer.current_window) place_hardware_cursor(window_layer.current_window);
}

// A mouse event is a key only to a widget that listens for it.
int key_of_word(uint16_t word) {
  if (word == BIOS_MOUSE) return mouse_listening() ? KEY_MOUSE : 0;
  return translate_key(word);
}

int win_key_waiting() {
  if (!screen_key_waiting()) return 0;
  win_show_cursor();
  return key_of_word(screen_backend().read_key());
}

int win_read_key(Window* w) {
  if (w) place_hardware_cursor(w);
  for (;;) {
    const uint16_t word = screen_read_key();
    if (word != BIOS_MOUSE || mouse_listening()) return key_of_word(word);
  }
}

void set_cursor_hidden() { screen.cursor_shape = CURSOR_SHAPE_HIDDEN; }
void set_cursor_block() { screen.cursor_shape = monochrome() ? 0x000B : 0x0006; }
void set_cursor_underline() { screen.cursor_shape = monochrome() ? 0x0B0C : 0x0607; }

void win_border_title(const char* title) {
  Window* w = window_layer.current_window;
  if (w == nullptr) return;
  // The cursor is not put back: it stays where the title ended, as the title row's cursor.
  const uint8_t attribute = w->attribute, flags = w->flags, top = w->top;
  w->flags &= static_cast<uint8_t>(~WIN_BORDER_MASK);
  --w->top;
  w->cursor_x = w->cursor_y = 0;
  win_print(" %s ", title);
  w->attribute = attribute;
  w->flags = flags;
  w->top = top;
}
