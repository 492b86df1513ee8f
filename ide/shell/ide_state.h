// The IDE state: one record for the life of the program. Text fields are fixed-size,
// NUL-terminated 8-bit strings.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/edit_settings.h"
#include "windows/palette.h"
#include "windows/window.h"

enum : uint8_t {
  LOWER_UNSPLIT = 0,
  LOWER_BROWSER = 1,
  LOWER_LOG = 2,
  LOWER_DEBUG = 3,  // the debugger's watch window
};

enum : int { MENU_COMPILE = 0, MENU_TARGET = 1, MENU_FILE = 2 };

struct IdeState {
  char file_name[65] = "";
  char home_dir[65] = "";
  char temp_prefix[50] = "";
  char work_name[65] = "";
  char output_name[65] = "";
  // The last step's output of the last build that succeeded: what the Target tools run. Empty
  // before any such build, and after a failed build that wrote over it.
  char program_name[65] = "";
  // The pending message for the top line or null: ":" first = informational, else an alert; a
  // trailing BEL rings; its one "%s" is filled with file_name when shown.
  const char* message = nullptr;
  // Where set_message() formats; messages live here rather than in work_name so that reusing
  // work_name (the next prompt, a build step's input name) cannot change a pending message.
  // Room for a screen's width of text with every character a "%" written twice, the ":" of an
  // informational message and a BEL.
  char message_text[2 * 80 + 3] = "";

  Window* top_line = nullptr;
  Window* lower_window = nullptr;
  Window* edit_window = nullptr;
  uint8_t lower_owner = LOWER_UNSPLIT;
  int menu_choice[3] = {0, 0, 0};

  // SETTINGS MOUSE: the terminal reports the mouse.
  bool use_mouse = true;
};

extern IdeState ide;

// Formats (the IDE formatter) into ide.message_text and makes it the pending message.
void set_message(const char* format, ...);
// Makes `text` the pending message as it is to be shown: nothing in it is read as a format. The
// text is cut to the screen's width; a BEL at its end stays.
void set_message_text(std::string_view text);
// A message that names a file: `before`, the name, `after`, the reason in parentheses when
// `reason` is not null, then a BEL when `bell`. When that is wider than the screen the name gives
// way at its start ("..." in front of its end), so that what follows it stays readable.
void set_message_name(std::string_view before, std::string_view name, std::string_view after,
                      const char* reason, bool bell = true);

// Puts the state back to its start-up values (tests).
void reset_ide_state();
