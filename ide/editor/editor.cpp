// The screen editor: the display cycle, drawing, the key map and every edit function.
#include "editor/editor.h"

#include <algorithm>
#include <cstring>

#include "editor/commands.h"
#include "editor/documents.h"
#include "editor/edit_settings.h"
#include "editor/highlight.h"
#include "editor/save.h"
#include "editor/undo.h"
#include "platform/mouse.h"
#include "platform/screen.h"
#include "windows/desk.h"
#include "windows/format.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

uint8_t exchanged(uint8_t attribute) {
  return static_cast<uint8_t>(attribute << 4 | attribute >> 4);
}

bool is_word_char(unsigned char c) { return c >= 0x21 && c <= 0x7F; }

Window* edit_window() { return desk.edit_window; }

bool no_marks() { return false; }
uint8_t unmarked(uint16_t, uint8_t normal) { return normal; }
void no_debugger(int) { edit_message("Invalid key\a"); }
bool no_diagnostics() { return false; }
constexpr EditorHost DEFAULT_HOST{no_marks, unmarked, no_debugger, no_diagnostics};
EditorHost host = DEFAULT_HOST;

constexpr int MACRO_CHAIN_LIMIT = 100;
int macro_chain = 0;  // macros started from macro text since the last key from the keyboard

// While drawing, the window must neither wrap nor scroll: every row is positioned explicitly.
struct DrawFlags {
  Window* window;
  uint8_t saved_flags, saved_attribute;
  explicit DrawFlags(Window* w) : window(w), saved_flags(w->flags), saved_attribute(w->attribute) {
    w->flags &= static_cast<uint8_t>(~(WIN_WRAP | WIN_SCROLL));
  }
  ~DrawFlags() {
    window->flags = saved_flags;
    window->attribute = saved_attribute;
  }
};

bool line_is_tagged(uint16_t line) {
  const EditState& e = editor;
  return e.tag_start != 0 && e.tag_start <= line && line <= e.tag_end;
}

// The bytes of the line starting at `line`: the copy for the cursor line while it is loaded,
// else the buffer.
const unsigned char* line_text(uint16_t line, uint16_t& length) {
  const EditState& e = editor;
  if (line == e.cur_line && e.line_state != LINE_NOT_LOADED) {
    length = e.line_length;
    return reinterpret_cast<const unsigned char*>(e.line_buffer);
  }
  length = line_length_at(line);
  return edit_buffer + line;
}

void redraw_from(uint16_t from_row);

// The colouring state each window row was last drawn with, so that a change of the cursor line
// that opens or closes a comment or string recolours the rows below it.
LexState row_start_state[256];

// Draws the line starting at `line` on window row `row`, from screen column `from_x` on. With
// syntax colouring, `state` is the state at the line's start (null: worked out here); returns the
// state at the start of the next line.
LexState draw_line(uint16_t row, uint16_t line, unsigned from_x = 0, const LexState* state = nullptr) {
  const EditState& e = editor;
  Window* w = edit_window();
  if (!w || row >= w->height) return LexState{};
  DrawFlags guard(w);
  const uint8_t base = palette.colors[COLOR_EDIT];
  const bool tagged = line_is_tagged(line);
  uint8_t normal = tagged ? exchanged(base) : base;
  if (host.marks_lines()) normal = host.line_attribute(line, normal);
  const uint8_t opposite = tagged ? base : exchanged(base);
  const unsigned first = e.h_scroll, limit = e.h_scroll + w->width;
  const unsigned tab = edit_settings.tab_width > 0 ? edit_settings.tab_width : 1;
  unsigned column = 0;
  auto put = [&](unsigned at, uint8_t ch, uint8_t attribute) {
    if (at < first || at >= limit || at - first < from_x) return;
    w->cursor_x = static_cast<uint8_t>(at - first);
    w->cursor_y = static_cast<uint8_t>(row);
    w->attribute = attribute;
    win_put_char(ch, w);
  };
  uint16_t length = 0;
  const unsigned char* text = line_text(line, length);
  // Tagged rows keep their inverse look; syntax colours are for the plain text.
  const bool colour = highlight_wanted(file_name);
  // A character typed or deleted can change the colour of those before it ("in" becomes the
  // keyword "int", "/" opens a comment with "*"): the whole row is drawn again (the cells that
  // stay the same cost the terminal nothing).
  if (colour) from_x = 0;
  uint8_t kinds[LINE_LIMIT + 1];
  LexState end{};
  if (colour) {
    const LexState start = state ? *state : highlight_state_at(line);
    row_start_state[row] = start;
    end = highlight_line(text, std::min<uint16_t>(length, LINE_LIMIT), start, kinds);
  }
  const bool paint = colour && !tagged;
  // The part of the search's match on this line.
  unsigned match_from = 0, match_to = 0;
  if (e.match_length && e.match_start < line + length + 1u && e.match_start + e.match_length > line) {
    match_from = e.match_start > line ? e.match_start - line : 0;
    match_to = std::min<unsigned>(e.match_start + e.match_length - line, length);
  }
  // The match in the row's inverse, as a tagged row shows against the others.
  const uint8_t match = exchanged(normal);
  for (uint16_t i = 0; i < length && column < limit; ++i) {
    const unsigned char c = text[i];
    uint8_t attribute = paint && i < LINE_LIMIT ? highlight_attribute(kinds[i], normal) : normal;
    if (i >= match_from && i < match_to) attribute = match;
    if (c == '\t') {
      const unsigned next = (column / tab + 1) * tab;
      for (; column < next; ++column) put(column, ' ', attribute);
    } else if (c < 0x20) {
      put(column++, static_cast<uint8_t>(c + 0x40), opposite);
    } else {
      put(column++, c, attribute);
    }
  }
  if (column < limit) {
    if (e.show_line_ends) put(column++, 'J', opposite);
    const unsigned x = std::max({column, first, first + from_x}) - first;
    if (x < w->width) {
      w->cursor_x = static_cast<uint8_t>(x);
      w->cursor_y = static_cast<uint8_t>(row);
      w->attribute = normal;
      win_clear_right(w);
    }
  }
  // A change in the cursor line that opens or closes a comment or string recolours the rows
  // below it (unchanged cells cost the terminal nothing).
  if (colour && !state && row + 1u < w->height && !(row_start_state[row + 1] == end))
    redraw_from(static_cast<uint16_t>(row + 1));
  return end;
}

// Redraws window rows from `from_row` to the bottom.
void redraw_from(uint16_t from_row) {
  const EditState& e = editor;
  Window* w = edit_window();
  if (!w) return;
  uint16_t line = e.screen_top;
  bool end_line_drawn = false;
  for (uint16_t row = 0; row < from_row; ++row) {
    if (line < e.text_end) {
      line = next_line(line);
    } else if (line == e.cur_line && e.line_state == LINE_CHANGED && !end_line_drawn) {
      end_line_drawn = true;  // the typed end line is above the rows to draw
    } else {
      break;
    }
  }
  LexState state{};
  const bool colour = highlight_wanted(file_name);
  if (colour) state = highlight_state_at(line);
  for (uint16_t row = from_row; row < w->height; ++row) {
    if (colour) row_start_state[row] = state;
    const bool typed_end_line =
        line == e.text_end && line == e.cur_line && e.line_state == LINE_CHANGED && !end_line_drawn;
    if (line >= e.text_end && !typed_end_line) {
      DrawFlags guard(w);
      w->cursor_x = 0;
      w->cursor_y = static_cast<uint8_t>(row);
      w->attribute = palette.colors[COLOR_END_MARK];
      win_put_text("*END OF FILE*", w);
      w->attribute = palette.colors[COLOR_EDIT];
      win_clear_right(w);
      if (row + 1 < w->height) {
        w->cursor_x = 0;
        w->cursor_y = static_cast<uint8_t>(row + 1);
        win_clear_below(w);
      }
      return;
    }
    state = draw_line(row, line, 0, colour ? &state : nullptr);
    if (typed_end_line) {
      end_line_drawn = true;
    } else {
      line = next_line(line);
    }
  }
}

// The line number of `line` (1 for the first).
unsigned line_number(uint16_t line) {
  const uint16_t end = editor.text_end;
  unsigned n = count_lf(1, line) + 1;
  if (line == end && end > 1 && edit_buffer[end - 1] != NEWLINE) ++n;
  return n;
}

// Step 4 of the cycle: the cursor's screen column; scrolls sideways when it leaves the window.
uint16_t effective_index() {
  return std::min<uint16_t>(editor.cursor_index, editor.line_length);
}

void compute_cursor_column() {
  EditState& e = editor;
  const unsigned tab = edit_settings.tab_width > 0 ? edit_settings.tab_width : 1;
  const uint16_t index = effective_index();
  unsigned column = 0;
  for (uint16_t i = 0; i < index; ++i)
    column = e.line_buffer[i] == '\t' ? (column / tab + 1) * tab : column + 1;
  e.display_column = static_cast<uint16_t>(column);
  const unsigned half = std::max(1, e.window_width / 2);
  if (column < e.h_scroll || column >= unsigned(e.h_scroll) + e.window_width) {
    flush_line();
    load_line();
    while (e.h_scroll > column) e.h_scroll = static_cast<uint16_t>(e.h_scroll > half ? e.h_scroll - half : 0);
    while (column >= unsigned(e.h_scroll) + e.window_width) e.h_scroll = static_cast<uint16_t>(e.h_scroll + half);
    e.redraw_all = true;
  }
}

void show_message() {
  const char* text = desk.message;
  if (!text) return;
  desk.message = nullptr;
  const bool info = text[0] == ':';
  // The one "%s" takes file_name; the text is not used as a format itself, so that a "%" that
  // came in with a file name cannot make the formatter read an argument that is not there.
  char line[FORMAT_LINE_MAX + 1];
  size_t n = 0;
  bool name_used = false;
  for (const char* p = info ? text + 1 : text; *p && n < FORMAT_LINE_MAX; ++p) {
    if (*p == '%' && p[1] == 's' && !name_used) {
      for (const char* q = file_name; *q && n < FORMAT_LINE_MAX; ++q) line[n++] = *q;
      name_used = true;
      ++p;
    } else if (*p == '%' && p[1]) {
      line[n++] = *++p;
    } else {
      line[n++] = *p;
    }
  }
  // A bell at the end rings also when the text was cut.
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\a' && (n == 0 || line[n - 1] != '\a')) {
    if (n == FORMAT_LINE_MAX) --n;
    line[n++] = '\a';
  }
  line[n] = '\0';
  top_line_print(palette.colors[info ? COLOR_TOP : COLOR_ALERT], "%s", line);
  if (desk.top_line) desk.top_line->attribute = palette.colors[COLOR_TOP];
}

// The column of the top line where the mark of unsaved changes was drawn (-1: none), and the
// cell it drew there.
int mark_column = -1;
uint16_t mark_cell = 0;

// SETTINGS MODMARK: a "*" in the top line's last column while the text has unsaved changes,
// unless what the top line shows reaches that column. A mark left where the last column was
// before the screen took another size is taken away.
void show_modified_mark() {
  Window* top = desk.top_line;
  if (!edit_settings.modified_mark || !top || top->width == 0) return;
  const int row = top->top, column = top->left + top->width - 1;
  const bool unsaved = editor.modified || editor.line_state == LINE_CHANGED;
  const bool still_there = mark_column >= 0 && mark_column < screen.columns && screen_cell(row, mark_column) == mark_cell;
  const bool kept = still_there && unsaved && mark_column == column;
  if (still_there && !kept) screen_cell(row, mark_column) = make_cell(' ', cell_attribute(mark_cell));
  mark_column = -1;
  if (!unsaved) return;
  uint16_t& cell = screen_cell(row, column);
  if (!kept) {
    if (cell_char(cell) != ' ') return;  // a message reaches the last column
    cell = make_cell('*', cell_attribute(cell));
  }
  mark_column = column;
  mark_cell = cell;
}

// ---- edit functions -------------------------------------------------------------------------

void fn_bli() {
  EditState& e = editor;
  flush_line();
  if (e.cur_line <= 1) return;
  e.cur_line = previous_line(e.cur_line);
  if (e.cursor_row == 0) {
    e.screen_top = e.cur_line;
    e.redraw_all = true;
  } else {
    --e.cursor_row;
  }
}

bool fn_fli() {
  EditState& e = editor;
  flush_line();
  if (e.cur_line >= e.text_end) return false;
  e.cur_line = next_line(e.cur_line);
  if (e.cursor_row + 1 >= e.window_height) {
    e.screen_top = next_line(e.screen_top);
    e.redraw_all = true;
  } else {
    ++e.cursor_row;
  }
  return true;
}

void fn_bch() {
  EditState& e = editor;
  if (e.cursor_index > 0) {
    --e.cursor_index;
  } else if (e.cur_line > 1) {
    e.cursor_index = CURSOR_EOL;
    fn_bli();
  }
}

void fn_fch() {
  EditState& e = editor;
  if (e.cursor_index < e.line_length) {
    ++e.cursor_index;
  } else if (fn_fli()) {
    e.cursor_index = 0;
  }
}

void fn_bpg() {
  EditState& e = editor;
  flush_line();
  for (int i = 1; i < e.window_height && e.screen_top > 1; ++i) e.screen_top = previous_line(e.screen_top);
  e.cur_line = e.screen_top;
  e.cursor_row = 0;
  e.redraw_all = true;
}

void fn_fpg() {
  EditState& e = editor;
  flush_line();
  for (int i = 1; i < e.window_height && e.screen_top < e.text_end; ++i) e.screen_top = next_line(e.screen_top);
  e.cur_line = e.screen_top;
  e.cursor_row = 0;
  e.redraw_all = true;
}

void fn_rep() {
  EditState& e = editor;
  top_line_print(palette.colors[COLOR_TOP], "%s", e.command_line);
  flush_line();
  run_command(e.command_line);
  if (!desk.message) desk.message = ":EDIT: %s";
}

void fn_del() {
  EditState& e = editor;
  const uint16_t index = effective_index();
  if (index < e.line_length) {
    std::memmove(e.line_buffer + index, e.line_buffer + index + 1, e.line_length - index);
    --e.line_length;
    e.line_state = LINE_CHANGED;
    e.modified = true;
    draw_line(e.cursor_row, e.cur_line, e.display_column - e.h_scroll);
    return;
  }
  flush_line();
  if (e.cur_line >= e.text_end) return;
  const uint16_t length = line_length_at(e.cur_line);
  const unsigned lf = unsigned(e.cur_line) + length;
  if (lf + 1 < e.text_end) {
    if (length + line_length_at(static_cast<uint16_t>(lf + 1)) > LINE_LIMIT) {
      edit_message("Line too long\a");
      return;
    }
    delete_bytes(static_cast<uint16_t>(lf), 1);
  } else if (length == 0 && lf + 1 == e.text_end) {
    delete_bytes(e.cur_line, 1);
  } else {
    return;
  }
  e.redraw_all = true;
}

void fn_bsd() {
  EditState& e = editor;
  if (e.cur_line <= 1 && e.cursor_index == 0) return;
  const uint16_t line = e.cur_line;
  fn_bch();
  if (e.cur_line != line) load_line();
  e.cursor_index = effective_index();
  compute_cursor_column();
  if (e.redraw_all) {
    e.redraw_all = false;
    redraw_from(0);
  }
  fn_del();
}

void fn_pos() {
  const EditState& e = editor;
  // Offsets as they will be once the line copy is written back: the copy's typing counts.
  unsigned position = unsigned(e.cur_line) + e.cursor_index, end = e.text_end;
  if (e.line_state == LINE_CHANGED) {
    const bool break_first = e.cur_line == e.text_end && e.text_end > 1 && edit_buffer[e.text_end - 1] != NEWLINE;
    end = end + e.line_length + 1u - e.stored_length + (break_first ? 1 : 0);
    if (break_first) ++position;
  }
  top_line_print(palette.colors[COLOR_TOP], "Line: %u, Column: %u, Char: %u  (%u of %u in file)",
                 line_number(e.cur_line), e.display_column + 1u, e.cursor_index + 1u, position, end);
}

void fn_tag() {
  EditState& e = editor;
  flush_line();
  if (e.tag_start == 0) {
    e.tag_start = e.tag_end = e.cur_line;
    draw_line(e.cursor_row, e.cur_line);
    if (e.cur_line == e.text_end) e.redraw_all = true;
    return;
  }
  if (e.cur_line < e.tag_start) {
    e.tag_start = e.cur_line;
  } else if (e.cur_line > e.tag_end) {
    e.tag_end = e.cur_line;
  } else {
    e.tag_start = e.tag_end = 0;
  }
  e.redraw_all = true;
}

// DLI (with_lf) and DLE: the rest of the line into the kill buffer.
void fn_delete_line(bool with_lf) {
  EditState& e = editor;
  flush_line();
  const uint16_t length = line_length_at(e.cur_line);
  const uint16_t index = std::min(effective_index(), length);
  const uint16_t at = static_cast<uint16_t>(e.cur_line + index);
  uint16_t count = static_cast<uint16_t>(length - index + (with_lf ? 1 : 0));
  count = std::min<uint16_t>(count, static_cast<uint16_t>(e.text_end - at));
  const unsigned after = unsigned(e.cur_line) + length + 1;
  if (with_lf && index > 0 && after < e.text_end &&
      index + line_length_at(static_cast<uint16_t>(after)) > LINE_LIMIT) {
    edit_message("Line too long\a");
    return;
  }
  std::memcpy(e.kill_buffer, edit_buffer + at, count);
  e.kill_length = count;
  // The last line without LF still goes into the kill buffer as a line, so that IDL elsewhere
  // does not run it on into the line it is put in front of.
  if (with_lf && count > 0 && e.kill_buffer[count - 1] != NEWLINE) e.kill_buffer[e.kill_length++] = NEWLINE;
  delete_bytes(at, count);
  redraw_from(e.cursor_row);
}

void fn_idl() {
  EditState& e = editor;
  flush_line();
  if (e.kill_length == 0) return;
  if (e.cur_line == e.text_end && !ensure_line_break_at_end()) return;
  const uint16_t length = line_length_at(e.cur_line);
  const uint16_t index = std::min(effective_index(), length);
  const bool ends_line = e.kill_buffer[e.kill_length - 1] == '\n';
  const unsigned grown = ends_line ? index + e.kill_length - 1u : length + e.kill_length;
  if (grown > LINE_LIMIT) {
    edit_message("Line too long\a");
    return;
  }
  const uint16_t at = static_cast<uint16_t>(e.cur_line + index);
  if (!open_gap(at, e.kill_length)) return;
  std::memcpy(edit_buffer + at, e.kill_buffer, e.kill_length);
  redraw_from(e.cursor_row);
}

void fn_sof() {
  EditState& e = editor;
  flush_line();
  e.cur_line = e.screen_top = 1;
  e.cursor_row = e.cursor_index = e.display_column = 0;
  e.redraw_all = true;
}

void fn_eof() {
  EditState& e = editor;
  flush_line();
  e.screen_top = e.text_end;
  fn_bpg();
  e.pending_goto = e.text_end;
}

void fn_bwr() {
  EditState& e = editor;
  uint16_t i = effective_index();
  if (i == 0) {
    fn_bch();
    return;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(e.line_buffer);
  --i;
  while (i > 0 && !is_word_char(text[i])) --i;
  while (i > 0 && is_word_char(text[i - 1])) --i;
  e.cursor_index = i;
}

void fn_fwr() {
  EditState& e = editor;
  uint16_t i = effective_index();
  if (i >= e.line_length) {
    fn_fch();
    return;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(e.line_buffer);
  while (i < e.line_length && is_word_char(text[i])) ++i;
  while (i < e.line_length && !is_word_char(text[i])) ++i;
  e.cursor_index = i;
}

void type_char(int c) {
  EditState& e = editor;
  const uint16_t index = effective_index();
  if (c == '\n') {
    // Splitting needs no room in the line copy: the LF goes straight into the buffer.
    flush_line();
    if (e.cur_line == e.text_end && !ensure_line_break_at_end()) return;
    const uint16_t at = static_cast<uint16_t>(e.cur_line + std::min(index, line_length_at(e.cur_line)));
    if (!open_gap(at, 1)) return;
    edit_buffer[at] = NEWLINE;
    redraw_from(e.cursor_row);
    e.cursor_index = 0;
    fn_fli();
    return;
  }
  const bool insert = e.insert_mode || index >= e.line_length;
  if (insert) {
    if (!line_can_grow(1)) return;
    std::memmove(e.line_buffer + index + 1, e.line_buffer + index, e.line_length - index + 1u);
    ++e.line_length;
  }
  e.line_buffer[index] = static_cast<char>(c);
  e.line_state = LINE_CHANGED;
  draw_line(e.cursor_row, e.cur_line, e.display_column >= e.h_scroll ? e.display_column - e.h_scroll : 0);
  e.cursor_index = static_cast<uint16_t>(index + 1);
  if (e.cur_line == e.text_end) redraw_from(static_cast<uint16_t>(e.cursor_row + 1));
}

// Returns true when the function was FUN.
bool run_function(int function) {
  EditState& e = editor;
  switch (function) {
    case FN_BLI: fn_bli(); break;
    case FN_FLI: fn_fli(); break;
    case FN_BCH: fn_bch(); break;
    case FN_FCH: fn_fch(); break;
    case FN_BPG: fn_bpg(); break;
    case FN_FPG: fn_fpg(); break;
    case FN_SOL:
      if (e.cursor_index == 0) fn_bli();
      e.cursor_index = 0;
      break;
    case FN_EOL:
      if (e.cursor_index >= e.line_length) fn_fli();
      e.cursor_index = CURSOR_EOL;
      break;
    case FN_CMD:
      status_input("Command: ", e.command_line, 80);
      fn_rep();
      break;
    case FN_REP: fn_rep(); break;
    case FN_INS:
      e.insert_mode = !e.insert_mode;
      edit_message(e.insert_mode ? ":Insert" : ":Overwrite");
      break;
    case FN_DEL: fn_del(); break;
    case FN_BSD: fn_bsd(); break;
    case FN_ELD:
      e.show_line_ends = !e.show_line_ends;
      flush_line();
      e.redraw_all = true;
      break;
    case FN_POS: fn_pos(); break;
    case FN_TOP:
      flush_line();
      e.screen_top = e.cur_line;
      e.cursor_row = 0;
      e.redraw_all = true;
      break;
    case FN_TAG: fn_tag(); break;
    case FN_DLI: fn_delete_line(true); break;
    case FN_DLE: fn_delete_line(false); break;
    case FN_IDL: fn_idl(); break;
    case FN_FUN: flush_line(); return true;
    case FN_SOF: fn_sof(); break;
    case FN_EOF: fn_eof(); break;
    case FN_BWR: fn_bwr(); break;
    case FN_FWR: fn_fwr(); break;
    case FN_HLP:
      widget_help(1);
      e.redraw_all = true;
      break;
    case FN_UND: undo_last(); break;
    case FN_RDO: redo_last(); break;
    case FN_SAV: save_text(); break;
    case FN_NXE: host.next_diagnostic(); break;
    case FN_NXF:
      if (document_count() < 2) {
        edit_message(":Only one file is open");
      } else {
        document_switch((document_current() + 1) % document_count());
        edit_message(":EDIT: %s");
      }
      break;
    case FN_GTL: edit_go_to_line(); break;
    default: edit_message("Invalid key\a"); break;
  }
  return false;
}

}  // namespace

void set_editor_host(const EditorHost& given) {
  host.marks_lines = given.marks_lines ? given.marks_lines : DEFAULT_HOST.marks_lines;
  host.line_attribute = given.line_attribute ? given.line_attribute : DEFAULT_HOST.line_attribute;
  host.debug_function = given.debug_function ? given.debug_function : DEFAULT_HOST.debug_function;
  host.next_diagnostic = given.next_diagnostic ? given.next_diagnostic : DEFAULT_HOST.next_diagnostic;
}

int edit_key() {
  const int key = get_key();
  int entry;
  if (key == KEY_MOUSE || key == KEY_RESIZE) return key;
  if (key >= 0x1C && key <= 0x7F) return key;
  if (key >= KEY_TYPED) return key;  // a typed character of the upper half, or one refused
  if (key >= 1 && key <= 27) {
    entry = key_map[key - 1];
  } else if (key >= -128 && key <= -128 + 0x36) {
    entry = key_map[27 + (key + 128)];
  } else {
    return 0;
  }
  return static_cast<int8_t>(entry);
}

int status_input(const char* prompt, char* buffer, int max) {
  Window* top = desk.top_line;
  Window* previous = window_layer.current_window;
  const uint8_t attribute = palette.colors[COLOR_TOP];
  top_line_print(attribute, "%s", prompt);
  const int start = top ? static_cast<int>(std::min<size_t>(std::strlen(prompt), top->width - 1)) : 0;
  if (top) {
    top->cursor_x = static_cast<uint8_t>(start);
    window_layer.current_window = top;
  }
  int count = 0;
  // The input after the prompt, its end always in view: a longer input shows its last part, and
  // the last column stays free for the cursor.
  auto show = [&] {
    if (!top) return;
    const int room = std::max(1, top->width - start - 1);
    const int first = count > room ? count - room : 0;
    top->cursor_x = static_cast<uint8_t>(start);
    for (int i = first; i < count; ++i) {
      const unsigned char c = static_cast<unsigned char>(buffer[i]);
      top->attribute = c < 0x20 ? exchanged(attribute) : attribute;
      win_put_char(c < 0x20 ? c + 0x40 : c, top);
    }
    top->attribute = attribute;
    win_clear_right(top);
  };
  for (;;) {
    int key = edit_key();
    if (key == KEY_NOT_IN_CODE_PAGE) {
      screen_bell();
    } else if (key > 0) {
      if (key >= KEY_TYPED) key -= KEY_TYPED;
      if (count < max) {
        buffer[count++] = static_cast<char>(key);
        show();
      }
    } else if (key == static_cast<int8_t>(KEY_MAP_FUNCTION + FN_BSD)) {
      if (count > 0) {
        --count;
        show();
      }
    } else if (key == static_cast<int8_t>(KEY_MAP_FUNCTION + FN_CMD)) {
      break;
    }
  }
  buffer[count] = '\0';
  window_layer.current_window = previous;
  return count;
}

void show_file_info(uint16_t start, uint16_t end) {
  const EditState& e = editor;
  Window* w = edit_window();
  if (w) {
    DrawFlags guard(w);
    w->attribute = palette.colors[COLOR_EDIT];
    win_clear(w);
    const unsigned lines = count_lf(1, e.text_end);
    const unsigned before = count_lf(1, start);
    win_print(w, "Filename: %s, %u Lines, %u Characters", file_name, lines, e.text_end - 1u);
    win_move_to(0, 1, w);
    win_print(w, "Position: %u, %u Lines, %u Characters", before + 1, count_lf(start, end),
              unsigned(end - start));
    win_move_to(0, 2, w);
    win_print(w, "There are%s unsaved changes.", e.modified ? "" : " no");
    win_move_to(0, 3, w);
  }
  top_line_print(palette.colors[COLOR_TOP], "Press any key to continue...");
  win_read_key(w ? w : desk.top_line);
  editor.redraw_all = true;
}

void edit_run(bool interactive) {
  EditState& e = editor;
  Window* w = edit_window();
  if (w) {
    window_layer.current_window = w;
    w->attribute = palette.colors[COLOR_EDIT];
    e.window_width = std::max<uint16_t>(w->width, 2);
    e.window_height = std::max<uint16_t>(w->height, 1);
  }
  set_cursor_underline();
  if (!desk.message) desk.message = ":EDIT: %s";
  e.redraw_all = true;
  while (e.cursor_row >= e.window_height) fn_bli();
  undo_checkpoint();
  for (;;) {
    if (e.pending_goto) {
      goto_offset(e.pending_goto);
      if (e.pending_context) show_context(static_cast<unsigned>(std::max(edit_settings.context_lines, 0)));
      e.pending_goto = 0;
    }
    e.pending_context = false;
    if (e.line_state == LINE_NOT_LOADED) load_line();
    compute_cursor_column();
    if (e.redraw_all) {
      e.redraw_all = false;
      redraw_from(0);
    }
    if (!interactive) return;
    show_message();
    show_modified_mark();
    if (w) win_move_to(e.display_column - e.h_scroll, e.cursor_row, w);
    const bool key_from_keyboard = !pending_keys || !*pending_keys;
    int key;
    {
      MouseListening mouse;
      ResizeListening resize;
      key = edit_key();
    }
    // The window was drawn again for its new size; the cycle puts the cursor back.
    if (key == KEY_RESIZE) continue;
    // The match a search showed stays until the next key.
    if (e.match_length) {
      e.match_length = 0;
      e.redraw_all = true;
    }
    if (key == KEY_MOUSE) {
      undo_checkpoint();
      edit_mouse(mouse_last());
      continue;
    }
    if (key != static_cast<int8_t>(KEY_MAP_FUNCTION + FN_BLI) &&
        key != static_cast<int8_t>(KEY_MAP_FUNCTION + FN_FLI))
      e.cursor_index = effective_index();
    // Typing on one line gathers in the line copy and is one step of the undo history; anything
    // else is a step of its own.
    const bool typing = key > 0 && key != '\n' && key != KEY_NOT_IN_CODE_PAGE;
    if (!typing) undo_checkpoint();
    if (key == KEY_NOT_IN_CODE_PAGE) {
      edit_message("Character not in the code page\a");
    } else if (key > 0) {
      type_char(key >= KEY_TYPED ? key - KEY_TYPED : key);
    } else if (key == 0) {
      edit_message("Invalid key\a");
    } else {
      const int code = key & 0xFF;
      if (code >= BIND_DEBUG) {
        host.debug_function(code - BIND_DEBUG);
      } else if (code < KEY_MAP_MACRO || code >= KEY_MAP_FUNCTION + FN_EXTENDED_FIRST) {
        const bool leave = run_function(code - KEY_MAP_FUNCTION);
        undo_checkpoint();
        if (leave) return;
      } else {
        const int macro = code - KEY_MAP_MACRO;
        const char* text = macro < MAX_MACROS ? key_macros[macro] : nullptr;
        // A macro whose text presses its own key (or a ring of macros) would replay for ever
        // without reading the keyboard again; such a chain is cut off.
        macro_chain = key_from_keyboard ? 0 : macro_chain + 1;
        if (text && macro_chain < MACRO_CHAIN_LIMIT) {
          pending_keys = text;
        } else {
          pending_keys = nullptr;
          edit_message("Invalid key\a");
        }
      }
    }
    if (!typing) undo_checkpoint();
  }
}

void edit_show_message() { show_message(); }

void edit_redraw() {
  EditState& e = editor;
  Window* w = edit_window();
  if (!w) return;
  e.window_width = std::max<uint16_t>(w->width, 2);
  e.window_height = std::max<uint16_t>(w->height, 1);
  // A shorter window keeps the cursor's line on its last row.
  while (e.cursor_row >= e.window_height) {
    e.screen_top = next_line(e.screen_top);
    --e.cursor_row;
  }
  if (e.line_state == LINE_NOT_LOADED) load_line();
  compute_cursor_column();
  e.redraw_all = false;
  redraw_from(0);
  win_move_to(e.display_column - e.h_scroll, e.cursor_row, w);
}

void edit_go_to_line() {
  flush_line();
  const uint16_t line = editor.cur_line;
  uint16_t number = static_cast<uint16_t>(line_number(line));
  const FormField field{0, 0, FIELD_DIGITS | 5, "Line number:"};
  const FormField* fields[] = {&field, nullptr};
  const FormDescription form{30 << 8 | 3, fields};
  const int attribute = win_attr(WIN_SAVE | WIN_BORDER_SINGLE | WIN_CLEAR_ON_OPEN, palette.colors[COLOR_MENU]);
  const int result = run_form(centred_column(20), centred_row(10), attribute, &form, &number);
  editor.redraw_all = true;
  if (result != 0) return;
  // Line 0 is the first line; a number past the end is the end row.
  jump_to(line_start(number == 0 ? 1 : number));
}
