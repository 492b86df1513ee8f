// The cell screen, the hardware cursor, the beeper and the keyboard of BIOS key words. The
// window layer writes `screen.cells` directly; a back end presents them and delivers keys. The
// headless back end is installed from the start, so there is always one.
//
// The screen is the PC's 80 x 25 unless it follows the display (SETTINGS TERMSIZE): then it takes
// the size of the terminal, within 80 x 25 and a maximum. A change of that size only shows in
// screen_size_wanted(); whoever owns the layout gives the screen its new size when it can redraw
// everything (the window layer's key reader asks it to, see ResizeListening).
#pragma once

#include <cstdint>

// The PC's text screen: the size the screen has unless it follows the display, and its least.
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
// The largest screen: a larger display shows it at its top left. Window coordinates are bytes.
constexpr int SCREEN_MAX_COLUMNS = 250;
constexpr int SCREEN_MAX_ROWS = 100;

// A cell is one 16-bit word as in PC text memory: character in the low byte, attribute in the
// high byte.
constexpr uint16_t make_cell(uint8_t ch, uint8_t attribute) {
  return static_cast<uint16_t>(attribute << 8 | ch);
}
constexpr uint8_t cell_char(uint16_t cell) { return cell & 0xFF; }
constexpr uint8_t cell_attribute(uint16_t cell) { return cell >> 8; }

// Cursor shapes: start scan line in the high byte, end line in the low byte. Start line bit 5
// set means invisible.
constexpr uint16_t CURSOR_SHAPE_HIDDEN = 0x2020;
constexpr uint16_t CURSOR_SHAPE_DEFAULT = 0x0607;

// Display modes as the video service reports them: 3 colour text, 7 monochrome text.
constexpr int VIDEO_MODE_COLOR = 3;
constexpr int VIDEO_MODE_MONO = 7;

// A rectangle of cells, rows and columns inclusive; empty when top > bottom.
struct CellArea {
  int top = 0, left = 0, bottom = -1, right = -1;
  bool contains(int row, int column) const {
    return row >= top && row <= bottom && column >= left && column <= right;
  }
  bool operator==(const CellArea&) const = default;
};

struct CellScreen {
  // Row by row, `columns` cells a row, as the PC's video memory; cells past columns * rows are
  // unused.
  uint16_t cells[SCREEN_MAX_ROWS * SCREEN_MAX_COLUMNS];
  int columns = SCREEN_COLUMNS;
  int rows = SCREEN_ROWS;
  // SETTINGS TERMSIZE: the screen takes the display's size.
  bool follows_display = false;
  // Where character FBh is a check mark (the marks of a list) rather than the code page's square
  // root sign, for a back end that can show the difference.
  CellArea check_marks;
  uint16_t cursor_shape = CURSOR_SHAPE_DEFAULT;
  uint8_t cursor_row = 0;
  uint8_t cursor_column = 0;
  int video_mode = VIDEO_MODE_COLOR;
};

extern CellScreen screen;

inline uint16_t& screen_cell(int row, int column) {
  return screen.cells[row * screen.columns + column];
}

// The size the screen is to have: the display's, within 80 x 25 and the maximum, when it follows
// the display; else 80 x 25.
void screen_size_wanted(int& columns, int& rows);
bool screen_size_changed();
// Gives the screen the size wanted. Cells inside both sizes keep their character and attribute,
// new ones are blank in 07h; the cursor is kept inside. Returns whether the size changed.
bool screen_take_wanted_size();

// What a back end provides. present() shows the cells (only what changed since the last frame);
// key_waiting() tells whether read_key() can return without waiting; wait_input() idles until
// input may be there or `ms` milliseconds have passed.
struct ScreenBackend {
  virtual ~ScreenBackend() = default;
  virtual void present() = 0;
  virtual bool key_waiting() = 0;
  virtual uint16_t read_key() = 0;
  virtual void wait_input(int ms) = 0;
  virtual void bell() = 0;
  // The next key without taking it, when one is waiting; false otherwise (or when the back end
  // cannot tell), so that a long job can look for ESC without eating keys typed ahead.
  virtual bool peek_key(uint16_t& word) {
    (void)word;
    return false;
  }
  // The size of what the cells are shown on (a terminal's columns and rows).
  virtual void display_size(int& columns, int& rows) {
    columns = SCREEN_COLUMNS;
    rows = SCREEN_ROWS;
  }
};

// The back end in use; never null.
ScreenBackend& screen_backend();
// Installs `backend` (nullptr: the headless one) and returns the previous one.
ScreenBackend* set_screen_backend(ScreenBackend* backend);

// The services the window layer and the widgets use.
inline void screen_present() { screen_backend().present(); }
inline bool screen_key_waiting() { return screen_backend().key_waiting(); }
// Waits for a key and returns its BIOS word (presents first).
uint16_t screen_read_key();
// Presents, then idles at most `ms` milliseconds or until a key may be there.
void screen_wait_input(int ms);
inline void screen_bell() { screen_backend().bell(); }

// Fills every cell with blanks in `attribute`, cursor to the top left.
void screen_clear(uint8_t attribute);
