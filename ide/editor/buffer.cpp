#include "editor/buffer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "editor/line_marks.h"
#include "editor/undo.h"
#include "windows/desk.h"

unsigned char edit_buffer[EDIT_BUFFER_SIZE];
EditState editor;
char file_name[FILE_NAME_SIZE] = "";

void edit_message(const char* text) { desk.message = text; }
const char* edit_pending_message() { return desk.message; }
char* edit_file_name() { return file_name; }

uint16_t line_start(unsigned n) {
  const uint16_t end = editor.text_end;
  if (n == 0) return end;
  uint16_t offset = 1;
  while (--n > 0) {
    const void* lf = std::memchr(edit_buffer + offset, NEWLINE, end - offset);
    if (!lf) return end;
    offset = static_cast<uint16_t>(static_cast<const unsigned char*>(lf) - edit_buffer + 1);
  }
  return offset;
}

uint16_t next_line(uint16_t line) {
  const uint16_t end = editor.text_end;
  if (line >= end) return end;
  const void* lf = std::memchr(edit_buffer + line, NEWLINE, end - line);
  if (!lf) return end;
  return static_cast<uint16_t>(static_cast<const unsigned char*>(lf) - edit_buffer + 1);
}

uint16_t line_of(uint16_t offset) {
  while (offset > 1 && edit_buffer[offset - 1] != NEWLINE) --offset;
  return offset < 1 ? 1 : offset;
}

uint16_t previous_line(uint16_t line) {
  if (line <= 1) return 1;
  return line_of(static_cast<uint16_t>(line - 1));
}

uint16_t line_length_at(uint16_t line) {
  const uint16_t end = editor.text_end;
  if (line >= end) return 0;
  const void* lf = std::memchr(edit_buffer + line, NEWLINE, end - line);
  const uint16_t stop =
      lf ? static_cast<uint16_t>(static_cast<const unsigned char*>(lf) - edit_buffer) : end;
  return static_cast<uint16_t>(stop - line);
}

unsigned count_lf(uint16_t from, uint16_t to) {
  unsigned count = 0;
  for (unsigned i = from; i < to; ++i) count += edit_buffer[i] == NEWLINE;
  return count;
}

bool open_gap(uint16_t offset, uint16_t count) {
  EditState& e = editor;
  if (e.text_end > TEXT_LIMIT - count) {
    edit_message("Out of memory!\a");
    e.redraw_all = true;
    return false;
  }
  marks_before_insert(offset, count);
  for (uint16_t* p : {&e.screen_top, &e.cur_line, &e.tag_start, &e.tag_end})
    if (*p > offset) *p = static_cast<uint16_t>(*p + count);
  std::memmove(edit_buffer + offset + count, edit_buffer + offset, e.text_end - offset);
  e.text_end = static_cast<uint16_t>(e.text_end + count);
  e.modified = true;
  return true;
}

void delete_bytes(uint16_t offset, uint16_t count) {
  EditState& e = editor;
  if (count == 0) return;
  marks_before_delete(offset, count);
  const unsigned stop = offset + count;
  if (offset < e.cur_line) {
    e.cur_line = stop > e.cur_line ? offset : static_cast<uint16_t>(e.cur_line - count);
    e.pending_goto = e.cur_line;
  }
  if (offset < e.screen_top) {
    if (stop > e.screen_top) {
      e.screen_top = offset;
      e.pending_goto = e.cur_line;
      e.redraw_all = true;
    } else {
      e.screen_top = static_cast<uint16_t>(e.screen_top - count);
    }
  }
  // A tag inside the removed bytes moves to where they were; shrinking it by the whole count
  // would carry it in front of the deletion, or wrap it round. A range wholly removed is gone.
  if (e.tag_start > offset && e.tag_end < stop) {
    e.tag_start = e.tag_end = 0;
  } else {
    for (uint16_t* p : {&e.tag_start, &e.tag_end})
      if (*p > offset) *p = *p < stop ? offset : static_cast<uint16_t>(*p - count);
  }
  std::memmove(edit_buffer + offset, edit_buffer + stop, e.text_end - stop);
  e.text_end = static_cast<uint16_t>(e.text_end - count);
  e.modified = true;
}

bool match_at(const char* text, uint16_t offset) {
  const uint16_t end = editor.text_end;
  for (unsigned i = offset; *text; ++text, ++i)
    if (i >= end || edit_buffer[i] != static_cast<unsigned char>(*text)) return false;
  return true;
}

bool ensure_line_break_at_end() {
  EditState& e = editor;
  const uint16_t end = e.text_end;
  if (end <= 1 || edit_buffer[end - 1] == NEWLINE) return true;
  if (!open_gap(end, 1)) return false;
  edit_buffer[end] = NEWLINE;
  for (uint16_t* p : {&e.screen_top, &e.cur_line, &e.tag_start, &e.tag_end, &e.pending_goto})
    if (*p == end) *p = static_cast<uint16_t>(end + 1);
  return true;
}

void load_line() {
  EditState& e = editor;
  const uint16_t length = line_length_at(e.cur_line);
  if (length > LINE_LIMIT) {
    // Never expected (loading and editing keep lines short); take the head only and let a
    // write-back split the line there rather than drop its tail.
    std::memcpy(e.line_buffer, edit_buffer + e.cur_line, LINE_LIMIT);
    e.line_length = LINE_LIMIT;
    e.stored_length = LINE_LIMIT;
  } else {
    std::memcpy(e.line_buffer, edit_buffer + e.cur_line, length);
    e.line_length = length;
    const bool has_lf = e.cur_line + length < e.text_end;
    e.stored_length = static_cast<uint16_t>(length + has_lf);
  }
  e.line_buffer[e.line_length] = '\0';
  e.line_state = LINE_LOADED;
}

bool line_can_grow(uint16_t extra) {
  const EditState& e = editor;
  if (e.line_length + extra > LINE_LIMIT) {
    edit_message("Line too long\a");
    return false;
  }
  const bool needs_break =
      e.cur_line == e.text_end && e.text_end > 1 && edit_buffer[e.text_end - 1] != NEWLINE;
  const long grow = long(e.line_length) + extra + 1 - e.stored_length + needs_break;
  if (grow > 0 && long(e.text_end) + grow > TEXT_LIMIT) {
    edit_message("Out of memory!\a");
    return false;
  }
  return true;
}

void flush_line() {
  EditState& e = editor;
  if (e.line_state == LINE_CHANGED) {
    e.modified = true;
    const uint16_t new_length = static_cast<uint16_t>(e.line_length + 1);
    bool room = true;
    if (e.cur_line == e.text_end) room = ensure_line_break_at_end();
    if (room && e.stored_length > new_length) {
      delete_bytes(e.cur_line, static_cast<uint16_t>(e.stored_length - new_length));
    } else if (room && e.stored_length < new_length) {
      room = open_gap(e.cur_line, static_cast<uint16_t>(new_length - e.stored_length));
    }
    if (room) {
      std::memcpy(edit_buffer + e.cur_line, e.line_buffer, e.line_length);
      edit_buffer[e.cur_line + e.line_length] = NEWLINE;
      e.stored_length = new_length;
    }
  }
  e.line_state = LINE_NOT_LOADED;
}

void goto_offset(uint16_t offset) {
  EditState& e = editor;
  if (offset > e.text_end) offset = e.text_end;
  if (offset < 1) offset = 1;
  e.line_state = LINE_NOT_LOADED;
  e.cursor_row = 0;
  // A join above the window (a substitution of an LF) can leave the top inside a line.
  if (e.screen_top > e.text_end) e.screen_top = e.text_end;
  if (e.screen_top < e.text_end && e.screen_top != line_of(e.screen_top)) {
    e.screen_top = line_of(e.screen_top);
    e.redraw_all = true;
  }
  bool forgotten = false;
  unsigned row = 0;
  if (offset >= e.screen_top) {
    uint16_t line = e.screen_top;
    while (line < offset && line < e.text_end) {
      const uint16_t next = next_line(line);
      if (offset < next) break;
      line = next;
      if (++row >= e.window_height) {
        forgotten = true;
        break;
      }
    }
  }
  // text_end is a line of its own (the end row) even when the last line has no LF.
  e.cur_line = offset == e.text_end ? offset : line_of(offset);
  e.cursor_index = static_cast<uint16_t>(offset - e.cur_line);
  if (offset < e.screen_top || forgotten) {
    e.screen_top = e.cur_line;
    e.cursor_row = 0;
    e.redraw_all = true;
  } else {
    e.cursor_row = static_cast<uint16_t>(row);
  }
}

void jump_to(uint16_t offset) {
  editor.pending_goto = offset;
  editor.pending_context = true;
}

void show_context(unsigned lines) {
  EditState& e = editor;
  if (e.window_height < 2) return;
  lines = std::min<unsigned>(lines, e.window_height - 1u);
  if (e.cursor_row >= lines) return;
  uint16_t top = e.cur_line;
  unsigned above = 0;
  while (above < lines && top > 1) {
    top = previous_line(top);
    ++above;
  }
  if (above <= e.cursor_row) return;
  e.screen_top = top;
  e.cursor_row = static_cast<uint16_t>(above);
  e.redraw_all = true;
}

void edit_reset_text() {
  EditState& e = editor;
  undo_forget();
  marks_text_replaced();
  e.text_end = e.cur_line = e.screen_top = 1;
  e.pending_goto = e.tag_start = e.tag_end = 0;
  e.pending_context = false;
  e.match_start = e.match_length = 0;
  e.h_scroll = e.cursor_row = e.cursor_index = e.display_column = 0;
  e.line_state = LINE_NOT_LOADED;
  e.line_length = e.stored_length = 0;
  e.line_buffer[0] = '\0';
  e.redraw_all = true;
}

const char* edit_check_invariants() {
  const EditState& e = editor;
  const uint16_t end = e.text_end;
  if (end < 1 || end > TEXT_LIMIT) return "text_end outside 1..0xFFFE";
  auto is_line_start = [&](uint16_t p) {
    return p == 1 || p == end || (p > 1 && p < end && edit_buffer[p - 1] == NEWLINE);
  };
  if (e.cur_line < 1 || e.cur_line > end || !is_line_start(e.cur_line))
    return "cur_line is not a line start inside the text";
  if (e.screen_top < 1 || e.screen_top > e.cur_line || !is_line_start(e.screen_top))
    return "screen_top is not a line start at or above the cursor line";
  unsigned rows = count_lf(e.screen_top, e.cur_line);
  if (e.cur_line == end && end > e.screen_top && edit_buffer[end - 1] != NEWLINE) ++rows;
  if (rows != e.cursor_row) return "cursor_row does not match";
  if (e.cursor_row >= e.window_height) return "cursor_row below the window";
  if ((e.tag_start == 0) != (e.tag_end == 0)) return "only one tag set";
  if (e.tag_start && (e.tag_start > e.tag_end || e.tag_end > end))
    return "tags outside the text";
  if (e.pending_goto > end) return "pending_goto past the text";
  unsigned run = 0;
  for (unsigned i = 1; i < end; ++i) {
    run = edit_buffer[i] == NEWLINE ? 0 : run + 1;
    if (run > LINE_LIMIT) return "a line longer than 512 characters";
  }
  if (e.line_length > LINE_LIMIT || e.kill_length > LINE_LIMIT + 1) return "line copy too long";
  return "";
}
