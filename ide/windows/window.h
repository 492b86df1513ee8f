// The text window layer: rectangles of the cell screen with their own attribute, cursor and
// behaviour flags; borders, save and restore of the cells under them, the put-character rules,
// scrolling, clearing, the hardware cursor, and the key codes that the keyboard gives.
#pragma once

#include <cstdint>

// Key codes (signed 16-bit): characters 1-127 as themselves, Enter 10, and the extended keys of
// the key table as 80h + position, sign-extended.
enum : int {
  KEY_ENTER = 10,
  KEY_ESC = 27,
  KEY_TAB = 9,
  KEY_UP = -128,
  KEY_DOWN,
  KEY_LEFT,
  KEY_RIGHT,
  KEY_PGUP,
  KEY_PGDN,
  KEY_HOME,
  KEY_END,
  KEY_KP_PLUS,
  KEY_KP_MINUS,
  KEY_INS,
  KEY_DEL,
  KEY_BS,
  KEY_F1,
  KEY_F2,
  KEY_F3,
  KEY_F4,
  KEY_F5,
  KEY_F6,
  KEY_F7,
  KEY_F8,
  KEY_F9,
  KEY_F10,
  KEY_CTRL_PGUP,
  KEY_CTRL_PGDN,
  KEY_CTRL_HOME,
  KEY_CTRL_END,
  KEY_CTRL_LEFT,
  KEY_CTRL_RIGHT,
  KEY_ALT_A,  // Alt+A to Alt+Z follow in letter order
  KEY_ALT_Z = KEY_ALT_A + 25,
  // Typed characters of the upper half of the code page come as KEY_TYPED + the byte, so that
  // none of them is taken for a special key code; a typed character the code page lacks is
  // KEY_NOT_IN_CODE_PAGE. Both lie outside the byte range of every other code.
  KEY_TYPED = 0x100,
  KEY_NOT_IN_CODE_PAGE = 0x200,
  // A mouse event (mouse_last()), given only while a MouseListening guard is alive.
  KEY_MOUSE = 0x300,
  // The screen took a new size and the desk was laid out again (widgets.h, ResizeListening).
  KEY_RESIZE = 0x400,
};

constexpr int key_ctrl(char letter) { return (letter | 0x20) - 'a' + 1; }
constexpr int key_alt(char letter) { return KEY_ALT_A + ((letter | 0x20) - 'a'); }

// The one-byte key code for a BIOS key word (the table of the key codes, then Enter, then the
// character byte), sign-extended; a character byte of the upper half without a scan code (how
// the BIOS reports a typed character of the code page) gives KEY_TYPED + the byte.
int translate_key(uint16_t word);

// Flags: the high byte of win_open's attribute word.
enum : uint8_t {
  WIN_SAVE = 0x80,
  WIN_BORDER_SINGLE = 0x40,
  WIN_BORDER_DOUBLE = 0x20,
  WIN_BORDER_MIXED = 0x60,  // double horizontal, single vertical lines
  WIN_BORDER_MASK = 0x60,
  WIN_CLEAR_ON_OPEN = 0x10,
  WIN_CLEAR_ON_CLOSE = 0x08,
  WIN_LF_ONLY = 0x04,
  WIN_SCROLL = 0x02,
  WIN_WRAP = 0x01,
};

// The attribute word of win_open: flags in the high byte, attribute in the low byte.
constexpr int win_attr(uint8_t flags, uint8_t attribute) { return flags << 8 | attribute; }

// One open window. left/top/width/height describe the usable area (inside the border).
struct Window {
  uint8_t attribute;
  uint8_t flags;
  uint8_t left;
  uint8_t top;
  uint8_t width;
  uint8_t height;
  uint8_t cursor_x;
  uint8_t cursor_y;
  Window* previous;
  uint16_t saved_cursor_shape;
  uint16_t saved_cursor_position;  // row in the high byte, column in the low byte
  uint16_t* saved_cells;           // outer rectangle row by row (WIN_SAVE only), in the same block
};

// 0 means no window.
using WinHandle = Window*;

struct WindowLayer {
  Window* current_window = nullptr;
  int screen_columns = 80;
  int display_page = 0;
  uint16_t cell_segment = 0;  // B800h colour, B000h monochrome; set at every open
};
extern WindowLayer window_layer;

Window* win_open(int left, int top, int width, int height, int attribute_word);
void win_close();
void win_close(Window* window);

void win_put_char(int c);
void win_put_char(int c, Window* window);
void win_put_text(const char* text);
void win_put_text(const char* text, Window* window);
void win_put_padded(const char* text, int count);
void win_print(const char* format, ...);
void win_print(Window* window, const char* format, ...);

void win_clear();
void win_clear(Window* window);
void win_clear_below();
void win_clear_below(Window* window);
void win_clear_right();
void win_clear_right(Window* window);
void win_move_to(int x, int y);
void win_move_to(int x, int y, Window* window);

void win_show_cursor();
int win_key_waiting();
int win_read_key(Window* window);

void set_cursor_hidden();
void set_cursor_block();
void set_cursor_underline();

void win_border_title(const char* title);
