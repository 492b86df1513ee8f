// The main loop on the headless screen with the real editor: menu bar, pull-downs and their last
// choices, the unsaved-changes question, File/Quit, the split and its resizing, the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "editor/buffer.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "headless.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "windows/desk.h"
#include "windows/help.h"
#include "windows/palette.h"

namespace {

std::vector<int> help_topics;
std::function<void()> on_help;
void record_help(int topic) {
  help_topics.push_back(topic);
  if (on_help) on_help();
}

constexpr uint16_t F8 = 0x4200;
constexpr uint16_t F1 = 0x3B00;

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::start();
    edit_reset_text();
    editor = EditState{};
    help_topics.clear();
    on_help = nullptr;
    help_handler = record_help;
    std::strcpy(file_name, "NONAME");
  }
  void TearDown() override {
    close_permanent_windows();
    help_handler = nullptr;
    on_help = nullptr;
    headless::start();
  }
  // The lower window's owner may have left itself current: close the three by name.
  void close_permanent_windows() {
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
  }
  void quit_keys() { headless::keys({F8, 0x2166 /* f */, 0x1071 /* q */, BIOS_ENTER}); }
  std::string top() const { return headless::text(0); }
};

TEST_F(MenuTest, TitleLineAndWindows) {
  open_permanent_windows();
  std::string title = headless::text(24);
  EXPECT_EQ("TAMRIDE:", title.substr(0, 8));
  EXPECT_EQ("F1=Help", title.substr(73, 7));
  EXPECT_EQ(palette.colors[COLOR_LOWER], headless::attr(24, 0));
  EXPECT_EQ(palette.colors[COLOR_LOWER], headless::attr(24, 79));
  EXPECT_EQ(0, desk.top_line->top);
  EXPECT_EQ(1, desk.top_line->height);
  EXPECT_EQ(1, desk.edit_window->top);
  EXPECT_EQ(23, desk.edit_window->height);
  EXPECT_EQ(24, desk.lower_window->top);
  EXPECT_EQ(desk.edit_window, window_layer.current_window);
  EXPECT_EQ(WIN_SCROLL | WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE, desk.lower_window->flags);
}

TEST_F(MenuTest, MenuBarEscapeF8AndQuit) {
  open_permanent_windows();
  std::vector<std::string> bars;
  std::vector<uint8_t> attrs;
  on_help = [&] {
    bars.push_back(top());
    attrs.push_back(headless::attr(0, 5));
  };
  headless::keys({F8, F1, BIOS_ESC, F8, F8, F1});
  quit_keys();
  EXPECT_EQ(0, main_loop());
  EXPECT_EQ(0, headless::keys_left());
  EXPECT_EQ(0, headless::starved());
  ASSERT_EQ((std::vector<int>{4, 4}), help_topics);
  std::string bar = " C)ompile  T)arget   O)ption   F)ile     K)alc     A)scii    B)rowse   L)og";
  for (const std::string& shown : bars) EXPECT_EQ(bar + std::string(80 - bar.size(), ' '), shown);
  for (int column : {1, 11, 21, 31, 41, 51, 61, 71}) EXPECT_NE(' ', bar[static_cast<size_t>(column)]) << column;
  EXPECT_EQ(palette.colors[COLOR_MENU], attrs[0]);
  // Quit leaves a blank screen in the normal colours with the cursor at the top left.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(make_cell(' ', 0x07), screen_cell(r, c)) << r << "," << c;
  EXPECT_EQ(0, headless::cursor_row());
  EXPECT_EQ(0, headless::cursor_column());
  EXPECT_EQ(nullptr, window_layer.current_window);
  EXPECT_EQ(nullptr, desk.top_line);
}

TEST_F(MenuTest, AltLettersChooseLikeLetters) {
  open_permanent_windows();
  std::string pulled;
  on_help = [&] { pulled = headless::text(3, 31, 15); };
  headless::keys({F8, headless::alt('f'), F1, BIOS_ESC, BIOS_ESC});
  quit_keys();
  EXPECT_EQ(0, main_loop());
  EXPECT_EQ("\xB3" "Configuration\xB3", pulled);
}

// F1 in a pull-down shows that menu's page; afterwards the prompts have their general page again.
TEST_F(MenuTest, F1InAPullDownShowsItsMenusPage) {
  open_permanent_windows();
  for (uint16_t letter : {char_key_word('c'), char_key_word('t'), char_key_word('f')})
    headless::keys({F8, letter, F1, BIOS_ESC, BIOS_ESC});
  quit_keys();
  EXPECT_EQ(0, main_loop());
  EXPECT_EQ((std::vector<int>{HELP_COMPILE_MENU, HELP_TARGET_MENU, HELP_FILE_MENU}), help_topics);
  EXPECT_EQ(0, menu_help_topic);
}

TEST_F(MenuTest, TargetWithoutCommandAndLastChoice) {
  open_permanent_windows();
  std::vector<std::string> rows;
  std::vector<uint8_t> attrs;
  on_help = [&] {  // the editor's help key shows what the editor put on the top line
    rows.push_back(top());
    attrs.push_back(headless::attr(0, 0));
  };
  headless::keys({F8, 0x1474 /* t */, BIOS_DOWN, BIOS_ENTER, F1});
  headless::keys({F8, 0x1474, BIOS_ENTER, F1});  // Enter at once: the menu opened on Debug
  headless::keys({F8, 0x1474, BIOS_DOWN, BIOS_ENTER, F1});
  quit_keys();
  EXPECT_EQ(0, main_loop());
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("No debugger defined", rows[0].substr(0, 19));
  EXPECT_EQ(palette.colors[COLOR_ALERT], attrs[0]);
  EXPECT_EQ("No debugger defined", rows[1].substr(0, 19));
  EXPECT_EQ("No loader defined", rows[2].substr(0, 17));
  EXPECT_EQ(2, ide.menu_choice[MENU_TARGET]);
}

// Target/Simulate with no program to run names the program and says to compile first, and runs
// nothing.
TEST_F(MenuTest, TargetBeforeAnyBuildNamesTheMissingProgram) {
  static const char simulate[] = "/bin/false";
  struct Case {
    const char* output_name;
    int steps;  // how many of the steps Compile|asm and Link|com are on, in that order
    const char* shown;
  } cases[] = {
      {"", 2, "No program 'work/prog.com': compile it first"},
      {"", 1, "No program 'work/prog.asm': compile it first"},  // Link switched off
      {"", 0, "No program 'work/prog.c': compile it first"},
      {"work/gone.com", 2, "No program 'work/gone.com': compile it first"},
  };
  for (const Case& c : cases) {
    SetUp();
    open_permanent_windows();
    std::strcpy(file_name, "work/prog.c");
    std::strcpy(ide.program_name, c.output_name);
    config.simulate_command = simulate;
    config.steps[0] = {"Compile", "asm", "cc", c.steps >= 1};
    config.steps[1] = {"Link", "com", "ld", c.steps >= 2};
    config.step_count = 2;
    std::string shown;
    on_help = [&] { shown = top(); };
    headless::keys({F8, 0x1474 /* t */, BIOS_ENTER, F1});
    quit_keys();
    EXPECT_EQ(0, main_loop());
    EXPECT_EQ(c.shown, shown.substr(0, std::strlen(c.shown))) << shown;
    TearDown();
  }
  config.step_count = 0;
  config.simulate_command = nullptr;
  ide.program_name[0] = '\0';
}

TEST_F(MenuTest, QuitWithUnsavedChanges) {
  open_permanent_windows();
  std::string question;
  on_help = [&] { question = top(); };
  headless::type("x");
  headless::keys({F8, 0x2166, 0x1071, BIOS_ENTER, F1, BIOS_ESC});  // ESC: back to the editor
  headless::keys({F8, 0x2166, BIOS_ENTER, 0x316E /* n */});     // the menu opens on Quit
  int bells_before = headless::bells();
  EXPECT_EQ(0, main_loop());
  EXPECT_EQ(0, headless::keys_left());
  EXPECT_EQ("NONAME has unsaved changes... Save now (Y/N)?", question.substr(0, 45));
  EXPECT_GT(headless::bells(), bells_before);
  EXPECT_EQ(nullptr, desk.top_line);
}

TEST_F(MenuTest, QuitSavingTheText) {
  char dir[] = "/tmp/ide_menu_test.XXXXXX";
  std::string path = std::string(mkdtemp(dir)) + "/saved.c";
  std::strcpy(file_name, path.c_str());
  open_permanent_windows();
  headless::type("hi");
  headless::keys({F8, 0x2166, 0x1071, BIOS_ENTER, 0x1579 /* y */});
  EXPECT_EQ(0, main_loop());
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("hi", text.substr(0, 2));
  EXPECT_FALSE(editor.modified);
  std::filesystem::remove_all(dir);
}

TEST_F(MenuTest, ConfigurationWithoutRoomFromTheFileMenuIsAnAlert) {
  char dir[] = "/tmp/ide_menu_cfg.XXXXXX";
  std::filesystem::path root = mkdtemp(dir);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(root);
  std::ofstream(root / "ROOM.IDE") << "TAB 6\nOPTION\nTEXT 2 Name|abc\nEND\n";
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", root.c_str());
  open_permanent_windows();
  std::string shown;
  uint8_t attr = 0;
  on_help = [&] {
    shown = top();
    attr = headless::attr(0, 0);
  };
  headless::keys({F8, 0x2166, BIOS_DOWN, BIOS_ENTER, BIOS_ENTER /* the one file */, F1});
  quit_keys();
  EXPECT_EQ(0, main_loop());  // the IDE went on and quit normally
  EXPECT_EQ("Not enough room", shown.substr(0, 15));
  EXPECT_EQ(palette.colors[COLOR_ALERT], attr);
  EXPECT_EQ(6, edit_settings.tab_width);  // what was read before the fault is in force
  EXPECT_EQ(0, headless::keys_left());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(root);
}

TEST_F(MenuTest, EnsureSplitOnce) {
  open_permanent_windows();
  ensure_split();
  EXPECT_EQ(20, desk.edit_window->height);
  EXPECT_EQ(21, desk.lower_window->top);
  EXPECT_EQ(4, desk.lower_window->height);
  EXPECT_EQ(LOWER_BROWSER, ide.lower_owner);
  desk.edit_window->height = 10;
  ide.lower_owner = LOWER_LOG;
  ensure_split();
  EXPECT_EQ(10, desk.edit_window->height);
  EXPECT_EQ(LOWER_LOG, ide.lower_owner);
}

TEST_F(MenuTest, ResizeKeepsTheSplitInRange) {
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> keys;
    int height;
  } cases[] = {
      {"down first on an unsplit screen", {BIOS_DOWN, BIOS_ESC}, 23},
      {"up twice", {BIOS_UP, BIOS_UP, BIOS_ESC}, 21},
      {"home then up", {BIOS_HOME, BIOS_UP, BIOS_UP, BIOS_ESC}, 2},
      {"end then down", {BIOS_END, BIOS_DOWN, BIOS_ESC}, 23},
      {"other keys", {0x1E61, BIOS_ESC}, 23},
  };
  for (const Case& c : cases) {
    close_permanent_windows();
    SetUp();
    open_permanent_windows();
    headless::keys(c.keys);
    resize_windows();
    EXPECT_EQ(c.height, desk.edit_window->height) << c.name;
    EXPECT_EQ(c.height + 1, desk.lower_window->top) << c.name;
    EXPECT_EQ(24 - c.height, desk.lower_window->height) << c.name;
    EXPECT_EQ(0, headless::keys_left()) << c.name;
    close_permanent_windows();
  }
  // The prompt shows while resizing (seen from the help key); ESC gives the top line back as it
  // was, text and colour (here in another colour than the prompt's).
  close_permanent_windows();
  SetUp();
  open_permanent_windows();
  ASSERT_NE(palette.colors[COLOR_TOP], palette.colors[COLOR_MENU]);
  top_line_print(palette.colors[COLOR_TOP], " C)ompile  T)arget");
  const std::string menu_bar = top();
  std::string during;
  on_help = [&] { during = top(); };
  headless::keys({BIOS_UP, F1, BIOS_ESC});
  resize_windows();
  std::string expected = "Resize: Up/Down = Increase/Decrease, Home/End = Max/Min, ESC = exit";
  EXPECT_EQ(expected + std::string(80 - expected.size(), ' '), during);
  EXPECT_EQ(menu_bar, top());
  EXPECT_EQ(palette.colors[COLOR_TOP], desk.top_line->attribute);
  EXPECT_EQ(palette.colors[COLOR_TOP], headless::attr(0, 79));
  // ESC at once changes nothing, not even the split.
  close_permanent_windows();
  SetUp();
  open_permanent_windows();
  headless::keys({BIOS_ESC});
  resize_windows();
  EXPECT_EQ(LOWER_UNSPLIT, ide.lower_owner);
  EXPECT_EQ(23, desk.edit_window->height);
}

TEST_F(MenuTest, CommandLine) {
  struct Case {
    std::vector<const char*> args;
    const char* config;
    const char* file;
  } cases[] = {
      {{"C=DOS", "hello.c"}, "DOS", "hello.c"},
      {{"c=asm"}, "asm", ""},
      {{"a.c", "b.c"}, "*", "b.c"},
      {{"C="}, "", ""},
      {{"C=one", "x.c", "C=two"}, "two", "x.c"},
      {{"CX=1"}, "*", "CX=1"},
  };
  for (const Case& c : cases) {
    reset_ide_state();
    std::strcpy(ide.work_name, "*");
    std::vector<char*> argv{const_cast<char*>("tamride")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(nullptr, read_command_line(static_cast<int>(argv.size()), argv.data()));
    EXPECT_STREQ(c.config, ide.work_name) << c.args[0];
    EXPECT_STREQ(c.file, file_name) << c.args[0];
  }
  std::string longest(64, 'n'), too_long(65, 'n');
  char* fits[] = {const_cast<char*>("tamride"), longest.data()};
  EXPECT_EQ(nullptr, read_command_line(2, fits));
  EXPECT_EQ(longest, file_name);
  char* cut[] = {const_cast<char*>("tamride"), too_long.data()};
  EXPECT_EQ(too_long.data(), read_command_line(2, cut));

  // The configuration name is refused the same way, also when a file name follows it.
  std::string config_fits = "C=" + std::string(64, 'c'), config_cut = "C=" + std::string(65, 'c');
  char* config_ok[] = {const_cast<char*>("tamride"), config_fits.data()};
  EXPECT_EQ(nullptr, read_command_line(2, config_ok));
  EXPECT_EQ(std::string(64, 'c'), ide.work_name);
  char* config_long[] = {const_cast<char*>("tamride"), config_cut.data(), const_cast<char*>("x.c")};
  EXPECT_EQ(config_cut.data(), read_command_line(3, config_long));
}

}  // namespace
