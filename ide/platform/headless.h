// The headless back end: cells in memory, keys from a queue of BIOS key words, a bell counter.
// Widget tests drive the real code through it.
#pragma once

#include <cstdint>

// Installs the headless back end, blanks the screen (attribute 07h), puts the cursor at the top
// left with the default shape, sets the colour display mode and empties the key queue and the
// counters. The screen is 80 x 25 and does not follow the display, which is 80 x 25.
void headless_reset();

// The size the headless back end reports for its display (a terminal's size).
void headless_set_display_size(int columns, int rows);

void headless_push_key(uint16_t word);
// A mouse event in the key queue (as the word BIOS_MOUSE).
struct MouseEvent;
void headless_push_mouse(const MouseEvent& event);
int headless_keys_left();
int headless_bell_count();

// A widget that waits for a key with the queue empty gets ESC (011Bh), so a test that fed too few
// keys ends instead of hanging; each such key is counted here. After 1000 of them in a row the
// program aborts: a widget that loops on ESC is broken.
int headless_starved_count();

// How often the cells were presented (each wait for a key presents once).
int headless_present_count();
