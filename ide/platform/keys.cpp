// Terminal byte sequences to BIOS key words: plain characters, xterm CSI sequences with modifier
// parameters, SS3 sequences (cursor keys, F1-F4, the application keypad), Alt as ESC prefix or
// meta bit, and UTF-8 for the characters of code page 437.
#include "platform/keys.h"

#include "platform/cp437.h"

const uint8_t letter_scan_codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

const uint16_t bios_key_table[BIOS_KEY_TABLE_SIZE] = {
    BIOS_UP,        BIOS_DOWN,      BIOS_LEFT,      BIOS_RIGHT,      BIOS_PGUP,       BIOS_PGDN,
    BIOS_HOME,      BIOS_END,       BIOS_KP_PLUS,   BIOS_KP_MINUS,   BIOS_INSERT,     BIOS_DELETE,
    BIOS_BACKSPACE, 0x3B00,         0x3C00,         0x3D00,          0x3E00,          0x3F00,
    0x4000,         0x4100,         0x4200,         0x4300,          0x4400,          BIOS_CTRL_PGUP,
    BIOS_CTRL_PGDN, BIOS_CTRL_HOME, BIOS_CTRL_END,  BIOS_CTRL_LEFT,  BIOS_CTRL_RIGHT, 0x1E00,
    0x3000,         0x2E00,         0x2000,         0x1200,          0x2100,          0x2200,
    0x2300,         0x1700,         0x2400,         0x2500,          0x2600,          0x3200,
    0x3100,         0x1800,         0x1900,         0x1000,          0x1300,          0x1F00,
    0x1400,         0x1600,         0x2F00,         0x1100,          0x2D00,          0x1500,
    0x2C00,
};

uint16_t alt_letter_word(char letter) {
  int index = (letter | 0x20) - 'a';
  if (index < 0 || index >= 26) return 0;
  return static_cast<uint16_t>(letter_scan_codes[index] << 8);
}

namespace {

// Scan codes of the main keyboard for the printable ASCII characters (US layout).
uint8_t printable_scan(unsigned char ch) {
  if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') return letter_scan_codes[(ch | 0x20) - 'a'];
  switch (ch) {
    case '1': case '!': return 0x02;
    case '2': case '@': return 0x03;
    case '3': case '#': return 0x04;
    case '4': case '$': return 0x05;
    case '5': case '%': return 0x06;
    case '6': case '^': return 0x07;
    case '7': case '&': return 0x08;
    case '8': case '*': return 0x09;
    case '9': case '(': return 0x0A;
    case '0': case ')': return 0x0B;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
  }
}

}  // namespace

uint16_t char_key_word(unsigned char ch) {
  switch (ch) {
    case 0x0D: return BIOS_ENTER;
    case 0x1B: return BIOS_ESC;
    case 0x09: return BIOS_TAB;
    case 0x08: case 0x7F: return BIOS_BACKSPACE;
    case 0x0A: return 0x240A;  // Ctrl+J
    case 0x00: return 0x0300;  // Ctrl+2 / Ctrl+Space: no character
    default: break;
  }
  if (ch >= 1 && ch <= 26) return static_cast<uint16_t>(letter_scan_codes[ch - 1] << 8 | ch);
  if (ch < 0x80) return static_cast<uint16_t>(printable_scan(ch) << 8 | ch);
  return ch;  // a character of the upper half: entered with Alt and the keypad, scan code 0
}

namespace {

constexpr KeyDecode key(int length, uint16_t word) { return {KeyParse::key, length, word}; }
constexpr KeyDecode not_key(int length) { return {KeyParse::not_key, length, 0}; }
constexpr KeyDecode need_more() { return {KeyParse::need_more, 0, 0}; }

constexpr int MAX_SEQUENCE = 32;  // a longer escape sequence is junk and dropped whole

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4, meta 8).
bool has_ctrl(int modifier) { return modifier > 1 && ((modifier - 1) & 4); }
bool has_alt(int modifier) { return modifier > 1 && ((modifier - 1) & (2 | 8)); }

// Words of the cursor block under the modifiers; the Ctrl forms that the key table lists and a
// few more that the BIOS has (they translate to nothing and are dropped upstream).
uint16_t cursor_key(char final_byte, int modifier) {
  bool ctrl = has_ctrl(modifier), alt = has_alt(modifier);
  switch (final_byte) {
    case 'A': return ctrl ? 0x8D00 : alt ? 0x9800 : BIOS_UP;
    case 'B': return ctrl ? 0x9100 : alt ? 0xA000 : BIOS_DOWN;
    case 'C': return ctrl ? BIOS_CTRL_RIGHT : alt ? 0x9D00 : BIOS_RIGHT;
    case 'D': return ctrl ? BIOS_CTRL_LEFT : alt ? 0x9B00 : BIOS_LEFT;
    case 'H': return ctrl ? BIOS_CTRL_HOME : alt ? 0x9700 : BIOS_HOME;
    case 'F': return ctrl ? BIOS_CTRL_END : alt ? 0x9F00 : BIOS_END;
    case 'E': return 0x4C00;  // keypad 5 without Num Lock
    default: return 0;
  }
}

// F1 to F10 under the modifiers: Shift 54h.., Ctrl 5Eh.., Alt 68h.. (all outside the key table).
uint16_t function_key(int number, int modifier) {
  if (number < 1 || number > 12) return 0;
  if (number > 10) return static_cast<uint16_t>((number == 11 ? 0x85 : 0x86) << 8);
  int base = 0x3B;
  if (modifier > 1) {
    int bits = modifier - 1;
    base = (bits & 4) ? 0x5E : (bits & (2 | 8)) ? 0x68 : (bits & 1) ? 0x54 : 0x3B;
  }
  return static_cast<uint16_t>((base + number - 1) << 8);
}

// CSI n ~ keys.
uint16_t tilde_key(int number, int modifier) {
  bool ctrl = has_ctrl(modifier);
  switch (number) {
    case 1: case 7: return ctrl ? BIOS_CTRL_HOME : BIOS_HOME;
    case 4: case 8: return ctrl ? BIOS_CTRL_END : BIOS_END;
    case 2: return ctrl ? 0x9200 : BIOS_INSERT;
    case 3: return ctrl ? 0x9300 : BIOS_DELETE;
    case 5: return ctrl ? BIOS_CTRL_PGUP : BIOS_PGUP;
    case 6: return ctrl ? BIOS_CTRL_PGDN : BIOS_PGDN;
    case 11: return function_key(1, modifier);
    case 12: return function_key(2, modifier);
    case 13: return function_key(3, modifier);
    case 14: return function_key(4, modifier);
    case 15: return function_key(5, modifier);
    case 17: return function_key(6, modifier);
    case 18: return function_key(7, modifier);
    case 19: return function_key(8, modifier);
    case 20: return function_key(9, modifier);
    case 21: return function_key(10, modifier);
    case 23: return function_key(11, modifier);
    case 24: return function_key(12, modifier);
    default: return 0;
  }
}

// SS3 final bytes: cursor keys, F1-F4, and the application keypad.
uint16_t ss3_key(unsigned char final_byte, int modifier) {
  switch (final_byte) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F': case 'E':
      return cursor_key(static_cast<char>(final_byte), modifier);
    case 'P': return function_key(1, modifier);
    case 'Q': return function_key(2, modifier);
    case 'R': return function_key(3, modifier);
    case 'S': return function_key(4, modifier);
    case 'k': return BIOS_KP_PLUS;
    case 'm': return BIOS_KP_MINUS;
    case 'l': return BIOS_KP_PLUS;  // VT220 keypad comma, where PCs have +
    case 'M': return BIOS_ENTER;    // keypad Enter (E00Dh on an enhanced keyboard; Enter either way)
    case 'j': return 0x372A;        // keypad *
    case 'o': return 0x352F;        // keypad /
    case 'n': return 0x532E;        // keypad .
    case 'X': return 0x393D;        // keypad =
    default:
      if (final_byte >= 'p' && final_byte <= 'y') {
        static const uint8_t scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        int digit = final_byte - 'p';
        return static_cast<uint16_t>(scans[digit] << 8 | ('0' + digit));
      }
      return 0;
  }
}

// ESC [ ... : parameters and intermediates up to a final byte 40h-7Eh.
KeyDecode decode_csi(const unsigned char* b, size_t count, bool final) {
  // Linux console F1-F5: ESC [ [ A .. E.
  if (count >= 3 && b[2] == '[') {
    if (count < 4) return final ? not_key(3) : need_more();
    if (b[3] >= 'A' && b[3] <= 'E') return key(4, function_key(b[3] - 'A' + 1, 1));
    return not_key(4);
  }
  int params[4] = {0, 0, 0, 0};
  int index = 0;            // parameter being read
  bool any_params = false;  // digits or separators seen
  bool not_a_key = false;   // private markers or intermediates: replies and modes, not keys
  for (size_t i = 2; i < count; ++i) {
    unsigned char c = b[i];
    int length = static_cast<int>(i + 1);
    if (c >= 0x40 && c <= 0x7E) {
      if (not_a_key) return not_key(length);
      int param_count = any_params ? index + 1 : 0;
      int first = params[0], modifier = param_count >= 2 ? params[1] : 1;
      if (c == '~') {
        uint16_t word = tilde_key(first, modifier);
        return word ? key(length, word) : not_key(length);
      }
      if (c == 'Z') return key(length, 0x0F00);  // Shift+Tab
      if (c == 'M' && param_count == 0) {
        // X10 mouse report: three more bytes follow; they are not keys either.
        if (count < i + 4) return final ? not_key(static_cast<int>(count)) : need_more();
        return not_key(length + 3);
      }
      if (param_count <= 2 && first <= 1) {
        uint16_t word = 0;
        if (c == 'P' || c == 'Q' || c == 'R' || c == 'S')
          word = function_key(c - 'P' + 1, modifier);
        else
          word = cursor_key(static_cast<char>(c), modifier);
        if (word) return key(length, word);
      }
      return not_key(length);
    }
    if (i + 1 >= MAX_SEQUENCE) return not_key(length);
    if (c >= '0' && c <= '9') {
      if (index < 4 && params[index] < 10000) params[index] = params[index] * 10 + (c - '0');
      any_params = true;
    } else if (c == ';' || c == ':') {
      if (index < 4) ++index;
      any_params = true;
    } else if (c >= 0x20 && c <= 0x3F) {
      not_a_key = true;  // < = > ? and intermediate bytes
    } else {
      // A control character inside the sequence: the sequence is broken; drop what came before.
      return not_key(static_cast<int>(i));
    }
  }
  if (final || count >= MAX_SEQUENCE) return not_key(static_cast<int>(count));
  return need_more();
}

// UTF-8: a character of code page 437 is typed as its byte; others give BIOS_NOT_IN_CODE_PAGE.
// Returns the length of a complete sequence, 0 if it needs more, -1 if the lead is invalid.
int utf8_length(const unsigned char* b, size_t count, uint32_t& code) {
  unsigned char lead = b[0];
  int length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= count) return 0;
    if ((b[i] & 0xC0) != 0x80) return -1;
    code = code << 6 | (b[i] & 0x3F);
  }
  return length;
}

}  // namespace

KeyDecode decode_key(const unsigned char* b, size_t count, bool final) {
  if (count == 0) return need_more();
  unsigned char c = b[0];
  if (c == 0x1B) {
    if (count == 1) return final ? key(1, BIOS_ESC) : need_more();
    unsigned char next = b[1];
    if (next == '[') return decode_csi(b, count, final);
    if (next == 'O') {
      if (count == 2) return final ? key(2, alt_letter_word('O')) : need_more();
      // SS3 with an optional modifier digit (some terminals send ESC O 5 D).
      int modifier = 1;
      size_t at = 2;
      if (b[2] >= '1' && b[2] <= '9') {
        if (count == 3) return final ? not_key(3) : need_more();
        modifier = b[2] - '0';
        at = 3;
      }
      uint16_t word = ss3_key(b[at], modifier);
      return word ? key(static_cast<int>(at + 1), word) : not_key(static_cast<int>(at + 1));
    }
    if (next == 0x1B) return key(1, BIOS_ESC);  // ESC ESC: the first is the key
    if ((next | 0x20) >= 'a' && (next | 0x20) <= 'z') return key(2, alt_letter_word(static_cast<char>(next)));
    if (next == 0x7F || next == 0x08) return key(2, 0x0E00);  // Alt+Backspace
    if (next == 0x0D) return key(2, 0x1C00);                  // Alt+Enter
    // Alt with any other key: no entry of the key table, character byte 0.
    if (next < 0x80) return key(2, 0);
    return key(1, BIOS_ESC);
  }
  if (c < 0x80) return key(1, char_key_word(c));
  uint32_t code = 0;
  int length = utf8_length(b, count, code);
  if (length == 0) {
    if (!final) return need_more();
    // A lead byte that nothing followed: a meta-bit key of a terminal that sends 8-bit Alt.
    if (count > 1) return not_key(static_cast<int>(count));
  }
  if (length > 0) {
    int byte = unicode_to_cp437_byte(code);
    if (byte >= 0x80) return key(length, static_cast<uint16_t>(byte));
    if (byte > 0) return key(length, char_key_word(static_cast<unsigned char>(byte)));
    return key(length, BIOS_NOT_IN_CODE_PAGE);
  }
  // Not UTF-8: a meta-bit byte, Alt with the character below it.
  unsigned char low = c & 0x7F;
  if ((low | 0x20) >= 'a' && (low | 0x20) <= 'z') return key(1, alt_letter_word(static_cast<char>(low)));
  return not_key(1);
}
