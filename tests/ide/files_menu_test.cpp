// The main loop with the added settings: the File menu and the settings list as they were while
// the settings are off, and the entries each setting adds; several files through File/Load,
// File/Files, File/Close file and the question of File/Quit about every changed file; the recent
// files of File/Recent files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/documents.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "editor_fixture.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "shell/saved_settings.h"
#include "shell/startup.h"
#include "windows/help.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t F8 = 0x4200, F1 = 0x3B00;

std::function<void()> on_help;
void record_help(int) {
  if (on_help) on_help();
}

uint16_t key(char c) { return char_key_word(static_cast<unsigned char>(c)); }

class FilesMenu : public edtest::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    // The three windows as start-up opens them, on a fresh state.
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
    documents_reset();
    edtest::set_text("");
    std::strcpy(file_name, "NONAME");
    help_handler = record_help;
    on_help = nullptr;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    saved_xdg = xdg ? xdg : "";
    had_xdg = xdg != nullptr;
    setenv("XDG_CONFIG_HOME", (fs::path(directory) / "config").c_str(), 1);
    recent_reset();
    open_permanent_windows();
  }
  void TearDown() override {
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
    help_handler = nullptr;
    on_help = nullptr;
    if (had_xdg)
      setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    recent_reset();
    documents_reset();
    reset_ide_state();
    reset_configuration();
    ScratchDirectoryTest::TearDown();
  }
  // Loads a configuration of these lines from the scratch directory.
  void configure(const std::string& lines) {
    write_file("T.IDE", lines);
    ASSERT_EQ(load_configuration("T", "$r"), 0) << (desk.message ? desk.message : "");
    desk.message = nullptr;
  }
  static void type(const std::string& text) {
    for (char c : text) headless::keys({c == '\n' ? static_cast<uint16_t>(BIOS_ENTER) : key(c)});
  }
  // The rows of the screen from `first` to `last`, the columns of a pull-down at column 31.
  static std::vector<std::string> rows(int first, int last, int column, int width) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) out.push_back(headless::text(r, column, width));
    return out;
  }
  // Quits with the keys of the answers to the questions that come.
  void quit(std::initializer_list<uint16_t> answers = {}) {
    headless::keys({F8, key('f'), key('q'), BIOS_ENTER});
    headless::keys(answers);
  }
  std::string saved_xdg;
  bool had_xdg = false;
};

TEST_F(FilesMenu, WithTheSettingsOffTheMenuAndTheListAreAsTheyWere) {
  std::vector<std::string> file_menu, settings;
  int probe = 0;
  on_help = [&] {
    if (probe++ == 0)
      file_menu = rows(1, 9, 31, 15);
    else
      settings = rows(1, 14, 21, 27);
  };
  headless::keys({F8, key('f'), F1, BIOS_ESC, key('o'), F1, BIOS_ESC});
  quit();
  EXPECT_EQ(main_loop(), 0);
  const std::vector<std::string> expected_file = {
      "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
      "\xB3Load         \xB3", "\xB3" "Configuration\xB3", "\xB3" "DOS Shell    \xB3", "\xB3Save         \xB3",
      "\xB3Save as      \xB3", "\xB3Quit         \xB3",
      "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9", "               "};
  EXPECT_EQ(file_menu, expected_file);
  ASSERT_EQ(settings.size(), 14u);
  EXPECT_EQ(settings[11], "\xBAUpload linefeeds : YES   \xBA");
  EXPECT_EQ(settings[12].substr(0, 1), "\xC8") << "the list ends after the original entries";
  EXPECT_EQ(headless::keys_left(), 0);
}

TEST_F(FilesMenu, EachSettingAddsItsEntries) {
  struct Case {
    const char* settings;
    std::vector<std::string> file_entries;  // between Save as and Quit
    std::vector<std::string> list_entries;  // after Upload linefeeds
  } cases[] = {
      {"FILES 1", {"Files", "Close file", "Project"}, {}},
      {"RECENT 5", {"Recent files"}, {}},
      {"GOTO 1", {"Go to line"}, {}},
      {"CONTEXT 2", {}, {"Context lines    : 2"}},
      {"SAVE 1", {}, {"Save settings", "Forget settings"}},
      {"FILES 1 RECENT 9 GOTO 1 CONTEXT 3 SAVE 1",
       {"Files", "Close file", "Project", "Recent files", "Go to line"},
       {"Context lines    : 3", "Save settings", "Forget settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    reset_configuration();
    ide.several_files = ide.goto_entry = false;
    ide.recent_files = 0;
    configure(std::string("SETTINGS ") + c.settings + "\n");
    std::vector<std::string> file_menu, settings;
    int probe = 0;
    on_help = [&] {
      if (probe++ == 0)
        for (int r = 2; r < 24 && headless::text(r, 31, 1) == "\xB3"; ++r) {
          std::string entry = headless::text(r, 32, 20);
          file_menu.push_back(entry.substr(0, entry.find_first_of("\xB3")));
        }
      else
        for (int r = 2; r < 24 && headless::text(r, 21, 1) == "\xBA"; ++r) {
          std::string entry = headless::text(r, 22, 40);
          entry = entry.substr(0, entry.find_first_of("\xBA"));
          while (!entry.empty() && entry.back() == ' ') entry.pop_back();
          settings.push_back(entry);
        }
    };
    headless::keys({F8, key('f'), F1, BIOS_ESC, key('o'), F1, BIOS_ESC});
    quit();
    EXPECT_EQ(main_loop(), 0);
    std::vector<std::string> expected_file = {"Load", "Configuration", "DOS Shell", "Save", "Save as"};
    for (const std::string& e : c.file_entries) expected_file.push_back(e);
    expected_file.push_back("Quit");
    for (std::string& e : file_menu)
      while (!e.empty() && e.back() == ' ') e.pop_back();
    EXPECT_EQ(file_menu, expected_file);
    ASSERT_GE(settings.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(settings.begin() + 11, settings.end()), c.list_entries);
    open_permanent_windows();
  }
}

TEST_F(FilesMenu, TheSettingsWordsAndTheirLimits) {
  struct Case {
    const char* line;
    const char* message;  // null: loads
  } cases[] = {
      {"SETTINGS FILES 1 SEARCH 1 GOTO 1", nullptr},
      {"SETTINGS CONTEXT 99 RECENT 9", nullptr},
      {"SETTINGS CONTEXT 100", "Config limit exceeded: context lines\a"},
      {"SETTINGS CONTEXT -1", "Config limit exceeded: context lines\a"},
      {"SETTINGS RECENT 10", "Config limit exceeded: recent files\a"},
      {"SETTINGS RECENTS 1", "Unknown setting: RECENTS\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    reset_configuration();
    write_file("W.IDE", std::string(c.line) + "\n");
    desk.message = nullptr;
    const int result = load_configuration("W", "$r");
    EXPECT_EQ(result, c.message ? -1 : 0);
    EXPECT_EQ(desk.message ? desk.message : "", std::string(c.message ? c.message : ""));
  }
  reset_configuration();
  write_file("W.IDE", "SETTINGS FILES 1 SEARCH 1 GOTO 1 CONTEXT 4 RECENT 2\n");
  ASSERT_EQ(load_configuration("W", "$r"), 0);
  EXPECT_TRUE(ide.several_files);
  EXPECT_TRUE(edit_settings.search_more);
  EXPECT_TRUE(ide.goto_entry);
  EXPECT_EQ(edit_settings.context_lines, 4);
  EXPECT_EQ(settings_table[SETTING_CONTEXT_LINES].value, 4);
  EXPECT_EQ(ide.recent_files, 2);
  // A later configuration keeps them, as it keeps the other settings, unless it says otherwise.
  write_file("W.IDE", "SETTINGS FILES 0\n");
  ASSERT_EQ(load_configuration("W", "$r"), 0);
  EXPECT_FALSE(ide.several_files);
  EXPECT_TRUE(edit_settings.search_more);
}

TEST_F(FilesMenu, SeveralFilesAreLoadedSwitchedClosedAndAskedAboutOnQuit) {
  write_file("a.c", "a\n");
  write_file("b.c", "b\n");
  write_file("c.c", "c\n");
  ide.several_files = true;
  std::vector<std::string> questions, shown;
  std::vector<std::string> files_list;
  on_help = [&] {
    const std::string top = headless::row(0);
    if (top.find("unsaved changes") != std::string::npos) {
      questions.push_back(top);
      shown.push_back(edtest::edit_row(0));
    } else {
      files_list = rows(2, 4, 32, 5);
    }
  };
  // Load a.c, change it; load b.c beside it, change it; load c.c and close it (unchanged: no
  // question), which makes b.c current.
  headless::keys({F8, key('f'), key('l'), BIOS_ENTER});
  type("a.c\n1");
  headless::keys({F8, key('f'), key('l'), BIOS_ENTER});
  type("b.c\n2");
  headless::keys({F8, key('f'), key('l'), BIOS_ENTER});
  type("c.c\n");
  headless::keys({F8, key('f'), key('f'), BIOS_DOWN, BIOS_ENTER});
  // File/Files: the two, the changed ones marked, b.c chosen; Up and Enter make a.c current.
  headless::keys({F8, key('f'), key('f'), BIOS_ENTER, F1, BIOS_UP, BIOS_ENTER});
  type("x");
  // Quit: a.c (Y saves it), then b.c: ESC stays in the IDE.
  quit({F1, key('y'), F1, BIOS_ESC});
  // Quit again: only b.c is asked about now; N lets it go.
  quit({F1, key('n')});
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(headless::keys_left(), 0);
  EXPECT_EQ(files_list, (std::vector<std::string>{"a.c *", "b.c *", "\xC4\xC4\xC4\xC4\xC4"}));
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0].substr(0, 45), "a.c has unsaved changes... Save now (Y/N)?");
  EXPECT_EQ(questions[1].substr(0, 45), "b.c has unsaved changes... Save now (Y/N)?");
  EXPECT_EQ(questions[2].substr(0, 45), "b.c has unsaved changes... Save now (Y/N)?");
  EXPECT_EQ(shown[0], "1xa") << "the file asked about is shown, its cursor where it was";
  EXPECT_EQ(shown[1], "2b");
  EXPECT_EQ(read_file("a.c"), "1xa\n");
  EXPECT_EQ(read_file("b.c"), "b\n");
}

TEST_F(FilesMenu, RecentFilesListTheFilesEditedLast) {
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) write_file(name, std::string(name) + "\n");
  ide.recent_files = 3;
  std::vector<std::string> list;
  on_help = [&] { list = rows(2, 4, 32, 5); };
  for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) {
    headless::keys({F8, key('f'), key('l'), BIOS_ENTER});
    type(std::string(name) + "\n");
  }
  // The list, then its third entry.
  headless::keys({F8, key('f'), key('r'), BIOS_ENTER, F1, key('3'), BIOS_ENTER});
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(headless::keys_left(), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"1 d.c", "2 c.c", "3 b.c"}));
  EXPECT_STREQ(file_name, "b.c");
  const std::string here = fs::canonical(directory).string() + "/";
  EXPECT_EQ(read_file("config/tamrix/recent"),
            "REM TAMRIDE: the files edited last, the last first\nFILE " + here + "b.c\nFILE " + here + "d.c\nFILE " +
                here + "c.c\nFILE " + here + "a.c\n");

  // A list that does not read is said and never written over.
  write_file("config/tamrix/recent", "FILE /x.c\nfiles /y.c\n");
  recent_reset();
  open_permanent_windows();
  headless::keys({F8, key('f'), key('l'), BIOS_ENTER});
  type("a.c\n");
  std::string top;
  on_help = [&] { top = headless::row(0); };
  headless::keys({F1});
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_NE(top.find("recent line 2: unknown line FILES"), std::string::npos) << top;
  EXPECT_EQ(read_file("config/tamrix/recent"), "FILE /x.c\nfiles /y.c\n");
}

}  // namespace
