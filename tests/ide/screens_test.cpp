// Whole screens of the main views, reached through the main loop with the real keys: the editor,
// the menu bar and its pull-downs, the dialogs and forms, the file picker, the log, the browser,
// help, the desk tools and the debugger's windows.
//
// At 80 x 25 every view is compared cell for cell (character, attribute, cursor) with a fixture
// in screens/, with the built-in settings and with the screen following the terminal (SETTINGS
// TERMSIZE). The fixtures were captured from the IDE as it was before its screen could take the
// terminal's size, so they are the screens the IDE has always drawn; a difference is a change of
// what users see. A failing view writes the screen it drew beside the test program
// (screens-seen/NAME.txt) for a closer look.
//
// On larger terminals (120 x 40, 200 x 60) the views are checked against the same fixtures by the
// layout's rules: the top line and the title line across the screen, the lower window at the
// bottom with its rows in proportion, the menus where they were, the pop-ups that float over the
// desk in its middle, the edit window's lines as long as the screen is wide. A resize while the
// IDE waits for a key lays the screen out as a start at that size does, and a resize back to
// 80 x 25 gives the fixture again; while a pop-up is open the screen keeps its size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../debug/debug_fixture.h"
#include "editor/browser.h"
#include "editor/buffer.h"
#include "editor/editor.h"
#include "headless.h"
#include "platform/cp437.h"
#include "shell/build.h"
#include "shell/debug_session.h"
#include "shell/main_menu.h"
#include "shell/saved_settings.h"
#include "shell/startup.h"
#include "windows/help.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t F1 = 0x3B00, F3 = 0x3D00, F8 = 0x4200, F10 = 0x4400;

// The screen as a back end saw it when the IDE waited for a key with none left.
struct Shot {
  int columns = 0, rows = 0;
  std::vector<uint16_t> cells;
  CellArea check_marks;
  int cursor_row = 0, cursor_column = 0;
  uint16_t cursor_shape = 0;

  uint16_t cell(int row, int column) const { return cells[static_cast<size_t>(row * columns + column)]; }
  std::string text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length && c < columns; ++c) out += static_cast<char>(cell_char(cell(row, c)));
    return out;
  }
  std::string row(int r) const {
    std::string s = text(r, 0, columns);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

struct KeysUsedUp {};

struct Size {
  int columns, rows;
};
const Size sizes[] = {{80, 25}, {120, 40}, {200, 60}};
void PrintTo(const Size& size, std::ostream* out) { *out << size.columns << "x" << size.rows; }

// A word in a key list that is no key: the terminal takes size `sizes[n]` there.
constexpr uint16_t RESIZE = 0xF000;
constexpr uint16_t resize_to(int n) { return static_cast<uint16_t>(RESIZE | n); }
constexpr bool is_resize(uint16_t word) { return (word & 0xFF00) == RESIZE; }

// Keys from a queue, and the terminal's size changing between them; when the IDE waits for a
// key with none left, the screen is taken and the run ends.
struct ShotBackend : ScreenBackend {
  std::deque<uint16_t> queue;
  Size display{80, 25};
  bool just_resized = false;
  Shot shot;
  bool taken = false;

  void present() override {}
  bool key_waiting() override {
    while (!queue.empty() && is_resize(queue.front())) {
      display = sizes[queue.front() & 0xFF];
      queue.pop_front();
      just_resized = true;
    }
    return !queue.empty();
  }
  uint16_t read_key() override {
    if (!key_waiting()) take();
    const uint16_t word = queue.front();
    queue.pop_front();
    return word;
  }
  void wait_input(int) override {
    // The wait after a resize ends at once, as a terminal's does on SIGWINCH.
    if (key_waiting()) return;
    if (just_resized) {
      just_resized = false;
      return;
    }
    take();
  }
  void bell() override {}
  void display_size(int& columns, int& rows) override {
    key_waiting();
    columns = display.columns;
    rows = display.rows;
  }

  [[noreturn]] void take() {
    shot.columns = screen.columns;
    shot.rows = screen.rows;
    shot.cells.assign(std::begin(screen.cells), std::begin(screen.cells) + screen.columns * screen.rows);
    shot.check_marks = screen.check_marks;
    shot.cursor_row = screen.cursor_row;
    shot.cursor_column = screen.cursor_column;
    shot.cursor_shape = screen.cursor_shape;
    taken = true;
    throw KeysUsedUp{};
  }
};

// A shot as text: the cursor, each row's glyphs between bars (as the terminal shows them, check
// marks included), then each row's attributes in hexadecimal.
std::string describe(const Shot& s) {
  std::ostringstream out;
  char line[64];
  std::snprintf(line, sizeof line, "cursor %d %d shape %04X\n", s.cursor_row, s.cursor_column, s.cursor_shape);
  out << line << "text\n";
  for (int r = 0; r < s.rows; ++r) {
    std::string row = "|";
    for (int c = 0; c < s.columns; ++c) {
      const uint8_t ch = cell_char(s.cell(r, c));
      append_utf8(row, ch == 0xFB && s.check_marks.contains(r, c) ? 0x2713 : cp437_unicode(ch));
    }
    out << row << "|\n";
  }
  out << "attributes\n";
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.columns; ++c) {
      std::snprintf(line, sizeof line, "%02X", cell_attribute(s.cell(r, c)));
      out << line;
    }
    out << "\n";
  }
  return out.str();
}

// A help file of five pages (topics 0 to 4), each with a title, text, a link and key names.
std::string help_file() {
  std::string file;
  for (int topic = 0; topic < 5; ++topic) {
    std::string record = "Page " + std::to_string(topic) + " of the test help";
    record += '\0';
    record += "Text of page " + std::to_string(topic) + ", and a";
    record += '\0';
    record += "\x0E" "link to page 2" "\x0F";
    record += static_cast<char>(2);
    record += " with more text.";
    record += '\0';
    record += '\0';
    record += "Keys of BLI: \x11";
    record += static_cast<char>(0);
    record += "\x09" "(a tab before)";
    file += static_cast<char>(record.size() & 0xFF);
    file += static_cast<char>(record.size() >> 8);
    file += record;
  }
  return file;
}

const char* const edited_source =
    "/* hello.c: the example */\n"
    "#include <stdio.h>\n"
    "\n"
    "int count;\n"
    "char *greeting = \"Hello, world\";\n"
    "\n"
    "int main()\n"
    "{\n"
    "\tint i;\n"
    "\tfor (i = 0; i < 3; i = i + 1)\n"
    "\t\tprintf(\"%s %d\\n\", greeting, i);  /* a comment that runs on well past the right edge of the window */\n"
    "\treturn 0;\n"
    "}\n";

const char* const views_config =
    "FILE *.c\n"
    "STEP Compile|asm|$H/bin/veltacc -q $0$1$I $O\n"
    "STEP -Assemble|obj|$H/bin/veltaas $I $O\n"
    "STEP !Hidden|tmp|true\n"
    "OPTION\n"
    "SWITCH 1 Source lines as comments|-c |\n"
    "PICK 0 Model|tiny|small|\n"
    "UNSIGNED 7 Level|\n"
    "TEXT 12 Defines|-DX\n"
    "END\n"
    "DEBUG *\n";

// The long line of hello.c as the edit window shows it whole, its tabs at every 4 columns.
const std::string long_line =
    "        printf(\"%s %d\\n\", greeting, i);  /* a comment that runs on well past the right edge of the window */";
constexpr int long_line_row = 11;
constexpr int edited_lines = 13;    // the end marker is on the row after them
constexpr int debugged_lines = 17;

const char* const debugged_source =
    "#include <stdio.h>\n"                 // 1
    "int total;\n"                         // 2
    "int step(n)\n"                        // 3
    "int n;\n"                             // 4
    "{\n"                                  // 5
    "    total = total + n;\n"             // 6
    "    printf(\"step %d\\n\", n);\n"      // 7
    "    return total;\n"                  // 8
    "}\n"                                  // 9
    "\n"                                   // 10
    "int main()\n"                         // 11
    "{\n"                                  // 12
    "    int i;\n"                         // 13
    "    for (i = 0; i < 4; i = i + 1)\n"  // 14
    "        step(i);\n"                   // 15
    "    return total;\n"                  // 16
    "}\n";                                 // 17

uint16_t alt(char letter) { return headless::alt(letter); }

std::vector<uint16_t> typed(const std::string& text) {
  std::vector<uint16_t> keys;
  for (unsigned char c : text) keys.push_back(c == '\n' ? static_cast<uint16_t>(BIOS_ENTER) : char_key_word(c));
  return keys;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Where a view's pop-up stands: at its place of the 80 x 25 layout (the menus, under the menu
// bar), or as far from the screen's middle (what floats over the desk).
enum class Place { none, anchored, centred };
// What the lower window holds: the title line, the first split's rows (the log, the browser),
// the debugger's rows, the four rows the resize left, or the whole screen is the program's.
enum class Lower { title, split, debug, resized, program };

struct View {
  const char* name;
  std::vector<uint16_t> keys;  // from the editor just started on hello.c
  Lower lower = Lower::title;
  Place place = Place::none;
  int popup_column = 0, popup_row = 0;  // the pop-up's top left corner at 80 x 25
  bool listens = false;                 // the IDE then waits in a loop that follows a resize
  bool scrolled = false;                // the edit window shows its text from a column on
  const char* settings = nullptr;       // SETTINGS words the view's configuration adds

  bool debugger() const { return lower == Lower::debug || lower == Lower::program; }
};
void PrintTo(const View& view, std::ostream* out) { *out << view.name; }

View view(const char* name, std::vector<uint16_t> keys, Lower lower = Lower::title) {
  View v;
  v.name = name;
  v.keys = std::move(keys);
  v.lower = lower;
  return v;
}
View listening(View v) {
  v.listens = true;
  return v;
}
// Several files open, recent files and Go to line in File.
View with_files(View v) {
  v.settings = "SETTINGS FILES 1 RECENT 9 GOTO 1\n";
  return v;
}
View popup(View v, Place place, int column, int row) {
  v.place = place;
  v.popup_column = column;
  v.popup_row = row;
  return v;
}

// The File menu with several files: Load, Configuration, DOS Shell, Save, Save as, Files, Close
// file, Project, Recent files, Go to line, Quit.
const std::vector<uint16_t> files_entry = {F8, 'f', BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_ENTER};
const std::vector<uint16_t> back_to_hello =
    std::vector<uint16_t>{F8, 'f', BIOS_ENTER, BIOS_ENTER, BIOS_ENTER} + files_entry + std::vector<uint16_t>{BIOS_UP, BIOS_ENTER};

const View views[] = {
    listening(view("editor", {})),
    listening(view("editor_typed", std::vector<uint16_t>{BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_END} + typed(" /* x */"))),
    [] {
      View v = view("editor_scrolled", std::vector<uint16_t>(10, BIOS_DOWN) + std::vector<uint16_t>{BIOS_END});
      v.scrolled = true;
      return v;
    }(),
    listening(view("editor_tagged", {BIOS_DOWN, 0x3E00 /* F4 TAG */, BIOS_DOWN, BIOS_DOWN, 0x3E00})),
    listening(view("menu_bar", {F8})),
    popup(view("compile_menu", {F8, 'c'}), Place::anchored, 1, 1),
    popup(view("target_menu", {F8, 't'}), Place::anchored, 11, 1),
    popup(view("file_menu", {F8, 'f'}), Place::anchored, 31, 1),
    popup(view("settings", {F8, 'o'}), Place::anchored, 21, 1),
    popup(view("settings_value_form", {F8, 'o', BIOS_DOWN, BIOS_ENTER}), Place::anchored, 21, 1),
    listening(view("resize", {F8, 'o', BIOS_ENTER, BIOS_UP, BIOS_UP, BIOS_UP}, Lower::resized)),
    popup(view("compile_options", {F8, 'c', BIOS_ENTER}), Place::anchored, 1, 1),
    popup(view("steps", {F8, 'c', 's', BIOS_ENTER}), Place::anchored, 1, 1),
    popup(view("filename_form", {F8, 'f', BIOS_ENTER}), Place::centred, 7, 10),
    popup(view("picker", {F8, 'f', BIOS_ENTER, BIOS_ENTER}), Place::centred, 12, 5),
    view("unsaved_question", typed("x") + std::vector<uint16_t>{F8, 'f', 'q', BIOS_ENTER}),
    view("command_line", std::vector<uint16_t>{F10} + typed("5,7p")),
    listening(view("log", {F8, 'l'}, Lower::split)),
    listening(view("log_split_editor", {F8, 'l', BIOS_ESC}, Lower::split)),
    listening(view("browser", std::vector<uint16_t>{F8, 'b'} + typed("notes.txt\n"), Lower::split)),
    popup(view("browser_search_form", std::vector<uint16_t>{F8, 'b'} + typed("notes.txt\n") + std::vector<uint16_t>{F3},
               Lower::split),
          Place::centred, 7, 10),
    popup(view("help", {F1}), Place::centred, 5, 4),
    popup(view("help_menu", {F8, F1}), Place::centred, 5, 4),
    popup(view("calculator", std::vector<uint16_t>{F8, 'k'} + typed("12+")), Place::anchored, 41, 1),
    popup(view("ascii_chart", {F8, 'a'}), Place::anchored, 51, 1),
    listening(view("debug_session", {alt('i')}, Lower::debug)),
    listening(view("debug_breakpoints", std::vector<uint16_t>(5, BIOS_DOWN) + std::vector<uint16_t>{alt('b'), alt('g'), alt('l')},
                   Lower::debug)),
    popup(view("debug_watch_prompt", std::vector<uint16_t>{alt('i'), alt('w')} + typed("tot"), Lower::debug), Place::centred, 2,
          10),
    // alpha.c opened from the picker beside hello.c and hello.c shown again from File/Files,
    // then File/Files, File/Recent files and File/Go to line (the File menu opens on the entry
    // chosen last).
    popup(with_files(view("files_list", back_to_hello + std::vector<uint16_t>{F8, 'f', BIOS_ENTER})), Place::anchored, 31, 1),
    popup(with_files(view("recent_files", back_to_hello + std::vector<uint16_t>{F8, 'f', BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_ENTER})),
          Place::anchored, 31, 1),
    popup(with_files(view("go_to_line_form", {F8, 'f', BIOS_UP, BIOS_UP, BIOS_ENTER})), Place::centred, 20, 10),
    view("debug_program_screen", std::vector<uint16_t>(7, BIOS_DOWN) + std::vector<uint16_t>{alt('b'), alt('g'), alt('g'), alt('v')},
         Lower::program),
};

// How the IDE is configured for a run.
struct Settings {
  bool terminal_size = false;  // SETTINGS TERMSIZE
  bool modified_mark = false;  // SETTINGS MODMARK
  Size display{80, 25};
};

fs::path fixture_path(const View& view) {
  return fs::path(TAMRIX_SOURCE_DIR) / "tests/ide/screens" / (std::string(view.name) + ".txt");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A shot back from its text (describe); empty when the text is not one.
Shot parse(const std::string& text) {
  Shot s;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "cursor %d %d shape %hX", &s.cursor_row, &s.cursor_column,
                                              &s.cursor_shape) != 3)
    return {};
  std::getline(in, line);  // "text"
  std::vector<std::vector<uint8_t>> chars;
  while (std::getline(in, line) && line != "attributes") {
    std::vector<uint8_t> row;
    for (size_t i = 1; i + 1 < line.size();) {
      const unsigned char lead = static_cast<unsigned char>(line[i]);
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
      for (int k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3F);
      i += static_cast<size_t>(length);
      const int byte = unicode_to_cp437_byte(code);
      row.push_back(static_cast<uint8_t>(byte < 0 ? '?' : byte));
    }
    chars.push_back(row);
  }
  s.rows = static_cast<int>(chars.size());
  s.columns = s.rows ? static_cast<int>(chars[0].size()) : 0;
  for (int r = 0; r < s.rows && std::getline(in, line); ++r)
    for (int c = 0; c < s.columns; ++c) {
      const uint8_t attribute = static_cast<uint8_t>(std::stoi(line.substr(static_cast<size_t>(2 * c), 2), nullptr, 16));
      s.cells.push_back(make_cell(chars[static_cast<size_t>(r)][static_cast<size_t>(c)], attribute));
    }
  if (s.cells.size() != static_cast<size_t>(s.rows * s.columns)) return {};
  return s;
}

// The rectangle of a framed pop-up from its top left corner: along its top row to the corner
// that ends it, down its left side to the corner there.
CellArea frame_at(const Shot& s, int column, int row) {
  auto is = [&](int r, int c, std::initializer_list<uint8_t> corners) {
    for (uint8_t corner : corners)
      if (cell_char(s.cell(r, c)) == corner) return true;
    return false;
  };
  int right = column + 1, bottom = row + 1;
  while (right < s.columns && !is(row, right, {0xBF, 0xBB, 0xB8})) ++right;
  while (bottom < s.rows && !is(bottom, column, {0xC0, 0xC8, 0xD4})) ++bottom;
  return CellArea{row, column, bottom, right};
}

// The rows of the lower window at the first split and for the debugger, in proportion to the
// 24 below the top line at 80 x 25, rounded.
int in_proportion(int rows_at_25, int rows) { return (rows_at_25 * (rows - 1) + 12) / 24; }

class IdeRun : public debug_test::BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    ASSERT_TRUE(getcwd(old_dir, sizeof old_dir));
    ASSERT_EQ(0, chdir(dir.c_str()));
    // The recent files go into the test's own directory, never into the user's.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg) saved_xdg = xdg;
    had_xdg = xdg != nullptr;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  void TearDown() override {
    if (had_xdg)
      setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    forget();
    headless::start();
    EXPECT_EQ(0, chdir(old_dir));
    BuiltProgram::TearDown();
  }

  // What a run leaves behind: the pop-ups above the permanent windows, those, the debugger's
  // session, the browser's files.
  static void forget() {
    set_screen_backend(nullptr);
    auto permanent = [](const Window* w) {
      return w == desk.top_line || w == desk.lower_window || w == desk.edit_window;
    };
    while (window_layer.current_window && !permanent(window_layer.current_window)) win_close();
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
    debug_forget();
    browse_reset();
    log_reset();
    recent_reset();
    help_handler = nullptr;
  }

  // Starts the IDE as start-up does (configuration, windows, file) on a terminal of
  // `settings.display` with the edited file, the help file, a few files to pick and browse and a
  // captured log, then runs the main loop on `keys` until the IDE waits for the next key.
  Shot run(const std::vector<uint16_t>& keys, bool debugger, const Settings& settings = {}, const char* words = nullptr) {
    forget();
    std::string config = views_config;
    if (words) config += words;
    if (settings.terminal_size) config += "SETTINGS TERMSIZE 1\n";
    if (settings.modified_mark) config += "SETTINGS MODMARK 1\n";
    std::ofstream("VIEWS.IDE") << config;
    std::ofstream("TAMRIDE.HLP", std::ios::binary) << help_file();
    std::ofstream("hello.c") << (debugger ? debugged_source : edited_source);
    for (const char* name : {"alpha.c", "beta.c", "gamma.c"}) std::ofstream(name) << "int x;\n";
    {
      std::ofstream notes("notes.txt");
      for (int i = 1; i <= 40; ++i) notes << "Line " << i << " of the notes,\tafter a tab\n";
    }
    headless::start();
    edit_reset_text();
    editor = EditState{};
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", dir.c_str());
    wire_entry_points();
    std::snprintf(file_name, sizeof file_name, "hello.c");
    log_reset();
    for (char c : std::string("hello.c(5): undefined symbol: prinf\nhello.c(9): missing ;\n2 errors\n"))
      log_store(static_cast<unsigned char>(c));
    log_finish();
    std::snprintf(ide.work_name, sizeof ide.work_name, "VIEWS");
    if (load_configuration(ide.work_name, "$r") != 0) {
      ADD_FAILURE() << "VIEWS.IDE did not load: " << (desk.message ? desk.message : "");
      return {};
    }
    if (debugger) {
      if (program.empty()) program = build_sources({{"hello.c", debugged_source}});
      if (program.empty()) {
        ADD_FAILURE() << "the program did not build";
        return {};
      }
      std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
    }
    ShotBackend backend;
    backend.display = settings.display;
    set_screen_backend(&backend);
    open_permanent_windows();
    edit_load(file_name);
    backend.queue.assign(keys.begin(), keys.end());
    try {
      main_loop();
    } catch (const KeysUsedUp&) {
    }
    set_screen_backend(nullptr);
    EXPECT_TRUE(backend.taken) << "the main loop ended before its keys were used up";
    return backend.shot;
  }
  Shot run(const View& view, const Settings& settings = {}) {
    return run(view.keys, view.debugger(), settings, view.settings);
  }

  // Compares the text of a shot with the fixture of `view`; on a difference the shot is kept in
  // the build tree and the first differing lines are reported.
  static void expect_fixture(const View& view, const Shot& shot, const char* how) {
    if (shot.cells.empty()) return;
    const std::string seen = describe(shot), expected = read_file(fixture_path(view));
    if (seen == expected) return;
    const fs::path kept = fs::path(TAMRIX_BUILD_DIR) / "tests/screens-seen" / (std::string(view.name) + ".txt");
    fs::create_directories(kept.parent_path());
    std::ofstream(kept, std::ios::binary) << seen;
    ADD_FAILURE() << how << ": the screen of " << view.name << " differs from " << fixture_path(view).string()
                  << (expected.empty() ? " (no fixture)" : "") << "; the screen drawn is in " << kept.string() << "\n"
                  << first_differences(expected, seen);
  }
  static std::string first_differences(const std::string& expected, const std::string& seen) {
    std::istringstream a(expected), b(seen);
    std::string line_a, line_b, differences;
    int shown = 0;
    for (int n = 1; (std::getline(a, line_a), std::getline(b, line_b), a || b) && shown < 6; ++n) {
      if (line_a == line_b) continue;
      differences += "line " + std::to_string(n) + "\n  expected: " + line_a + "\n  seen:     " + line_b + "\n";
      ++shown;
    }
    return differences;
  }

  std::string program;
  char old_dir[4096] = "";
  std::string saved_xdg;
  bool had_xdg = false;
};

class Screens : public IdeRun, public ::testing::WithParamInterface<View> {};

TEST_P(Screens, AtEightyByTwentyFiveAsAlways) {
  expect_fixture(GetParam(), run(GetParam()), "with the built-in settings");
}

TEST_P(Screens, AtEightyByTwentyFiveFollowingTheTerminal) {
  Settings settings;
  settings.terminal_size = true;
  expect_fixture(GetParam(), run(GetParam(), settings), "with the screen following an 80 x 25 terminal");
}

INSTANTIATE_TEST_SUITE_P(Views, Screens, ::testing::ValuesIn(views),
                         [](const ::testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

// ---- larger terminals -------------------------------------------------------------------------

class LargerScreens : public IdeRun, public ::testing::WithParamInterface<std::tuple<View, Size>> {
 protected:
  // Reports the first few cells of `area` (or of a row) that differ between the shot and the
  // fixture, the fixture's cell at (row, column) standing at (row + dy, column + dx).
  int differences = 0;
  void expect_same(const Shot& shot, const Shot& fixture, int row, int column, int dy, int dx, const char* what) {
    if (differences >= 8) return;
    const uint16_t seen = shot.cell(row + dy, column + dx), expected = fixture.cell(row, column);
    if (seen == expected) return;
    ++differences;
    ADD_FAILURE() << what << ": row " << row + dy << ", column " << column + dx << " holds '" << char(cell_char(seen))
                  << "' in " << std::hex << int(cell_attribute(seen)) << ", the fixture's row " << std::dec << row
                  << ", column " << column << " '" << char(cell_char(expected)) << "' in " << std::hex
                  << int(cell_attribute(expected)) << std::dec << "\n"
                  << "  row seen:    " << shot.row(row + dy) << "\n  fixture row: " << fixture.row(row);
  }
  void expect_blank(const Shot& shot, int row, int from, int to, uint8_t attribute, const char* what) {
    for (int c = from; c < to && differences < 8; ++c) {
      if (shot.cell(row, c) == make_cell(' ', attribute)) continue;
      ++differences;
      ADD_FAILURE() << what << ": row " << row << ", column " << c << " is not blank in " << std::hex << int(attribute)
                    << std::dec << "\n  row: " << shot.row(row);
    }
  }
};

TEST_P(LargerScreens, LaidOutByTheRules) {
  const auto& [v, size] = GetParam();
  const Shot fixture = parse(read_file(fixture_path(v)));
  ASSERT_EQ(80, fixture.columns) << "no fixture for " << v.name;
  Settings settings;
  settings.terminal_size = true;
  settings.display = size;
  const Shot shot = run(v, settings);
  ASSERT_EQ(size.columns, shot.columns);
  ASSERT_EQ(size.rows, shot.rows);
  const int W = size.columns, H = size.rows;

  if (v.lower == Lower::program) {
    // The program's 80 x 25 at the top left, the line under all of it, the rest blank.
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 80; ++c) expect_same(shot, fixture, r, c, 0, 0, "the program's screen");
    for (int c = 0; c < 80; ++c) expect_same(shot, fixture, 24, c, 1, 0, "the line under the program's screen");
    for (int r = 0; r < H; ++r) expect_blank(shot, r, r < 26 ? 80 : 0, W, 0x07, "beside the program's screen");
    return;
  }

  // The pop-up: the same cells, where the menu bar puts it or as far from the middle.
  CellArea popup;
  int dx = 0, dy = 0;
  if (v.place != Place::none) {
    popup = frame_at(fixture, v.popup_column, v.popup_row);
    if (v.place == Place::centred) {
      dx = (W - 80) / 2;
      dy = (H - 25) / 2;
    }
    for (int r = popup.top; r <= popup.bottom; ++r)
      for (int c = popup.left; c <= popup.right; ++c) expect_same(shot, fixture, r, c, dy, dx, "the pop-up");
  }
  CellArea moved{popup.top + dy, popup.left + dx, popup.bottom + dy, popup.right + dx};
  auto under_popup = [&](int r, int c) { return popup.contains(r, c) || moved.contains(r, c); };

  // The top line: what it shows, then blank to the right edge in the colour of its end.
  for (int c = 0; c < 80; ++c)
    if (!under_popup(0, c)) expect_same(shot, fixture, 0, c, 0, 0, "the top line");
  expect_blank(shot, 0, 80, W, cell_attribute(fixture.cell(0, 79)), "the top line's new columns");

  // The lower window: at the bottom, its rows in proportion, its lines as at 80 x 25.
  const int fixture_lower = v.lower == Lower::title ? 1 : v.lower == Lower::debug ? 8 : 4;
  const int lower = v.lower == Lower::title     ? 1
                    : v.lower == Lower::debug   ? in_proportion(8, H)
                    : v.lower == Lower::resized ? 4
                                                : in_proportion(4, H);
  if (v.lower == Lower::title) {
    std::string title = "TAMRIDE: TAMRIX C development system for 8086 DOS";
    title += std::string(static_cast<size_t>(W - 7) - title.size(), ' ') + "F1=Help";
    EXPECT_EQ(title, shot.text(H - 1, 0, W));
    for (int c = 0; c < W; ++c) EXPECT_EQ(cell_attribute(fixture.cell(24, 0)), cell_attribute(shot.cell(H - 1, c))) << c;
  } else {
    for (int k = 0; k < std::min(lower, fixture_lower); ++k) {
      const int r = 25 - fixture_lower + k;
      for (int c = 0; c < 80; ++c)
        if (!under_popup(H - lower + k, c)) expect_same(shot, fixture, r, c, H - lower + k - r, 0, "the lower window");
      expect_blank(shot, H - lower + k, 80, W, cell_attribute(fixture.cell(r, 79)), "the lower window's new columns");
    }
    // The browser shows more of its file in more rows.
    if (std::string(v.name).rfind("browser", 0) == 0)
      for (int k = fixture_lower; k < lower; ++k) {
        std::string line = "Line " + std::to_string(k + 1) + " of the notes,";
        line += std::string(4 - line.size() % 4, ' ') + "after a tab";  // tab stops every 4 columns
        EXPECT_EQ(line, shot.row(H - lower + k));
      }
  }

  // The edit window between them: its lines as at 80 x 25 where both have them, the long line
  // whole, blank to the right edge, the end marker after the last line.
  const int edit_rows = H - 1 - lower, fixture_edit_rows = 24 - fixture_lower;
  if (!v.scrolled) {
    for (int r = 1; r <= std::min(edit_rows, fixture_edit_rows); ++r) {
      const bool long_row = !v.debugger() && r == long_line_row;
      for (int c = 0; c < 80; ++c)
        if (!under_popup(r, c) && !long_row) expect_same(shot, fixture, r, c, 0, 0, "the edit window");
      if (!long_row) expect_blank(shot, r, std::max(80, moved.contains(r, moved.left) ? moved.right + 1 : 80), W,
                                  cell_attribute(fixture.cell(r, 79)), "the edit window's new columns");
    }
    auto popup_on_row = [&](int r) { return (r >= popup.top && r <= popup.bottom) || (r >= moved.top && r <= moved.bottom); };
    if (!popup_on_row(long_line_row) && !v.debugger()) {
      EXPECT_EQ(long_line, shot.row(long_line_row));
    }
    const int end_row = 1 + (v.debugger() ? debugged_lines : edited_lines);
    if (end_row <= edit_rows && !moved.contains(end_row, 0)) {
      EXPECT_EQ(0u, shot.row(end_row).rfind("*END OF FILE*", 0)) << shot.row(end_row);
    }
    // Rows the 80 x 25 window did not have are blank past the end of the text.
    for (int r = std::max(fixture_edit_rows, end_row) + 1; r <= edit_rows; ++r)
      for (int c = 0; c < W; ++c)
        if (!moved.contains(r, c)) expect_blank(shot, r, c, c + 1, palette.colors[COLOR_EDIT], "past the end of the text");
  } else {
    // The cursor's column is in view: the end of the long line, with its comment.
    EXPECT_NE(std::string::npos, shot.row(long_line_row).find("edge of the window */")) << shot.row(long_line_row);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, LargerScreens, ::testing::Combine(::testing::ValuesIn(views), ::testing::Values(sizes[1], sizes[2])),
                         [](const ::testing::TestParamInfo<std::tuple<View, Size>>& info) {
                           const Size size = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(size.columns) + "x" +
                                  std::to_string(size.rows);
                         });

// ---- resizing ---------------------------------------------------------------------------------

std::vector<View> listening_views() {
  std::vector<View> out;
  for (const View& v : views)
    if (v.listens) out.push_back(v);
  return out;
}

class Resizing : public IdeRun, public ::testing::WithParamInterface<std::tuple<View, Size>> {};

// A resize while the IDE waits for a key gives the screen a start at that size gives (the split
// in proportion: the user's own split of the resize view is scaled, not started anew), and a
// resize back to 80 x 25 gives the fixture.
TEST_P(Resizing, FollowsTheTerminal) {
  const auto& [v, size] = GetParam();
  const int to = size.columns == 120 ? 1 : 2;
  Settings settings;
  settings.terminal_size = true;
  if (std::string(v.name) != "resize") {
    settings.display = size;
    const std::string started = describe(run(v, settings));
    settings.display = sizes[0];
    const std::string resized = describe(run(v.keys + std::vector<uint16_t>{resize_to(to)}, v.debugger(), settings));
    EXPECT_TRUE(started == resized) << "resized to " << size.columns << " x " << size.rows << " and started there:\n"
                                    << first_differences(started, resized);
  }
  settings.display = sizes[0];
  expect_fixture(v, run(v.keys + std::vector<uint16_t>{resize_to(to), resize_to(0)}, v.debugger(), settings),
                 "after a resize and back");
  expect_fixture(v, run(v.keys + std::vector<uint16_t>{resize_to(2), resize_to(1), resize_to(0)}, v.debugger(), settings),
                 "after two resizes and back");
}

INSTANTIATE_TEST_SUITE_P(Views, Resizing, ::testing::Combine(::testing::ValuesIn(listening_views()), ::testing::Values(sizes[1], sizes[2])),
                         [](const ::testing::TestParamInfo<std::tuple<View, Size>>& info) {
                           const Size size = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(size.columns) + "x" +
                                  std::to_string(size.rows);
                         });

// The lower window the debugger gives back at the end of a session resized meanwhile has the
// share it had before the session.
TEST_F(IdeRun, TheDebuggerGivesBackTheLowerWindowsShare) {
  Settings settings;
  settings.terminal_size = true;
  const std::vector<uint16_t> log_then_session = {F8, 'l', BIOS_ESC, alt('i')};
  settings.display = sizes[2];
  const std::string started = describe(run(log_then_session + std::vector<uint16_t>{alt('k')}, true, settings));
  settings.display = sizes[0];
  const std::string resized = describe(run(log_then_session + std::vector<uint16_t>{resize_to(2), alt('k')}, true, settings));
  EXPECT_TRUE(started == resized) << first_differences(started, resized);
}

// A pop-up keeps the screen as it is: the terminal's new size is taken once the IDE is back where
// it can lay out everything.
TEST_F(IdeRun, APopUpKeepsTheScreenUntilItCloses) {
  Settings settings;
  settings.terminal_size = true;
  for (const View& v : views) {
    if (std::string(v.name) != "help" && std::string(v.name) != "file_menu" && std::string(v.name) != "filename_form")
      continue;
    SCOPED_TRACE(v.name);
    expect_fixture(v, run(v.keys + std::vector<uint16_t>{resize_to(2)}, v.debugger(), settings), "resized under a pop-up");
  }
  settings.display = sizes[2];
  const std::string started = describe(run(views[0], settings));
  settings.display = sizes[0];
  const std::string closed = describe(run({F1, resize_to(2), BIOS_ESC}, false, settings));
  EXPECT_TRUE(started == closed) << first_differences(started, closed);
}

// A resize while a form waits for its text loses nothing: what was typed before it is used when
// the form closes, and the screen is then what a start at the new size gives with the same keys.
TEST_F(IdeRun, AResizeUnderAFormKeepsWhatWasTyped) {
  const char* const files = "SETTINGS FILES 1 RECENT 9 GOTO 1\n";
  const struct {
    const char* what;
    std::vector<uint16_t> typing, closing;
    bool debugger;
    const char* words;
    const char* shown;  // a text on the screen once the form closed
  } cases[] = {
      {"Go to line", std::vector<uint16_t>{F8, 'f', BIOS_UP, BIOS_UP, BIOS_ENTER, BIOS_BACKSPACE} + typed("9"), {BIOS_ENTER},
       false, files, nullptr},
      {"File/Load", std::vector<uint16_t>{F8, 'f', BIOS_ENTER} + std::vector<uint16_t>(4, BIOS_BACKSPACE) + typed("beta.c"),
       {BIOS_ENTER}, false, files, "EDIT: beta.c"},
      {"the debugger's watch", std::vector<uint16_t>{alt('i'), alt('w')} + typed("total"), {BIOS_ENTER}, true, nullptr,
       "total"},
      {"the picker", {F8, 'f', BIOS_ENTER, BIOS_ENTER, BIOS_RIGHT}, {BIOS_ENTER}, false, nullptr, "EDIT: beta.c"},
  };
  Settings settings;
  settings.terminal_size = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.display = sizes[2];
    const Shot started = run(c.typing + c.closing, c.debugger, settings, c.words);
    settings.display = sizes[0];
    const Shot resized = run(c.typing + std::vector<uint16_t>{resize_to(2)} + c.closing, c.debugger, settings, c.words);
    EXPECT_TRUE(describe(started) == describe(resized)) << first_differences(describe(started), describe(resized));
    ASSERT_EQ(200, resized.columns);
    if (c.shown) {
      bool found = false;
      for (int r = 0; r < resized.rows; ++r) found = found || resized.row(r).find(c.shown) != std::string::npos;
      EXPECT_TRUE(found) << "no \"" << c.shown << "\" on the screen";
    } else {
      EXPECT_EQ(9, resized.cursor_row) << "line 9 is on the edit window's row 9";
    }
  }
}

// A file shown again after the screen shrank keeps its cursor in view: the end of hello.c's long
// line, in view on 200 columns, needs the window shifted on 80.
TEST_F(IdeRun, AFileShownAfterAResizeHasItsCursorInView) {
  const std::vector<uint16_t> keys = back_to_hello + std::vector<uint16_t>(10, BIOS_DOWN) +
                                     std::vector<uint16_t>{BIOS_END, F8, 'f', BIOS_ENTER, BIOS_DOWN, BIOS_ENTER, resize_to(0),
                                                           F8, 'f', BIOS_ENTER, BIOS_UP, BIOS_ENTER};
  Settings settings;
  settings.terminal_size = true;
  settings.display = sizes[2];
  const Shot shot = run(keys, false, settings, "SETTINGS FILES 1 RECENT 9 GOTO 1\n");
  ASSERT_EQ(80, shot.columns);
  EXPECT_EQ(long_line_row, shot.cursor_row);
  EXPECT_NE(std::string::npos, shot.row(long_line_row).find("edge of the window */")) << shot.row(long_line_row);
  EXPECT_EQ(0u, shot.row(0).find("EDIT: hello.c")) << shot.row(0);
}

// Without SETTINGS TERMSIZE the screen stays 80 x 25 in a larger terminal, however it is resized.
TEST_F(IdeRun, WithoutTheSettingTheScreenStaysEightyByTwentyFive) {
  Settings settings;
  settings.display = sizes[2];
  expect_fixture(views[0], run(views[0], settings), "in a 200 x 60 terminal");
  settings.display = sizes[0];
  expect_fixture(views[0], run({resize_to(1), resize_to(2)}, false, settings), "resized to 200 x 60");
}

// SETTINGS MODMARK: the "*" of unsaved changes at the right end of the top line, whatever its
// width, moved there when the screen takes a new size; the menu bar has none.
TEST_F(IdeRun, TheModifiedMarkStandsAtTheEndOfTheTopLine) {
  const View& typed_view = views[1];
  ASSERT_EQ(std::string("editor_typed"), typed_view.name);
  Settings settings;
  settings.terminal_size = settings.modified_mark = true;
  const Shot fixture = parse(read_file(fixture_path(typed_view)));
  Shot shot = run(typed_view, settings);
  ASSERT_EQ(80, shot.columns);
  EXPECT_EQ(make_cell('*', palette.colors[COLOR_TOP]), shot.cell(0, 79));
  shot.cells[79] = fixture.cells[79];
  EXPECT_TRUE(describe(shot) == describe(fixture)) << "but for the mark, the fixture\n" << first_differences(describe(fixture), describe(shot));

  settings.display = sizes[2];
  shot = run(typed_view, settings);
  EXPECT_EQ(make_cell('*', palette.colors[COLOR_TOP]), shot.cell(0, 199));
  EXPECT_EQ("EDIT: hello.c", shot.text(0, 0, 199).substr(0, 13));
  settings.display = sizes[0];
  shot = run(typed_view.keys + std::vector<uint16_t>{resize_to(2)}, false, settings);
  EXPECT_EQ(make_cell('*', palette.colors[COLOR_TOP]), shot.cell(0, 199));
  EXPECT_EQ(make_cell(' ', palette.colors[COLOR_TOP]), shot.cell(0, 79)) << "the mark left where the end was";
  shot = run(typed_view.keys + std::vector<uint16_t>{resize_to(2), resize_to(1)}, false, settings);
  EXPECT_EQ(make_cell('*', palette.colors[COLOR_TOP]), shot.cell(0, 119));
  EXPECT_EQ(std::string(" "), shot.text(0, 79, 1));

  shot = run(typed_view.keys + std::vector<uint16_t>{F8}, false, settings);
  EXPECT_EQ(' ', cell_char(shot.cell(0, 79))) << "at the menu bar";
}

}  // namespace
