// Target/Debug on the headless screen, through its keys: breakpoints that land together, marks
// that follow the text, the run keys without a session, the running top line, the lower
// window's views (watches that scroll, memory, calls, breakpoints) and the debugger's prompts.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../debug/debug_fixture.h"
#include "editor_fixture.h"
#include "editor/buffer.h"
#include "shell/debug_session.h"
#include "windows/desk.h"
#include "windows/palette.h"

namespace {

constexpr uint16_t F8 = 0x4200;   // FUN: back from the editor loop
constexpr uint16_t F5 = 0x3F00;   // DLI: delete the line

// Lines are numbered in the comments: the tests go to them by number.
constexpr const char* views_source =
    "struct item { int val; struct item *next; };\n"  // 1
    "int total;\n"                                    // 2
    "char name[8] = \"abc\";\n"                       // 3
    "struct item *head;\n"                            // 4
    "int step(n)\n"                                   // 5
    "int n;\n"                                        // 6
    "{\n"                                             // 7
    "    int r;\n"                                    // 8
    "    r = n * 2;\n"                                // 9
    "    total = total + r;\n"                        // 10
    "    return r;\n"                                 // 11
    "}\n"                                             // 12
    "\n"                                              // 13
    "int main()\n"                                    // 14
    "{\n"                                             // 15
    "    int i;\n"                                    // 16
    "    int k;\n"                                    // 17
    "    for (i = 0; i < 12; i = i + 1)\n"            // 18
    "        step(i);\n"                              // 19
    "    k = total / 2;\n"                            // 20
    "    return k;\n"                                 // 21
    "}\n";                                            // 22

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint16_t> to_line(unsigned line) {
  std::vector<uint16_t> keys{BIOS_CTRL_PGUP};
  for (unsigned i = 1; i < line; ++i) keys.push_back(BIOS_DOWN);
  return keys;
}

// Keys that type `text` into a field, then Enter.
std::vector<uint16_t> typed(const std::string& text) {
  std::vector<uint16_t> keys;
  for (unsigned char c : text) keys.push_back(char_key_word(c));
  keys.push_back(BIOS_ENTER);
  return keys;
}

uint16_t alt(char letter) { return headless::alt(letter); }

class DebugViews : public debug_test::BuiltProgram {
 protected:
  void TearDown() override {
    debug_forget();
    BuiltProgram::TearDown();
  }
  // Builds the sources; the first is the edited text.
  void open(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string program = build_sources(files);
    ASSERT_FALSE(program.empty());
    edtest::open_windows();
    debug_forget();
    edtest::set_text(files.front().second);
    std::snprintf(ide.program_name, sizeof ide.program_name, "%s", program.c_str());
    std::snprintf(file_name, sizeof file_name, "%s", files.front().first.c_str());
  }
  void press(const std::vector<uint16_t>& keys) {
    for (uint16_t key : keys) headless::keys({key});
    headless::keys({F8});
    edit_run(true);
  }
  static std::string top() { return headless::row(0); }
  static unsigned line_number_of_cursor() { return count_lf(1, editor.cur_line) + 1; }
  static std::vector<std::string> rows_in(uint8_t attribute) {
    std::vector<std::string> rows;
    Window* w = desk.edit_window;
    for (int r = w->top; r < w->top + w->height; ++r)
      if (headless::attr(r, 0) == attribute) rows.push_back(headless::row(r));
    return rows;
  }
  static std::vector<std::string> marked() {
    return rows_in(static_cast<uint8_t>((palette.colors[COLOR_TOP] & 0x0F) << 4 | 0x0F));
  }
  static std::vector<std::string> breakpoint_rows() {
    return rows_in(static_cast<uint8_t>(palette.colors[COLOR_ALERT] << 4 | palette.colors[COLOR_ALERT] >> 4));
  }
  static std::vector<std::string> lower() {
    std::vector<std::string> rows;
    Window* w = desk.lower_window;
    for (int r = w->top; r < w->top + w->height; ++r) rows.push_back(headless::row(r));
    return rows;
  }
  static bool lower_has(const std::string& row) {
    for (const std::string& r : lower())
      if (r == row) return true;
    return false;
  }
  unsigned public_address(const std::string& name) {
    std::ifstream debug_file(dir / "prog.dbg");
    std::string line;
    while (std::getline(debug_file, line))
      if (line.rfind("public " + name + " ", 0) == 0) return std::stoul(line.substr(8 + name.size()), nullptr, 16);
    return 0;
  }
};

#define EXPECT_LOWER_HAS(row) EXPECT_TRUE(lower_has(row)) << "no row \"" << (row) << "\" in\n" << testing::PrintToString(lower())

// Breakpoints on a function's "{" and on its declaration both land on its first statement: they
// are one breakpoint there, which stops the program.
TEST_F(DebugViews, TwoBreakpointsThatLandOnOneStatementAreOne) {
  open({{"views.c", views_source}});
  press(to_line(7) + std::vector<uint16_t>{alt('b')} + to_line(8) + std::vector<uint16_t>{alt('b')});
  EXPECT_EQ(breakpoint_rows(), (std::vector<std::string>{"{", "    int r;"})) << "as set, before a session";
  press({alt('g')});
  EXPECT_EQ(top(), "Breakpoint: step, line 9");
  EXPECT_EQ(marked(), std::vector<std::string>{"    r = n * 2;"});
  EXPECT_LOWER_HAS("  n = 0");
  // One more on the "{" while the session runs: it is there already.
  press(to_line(7) + std::vector<uint16_t>{alt('b')});
  EXPECT_EQ(top(), "A breakpoint is already on line 9");
  press({alt('g')});
  EXPECT_EQ(top(), "Breakpoint: step, line 9");
  EXPECT_LOWER_HAS("  n = 1");
}

// Lines inserted and deleted above the marked line and a breakpoint: both stay on their text,
// and the top line says that the source is no longer the program's. A breakpoint whose line is
// deleted is gone.
TEST_F(DebugViews, MarksAndBreakpointsMoveWithTheText) {
  open({{"views.c", views_source}});
  press(to_line(9) + std::vector<uint16_t>{alt('b')} + to_line(11) + std::vector<uint16_t>{alt('b')});
  press({alt('g')});
  EXPECT_EQ(top(), "Breakpoint: step, line 9");
  // A new line above everything, typed at the start of line 1.
  press(std::vector<uint16_t>{BIOS_CTRL_PGUP, BIOS_ENTER});
  EXPECT_EQ(marked(), std::vector<std::string>{"    r = n * 2;"});
  EXPECT_EQ(breakpoint_rows(), std::vector<std::string>{"    return r;"});
  EXPECT_EQ(headless::row(1 + 9), "    r = n * 2;") << "the marked text is on line 10 now";
  press({alt('o')});
  EXPECT_EQ(top(), "DEBUG: step, line 11 (source changed since the build)");
  EXPECT_EQ(marked(), std::vector<std::string>{"    total = total + r;"});
  // The breakpoint's line deleted (line 12 now): the breakpoint goes with it.
  press(to_line(12) + std::vector<uint16_t>{F5});
  EXPECT_EQ(breakpoint_rows(), std::vector<std::string>{"    r = n * 2;"});
  EXPECT_EQ(marked(), std::vector<std::string>{"    total = total + r;"});
  press({alt('g')});
  EXPECT_EQ(top(), "Breakpoint: step, line 10 (source changed since the build)");
  EXPECT_LOWER_HAS("  n = 1");
}

// Without a session, the cursor's line is where the run goes.
TEST_F(DebugViews, RunToTheCursorStartsTheSessionAndRunsOn) {
  open({{"views.c", views_source}});
  press(to_line(20) + std::vector<uint16_t>{alt('c')});
  EXPECT_EQ(top(), "DEBUG: main, line 20");
  EXPECT_EQ(marked(), std::vector<std::string>{"    k = total / 2;"});
  EXPECT_EQ(line_number_of_cursor(), 20u);
  EXPECT_LOWER_HAS("  i = 12");
}

// A back end whose keys come from a queue only when some are there, and which keeps the top
// row of every frame it presents and the screen at every key it hands out.
struct WatchingBackend : ScreenBackend {
  std::deque<uint16_t> queue;
  std::vector<std::string> presented_tops;
  std::vector<std::vector<uint16_t>> screens;
  void present() override { presented_tops.push_back(headless::row(0)); }
  bool key_waiting() override { return !queue.empty(); }
  uint16_t read_key() override {
    screens.emplace_back(std::begin(screen.cells), std::end(screen.cells));
    if (queue.empty()) std::abort();  // a widget waits for keys the test did not give
    uint16_t word = queue.front();
    queue.pop_front();
    return word;
  }
  void wait_input(int) override {}
  void bell() override {}
};

struct Watching {
  WatchingBackend backend;
  Watching() { set_screen_backend(&backend); }
  ~Watching() { set_screen_backend(nullptr); }
};

// While the program runs the top line says so, with the key that pauses it.
TEST_F(DebugViews, TheTopLineShowsThatTheProgramRuns) {
  open({{"spin.c", "int count;\n\nint main()\n{\n    for (;;)\n        count = count + 1;\n}\n"}});
  Watching watching;
  watching.backend.queue = {alt('g'), alt('k'), F8};
  edit_run(true);
  EXPECT_EQ(top().rfind("Stopped: main, line ", 0), 0u) << top();
  bool shown = false;
  for (const std::string& t : watching.backend.presented_tops) shown = shown || t == "Running... !K pauses the program";
  EXPECT_TRUE(shown) << testing::PrintToString(watching.backend.presented_tops);
  watching.backend.queue = {alt('k'), F8};
  edit_run(true);
  EXPECT_EQ(top(), "Debugging ended: the program was stopped");
}

// More watches than rows: the header says which are shown and the key that scrolls; in the
// lower window the arrows and End reach the others.
TEST_F(DebugViews, TheWatchWindowScrolls) {
  open({{"views.c", views_source}});
  press({alt('i')});
  const std::vector<std::string> names = {"total", "name", "head", "i + 1", "k - 1", "total * 2", "name[1]", "step"};
  for (const std::string& name : names) press(std::vector<uint16_t>{alt('w')} + typed(name));
  // i and k, then eight watches: ten items in the seven rows below the header.
  const std::string hint = "1-7 of 10, !P scrolls";
  EXPECT_EQ(lower().front(), "Watch (main):" + std::string(80 - 13 - hint.size(), ' ') + hint);
  EXPECT_FALSE(lower_has("  step = " + std::string()));
  press({alt('p'), BIOS_END, BIOS_ESC});
  EXPECT_NE(lower().front().find("4-10 of 10"), std::string::npos) << lower().front();
  char step[8];
  std::snprintf(step, sizeof step, "0x%04X", public_address("_step"));
  EXPECT_LOWER_HAS("  step = " + std::string(step));
  EXPECT_LOWER_HAS("  name = \"abc\"");
  // Del drops the watch chosen (the last); the locals are not the user's to drop.
  press({alt('p'), BIOS_END, BIOS_DELETE, BIOS_HOME, BIOS_DELETE, BIOS_ESC});
  EXPECT_EQ(lower()[1], "  i = 0") << "Home went back to the first item";
  press({alt('p'), BIOS_END, BIOS_ESC});
  EXPECT_EQ(lower().back(), "  name[1] = 98 'b'");
  EXPECT_FALSE(lower_has("  step = " + std::string(step)));
}

// "Memory at" takes names first and hexadecimal that cannot be a name; Evaluate refuses text it
// cannot read whole and members of a pointer.
TEST_F(DebugViews, MemoryAtNamesFirstAndEvaluateRefusesWhatItCannotRead) {
  open({{"views.c", views_source}});
  press({alt('i')});
  char expected[16];
  std::snprintf(expected, sizeof expected, "1000:%04X", public_address("_name"));
  press(std::vector<uint16_t>{alt('m')} + typed("name"));
  const int top_row = desk.lower_window->top;
  EXPECT_EQ(headless::row(top_row + 3).substr(0, 9), expected);
  EXPECT_EQ(headless::row(top_row + 3).substr(11, 8), "61 62 63") << "abc";
  press(std::vector<uint16_t>{alt('m')} + typed("0a"));
  EXPECT_EQ(headless::row(top_row + 3).substr(0, 9), "1000:000A");
  press(std::vector<uint16_t>{alt('m')} + typed("0B800:0"));
  EXPECT_EQ(headless::row(top_row + 3).substr(0, 9), "B800:0000");
  press(std::vector<uint16_t>{alt('m')} + typed("0040:6C"));
  EXPECT_EQ(headless::row(top_row + 3).substr(0, 9), "0040:006C");
  press(std::vector<uint16_t>{alt('m')} + typed("nosuch"));
  EXPECT_EQ(top(), "unknown name nosuch");
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"12abc", "bad number 12abc"},
      {"0x", "bad number 0x"},
      {"head.val", ". needs a structure: this is a pointer, which takes ->"},
      {"name", "name = \"abc\""},
      {"step != 0 && 'a' == 97", "step != 0 && 'a' == 97 = 1"},
      {"I + 1", "unknown name I"},
  };
  for (const auto& c : cases) {
    press(std::vector<uint16_t>{alt('e'), BIOS_PGUP} + typed(c.text));
    EXPECT_EQ(top(), c.shown);
  }
}

// Evaluate changes a value with "=": memory, an array element, a register; the watches show it.
TEST_F(DebugViews, EvaluateChangesValues) {
  open({{"views.c", views_source}});
  press(to_line(20) + std::vector<uint16_t>{alt('c'), alt('w')} + typed("total"));
  EXPECT_LOWER_HAS("  total = 132");
  press(std::vector<uint16_t>{alt('e')} + typed("total = 500"));
  EXPECT_EQ(top(), "total = 500 (now 500)");
  EXPECT_LOWER_HAS("  total = 500");
  press(std::vector<uint16_t>{alt('e')} + typed("name[0] = 'x'"));
  EXPECT_EQ(top(), "name[0] = 'x' (now 120 'x')");
  press(std::vector<uint16_t>{alt('e')} + typed("name"));
  EXPECT_EQ(top(), "name = \"xbc\"");
  press(std::vector<uint16_t>{alt('e')} + typed("name = 1"));
  EXPECT_EQ(top(), "an array cannot be assigned: change its elements");
  press(std::vector<uint16_t>{alt('e')} + typed("CX = 0x1234"));
  press({alt('d')});
  EXPECT_NE(headless::row(desk.lower_window->top).find("CX=1234"), std::string::npos);
  press({alt('g')});
  EXPECT_EQ(top(), "Program ended with exit code 250") << "k = 500 / 2, as a status byte";
}

// The debugger's fields keep their last text until a character is typed, which starts anew;
// the editing keys edit the old text.
TEST_F(DebugViews, PromptsReplaceTheirOldTextWhenTyping) {
  open({{"views.c", views_source}});
  press(to_line(20) + std::vector<uint16_t>{alt('c')});
  press(std::vector<uint16_t>{alt('e')} + typed("total"));
  EXPECT_EQ(top(), "total = 132");
  press(std::vector<uint16_t>{alt('e')} + typed("i"));
  EXPECT_EQ(top(), "i = 12") << "the field did not start anew";
  press(std::vector<uint16_t>{alt('e'), BIOS_END} + typed("+1"));
  EXPECT_EQ(top(), "i+1 = 13");
  press(std::vector<uint16_t>{alt('e'), BIOS_DELETE} + typed(""));
  EXPECT_EQ(top(), "+1 = 1");
  press(std::vector<uint16_t>{alt('e'), char_key_word('k'), BIOS_ESC});
  EXPECT_EQ(top(), "EDIT: views.c") << "ESC evaluates nothing";
}

// The breakpoint list: one by a function's name before the session, shown on its line once the
// session has it; a condition; hits counted; disabled; deleted. And one by address.
TEST_F(DebugViews, TheBreakpointList) {
  open({{"views.c", views_source}});
  press(std::vector<uint16_t>{alt('l'), BIOS_INSERT} + typed("step") + std::vector<uint16_t>{BIOS_ESC});
  EXPECT_EQ(top(), "Breakpoint at step: set when the program starts");
  press({alt('g')});
  EXPECT_EQ(top(), "Breakpoint: step, line 9");
  EXPECT_EQ(breakpoint_rows(), std::vector<std::string>{});  // the marked line covers it
  press(std::vector<uint16_t>{alt('l'), char_key_word('c')} + typed("n == 5") + std::vector<uint16_t>{BIOS_ESC});
  EXPECT_LOWER_HAS("  on  views.c line 9  hits 1  if n == 5");
  press({alt('g')});
  EXPECT_EQ(top(), "Breakpoint: step, line 9");
  EXPECT_LOWER_HAS("  n = 5");
  press(std::vector<uint16_t>{alt('l'), char_key_word('h')} + typed("3") + std::vector<uint16_t>{char_key_word('c')} +
        typed("n > 5") + std::vector<uint16_t>{BIOS_ESC});
  press({alt('g')});  // hits go on from 2: n = 6 is hit 3
  EXPECT_LOWER_HAS("  n = 6");
  press({alt('l'), char_key_word(' '), BIOS_ESC});
  EXPECT_LOWER_HAS("  off views.c line 9  hits 3  if n > 5  from hit 3");
  // By address: step's second instruction, in hexadecimal beginning with a digit.
  char address[8], shown[8];
  std::snprintf(address, sizeof address, "0%X", public_address("_step") + 1);
  std::snprintf(shown, sizeof shown, "%04X", public_address("_step") + 1);
  press(std::vector<uint16_t>{alt('l'), BIOS_INSERT} + typed(address) + std::vector<uint16_t>{BIOS_ESC});
  press({alt('g')});
  EXPECT_EQ(top().rfind("Breakpoint: " + std::string(shown) + "  89E5          MOV BP,SP", 0), 0u) << top();
  press({alt('l'), BIOS_DOWN, BIOS_DELETE, BIOS_HOME, BIOS_DELETE, BIOS_ESC});
  EXPECT_EQ(lower().front(), "Breakpoints: none");
  press({BIOS_ESC, alt('g')});
  EXPECT_EQ(top(), "Program ended with exit code 66");
}

// The active calls with their arguments; one of them gives the watch window its variables.
TEST_F(DebugViews, TheCallsAndACallersVariables) {
  open({{"views.c", views_source}});
  press(to_line(11) + std::vector<uint16_t>{alt('c'), alt('a'), BIOS_ESC});
  EXPECT_EQ(lower()[0], "Calls (innermost first):");
  EXPECT_EQ(lower()[1], "  > #0 step(n = 0)  line 11");
  EXPECT_EQ(lower()[2], "    #1 main()  line 19");
  press({alt('a'), BIOS_DOWN, BIOS_ENTER});
  EXPECT_EQ(lower()[0], "Watch (main, call 1):");
  EXPECT_LOWER_HAS("  i = 0");
  EXPECT_EQ(line_number_of_cursor(), 19u) << "the cursor goes to the call";
  EXPECT_EQ(top(), "DEBUG: step, line 11") << "the program stays where it is";
  press({alt('o')});
  EXPECT_EQ(lower()[0], "Watch (step):") << "a step shows the innermost call again";
}

// The program's screen as its video memory has it, text written by the BIOS included, and
// still there after the program ended with what it printed last.
TEST_F(DebugViews, TheProgramsScreenStaysViewableAfterItEnds) {
  open({{"screen.c",
         "#include <dos.h>\n#include <stdio.h>\n\nint main()\n{\n"
         "    int86(0x10, 0x0200, 0, 0, 0x050A);\n"  // the cursor to row 5, column 10
         "    int86(0x10, 0x0941, 0x001E, 3, 0);\n"  // three A, yellow on blue
         "    int86(0x10, 0x0200, 0, 0, 0x0700);\n"  // row 7, column 0
         "    printf(\"last words\\n\");\n"
         "    return 0;\n}\n"}});
  press({alt('i'), alt('g')});
  EXPECT_EQ(top(), "Program ended with exit code 0");
  Watching watching;
  watching.backend.queue = {alt('v'), BIOS_ENTER, F8};
  edit_run(true);
  ASSERT_GE(watching.backend.screens.size(), 2u);
  const std::vector<uint16_t>& shown = watching.backend.screens[1];
  EXPECT_EQ(shown[5 * 80 + 10], 0x1E41);
  EXPECT_EQ(shown[5 * 80 + 12], 0x1E41);
  std::string words;
  for (int c = 0; c < 10; ++c) words += static_cast<char>(shown[7 * 80 + c] & 0xFF);
  EXPECT_EQ(words, "last words") << "printed after the last stop, where the cursor was";
  EXPECT_EQ(shown[7 * 80] >> 8, 0x07);
}

// Two headers of one name: the compiler took the one beside the file it compiled (src/two.h),
// not the one in the current directory, and the lower window shows the same one.
TEST_F(DebugViews, AnIncludedFileIsFoundAsTheCompilerFoundIt) {
  const std::string main_source = "#include \"two.h\"\n\nint main()\n{\n    return half(84);\n}\n";
  open({{"src/main.c", main_source},
        {"two.h", "/* not this one */\nint half(v)\nint v;\n{\n    return 0;\n}\n"},
        {"src/two.h", "/* the one compiled */\nint half(v)\nint v;\n{\n    return v / 2;\n}\n"}});
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  press({alt('i'), alt('i')});
  EXPECT_EQ(top(), "DEBUG: half, two.h line 5");
  EXPECT_EQ(lower()[1], "two.h:5        return v / 2;");
  press({alt('g')});
  EXPECT_EQ(top(), "Program ended with exit code 42");
  std::filesystem::current_path(before);
}

// A static of one name in two modules: each function sees its own module's.
TEST_F(DebugViews, EvaluateFindsTheStaticOfTheCurrentModule) {
  open({{"main.c", "static int hidden = 227;\n\nint main()\n{\n    int r;\n    r = get_a();\n    return hidden - r;\n}\n"},
        {"a.c", "static int hidden = 111;\n\nint get_a()\n{\n    return hidden;\n}\n"}});
  press(std::vector<uint16_t>{alt('i'), alt('e')} + typed("hidden"));
  EXPECT_EQ(top(), "hidden = 227");
  press(std::vector<uint16_t>{alt('i'), alt('e'), BIOS_ENTER});
  EXPECT_EQ(top(), "hidden = 111") << "in get_a of a.c";
  press(std::vector<uint16_t>{alt('f'), alt('e'), BIOS_ENTER});
  EXPECT_EQ(top(), "hidden = 227") << "back in main";
}

}  // namespace
