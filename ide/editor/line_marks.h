// Marks on lines of the edited texts that others keep (the debugger's breakpoints, the lines of
// the text a program was built from): each stands on a line of one document and moves with it as
// lines are inserted and deleted above it; a mark whose whole line is deleted, or whose text is
// replaced, is gone. The edit buffer's routines that move text keep the current document's marks
// up to date; the marks of a document waiting in its own buffer do not move, as its text does not.
#pragma once

#include <cstdint>

using LineMark = int;  // -1: none
constexpr LineMark NO_MARK = -1;

// A mark on the line that holds `offset` of the current document.
LineMark mark_line(uint16_t offset);
// A mark on the line starting at `line` (a line start) of document `document`, which need not be
// the current one.
LineMark mark_line_of(int document, uint16_t line);
void unmark(LineMark mark);
// The start of the mark's line in its document; 0 when the line is gone (and for NO_MARK).
uint16_t mark_offset(LineMark mark);
// The document the mark stands in (-1 for NO_MARK).
int mark_document(LineMark mark);
// Counts the changes of the current document's text, so that a holder can tell whether it
// changed since it looked; and the times it was replaced by another (a file loaded), when every
// mark of it went. The _of forms ask about any document.
unsigned long text_changes();
unsigned long text_replacements();
unsigned long text_changes_of(int document);
unsigned long text_replacements_of(int document);

// The buffer's part: before open_gap and delete_bytes move bytes (the text is whole then), and
// when the text is emptied for another.
void marks_before_insert(uint16_t offset, uint16_t count);
void marks_before_delete(uint16_t offset, uint16_t count);
void marks_text_replaced();
// The documents' part: the current document is about to go to its own buffer (its marks are put
// on their line starts, as the text they lie in is leaving the edit buffer), and `document` is
// the current one now. A closed document's marks are gone.
void marks_park();
void marks_set_document(int document);
void marks_document_closed(int document);
