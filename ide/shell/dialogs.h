// The option dialog (compile options and the built-in settings) and the steps dialog.
#pragma once

#include <string>
#include <vector>

#include "shell/config.h"

// An option record's parts: its label (up to the kind byte), its kind byte (0x80 for a label
// without one: unsigned), the texts after the kind byte (a switch's on- and off-text, a pick's
// choices) and a pick's number of choices.
std::string label_of(const OptionRecord& record);
unsigned kind_of(const OptionRecord& record);
std::vector<std::string> option_texts(const OptionRecord& record);
int pick_count(const OptionRecord& record);

// Lists the records of `table` up to its end record and lets the user flip switches, cycle
// picks, type values and run actions until ESC. Returns -1 when an entry was activated with
// Enter, else 0; with no table it returns 0 at once.
int option_dialog(int x, int y, OptionRecord* table);

// Lists the steps not hidden with "!" and toggles the one chosen with Enter, until ESC.
void steps_dialog();
