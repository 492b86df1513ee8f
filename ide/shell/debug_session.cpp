#include "shell/debug_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "debugger.h"
#include "editor/buffer.h"
#include "editor/documents.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "editor/line_marks.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "shell/build.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/layout.h"
#include "shell/main_menu.h"
#include "shell/project.h"
#include "shell/target.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

const char* const debug_function_names[DBG_COUNT] = {"DRU", "DIN", "DOV", "DOU", "DCU", "DBR", "DKI", "DUS", "DEV",
                                                     "DWA", "DVI", "DME", "DSI", "DLW", "DCS", "DBL", "DBA"};

namespace {

using velta::debug::Debugger;
using velta::debug::Location;
using velta::debug::SourceLine;
using velta::debug::Stop;

constexpr char default_letters[DBG_COUNT] = {'g', 'i', 'o', 'f', 'c', 'b', 'k', 'v', 'e',
                                             'w', 'd', 'm', 't', 'p', 'a', 'l', 'h'};
constexpr int excerpt_rows = 3;   // lines of an included file above the view
constexpr int field_width = 50;

enum class View { WATCHES, CODE, MEMORY, STACK, BREAKPOINTS };

// A breakpoint as the user set it: on a line of the edited file, or at a place typed (a
// function, FILE:LINE or an address). It lasts while the IDE runs, across sessions.
struct UserBreakpoint {
  LineMark mark = NO_MARK;
  std::string where;
  bool enabled = true;
  std::string condition;
  unsigned from_hit = 0;
  unsigned hits = 0;
  int id = 0;            // the session's breakpoint, 0 when it has none
  std::string problem;   // why the session could not set it
};

// The start of the line after `line` in a text of edit_buffer's layout ending at `end`.
uint16_t next_line_in(const unsigned char* text, uint16_t end, uint16_t line) {
  if (line >= end) return end;
  const void* lf = std::memchr(text + line, '\n', end - line);
  return lf ? static_cast<uint16_t>(static_cast<const unsigned char*>(lf) - text + 1) : end;
}

// The text a program was built from, line by line: its line n is where lines[n - 1] stands
// now in its document. Taken when a build starts; it counts for a program written after that
// moment.
struct BuiltText {
  int document = -1;
  std::vector<LineMark> lines;
  unsigned long changes = 0, replacements = 0;
  std::timespec taken{};
  bool valid = false;
  bool by_build = false;  // else taken when a session started on a program of unknown text
  void forget() {
    for (LineMark m : lines) unmark(m);
    lines.clear();
    valid = false;
  }
  void take(int id) {
    forget();
    document = id;
    uint16_t end = 0;
    const unsigned char* text = document_text(document_index(id), end);
    for (uint16_t line = 1;; line = next_line_in(text, end, line)) {
      lines.push_back(mark_line_of(id, line));
      if (line >= end) break;
    }
    changes = text_changes_of(id);
    replacements = text_replacements_of(id);
    std::timespec_get(&taken, TIME_UTC);
    valid = true;
  }
  // Still the document's text (it is open, and no other file was loaded into it since).
  bool current() const {
    return valid && document_index(document) >= 0 && replacements == text_replacements_of(document);
  }
};

// Lines of an included file, found as the compiler finds it.
struct Excerpt {
  int file = -1;
  std::string name;   // as the top line shows it
  bool found = false;
  std::vector<std::string> lines;
};

struct Session {
  std::unique_ptr<Debugger> debugger;
  std::FILE* output = nullptr;
  int input_fd = -1;
  View view = View::WATCHES;
  uint16_t memory_segment = 0, memory_offset = 0x100;
  bool memory_chosen = false;
  int first_row = 0;    // the first item of a list view shown
  int selected = 0;     // the item chosen in the lower window
  bool focus = false;   // the keys work in the lower window
  SourceLine stop;      // where the program stands
  int stop_document = -1;  // the document of the file it stands in, -1: none (an included file)
  std::string stop_text;
  // Documents with no build of the program in this IDE: their text is not known.
  std::vector<int> built_unknown;
  Excerpt excerpt;
  uint8_t saved_owner = LOWER_UNSPLIT;
  // The lower window's height before the session took it (0: not taken) on a screen of
  // `saved_screen_rows`.
  int saved_lower_rows = 0, saved_screen_rows = 0;
};

Session session;
std::vector<UserBreakpoint> breakpoints;
std::vector<std::string> watches;
// By document number.
std::map<int, BuiltText> built, building;
// The program's screen when the last session ended: shown until the next session starts.
std::vector<uint16_t> last_screen;

const char* program_path() { return ide.program_name; }

int current_document() { return document_id(document_current()); }

// The line number of the line starting at `line` of a document.
unsigned line_number_in(int document, uint16_t line) {
  uint16_t end = 0;
  const unsigned char* text = document_text(document_index(document), end);
  unsigned n = 1;
  for (unsigned i = 1; i < line && i < end; ++i) n += text[i] == '\n';
  return n;
}
unsigned line_number_of(uint16_t line) { return count_lf(1, line) + 1; }
uint16_t cursor_line() { return line_of(editor.cur_line); }

// Into the pending message as it is: a "%" would be taken for a format (the file name).
void message_literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  std::snprintf(desk.message_text, sizeof desk.message_text, "%s", escaped.substr(0, 80).c_str());
  desk.message = desk.message_text;
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name as its #include wrote it, without the quotes or angle brackets.
std::string bare_name(const std::string& name) {
  if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') || (name.front() == '<' && name.back() == '>')))
    return name.substr(1, name.size() - 2);
  return name;
}

// The first key bound to a debug function, as the help writes it ("!K" for Alt+K).
std::string key_of(int code) {
  for (int slot = 0; slot < KEY_SLOTS; ++slot) {
    if (key_map[slot] != BIND_DEBUG + code) continue;
    if (slot < SLOT_ESC) return std::string("^") + static_cast<char>('A' + slot);
    if (slot < SLOT_ALT_A) return key_names[slot - SLOT_ESC].name;
    return std::string("!") + static_cast<char>('A' + slot - SLOT_ALT_A);
  }
  return "";
}

// ---- the program's lines and the text's ------------------------------------------------------

int main_file() { return session.debugger ? session.debugger->main_file() : 0; }

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The document that holds file `file` of the debug information, or -1. With one file open
// (SETTINGS FILES off) that is the edited text, for the file of main. With several, the file is
// found by its name (a copy of the text that a build compiled stands for its source); `open`
// opens a source of the program that is not open, made current.
int document_of_file(int file, bool open) {
  if (!session.debugger || file < 0) return -1;
  if (!ide.several_files) return file == main_file() ? current_document() : -1;
  const auto& files = session.debugger->info().files;
  if (static_cast<std::size_t>(file) >= files.size()) return -1;
  const std::string& recorded = files[static_cast<std::size_t>(file)];
  std::string source;
  for (const BuildInput& input : program_inputs)
    if (recorded == input.input || same_file(recorded, input.source)) source = input.source;
  const std::string name = source.empty() ? bare_name(recorded) : source;
  if (const int index = document_find(name.c_str()); index >= 0) return document_id(index);
  if (open && !source.empty() && source.size() < FILE_NAME_SIZE) {
    char path[FILE_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s", source.c_str());
    if (document_open(path)) return current_document();
  }
  // A program built before this run, by another name: the text edited is main's.
  if (program_inputs.empty() && document_count() == 1 && file == main_file()) return current_document();
  return -1;
}

// The file of the debug information that document `document` holds, or -1.
int file_of_document(int document) {
  if (!session.debugger) return -1;
  const int files = static_cast<int>(session.debugger->info().files.size());
  if (!ide.several_files) return document == current_document() ? main_file() : -1;
  for (int f = 0; f < files; ++f)
    if (document_of_file(f, false) == document) return f;
  return -1;
}

// Where line `n` of the program's source stands in a document's text now (a line start), or 0
// when that line was deleted.
uint16_t text_line_of(int document, int n) {
  if (n < 1 || document < 0) return 0;
  auto it = built.find(document);
  if (it != built.end() && it->second.current())
    return static_cast<std::size_t>(n) <= it->second.lines.size() ? mark_offset(it->second.lines[n - 1]) : 0;
  uint16_t end = 0;
  const unsigned char* text = document_text(document_index(document), end);
  uint16_t line = 1;
  for (int i = 1; i < n && line < end; ++i) line = next_line_in(text, end, line);
  return line;
}

// The program's line for a line of a document's text: the line itself, or the first line after
// it that the program has (a line typed since the build has none).
std::optional<int> program_line_of(int document, uint16_t line) {
  auto it = built.find(document);
  if (it == built.end() || !it->second.current()) return static_cast<int>(line_number_in(document, line));
  const BuiltText& text = it->second;
  std::optional<int> after;
  uint16_t nearest = 0xFFFF;
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    const uint16_t at = mark_offset(text.lines[i]);
    if (at == line) return static_cast<int>(i + 1);
    if (at > line && at < nearest) {
      nearest = at;
      after = static_cast<int>(i + 1);
    }
  }
  return after;
}

bool source_changed(int document) {
  const int index = document_index(document);
  if (index < 0) return false;
  auto it = built.find(document);
  const bool unknown = std::find(session.built_unknown.begin(), session.built_unknown.end(), document) !=
                       session.built_unknown.end();
  if (it == built.end() || !it->second.current() || unknown) {
    if (document_modified(index)) return true;
    struct stat source {}, program {};
    return stat(document_name(index), &source) == 0 && stat(program_path(), &program) == 0 &&
           source.st_mtime > program.st_mtime;
  }
  return text_changes_of(document) != it->second.changes ||
         (index == document_current() && editor.line_state == LINE_CHANGED);
}

// The text of the last build counts for the program when the program was written after the
// build started; else the program is older than what the IDE knows of its text.
void choose_built_text() {
  struct stat program {};
  const bool have_program = stat(program_path(), &program) == 0;
  auto written_after = [&](const BuiltText& text) {
    return text.current() && text.by_build && have_program &&
           (program.st_mtim.tv_sec > text.taken.tv_sec ||
            (program.st_mtim.tv_sec == text.taken.tv_sec && program.st_mtim.tv_nsec >= text.taken.tv_nsec));
  };
  for (auto& [document, text] : building)
    if (written_after(text)) {
      built[document].forget();
      std::swap(built[document], text);
    }
  session.built_unknown.clear();
  for (int i = 0; i < document_count(); ++i) {
    const int document = document_id(i);
    if (file_of_document(document) < 0) continue;
    BuiltText& text = built[document];
    if (written_after(text)) continue;
    // Lines are followed from now on; whether they are the program's is not known.
    session.built_unknown.push_back(document);
    text.take(document);
    text.by_build = false;
  }
}

// ---- the lower window -----------------------------------------------------------------------

// The edit window changed its height: the editor's idea of it follows, with the cursor line
// still in view.
void fit_editor_to_window() {
  Window* edit = desk.edit_window;
  if (edit) editor.window_height = std::max<uint16_t>(edit->height, 1);
  if (editor.cursor_row >= editor.window_height) {
    editor.screen_top = editor.cur_line;
    editor.cursor_row = 0;
  }
  editor.redraw_all = true;
}

void give_lower_back() {
  Window* lower = desk.lower_window;
  if (desk.edit_window && lower && session.saved_lower_rows)
    place_desk(session.saved_owner == LOWER_UNSPLIT ? 1 : lower_rows_now(session.saved_lower_rows, session.saved_screen_rows));
  session.saved_lower_rows = 0;
  ide.lower_owner = session.saved_owner;
  fit_editor_to_window();
  if (lower) {
    lower->attribute = palette.colors[COLOR_LOWER];
    win_clear(lower);
  }
  redraw_lower();
  editor.redraw_all = true;
}

void take_lower() {
  if (ide.lower_owner == LOWER_DEBUG) return;
  session.saved_owner = ide.lower_owner;
  Window* edit = desk.edit_window;
  Window* lower = desk.lower_window;
  if (edit && lower) {
    session.saved_lower_rows = lower->height;
    session.saved_screen_rows = screen.rows;
  }
  ensure_split();
  const int rows = debug_lower_rows();
  if (edit && lower && lower->height < rows && edit->height > rows + 4) place_desk(rows);
  ide.lower_owner = LOWER_DEBUG;
  fit_editor_to_window();
}

// ---- included files -------------------------------------------------------------------------

// An included file as the compiler opened it: the name as written, then without its quotes or
// brackets a quoted name in the directory of the file compiled, the name from the current
// directory, and the name in the product's include directory.
std::string find_included(const std::string& recorded) {
  auto readable = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (readable(recorded)) return recorded;
  const std::string bare = bare_name(recorded);
  if (bare == recorded || bare.empty()) return "";
  if (bare.front() == '/') return readable(bare) ? bare : "";
  if (recorded.front() == '"' && session.debugger) {
    const auto& files = session.debugger->info().files;
    const std::size_t main = static_cast<std::size_t>(main_file());
    const std::string compiled = main < files.size() ? files[main] : std::string();
    const std::size_t slash = compiled.rfind('/');
    if (slash != std::string::npos && readable(compiled.substr(0, slash + 1) + bare))
      return compiled.substr(0, slash + 1) + bare;
  }
  if (readable(bare)) return bare;
  if (ide.home_dir[0] && readable(std::string(ide.home_dir) + "/include/" + bare))
    return std::string(ide.home_dir) + "/include/" + bare;
  // Built from another directory than the IDE's: beside the program, as the last resort.
  const std::string program = program_path();
  const std::size_t slash = program.rfind('/');
  if (slash != std::string::npos && readable(program.substr(0, slash + 1) + bare))
    return program.substr(0, slash + 1) + bare;
  return "";
}

void load_excerpt(int file) {
  Excerpt& x = session.excerpt;
  if (x.file == file) return;
  x = Excerpt{};
  x.file = file;
  const auto& files = session.debugger->info().files;
  const std::string recorded = static_cast<std::size_t>(file) < files.size() ? files[static_cast<std::size_t>(file)] : "?";
  x.name = bare_name(recorded);
  const std::string path = find_included(recorded);
  std::ifstream in(path);
  x.found = !path.empty() && in.good();
  std::string line;
  std::size_t bytes = 0;
  while (x.found && bytes < 0x10000 && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bytes += line.size() + 1;
    x.lines.push_back(line);
  }
}

std::string expand_tabs(const std::string& text) {
  const unsigned tab = edit_settings.tab_width > 0 ? edit_settings.tab_width : 1;
  std::string out;
  for (char c : text) {
    if (c == '\t')
      out.append(tab - out.size() % tab, ' ');
    else
      out += static_cast<unsigned char>(c) < 32 ? ' ' : c;
  }
  return out;
}

// ---- prompts --------------------------------------------------------------------------------

// A field of the debugger's own: the last text stays until a character is typed, which then
// starts the text anew; the editing keys edit the old text. Enter accepts, ESC cancels.
bool prompt(const char* label, char* value, int width, bool digits = false) {
  const int label_width = static_cast<int>(std::strlen(label));
  Window* w = win_open(centred_column(2), centred_row(10), label_width + width + 4, 3,
                       win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]));
  if (!w) return false;
  win_move_to(0, 0, w);
  win_put_text(label, w);
  win_move_to(label_width + 1, 0, w);
  win_put_padded(value, width);
  win_move_to(label_width + 1, 0, w);
  const int first = get_key();
  static std::string pushed;
  const bool character = first >= 32 && first < 127;
  if (character || first >= KEY_TYPED) value[0] = '\0';
  if (first >= -128 && first <= 127 && first != 0) {
    pushed = std::string(1, static_cast<char>(first)) + (pending_keys ? pending_keys : "");
    pending_keys = pushed.c_str();
  }
  const int key = edit_field(label_width + 1, 0, value, (digits ? FIELD_DIGITS : 0) | width);
  win_close(w);
  editor.redraw_all = true;
  return key == KEY_ENTER;
}

// ---- breakpoints ----------------------------------------------------------------------------

UserBreakpoint* user_breakpoint_of(int id) {
  for (UserBreakpoint& b : breakpoints)
    if (id != 0 && b.id == id) return &b;
  return nullptr;
}

// The session's breakpoint for a user's: set where it belongs, with its settings. A
// breakpoint that lands where another already is joins it; a line of the edited file shows
// where the breakpoint landed. False (with `problem` set) when it cannot be set.
bool arm(UserBreakpoint& b) {
  Debugger& d = *session.debugger;
  b.id = 0;
  b.problem.clear();
  Location where;
  if (b.mark != NO_MARK) {
    const int document = mark_document(b.mark);
    const int file = file_of_document(document);
    if (file < 0) {
      b.problem = "the file is not one the program was built from";
      return false;
    }
    std::optional<int> line = program_line_of(document, mark_offset(b.mark));
    std::optional<Location> with_code = line ? d.line_location(file, *line) : std::nullopt;
    if (!with_code) {
      b.problem = "no code on or after this line";
      return false;
    }
    where = *with_code;
  } else {
    std::optional<Location> found = d.locate(b.where, b.problem);
    if (!found) return false;
    where = *found;
  }
  const int id = d.set_breakpoint(where);
  if (id == 0) {
    b.problem = "no code there";
    return false;
  }
  const velta::debug::Breakpoint* set = d.breakpoint(id);
  if (const int document = document_of_file(set->where.file, false); document >= 0) {
    if (uint16_t line = text_line_of(document, set->where.line)) {
      unmark(b.mark);
      b.mark = mark_line_of(document, line);
      b.where.clear();
    }
  }
  b.id = id;
  if (UserBreakpoint* other = user_breakpoint_of(id); other && other != &b) return false;
  velta::debug::Breakpoint* mine = d.breakpoint(id);
  mine->enabled = b.enabled;
  mine->condition = b.condition;
  mine->from_hit = b.from_hit;
  mine->hits = 0;
  b.hits = 0;
  return true;
}

void drop_breakpoint(std::size_t index);

// Breakpoints whose line was deleted go with it.
void sweep_breakpoints() {
  for (std::size_t i = breakpoints.size(); i-- > 0;)
    if (breakpoints[i].mark != NO_MARK && mark_offset(breakpoints[i].mark) == 0) drop_breakpoint(i);
}

void drop_breakpoint(std::size_t index) {
  UserBreakpoint& b = breakpoints[index];
  if (session.debugger && b.id) session.debugger->remove_breakpoint(b.id);
  unmark(b.mark);
  breakpoints.erase(breakpoints.begin() + static_cast<std::ptrdiff_t>(index));
}

// Sets a new breakpoint in the session; one that joins another already there is dropped, and
// the message says so.
void add_armed(UserBreakpoint b) {
  breakpoints.push_back(std::move(b));
  UserBreakpoint& added = breakpoints.back();
  if (arm(added)) return;
  if (!added.problem.empty()) {
    message_literal("Breakpoint not set: " + added.problem + "\a");
  } else {
    const velta::debug::Breakpoint* there = session.debugger->breakpoint(added.id);
    const int document = there ? document_of_file(there->where.file, false) : -1;
    const uint16_t line = document >= 0 ? text_line_of(document, there->where.line) : 0;
    message_literal(line ? ":A breakpoint is already on line " + std::to_string(line_number_in(document, line))
                         : ":A breakpoint is already there");
    added.id = 0;  // the other keeps the session's breakpoint
  }
  unmark(added.mark);
  breakpoints.pop_back();
}

// The session's breakpoints for the user's, at its start. Those whose line is gone are
// dropped, and two that land on one statement become one.
void arm_all() {
  for (std::size_t i = 0; i < breakpoints.size();) {
    UserBreakpoint& b = breakpoints[i];
    if (b.mark != NO_MARK && mark_offset(b.mark) == 0) {
      unmark(b.mark);
      breakpoints.erase(breakpoints.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!arm(b) && b.problem.empty()) {
      b.id = 0;
      unmark(b.mark);
      breakpoints.erase(breakpoints.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

void toggle_breakpoint() {
  const uint16_t line = cursor_line();
  for (std::size_t i = 0; i < breakpoints.size(); ++i)
    if (breakpoints[i].mark != NO_MARK && mark_document(breakpoints[i].mark) == current_document() &&
        mark_offset(breakpoints[i].mark) == line) {
      drop_breakpoint(i);
      editor.redraw_all = true;
      debug_draw_lower();
      return;
    }
  if (session.debugger && !session.debugger->has_source()) {
    message_literal("The program has no line information: set a breakpoint at an address\a");
    return;
  }
  UserBreakpoint b;
  b.mark = mark_line(line);
  if (session.debugger)
    add_armed(std::move(b));
  else
    breakpoints.push_back(std::move(b));
  editor.redraw_all = true;
  debug_draw_lower();
}

std::string breakpoint_text(const UserBreakpoint& b) {
  std::string text;
  const velta::debug::Breakpoint* set = session.debugger && b.id ? session.debugger->breakpoint(b.id) : nullptr;
  if (b.mark != NO_MARK) {
    const int document = mark_document(b.mark);
    text = base_name(document_name(document_index(document))) + " line " +
           std::to_string(line_number_in(document, mark_offset(b.mark)));
  } else if (set && set->where.file >= 0) {
    const auto& files = session.debugger->info().files;
    const std::size_t f = static_cast<std::size_t>(set->where.file);
    text = (f < files.size() ? bare_name(files[f]) : "?") + " line " + std::to_string(set->where.line);
  } else if (set) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", set->where.address);
    const std::string symbol = session.debugger->info().symbol_near(set->where.address);
    text = address + (symbol.empty() ? std::string() : " " + symbol);
  } else {
    text = b.where;
  }
  text = std::string(b.enabled ? "on  " : "off ") + text;
  const unsigned hits = set ? set->hits : b.hits;
  if (hits) text += "  hits " + std::to_string(hits);
  if (!b.condition.empty()) text += "  if " + b.condition;
  if (b.from_hit > 1) text += "  from hit " + std::to_string(b.from_hit);
  if (!b.problem.empty()) text += "  (not set: " + b.problem + ")";
  return text;
}

// ---- the session ----------------------------------------------------------------------------

void end_session(const std::string& why) {
  if (session.debugger) {
    for (UserBreakpoint& b : breakpoints) {
      if (const velta::debug::Breakpoint* set = b.id ? session.debugger->breakpoint(b.id) : nullptr) b.hits = set->hits;
      b.id = 0;
    }
  }
  session.debugger.reset();
  if (session.output) std::fclose(session.output);
  if (session.input_fd >= 0) ::close(session.input_fd);
  session.output = nullptr;
  session.input_fd = -1;
  session.stop = SourceLine{};
  session.stop_document = -1;
  session.excerpt = Excerpt{};
  session.focus = false;
  if (ide.lower_owner == LOWER_DEBUG) give_lower_back();
  editor.redraw_all = true;
  if (!why.empty()) message_literal(why);
}

std::string place_text(const SourceLine& where, const velta::debug::Function* f) {
  Debugger& d = *session.debugger;
  std::string place = f ? f->name + ", " : std::string();
  if (const int document = document_of_file(where.file, false); document >= 0) {
    const uint16_t line = text_line_of(document, where.line);
    // The file of main goes without its name, as it always did; another source says its name.
    const auto& files = d.info().files;
    if (where.file != main_file() && static_cast<std::size_t>(where.file) < files.size())
      place += base_name(bare_name(files[static_cast<std::size_t>(where.file)])) + " ";
    return place + "line " +
           std::to_string(line ? line_number_in(document, line) : static_cast<unsigned>(where.line));
  }
  if (where.file >= 0) return place + session.excerpt.name + " line " + std::to_string(where.line);
  return d.instruction_line();
}

// After a run or step: the marked line, the cursor on it, the top line and the lower window.
void show_stop(Stop stop) {
  Debugger& d = *session.debugger;
  if (stop == Stop::ENDED) {
    last_screen = d.screen_cells();
    end_session(":" + d.end_text());
    return;
  }
  session.stop = d.line();
  // The file it stands in, in the edit window (a source of the program opened if need be); an
  // included file that is not open heads the lower window.
  session.stop_document = document_of_file(session.stop.file, true);
  if (session.stop_document >= 0) {
    session.excerpt = Excerpt{};
    document_switch(document_index(session.stop_document));
    if (uint16_t line = text_line_of(session.stop_document, session.stop.line)) jump_to(line);
  } else if (session.stop.file >= 0) {
    load_excerpt(session.stop.file);
  } else {
    session.excerpt = Excerpt{};
  }
  const std::string kind = stop == Stop::BREAKPOINT ? "Breakpoint" : stop == Stop::INTERRUPTED ? "Stopped" : "DEBUG";
  std::string text = kind + ": " + place_text(session.stop, d.function());
  if (!d.return_note().empty()) text += "; " + d.return_note();
  if (source_changed(session.stop_document >= 0 ? session.stop_document : current_document()))
    text += " (source changed since the build)";
  const bool alert = !d.stop_note().empty();
  if (alert) text += ": " + d.stop_note();
  session.stop_text = (alert ? "" : ":") + text + (alert ? "\a" : "");
  message_literal(session.stop_text);
  editor.redraw_all = true;
  // The breakpoint list gives way to the watches; the other views show the new state.
  if (session.view == View::BREAKPOINTS) session.view = View::WATCHES;
  ide.lower_owner = LOWER_DEBUG;
  debug_draw_lower();
}

// Starts a session stopped on main's first line (or at a breakpoint before it); false when the
// program could not be started or ended before.
bool start_session() {
  if (session.debugger) end_session("");
  if (program_path()[0] == '\0') {
    message_literal("Nothing to debug: compile the program first\a");
    return false;
  }
  last_screen.clear();
  velta::run::RunOptions options;
  // Target/Arguments as Simulate takes them: the arguments split at blanks (double quotes
  // group), the input file or, since the keys belong to the IDE, an empty input.
  options.args = run_arguments();
  if (tail_length(options.args) > TAIL_MAX) {
    set_message("Command tail of %u characters: at most %u\a", tail_length(options.args), TAIL_MAX);
    return false;
  }
  session.input_fd = open_run_input();
  if (session.input_fd == -2) {
    session.input_fd = -1;
    return false;
  }
  if (session.input_fd < 0) session.input_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The program's screen is kept in its video memory, console output included; the stream
  // itself goes nowhere, so that a program that prints without end fills no disk.
  session.output = std::fopen("/dev/null", "we");
  options.input_fd = session.input_fd;
  options.output = session.output ? session.output : stdout;
  options.error_output = options.output;
  options.console_on_screen = true;
  std::string error, warning;
  session.debugger = Debugger::load(program_path(), options, error, warning);
  if (!session.debugger) {
    end_session("");
    message_literal(error + "\a");
    return false;
  }
  session.debugger->poll = [] {
    // Between slices of a run: the keys typed meanwhile are read up to the stop key, so that it
    // is seen behind others; those before it are dropped (the editor would act on them once the
    // program stops), those after it are left for the editor. The screen is brought up to date,
    // so that the top line says the program runs.
    screen_present();
    while (screen_key_waiting()) {
      const int slot = key_slot(win_key_waiting());
      if (slot >= 0 && key_map[slot] == BIND_DEBUG + DBG_KILL) return true;
    }
    return false;
  };
  choose_built_text();
  session.view = View::WATCHES;
  session.first_row = session.selected = 0;
  session.memory_chosen = false;
  session.excerpt = Excerpt{};
  take_lower();
  arm_all();
  top_line_print(palette.colors[COLOR_TOP], "Starting %s...", program_path());
  Stop stop = session.debugger->start();
  show_stop(stop);
  if (!session.debugger) return false;
  if (!warning.empty()) message_literal(":" + warning + ": instruction level only");
  for (const UserBreakpoint& b : breakpoints)
    if (!b.problem.empty()) {
      message_literal("Breakpoint not set: " + b.problem + "\a");
      break;
    }
  return true;
}

// The running message: the screen shows it once the run lasts beyond its first slice.
void show_running() {
  const std::string stop_key = key_of(DBG_KILL);
  if (stop_key.empty())
    top_line_print(palette.colors[COLOR_ALERT], "Running...");
  else
    top_line_print(palette.colors[COLOR_ALERT], "Running... %s pauses the program", stop_key.c_str());
}

// `cursor`: the line DCU runs to.
void run_action(int code, uint16_t cursor) {
  Debugger& d = *session.debugger;
  show_running();
  std::optional<Stop> stop;
  switch (code) {
    case DBG_RUN: stop = d.go(); break;
    case DBG_INTO: stop = d.step_into(); break;
    case DBG_OVER: stop = d.step_over(); break;
    case DBG_OUT: stop = d.step_out(); break;
    case DBG_STEPI: stop = d.step_instruction(); break;
    case DBG_CURSOR: {
      const int file = file_of_document(current_document());
      if (file < 0) {
        message_literal("This file is not one the program was built from\a");
        return;
      }
      std::optional<int> line = program_line_of(current_document(), cursor);
      if (!line || !d.line_location(file, *line)) {
        message_literal("No code on or after line " + std::to_string(line_number_of(cursor)) + "\a");
        return;
      }
      stop = d.run_to(file, *line);
      break;
    }
    default: return;
  }
  show_stop(*stop);
}

// Without a session the run keys start one: DRU runs on to the first breakpoint, DCU to the
// cursor's line; the steps stop on main's first line.
void start_and_run(int code) {
  const uint16_t wanted = cursor_line();
  if (!start_session()) return;
  Debugger& d = *session.debugger;
  const bool at_breakpoint = d.last_breakpoint() != 0;
  if (code == DBG_RUN && !at_breakpoint) {
    run_action(DBG_RUN, wanted);
  } else if (code == DBG_CURSOR && !at_breakpoint) {
    const int file = file_of_document(current_document());
    std::optional<int> line = program_line_of(current_document(), wanted);
    std::optional<Location> target = line && file >= 0 ? d.line_location(file, *line) : std::nullopt;
    if (!target || d.line().file != target->file || d.line().line != target->line) run_action(DBG_CURSOR, wanted);
  }
}

void evaluate_prompt() {
  static char text[field_width + 1];
  if (!prompt("Evaluate:", text, field_width) || text[0] == '\0') return;
  std::string why;
  bool changed = false;
  std::optional<std::string> value = session.debugger->evaluate(text, why, true, &changed);
  if (!value) {
    message_literal(why + "\a");
    return;
  }
  // A change shows the value now stored; the windows show it too.
  message_literal(std::string(":") + text + (changed ? " (now " + *value + ")" : " = " + *value));
  editor.redraw_all = true;
  debug_draw_lower();
}

void watch_prompt() {
  char text[field_width + 1] = "";
  if (!prompt("Watch:", text, field_width) || text[0] == '\0') return;
  for (auto it = watches.begin(); it != watches.end(); ++it)
    if (*it == text) {
      watches.erase(it);
      debug_draw_lower();
      return;
    }
  watches.emplace_back(text);
  session.view = View::WATCHES;
  debug_draw_lower();
}

void memory_prompt() {
  static char text[field_width + 1];
  if (!prompt("Memory at:", text, field_width) || text[0] == '\0') return;
  std::string why;
  auto where = session.debugger->memory_address(text, why);
  if (!where) {
    message_literal(why + "\a");
    return;
  }
  session.memory_segment = where->first;
  session.memory_offset = where->second;
  session.memory_chosen = true;
  session.view = View::MEMORY;
  debug_draw_lower();
}

void break_at_prompt() {
  static char text[field_width + 1];
  if (!prompt("Break at:", text, field_width) || text[0] == '\0') return;
  UserBreakpoint b;
  b.where = text;
  if (session.debugger) {
    add_armed(std::move(b));
  } else {
    breakpoints.push_back(std::move(b));
    message_literal(std::string(":Breakpoint at ") + text + ": set when the program starts");
  }
  editor.redraw_all = true;
  debug_draw_lower();
}

// The program's screen as its video memory has it, until a key.
void show_user_screen() {
  std::vector<uint16_t> cells = session.debugger ? session.debugger->screen_cells() : last_screen;
  // The program's screen is the PC's 80 x 25, shown at the top left with the line under it
  // (over its last row on a screen of 25 rows).
  if (cells.size() < static_cast<std::size_t>(SCREEN_ROWS * SCREEN_COLUMNS)) {
    message_literal("No program screen: debug a program first\a");
    return;
  }
  Window* w = win_open(0, 0, screen.columns, screen.rows, win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN, 0x07));
  if (!w) return;
  const int shown_rows = std::min(SCREEN_ROWS, screen.rows - 1);
  for (int r = 0; r < shown_rows; ++r)
    for (int c = 0; c < SCREEN_COLUMNS; ++c) screen_cell(r, c) = cells[static_cast<std::size_t>(r * SCREEN_COLUMNS + c)];
  win_move_to(0, shown_rows, w);
  w->attribute = 0x70;
  win_put_text(" Program screen: press any key to return ", w);
  w->attribute = 0x07;
  win_clear_right(w);
  set_cursor_hidden();
  win_read_key(w);
  win_close(w);
  editor.redraw_all = true;
}

// ---- the lower window's views ---------------------------------------------------------------

struct ListView {
  std::string header;
  std::vector<std::string> items;
  std::size_t fixed = 0;  // items that are not the user's (a function's locals)
};

ListView list_view() {
  ListView v;
  Debugger* d = session.debugger.get();
  switch (session.view) {
    case View::WATCHES: {
      const velta::debug::Frame frame = d->frame();
      std::string where = frame.function ? frame.function->name : std::string();
      if (d->selected_frame() > 0) where += ", call " + std::to_string(d->selected_frame());
      v.header = "Watch" + (where.empty() ? std::string() : " (" + where + ")") + ":";
      for (const auto& item : d->locals()) v.items.push_back(item.name + " = " + item.value);
      v.fixed = v.items.size();
      for (const std::string& name : watches) {
        std::string why;
        std::optional<std::string> value = d->evaluate(name, why);
        v.items.push_back(name + " = " + (value ? *value : why));
      }
      break;
    }
    case View::STACK: {
      v.header = "Calls (innermost first):";
      std::vector<velta::debug::CallFrame> frames = d->call_stack();
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const velta::debug::CallFrame& f = frames[i];
        // A caller stands after its call: the call's line is that of the byte before.
        const SourceLine line = d->line_at(i == 0 ? f.ip : static_cast<uint16_t>(f.ip - 1));
        std::string text = (i == d->selected_frame() ? "> #" : "  #") + std::to_string(i) + " ";
        text += f.function ? f.function->name + "(" + d->arguments(f) + ")" : d->info().symbol_near(f.ip);
        if (line.file >= 0) {
          const int document = document_of_file(line.file, false);
          const uint16_t at = document >= 0 ? text_line_of(document, line.line) : 0;
          const auto& files = d->info().files;
          text += "  " +
                  (line.file == main_file() ? std::string()
                                            : bare_name(files[static_cast<std::size_t>(line.file)]) + " ") +
                  "line " + std::to_string(at ? line_number_in(document, at) : static_cast<unsigned>(line.line));
        }
        v.items.push_back(text);
      }
      break;
    }
    case View::BREAKPOINTS: {
      sweep_breakpoints();
      v.header = "Breakpoints:";
      if (breakpoints.empty()) v.header += " none";
      for (const UserBreakpoint& b : breakpoints) v.items.push_back(breakpoint_text(b));
      break;
    }
    default: break;
  }
  return v;
}

bool is_list(View view) { return view == View::WATCHES || view == View::STACK || view == View::BREAKPOINTS; }

int list_size() { return is_list(session.view) ? static_cast<int>(list_view().items.size()) : 0; }

// A row of the window, padded to its width (in the row's own attribute).
void draw_row(Window* w, int row, const std::string& text, uint8_t attribute) {
  w->attribute = attribute;
  win_move_to(0, row, w);
  for (int i = 0; i < w->width; ++i) {
    const unsigned char c = static_cast<std::size_t>(i) < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    win_put_char(c < 32 ? '?' : c, w);  // control characters would act in the window
  }
  w->attribute = palette.colors[COLOR_LOWER];
}

// The lines of the included file where the program stands, that line marked.
int draw_excerpt(Window* w) {
  const Excerpt& x = session.excerpt;
  if (x.file < 0 || w->height <= excerpt_rows) return 0;
  const int line = session.stop.line;
  const uint8_t marked = static_cast<uint8_t>((palette.colors[COLOR_TOP] & 0x0F) << 4 | 0x0F);
  const uint8_t alert = static_cast<uint8_t>(palette.colors[COLOR_ALERT] << 4 | palette.colors[COLOR_ALERT] >> 4);
  for (int row = 0; row < excerpt_rows; ++row) {
    const int n = line - 1 + row;
    std::string text = x.name + ":" + std::to_string(n);
    text.resize(std::max<std::size_t>(text.size() + 1, x.name.size() + 6), ' ');
    if (!x.found)
      text += row == 1 ? "(the file is not found)" : "";
    else if (n >= 1 && static_cast<std::size_t>(n) <= x.lines.size())
      text += expand_tabs(x.lines[static_cast<std::size_t>(n - 1)]);
    else if (n >= 1)
      continue;
    bool breakpoint = false;
    for (const auto& b : session.debugger->breakpoints())
      breakpoint = breakpoint || (b.enabled && b.where.file == x.file && b.where.line == n);
    draw_row(w, row, n >= 1 ? text : std::string(), n == line ? marked : breakpoint ? alert : palette.colors[COLOR_LOWER]);
  }
  return excerpt_rows;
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

bool debug_marks_lines() { return session.debugger != nullptr || !breakpoints.empty(); }

void debug_start() { start_session(); }

void debug_stop() {
  if (session.debugger) end_session("");
}

void debug_forget() {
  debug_stop();
  for (UserBreakpoint& b : breakpoints) unmark(b.mark);
  breakpoints.clear();
  watches.clear();
  last_screen.clear();
}

void debug_build_starting() {
  debug_stop();
  for (auto& [document, text] : building) text.forget();
  building.clear();
  // The texts the build reads: the edited one, or a project's sources that are open.
  std::vector<int> documents;
  const Project* project = ide.several_files ? current_project() : nullptr;
  if (project) {
    for (const std::string& source : project->sources)
      if (const int index = document_find(source.c_str()); index >= 0) documents.push_back(document_id(index));
  } else {
    documents.push_back(current_document());
  }
  for (int document : documents) {
    building[document].take(document);
    building[document].by_build = true;
  }
}

void debug_draw_lower() {
  Window* w = desk.lower_window;
  if (!w || ide.lower_owner != LOWER_DEBUG) return;
  if (!session.debugger && session.view != View::BREAKPOINTS) return;
  const uint8_t saved_flags = w->flags;
  w->flags = static_cast<uint8_t>(w->flags & ~(WIN_SCROLL | WIN_WRAP));
  w->attribute = palette.colors[COLOR_LOWER];
  win_clear(w);
  int row = session.debugger ? draw_excerpt(w) : 0;
  const int rows = w->height - row;
  if (rows > 0 && is_list(session.view)) {
    ListView v = list_view();
    const int count = static_cast<int>(v.items.size()), shown = std::max(rows - 1, 0);
    session.selected = std::clamp(session.selected, 0, std::max(count - 1, 0));
    if (session.focus) {
      if (session.selected < session.first_row) session.first_row = session.selected;
      if (session.selected >= session.first_row + shown) session.first_row = session.selected - shown + 1;
    }
    session.first_row = std::clamp(session.first_row, 0, std::max(count - shown, 0));
    std::string header = v.header;
    if (count > shown) {
      // More than fit: which are shown, and the key that scrolls.
      const std::string key = key_of(DBG_LOWER);
      std::string hint = std::to_string(session.first_row + 1) + "-" +
                         std::to_string(std::min(count, session.first_row + shown)) + " of " + std::to_string(count);
      if (!session.focus && !key.empty()) hint += ", " + key + " scrolls";
      header.resize(std::max<std::size_t>(header.size() + 2, static_cast<std::size_t>(w->width) - hint.size()), ' ');
      header += hint;
    }
    draw_row(w, row++, header, palette.colors[COLOR_LOWER]);
    const uint8_t chosen = static_cast<uint8_t>(palette.colors[COLOR_LOWER] << 4 | palette.colors[COLOR_LOWER] >> 4);
    for (int i = session.first_row; i < count && row < w->height; ++i)
      draw_row(w, row++, "  " + v.items[static_cast<std::size_t>(i)],
               session.focus && i == session.selected ? chosen : palette.colors[COLOR_LOWER]);
  } else if (rows > 0) {
    Debugger& d = *session.debugger;
    std::vector<std::string> lines = d.register_lines();
    if (session.view == View::CODE) {
      for (const std::string& line : d.code_lines(std::max(rows - 2, 1))) lines.push_back(line);
    } else {
      lines.push_back(d.instruction_line());
      const uint16_t segment = session.memory_chosen ? session.memory_segment : d.registers().ds;
      for (const std::string& line : d.memory_lines(segment, session.memory_offset, std::max(rows - 3, 1)))
        lines.push_back(line);
    }
    for (const std::string& line : lines)
      if (row < w->height) draw_row(w, row++, line, palette.colors[COLOR_LOWER]);
  }
  w->flags = saved_flags;
}

namespace {

const char* focus_hint() {
  switch (session.view) {
    case View::WATCHES: return ":Watches: arrows and PgUp/PgDn scroll, Ins adds, Del drops a watch, ESC returns";
    case View::STACK: return ":Calls: arrows choose, Enter shows that call's variables, ESC returns";
    case View::BREAKPOINTS:
      return ":Breakpoints: Space on/off, Del, Ins adds, C condition, H from hit, Enter, ESC";
    case View::MEMORY: return ":Memory: arrows and PgUp/PgDn scroll, ESC returns";
    default: return ":Registers and code: ESC returns";
  }
}

// Conditions and hit counts go to the session's breakpoint as they change.
void update_armed(UserBreakpoint& b) {
  velta::debug::Breakpoint* set = session.debugger && b.id ? session.debugger->breakpoint(b.id) : nullptr;
  if (!set) return;
  set->enabled = b.enabled;
  set->condition = b.condition;
  set->from_hit = b.from_hit;
}

// The keys work in the lower window until ESC: they scroll it, and act on the chosen row.
void work_in_lower(View view) {
  if (!desk.lower_window) return;
  const bool temporary = !session.debugger;
  if (temporary) {
    if (view != View::BREAKPOINTS) {
      message_literal("No program is being debugged\a");
      return;
    }
    take_lower();
  }
  if (session.view != view) session.first_row = session.selected = 0;
  session.view = view;
  session.focus = true;
  for (bool done = false; !done;) {
    debug_draw_lower();
    top_line_print(palette.colors[COLOR_TOP], "%s", focus_hint() + 1);
    set_cursor_hidden();
    int key;
    {
      ResizeListening resize;
      key = get_key();
    }
    const int count = list_size();
    const int page = std::max(desk.lower_window->height - 2, 1);
    const std::size_t chosen = static_cast<std::size_t>(session.selected);
    switch (key) {
      case KEY_RESIZE: break;  // laid out and drawn anew: the loop redraws its view
      case KEY_ESC: done = true; break;
      case KEY_UP:
      case KEY_DOWN:
      case KEY_PGUP:
      case KEY_PGDN:
      case KEY_HOME:
      case KEY_END: {
        const int step = key == KEY_UP ? -1 : key == KEY_DOWN ? 1 : key == KEY_PGUP ? -page : key == KEY_PGDN ? page : 0;
        if (session.view == View::MEMORY) {
          if (key == KEY_HOME) session.memory_offset = 0;
          session.memory_offset = static_cast<uint16_t>(session.memory_offset + step * 16);
        } else if (is_list(session.view)) {
          session.selected = key == KEY_HOME ? 0 : key == KEY_END ? count - 1 : session.selected + step;
          session.selected = std::clamp(session.selected, 0, std::max(count - 1, 0));
        } else {
          screen_bell();
        }
        break;
      }
      case KEY_INS:
        if (session.view == View::WATCHES) watch_prompt();
        else if (session.view == View::BREAKPOINTS) break_at_prompt();
        else screen_bell();
        break;
      case KEY_DEL:
        if (session.view == View::WATCHES && session.debugger && chosen >= list_view().fixed &&
            chosen - list_view().fixed < watches.size()) {
          watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(chosen - list_view().fixed));
        } else if (session.view == View::BREAKPOINTS && chosen < breakpoints.size()) {
          drop_breakpoint(chosen);
          editor.redraw_all = true;
        } else {
          screen_bell();
        }
        break;
      case ' ':
        if (session.view == View::BREAKPOINTS && chosen < breakpoints.size()) {
          breakpoints[chosen].enabled = !breakpoints[chosen].enabled;
          update_armed(breakpoints[chosen]);
          editor.redraw_all = true;
        } else {
          screen_bell();
        }
        break;
      case 'c':
      case 'C':
      case 'h':
      case 'H':
        if (session.view == View::BREAKPOINTS && chosen < breakpoints.size()) {
          UserBreakpoint& b = breakpoints[chosen];
          char text[field_width + 1];
          if (key == 'c' || key == 'C') {
            std::snprintf(text, sizeof text, "%s", b.condition.c_str());
            if (prompt("Condition:", text, field_width)) b.condition = text;
          } else {
            std::snprintf(text, sizeof text, "%u", b.from_hit);
            if (prompt("Stop from hit:", text, 5, true)) b.from_hit = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
          }
          update_armed(b);
        } else {
          screen_bell();
        }
        break;
      case KEY_ENTER:
        if (session.view == View::STACK && session.debugger) {
          Debugger& d = *session.debugger;
          if (d.select_frame(chosen)) {
            const auto frames = d.call_stack(chosen + 1);
            const SourceLine line = d.line_at(chosen == 0 ? frames[chosen].ip : static_cast<uint16_t>(frames[chosen].ip - 1));
            if (const int document = document_of_file(line.file, true); document >= 0) {
              document_switch(document_index(document));
              if (uint16_t at = text_line_of(document, line.line)) jump_to(at);
            }
            session.view = View::WATCHES;
            session.first_row = session.selected = 0;
          }
          done = true;
        } else if (session.view == View::BREAKPOINTS && chosen < breakpoints.size()) {
          const LineMark mark = breakpoints[chosen].mark;
          if (const int index = document_index(mark_document(mark)); index >= 0 && mark_offset(mark)) {
            document_switch(index);
            jump_to(mark_offset(mark));
          }
          done = true;
        } else {
          done = true;
        }
        break;
      default: screen_bell(); break;
    }
  }
  session.focus = false;
  if (temporary && !session.debugger) {
    give_lower_back();
  } else {
    debug_draw_lower();
  }
  if (session.debugger && !session.stop_text.empty()) message_literal(session.stop_text);
  editor.redraw_all = true;
}

}  // namespace

void debug_function(int code) {
  // The cursor line's copy goes back into the text first: a stop moves the cursor away, and the
  // marks follow the text.
  flush_line();
  sweep_breakpoints();
  switch (code) {
    case DBG_BREAK: toggle_breakpoint(); return;
    case DBG_LIST: work_in_lower(View::BREAKPOINTS); return;
    case DBG_BREAK_AT: break_at_prompt(); return;
    case DBG_SCREEN: show_user_screen(); return;
    case DBG_RUN:
    case DBG_INTO:
    case DBG_OVER:
    case DBG_OUT:
    case DBG_CURSOR:
    case DBG_STEPI:
      if (!session.debugger)
        start_and_run(code);
      else
        run_action(code, cursor_line());
      return;
    default: break;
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
      session.view = session.view == View::WATCHES ? View::CODE
                     : session.view == View::CODE  ? View::MEMORY
                                                   : View::WATCHES;
      session.first_row = session.selected = 0;
      debug_draw_lower();
      break;
    case DBG_MEMORY: memory_prompt(); break;
    case DBG_LOWER: work_in_lower(session.view); break;
    case DBG_STACK: work_in_lower(View::STACK); break;
    default: break;
  }
}

uint8_t debug_line_attribute(uint16_t line, uint8_t normal) {
  // The top line's colour as a bar: apart from the text, the tagged lines and the end mark.
  const int document = current_document();
  if (session.debugger && session.stop_document >= 0 && session.stop_document == document &&
      text_line_of(document, session.stop.line) == line)
    return static_cast<uint8_t>((palette.colors[COLOR_TOP] & 0x0F) << 4 | 0x0F);
  for (const UserBreakpoint& b : breakpoints)
    if (b.enabled && b.mark != NO_MARK && mark_document(b.mark) == document && mark_offset(b.mark) == line)
      return static_cast<uint8_t>(palette.colors[COLOR_ALERT] << 4 | palette.colors[COLOR_ALERT] >> 4);
  return normal;
}
