#include "windows/format.h"

#include <cstdint>
#include <cstring>

namespace {

struct Output {
  char* out;
  int length = 0;
  void put(char c) {
    if (length < FORMAT_LINE_MAX) out[length++] = c;
  }
};

// Digits of `value` in `base`, most significant first; returns their count.
int to_digits(unsigned value, unsigned base, char* digits) {
  static const char DIGITS[] = "0123456789ABCDEF";
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = DIGITS[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  digits[n] = '\0';
  return n;
}

}  // namespace

int format_va(char* out, const char* format, va_list args) {
  Output o{out};
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      o.put(*p);
      continue;
    }
    ++p;
    bool left = false, zero = false;
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else break;
    }
    int width = 0;
    bool has_width = false;
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p - '0');
      if (width > FORMAT_LINE_MAX) width = FORMAT_LINE_MAX;
      has_width = true;
      ++p;
    }
    if (*p == '\0') break;
    char buffer[24];
    const char* text = buffer;
    int length = 0;
    switch (*p) {
      case 'd': {
        int value = static_cast<int16_t>(va_arg(args, int));
        if (value < 0) {
          buffer[0] = '-';
          length = 1 + to_digits(static_cast<unsigned>(-value), 10, buffer + 1);
        } else {
          length = to_digits(static_cast<unsigned>(value), 10, buffer);
        }
        break;
      }
      case 'u': length = to_digits(static_cast<uint16_t>(va_arg(args, int)), 10, buffer); break;
      case 'x': length = to_digits(static_cast<uint16_t>(va_arg(args, int)), 16, buffer); break;
      case 'o': length = to_digits(static_cast<uint16_t>(va_arg(args, int)), 8, buffer); break;
      case 'b': length = to_digits(static_cast<uint16_t>(va_arg(args, int)), 2, buffer); break;
      case 'c':
        buffer[0] = static_cast<char>(va_arg(args, int));
        length = 1;
        break;
      case 's':
        text = va_arg(args, const char*);
        if (text == nullptr) text = "";
        length = static_cast<int>(strnlen(text, 1024));
        break;
      default:
        o.put(*p);
        continue;
    }
    if (has_width && length > width) length = width;
    int pad = has_width ? width - length : 0;
    bool numeric = *p != 's' && *p != 'c';
    if (!left) {
      // Zero fill goes after a minus sign, as in C.
      if (zero && numeric && text[0] == '-' && length > 0) {
        o.put('-');
        ++text;
        --length;
        for (; pad > 0; --pad) o.put('0');
      }
      for (; pad > 0; --pad) o.put(zero ? '0' : ' ');
    }
    for (int i = 0; i < length; ++i) o.put(text[i]);
    for (; pad > 0; --pad) o.put(' ');
  }
  out[o.length] = '\0';
  return o.length;
}

int format_text(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = format_va(out, format, args);
  va_end(args);
  return n;
}
