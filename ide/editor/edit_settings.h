// What the configuration and the settings dialog set for the editor and the browser. The shell
// writes these (loading a configuration, the O)ption dialog) and start-up puts the defaults
// back; the editor layer only reads them.
#pragma once

struct EditSettings {
  // Tab widths of the editor and the browser (set by TAB and by the settings dialog; never 0).
  int tab_width = 4;
  int browse_tab_width = 4;
  // SETTINGS HIGHLIGHT: C syntax colours in the edit window.
  bool highlight_syntax = true;
  // The configuration's FILE pattern: the File/Load prompt's default, and a name the edit window
  // colours as C.
  char file_default[65] = "";
};

extern EditSettings edit_settings;
