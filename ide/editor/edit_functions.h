// The editor's vocabulary for key bindings: the edit functions a key can run, the keystroke
// macros it can replay, and the default bindings. The configuration loader binds keys to them
// by name (KEY items); the editor runs them.
#pragma once

#include <cstdint>

// Edit functions; a key bound to one holds BIND_FUNCTION + its code (windows/key_map.h).
enum : int {
  FN_BLI, FN_FLI, FN_BCH, FN_FCH, FN_BPG, FN_FPG, FN_SOL, FN_EOL, FN_CMD,
  FN_REP, FN_INS, FN_DEL, FN_BSD, FN_ELD, FN_POS, FN_TOP, FN_TAG, FN_DLI,
  FN_DLE, FN_IDL, FN_FUN, FN_SOF, FN_EOF, FN_BWR, FN_FWR, FN_HLP, FN_XXX,
  FN_COUNT,
};
extern const char* const edit_function_names[FN_COUNT];

// Functions added after the original set. Their codes follow the macro codes so that every
// binding of an older key map keeps its meaning: a key bound to one holds 128 + its code.
enum : int {
  FN_UND = 52,  // undo the last change
  FN_RDO,       // redo what undo took back
  FN_SAV,       // write the whole text to the file being edited
  FN_NXE,       // the next diagnostic of the last build
  FN_NXF,       // the next of the files open (editor/documents.h)
  FN_GTL,       // go to a line asked for
  FN_EXTENDED_END,
};
constexpr int FN_EXTENDED_FIRST = FN_UND;
extern const char* const extended_function_names[FN_EXTENDED_END - FN_EXTENDED_FIRST];
// The code of an edit-function name (either set), or -1.
int edit_function_code(const char* name);

// The keystroke macros: a key bound to macro m (BIND_MACRO + m) replays key_macros[m]. The texts
// live in the configuration's text pool; the loader empties the table at every load.
constexpr int MAX_MACROS = 25;
extern const char* key_macros[MAX_MACROS];
extern int macro_count;

// The editor's default bindings into a key map of KEY_SLOTS: every slot cleared, Ctrl+letters
// and ESC as characters, the named keys and four Alt letters to edit functions.
void edit_default_keys(uint8_t* key_map);
