// The option dialog on the built-in settings and on compile options, and the steps dialog.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desk_recorder.h"
#include "editor/buffer.h"
#include "shell/config.h"
#include "shell/dialogs.h"
#include "windows/help.h"

namespace {

class Dialogs : public ::testing::Test {
 protected:
  Recorder rec;
  // Row i of a list opened at (x, 1) with a double border: its text starts at (x + 1, 2 + i).
  std::string item(int x, int i, int length, int n = -1) const {
    const Shot& s = n < 0 ? rec.backend.last() : rec.backend.shots.at(static_cast<size_t>(n));
    return s.text(2 + i, x + 1, length);
  }
  void keys(std::initializer_list<uint16_t> words) { rec.backend.keys(words); }
  void down(int n) {
    for (int i = 0; i < n; ++i) rec.backend.keys({BIOS_DOWN});
  }
};

TEST_F(Dialogs, SettingsListShowsEveryTypeWithLabelsPaddedTo17) {
  std::strcpy(file_name, "prog.c");
  std::strcpy(ide.temp_prefix, "/tmp/");
  keys({BIOS_ESC});
  EXPECT_EQ(option_dialog(21, 1, settings_table), 0) << "ESC at once: the menu bar stays";
  const char* expected[] = {
      "Resize windows",
      "Tab width        : 4",
      "Filename         : prog.c",
      "Temp. file prefix: /tmp/",
      "Compile from temp: NO ",
      "Keep temp. files : NO ",
      "Pause after steps: NO ",
      "Target port      : COM1",
      "Target speed     : 9600",
      "Upload delay     : 0",
      "Upload linefeeds : YES",
  };
  const Shot& s = rec.backend.last();
  for (int i = 0; i < 11; ++i) {
    std::string text = item(21, i, 25);
    EXPECT_EQ(text.substr(0, std::strlen(expected[i])), expected[i]) << "entry " << i;
  }
  EXPECT_EQ(s.ch(1, 21), 0xC9) << "double-line border at column 21, row 1";
  EXPECT_EQ(s.ch(13, 21), 0xC8) << "11 entries and the border";
  EXPECT_EQ(s.attr(2, 22), 0x07) << "the first entry is highlighted (slot 4 exchanged)";
  EXPECT_EQ(s.attr(3, 22), 0x70);
  EXPECT_EQ(window_layer.current_window, nullptr);
}

TEST_F(Dialogs, EnterOnASwitchFlipsItAndTheResultIsMinusOne) {
  down(4);
  keys({BIOS_ENTER, BIOS_ENTER, BIOS_ENTER, BIOS_ESC});
  EXPECT_EQ(option_dialog(21, 1, settings_table), -1);
  EXPECT_EQ(settings_table[SETTING_COMPILE_FROM_TEMP].value, 1);
  // The list is redrawn after each Enter with the selection kept.
  EXPECT_EQ(item(21, 4, 22, 5), "Compile from temp: YES");
  EXPECT_EQ(item(21, 4, 22, 6), "Compile from temp: NO ");
  EXPECT_EQ(item(21, 4, 22, 7), "Compile from temp: YES");
  EXPECT_EQ(rec.backend.last().attr(6, 22), 0x07) << "still highlighted";
}

TEST_F(Dialogs, PickCyclesBackToTheFirstChoice) {
  down(7);
  keys({BIOS_ENTER, BIOS_ENTER, BIOS_ENTER, BIOS_ENTER, BIOS_ESC});
  option_dialog(21, 1, settings_table);
  const char* shown[] = {"COM2", "COM3", "COM4", "COM1"};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(item(21, 7, 23, 8 + k).substr(19), shown[k]) << "after " << k + 1 << " Enter";
  EXPECT_EQ(settings_table[SETTING_TARGET_PORT].value, 0);
}

TEST_F(Dialogs, UnsignedValueIsEditedInAOneFieldForm) {
  down(1);
  keys({BIOS_ENTER, BIOS_PGUP});
  rec.backend.type("8x\n");  // a digits field ignores the letter
  keys({BIOS_ESC});
  EXPECT_EQ(option_dialog(21, 1, settings_table), -1);
  EXPECT_EQ(settings_table[SETTING_TAB_WIDTH].value, 8);
  // The form: 50 x 5 at (21, 1), double border, the field at (1, 1) inside with the label and
  // ":" before it.
  const Shot& form = rec.backend.shots.at(2);
  EXPECT_EQ(form.ch(1, 21), 0xC9);
  EXPECT_EQ(form.ch(1, 70), 0xBB);
  EXPECT_EQ(form.ch(5, 21), 0xC8);
  EXPECT_EQ(form.text(3, 23, 24), "Tab width        : 4    ");
  EXPECT_EQ(item(21, 1, 20), "Tab width        : 8");
}

TEST_F(Dialogs, TextSettingEditsTheStateItHolds) {
  std::strcpy(file_name, "old.c");
  down(2);
  keys({BIOS_ENTER, BIOS_PGUP});
  rec.backend.type("new.c");
  keys({BIOS_ESC, BIOS_ESC});  // the form left with ESC keeps what was typed
  EXPECT_EQ(option_dialog(21, 1, settings_table), -1);
  EXPECT_STREQ(file_name, "new.c");
}

TEST_F(Dialogs, ResizeWindowsIsAnAction) {
  static int calls;
  calls = 0;
  OptionRecord table[] = {
      {OPTION_ACTION, "Act", 0, nullptr, [] { ++calls; }},
      {OPTION_END, nullptr, 0, nullptr, nullptr},
  };
  keys({BIOS_ENTER, BIOS_ENTER, BIOS_ESC});
  EXPECT_EQ(option_dialog(21, 1, table), -1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(std::string(settings_table[SETTING_RESIZE].label), "Resize windows");
  EXPECT_EQ(settings_table[SETTING_RESIZE].type, OPTION_ACTION);
  EXPECT_NE(settings_table[SETTING_RESIZE].action, nullptr);
}

// Compile options as the configuration loader encodes them.
struct CompileOptions {
  char text_buffer[9] = "abc";
  std::vector<OptionRecord> records;
  CompileOptions() {
    records = {
        {OPTION_SWITCH, "Comments\x80-c", 1, nullptr, nullptr},
        {OPTION_PICK, "Model\x83tiny$Y2\x80small\x80large", 0, nullptr, nullptr},
        {OPTION_VALUE, "Count\x80", 7, nullptr, nullptr},
        {OPTION_VALUE, "Offset\x81", static_cast<uint16_t>(-5), nullptr, nullptr},
        {OPTION_VALUE, "Name\x89", 0, text_buffer, nullptr},
        {OPTION_VALUE, "Plain", 3, nullptr, nullptr},
        {OPTION_PICK, "Far\x82one", 5, nullptr, nullptr},
        {OPTION_END, nullptr, 0, nullptr, nullptr},
    };
  }
};

TEST_F(Dialogs, CompileOptionTexts) {
  CompileOptions o;
  keys({BIOS_ESC});
  EXPECT_EQ(option_dialog(1, 1, o.records.data()), 0);
  const char* expected[] = {"Comments: YES", "Model: tiny", "Count: 7", "Offset: -5", "Name: abc", "Plain: 3", "Far: "};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(item(1, i, static_cast<int>(std::strlen(expected[i]))), expected[i]) << "entry " << i;
  EXPECT_EQ(item(1, 6, 5), "Far: ") << "a choice beyond the last shows nothing";
}

TEST_F(Dialogs, ThreeChoicePickCycles012And0) {
  CompileOptions o;
  down(1);
  keys({BIOS_ENTER, BIOS_ENTER, BIOS_ENTER, BIOS_ESC});
  option_dialog(1, 1, o.records.data());
  EXPECT_EQ(item(1, 1, 12, 1), "Model: tiny ") << "a choice shows up to its $";
  EXPECT_EQ(item(1, 1, 12, 2), "Model: small");
  EXPECT_EQ(item(1, 1, 12, 3), "Model: large");
  EXPECT_EQ(item(1, 1, 12, 4), "Model: tiny ");
  EXPECT_EQ(o.records[1].value, 0);
}

TEST_F(Dialogs, SignedValueIsReadBackFromItsField) {
  struct Case {
    std::vector<uint16_t> edit;  // keys in the field, then Enter
    uint16_t value;
  } cases[] = {
      {{}, static_cast<uint16_t>(-5)},
      {{BIOS_PGUP, char_key_word('-'), char_key_word('1'), char_key_word('2')}, static_cast<uint16_t>(-12)},
      {{BIOS_PGUP, char_key_word('4'), char_key_word('2')}, 42},
      {{BIOS_PGUP}, 0},
      {{BIOS_PGUP, char_key_word('-')}, 0},
      {{BIOS_PGUP, char_key_word('7'), char_key_word('x'), char_key_word('9')}, 7},
  };
  for (const auto& c : cases) {
    CompileOptions o;
    rec.backend.shots.clear();
    down(3);
    keys({BIOS_ENTER});
    for (uint16_t k : c.edit) rec.backend.queue.push_back(k);
    keys({BIOS_ENTER, BIOS_ESC});
    EXPECT_EQ(option_dialog(1, 1, o.records.data()), -1);
    EXPECT_EQ(o.records[3].value, c.value) << "after " << c.edit.size() << " keys";
  }
  // The field is pre-filled with the signed value: the form shows "Offset: -5".
  EXPECT_EQ(rec.backend.shots.at(4).text(3, 3, 10), "Offset: -5");
}

TEST_F(Dialogs, TextOptionHoldsAtMostItsMaximum) {
  CompileOptions o;
  down(4);
  keys({BIOS_ENTER, BIOS_PGUP});
  rec.backend.type("123456789012\n");
  keys({BIOS_ESC});
  option_dialog(1, 1, o.records.data());
  // The field stops at 8 characters: later keys overwrite the last one.
  EXPECT_STREQ(o.text_buffer, "12345672");
  EXPECT_EQ(item(1, 4, 14), "Name: 12345672");
}

// F1 opens the settings page from the settings list and from its value fields; the other lists
// keep the general page on menus.
TEST_F(Dialogs, HelpFromTheSettingsListIsTheSettingsPage) {
  static std::vector<int> topics;
  topics.clear();
  help_handler = [](int topic) { topics.push_back(topic); };
  struct HelpCase {
    OptionRecord* table;
    std::vector<uint16_t> keys;
    std::vector<int> topics;
  } cases[] = {
      {settings_table, {BIOS_F1, BIOS_ESC}, {HELP_SETTINGS}},
      {settings_table, {BIOS_DOWN, BIOS_ENTER, BIOS_F1, BIOS_ESC, BIOS_ESC}, {HELP_SETTINGS}},  // Tab width
  };
  for (const HelpCase& c : cases) {
    topics.clear();
    for (uint16_t k : c.keys) rec.backend.keys({k});
    option_dialog(21, 1, c.table);
    EXPECT_EQ(topics, c.topics);
  }
  // Afterwards, and in other lists, the general page again.
  static const char* const items[] = {"One", "Two", nullptr};
  int selected = 0;
  topics.clear();
  keys({BIOS_F1, BIOS_ESC});
  choose_item(1, 1, 0x70, items, &selected);
  EXPECT_EQ(topics, std::vector<int>{HELP_WIDGETS});
  help_handler = nullptr;
}

TEST_F(Dialogs, NoTableReturnsAtOnce) {
  EXPECT_EQ(option_dialog(1, 1, nullptr), 0);
  EXPECT_TRUE(rec.backend.shots.empty());
}

TEST_F(Dialogs, StepsListsVisibleStepsWithCheckMarks) {
  config.steps[0] = {"Compile", "asm", "veltacc $I $O", 1};
  config.steps[1] = {"!Hidden", "x", "cmd", 1};
  config.steps[2] = {"Assemble", "obj", "veltaas $I $O", 0};
  config.steps[3] = {"Link", "com", "veltald", 1};
  config.step_count = 4;
  down(1);
  keys({BIOS_ENTER, BIOS_DOWN, BIOS_ENTER, BIOS_ESC});
  steps_dialog();
  const Shot& first = rec.backend.shots.at(0);
  EXPECT_EQ(first.ch(1, 1), 0xC9);
  EXPECT_EQ(item(1, 0, 10, 0), "\xFB Compile ");
  EXPECT_EQ(item(1, 1, 10, 0), "  Assemble");
  EXPECT_EQ(item(1, 2, 10, 0), "\xFB Link    ");
  EXPECT_EQ(first.ch(5, 1), 0xC8) << "three steps listed";
  EXPECT_EQ(item(1, 1, 10), "\xFB Assemble");
  EXPECT_EQ(item(1, 2, 10), "  Link    ");
  EXPECT_EQ(config.steps[1].enabled, 1) << "the hidden step is untouched";
  EXPECT_EQ(config.steps[2].enabled, 1);
  EXPECT_EQ(config.steps[3].enabled, 0);
  // The marks of the list are check marks on a terminal; FBh anywhere else is the code page's
  // square root (the ASCII chart shows it so).
  for (int row = 2; row <= 4; ++row)
    EXPECT_TRUE(first.check_marks.contains(row, 2)) << "row " << row;
  EXPECT_FALSE(first.check_marks.contains(7, 2)) << "below the list";
  EXPECT_TRUE(screen.check_marks == CellArea{}) << "closed: no check marks anywhere";
}

TEST_F(Dialogs, StepsDialogWithOnlyHiddenStepsDoesNotOpen) {
  config.steps[0] = {"!setup", "x", "cmd", 1};
  config.step_count = 1;
  steps_dialog();
  EXPECT_TRUE(rec.backend.shots.empty());
  config.step_count = 0;
  steps_dialog();
  EXPECT_TRUE(rec.backend.shots.empty());
}

}  // namespace
