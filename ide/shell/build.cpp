// Build steps and program execution.
#include "shell/build.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/documents.h"
#include "editor/editor.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/log.h"
#include "shell/project.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

OutputLog output_log;
BuildOutcome last_build;
std::vector<BuildInput> program_inputs;

// ---- Command expansion ------------------------------------------------------------------------

namespace {

// Appends to a command buffer, refusing what would not fit in `limit` (199) characters.
bool append(std::string& out, std::string_view text, size_t limit = COMMAND_MAX) {
  if (out.size() + text.size() > limit) return false;
  out.append(text);
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string cut_at_dot(std::string_view name) {
  size_t part = name.rfind('/');
  part = part == std::string_view::npos ? 0 : part + 1;
  size_t dot = name.find('.', part);
  return std::string(name.substr(0, dot));
}

ExpandResult expand_options(std::string_view text, const std::function<std::string(int)>& option_text,
                            std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && is_digit(text[i + 1])) {
      if (!append(out, option_text(text[i + 1] - '0'))) return ExpandResult::too_long;
      ++i;
    } else if (!append(out, text.substr(i, 1))) {
      return ExpandResult::too_long;
    }
  }
  return ExpandResult::ok;
}

ExpandResult expand_codes(std::string_view text, ExpandState& state, std::string& out, std::string* spans) {
  out.clear();
  if (spans) spans->clear();
  // Keeps `spans` as long as `out`, marking what was appended since.
  auto mark = [&](char name) {
    if (spans) spans->resize(out.size(), name);
  };
  auto step_enabled = [&](char d) {
    size_t step = static_cast<size_t>(d - '0');
    return step < state.enabled.size() && state.enabled[step] != 0;
  };
  auto set_step = [&](char d, unsigned char flag) {
    size_t step = static_cast<size_t>(d - '0');
    if (step < state.enabled.size()) state.enabled[step] = flag;
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '$') {
      if (!append(out, std::string_view(&c, 1), state.limit)) return ExpandResult::too_long;
      mark(0);
      continue;
    }
    if (i >= text.size()) break;  // a "$" at the very end ends the expansion
    char code = text[i++];
    std::string_view insert;
    std::string owned;
    switch (code) {
      case 'V':
        state.visible = true;
        break;
      case 'Y':
      case 'N':
        if (i < text.size() && is_digit(text[i])) set_step(text[i++], code == 'Y' ? 1 : 0);
        break;
      case '\'': {
        size_t close = text.find('\'', i);
        if (close == std::string_view::npos) return ExpandResult::ok;  // never closed: the end
        std::string_view quoted = text.substr(i, close - i);
        i = close + 1;
        if (i >= text.size()) return ExpandResult::ok;
        char what = text[i++];
        if (is_digit(what)) {
          if (step_enabled(what)) insert = quoted;
        } else if (what == 'E') {
          owned = std::string(quoted);
          const char* value = state.get_env ? state.get_env(owned.c_str()) : std::getenv(owned.c_str());
          owned = value ? value : "";
          insert = owned;
        } else if (what >= 'A' && what <= 'D') {
          if (quoted.size() > VARIABLE_MAX) return ExpandResult::variable_too_long;
          state.variables[static_cast<size_t>(what - 'A')] = std::string(quoted);
        }
        break;
      }
      case 'A':
      case 'B':
      case 'C':
      case 'D':
        insert = state.variables[static_cast<size_t>(code - 'A')];
        break;
      case 'T': insert = state.temp_prefix; break;
      case 'H': insert = state.home_dir; break;
      case 'I':
      case 'i':
        if (state.input_names.empty()) {
          if (code == 'i') {
            owned = cut_at_dot(state.input_name);
            insert = owned;
          } else {
            insert = state.input_name;
          }
          break;
        }
        // Several inputs: each a name of its own, the blanks between them plain.
        for (size_t n = 0; n < state.input_names.size(); ++n) {
          if (n > 0) {
            if (!append(out, " ", state.limit)) return ExpandResult::too_long;
            mark(0);
          }
          const std::string name = code == 'i' ? cut_at_dot(state.input_names[n]) : state.input_names[n];
          if (!append(out, name, state.limit)) return ExpandResult::too_long;
          mark(1);
        }
        continue;
      case 'O': insert = state.output_name; break;
      case 'F': insert = state.file_name; break;
      case 'o': owned = cut_at_dot(state.output_name); insert = owned; break;
      case 'f': owned = cut_at_dot(state.file_name); insert = owned; break;
      default: insert = text.substr(i - 1, 1); break;
    }
    if (!append(out, insert, state.limit)) return ExpandResult::too_long;
    mark(code != 0 && std::strchr("TIOFiofH", code) ? 1 : 0);
  }
  return ExpandResult::ok;
}

std::vector<std::string> split_command(std::string_view text, std::string_view spans) {
  auto in_name = [&](size_t i) { return i < spans.size() && spans[i] != 0; };
  auto blank = [&](size_t i) { return !in_name(i) && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'); };
  std::vector<std::string> words;
  size_t i = 0;
  std::string program;
  while (i < text.size() && !blank(i)) program += text[i++];
  words.push_back(program);
  if (i < text.size()) ++i;  // the one blank after the program
  std::string word;
  bool in_word = false, quoted = false;
  for (; i < text.size(); ++i) {
    if (!in_name(i) && text[i] == '"') {
      quoted = !quoted;
      in_word = true;  // "" is an empty argument
    } else if (!quoted && blank(i)) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += text[i];
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// ---- Output log -------------------------------------------------------------------------------

void log_reset() {
  output_log.log_length = 0;
  output_log.log_top = 0;
  output_log.next_diagnostic = 0;
  output_log.text[0] = 0;
}

void log_store(unsigned char c) {
  if (output_log.log_length >= LOG_CAPACITY) return;
  if (c == '\n') {
    output_log.text[output_log.log_length++] = 0;
  } else if (c >= 32) {
    output_log.text[output_log.log_length++] = static_cast<char>(c);
  }
}

void log_finish() { output_log.text[output_log.log_length] = 0; }

void log_copy_screen(const VtScreen& vt) {
  for (int row = 0; row < vt.rows() - 1; ++row) {
    std::string text = vt.row_text(row);
    if (text.empty()) continue;
    for (char ch : text) {
      if (output_log.log_length >= LOG_CAPACITY) return;
      // The viewer writes the log through the window layer, which would act on a control
      // character; the PC glyphs 1 to 31 are shown as "?" in the log.
      auto u = static_cast<unsigned char>(ch);
      output_log.text[output_log.log_length++] = u < 32 ? '?' : ch;
    }
    if (output_log.log_length >= LOG_CAPACITY) return;
    output_log.text[output_log.log_length++] = 0;
  }
}

void capture_char(unsigned char c) {
  if (desk.lower_window) win_put_char(c, desk.lower_window);
  log_store(c);
}

// ---- Compile options --------------------------------------------------------------------------

namespace {

// Text from `p` up to the next byte with the top bit set or the NUL.
std::string label_text(const unsigned char*& p) {
  std::string text;
  while (*p && *p < 0x80) text += static_cast<char>(*p++);
  return text;
}

}  // namespace

std::string option_text(const OptionRecord& record) {
  if (!record.label) return {};
  auto p = reinterpret_cast<const unsigned char*>(record.label);
  label_text(p);
  unsigned kind = *p;
  if (kind) ++p;
  switch (record.type) {
    case OPTION_SWITCH: {
      std::string on = label_text(p);
      std::string off;
      if (*p == 0x80) {
        ++p;
        off = label_text(p);
      }
      return record.value ? on : off;
    }
    case OPTION_PICK: {
      unsigned choices = kind >= 0x80 ? kind - 0x80 : 0;
      if (record.value >= choices) return {};
      std::string choice = label_text(p);
      for (unsigned i = 0; i < record.value; ++i) {
        if (*p != 0x80) return {};
        ++p;
        choice = label_text(p);
      }
      return choice;
    }
    case OPTION_VALUE: {
      char number[8];
      if (kind == 0 || kind == 0x80) {
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(record.value));
        return number;
      }
      if (kind == 0x81) {
        std::snprintf(number, sizeof number, "%d", static_cast<int>(static_cast<int16_t>(record.value)));
        return number;
      }
      return record.text ? record.text : "";
    }
    default:
      return {};
  }
}

namespace {

std::string compile_option_text(int index) {
  if (!config.compile_options) return {};
  for (int i = 0; i <= MAX_OPTIONS; ++i) {
    const OptionRecord& record = config.compile_options[i];
    if (record.type == OPTION_END) return {};
    if (i == index) return option_text(record);
  }
  return {};
}

bool setting_on(int setting) { return settings_table[setting].value != 0; }

// Build variables A to D: emptied at the start of every build, kept between its steps.
std::array<std::string, 4> build_variables;
// $T of the build that is running: its own directory, with a final "/".
std::string build_temp_dir;
// A project's build: $F of its steps (the source, or the project for the last step), and the
// inputs of its last step (every object).
std::string build_file;
std::vector<std::string> build_inputs;
constexpr size_t PROJECT_COMMAND_MAX = 4000;

// ---- Running a child ----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;
constexpr auto FRAME = std::chrono::milliseconds(30);

// Draws the terminal screen into the full-screen window (cells written as they are, glyphs 0-31
// included, which win_put_char would act on) and puts the hardware cursor on its cursor.
void draw_vt(const VtScreen& vt) {
  for (int row = 0; row < vt.rows() && row < screen.rows; ++row)
    for (int col = 0; col < vt.columns() && col < screen.columns; ++col) {
      VtCell c = vt.cell(row, col);
      screen_cell(row, col) = make_cell(c.ch, c.attr);
    }
  screen.cursor_row = static_cast<uint8_t>(vt.cursor_row());
  screen.cursor_column = static_cast<uint8_t>(vt.cursor_column());
}

// Runs a program to its end: captured into the lower window and the log, or (with `vt`) on the
// terminal screen drawn full screen. Keys typed meanwhile go to the child; Ctrl+C interrupts it.
unsigned run_program(const std::string& program, const std::vector<std::string>& args, VtScreen* vt,
                     bool escalate, int input = -1) {
  Child child;
  child.escalate = escalate;
  int rows = vt ? vt->rows() : VtScreen::ROWS;
  int columns = vt ? vt->columns() : VtScreen::COLUMNS;
  if (!vt && desk.lower_window) {
    rows = desk.lower_window->height;
    columns = desk.lower_window->width;
  }
  if (!child.start(program, args, rows, columns, vt ? "xterm" : "dumb", vt == nullptr, input))
    return child.start_error();
  uint16_t shape = screen.cursor_shape;
  std::string chunk, decoded;
  Utf8ToCodePage code_page;  // the terminal of a silent step is not decoded by a VtScreen
  Clock::time_point last_frame = Clock::now() - FRAME;
  bool dirty = vt != nullptr;
  for (;;) {
    chunk.clear();
    bool more = child.pump(chunk, 10);
    if (!chunk.empty()) {
      dirty = true;
      if (vt) {
        vt->feed(chunk);
        child.send(vt->take_replies());
        for (int b = vt->take_bells(); b > 0; --b) screen_bell();
      } else {
        decoded.clear();
        for (char c : chunk) code_page.put(static_cast<unsigned char>(c), decoded);
        for (char c : decoded) capture_char(static_cast<unsigned char>(c));
      }
    }
    while (screen_key_waiting()) {
      uint16_t word = screen_backend().read_key();
      if ((word & 0xFF) == 3) {
        child.interrupt();
      } else if (vt) {
        vt->key(word);
        child.send(vt->take_replies());
      } else {
        child.send(key_word_bytes(word));
      }
    }
    if (dirty && Clock::now() - last_frame >= FRAME) {
      if (vt) {
        draw_vt(*vt);
        screen.cursor_shape = vt->cursor_visible() ? shape : CURSOR_SHAPE_HIDDEN;
      }
      screen_present();
      last_frame = Clock::now();
      dirty = false;
    }
    if (!more) break;
  }
  if (!vt) {
    decoded.clear();
    code_page.flush(decoded);
    for (char c : decoded) capture_char(static_cast<unsigned char>(c));
  }
  if (vt) {
    draw_vt(*vt);
    screen.cursor_shape = shape;
  }
  screen_present();
  return child.status();
}

// The whole screen for a full-screen child, in the normal colours; closing it restores the IDE.
// The child's terminal has the screen's size.
Window* open_full_screen() {
  return win_open(0, 0, screen.columns, screen.rows, win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN, 0x07));
}

}  // namespace

// ---- Steps ------------------------------------------------------------------------------------

namespace {

// The message is formatted again when shown: a "%" of a name must stay literal.
std::string literal_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace

unsigned run_step(const char* name, const char* command) {
  std::string options;
  std::string expanded;
  ExpandState state;
  state.temp_prefix = build_temp_dir.empty() ? std::string_view(ide.temp_prefix) : std::string_view(build_temp_dir);
  state.home_dir = ide.home_dir;
  state.input_name = ide.work_name;
  state.output_name = ide.output_name;
  state.file_name = build_file.empty() ? std::string_view(file_name) : std::string_view(build_file);
  state.input_names = build_inputs;
  if (!build_inputs.empty()) state.limit = PROJECT_COMMAND_MAX;
  state.variables = build_variables;
  for (int i = 0; i < config.step_count; ++i) state.enabled.push_back(config.steps[i].enabled);

  ExpandResult result = expand_options(command ? command : "", compile_option_text, options);
  std::string spans;
  if (result == ExpandResult::ok) result = expand_codes(options, state, expanded, &spans);
  const char* step = name ? name : "SETUP";
  if (result == ExpandResult::too_long) {
    set_message("Step '%s': command longer than 199 characters\a", step);
    return STEP_REFUSED;
  }
  if (result == ExpandResult::variable_too_long) {
    set_message("Step '%s': variable text longer than 25 characters\a", step);
    return STEP_REFUSED;
  }
  build_variables = state.variables;
  for (int i = 0; i < config.step_count; ++i) config.steps[i].enabled = state.enabled[static_cast<size_t>(i)];
  if (!name) return 0;

  bool pause = setting_on(SETTING_PAUSE);
  top_line_print(palette.colors[COLOR_ALERT], "%s", pause ? expanded.substr(0, 80).c_str() : name);

  std::vector<std::string> args = split_command(expanded, spans);
  const std::string program = args.front();
  args.erase(args.begin());

  log_reset();
  unsigned status;
  if (state.visible) {
    Window* full = open_full_screen();
    win_show_cursor();
    VtScreen vt(screen.rows, screen.columns);
    status = run_program(program, args, &vt, true);
    log_copy_screen(vt);
    if (full) win_close(full);
  } else {
    if (desk.lower_window) win_clear(desk.lower_window);
    // A silent step would otherwise leave the old top line up until it ends.
    screen_present();
    status = run_program(program, args, nullptr, true);
  }
  log_finish();

  if (pause && get_key() == KEY_ESC) status |= 0xFF00;
  return status;
}

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the build's directory: fresh (mkdtemp never reuses a name, nor follows a link planted
// at one) and private. False with `message` set when none can be made.
bool make_build_directory(std::string& made) {
  std::string parent = ide.temp_prefix;
  if (!is_directory(parent)) {
    const char* tmpdir = std::getenv("TMPDIR");
    parent = tmpdir && is_directory(tmpdir) ? tmpdir : "/tmp";
  }
  if (parent.back() != '/') parent += '/';
  // A short name: it is in every intermediate file's name, which step commands of at most 199
  // characters must hold.
  std::string pattern = parent + "vtXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    set_message_name("Cannot make the build's directory in '", parent, "'", std::strerror(errno));
    return false;
  }
  made = pattern + "/";
  return true;
}

// Removes the build's directory and what the steps left in it. The directory is ours alone, so
// nothing in it is anyone else's; links in it are removed, never followed.
void remove_build_directory(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

// Appends a line to the log after what the last step printed.
void log_line(const std::string& text) {
  for (char c : text) log_store(static_cast<unsigned char>(c));
  log_store('\n');
  log_finish();
}

bool inside(const std::string& name, const std::string& directory) {
  return !directory.empty() && name.compare(0, directory.size(), directory) == 0;
}

void report_step_failure(const char* display, unsigned status) {
  // A step stopped or killed has no exit code: saying 0 would read as a success.
  if (status == 0xFF00)
    set_message("Step '%s': build stopped with ESC at the pause\a", display);
  else if ((status & 0xFF00) == 0xFF00)
    set_message("Step '%s' terminated with exit code %d\a", display, static_cast<int>(status & 0xFF));
  else if (status == CHILD_CTRL_C)
    set_message("Step '%s' stopped by Ctrl+C\a", display);
  else if (status & CHILD_SIGNAL)
    set_message("Step '%s' killed by signal %d\a", display, static_cast<int>(status & 0xFF));
  else
    set_message("Step '%s' terminated with exit code %d\a", display, static_cast<int>(status & 0xFF));
}

// Into a 65-byte name of the IDE state; false (message set) when the name does not fit.
bool set_name(char (&dest)[65], const std::string& name, const char* display) {
  if (name.size() >= sizeof dest) {
    set_message_name(std::string("Step '") + display + "': name longer than 64 characters: '", name, "'", nullptr);
    return false;
  }
  std::memcpy(dest, name.c_str(), name.size() + 1);
  return true;
}

void run_project_build(const Project& project);

// The end of a build: the program it made (or the failed step's loss of the last good one), its
// directory kept or removed, the log shown and the build's record.
void end_build(const std::string& directory, bool made_program, bool failed, bool step_failed, unsigned steps,
               bool keep) {
  if (made_program) {
    std::memcpy(ide.program_name, ide.output_name, sizeof ide.program_name);
    program_inputs = last_build.inputs;
  } else if (step_failed && std::strcmp(ide.output_name, ide.program_name) == 0) {
    // The failed step wrote (or began to write) over the program of the last good build.
    ide.program_name[0] = '\0';
  }
  if (keep)
    log_line("Temporary files kept in " + directory);
  else
    remove_build_directory(directory);
  show_log(false);
  last_build.failed = failed;
  last_build.steps_run = steps;
  last_build.step_failed = step_failed;
}

}  // namespace

void run_build() {
  const Project* project = current_project();
  if (project && ide.several_files) {
    run_project_build(*project);
    return;
  }
  // Until this build has succeeded it is a failed one: an early stop must not leave the last
  // build's success to be reported.
  last_build = BuildOutcome{};
  last_build.failed = true;
  build_variables = {};
  std::snprintf(ide.work_name, sizeof ide.work_name, "%s", file_name);
  bool input_is_temp = false;
  if (editor.line_state == LINE_CHANGED) flush_line();
  std::string directory;
  if (!make_build_directory(directory)) return;
  last_build.directory = directory;
  last_build.temp_copy = directory + "0.TMP";
  // A text that could not be written must not be built from what is on disk: the build stops
  // with the write error on the top line.
  if (setting_on(SETTING_COMPILE_FROM_TEMP)) {
    input_is_temp = true;
    if (last_build.temp_copy.size() >= sizeof ide.work_name) {
      remove_build_directory(directory);
      set_message_name("Name too long: '", last_build.temp_copy, "'", nullptr);
      return;
    }
    std::memcpy(ide.work_name, last_build.temp_copy.c_str(), last_build.temp_copy.size() + 1);
    if (edit_write(ide.work_name, 1, editor.text_end) != 0) {
      remove_build_directory(directory);
      return;
    }
  } else if (editor.modified) {
    if (edit_write(file_name, 1, editor.text_end) != 0) {
      remove_build_directory(directory);
      return;
    }
    editor.modified = false;
  }
  build_temp_dir = directory;
  last_build.inputs.push_back({ide.work_name, file_name});

  bool refused = false;
  if (config.setup_expression && run_step(nullptr, config.setup_expression) == STEP_REFUSED) refused = true;

  int last = 0;
  for (int i = 0; i < config.step_count; ++i)
    if (config.steps[i].enabled) last = i;

  unsigned n = 0;
  bool failed = refused, step_failed = false;
  for (int i = 0; i < config.step_count && !refused; ++i) {
    const Step& step = config.steps[i];
    if (!step.enabled) continue;
    ++n;
    const char* display = step.name[0] == '!' ? step.name + 1 : step.name;
    std::string output;
    if (i != last) {
      char number[12];
      std::snprintf(number, sizeof number, "%u", n);
      output = directory + number + "." + step.extension;
    } else {
      output = cut_at_dot(file_name) + "." + step.extension;
    }
    if (output.size() >= sizeof ide.output_name) {
      set_message("Step '%s': output name longer than 64 characters\a", display);
      failed = true;
      break;
    }
    std::memcpy(ide.output_name, output.c_str(), output.size() + 1);

    unsigned status = run_step(display, step.command);
    if (status != 0) failed = true;
    if (status == STEP_REFUSED) break;
    if (status != 0) {
      step_failed = true;
      report_step_failure(display, status);
      break;
    }
    if (input_is_temp && !setting_on(SETTING_KEEP_TEMP)) unlink(ide.work_name);
    std::memcpy(ide.work_name, ide.output_name, sizeof ide.work_name);
    input_is_temp = true;
  }
  build_temp_dir.clear();

  // A program that a step enabled after the last one left in the directory keeps it.
  const bool keep = setting_on(SETTING_KEEP_TEMP) || step_failed || (!failed && inside(ide.output_name, directory));
  end_build(directory, !failed && n > 0, failed, step_failed, n, keep);
}

namespace {

struct ModifiedTime {
  bool found = false;
  struct timespec when {};
};

ModifiedTime modified_time(const std::string& name) {
  struct stat st {};
  ModifiedTime t;
  if (stat(name.c_str(), &st) == 0) {
    t.found = true;
    t.when = st.st_mtim;
  }
  return t;
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The files `source` includes with "" (and those they include), found as the compiler finds
// them: beside the including file, then as written.
void add_includes(const std::string& source, std::vector<std::string>& found, int depth = 0) {
  if (depth > 16) return;
  IdeFile* file = file_open(source.c_str(), "r");
  if (!file) return;
  const size_t slash = source.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  std::vector<std::string> mine;
  char text[600];
  while (file_gets(file, text, sizeof text)) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p++ != '#') continue;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "include", 7) != 0) continue;
    p += 7;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p++ != '"') continue;
    const char* end = std::strchr(p, '"');
    if (!end || end == p) continue;
    const std::string name(p, end);
    std::string path = name[0] == '/' ? name : directory + name;
    if (!modified_time(path).found) path = name;
    if (!modified_time(path).found) continue;
    if (std::find(found.begin(), found.end(), path) != found.end()) continue;
    found.push_back(path);
    mine.push_back(path);
  }
  file_close(file);
  for (const std::string& included : mine) add_includes(included, found, depth + 1);
}

bool same_file_name(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Runs `fn` with document `index` current, and makes the one before current again.
template <typename Fn>
auto in_document(int index, Fn fn) {
  const int back = document_current();
  document_switch(index);
  auto result = fn();
  document_switch(back);
  return result;
}

void run_project_build(const Project& project) {
  last_build = BuildOutcome{};
  last_build.failed = true;
  build_variables = {};
  if (editor.line_state == LINE_CHANGED) flush_line();
  const bool from_temp = setting_on(SETTING_COMPILE_FROM_TEMP);
  const bool keep_temp = setting_on(SETTING_KEEP_TEMP);

  // Each source's includes, and the open documents the build reads.
  std::vector<std::vector<std::string>> includes(project.sources.size());
  for (size_t k = 0; k < project.sources.size(); ++k) add_includes(project.sources[k], includes[k]);
  auto used = [&](const char* name) {
    for (size_t k = 0; k < project.sources.size(); ++k) {
      if (same_file_name(name, project.sources[k])) return true;
      for (const std::string& inc : includes[k])
        if (same_file_name(name, inc)) return true;
    }
    return false;
  };

  std::string directory;
  if (!make_build_directory(directory)) return;
  last_build.directory = directory;
  const std::string objects = project_objects_directory(project);
  if (mkdir(objects.c_str(), 0777) != 0 && errno != EEXIST) {
    remove_build_directory(directory);
    set_message_name("Cannot make the objects directory '", objects, "'", std::strerror(errno));
    return;
  }
  struct stat objects_st {};
  if (stat(objects.c_str(), &objects_st) != 0 || !S_ISDIR(objects_st.st_mode)) {
    remove_build_directory(directory);
    set_message_name("Not a directory: '", objects, "'", nullptr);
    return;
  }

  // The text in the editor: sources built from copies ("Compile from temp"), the rest saved.
  std::vector<std::string> copy_of(project.sources.size());
  for (int d = 0; d < document_count(); ++d) {
    if (!document_modified(d) || !used(document_name(d))) continue;
    int source = -1;
    for (size_t k = 0; k < project.sources.size(); ++k)
      if (same_file_name(document_name(d), project.sources[k])) source = static_cast<int>(k);
    bool ok;
    if (from_temp && source >= 0) {
      copy_of[static_cast<size_t>(source)] = directory + std::to_string(source + 1) + "-0.TMP";
      ok = in_document(d, [&] { return edit_write(copy_of[static_cast<size_t>(source)].c_str(), 1, editor.text_end) == 0; });
    } else {
      ok = in_document(d, [&] {
        if (edit_write(file_name, 1, editor.text_end) != 0) return false;
        editor.modified = false;
        return true;
      });
    }
    if (!ok) {
      remove_build_directory(directory);
      return;
    }
  }
  build_temp_dir = directory;

  bool refused = config.setup_expression && run_step(nullptr, config.setup_expression) == STEP_REFUSED;
  int last = -1;
  for (int i = 0; i < config.step_count; ++i)
    if (config.steps[i].enabled) last = i;
  int object_step = -1;  // the last step run for each source
  for (int i = 0; i < last; ++i)
    if (config.steps[i].enabled) object_step = i;

  // The objects, one per source; two sources of one name part would make one object.
  std::vector<std::string> outputs;
  for (size_t k = 0; k < project.sources.size(); ++k) {
    const std::string& source = project.sources[k];
    std::string object = source;
    if (object_step >= 0) {
      const size_t slash = source.rfind('/');
      object = objects + cut_at_dot(source.substr(slash == std::string::npos ? 0 : slash + 1)) + "." +
               config.steps[object_step].extension;
    }
    for (size_t j = 0; j < k && object_step >= 0; ++j)
      if (outputs[j] == object) {
        remove_build_directory(directory);
        build_temp_dir.clear();
        set_message_name("Two sources make one object: '", object, "'", nullptr);
        return;
      }
    outputs.push_back(object);
    last_build.inputs.push_back({copy_of[k].empty() ? source : copy_of[k], source});
  }

  bool failed = refused || last < 0, step_failed = false;
  unsigned steps = 0;
  for (size_t k = 0; k < project.sources.size() && !failed && object_step >= 0; ++k) {
    const std::string& source = project.sources[k];
    const ModifiedTime built = modified_time(outputs[k]);
    bool stale = !built.found || !copy_of[k].empty();
    for (const std::string& file : includes[k]) stale = stale || later(modified_time(file).when, built.when);
    stale = stale || later(modified_time(source).when, built.when);
    if (!stale) {
      ++last_build.up_to_date;
      continue;
    }
    ++last_build.compiled;
    build_file = source;
    const std::string input = copy_of[k].empty() ? source : copy_of[k];
    if (!set_name(ide.work_name, input, "?")) {
      failed = true;
      break;
    }
    bool input_is_temp = !copy_of[k].empty();
    unsigned n = 0;
    for (int i = 0; i <= object_step; ++i) {
      const Step& step = config.steps[i];
      if (!step.enabled) continue;
      ++n;
      ++steps;
      const char* display = step.name[0] == '!' ? step.name + 1 : step.name;
      const std::string output = i == object_step ? outputs[k]
                                                  : directory + std::to_string(k + 1) + "-" + std::to_string(n) + "." + step.extension;
      if (!set_name(ide.output_name, output, display)) {
        failed = true;
        break;
      }
      const unsigned status = run_step(display, step.command);
      if (status != 0) {
        failed = true;
        // An object a failed step left is not the source's: it must not pass for up to date.
        if (i == object_step) unlink(outputs[k].c_str());
        if (status != STEP_REFUSED) {
          step_failed = true;
          report_step_failure(display, status);
        }
        break;
      }
      if (input_is_temp && !keep_temp) unlink(ide.work_name);
      std::memcpy(ide.work_name, ide.output_name, sizeof ide.work_name);
      input_is_temp = i != object_step;
    }
  }

  // The program, from every object.
  if (!failed) {
    const Step& step = config.steps[last];
    const char* display = step.name[0] == '!' ? step.name + 1 : step.name;
    build_file = project.path;
    build_inputs = outputs;
    ++steps;
    if (set_name(ide.output_name, project_program_stem(project) + "." + step.extension, display)) {
      const unsigned status = run_step(display, step.command);
      if (status != 0) {
        failed = true;
        if (status != STEP_REFUSED) {
          step_failed = true;
          report_step_failure(display, status);
        }
      }
    } else {
      failed = true;
    }
  }
  build_file.clear();
  build_inputs.clear();
  build_temp_dir.clear();

  end_build(directory, !failed, failed, step_failed, steps, keep_temp || step_failed);
}

}  // namespace

void report_build() {
  if (last_build.failed) {
    // A build stopped before a step ran (a failed write, a refused command) has its own
    // message, and the log is still the last build's.
    if (!last_build.step_failed) return;
    // The step's failure is formatted in the message buffer that the diagnostic reuses.
    const std::string step = desk.message ? desk.message : "";
    if (!first_diagnostic()) return;
    const std::string diagnostic = desk.message ? desk.message : "";
    set_message("%s  %s", diagnostic.c_str(), step.c_str());
    return;
  }
  if (last_build.steps_run == 0) return;
  struct stat st {};
  const std::string name = literal_percent(ide.output_name);
  if (stat(ide.output_name, &st) == 0) {
    char size[24];
    std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(st.st_size));
    set_message(":Built %s: %s bytes", name.c_str(), size);
  } else {
    set_message(":Built %s", name.c_str());
  }
}

// ---- The command processor ----------------------------------------------------------------------

namespace {

bool ends_with_dos_extension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".COM" || ext == ".EXE";
}

}  // namespace

namespace {

// Runs `processor` with `args` on the full screen; with `wait`, its screen stays until a key is
// pressed, so that its output can be read.
unsigned run_full_screen(const char* processor, const std::vector<std::string>& args, const std::string& banner,
                         bool wait, int input) {
  Window* full = open_full_screen();
  set_cursor_underline();
  win_show_cursor();
  unsigned status;
  {
    VtScreen vt(screen.rows, screen.columns);
    if (!banner.empty()) vt.feed(banner + "\r\n");
    status = run_program(processor, args, &vt, wait, input);
    if (wait) {
      const char hint[] = " Press any key to return to TAMRIDE ";
      for (int i = 0; hint[i]; ++i) screen_cell(screen.rows - 1, i) = make_cell(static_cast<uint8_t>(hint[i]), 0x70);
      screen_read_key();
    }
  }
  if (full) win_close(full);
  return status;
}

}  // namespace

void shell_command(const char* command) {
  const char* processor = std::getenv("COMSPEC");
  if (!processor || !*processor) processor = std::getenv("SHELL");
  if (!processor || !*processor) {
    set_message("Cannot locate COMSPEC\a");
    return;
  }
  // A processor that cannot run would only flash an empty screen.
  struct stat st {};
  if (stat(processor, &st) != 0 || S_ISDIR(st.st_mode) || access(processor, X_OK) != 0) {
    set_message("Cannot locate COMSPEC: '%s'\a", processor);
    return;
  }
  std::vector<std::string> args;
  if (command) {
    args.push_back(ends_with_dos_extension(processor) ? "/C" : "-c");
    args.push_back(command);
  }
  run_full_screen(processor, args, "", command != nullptr, -1);
}

unsigned run_tool(const std::vector<std::string>& shell_args, const std::string& banner, int input) {
  return run_full_screen(TOOL_SHELL, shell_args, banner, true, input);
}
