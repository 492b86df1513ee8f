// The key decoder: terminal byte strings to BIOS key words.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/keys.h"
#include "windows/window.h"

namespace {

std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[8];
    if (c == 0x1B) out += "ESC ";
    else if (c >= 0x21 && c < 0x7F) out += static_cast<char>(c), out += ' ';
    else std::snprintf(hex, sizeof hex, "%02X ", c), out += hex;
  }
  return out;
}

struct Case {
  const char* bytes;
  uint16_t word;
  int length;
};

// Complete sequences that are keys (final or not makes no difference).
TEST(KeyDecoder, KeysOfTheKeyTable) {
  const Case cases[] = {
      {"\x1b[A", BIOS_UP, 3},           {"\x1b[B", BIOS_DOWN, 3},
      {"\x1b[D", BIOS_LEFT, 3},         {"\x1b[C", BIOS_RIGHT, 3},
      {"\x1bOA", BIOS_UP, 3},           {"\x1bOD", BIOS_LEFT, 3},  // application cursor mode
      {"\x1b[5~", BIOS_PGUP, 4},        {"\x1b[6~", BIOS_PGDN, 4},
      {"\x1b[H", BIOS_HOME, 3},         {"\x1b[F", BIOS_END, 3},
      {"\x1bOH", BIOS_HOME, 3},         {"\x1bOF", BIOS_END, 3},
      {"\x1b[1~", BIOS_HOME, 4},        {"\x1b[4~", BIOS_END, 4},
      {"\x1b[7~", BIOS_HOME, 4},        {"\x1b[8~", BIOS_END, 4},  // rxvt
      {"\x1bOk", BIOS_KP_PLUS, 3},      {"\x1bOm", BIOS_KP_MINUS, 3},
      {"\x1b[2~", BIOS_INSERT, 4},      {"\x1b[3~", BIOS_DELETE, 4},
      {"\x7f", BIOS_BACKSPACE, 1},      {"\x08", BIOS_BACKSPACE, 1},
      {"\x1bOP", 0x3B00, 3},            {"\x1bOQ", 0x3C00, 3},
      {"\x1bOR", 0x3D00, 3},            {"\x1bOS", 0x3E00, 3},
      {"\x1b[11~", 0x3B00, 5},          {"\x1b[14~", 0x3E00, 5},
      {"\x1b[[A", 0x3B00, 4},           {"\x1b[[E", 0x3F00, 4},  // Linux console
      {"\x1b[15~", 0x3F00, 5},          {"\x1b[17~", 0x4000, 5},
      {"\x1b[18~", 0x4100, 5},          {"\x1b[19~", 0x4200, 5},
      {"\x1b[20~", 0x4300, 5},          {"\x1b[21~", 0x4400, 5},
      {"\x1b[5;5~", BIOS_CTRL_PGUP, 6}, {"\x1b[6;5~", BIOS_CTRL_PGDN, 6},
      {"\x1b[1;5H", BIOS_CTRL_HOME, 6}, {"\x1b[1;5F", BIOS_CTRL_END, 6},
      {"\x1b[1;5D", BIOS_CTRL_LEFT, 6}, {"\x1b[1;5C", BIOS_CTRL_RIGHT, 6},
      {"\x1b[7;5~", BIOS_CTRL_HOME, 6}, {"\x1b[8;5~", BIOS_CTRL_END, 6},
      {"\x1b[1;2A", BIOS_UP, 6},        // Shift: the plain key
      {"\x1b[1;6D", BIOS_CTRL_LEFT, 6},  // Ctrl+Shift
      {"\r", BIOS_ENTER, 1},            {"\x1bOM", BIOS_ENTER, 3},
      {"\t", BIOS_TAB, 1},              {"\x1b\x1b", BIOS_ESC, 1},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    for (bool final : {false, true}) {
      KeyDecode d = decode_key(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), final);
      EXPECT_EQ(KeyParse::key, d.result) << shown(bytes);
      EXPECT_EQ(c.word, d.word) << shown(bytes) << std::hex << " gave " << d.word;
      EXPECT_EQ(c.length, d.length) << shown(bytes);
    }
  }
}

TEST(KeyDecoder, AltWithEveryLetter) {
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 26; ++i) {
    uint16_t expected = static_cast<uint16_t>(letter_scan_codes[i] << 8);
    for (char letter : {letters[i], static_cast<char>(letters[i] - 32)}) {
      unsigned char bytes[2] = {0x1B, static_cast<unsigned char>(letter)};
      bool final = letter == 'O';  // ESC O is also the start of SS3: settled only by the wait
      KeyDecode d = decode_key(bytes, 2, final);
      EXPECT_EQ(KeyParse::key, d.result) << letter;
      EXPECT_EQ(expected, d.word) << letter;
      EXPECT_EQ(KEY_ALT_A + i, translate_key(d.word)) << letter;
      // The meta bit gives the same key.
      unsigned char meta = static_cast<unsigned char>(letter | 0x80);
      d = decode_key(&meta, 1, false);
      if (meta < 0xC2 || meta > 0xF4) {  // not a UTF-8 lead byte
        EXPECT_EQ(expected, d.word) << "meta " << letter;
      }
    }
  }
  // A meta byte that is also a UTF-8 lead byte is Alt once no continuation came.
  const unsigned char meta_a = 'a' | 0x80;
  EXPECT_EQ(KeyParse::need_more, decode_key(&meta_a, 1, false).result);
  KeyDecode settled = decode_key(&meta_a, 1, true);
  EXPECT_EQ(KeyParse::key, settled.result);
  EXPECT_EQ(0x1E00, settled.word);
  // Alt+A and Alt+Z by name.
  EXPECT_EQ(0x1E00, alt_letter_word('a'));
  EXPECT_EQ(0x2C00, alt_letter_word('Z'));
}

TEST(KeyDecoder, PlainCharacters) {
  struct CharCase {
    unsigned char byte;
    uint16_t word;
  } cases[] = {
      {'a', 0x1E61}, {'A', 0x1E41}, {'1', 0x0231}, {' ', 0x3920}, {'+', 0x0D2B},
      {'-', 0x0C2D}, {0x01, 0x1E01}, {0x11, 0x1011}, {0x1A, 0x2C1A}, {0x0A, 0x240A},
  };
  for (const auto& c : cases) {
    KeyDecode d = decode_key(&c.byte, 1, false);
    EXPECT_EQ(KeyParse::key, d.result) << int(c.byte);
    EXPECT_EQ(c.word, d.word) << int(c.byte);
  }
  // Typed + and - are text; only the keypad gives the KP+ and KP- codes.
  EXPECT_EQ('+', translate_key(char_key_word('+')));
  EXPECT_EQ(KEY_KP_PLUS, translate_key(BIOS_KP_PLUS));
}

TEST(KeyDecoder, Utf8TypedCharactersBecomeCodePage437) {
  struct Utf8Case {
    const char* bytes;
    uint16_t word;
  } cases[] = {
      {"\xC3\xA9", 0x0082},      // e acute
      {"\xC3\x87", 0x0080},      // C cedilla
      {"\xE2\x94\x80", 0x00C4},  // box drawing horizontal
      {"\xC2\xA0", 0x00FF},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    KeyDecode d = decode_key(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
    EXPECT_EQ(KeyParse::key, d.result) << shown(bytes);
    EXPECT_EQ(c.word, d.word) << shown(bytes);
    EXPECT_EQ(static_cast<int>(bytes.size()), d.length);
    // Cut short: more bytes are needed.
    d = decode_key(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() - 1, false);
    EXPECT_EQ(KeyParse::need_more, d.result) << shown(bytes);
  }
  std::string no_glyph = "\xE2\x82\xAC";  // the euro sign: not in the character set
  KeyDecode d = decode_key(reinterpret_cast<const unsigned char*>(no_glyph.data()), 3, false);
  EXPECT_EQ(KeyParse::key, d.result) << "typed, to be refused with a message";
  EXPECT_EQ(BIOS_NOT_IN_CODE_PAGE, d.word);
  EXPECT_EQ(3, d.length);
  EXPECT_EQ(KEY_NOT_IN_CODE_PAGE, translate_key(d.word));
}

TEST(KeyDecoder, IncompleteSequencesWaitThenSettle) {
  struct Pending {
    const char* bytes;
    KeyParse settled;
    uint16_t word;
    int length;
  } cases[] = {
      {"\x1b", KeyParse::key, BIOS_ESC, 1},
      {"\x1b[", KeyParse::not_key, 0, 2},
      {"\x1b[1;5", KeyParse::not_key, 0, 5},
      {"\x1bO", KeyParse::key, 0x1800, 2},  // Alt+O
      {"\x1b[[", KeyParse::not_key, 0, 3},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(KeyParse::need_more, decode_key(b, bytes.size(), false).result) << shown(bytes);
    KeyDecode d = decode_key(b, bytes.size(), true);
    EXPECT_EQ(c.settled, d.result) << shown(bytes);
    EXPECT_EQ(c.word, d.word) << shown(bytes);
    EXPECT_EQ(c.length, d.length) << shown(bytes);
  }
  EXPECT_EQ(KeyParse::need_more, decode_key(nullptr, 0, false).result);
}

// What terminals send that is no key must never arrive as typed text.
TEST(KeyDecoder, TerminalSequencesThatAreNotKeys) {
  struct Junk {
    const char* bytes;
    int length;
  } cases[] = {
      {"\x1b[?1;2c", 7},     // device attributes reply
      {"\x1b[12;40R", 8},    // cursor position report
      {"\x1b[I", 3},         // focus in
      {"\x1b[200~", 6},      // bracketed paste start
      {"\x1b[99~", 5},       // unknown tilde key
      {"\x1b[>0;276;0c", 11},
      {"\x1bOz", 3},         // unknown SS3
      {"\x1b[M !!", 6},      // X10 mouse report
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    KeyDecode d = decode_key(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
    EXPECT_EQ(KeyParse::not_key, d.result) << shown(bytes);
    EXPECT_EQ(c.length, d.length) << shown(bytes);
  }
  // A sequence broken by a control character drops what came before it; the rest is decoded.
  std::string broken = "\x1b[1\r";
  KeyDecode d = decode_key(reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), false);
  EXPECT_EQ(KeyParse::not_key, d.result);
  EXPECT_EQ(3, d.length);
  // Keys that exist on the PC but not in the table still come out as words, which translate to 0.
  std::string ctrl_up = "\x1b[1;5A";
  d = decode_key(reinterpret_cast<const unsigned char*>(ctrl_up.data()), ctrl_up.size(), false);
  EXPECT_EQ(KeyParse::key, d.result);
  EXPECT_EQ(0, translate_key(d.word));
  std::string alt_digit = "\x1b" "1";
  d = decode_key(reinterpret_cast<const unsigned char*>(alt_digit.data()), 2, false);
  EXPECT_EQ(0, translate_key(d.word));
  EXPECT_EQ(2, d.length);
}

TEST(KeyDecoder, AStreamDecodesKeyByKey) {
  std::string stream = "a\x1b[Ab\x1b[5;5~\x1bx\r";
  const auto* b = reinterpret_cast<const unsigned char*>(stream.data());
  size_t at = 0;
  std::vector<uint16_t> words;
  while (at < stream.size()) {
    KeyDecode d = decode_key(b + at, stream.size() - at, true);
    ASSERT_GT(d.length, 0);
    if (d.result == KeyParse::key) words.push_back(d.word);
    at += static_cast<size_t>(d.length);
  }
  std::vector<uint16_t> expected = {0x1E61, BIOS_UP, 0x3062, BIOS_CTRL_PGUP, 0x2D00, BIOS_ENTER};
  EXPECT_EQ(expected, words);
}

}  // namespace
