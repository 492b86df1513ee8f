// Marks on lines of the edited text that others keep (the debugger's breakpoints, the lines of
// the text a program was built from): each stands on a line and moves with it as lines are
// inserted and deleted above it; a mark whose whole line is deleted, or whose text is
// replaced, is gone. The edit buffer's routines that move text keep them up to date.
#pragma once

#include <cstdint>

using LineMark = int;  // -1: none
constexpr LineMark NO_MARK = -1;

// A mark on the line that holds `offset`.
LineMark mark_line(uint16_t offset);
void unmark(LineMark mark);
// The start of the mark's line; 0 when the line is gone (and for NO_MARK).
uint16_t mark_offset(LineMark mark);
// Counts the changes of the text, so that a holder can tell whether it changed since it looked;
// and the times it was replaced by another (a file loaded), when every mark went.
unsigned long text_changes();
unsigned long text_replacements();

// The buffer's part: before open_gap and delete_bytes move bytes (the text is whole then), and
// when the text is emptied for another.
void marks_before_insert(uint16_t offset, uint16_t count);
void marks_before_delete(uint16_t offset, uint16_t count);
void marks_text_replaced();
