// The edit buffer: one 64 KB block holding the text at offsets 1 to text_end - 1, lines ended by
// LF alone, and the state of the screen editor that works on it. Offsets are 16-bit.
//
// Invariants (checked by the tests and the fuzzer through edit_check_invariants):
//   1 <= text_end <= TEXT_LIMIT; 1 <= screen_top, cur_line <= text_end and both are line starts;
//   the tags are both 0 or tag_start <= tag_end < text_end + 1 (tag_end may be the end line);
//   no line holds more than LINE_LIMIT characters, so the line copy never cuts one.
#pragma once

#include <cstdint>

constexpr unsigned EDIT_BUFFER_SIZE = 65536;
constexpr uint16_t TEXT_LIMIT = 0xFFFE;  // largest text_end: the text holds at most 65,533 bytes
constexpr uint16_t LINE_LIMIT = 512;       // characters of one line, LF not counted
constexpr uint16_t CURSOR_EOL = 0x7FFF;  // cursor_index meaning "end of the line"
constexpr uint8_t NEWLINE = 0x0A;  // the line end inside the buffer

enum : uint8_t { LINE_NOT_LOADED = 0, LINE_LOADED = 1, LINE_CHANGED = 2 };

extern unsigned char edit_buffer[EDIT_BUFFER_SIZE];

struct EditState {
  uint16_t text_end = 1;
  uint16_t cur_line = 1;        // start offset of the cursor's line
  uint16_t cursor_index = 0;    // wanted column as a character index; may pass the line's end
  uint16_t cursor_row = 0;      // window row of the cursor line
  uint16_t screen_top = 1;      // start offset of the line in the first window row
  uint16_t display_column = 0;  // cursor column with tabs expanded
  uint16_t h_scroll = 0;        // first line column shown
  bool redraw_all = false;
  uint16_t pending_goto = 0;  // offset the next cycle moves to; 0 = none
  // The move to pending_goto is a jump (jump_to): the window then shows the configured context
  // lines above the line jumped to.
  bool pending_context = false;
  // The match the last search found, shown highlighted until the next key (length 0: none).
  uint16_t match_start = 0, match_length = 0;

  // The cursor line's copy. While line_state is LINE_CHANGED the text in edit_buffer is stale.
  char line_buffer[LINE_LIMIT + 1] = {};
  uint16_t line_length = 0;
  uint16_t stored_length = 0;  // bytes the line took in edit_buffer, LF included
  uint8_t line_state = LINE_NOT_LOADED;

  char kill_buffer[LINE_LIMIT + 1] = {};
  uint16_t kill_length = 0;

  uint16_t tag_start = 0, tag_end = 0;  // both 0: no tags
  bool insert_mode = true;
  bool show_line_ends = false;
  bool modified = false;
  char command_line[81] = {};

  // Size of the edit window's usable area, taken from the window at every edit_run.
  uint16_t window_width = 80;
  uint16_t window_height = 23;
};

extern EditState editor;

// The name of the file being edited ("NONAME" when it has none). Loading and Save as set it, and
// so do the configuration's FILE item and the settings dialog.
constexpr unsigned FILE_NAME_SIZE = 65;  // 64 characters and the NUL
extern char file_name[FILE_NAME_SIZE];

// Start of line n (from 1); 0 or a line past the last gives text_end.
uint16_t line_start(unsigned n);
// Start of the line after the one starting at `line` (text_end when there is none).
uint16_t next_line(uint16_t line);
// Start of the line before `line` (1 on the first line).
uint16_t previous_line(uint16_t line);
// Start of the line holding `offset`.
uint16_t line_of(uint16_t offset);
// Characters of the line starting at `line`, LF not counted.
uint16_t line_length_at(uint16_t line);
// Number of LF bytes in [from, to).
unsigned count_lf(uint16_t from, uint16_t to);

// The only two routines that move text. open_gap returns false ("Out of memory!\a") when the
// text would pass TEXT_LIMIT; the gap's bytes are then for the caller to fill.
bool open_gap(uint16_t offset, uint16_t count);
void delete_bytes(uint16_t offset, uint16_t count);

// True when `text` equals the bytes at `offset`; never matches past text_end.
bool match_at(const char* text, uint16_t offset);

// When text would be appended on the end line of a text whose last line has no LF, the LF is
// added first so that the new text starts a line of its own instead of joining the last one.
// Returns false when there is no room for it.
bool ensure_line_break_at_end();

// Loads the cursor line into the copy (line_state becomes LINE_LOADED).
void load_line();
// Writes a changed copy back (see the algorithm in buffer.cpp); line_state becomes 0.
void flush_line();
// Moves the cursor to `offset`; a target outside the window comes to its first row.
void goto_offset(uint16_t offset);

// A jump (a search, a diagnostic, the debugger, Go to line): the next cycle moves the cursor to
// `offset`, and the window shows edit_settings.context_lines lines above its line when it can.
void jump_to(uint16_t offset);
// After goto_offset: scrolls the window so that up to `lines` lines stand above the cursor line
// (fewer when the text or the window has not that many).
void show_context(unsigned lines);

// Room check before the copy grows: true when the line, grown by `extra` characters, can still be
// written back and stays within LINE_LIMIT.
bool line_can_grow(uint16_t extra);

// The pending top-line message (see windows/desk.h for its rules) and the edited file's name.
void edit_message(const char* text);
const char* edit_pending_message();
char* edit_file_name();

// Empties the text and resets positions and tags (not the modes, kill buffer or command line).
void edit_reset_text();

// Empty string when every invariant of the header comment holds, else the first one broken.
const char* edit_check_invariants();
