#include "windows/desk.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/screen.h"
#include "windows/format.h"

Desk desk;

int centred_column(int column) { return column + (screen.columns - SCREEN_COLUMNS) / 2; }
int centred_row(int row) { return row + (screen.rows - SCREEN_ROWS) / 2; }

void set_message(const char* format, ...) {
  char text[FORMAT_LINE_MAX + 1];
  va_list args;
  va_start(args, format);
  format_va(text, format, args);
  va_end(args);
  std::memcpy(desk.message_text, text, sizeof text);
  desk.message = desk.message_text;
}

void set_message_text(std::string_view text) {
  const bool info = !text.empty() && text[0] == ':';
  const bool bell = !text.empty() && text.back() == '\a';
  std::string_view shown = text.substr(info ? 1 : 0);
  if (bell) shown.remove_suffix(1);
  const size_t width = FORMAT_LINE_MAX;
  if (shown.size() > width) shown = shown.substr(0, width);
  size_t n = 0;
  if (info) desk.message_text[n++] = ':';
  for (char c : shown) {
    if (c == '%') desk.message_text[n++] = '%';
    desk.message_text[n++] = c;
  }
  if (bell) desk.message_text[n++] = '\a';
  desk.message_text[n] = '\0';
  desk.message = desk.message_text;
}

void set_message_name(std::string_view before, std::string_view name, std::string_view after,
                      const char* reason, bool bell) {
  std::string rest(after);
  if (reason) rest += std::string(" (") + reason + ")";
  const size_t visible = before.size() - (!before.empty() && before[0] == ':' ? 1 : 0);
  std::string shown(name);
  // The end of a name says most (the file); at least a few characters of it stay.
  constexpr size_t MIN_NAME = 16;
  const size_t width = FORMAT_LINE_MAX;
  if (visible + shown.size() + rest.size() > width && shown.size() > MIN_NAME) {
    const size_t room = width > visible + rest.size() + MIN_NAME ? width - visible - rest.size() : MIN_NAME;
    if (room < shown.size()) shown = "..." + shown.substr(shown.size() - (room - 3));
  }
  set_message_text(std::string(before) + shown + rest + (bell ? "\a" : ""));
}
