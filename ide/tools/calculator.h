// The 16-bit desk calculator, a printing adding machine with a two-line tape.
#pragma once

#include <cstdint>

struct CalcState {
  int16_t entry = 0;  // the number being typed or recalled
  int16_t total = 0;  // the running result
  char pending = ' ';  // + - * / % & | ^ < >, ' ' none, '=' a result is shown
  int16_t memory = 0;
  bool hex = false;
  char result[7] = "";  // what Enter types into the editor through pending_keys
};

// Kept for the whole run, so the calculator reopens where it was left.
extern CalcState calc_state;

// Applies the pending operator to the total and the entry (16-bit, wrapping). Returns false and
// leaves the total unchanged for a division or remainder by zero.
bool calc_apply(CalcState& state);

// The calculator pop-up. -1 when left with Enter (the result is then typed into the editor), or
// with ESC after another key; 0 when ESC was the first key.
int calc_run();
