// The screen editor on the edit buffer: loading and writing files, the editor loop with every edit
// function, and the recovery save for a hang-up or termination signal. The text and its state are
// in `editor` (buffer.h): other parts read editor.text_end and editor.modified, and set
// edit_settings.tab_width (never 0).
#pragma once

#include <cstdint>

#include "editor/buffer.h"
#include "shell/config.h"

// key_map entries: 0x80 + an edit-function code (FN_BLI..FN_XXX of shell/config.h) or 0x9B + a
// macro number.
constexpr uint8_t KEY_MAP_FUNCTION = 0x80;  // key_map entry 0x80 + n runs function n
constexpr uint8_t KEY_MAP_MACRO = 0x9B;     // key_map entry 0x9B + m replays macro m

// Replaces the text with the file `name` (file_name's 65-byte buffer or any other; a name chosen
// from the selector's list is written back to it, at most 64 characters). The outcome shows in
// the pending message.
void edit_load(char* name);

// The editor loop: with `interactive` false one display cycle, else until the function FUN.
void edit_run(bool interactive);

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
// MouseListening guard is alive, a mouse event comes back as KEY_MOUSE.
int edit_key();

// A mouse event in the editor: a click in the edit window places the cursor there, the wheel
// scrolls the window by three lines (the cursor stays in it).
struct MouseEvent;
void edit_mouse(const MouseEvent& event);

// Shows the pending message on the top line now (its "%s" filled with file_name) and clears it.
void edit_show_message();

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
// Notes the current directory, $HOME and the temporary directory for the rescue, which cannot
// ask for them; edit_load calls it.
void edit_prepare_rescue();
// The first rescue file of the edited file that is there (beside it, then the other places), or
// null.
const char* edit_find_rescue();
// The name the last edit_save_on_signal wrote, or null when it wrote none.
const char* edit_rescue_name();

// When the last load kept only part of its file: the line at which it was cut (0: not cut).
unsigned edit_cut_line();
