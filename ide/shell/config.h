// The configuration in force: steps, compile options, tool commands, key bindings and macros
// (shared with the editor), and the loader of ".IDE" files. Colours and tab widths live in the
// IDE state.
#pragma once

#include <cstdint>

constexpr int MAX_STEPS = 10;
constexpr int MAX_OPTIONS = 9;
constexpr int MAX_MACROS = 25;
constexpr int POOL_SIZE = 3000;
constexpr int KEY_SLOTS = 82;
constexpr int KEY_NAME_COUNT = 30;

// Edit functions; a key bound to one holds 128 + its code, to macro m 128 + 27 + m.
enum : int {
  FN_BLI, FN_FLI, FN_BCH, FN_FCH, FN_BPG, FN_FPG, FN_SOL, FN_EOL, FN_CMD,
  FN_REP, FN_INS, FN_DEL, FN_BSD, FN_ELD, FN_POS, FN_TOP, FN_TAG, FN_DLI,
  FN_DLE, FN_IDL, FN_FUN, FN_SOF, FN_EOF, FN_BWR, FN_FWR, FN_HLP, FN_XXX,
  FN_COUNT,
};
constexpr uint8_t BIND_FUNCTION = 0x80;       // + function code
constexpr uint8_t BIND_MACRO = 0x80 + 27;     // + macro number
extern const char* const edit_function_names[FN_COUNT];

// Functions added after the original set. Their codes follow the macro codes so that every
// binding of an older key map keeps its meaning: a key bound to one holds 128 + its code.
enum : int {
  FN_UND = 52,  // undo the last change
  FN_RDO,       // redo what undo took back
  FN_SAV,       // write the whole text to the file being edited
  FN_NXE,       // the next diagnostic of the last build
  FN_EXTENDED_END,
};
constexpr int FN_EXTENDED_FIRST = FN_UND;
extern const char* const extended_function_names[FN_EXTENDED_END - FN_EXTENDED_FIRST];
// The code of an edit-function name (either set), or -1.
int edit_function_code(const char* name);

// Key slots: 0-25 Ctrl+A..Z, 26 ESC, 27-55 the named keys (codes 80h-9Ch), 56-81 Alt+A..Z.
constexpr int SLOT_ESC = 26;
constexpr int SLOT_ALT_A = 56;
struct KeyName {
  const char* name;
  int code;  // the key code (get_key) that the key gives
};
// ESC, UA, DA, ..., ^RA: slot 26 + index.
extern const KeyName key_names[KEY_NAME_COUNT];
// The slot of a key code, or -1 for a key that cannot be bound.
int key_slot(int key_code);

// Option records; the same layout serves the compile options and the built-in settings.
enum : uint8_t {
  OPTION_END = 0,
  OPTION_SWITCH = 1,
  OPTION_PICK = 2,
  OPTION_VALUE = 3,
  OPTION_ACTION = 5,
};
// `label` is the label text ended by NUL or by a kind byte (top bit set) followed by the
// option's texts: SWITCH label 128 on [128 off]; PICK label 128+N c1 128 c2 ... 128 cN;
// UNSIGNED label 128 (or no kind byte); SIGNED label 129; TEXT label 128+m+1 and the text.
struct OptionRecord {
  uint8_t type;
  const char* label;
  uint16_t value;        // switch 0/1, pick index, number (signed ones as their 16-bit word)
  char* text;            // TEXT: the buffer of m + 1 bytes the option edits
  void (*action)();      // ACTION
};

struct Step {
  const char* name;  // "!" first: hidden from the Steps dialog
  const char* extension;
  const char* command;
  uint8_t enabled;
};

struct Configuration {
  char pool[POOL_SIZE];
  int pool_used = 0;
  Step steps[MAX_STEPS] = {};
  int step_count = 0;
  OptionRecord option_records[MAX_OPTIONS + 1] = {};
  OptionRecord* compile_options = nullptr;  // null: the configuration has no OPTION block
  const char* simulate_command = nullptr;
  const char* debug_command = nullptr;
  const char* load_command = nullptr;
  const char* setup_expression = nullptr;
  const char* key_macros[MAX_MACROS] = {};
  int macro_count = 0;
  uint8_t key_map[KEY_SLOTS];
};

extern Configuration config;

// The built-in settings table (the O)ption dialog), in its order, ended by an OPTION_END record.
enum : int {
  SETTING_RESIZE,
  SETTING_TAB_WIDTH,
  SETTING_FILE_NAME,
  SETTING_TEMP_PREFIX,
  SETTING_COMPILE_FROM_TEMP,
  SETTING_KEEP_TEMP,
  SETTING_PAUSE,
  SETTING_TARGET_PORT,
  SETTING_TARGET_SPEED,
  SETTING_UPLOAD_DELAY,
  SETTING_UPLOAD_LINEFEEDS,
  SETTING_COUNT,
};
extern OptionRecord settings_table[SETTING_COUNT + 1];

// The default key bindings, colours, settings and an empty configuration (start-up, tests).
void reset_configuration();

// Loads "name.IDE" from the current directory, else from VTDIR (ide.home_dir). `open_mode` is
// "$r" (a single match of a wildcard name is taken without a list) or "r" (always list).
// Returns 0, or -1 with ide.message set (or null when nothing was chosen).
int load_configuration(const char* name, const char* open_mode);

// A TEXT option whose initial text exceeds its maximum fails the load with the alert
// "Not enough room\a" and sets this flag; at start-up the caller then ends the program with
// "Not enough room" on standard error and status 255. From the File menu it is an ordinary failed
// load, so the user's unsaved text is never lost.
extern bool config_room_fault;
