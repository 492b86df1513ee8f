// The key map: what each bindable key does in the editor. The configuration loader fills it (KEY
// items) over the default bindings; the editor reads it for every key, and the help viewer shows
// from it the keys bound to a function.
#pragma once

#include <cstdint>

constexpr int KEY_SLOTS = 82;
constexpr int KEY_NAME_COUNT = 30;

// Key slots: 0-25 Ctrl+A..Z, 26 ESC, 27-55 the named keys (codes 80h-9Ch), 56-81 Alt+A..Z.
constexpr int SLOT_ESC = 26;
constexpr int SLOT_ALT_A = 56;
struct KeyName {
  const char* name;
  int code;  // the key code (get_key) that the key gives
};
// ESC, UA, DA, ..., ^RA: slot 26 + index.
extern const KeyName key_names[KEY_NAME_COUNT];
// The slot of a key code, or -1 for a key that cannot be bound.
int key_slot(int key_code);

// A slot holds a character (1 to 127, typed as itself) or a binding: BIND_FUNCTION + an edit
// function's code, BIND_MACRO + a macro's number, BIND_DEBUG + a debug function's code.
constexpr uint8_t BIND_FUNCTION = 0x80;
constexpr uint8_t BIND_MACRO = 0x80 + 27;
constexpr uint8_t BIND_DEBUG = 0xC0;  // above the function (80h+) and macro (9Bh+) bindings

extern uint8_t key_map[KEY_SLOTS];
