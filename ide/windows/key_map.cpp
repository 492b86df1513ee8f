#include "windows/key_map.h"

#include "windows/window.h"

uint8_t key_map[KEY_SLOTS];

const KeyName key_names[KEY_NAME_COUNT] = {
    {"ESC", KEY_ESC},        {"UA", KEY_UP},          {"DA", KEY_DOWN},        {"LA", KEY_LEFT},
    {"RA", KEY_RIGHT},       {"PU", KEY_PGUP},        {"PD", KEY_PGDN},        {"HOM", KEY_HOME},
    {"END", KEY_END},        {"KP+", KEY_KP_PLUS},    {"KP-", KEY_KP_MINUS},   {"INS", KEY_INS},
    {"DEL", KEY_DEL},        {"BS", KEY_BS},          {"F1", KEY_F1},          {"F2", KEY_F2},
    {"F3", KEY_F3},          {"F4", KEY_F4},          {"F5", KEY_F5},          {"F6", KEY_F6},
    {"F7", KEY_F7},          {"F8", KEY_F8},          {"F9", KEY_F9},          {"F10", KEY_F10},
    {"^PU", KEY_CTRL_PGUP},  {"^PD", KEY_CTRL_PGDN},  {"^HO", KEY_CTRL_HOME},  {"^EN", KEY_CTRL_END},
    {"^LA", KEY_CTRL_LEFT},  {"^RA", KEY_CTRL_RIGHT},
};

int key_slot(int code) {
  if (code >= 1 && code <= 26) return code - 1;
  if (code == KEY_ESC) return SLOT_ESC;
  if (code >= KEY_UP && code <= KEY_ALT_Z) return SLOT_ESC + 1 + (code - KEY_UP);
  return -1;
}
