#include "platform/mouse.h"

namespace {

MouseEvent last;
int listeners = 0;

// Which events count: a press of the left button and the wheel; releases, motion and the other
// buttons are consumed and dropped.
uint8_t kind_of(int button, bool press) {
  if (button & 32) return 0;  // motion
  const int base = button & ~(4 | 8 | 16);  // without shift, meta and control
  if (base == 64) return MOUSE_WHEEL_UP;
  if (base == 65) return MOUSE_WHEEL_DOWN;
  if (base == 0 && press) return MOUSE_PRESS;
  return 0;
}

MouseDecode event_at(int length, int button, bool press, int x, int y) {
  MouseDecode d{KeyParse::key, length, {}};
  d.event.kind = kind_of(button, press);
  d.event.column = static_cast<uint8_t>(x < 1 ? 0 : x > 255 ? 254 : x - 1);
  d.event.row = static_cast<uint8_t>(y < 1 ? 0 : y > 255 ? 254 : y - 1);
  return d;
}

}  // namespace

MouseDecode decode_mouse(const unsigned char* b, size_t n, bool final) {
  const MouseDecode none{KeyParse::not_key, 0, {}};
  const MouseDecode more{KeyParse::need_more, 0, {}};
  if (n < 1 || b[0] != 0x1B) return none;
  if (n < 2) return final ? none : more;
  if (b[1] != '[') return none;
  if (n < 3) return final ? none : more;
  if (b[2] == 'M') {
    if (n < 6) return final ? MouseDecode{KeyParse::not_key, static_cast<int>(n), {}} : more;
    return event_at(6, b[3] - 32, (b[3] & 3) != 3, b[4] - 32, b[5] - 32);
  }
  if (b[2] != '<') return none;
  int values[3] = {0, 0, 0};
  int index = 0;
  for (size_t i = 3; i < n && i < 32; ++i) {
    const unsigned char c = b[i];
    if (c >= '0' && c <= '9') {
      if (values[index] < 100000) values[index] = values[index] * 10 + (c - '0');
    } else if (c == ';' && index < 2) {
      ++index;
    } else if ((c == 'M' || c == 'm') && index == 2) {
      return event_at(static_cast<int>(i + 1), values[0], c == 'M', values[1], values[2]);
    } else {
      return MouseDecode{KeyParse::not_key, static_cast<int>(i + 1), {}};
    }
  }
  if (n >= 32) return MouseDecode{KeyParse::not_key, static_cast<int>(n), {}};
  return final ? MouseDecode{KeyParse::not_key, static_cast<int>(n), {}} : more;
}

void mouse_set_last(const MouseEvent& event) { last = event; }
MouseEvent mouse_last() { return last; }

bool mouse_listening() { return listeners > 0; }
MouseListening::MouseListening() { ++listeners; }
MouseListening::~MouseListening() { --listeners; }
