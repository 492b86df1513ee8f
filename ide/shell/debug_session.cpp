#include "shell/debug_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debugger.h"
#include "editor/browser.h"
#include "editor/buffer.h"
#include "editor/editor.h"
#include "platform/keys.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "shell/target.h"
#include "windows/widgets.h"
#include "windows/window.h"

const char* const debug_function_names[DBG_COUNT] = {"DRU", "DIN", "DOV", "DOU", "DCU", "DBR", "DKI",
                                                     "DUS", "DEV", "DWA", "DVI", "DME", "DSI"};

namespace {

using velta::debug::Debugger;
using velta::debug::Stop;

constexpr char default_letters[DBG_COUNT] = {'g', 'i', 'o', 'f', 'c', 'b', 'k', 'v', 'e', 'w', 'd', 'm', 't'};
constexpr int lower_rows = 8;  // the watch window's height while a session runs

enum class View { WATCHES, REGISTERS };

struct Session {
  std::unique_ptr<Debugger> debugger;
  std::FILE* output = nullptr;  // the program's console, kept for the user screen
  int input_fd = -1;
  unsigned marked_line = 0;
  View view = View::WATCHES;
  uint16_t memory_origin = 0x100;
  uint8_t saved_owner = LOWER_UNSPLIT;
  uint8_t saved_edit_height = 0, saved_lower_top = 0, saved_lower_height = 0;
};

Session session;
// Breakpoint lines of the edited file: kept while the IDE runs, across sessions.
std::set<unsigned> breakpoint_lines;
std::vector<std::string> watches;
char held_key[2];

unsigned cursor_line_number() { return count_lf(1, editor.cur_line) + 1; }

// Into the pending message as it is: a "%" would be taken for a format (the file name).
void message_literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  std::snprintf(ide.message_text, sizeof ide.message_text, "%s", escaped.substr(0, 80).c_str());
  ide.message = ide.message_text;
}

// A key typed while the program runs: the stop key interrupts it, any other waits for the
// editor.
bool poll_keys() {
  if (pending_keys && *pending_keys) return false;
  int key = win_key_waiting();
  if (key == 0) return false;
  int slot = key_slot(key);
  if (slot >= 0 && config.key_map[slot] == BIND_DEBUG + DBG_KILL) return true;
  held_key[0] = static_cast<char>(key);
  held_key[1] = '\0';
  pending_keys = held_key;
  return false;
}

std::string cut(const std::string& text, int width) {
  return text.size() > static_cast<std::size_t>(width) ? text.substr(0, static_cast<std::size_t>(width)) : text;
}

// The edit window changed its height: the editor's idea of it follows, with the cursor line
// still in view.
void fit_editor_to_window() {
  Window* edit = ide.edit_window;
  if (edit) editor.window_height = std::max<uint16_t>(edit->height, 1);
  if (editor.cursor_row >= editor.window_height) {
    editor.screen_top = editor.cur_line;
    editor.cursor_row = 0;
  }
  editor.redraw_all = true;
}

void give_lower_back() {
  Window* edit = ide.edit_window;
  Window* lower = ide.lower_window;
  if (edit && lower && session.saved_edit_height) {
    edit->height = session.saved_edit_height;
    lower->top = session.saved_lower_top;
    lower->height = session.saved_lower_height;
  }
  ide.lower_owner = session.saved_owner;
  fit_editor_to_window();
  if (lower) {
    lower->attribute = ide.colors[COLOR_LOWER];
    win_clear(lower);
  }
  redraw_lower();
  editor.redraw_all = true;
}

void take_lower() {
  session.saved_owner = ide.lower_owner;
  Window* edit = ide.edit_window;
  Window* lower = ide.lower_window;
  if (edit && lower) {
    session.saved_edit_height = edit->height;
    session.saved_lower_top = lower->top;
    session.saved_lower_height = lower->height;
  }
  ensure_split();
  if (edit && lower) {
    if (lower->height < lower_rows && edit->height > lower_rows + 4) {
      const int bottom = lower->top + lower->height;
      lower->height = lower_rows;
      lower->top = static_cast<uint8_t>(bottom - lower_rows);
      edit->height = static_cast<uint8_t>(lower->top - edit->top);
    }
  }
  ide.lower_owner = LOWER_DEBUG;
  fit_editor_to_window();
}

void end_session(const std::string& why) {
  session.debugger.reset();
  if (session.output) std::fclose(session.output);
  if (session.input_fd >= 0) ::close(session.input_fd);
  session.output = nullptr;
  session.input_fd = -1;
  session.marked_line = 0;
  give_lower_back();
  if (!why.empty()) message_literal(why);
}

// An included file where the program stands goes to the browser in the lower window, its line
// in the first row. The name is as the source wrote it: tried as it is, beside the program,
// then in the product's include directory.
void show_included(const std::string& name, int line) {
  std::vector<std::string> tries{name};
  std::string program = ide.output_name;
  std::size_t slash = program.rfind('/');
  if (slash != std::string::npos && !name.empty() && name[0] != '/') tries.push_back(program.substr(0, slash + 1) + name);
  if (ide.home_dir[0]) tries.push_back(std::string(ide.home_dir) + "/include/" + name);
  for (const std::string& path : tries) {
    if (path.size() > 64 || ::access(path.c_str(), R_OK) != 0) continue;
    if (browse_show(path.c_str(), line > 0 ? static_cast<std::uint64_t>(line - 1) : 0)) return;
  }
}

// After a run or step: the marked line, the cursor on it, the top line and the watch window.
void show_stop(Stop stop) {
  Debugger& d = *session.debugger;
  if (stop == Stop::ENDED) {
    std::string why = d.end_text();
    end_session(":" + why);
    return;
  }
  velta::debug::SourceLine where = d.line();
  const velta::debug::Function* f = d.function();
  std::string place = f ? f->name + ", " : std::string();
  std::string kind = stop == Stop::BREAKPOINT ? "Breakpoint" : stop == Stop::INTERRUPTED ? "Stopped" : "DEBUG";
  if (where.file == d.main_file()) {
    session.marked_line = static_cast<unsigned>(where.line);
    editor.pending_goto = line_start(session.marked_line);
    message_literal(":" + kind + ": " + place + "line " + std::to_string(where.line));
  } else if (where.file >= 0) {
    session.marked_line = 0;
    const auto& files = d.info().files;
    std::string name = static_cast<std::size_t>(where.file) < files.size() ? files[where.file] : "?";
    // An included file is named as its #include wrote it, quotes or angle brackets included.
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '<' && name.back() == '>')))
      name = name.substr(1, name.size() - 2);
    show_included(name, where.line);
    message_literal(":" + kind + ": " + place + name + " line " + std::to_string(where.line));
  } else {
    session.marked_line = 0;
    message_literal(":" + kind + ": " + d.instruction_line());
  }
  editor.redraw_all = true;
  if (where.file < 0 || where.file == d.main_file()) {
    ide.lower_owner = LOWER_DEBUG;  // back from an included file in the browser
    debug_draw_lower();
  }
}

bool prompt(const char* label, char* value, int width) {
  const FormField field{0, 0, static_cast<uint8_t>(width), label};
  const FormField* const fields[] = {&field, nullptr};
  const FormDescription form{static_cast<uint16_t>((width + 14) << 8 | 3), fields};
  int result = run_form(2, 10, win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, ide.colors[COLOR_MENU]),
                        &form, value);
  editor.redraw_all = true;
  return result == 0 && value[0] != '\0';
}

// The program's console as a teletype would have left a 25-line screen.
void show_user_screen() {
  std::vector<std::string> rows(1);
  if (session.output) {
    std::fflush(session.output);
    long end = std::ftell(session.output);
    std::rewind(session.output);
    std::string text(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
    std::size_t got = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), session.output);
    text.resize(got);
    std::fseek(session.output, 0, SEEK_END);
    std::size_t column = 0;
    for (char c : text) {
      std::string& row = rows.back();
      if (c == '\n') {
        rows.emplace_back();
        column = 0;
      } else if (c == '\r') {
        column = 0;
      } else if (c == '\b') {
        if (column > 0) --column;
      } else if (c == '\t') {
        column = (column / 8 + 1) * 8;
      } else if (c != '\a') {
        if (column >= 80) {
          rows.emplace_back();
          column = 0;
        }
        std::string& current = rows.back();
        if (current.size() <= column) current.resize(column + 1, ' ');
        current[column++] = c;
        (void)row;
      }
    }
  }
  Window* w = win_open(0, 0, 80, 25, win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN, 0x07));
  if (!w) return;
  const std::size_t first = rows.size() > 24 ? rows.size() - 24 : 0;
  for (std::size_t r = first; r < rows.size(); ++r) {
    win_move_to(0, static_cast<int>(r - first), w);
    win_put_text(cut(rows[r], 80).c_str(), w);
  }
  win_move_to(0, 24, w);
  w->attribute = 0x70;
  win_put_text(" Program screen: press any key to return ", w);
  win_read_key(w);
  win_close(w);
  editor.redraw_all = true;
}

void evaluate_prompt() {
  static char text[61];
  if (!prompt("Evaluate:", text, 50)) return;
  std::string why;
  std::optional<std::string> value = session.debugger->evaluate(text, why);
  message_literal(value ? std::string(":") + text + " = " + *value : why + "\a");
}

void watch_prompt() {
  char text[61] = "";
  if (!prompt("Watch:", text, 50)) return;
  for (auto it = watches.begin(); it != watches.end(); ++it)
    if (*it == text) {
      watches.erase(it);
      debug_draw_lower();
      return;
    }
  watches.emplace_back(text);
  debug_draw_lower();
}

void memory_prompt() {
  char text[61] = "";
  if (!prompt("Memory at:", text, 50)) return;
  unsigned long value = 0;
  char* end = nullptr;
  value = std::strtoul(text, &end, 16);
  if (end && *end == '\0') {
    session.memory_origin = static_cast<uint16_t>(value);
  } else {
    std::string why;
    std::optional<std::string> where = session.debugger->evaluate(std::string("&") + text, why);
    if (!where || where->rfind("0x", 0) != 0) {
      message_literal((why.empty() ? std::string("No address: ") + text : why) + "\a");
      return;
    }
    session.memory_origin = static_cast<uint16_t>(std::strtoul(where->c_str() + 2, nullptr, 16));
  }
  session.view = View::REGISTERS;
  debug_draw_lower();
}

// The first key bound to a debug function, as the help writes it ("!K" for Alt+K).
std::string key_of(int code) {
  for (int slot = 0; slot < KEY_SLOTS; ++slot) {
    if (config.key_map[slot] != BIND_DEBUG + code) continue;
    if (slot < SLOT_ESC) return std::string("^") + static_cast<char>('A' + slot);
    if (slot < SLOT_ALT_A) return key_names[slot - SLOT_ESC].name;
    return std::string("!") + static_cast<char>('A' + slot - SLOT_ALT_A);
  }
  return "";
}

bool start_if_needed() {
  if (session.debugger) return true;
  debug_start();
  return false;
}

void toggle_breakpoint() {
  unsigned line = cursor_line_number();
  if (session.debugger) {
    std::optional<int> set = session.debugger->toggle_breakpoint(session.debugger->main_file(), static_cast<int>(line));
    // The debugger moves a breakpoint to the next line with code; the set follows it.
    breakpoint_lines.erase(line);
    if (set) {
      breakpoint_lines.insert(static_cast<unsigned>(*set));
    } else {
      std::optional<int> moved = session.debugger->info().line_with_code(session.debugger->main_file(), static_cast<int>(line));
      if (moved) breakpoint_lines.erase(static_cast<unsigned>(*moved));
    }
  } else if (!breakpoint_lines.erase(line)) {
    breakpoint_lines.insert(line);
  }
  editor.redraw_all = true;
}

}  // namespace

void debug_default_keys(uint8_t* key_map) {
  for (int code = 0; code < DBG_COUNT; ++code)
    key_map[SLOT_ALT_A + (default_letters[code] - 'a')] = static_cast<uint8_t>(BIND_DEBUG + code);
}

int debug_function_code(const char* name) {
  for (int code = 0; code < DBG_COUNT; ++code)
    if (std::strcmp(name, debug_function_names[code]) == 0) return code;
  return -1;
}

bool debug_active() { return session.debugger != nullptr; }

bool debug_marks_lines() { return session.debugger != nullptr || !breakpoint_lines.empty(); }

void debug_start() {
  if (session.debugger) end_session("");
  if (ide.output_name[0] == '\0') {
    message_literal("Nothing to debug: compile the program first\a");
    return;
  }
  velta::run::RunOptions options;
  // Target/Arguments: the arguments split at blanks (double quotes group), the input file or,
  // since the keys belong to the IDE, an empty input.
  std::string word;
  bool quoted = false, have_word = false;
  for (const char* p = run_input.arguments;; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      have_word = true;
    } else if (*p == '\0' || (*p == ' ' && !quoted)) {
      if (have_word) options.args.push_back(word);
      word.clear();
      have_word = false;
      if (*p == '\0') break;
    } else {
      word += *p;
      have_word = true;
    }
  }
  session.input_fd = ::open(run_input.input_file[0] ? run_input.input_file : "/dev/null", O_RDONLY);
  if (session.input_fd < 0) {
    message_literal(std::string("Cannot open the input file ") + run_input.input_file + "\a");
    return;
  }
  session.output = std::tmpfile();
  options.input_fd = session.input_fd;
  options.output = session.output ? session.output : stdout;
  options.error_output = options.output;
  std::string error, warning;
  session.debugger = Debugger::load(ide.output_name, options, error, warning);
  if (!session.debugger) {
    end_session("");
    message_literal(error + "\a");
    return;
  }
  session.debugger->poll = poll_keys;
  std::set<unsigned> wanted;
  wanted.swap(breakpoint_lines);
  for (unsigned line : wanted) {
    std::optional<int> set = session.debugger->toggle_breakpoint(session.debugger->main_file(), static_cast<int>(line));
    if (set) breakpoint_lines.insert(static_cast<unsigned>(*set));
  }
  session.view = View::WATCHES;
  take_lower();
  top_line_print(ide.colors[COLOR_TOP], "Starting %s...", ide.output_name);
  Stop stop = session.debugger->start();
  show_stop(stop);
  if (!warning.empty() && session.debugger) message_literal(":" + warning + ": instruction level only");
}

void debug_stop() {
  if (session.debugger) end_session("");
}

void debug_reset() {
  debug_stop();
  std::set<unsigned>().swap(breakpoint_lines);
  std::vector<std::string>().swap(watches);
}

void debug_function(int code) {
  switch (code) {
    case DBG_BREAK: toggle_breakpoint(); return;
    case DBG_RUN:
    case DBG_INTO:
    case DBG_OVER:
    case DBG_OUT:
    case DBG_CURSOR:
    case DBG_STEPI: {
      if (!start_if_needed()) return;
      Debugger& d = *session.debugger;
      if (code != DBG_STEPI && code != DBG_INTO && code != DBG_OVER)
      {
        const std::string stop_key = key_of(DBG_KILL);
        if (stop_key.empty())
          top_line_print(ide.colors[COLOR_TOP], "Running...");
        else
          top_line_print(ide.colors[COLOR_TOP], "Running... %s stops the program", stop_key.c_str());
      }
      Stop stop = code == DBG_RUN      ? d.go()
                  : code == DBG_INTO   ? d.step_into()
                  : code == DBG_OVER   ? d.step_over()
                  : code == DBG_OUT    ? d.step_out()
                  : code == DBG_CURSOR ? d.run_to(d.main_file(), static_cast<int>(cursor_line_number()))
                                       : d.step_instruction();
      show_stop(stop);
      return;
    }
    default: break;
  }
  if (code == DBG_SCREEN) {
    show_user_screen();
    return;
  }
  if (!session.debugger) {
    message_literal("No program is being debugged\a");
    return;
  }
  switch (code) {
    case DBG_KILL: end_session(":Debugging ended: the program was stopped"); break;
    case DBG_EVAL: evaluate_prompt(); break;
    case DBG_WATCH: watch_prompt(); break;
    case DBG_VIEW:
      session.view = session.view == View::WATCHES ? View::REGISTERS : View::WATCHES;
      debug_draw_lower();
      break;
    case DBG_MEMORY: memory_prompt(); break;
    default: break;
  }
}

uint8_t debug_line_attribute(unsigned number, uint8_t normal) {
  // The top line's colour as a bar: apart from the text, the tagged lines and the end mark.
  if (session.debugger && number == session.marked_line)
    return static_cast<uint8_t>((ide.colors[COLOR_TOP] & 0x0F) << 4 | 0x0F);
  if (breakpoint_lines.count(number)) return static_cast<uint8_t>(ide.colors[COLOR_ALERT] << 4 | ide.colors[COLOR_ALERT] >> 4);
  return normal;
}

void debug_draw_lower() {
  Window* w = ide.lower_window;
  if (!w || !session.debugger || ide.lower_owner != LOWER_DEBUG) return;
  Debugger& d = *session.debugger;
  const uint8_t saved_flags = w->flags;
  w->flags = static_cast<uint8_t>(w->flags & ~(WIN_SCROLL | WIN_WRAP));
  w->attribute = ide.colors[COLOR_LOWER];
  win_clear(w);
  std::vector<std::string> lines;
  if (session.view == View::WATCHES) {
    const velta::debug::Function* f = d.function();
    lines.push_back(std::string("Watch") + (f ? " (" + f->name + ")" : std::string()) + ":");
    for (const auto& item : d.locals()) lines.push_back("  " + item.name + " = " + item.value);
    for (const std::string& name : watches) {
      std::string why;
      std::optional<std::string> value = d.evaluate(name, why);
      lines.push_back("  " + name + " = " + (value ? *value : why));
    }
  } else {
    for (const std::string& line : d.register_lines()) lines.push_back(line);
    lines.push_back(d.instruction_line());
    for (const std::string& line : d.memory_lines(session.memory_origin, w->height)) lines.push_back(line);
  }
  for (int row = 0; row < w->height && row < static_cast<int>(lines.size()); ++row) {
    win_move_to(0, row, w);
    win_put_text(cut(lines[static_cast<std::size_t>(row)], w->width).c_str(), w);
  }
  w->flags = saved_flags;
}
