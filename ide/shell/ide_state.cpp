#include "shell/ide_state.h"

#include <cstdarg>
#include <cstring>

#include "windows/format.h"

IdeState ide;

void set_message(const char* format, ...) {
  char text[FORMAT_LINE_MAX + 1];
  va_list args;
  va_start(args, format);
  format_va(text, format, args);
  va_end(args);
  std::memcpy(ide.message_text, text, sizeof text);
  ide.message = ide.message_text;
}

void reset_ide_state() { ide = IdeState{}; }
