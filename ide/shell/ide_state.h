// The IDE state that only the shell reads: one record for the life of the program. Text fields
// are fixed-size, NUL-terminated 8-bit strings. What the layers below need of the state lives
// with them: the permanent windows and the pending message in windows/desk.h, the edited file's
// name in editor/buffer.h, the colours in windows/palette.h, the tab widths, switches and FILE
// pattern in editor/edit_settings.h.
#pragma once

#include <cstdint>

enum : uint8_t {
  LOWER_UNSPLIT = 0,
  LOWER_BROWSER = 1,
  LOWER_LOG = 2,
  LOWER_DEBUG = 3,  // the debugger's watch window
};

enum : int { MENU_COMPILE = 0, MENU_TARGET = 1, MENU_FILE = 2 };

// The most files File/Recent files lists.
constexpr int RECENT_MAX = 9;

struct IdeState {
  char home_dir[65] = "";
  char temp_prefix[50] = "";
  char work_name[65] = "";
  char output_name[65] = "";
  // The last step's output of the last build that succeeded: what the Target tools run. Empty
  // before any such build, and after a failed build that wrote over it.
  char program_name[65] = "";
  uint8_t lower_owner = LOWER_UNSPLIT;
  int menu_choice[3] = {0, 0, 0};

  // SETTINGS MOUSE: the terminal reports the mouse.
  bool use_mouse = true;
  // SETTINGS FILES: several files open at once, and projects (NAME.PRJ).
  bool several_files = false;
  // SETTINGS GOTO: File/Go to line.
  bool goto_entry = false;
  // SETTINGS RECENT n: File/Recent files lists the last n files edited (0: no list).
  int recent_files = 0;
};

extern IdeState ide;

// Puts the state back to its start-up values, the parts kept below included (tests).
void reset_ide_state();
