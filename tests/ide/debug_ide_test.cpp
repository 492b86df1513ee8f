// Target/Debug on the headless screen: a session driven by its keys, step by step, reading the
// marked line in the edit window, the top line and the watch window after each step.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "../debug/debug_fixture.h"
#include "editor_fixture.h"
#include "editor/buffer.h"
#include "editor/edit_functions.h"
#include "shell/debug_session.h"
#include "shell/target.h"
#include "windows/desk.h"
#include "windows/key_map.h"
#include "windows/palette.h"

namespace {

constexpr uint16_t F8 = 0x4200;  // FUN: back from the editor loop

struct IdeStep {
  const char* what;
  std::vector<uint16_t> keys;          // typed in the editor, F8 added
  const char* top_line;                // the top line's start
  const char* marked;                  // the marked line's text; nullptr: no line is marked
  std::vector<std::string> watch;      // lines expected in the watch window
};

std::vector<uint16_t> to_line(unsigned line) {
  std::vector<uint16_t> keys{BIOS_CTRL_PGUP};
  for (unsigned i = 1; i < line; ++i) keys.push_back(BIOS_DOWN);
  return keys;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint16_t> typed(const std::string& text) {
  std::vector<uint16_t> keys;
  for (unsigned char c : text) keys.push_back(char_key_word(c));
  keys.push_back(BIOS_ENTER);
  return keys;
}

// The marked line is a bar in the top line's colour with white text.
uint8_t marked_attribute() { return static_cast<uint8_t>((palette.colors[COLOR_TOP] & 0x0F) << 4 | 0x0F); }

// Rows of the edit window drawn in the marked line's colour.
std::vector<std::string> marked_rows() {
  std::vector<std::string> rows;
  Window* w = desk.edit_window;
  for (int r = w->top; r < w->top + w->height; ++r)
    if (headless::attr(r, 0) == marked_attribute()) rows.push_back(headless::row(r));
  return rows;
}

std::vector<std::string> lower_rows() {
  std::vector<std::string> rows;
  Window* w = desk.lower_window;
  for (int r = w->top; r < w->top + w->height; ++r) rows.push_back(headless::row(r));
  return rows;
}

class DebugIde : public debug_test::BuiltProgram {};

TEST_F(DebugIde, SessionThroughTheKeys) {
  std::string program = build("session");
  ASSERT_FALSE(program.empty());
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/tests/debug/fixtures/session.c");
  std::stringstream source;
  source << in.rdbuf();

  edtest::open_windows();
  edtest::set_text(source.str());
  std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
  std::snprintf(file_name, sizeof file_name, "session.c");

  const std::string second = [&] {
    // p->next = nodes + 4: the second structure of nodes.
    std::ifstream debug_file(dir / "session.dbg");
    std::string line;
    unsigned address = 0;
    while (std::getline(debug_file, line))
      if (line.rfind("public _nodes ", 0) == 0) address = std::stoul(line.substr(14), nullptr, 16) + 4;
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return std::string(text);
  }();

  const std::vector<IdeStep> steps = {
      {"break on 21 before the start", to_line(21) + std::vector<uint16_t>{headless::alt('b')}, "EDIT", nullptr, {}},
      {"start", {headless::alt('i')}, "DEBUG: main, line 19", "    a[0] = 1;", {"Watch (main):"}},
      {"watch a global", std::vector<uint16_t>{headless::alt('w')} + typed("total"), "EDIT: session.c", "    a[0] = 1;",
       {"  total = 0"}},
      {"continue to the breakpoint", {headless::alt('g')}, "Breakpoint: main, line 21",
       "    a[2] = add(a[0], a[1]);", {"  total = 0"}},
      {"step over the call", {headless::alt('o')}, "DEBUG: main, line 22", "    k = add(a[2], 10);",
       {"Watch (main):", "  a = {1, 2, 3}"}},
      {"step into the call", {headless::alt('i')}, "DEBUG: add, line 10", "    sum = x + y;",
       {"Watch (add):", "  x = 3", "  y = 10"}},
      {"step over in add", {headless::alt('o')}, "DEBUG: add, line 11", "    return sum;", {"  sum = 13"}},
      {"step out", {headless::alt('f')}, "DEBUG: main, line 22", "    k = add(a[2], 10);", {"Watch (main):"}},
      {"a local changes", {headless::alt('o')}, "DEBUG: main, line 23", "    total = k + 1;",
       {"  k = 13", "  total = 0"}},
      {"a global changes", {headless::alt('o')}, "DEBUG: main, line 24", "    p = nodes;",
       {"  k = 13", "  total = 14"}},
      {"run to the cursor", to_line(27) + std::vector<uint16_t>{headless::alt('c')}, "DEBUG: main, line 27",
       "    p->next->val = 8;", {"  a = {1, 2, 3}", "  p = " + std::string() }},
      {"evaluate a[2]", std::vector<uint16_t>{headless::alt('e')} + typed("a[2]"), "a[2] = 3", "    p->next->val = 8;", {}},
      {"evaluate p->next", std::vector<uint16_t>{headless::alt('e')} + typed("p->next"),
       nullptr, "    p->next->val = 8;", {}},
      {"run to the end", {headless::alt('g')}, "Program ended with exit code 0", nullptr, {}},
  };
  for (const IdeStep& step : steps) {
    SCOPED_TRACE(step.what);
    for (uint16_t key : step.keys) headless::keys({key});
    headless::keys({F8});
    edit_run(true);
    const std::string top = headless::row(0);
    if (step.top_line)
      EXPECT_EQ(top.substr(0, std::string(step.top_line).size()), step.top_line) << top;
    else
      EXPECT_EQ(top, "p->next = " + second + " -> {val = 0, next = 0x0000}");
    std::vector<std::string> marked = marked_rows();
    if (step.marked && marked.empty())
      for (int r = 0; r < 25; ++r) std::printf("%02d %02X %s\n", r, headless::attr(r, 0), headless::row(r).c_str());
    if (step.marked) {
      EXPECT_EQ(marked, std::vector<std::string>{step.marked});
    } else {
      EXPECT_TRUE(marked.empty()) << marked.front();
    }
    std::vector<std::string> lower = lower_rows();
    for (const std::string& line : step.watch) {
      bool found = false;
      for (const std::string& row : lower) found = found || row == line || (line.back() == ' ' && row.rfind(line, 0) == 0);
      EXPECT_TRUE(found) << "watch line \"" << line << "\" in:\n" << testing::PrintToString(lower);
    }
  }
  EXPECT_FALSE(debug_active());
  // The lower window goes back to its owner, the edit window to its height.
  EXPECT_EQ(ide.lower_owner, LOWER_UNSPLIT);
  EXPECT_EQ(desk.edit_window->height, 23);
}

TEST_F(DebugIde, BreakpointLinesAreShownAndKeptBetweenSessions) {
  std::string program = build("session");
  ASSERT_FALSE(program.empty());
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/tests/debug/fixtures/session.c");
  std::stringstream source;
  source << in.rdbuf();
  edtest::open_windows();
  edtest::set_text(source.str());
  std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
  const uint8_t breakpoint = static_cast<uint8_t>(palette.colors[COLOR_ALERT] << 4 | palette.colors[COLOR_ALERT] >> 4);

  // Line 20 is "    a[1] = 2;", on row 20 of the screen (the window starts on row 1).
  headless::keys({BIOS_CTRL_PGUP});
  for (int i = 1; i < 20; ++i) headless::keys({BIOS_DOWN});
  headless::keys({headless::alt('b'), F8});
  edit_run(true);
  EXPECT_EQ(headless::row(20), "    a[1] = 2;");
  EXPECT_EQ(headless::attr(20, 0), breakpoint);
  // Two sessions: each stops there. Without a session the run key starts one and runs on to
  // the first breakpoint.
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    headless::keys({headless::alt('g'), F8});
    edit_run(true);
    EXPECT_EQ(headless::row(0).substr(0, 25), "Breakpoint: main, line 20");
    headless::keys({headless::alt('k'), F8});
    edit_run(true);
    EXPECT_FALSE(debug_active());
  }
  // Toggled off: the line is drawn as any other.
  headless::keys({BIOS_CTRL_PGUP});
  for (int i = 1; i < 20; ++i) headless::keys({BIOS_DOWN});
  headless::keys({headless::alt('b'), F8});
  edit_run(true);
  EXPECT_EQ(headless::attr(20, 0), palette.colors[COLOR_EDIT]);
}

}  // namespace

namespace {

class DebugInput : public debug_test::BuiltProgram {};

// The program's input is the file of Target/Arguments, or empty: the keys stay the IDE's.
TEST_F(DebugInput, TheProgramReadsTheInputFileOrNothing) {
  std::string program = build("echo");
  ASSERT_FALSE(program.empty());
  std::ofstream(dir / "input.txt") << "Q";
  struct Case {
    std::string input;
    const char* end;
  };
  const Case cases[] = {
      {(dir / "input.txt").string(), "Program ended with exit code 81"},  // 'Q'
      {"", "Program ended with exit code 255"},                           // EOF (-1) as a status byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    edtest::open_windows();
    edtest::set_text("int main()\n{\n}\n");
    std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
    std::snprintf(run_input.input_file, sizeof run_input.input_file, "%s", c.input.c_str());
    headless::keys({headless::alt('g'), 0x4200});
    edit_run(true);
    EXPECT_EQ(headless::row(0), c.end);
    EXPECT_FALSE(debug_active());
  }
  run_input = RunInput{};
}

}  // namespace

namespace {

class DebugStop : public debug_test::BuiltProgram {};

// A program that never ends: the stop key interrupts the run where it is, a second one ends the
// session; keys typed meanwhile wait for the editor.
TEST_F(DebugStop, TheStopKeyInterruptsARunningProgram) {
  std::string program = build("spin");
  ASSERT_FALSE(program.empty());
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/tests/debug/fixtures/spin.c");
  std::stringstream source;
  source << in.rdbuf();
  edtest::open_windows();
  edtest::set_text(source.str());
  std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
  // Start (stops on line 6), run on, stop.
  headless::keys({headless::alt('g'), headless::alt('g'), headless::alt('k'), 0x4200});
  edit_run(true);
  const std::string top = headless::row(0);
  EXPECT_TRUE(top == "Stopped: main, line 6" || top == "Stopped: main, line 5") << top;
  EXPECT_TRUE(debug_active());
  headless::keys({headless::alt('k'), 0x4200});
  edit_run(true);
  EXPECT_FALSE(debug_active());
  EXPECT_EQ(headless::row(0), "Debugging ended: the program was stopped");
}

// Keys typed while the program runs, before the stop key: the stop key is still read, and the
// others are dropped rather than typed into the text once the program stops. A run that never
// sees the stop key would spin for ever: the alarm ends the test then.
void frozen(int) {
  const char text[] = "the stop key was not read: the IDE spins in the running program\n";
  [[maybe_unused]] ssize_t ignored = ::write(2, text, sizeof text - 1);
  ::_exit(1);
}

TEST_F(DebugStop, KeysTypedWhileRunningLeaveTheStopKeyWorking) {
  std::string program = build("spin");
  ASSERT_FALSE(program.empty());
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/tests/debug/fixtures/spin.c");
  std::stringstream source;
  source << in.rdbuf();
  edtest::open_windows();
  edtest::set_text(source.str());
  std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
  std::signal(SIGALRM, frozen);
  ::alarm(60);
  headless::keys({headless::alt('g'), headless::alt('g'), char_key_word('x'), BIOS_DOWN, headless::alt('o'),
                  headless::alt('k'), 0x4200});
  edit_run(true);
  ::alarm(0);
  std::signal(SIGALRM, SIG_DFL);
  const std::string top = headless::row(0);
  EXPECT_EQ(top.rfind("Stopped: main, line ", 0), 0u) << top;
  EXPECT_TRUE(debug_active());
  EXPECT_EQ(edtest::text(), source.str()) << "a key typed while the program ran reached the text";
  headless::keys({headless::alt('k'), 0x4200});
  edit_run(true);
  EXPECT_FALSE(debug_active());
}

}  // namespace

namespace {

class DebugKeys : public debug_test::BuiltProgram {};

// The debugger's functions are edit functions like the others: defaults on Alt letters that no
// other default binding uses, and KEY binds them by name.
TEST_F(DebugKeys, DefaultsAndKeyLines) {
  headless::start();
  struct Default {
    char letter;
    int function;
  };
  const Default defaults[] = {{'g', DBG_RUN},    {'i', DBG_INTO},   {'o', DBG_OVER},  {'f', DBG_OUT},
                              {'c', DBG_CURSOR}, {'b', DBG_BREAK},  {'k', DBG_KILL},  {'v', DBG_SCREEN},
                              {'e', DBG_EVAL},   {'w', DBG_WATCH},  {'d', DBG_VIEW},  {'m', DBG_MEMORY},
                              {'t', DBG_STEPI},  {'p', DBG_LOWER},  {'a', DBG_STACK}, {'l', DBG_LIST},
                              {'h', DBG_BREAK_AT}};
  for (const Default& d : defaults)
    EXPECT_EQ(key_map[SLOT_ALT_A + (d.letter - 'a')], BIND_DEBUG + d.function) << "Alt+" << d.letter;
  // Each debug binding is on its own key.
  int debug_bindings = 0;
  for (int slot = 0; slot < KEY_SLOTS; ++slot) debug_bindings += key_map[slot] >= BIND_DEBUG;
  EXPECT_EQ(debug_bindings, DBG_COUNT);

  std::filesystem::create_directories(dir / "vt");
  std::ofstream(dir / "vt/keys.IDE") << "KEY F9 DOV !Z DIN ^N DBR\nKEY !O XXX\n";
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", (dir / "vt").c_str());
  ASSERT_EQ(0, load_configuration("keys", "$r")) << (desk.message ? desk.message : "");
  EXPECT_EQ(key_map[key_slot(KEY_F9)], BIND_DEBUG + DBG_OVER);
  EXPECT_EQ(key_map[SLOT_ALT_A + ('z' - 'a')], BIND_DEBUG + DBG_INTO);
  EXPECT_EQ(key_map['n' - 'a'], BIND_DEBUG + DBG_BREAK);
  EXPECT_EQ(key_map[SLOT_ALT_A + ('o' - 'a')], BIND_FUNCTION + FN_XXX);
}

// Every debug function is on the debugger's help pages with its live key names, in the key
// bindings page's list of names, and in tamride(1) with its default key.
TEST(DebugDocs, EveryFunctionIsDescribed) {
  auto read = [](const std::string& path) {
    std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string help = read("config/help/35-debug.help"), keys = read("config/help/30-build.help"),
                    manual = read("man/tamride.1");
  headless::start();
  for (int code = 0; code < DBG_COUNT; ++code) {
    const std::string name = debug_function_names[code];
    EXPECT_NE(help.find("{=" + name + "}" + name + " "), std::string::npos) << name << " in 35-debug.help";
    bool listed = false;
    for (std::size_t at = keys.find(name); at != std::string::npos && !listed; at = keys.find(name, at + 1))
      listed = (at == 0 || !std::isalnum(static_cast<unsigned char>(keys[at - 1]))) &&
               !std::isalnum(static_cast<unsigned char>(keys[at + name.size()]));
    EXPECT_TRUE(listed) << name << " in the key bindings page";
    int slot = 0;
    while (slot < KEY_SLOTS && key_map[slot] != BIND_DEBUG + code) ++slot;
    ASSERT_GE(slot, SLOT_ALT_A) << name;
    const std::string key = std::string(1, static_cast<char>('A' + slot - SLOT_ALT_A));
    EXPECT_NE(manual.find(name + " (\\fBAlt+" + key + "\\fR)"), std::string::npos) << name << " in tamride.1";
  }
}

}  // namespace

namespace {

class DebugInclude : public debug_test::BuiltProgram {};

// Code of an included file: its lines around the one where the program stands head the lower
// window, the watches below them; back in the edited file the watches have the window again.
// A step out says what the function returned.
TEST_F(DebugInclude, AnIncludedFilesLinesHeadTheWatchWindow) {
  std::string program = build("incmain", true, {"inc.h"});
  ASSERT_FALSE(program.empty());
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/tests/debug/fixtures/incmain.c");
  std::stringstream source;
  source << in.rdbuf();
  edtest::open_windows();
  edtest::set_text(source.str());
  std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
  // The IDE finds the header as the compiler did, from the directory it compiled in.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  headless::keys({headless::alt('i'), 0x4200});
  edit_run(true);
  EXPECT_EQ(headless::row(0), "DEBUG: main, line 6");
  EXPECT_EQ(marked_rows(), std::vector<std::string>{"    r = twice(21);"});

  headless::keys({headless::alt('i'), 0x4200});
  edit_run(true);
  EXPECT_EQ(headless::row(0), "DEBUG: twice, inc.h line 4");
  EXPECT_TRUE(marked_rows().empty()) << "no line of the edited file is marked";
  const int top = desk.lower_window->top;
  const std::vector<std::string> rows = lower_rows();
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
            (std::vector<std::string>{"inc.h:3    {", "inc.h:4        return v + v;", "inc.h:5    }", "Watch (twice):",
                                      "  v = 21"}));
  EXPECT_EQ(headless::attr(top + 1, 0), marked_attribute());
  EXPECT_EQ(headless::attr(top, 0), palette.colors[COLOR_LOWER]);
  headless::keys({headless::alt('d'), 0x4200});
  edit_run(true);
  EXPECT_EQ(headless::row(top + 3).substr(0, 3), "AX=") << "the registers below the file's lines";

  headless::keys({headless::alt('f'), 0x4200});
  edit_run(true);
  EXPECT_EQ(headless::row(0), "DEBUG: main, line 6; twice returned 42 (AX=002A)");
  EXPECT_EQ(ide.lower_owner, LOWER_DEBUG);
  EXPECT_EQ(headless::row(top).substr(0, 3), "AX=");

  headless::keys({headless::alt('g'), 0x4200});
  edit_run(true);
  EXPECT_EQ(headless::row(0), "Program ended with exit code 42");
  std::filesystem::current_path(before);
}

}  // namespace

namespace {

class DebugRegisters : public debug_test::BuiltProgram {};

// The instruction level: registers, the instruction at CS:IP, memory rows, one instruction a step.
TEST_F(DebugRegisters, RegistersMemoryAndInstructionSteps) {
  std::string program = build("session");
  ASSERT_FALSE(program.empty());
  std::ifstream in(std::string(TAMRIX_SOURCE_DIR) + "/tests/debug/fixtures/session.c");
  std::stringstream source;
  source << in.rdbuf();
  edtest::open_windows();
  edtest::set_text(source.str());
  std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
  // Where line 19 starts, from the debug file.
  std::ifstream debug_file(dir / "session.dbg");
  std::string line, start;
  while (std::getline(debug_file, line))
    if (line.size() > 10 && line.rfind("line ", 0) == 0 && line.substr(9) == " 0 19") start = line.substr(5, 4);
  ASSERT_EQ(start.size(), 4u);

  headless::keys({headless::alt('i'), headless::alt('d'), 0x4200});
  edit_run(true);
  const int top = desk.lower_window->top;
  EXPECT_EQ(headless::row(top).substr(0, 3), "AX=");
  EXPECT_NE(headless::row(top + 1).find("CS=1000 IP=" + start), std::string::npos) << headless::row(top + 1);
  // The code around CS:IP: main's prologue before it (PUSH BP, MOV BP,SP and the frame's SUB),
  // then line 19, a[0] = 1, whose code starts with MOV AX,0 (B8 00 00).
  EXPECT_EQ(headless::row(top + 2).substr(0, 3), "   ");
  EXPECT_EQ(headless::row(top + 4), "=> " + start + "  B80000        MOV AX,0000H");
  EXPECT_EQ(headless::row(top + 5).substr(0, 3), "   ");

  // Memory from 100h: the first bytes of the program.
  headless::keys({headless::alt('m')});
  for (char c : std::string("100")) headless::keys({char_key_word(static_cast<unsigned char>(c))});
  headless::keys({BIOS_ENTER, 0x4200});
  edit_run(true);
  std::ifstream com(program, std::ios::binary);
  unsigned char first = static_cast<unsigned char>(com.get());
  char expected[16];
  std::snprintf(expected, sizeof expected, "1000:0100  %02X ", first);
  EXPECT_EQ(headless::row(top + 2).substr(0, 4), start) << "the instruction at CS:IP";
  EXPECT_EQ(headless::row(top + 3).substr(0, 14), expected);

  // One instruction: IP moves by the three bytes of MOV AX,0; the line is still 19.
  headless::keys({headless::alt('t'), 0x4200});
  edit_run(true);
  char after[8];
  std::snprintf(after, sizeof after, "%04X", static_cast<unsigned>(std::stoul(start, nullptr, 16) + 3));
  EXPECT_NE(headless::row(top + 1).find(std::string("IP=") + after), std::string::npos) << headless::row(top + 1);
  EXPECT_EQ(headless::row(0), "DEBUG: main, line 19");

  // Back to the watches, then end.
  headless::keys({headless::alt('d'), 0x4200});
  edit_run(true);
  EXPECT_EQ(headless::row(top), "Watch (main):");
  headless::keys({headless::alt('k'), 0x4200});
  edit_run(true);
  EXPECT_FALSE(debug_active());
}

}  // namespace
