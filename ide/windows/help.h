// The help viewer: pages of the help file in a framed pop-up, with links between them and the
// live key names of editor functions.
#pragma once

// Topics shown from the places that have F1.
enum : int {
  HELP_WIDGETS = 0,
  HELP_EDITOR = 1,
  HELP_MAIN_MENU = 4,
  HELP_COMPILE_MENU = 5,
  HELP_TARGET_MENU = 6,
  HELP_FILE_MENU = 7,
  HELP_SETTINGS = 10,
  HELP_CALCULATOR = 16,
  HELP_ASCII_CHART = 17,
  HELP_BROWSER = 18,
  HELP_LOG = 19,
};

// The directory of the help file; the shell points it at its home directory (VTDIR) at
// start-up. Non-owning; never null.
extern const char* help_directory;

// Shows help topic `topic` (a record number of VTDIR/TAMRIDE.HLP) until ESC; links lead to other
// topics. Without the file: message "Cannot open help file" and no window.
void show_help(int topic);
