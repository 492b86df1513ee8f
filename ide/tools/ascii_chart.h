// The chart of the PC character set: sixteen codes at a time with their hexadecimal values.
#pragma once

#include <cstdint>

// The first code shown; kept for the whole run (initially 20h).
extern uint8_t chart_base;

// -1 when a key other than ESC and F1 was pressed before ESC, else 0.
int ascii_chart_run();
