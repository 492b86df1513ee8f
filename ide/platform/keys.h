// BIOS key words and the decoder that turns terminal input bytes into them.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t {
  BIOS_UP = 0x4800,
  BIOS_DOWN = 0x5000,
  BIOS_LEFT = 0x4B00,
  BIOS_RIGHT = 0x4D00,
  BIOS_PGUP = 0x4900,
  BIOS_PGDN = 0x5100,
  BIOS_HOME = 0x4700,
  BIOS_END = 0x4F00,
  BIOS_KP_PLUS = 0x4E2B,
  BIOS_KP_MINUS = 0x4A2D,
  BIOS_INSERT = 0x5200,
  BIOS_DELETE = 0x5300,
  BIOS_BACKSPACE = 0x0E08,
  BIOS_F1 = 0x3B00,  // F1 to F10: 3B00h to 4400h
  BIOS_F10 = 0x4400,
  BIOS_CTRL_PGUP = 0x8400,
  BIOS_CTRL_PGDN = 0x7600,
  BIOS_CTRL_HOME = 0x7700,
  BIOS_CTRL_END = 0x7500,
  BIOS_CTRL_LEFT = 0x7300,
  BIOS_CTRL_RIGHT = 0x7400,
  BIOS_ENTER = 0x1C0D,
  BIOS_ESC = 0x011B,
  BIOS_TAB = 0x0F09,
  // Not a BIOS word: a typed character that code page 437 does not have.
  BIOS_NOT_IN_CODE_PAGE = 0xFF00,
};

// Scan codes of the letter keys A to Z (the Alt+letter word is the scan code with character 0).
extern const uint8_t letter_scan_codes[26];

constexpr int BIOS_KEY_TABLE_SIZE = 55;
// The extended keys in key-code order: entry i gives key code 80h + i.
extern const uint16_t bios_key_table[BIOS_KEY_TABLE_SIZE];

// The BIOS word of Alt with a letter ('A'..'Z' or 'a'..'z').
uint16_t alt_letter_word(char letter);
// The BIOS word of typing the character `ch` (0..255) on its key.
uint16_t char_key_word(unsigned char ch);

enum class KeyParse { key, not_key, need_more };

struct KeyDecode {
  KeyParse result;
  int length;     // bytes consumed (key, not_key); 0 for need_more
  uint16_t word;  // the BIOS word (key)
};

// Decodes the first key of `bytes`. With `final` set no more bytes are coming soon (the short
// wait after ESC has passed), so a sequence cut short is settled: a lone ESC is the ESC key, ESC
// and a letter Alt with it, anything else not a key. Terminal sequences that name no key of the
// PC keyboard are `not_key`, never typed text. Pure: no state, no I/O.
KeyDecode decode_key(const unsigned char* bytes, size_t count, bool final);
