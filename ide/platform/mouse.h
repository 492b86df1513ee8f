// Mouse reports of the terminal (xterm protocol): the decoder, and how the events reach the
// widgets. An event takes its turn in the key stream as the word BIOS_MOUSE, so keys and clicks
// keep their order; the back end that hands out that word makes its event the last one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

enum : uint8_t {
  MOUSE_PRESS = 1,  // the left button went down
  MOUSE_WHEEL_UP,
  MOUSE_WHEEL_DOWN,
};

struct MouseEvent {
  uint8_t kind = 0;
  uint8_t row = 0, column = 0;  // screen cell, from 0
};

// The key-stream word of a mouse event: no key of the table, character byte 0.
constexpr uint16_t BIOS_MOUSE = 0xFD00;

struct MouseDecode {
  KeyParse result;  // key: a mouse report (`event.kind` 0 for one that does not count)
  int length;       // bytes consumed (key, not_key)
  MouseEvent event;
};

// Decodes a mouse report at the start of `bytes`: SGR ("ESC [ < b ; x ; y M" or "m") or X10
// ("ESC [ M" and three bytes). Anything else is not_key with length 0. Pure.
MouseDecode decode_mouse(const unsigned char* bytes, size_t count, bool final);

// The event of the BIOS_MOUSE word read last (set by the back end as it hands the word out).
void mouse_set_last(const MouseEvent& event);
MouseEvent mouse_last();

// Whether widgets take mouse events now: a MouseListening guard is alive. Otherwise a BIOS_MOUSE
// word is passed over like a key without a code.
bool mouse_listening();
struct MouseListening {
  MouseListening();
  ~MouseListening();
  MouseListening(const MouseListening&) = delete;
  MouseListening& operator=(const MouseListening&) = delete;
};
