// Settings kept from one run to the next: where the file goes, what "Save settings" writes (only
// what differs from the configuration file), reading it after the configuration, a file with an
// error (told, not used, never written over) and "Forget settings".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "editor/edit_settings.h"
#include "editor_fixture.h"
#include "shell/config.h"
#include "shell/dialogs.h"
#include "shell/ide_state.h"
#include "shell/saved_settings.h"

namespace fs = std::filesystem;

namespace {

// A variable set for the life of the object, put back afterwards.
struct Env {
  std::string name, saved;
  bool had;
  Env(const char* n, const char* value) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (had) saved = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~Env() {
    if (had)
      setenv(name.c_str(), saved.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

constexpr const char* CONFIG =
    "SETTINGS SAVE 1\n"
    "TAB 8\n"
    "OPTION\n"
    "SWITCH 0 Debug|-g |\n"
    "PICK 1 Model|tiny|small$Y2|large|\n"
    "SIGNED 3 Level|\n"
    "TEXT 5 Name|abc\n"
    "END\n";

class SavedSettings : public edtest::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    xdg = std::make_unique<Env>("XDG_CONFIG_HOME", (fs::path(directory) / "cfg").c_str());
    recent_reset();
    load();
  }
  void TearDown() override {
    xdg.reset();
    recent_reset();
    // The windows go before the state that names them (a build leaves the lower one current).
    for (Window** w : {&desk.edit_window, &desk.lower_window, &desk.top_line}) {
      win_close(*w);
      *w = nullptr;
    }
    window_layer.current_window = nullptr;
    reset_configuration();
    reset_ide_state();
    ScratchDirectoryTest::TearDown();
  }
  // The configuration T.IDE read anew, as start-up reads it, then its saved settings.
  void load(const std::string& lines = CONFIG) {
    reset_configuration();
    write_file("T.IDE", lines);
    ASSERT_EQ(load_configuration("T", "$r"), 0);
    desk.message = nullptr;
    read_saved_settings();
  }
  std::string saved() { return read_file(directory + "/cfg/tamrix/T.settings"); }
  static OptionRecord& option(int n) { return config.compile_options[n]; }
  static std::string message() { return desk.message ? desk.message : ""; }
  // The message ends with `text`, after the file's name (cut at its start when it is long).
  static bool told(const std::string& text) {
    const std::string m = message();
    return m.size() >= text.size() && m.compare(m.size() - text.size(), text.size(), text) == 0 &&
           (m[0] == '/' || m.compare(0, 3, "...") == 0);
  }
  std::unique_ptr<Env> xdg;
};

TEST(SavedSettingsPlace, TheConfigurationDirectory) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* directory;
  } cases[] = {
      {"/x/conf", "/home/ann", "/x/conf/tamrix"},
      {nullptr, "/home/ann", "/home/ann/.config/tamrix"},
      {"", "/home/ann", "/home/ann/.config/tamrix"},
      {"relative/conf", "/home/ann", "/home/ann/.config/tamrix"},  // only an absolute one counts
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    Env xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(settings_directory(), c.directory) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
  // Without either, a save says why it cannot be made.
  Env xdg("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
  headless::start();
  save_settings_action();
  EXPECT_STREQ(desk.message, "No directory for settings: neither XDG_CONFIG_HOME nor HOME is set\a");
}

TEST_F(SavedSettings, ASaveWritesWhatDiffersAndTheNextStartReadsIt) {
  EXPECT_EQ(settings_file(), directory + "/cfg/tamrix/T.settings");
  settings_table[SETTING_TAB_WIDTH].value = 3;
  settings_table[SETTING_KEEP_TEMP].value = 1;
  settings_table[SETTING_TARGET_PORT].value = 2;
  std::strcpy(ide.temp_prefix, "/tmp/t/");
  std::strcpy(file_name, "other.c");  // the edited file's name is no setting
  option(0).value = 1;
  option(1).value = 2;
  option(2).value = static_cast<uint16_t>(-5);
  std::strcpy(option(3).text, "xyz");
  save_settings_action();
  EXPECT_EQ(message().substr(0, 20), ":Settings saved to '");
  EXPECT_EQ(saved(),
            "REM TAMRIDE settings: what differs from T.IDE (Option/Save settings)\n"
            "SETTING Tab width|3\n"
            "SETTING Temp. file prefix|/tmp/t/\n"
            "SETTING Keep temp. files|YES\n"
            "SETTING Target port|COM3\n"
            "OPTION Debug|YES\n"
            "OPTION Model|large\n"
            "OPTION Level|-5\n"
            "OPTION Name|xyz\n");
  EXPECT_EQ(fs::status(directory + "/cfg/tamrix").permissions() & fs::perms::all, fs::perms::owner_all);

  // The next start: the configuration, then what was saved.
  ide.temp_prefix[0] = '\0';
  load();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(settings_table[SETTING_TAB_WIDTH].value, 3);
  EXPECT_EQ(edit_settings.tab_width, 3) << "the editor takes it";
  EXPECT_EQ(settings_table[SETTING_KEEP_TEMP].value, 1);
  EXPECT_EQ(settings_table[SETTING_TARGET_PORT].value, 2);
  EXPECT_STREQ(ide.temp_prefix, "/tmp/t/");
  EXPECT_EQ(option(0).value, 1);
  EXPECT_EQ(option(1).value, 2);
  EXPECT_EQ(static_cast<int16_t>(option(2).value), -5);
  EXPECT_STREQ(option(3).text, "xyz");

  // A value back at the configuration's goes from the file.
  settings_table[SETTING_TAB_WIDTH].value = 8;
  option(1).value = 1;
  save_settings_action();
  EXPECT_EQ(saved().find("Tab width"), std::string::npos);
  EXPECT_EQ(saved().find("Model"), std::string::npos);
  EXPECT_NE(saved().find("OPTION Level|-5\n"), std::string::npos);

  // Without SETTINGS SAVE the file is not read.
  load(std::string(CONFIG).replace(0, 15, "SETTINGS SAVE 0"));
  EXPECT_EQ(settings_table[SETTING_KEEP_TEMP].value, 0);
  EXPECT_TRUE(settings_table[SETTING_SAVE].hidden);
}

TEST_F(SavedSettings, AFileWithAnErrorIsToldNotUsedAndNotWrittenOver) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"SETTING Nope|1", "no setting 'Nope'"},
      {"SETTING Filename|x.c", "no setting 'Filename'"},
      {"SETTING Tab width|x", "Tab width: a number from 0 to 65535 expected"},
      {"SETTING Tab width|70000", "Tab width: a number from 0 to 65535 expected"},
      {"OPTION Level|40000", "Level: a number from -32768 to 32767 expected"},
      {"OPTION Debug|maybe", "Debug: YES or NO expected"},
      {"SETTING Target port|COM9", "Target port: no such choice"},
      {"OPTION Name|toolong", "Name: text too long"},
      {"OPTION Nope|1", "no compile option 'Nope'"},
      {"SETTING Tab width", "label|value expected"},
      {"KEY F1 HLP", "unknown line KEY"},
  };
  fs::create_directories(directory + "/cfg/tamrix");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A right line first: it is not taken either.
    const std::string text = "SETTING Keep temp. files|YES\n" + std::string(c.line) + "\n";
    write_file(directory + "/cfg/tamrix/T.settings", text);
    load();
    EXPECT_TRUE(told("T.settings line 2: " + std::string(c.why) + "; not used\a")) << message();
    EXPECT_EQ(settings_table[SETTING_KEEP_TEMP].value, 0);
    settings_table[SETTING_TAB_WIDTH].value = 2;
    save_settings_action();
    EXPECT_TRUE(told("T.settings line 2 has an error: not written over\a")) << message();
    forget_settings_action();
    EXPECT_TRUE(told("T.settings has an error: mend or remove it by hand\a")) << message();
    EXPECT_EQ(saved(), text);
  }
  // Mended, it is read and may be written again.
  write_file(directory + "/cfg/tamrix/T.settings", "REM mended\n\nSETTING Keep temp. files|YES\n");
  load();
  EXPECT_EQ(message(), "");
  EXPECT_EQ(settings_table[SETTING_KEEP_TEMP].value, 1);
  save_settings_action();
  EXPECT_EQ(message().substr(0, 20), ":Settings saved to '");
}

TEST_F(SavedSettings, ForgetRemovesTheFileAndBringsTheConfigurationsValuesBack) {
  forget_settings_action();
  EXPECT_EQ(message(), ":No settings saved for T");
  settings_table[SETTING_TAB_WIDTH].value = 2;
  option(0).value = 1;
  save_settings_action();
  ASSERT_TRUE(fs::exists(directory + "/cfg/tamrix/T.settings"));
  forget_settings_action();
  EXPECT_EQ(message(), ":Saved settings removed: the values of T.IDE are back");
  EXPECT_FALSE(fs::exists(directory + "/cfg/tamrix/T.settings"));
  EXPECT_EQ(settings_table[SETTING_TAB_WIDTH].value, 8);
  EXPECT_EQ(edit_settings.tab_width, 8);
  EXPECT_EQ(option(0).value, 0);
}

TEST_F(SavedSettings, TheEntriesOfTheListRunTheSaveAndTheForget) {
  edtest::open_windows();  // a fresh state: the configuration is read again after it
  load();
  // The list: ... Upload linefeeds, Save settings, Forget settings (Context lines is not on).
  settings_table[SETTING_KEEP_TEMP].value = 1;
  headless::keys({BIOS_END, BIOS_UP, BIOS_ENTER, BIOS_ESC});
  EXPECT_EQ(option_dialog(21, 1, settings_table), -1);
  EXPECT_EQ(saved(), "REM TAMRIDE settings: what differs from T.IDE (Option/Save settings)\nSETTING Keep temp. files|YES\n");
  headless::keys({BIOS_END, BIOS_ENTER, BIOS_ESC});
  option_dialog(21, 1, settings_table);
  EXPECT_FALSE(fs::exists(directory + "/cfg/tamrix/T.settings"));
  EXPECT_EQ(settings_table[SETTING_KEEP_TEMP].value, 0);
}

}  // namespace
