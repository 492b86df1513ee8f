// The desk tools, dialogs and the browser reached from the real main loop: what each one's result
// does to the menu bar, and the calculator's result typed into the edited text.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/browser.h"
#include "editor/buffer.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "headless.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "tools/ascii_chart.h"
#include "tools/calculator.h"
#include "windows/desk.h"

namespace {

constexpr uint16_t F8 = 0x4200;

class DeskMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::start();
    edit_reset_text();
    editor = EditState{};
    calc_state = CalcState{};
    chart_base = 0x20;
    browse_reset();
    std::strcpy(file_name, "NONAME");
    open_permanent_windows();
  }
  void TearDown() override {
    browse_reset();
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
    headless::start();
  }
  // File/Quit, answering N when the text was changed.
  void quit() {
    headless::keys({F8, char_key_word('f'), char_key_word('q'), BIOS_ENTER});
    headless::keys({char_key_word('n')});
  }
  static std::string text() {
    return std::string(reinterpret_cast<const char*>(edit_buffer) + 1, editor.text_end - 1);
  }
};

TEST_F(DeskMenu, CalculatorResultIsTypedIntoTheText) {
  headless::keys({F8, char_key_word('k')});
  headless::type("2*3");
  headless::keys({BIOS_ENTER});
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(text().substr(0, 1), "6");
}

TEST_F(DeskMenu, EscAtOnceKeepsTheMenuBarUp) {
  // K and ESC: the bar stays, so A opens the chart; ESC there too; ESC at the bar: the editor,
  // where x is typed.
  headless::keys({F8, char_key_word('k'), BIOS_ESC, char_key_word('a'), BIOS_ESC, BIOS_ESC});
  headless::type("x");
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(text().substr(0, 1), "x");
}

TEST_F(DeskMenu, ChartUsedReturnsToTheEditor) {
  headless::keys({F8, headless::alt('a'), BIOS_DOWN, BIOS_ESC});
  headless::type("y");
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(text().substr(0, 1), "y");
  EXPECT_EQ(chart_base, 0x21);
}

TEST_F(DeskMenu, SettingsTabWidthReachesEditorAndBrowser) {
  headless::keys({F8, char_key_word('o'), BIOS_DOWN, BIOS_ENTER, BIOS_PGUP});
  headless::type("8\n");
  headless::keys({BIOS_ESC});
  headless::type("z");
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(edit_settings.tab_width, 8);
  EXPECT_EQ(edit_settings.browse_tab_width, 8);
  EXPECT_EQ(text().substr(0, 1), "z") << "an entry was changed: back to the editor";
}

TEST_F(DeskMenu, SettingsLeftAtOnceKeepsTheMenuBar) {
  headless::keys({F8, char_key_word('o'), BIOS_ESC, char_key_word('k'), BIOS_ESC, BIOS_ESC});
  headless::type("w");
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(text().substr(0, 1), "w");
  EXPECT_EQ(edit_settings.tab_width, 4);
}

TEST_F(DeskMenu, CompileOptionsWithoutOptionBlockAndStepsDialog) {
  // No OPTION block: Options does nothing; afterwards ESC in the Compile menu returns to the
  // editor.
  ASSERT_EQ(config.compile_options, nullptr);
  headless::keys({F8, char_key_word('c'), BIOS_ENTER, BIOS_ESC});
  headless::type("v");
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(text().substr(0, 1), "v");
}

TEST_F(DeskMenu, BrowserFromTheMenu) {
  char dir_name[] = "/tmp/desk_menu_XXXXXX";
  std::string dir = mkdtemp(dir_name);
  std::string path = dir + "/shown.txt";
  std::ofstream(path) << "browsed line\n";
  headless::keys({F8, char_key_word('b'), BIOS_PGUP});
  headless::type(path + "\n");
  headless::keys({BIOS_ESC});
  headless::type("u");
  quit();
  EXPECT_EQ(main_loop(), 0);
  EXPECT_EQ(text().substr(0, 1), "u") << "ESC in the browser returns to the editor";
  EXPECT_EQ(ide.lower_owner, LOWER_BROWSER);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
