// Key reader, top-line writer, pop-up menu, input field, form and key-name display.
#include "windows/widgets.h"

#include "platform/mouse.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>

#include "platform/screen.h"
#include "windows/desk.h"
#include "windows/format.h"
#include "windows/key_map.h"
#include "windows/window.h"

const char* pending_keys = nullptr;
bool insert_typing = false;
void (*help_handler)(int topic) = nullptr;

int menu_help_topic = 0;

void widget_help(int topic) {
  if (help_handler) help_handler(topic);
}

void (*resize_handler)() = nullptr;

namespace {
int resize_listeners = 0;
}  // namespace

ResizeListening::ResizeListening() { ++resize_listeners; }
ResizeListening::~ResizeListening() { --resize_listeners; }

int get_key() {
  if (pending_keys) {
    if (*pending_keys) return static_cast<signed char>(*pending_keys++);
    pending_keys = nullptr;
  }
  win_show_cursor();
  for (;;) {
    if (resize_listeners > 0 && screen_size_changed()) {
      if (resize_handler)
        resize_handler();
      else
        screen_take_wanted_size();
      // A handler that left the size as it was would be asked again and again.
      if (screen_size_changed()) screen_take_wanted_size();
      return KEY_RESIZE;
    }
    int key = win_key_waiting();
    if (key != 0) return key;
    // An idle wait that returns as soon as a key arrives.
    if (!screen_key_waiting()) screen_wait_input(50);
  }
}

void top_line_print(int attribute, const char* format, ...) {
  Window* top = desk.top_line;
  if (top == nullptr) return;
  char line[FORMAT_LINE_MAX + 1];
  va_list args;
  va_start(args, format);
  format_va(line, format, args);
  va_end(args);
  top->attribute = static_cast<uint8_t>(attribute);
  top->cursor_x = 0;
  win_put_text(line, top);
  win_clear_right(top);
}

namespace {

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

uint8_t exchanged(uint8_t attribute) { return static_cast<uint8_t>(attribute << 4 | attribute >> 4); }

void write_item(Window* w, const char* item, int index, int width, uint8_t attribute) {
  uint8_t normal = w->attribute;
  w->attribute = attribute;
  win_move_to(0, index);
  win_put_padded(item, width);
  w->attribute = normal;
}

}  // namespace

int choose_item(int column, int row, int attribute_word, const char* const* items, int* selected) {
  int width = 0, count = 0;
  for (; items[count]; ++count) {
    int length = static_cast<int>(std::strlen(items[count]));
    if (length > width) width = length;
  }
  if (count == 0) return -1;
  bool border = (attribute_word >> 8) & WIN_BORDER_MASK;
  Window* w = win_open(column, row, border ? width + 2 : width, border ? count + 2 : count, attribute_word);
  if (w == nullptr) return -1;
  set_cursor_hidden();
  uint8_t normal = w->attribute, highlight = exchanged(normal);
  for (int i = 0; i < count; ++i) {
    win_move_to(0, i);
    win_put_text(items[i]);
  }
  int sel = *selected;
  if (sel < 0 || sel >= count) sel = 0;
  int result;
  MouseListening mouse;
  for (;;) {
    write_item(w, items[sel], sel, width, highlight);
    int typed = get_key();
    if (typed == KEY_MOUSE) {
      // A click on an item chooses it, a click elsewhere closes the menu; the wheel moves.
      const MouseEvent event = mouse_last();
      write_item(w, items[sel], sel, width, normal);
      if (event.kind == MOUSE_WHEEL_UP) {
        sel = sel == 0 ? count - 1 : sel - 1;
        continue;
      }
      if (event.kind == MOUSE_WHEEL_DOWN) {
        sel = sel == count - 1 ? 0 : sel + 1;
        continue;
      }
      const int item = event.row - w->top;
      const bool inside = event.column >= w->left && event.column < w->left + w->width;
      if (!inside || item < 0 || item >= count) {
        result = -1;
        break;
      }
      sel = item;
      typed = KEY_ENTER;
    }
    // A typed character of the upper half selects like any other; the cast below would make it a
    // special key.
    int key = typed >= KEY_TYPED ? (typed == KEY_NOT_IN_CODE_PAGE ? -1 : typed - KEY_TYPED)
                                 : static_cast<signed char>(upper(typed));
    write_item(w, items[sel], sel, width, normal);
    if (key == KEY_ENTER) {
      w->attribute = highlight;
      win_move_to(0, sel);
      win_put_char(static_cast<unsigned char>(items[sel][0]));
      w->attribute = normal;
      *selected = sel;
      result = 0;
      break;
    }
    if (key == KEY_ESC) {
      result = -1;
      break;
    }
    switch (key) {
      case KEY_F1: widget_help(menu_help_topic); break;
      case KEY_UP: sel = sel == 0 ? count - 1 : sel - 1; break;
      case KEY_DOWN: sel = sel == count - 1 ? 0 : sel + 1; break;
      case KEY_HOME: sel = 0; break;
      case KEY_END: sel = count - 1; break;
      default:
        if (key >= 0) {
          // Items that share a first letter take turns, starting after the one selected.
          for (int step = 1; step <= count; ++step) {
            const int i = (sel + step) % count;
            if (static_cast<unsigned char>(items[i][0]) == key) {
              sel = i;
              break;
            }
          }
        } else {
          screen_bell();
        }
    }
  }
  win_close(w);
  return result;
}

namespace {

// The columns a field of `width` characters from `column` may use in the current window.
int field_box(int column, int width) {
  const Window* w = window_layer.current_window;
  const int room = w ? w->width - column : width;
  return std::max(1, std::min(width, room));
}

}  // namespace

int edit_field(int column, int row, char* buffer, int field_byte) {
  int width = field_byte & 0x7F;
  bool digits = field_byte & FIELD_DIGITS;
  if (width == 0) return KEY_ENTER;
  int pos = 0;
  // A field wider than the room left in its window shows a part of its text that scrolls with
  // the cursor, so that the cursor (and the end of the text, when it stands there) is in view.
  const int box = field_box(column, width);
  int first = 0;
  for (;;) {
    if (pos < first) first = pos;
    if (pos >= first + box) first = pos - box + 1;
    win_move_to(column, row);
    win_put_padded(buffer + first, box);
    win_move_to(column + pos - first, row);
    if (insert_typing)
      set_cursor_block();
    else
      set_cursor_underline();
    int key = get_key();
    int length = static_cast<int>(std::strlen(buffer));
    switch (key) {
      case KEY_ENTER:
      case KEY_ESC:
        return key;
      case KEY_F1: widget_help(menu_help_topic); break;
      case KEY_HOME: pos = 0; break;
      case KEY_END: pos = length < width - 1 ? length : width - 1; break;
      case KEY_LEFT:
        if (pos > 0) --pos;
        break;
      case KEY_RIGHT:
        if (buffer[pos] != '\0' && pos < width - 1) ++pos;
        break;
      case KEY_PGUP:
        buffer[0] = '\0';
        pos = 0;
        break;
      case KEY_PGDN: buffer[pos] = '\0'; break;
      case KEY_INS: insert_typing = !insert_typing; break;
      case KEY_DEL:
        if (pos < length) std::memmove(buffer + pos, buffer + pos + 1, static_cast<size_t>(length - pos));
        break;
      case KEY_BS:
        if (pos > 0) {
          --pos;
          std::memmove(buffer + pos, buffer + pos + 1, static_cast<size_t>(length - pos));
        }
        break;
      default:
        if (key < 0 || key == KEY_MOUSE) return key;
        if (key == KEY_NOT_IN_CODE_PAGE) {
          screen_bell();
          break;
        }
        if (key >= KEY_TYPED) key -= KEY_TYPED;
        if (digits && (key < '0' || key > '9')) break;
        if (insert_typing) {
          // The text stays within the field: what is pushed past its end is lost.
          if (length >= width) {
            std::memmove(buffer + pos + 1, buffer + pos, static_cast<size_t>(width - 1 - pos));
            buffer[width] = '\0';
          } else {
            std::memmove(buffer + pos + 1, buffer + pos, static_cast<size_t>(length - pos + 1));
          }
        } else if (pos >= length) {
          buffer[pos + 1] = '\0';
        }
        buffer[pos] = static_cast<char>(key);
        if (pos < width - 1) ++pos;
    }
  }
}

int run_form_values(int column, int row, int attribute_word, const FormDescription* form,
                    void* const* values) {
  int count = 0;
  while (form->fields[count]) ++count;
  Window* w = win_open(column, row, form->size >> 8, form->size & 0xFF, attribute_word);
  if (w == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    const FormField* f = form->fields[i];
    const int width = field_box(f->column + static_cast<int>(std::strlen(f->label)) + 1, f->field & 0x7F);
    win_move_to(f->column, f->row);
    win_put_text(f->label);
    win_put_char(' ');
    if (f->field & FIELD_DIGITS) {
      char number[FORMAT_LINE_MAX + 1];
      format_text(number, "%u", *static_cast<uint16_t*>(values[i]));
      win_put_padded(number, width);
    } else {
      win_put_padded(static_cast<char*>(values[i]), width);
    }
  }
  if (count == 0) {
    win_close(w);
    return 0;
  }
  int f = 0;
  MouseListening mouse;
  for (;;) {
    const FormField* field = form->fields[f];
    int column_in = field->column + static_cast<int>(std::strlen(field->label)) + 1;
    int key;
    if (field->field & FIELD_DIGITS) {
      char work[FORMAT_LINE_MAX + 1];
      format_text(work, "%u", *static_cast<uint16_t*>(values[f]));
      work[field->field & 0x7F] = '\0';
      key = edit_field(column_in, field->row, work, field->field);
      uint16_t value = 0;
      for (const char* p = work; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10 + (*p - '0'));
      *static_cast<uint16_t*>(values[f]) = value;
    } else {
      key = edit_field(column_in, field->row, static_cast<char*>(values[f]), field->field);
    }
    if (key == KEY_MOUSE) {
      // A click on a field (its label or its text) moves there; a click outside the form
      // cancels it, as ESC does.
      const MouseEvent event = mouse_last();
      if (event.kind != MOUSE_PRESS) continue;
      const int x = event.column - w->left, y = event.row - w->top;
      if (x < 0 || y < 0 || x >= w->width || y >= w->height) key = KEY_ESC;
      for (int i = 0; i < count && key == KEY_MOUSE; ++i) {
        const FormField* g = form->fields[i];
        const int end = g->column + static_cast<int>(std::strlen(g->label)) + 1 + (g->field & 0x7F);
        if (y == g->row && x >= g->column && x < end) f = i;
      }
      if (key == KEY_MOUSE) continue;
    }
    if (key == KEY_ESC) {
      win_close(w);
      return -1;
    }
    if (key == KEY_ENTER) {
      if (++f == count) {
        win_close(w);
        return 0;
      }
    } else if (key == KEY_DOWN) {
      f = f + 1 == count ? 0 : f + 1;
    } else if (key == KEY_UP) {
      f = f == 0 ? count - 1 : f - 1;
    } else {
      screen_bell();
    }
  }
}

int run_form(int column, int row, int attribute_word, const FormDescription* form, ...) {
  void* values[64];
  int count = 0;
  while (form->fields[count] && count < 64) ++count;
  va_list args;
  va_start(args, form);
  for (int i = 0; i < count; ++i) values[i] = va_arg(args, void*);
  va_end(args);
  return run_form_values(column, row, attribute_word, form, values);
}

void show_key_names(int function) {
  int shown = 0;
  for (int slot = 0; slot < KEY_SLOTS && shown < 3; ++slot) {
    if (key_map[slot] != BIND_FUNCTION + function) continue;
    if (slot < SLOT_ESC)
      win_print("^%c  ", 'A' + slot);
    else if (slot < SLOT_ALT_A)
      win_print("%-4s", key_names[slot - SLOT_ESC].name);
    else
      win_print("!%c  ", 'A' + slot - SLOT_ALT_A);
    ++shown;
  }
  for (; shown < 3; ++shown) win_print("    ");
}
