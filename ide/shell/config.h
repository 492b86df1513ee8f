// The configuration in force: steps, compile options, tool commands and the settings table, and
// the loader of ".IDE" files. What the loader sets for the layers below lives with them: the key
// map and the colours (windows/), the macros, tab widths and switches (editor/).
#pragma once

#include <cstdint>

constexpr int MAX_STEPS = 10;
constexpr int MAX_OPTIONS = 9;
constexpr int POOL_SIZE = 3000;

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
  bool hidden = false;   // not listed (an added setting that the configuration has not turned on)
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
  // Added after the original entries; each is listed only once a SETTINGS word turns it on.
  SETTING_CONTEXT_LINES,  // SETTINGS CONTEXT n
  SETTING_SAVE,           // SETTINGS SAVE 1: "Save settings" and "Forget settings"
  SETTING_FORGET,
  SETTING_COUNT,
};
extern OptionRecord settings_table[SETTING_COUNT + 1];

// The default key bindings, colours, settings and an empty configuration (start-up, tests).
void reset_configuration();

// Gives the layers below the settings they take from the settings table (the tab widths, the
// context lines), after the table changed (the O)ption dialog, saved settings read).
void apply_settings();

// Loads "name.IDE" from the current directory, else from VTDIR (ide.home_dir). `open_mode` is
// "$r" (a single match of a wildcard name is taken without a list) or "r" (always list).
// Returns 0, or -1 with desk.message set (or null when nothing was chosen).
int load_configuration(const char* name, const char* open_mode);

// A TEXT option whose initial text exceeds its maximum fails the load with the alert
// "Not enough room\a" and sets this flag; at start-up the caller then ends the program with
// "Not enough room" on standard error and status 255. From the File menu it is an ordinary failed
// load, so the user's unsaved text is never lost.
extern bool config_room_fault;
