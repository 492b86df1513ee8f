// The shared interactive pieces: the key reader, the top-line writer, pop-up menus, input fields
// and forms, and the key names of an editor function.
#pragma once

#include <cstdint>

// Characters that get_key hands out before it reads the keyboard (macros, the calculator); null
// when there are none.
extern const char* pending_keys;
// Shared by every input field: set = typed characters are inserted. Insert toggles it.
extern bool insert_typing;

// F1 in any widget calls this with topic 0 (the help viewer); null: F1 does nothing.
extern void (*help_handler)(int topic);
void widget_help(int topic);
// The topic F1 opens in pop-up menus and input fields: 0, their general page, unless a list with
// a page of its own is open.
extern int menu_help_topic;

// The next key code, never 0.
int get_key();

// While a ResizeListening guard is alive (a loop that can redraw what it shows, with no pop-up
// over the desk), get_key answers a new size wanted for the screen (screen_size_changed(), the
// terminal resized while the screen follows it) with KEY_RESIZE, once `resize_handler` has given
// the screen its size and laid out and redrawn the desk. Without a handler the screen only takes
// its size. Outside such loops the screen keeps its size until one of them reads a key.
extern void (*resize_handler)();
struct ResizeListening {
  ResizeListening();
  ~ResizeListening();
  ResizeListening(const ResizeListening&) = delete;
  ResizeListening& operator=(const ResizeListening&) = delete;
};

// Sets top_line's attribute (it stays), writes the formatted line from column 0 and blanks the
// rest of the row. The hardware cursor is not moved.
void top_line_print(int attribute, const char* format, ...);

// Pop-up menu of `items` (null-ended; each item's first character selects it). Returns 0 with the
// index stored in *selected, or -1 (cancelled, *selected unchanged).
int choose_item(int column, int row, int attribute_word, const char* const* items, int* selected);

// Field byte: bit 7 set = digits only; bits 0-6 = width.
constexpr int FIELD_DIGITS = 0x80;
// Edits `buffer` (at least width + 1 bytes) at (column, row) of the current window. Returns the
// key that ended the editing: 10, 27 or an extended key code.
int edit_field(int column, int row, char* buffer, int field_byte);

struct FormField {
  uint8_t column;
  uint8_t row;
  uint8_t field;  // field byte as for edit_field
  const char* label;
};
struct FormDescription {
  uint16_t size;                   // width in the high byte, height in the low byte (outer)
  const FormField* const* fields;  // null-ended; fields are numbered from 1
};
// One value pointer per field: char* for a text field, uint16_t* for a digits field.
// Returns 0 when completed, -1 when cancelled (values already edited are kept).
int run_form(int column, int row, int attribute_word, const FormDescription* form, ...);
int run_form_values(int column, int row, int attribute_word, const FormDescription* form,
                    void* const* values);

// Writes 12 characters at the cursor of the current window: the names of the first three keys
// bound to edit function `function`, four characters each, blanks for the rest.
void show_key_names(int function);
