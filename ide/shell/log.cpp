// The output log viewer.
#include "shell/log.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "editor/documents.h"
#include "editor/editor.h"
#include "platform/mouse.h"
#include "shell/build.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

constexpr int LOG_HELP_TOPIC = 19;

void prepare_log(OutputLog& log, LogIndex& index) {
  while (log.log_length > 0 && log.text[log.log_length - 1] == 0) --log.log_length;
  log.text[log.log_length] = 0;
  unsigned p = 0;
  while (p < log.log_length && log.text[p] == 0) ++p;
  index.start[0] = p;
  index.count = 1;
  for (; p < log.log_length && index.count < LOG_INDEX_MAX; ++p)
    if (log.text[p] == 0) index.start[index.count++] = p + 1;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at `p`; false when there are none.
bool read_number(std::string_view text, size_t& p, unsigned& value) {
  size_t begin = p;
  value = 0;
  while (p < text.size() && digit(text[p])) {
    if (value < 100000) value = value * 10 + static_cast<unsigned>(text[p] - '0');
    ++p;
  }
  return p > begin;
}

std::string message_after(std::string_view text, size_t p) {
  while (p < text.size() && text[p] == ' ') ++p;
  return std::string(text.substr(p));
}

}  // namespace

bool parse_diagnostic(std::string_view text, Diagnostic& out) {
  // name(line): message
  for (size_t open = 1; open < text.size(); ++open) {
    if (text[open] != '(') continue;
    size_t p = open + 1;
    unsigned line;
    if (!read_number(text, p, line)) continue;
    if (text.substr(p, 2) != "):") continue;
    out.name = std::string(text.substr(0, open));
    out.line = line;
    out.message = message_after(text, p + 2);
    return true;
  }
  // name:line: message, name:line:column: message
  for (size_t colon = 1; colon < text.size(); ++colon) {
    if (text[colon] != ':') continue;
    size_t p = colon + 1;
    unsigned line;
    if (!read_number(text, p, line) || p >= text.size() || text[p] != ':') continue;
    ++p;
    size_t q = p;
    unsigned column;
    if (read_number(text, q, column) && q < text.size() && text[q] == ':') p = q + 1;
    out.name = std::string(text.substr(0, colon));
    out.line = line;
    out.message = message_after(text, p);
    return true;
  }
  return false;
}

namespace {

std::string_view without_dot_slash(std::string_view name) {
  while (name.size() > 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  return name;
}

// True when `name` (as a tool wrote it) names the file `target`.
bool same_file(const std::string& name, const char* target) {
  if (!target || !*target || name.empty()) return false;
  if (without_dot_slash(name) == without_dot_slash(target)) return true;
  struct stat a, b;
  return stat(name.c_str(), &a) == 0 && stat(target, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Enter on a log line: a diagnostic for the edited text moves the editor there. True when it did.
bool jump_to_diagnostic(std::string_view text) {
  Diagnostic d;
  if (!parse_diagnostic(text, d)) return false;
  if (ide.several_files) {
    // The file of the diagnostic: a source of the build (by the name its step was given, which
    // may be a copy of the text), or any file open; it is opened when it is not.
    std::string source;
    for (const BuildInput& input : last_build.inputs)
      if (same_file(d.name, input.input.c_str()) || same_file(d.name, input.source.c_str())) source = input.source;
    if (source.empty() && document_find(d.name.c_str()) >= 0) source = d.name;
    if (source.empty() && !same_file(d.name, file_name)) return false;
    if (!source.empty() && !same_file(source, file_name)) {
      char name[FILE_NAME_SIZE];
      std::snprintf(name, sizeof name, "%s", source.c_str());
      if (!document_open(name)) return false;
    }
  } else if (!same_file(d.name, file_name) && !same_file(d.name, last_build.temp_copy.c_str())) {
    return false;
  }
  if (editor.line_state == LINE_CHANGED) flush_line();
  jump_to(line_start(d.line == 0 ? 1 : d.line));
  // The pending message is formatted once more when shown: keep its percent signs literal.
  std::string shown;
  for (char c : d.message) {
    if (c == '%') shown += '%';
    shown += c;
  }
  if (shown.empty()) shown = "Error";
  if (shown.size() > 80) shown.resize(80);
  set_message("%s", shown.c_str());
  return true;
}

void draw_log(const LogIndex& index, unsigned shift, int height, bool interactive) {
  Window* w = desk.lower_window;
  if (interactive)
    top_line_print(palette.colors[COLOR_ALERT], "OUTPUT LOG: Line %u of %u", output_log.log_top + 1, index.count);
  for (int r = 0; r < height; ++r) {
    win_move_to(0, r, w);
    unsigned line = output_log.log_top + static_cast<unsigned>(r);
    if (line >= index.count) {
      w->attribute = palette.colors[COLOR_END_MARK];
      win_put_text("*END OF OUTPUT*", w);
      w->attribute = palette.colors[COLOR_LOWER];
      win_clear_below(w);
      return;
    }
    const char* text = output_log.text + index.start[line];
    unsigned length = static_cast<unsigned>(std::strlen(text));
    unsigned skip = shift < length ? shift : length;
    unsigned written = 0;
    const unsigned width = w->width;
    for (const char* p = text + skip; *p && written < width; ++p, ++written)
      win_put_char(static_cast<unsigned char>(*p), w);
    if (written < width) win_clear_right(w);
  }
}

}  // namespace

void show_log(bool interactive) {
  ensure_split();
  if (!desk.lower_window) return;
  window_layer.current_window = desk.lower_window;
  set_cursor_hidden();
  LogIndex index;
  prepare_log(output_log, index);
  ide.lower_owner = LOWER_LOG;
  unsigned shift = 0;
  unsigned count = index.count;
  if (output_log.log_top > count) output_log.log_top = count;
  MouseListening mouse;
  for (;;) {
    // The window's height is read again each time: the desk may have been laid out anew.
    const int height = desk.lower_window->height;
    draw_log(index, shift, height, interactive);
    if (!interactive) return;
    auto h = static_cast<unsigned>(height);
    unsigned& top = output_log.log_top;
    int key;
    {
      ResizeListening resize;
      key = get_key();
    }
    switch (key) {
      case KEY_MOUSE:
        // The wheel scrolls three lines, within the same bounds as Up and Down.
        if (mouse_last().kind == MOUSE_WHEEL_UP) top = top > 3 ? top - 3 : 0;
        else if (mouse_last().kind == MOUSE_WHEEL_DOWN) top = top + 3 < count ? top + 3 : count;
        shift = 0;
        break;
      case KEY_UP: if (top > 0) --top; shift = 0; break;
      case KEY_DOWN: if (top < count) ++top; shift = 0; break;
      case KEY_PGUP: top = top > h ? top - h : 0; shift = 0; break;
      case KEY_PGDN: top = top + h < count ? top + h : count; shift = 0; break;
      case KEY_CTRL_PGUP: top = 0; shift = 0; break;
      case KEY_CTRL_PGDN: top = count; shift = 0; break;
      case KEY_LEFT: if (shift > 0) --shift; break;
      case KEY_RIGHT: ++shift; break;
      case KEY_HOME: shift = 0; break;
      case KEY_F1: widget_help(LOG_HELP_TOPIC); break;
      case KEY_ESC: return;
      case KEY_ENTER:
        if (top < count && jump_to_diagnostic(output_log.text + index.start[top])) return;
        break;
      default: break;
    }
  }
}

bool next_diagnostic() {
  LogIndex index;
  prepare_log(output_log, index);
  for (unsigned line = output_log.next_diagnostic; line < index.count; ++line) {
    if (jump_to_diagnostic(output_log.text + index.start[line])) {
      output_log.next_diagnostic = line + 1;
      return true;
    }
  }
  output_log.next_diagnostic = 0;
  set_message("No more diagnostics\a");
  return false;
}

bool first_diagnostic() {
  LogIndex index;
  prepare_log(output_log, index);
  for (unsigned line = 0; line < index.count; ++line) {
    if (jump_to_diagnostic(output_log.text + index.start[line])) {
      output_log.next_diagnostic = line + 1;
      return true;
    }
  }
  return false;
}
