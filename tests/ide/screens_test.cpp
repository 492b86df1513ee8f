// Whole screens of the main views, reached through the main loop with the real keys: the editor,
// the menu bar and its pull-downs, the dialogs and forms, the file picker, the log, the browser,
// help, the desk tools and the debugger's windows.
//
// At 80 x 25 with the built-in settings every view is compared cell for cell (character,
// attribute, cursor) with a fixture in screens/. The fixtures were captured from the IDE as it
// was before its screen could take the terminal's size, so they are the screens the IDE has
// always drawn; a difference is a change of what users see. A failing view writes the screen
// it drew beside the test program (screens-seen/NAME.txt) for a closer look.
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

// Keys from a queue; when the IDE waits for one more, the screen is taken and the run ends.
struct ShotBackend : ScreenBackend {
  std::deque<uint16_t> queue;
  Shot shot;
  bool taken = false;

  void present() override {}
  bool key_waiting() override { return !queue.empty(); }
  uint16_t read_key() override {
    if (queue.empty()) take();
    const uint16_t word = queue.front();
    queue.pop_front();
    return word;
  }
  void wait_input(int) override {
    if (queue.empty()) take();
  }
  void bell() override {}

  [[noreturn]] void take() {
    shot.columns = SCREEN_COLUMNS;
    shot.rows = SCREEN_ROWS;
    shot.cells.assign(std::begin(screen.cells), std::begin(screen.cells) + SCREEN_COLUMNS * SCREEN_ROWS);
    shot.check_marks = screen.check_marks;
    shot.cursor_row = screen.cursor_row;
    shot.cursor_column = screen.cursor_column;
    shot.cursor_shape = screen.cursor_shape;
    taken = true;
    throw KeysUsedUp{};
  }
};

void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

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

struct View {
  const char* name;
  std::vector<uint16_t> keys;  // from the editor just started on hello.c
  bool debugger = false;       // on a built program (the debug session's views)
};
void PrintTo(const View& view, std::ostream* out) { *out << view.name; }

const View views[] = {
    {"editor", {}},
    {"editor_typed", std::vector<uint16_t>{BIOS_DOWN, BIOS_DOWN, BIOS_DOWN, BIOS_END} + typed(" /* x */")},
    {"editor_scrolled", std::vector<uint16_t>(10, BIOS_DOWN) + std::vector<uint16_t>{BIOS_END}},
    {"editor_tagged", {BIOS_DOWN, 0x3E00 /* F4 TAG */, BIOS_DOWN, BIOS_DOWN, 0x3E00}},
    {"menu_bar", {F8}},
    {"compile_menu", {F8, 'c'}},
    {"target_menu", {F8, 't'}},
    {"file_menu", {F8, 'f'}},
    {"settings", {F8, 'o'}},
    {"settings_value_form", {F8, 'o', BIOS_DOWN, BIOS_ENTER}},
    {"resize", {F8, 'o', BIOS_ENTER, BIOS_UP, BIOS_UP, BIOS_UP}},
    {"compile_options", {F8, 'c', BIOS_ENTER}},
    {"steps", {F8, 'c', 's', BIOS_ENTER}},
    {"filename_form", {F8, 'f', BIOS_ENTER}},
    {"picker", {F8, 'f', BIOS_ENTER, BIOS_ENTER}},
    {"unsaved_question", typed("x") + std::vector<uint16_t>{F8, 'f', 'q', BIOS_ENTER}},
    {"command_line", std::vector<uint16_t>{F10} + typed("5,7p")},
    {"log", {F8, 'l'}},
    {"log_split_editor", {F8, 'l', BIOS_ESC}},
    {"browser", std::vector<uint16_t>{F8, 'b'} + typed("notes.txt\n")},
    {"browser_search_form", std::vector<uint16_t>{F8, 'b'} + typed("notes.txt\n") + std::vector<uint16_t>{F3}},
    {"help", {F1}},
    {"help_menu", {F8, F1}},
    {"calculator", std::vector<uint16_t>{F8, 'k'} + typed("12+")},
    {"ascii_chart", {F8, 'a'}},
    {"debug_session", {alt('i')}, true},
    {"debug_breakpoints", std::vector<uint16_t>(5, BIOS_DOWN) + std::vector<uint16_t>{alt('b'), alt('g'), alt('l')}, true},
    {"debug_watch_prompt", std::vector<uint16_t>{alt('i'), alt('w')} + typed("tot"), true},
    {"debug_program_screen", std::vector<uint16_t>(7, BIOS_DOWN) + std::vector<uint16_t>{alt('b'), alt('g'), alt('g'), alt('v')}, true},
};

class Screens : public debug_test::BuiltProgram, public ::testing::WithParamInterface<View> {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    ASSERT_TRUE(getcwd(old_dir, sizeof old_dir));
    ASSERT_EQ(0, chdir(dir.c_str()));
  }
  void TearDown() override {
    set_screen_backend(nullptr);
    close_all();
    debug_forget();
    browse_reset();
    log_reset();
    help_handler = nullptr;
    headless::start();
    EXPECT_EQ(0, chdir(old_dir));
    BuiltProgram::TearDown();
  }

  // What the run left open: the pop-ups above the permanent windows, then those.
  static void close_all() {
    auto permanent = [](const Window* w) {
      return w == desk.top_line || w == desk.lower_window || w == desk.edit_window;
    };
    while (window_layer.current_window && !permanent(window_layer.current_window)) win_close();
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
  }

  // Starts the IDE as start-up does (configuration, windows, file) with the edited file, the
  // help file, a few files to pick and browse and a captured log, then runs the main loop on
  // `keys` until the IDE waits for the next key.
  Shot run(const View& view) {
    std::ofstream("VIEWS.IDE") << views_config;
    std::ofstream("TAMRIDE.HLP", std::ios::binary) << help_file();
    std::ofstream("hello.c") << (view.debugger ? debugged_source : edited_source);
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
    if (view.debugger) {
      const std::string program = build_sources({{"hello.c", debugged_source}});
      if (program.empty()) {
        ADD_FAILURE() << "the program did not build";
        return {};
      }
      std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
    }
    ShotBackend backend;
    set_screen_backend(&backend);
    open_permanent_windows();
    edit_load(file_name);
    backend.queue.assign(view.keys.begin(), view.keys.end());
    try {
      main_loop();
    } catch (const KeysUsedUp&) {
    }
    set_screen_backend(nullptr);
    EXPECT_TRUE(backend.taken) << "the main loop ended before its keys were used up";
    return backend.shot;
  }

  char old_dir[4096] = "";
};

TEST_P(Screens, AtEightyByTwentyFiveAsAlways) {
  const View& view = GetParam();
  const Shot shot = run(view);
  if (shot.cells.empty()) return;
  const std::string seen = describe(shot);
  const fs::path fixture = fs::path(TAMRIX_SOURCE_DIR) / "tests/ide/screens" / (std::string(view.name) + ".txt");
  std::ifstream in(fixture, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  if (seen == expected.str()) return;
  const fs::path kept = fs::path(TAMRIX_BUILD_DIR) / "tests/screens-seen" / (std::string(view.name) + ".txt");
  fs::create_directories(kept.parent_path());
  std::ofstream(kept, std::ios::binary) << seen;
  std::istringstream a(expected.str()), b(seen);
  std::string line_a, line_b, differences;
  int shown = 0;
  for (int n = 1; (std::getline(a, line_a), std::getline(b, line_b), a || b) && shown < 6; ++n) {
    if (line_a == line_b) continue;
    differences += "line " + std::to_string(n) + "\n  expected: " + line_a + "\n  seen:     " + line_b + "\n";
    ++shown;
  }
  ADD_FAILURE() << "the screen of " << view.name << " differs from " << fixture.string()
                << (in ? "" : " (no fixture)") << "; the screen drawn is in " << kept.string() << "\n"
                << differences;
}

INSTANTIATE_TEST_SUITE_P(Views, Screens, ::testing::ValuesIn(views),
                         [](const ::testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

}  // namespace
