// The option dialog (compile options and the built-in settings) and the steps dialog.
#pragma once

#include "shell/config.h"

// Lists the records of `table` up to its end record and lets the user flip switches, cycle
// picks, type values and run actions until ESC. Returns -1 when an entry was activated with
// Enter, else 0; with no table it returns 0 at once.
int option_dialog(int x, int y, OptionRecord* table);

// Lists the steps not hidden with "!" and toggles the one chosen with Enter, until ESC.
void steps_dialog();
