// The main loop: the editor, the menu bar and its pull-downs, and the screen split.
#pragma once

// The interactive adjustment of the split (the settings entry "Resize windows").
void resize_windows();
// Gives the lower window four rows on first use; draws nothing.
void ensure_split();
// Redraws the lower window (browser or log) without interaction.
void redraw_lower();
// The unsaved-changes question: 0 = go on, -1 = stop.
int confirm_discard();
// Gives the layers below what they take from the shell: the help file's directory, and the
// interfaces through which they call up. Start-up calls it (through wire_entry_points), and so
// do tests that run those layers with the shell.
void connect_layers();
// connect_layers, and the widgets' F1 to the help viewer; called once at start-up.
void wire_entry_points();
// Runs the editor and the menus until File/Quit; returns the exit status.
int main_loop();

// The menu bar as it is shown on the top line.
extern const char* const menu_bar_text;
