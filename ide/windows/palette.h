// The colour table: one attribute per kind of screen element. The configuration loader fills it
// (COLOR items) and start-up puts the defaults back; the windows and the layers above only read
// it.
#pragma once

#include <cstdint>

// Colour slots of the colour table.
enum : int {
  COLOR_EDIT = 0,
  COLOR_LOWER = 1,
  COLOR_TOP = 2,      // top line and informational messages
  COLOR_ALERT = 3,    // alerts and questions
  COLOR_MENU = 4,     // menu bar, pull-downs, dialogs, pick lists, input boxes
  COLOR_END_MARK = 5,
  COLOR_HELP = 6,
  COLOR_HELP_LINK = 7,
  // The syntax colours of the edit window, after the original slots.
  COLOR_KEYWORD = 8,
  COLOR_COMMENT = 9,
  COLOR_STRING = 10,
  COLOR_NUMBER = 11,
  COLOR_PREPROCESSOR = 12,
  COLOR_SLOTS = 13,
};

struct Palette {
  // The syntax slots' defaults are bright foregrounds that read on the usual backgrounds with 8
  // colours as with 16; until a COLOR item sets one, it takes the edit window's background.
  uint8_t colors[COLOR_SLOTS] = {0x07, 0x70, 0x01, 0x09, 0x70, 0x70, 0x07, 0x0F,
                                 0x0F, 0x0A, 0x0B, 0x0D, 0x0E};
  unsigned colors_set = 0;  // bit n: a COLOR item set slot n
};

extern Palette palette;
