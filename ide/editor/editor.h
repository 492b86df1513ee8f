// The screen editor on the edit buffer: loading and writing files, the editor loop with every edit
// function, and the recovery save for a hang-up or termination signal. The text and its state are
// in `editor` (buffer.h): other parts read editor.text_end and editor.modified. What the editor
// needs of the layer above it (the debugger's line marks and keys, the build's diagnostics) comes
// through the EditorHost that layer installs.
#pragma once

#include <cstdint>

#include <sys/types.h>

#include "editor/buffer.h"
#include "editor/edit_functions.h"
#include "platform/safe_write.h"
#include "windows/key_map.h"

// key_map entries: 0x80 + an edit-function code (FN_BLI..FN_XXX of editor/edit_functions.h) or
// 0x9B + a macro number.
constexpr uint8_t KEY_MAP_FUNCTION = BIND_FUNCTION;  // key_map entry 0x80 + n runs function n
constexpr uint8_t KEY_MAP_MACRO = BIND_MACRO;        // key_map entry 0x9B + m replays macro m

// What the editor asks of the layer above it. That layer installs its own at start-up; until
// then, and for an entry it leaves null, the editor uses a default that does nothing: no line is
// marked, a key bound to a debug function is an invalid key, NXE finds no diagnostic.
struct EditorHost {
  // Whether any line may carry a mark (the debugger's line, breakpoints); asked for every line
  // drawn, so it must be cheap.
  bool (*marks_lines)();
  // The attribute of the edit line that starts at `line` (an offset): its mark's, or `normal`.
  uint8_t (*line_attribute)(uint16_t line, uint8_t normal);
  // A key bound to debug function `code` (BIND_DEBUG + code) was pressed in the editor.
  void (*debug_function)(int code);
  // NXE: moves the cursor to the next diagnostic of the last build; false when there is none.
  bool (*next_diagnostic)();
};
void set_editor_host(const EditorHost& host);

// Replaces the text with the file `name` (file_name's 65-byte buffer or any other; a name chosen
// from the selector's list is written back to it, at most 64 characters). The outcome shows in
// the pending message; true when the text was replaced (by the file, or by an empty text for a
// file that is not there), false when nothing changed (nothing chosen, a name refused).
bool edit_load(char* name);

// The editor loop: with `interactive` false one display cycle, else until the function FUN.
void edit_run(bool interactive);

// Draws the edit window again after its size changed, the cursor's line kept in view and the
// window's cursor on it; touches nothing else (the line copy, the undo history and the pending message stay as they are), so
// that it may run while the editor waits for a key.
void edit_redraw();

// Writes edit_buffer[start, end) to the file `name` with the line ends of the loaded file.
// 0 on success; 1 when the file did not open, the write failed (disk full, I/O error) or the
// target is the file whose text was cut on loading; the message says which. `modified` is left
// alone.
int edit_write(const char* name, uint16_t start, uint16_t end);

// Inserts the whole file `name` at `offset` (0 when opened, 1 when not).
int edit_read_into(const char* name, uint16_t offset);

// Runs one command line of the command language; always 0.
int run_command(const char* text);

// Reads one key and translates it through key_map (negative: function or macro code). While a
// MouseListening guard is alive, a mouse event comes back as KEY_MOUSE, and while a
// ResizeListening guard is, the desk laid out again as KEY_RESIZE.
int edit_key();

// A mouse event in the editor: a click in the edit window places the cursor there, the wheel
// scrolls the window by three lines (the cursor stays in it).
struct MouseEvent;
void edit_mouse(const MouseEvent& event);

// Shows the pending message on the top line now (its "%s" filled with file_name) and clears it.
void edit_show_message();

// GTL and the shell's "Go to line": asks for a line number (the cursor's line offered) and jumps
// there (jump_to).
void edit_go_to_line();

// The top-line prompt of CMD: returns the number of characters put in `buffer`.
int status_input(const char* prompt, char* buffer, int max);

// For the handler of a signal that ends the program: when the text has unsaved changes, writes it
// (with the line copy's changes) to a new file file_name + ".save", or "NONAME.save" without a
// name; when that name is taken (by anything, a link included) the next free one of ".save.1",
// ".save.2", ... When the file's directory cannot take it, the rescue goes to the current
// directory, then $HOME, then (readable by its owner only) the temporary directory, named there
// by the file's full path with each "/" as "%" (the rescue name). Uses only async-signal-safe
// calls and changes no editor state. Returns 0 when nothing needed saving or the save was
// written, -1 when it failed.
int edit_save_on_signal();
// The same for any text: `text` holds it at offsets 1 to end - 1 (edit_buffer's layout); `state`
// (may be null) is the editor state whose line copy holds changes. `made` marks the rescue file
// that an earlier save of this text made, which this one may replace, and is updated.
struct RescueText {
  const char* name;
  const unsigned char* text;
  uint16_t end;
  bool crlf;
  const EditState* state;
};
int edit_save_text_on_signal(const RescueText& text, SafeWrite::FileMark& made);
// Notes the current directory, $HOME and the temporary directory for the rescue, which cannot
// ask for them; edit_load calls it.
void edit_prepare_rescue();
// The first rescue file of the edited file that is there (beside it, then the other places), or
// null.
const char* edit_find_rescue();
// The name the last edit_save_on_signal wrote, or null when it wrote none.
const char* edit_rescue_name();

// What the last load noted about its file: the line ends a write uses, why its text must not be
// written back over it (and where), and the rescue file made for it. A document that waits in its
// own buffer keeps its note (editor/documents.h).
struct LoadNote {
  int reason = 0;
  unsigned line = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool write_crlf = true;
  SafeWrite::FileMark rescue_made;
};
LoadNote edit_load_note();
void edit_set_load_note(const LoadNote& note);

// When the last load kept only part of its file: the line at which it was cut (0: not cut).
unsigned edit_cut_line();
