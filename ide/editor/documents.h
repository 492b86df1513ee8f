// The files open in the editor. The current one is the edit buffer's text with everything the
// editor keeps about it (`editor`, file_name, the undo history, the line marks, the load's note);
// each other one waits in a buffer of its own with all of that, and comes back whole when it is
// made current again. The editor-wide state (the kill buffer, the modes, the command line, the
// window's size) is not the documents': it stays as it is across a switch.
//
// There is always one document. With the configuration's FILES setting off the shell never opens
// a second one, and edit_load replaces the text of that one as it always did.
#pragma once

#include <cstdint>

constexpr int MAX_DOCUMENTS = 20;

int document_count();
// The index of the current document in the list (the list keeps the order of opening).
int document_current();
// A document's number: line marks name their document by it (line_marks.h), and it is never
// given to another document. -1 for an index outside the list.
int document_id(int index);
// The index of the document numbered `id`, or -1 when it is closed.
int document_index(int id);
const char* document_name(int index);
bool document_modified(int index);
// The text of a document, in edit_buffer's layout (offsets 1 to end - 1); for the current one
// edit_buffer itself (a changed line copy not written back).
const unsigned char* document_text(int index, uint16_t& end);
// The document of the file `name` (the same file by device and inode, else the same name), or -1.
int document_find(const char* name);
// Makes document `index` current; the current one waits in its own buffer, its line copy written
// back first. The edit window is redrawn at the next cycle.
void document_switch(int index);
// Opens the file `name` (wildcards offer the picker; the choice is written back to `name`, a
// 65-byte buffer) in a new document made current. A file already open is switched to instead, and
// an empty document without changes and without a file (NONAME) takes the file itself. False,
// with nothing changed, when nothing was chosen, the name was refused, or MAX_DOCUMENTS are open
// ("Too many files open").
bool document_open(char* name);
// Closes document `index`, dropping its changes (the caller asks about them first); the next one
// (or the one before) becomes current where it was. Closing the only one leaves an empty NONAME.
void document_close(int index);
// Puts the list back to one empty document (tests, and a configuration that starts anew).
void documents_reset();

// For the handler of a signal that ends the program: the rescue save (edit_save_on_signal) of
// every document with unsaved changes. `each` is told, for every one, the rescue file written or
// null when it could not be. Returns 0 when every rescue was written (or none was needed).
int documents_save_on_signal(void (*each)(const char* document_name, const char* rescue_name));
