// Terminal input as the BIOS keyboard gives it: key words (scan code high, character low) and the
// shift keys held for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velta::run {

// The shift-state byte of the BIOS data area (0040:0017).
enum ShiftBits : std::uint8_t {
    SHIFT_RIGHT = 0x01,
    SHIFT_LEFT = 0x02,
    SHIFT_CTRL = 0x04,
    SHIFT_ALT = 0x08,
    SHIFT_INSERT = 0x80,
};

struct DecodedKey {
    enum Kind { KEY, NEED_MORE, NOT_A_KEY } kind = NOT_A_KEY;
    std::uint16_t word = 0;
    std::uint8_t shift = 0;   // SHIFT_LEFT, SHIFT_CTRL, SHIFT_ALT as the sequence says they were held
    std::size_t length = 0;   // bytes the key took
};

// The BIOS word of an ASCII character typed on a PC keyboard, with the shift keys it needs.
DecodedKey typed_key(std::uint8_t ch);

// A terminal key sequence that starts with ESC: cursor and editing keys, F1-F12 and the keypad,
// with their Shift, Ctrl and Alt forms (xterm modifier parameters), Shift+Tab, and ESC followed by
// a key as that key with Alt. With `complete`, no more bytes are coming: what cannot be decoded
// is the ESC key alone (length 1).
DecodedKey decode_escape(std::string_view bytes, bool complete);

}  // namespace velta::run
