#include "tools/calculator.h"

#include "windows/format.h"
#include "windows/help.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

CalcState calc_state;

namespace {

constexpr int calc_left = 41, calc_top = 1, calc_width = 9, calc_height = 4;

int16_t wrap(int value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

// The value of a digit key in the current base, or -1.
int digit_value(int key, bool hex) {
  if (key >= '0' && key <= '9') return key - '0';
  if (hex && key >= 'A' && key <= 'F') return key - 'A' + 10;
  return -1;
}

bool is_operator(int key) {
  switch (key) {
    case '+': case '-': case '*': case '/': case '%': case '&': case '|': case '^': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// Applies the pending operator; a division by zero shows its error lines on the tape and waits
// for a key, then the caller goes on with the total unchanged.
void apply_on_tape(CalcState& s) {
  if (!calc_apply(s)) {
    win_put_text("\n? / 0\nError");
    get_key();
  }
}

void write_entry_row(const CalcState& s) {
  if (s.hex)
    win_print("\r%c $%04x", s.pending, static_cast<uint16_t>(s.entry));
  else
    win_print("\r%c%6d", s.pending, s.entry);
}

}  // namespace

bool calc_apply(CalcState& s) {
  const int total = s.total, entry = s.entry;
  const unsigned count = static_cast<uint16_t>(s.entry) & 0xFF;
  switch (s.pending) {
    case '+': s.total = wrap(total + entry); break;
    case '-': s.total = wrap(total - entry); break;
    case '*': s.total = wrap(total * entry); break;
    case '/':
    case '%':
      if (entry == 0) return false;
      // -32768 / -1 does not fit: the quotient wraps to -32768 and the remainder is 0.
      if (s.pending == '/')
        s.total = wrap(total / entry);
      else
        s.total = wrap(total % entry);
      break;
    case '&': s.total = wrap(total & entry); break;
    case '|': s.total = wrap(total | entry); break;
    case '^': s.total = wrap(total ^ entry); break;
    case '<': s.total = count >= 16 ? 0 : wrap(static_cast<uint16_t>(total) << count); break;
    case '>': s.total = count >= 16 ? 0 : wrap(static_cast<uint16_t>(total) >> count); break;
    default: s.total = s.entry; break;
  }
  return true;
}

int calc_run() {
  CalcState& s = calc_state;
  Window* w = win_open(calc_left, calc_top, calc_width, calc_height,
                       win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_SCROLL | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]));
  if (w == nullptr) return 0;
  set_cursor_hidden();
  s.pending = s.entry != 0 ? '=' : ' ';
  bool handled = false;
  for (;;) {
    write_entry_row(s);
    int key = upper(get_key());
    int digit = digit_value(key, s.hex);
    if (digit >= 0) {
      if (s.pending == '=') {
        s.total = s.entry = 0;
        s.pending = ' ';
      }
      s.entry = wrap(s.entry * (s.hex ? 16 : 10) + digit);
    } else if (is_operator(key)) {
      apply_on_tape(s);
      if (s.hex)
        win_print("\r  $%04x\n", static_cast<uint16_t>(s.total));
      else
        win_print("\r %6d\n", s.total);
      s.entry = 0;
      s.pending = static_cast<char>(key);
    } else {
      switch (key) {
        case '=':
          apply_on_tape(s);
          win_clear();
          s.entry = s.total;
          s.pending = '=';
          break;
        case KEY_ENTER:
          apply_on_tape(s);
          s.entry = s.total;
          format_text(s.result, s.hex ? "%x" : "%d", s.entry);
          pending_keys = s.result;
          win_close(w);
          return -1;
        case KEY_ESC:
          apply_on_tape(s);
          s.entry = s.total;
          win_close(w);
          return handled ? -1 : 0;
        case KEY_BS: s.entry = wrap(s.entry / (s.hex ? 16 : 10)); break;
        case ' ': s.hex = !s.hex; break;
        case '\'': {
          const int typed = get_key();
          s.entry = wrap(typed >= KEY_TYPED && typed != KEY_NOT_IN_CODE_PAGE ? typed - KEY_TYPED : typed);
          break;
        }
        case '"': {
          int high = get_key();
          int low = get_key();
          s.entry = wrap((high & 0xFF) << 8 | (low & 0xFF));
          break;
        }
        case 'K':
          s.total = s.entry = 0;
          s.pending = ' ';
          break;
        case 'S': s.memory = s.entry; break;
        case 'R': s.entry = s.memory; break;
        case KEY_F1: show_help(HELP_CALCULATOR); break;
        default:
          if (s.pending == '=') {
            s.total = s.entry = 0;
            s.pending = ' ';
          }
      }
    }
    handled = true;
  }
}
