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
  // SETTINGS MODMARK: a "*" at the right end of the top line while the text has unsaved changes.
  bool modified_mark = false;
  // SETTINGS SEARCH: a search shows its match highlighted, and one that reaches the end of the
  // text offers to go on from the start.
  bool search_more = false;
  // "Context lines" (SETTINGS CONTEXT): lines shown above a line jumped to.
  int context_lines = 0;
  // The configuration's FILE pattern: the File/Load prompt's default, and a name the edit window
  // colours as C.
  char file_default[65] = "";
};

extern EditSettings edit_settings;
