// The configuration loader: finding the file, every item, every error, the state a failed load
// leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "message_check.h"
#include "headless.h"
#include "editor/buffer.h"
#include "editor/edit_functions.h"
#include "editor/edit_settings.h"
#include "platform/screen.h"
#include "shell/build.h"
#include "windows/desk.h"
#include "windows/key_map.h"
#include "windows/palette.h"

namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::start();
    char pattern[] = "/tmp/ide_config_test.XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "work");
    fs::create_directories(root / "vt");
    previous = fs::current_path();
    fs::current_path(root / "work");
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", (root / "vt").c_str());
    unsetenv("VTTMP");
    unsetenv("TEMP");
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(root);
    headless::start();
  }
  void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Writes name.IDE in the current directory and loads it.
  int load(const std::string& text, const char* name = "T") {
    write(root / "work" / (std::string(name) + ".IDE"), text);
    return load_configuration(name, "$r");
  }
  std::string message() const { return desk.message ? desk.message : "(none)"; }
  // The label of an option record with its kind byte and texts, made readable.
  static std::string label(const OptionRecord& r) {
    std::string out;
    const char* p = r.label;
    size_t length = r.type == OPTION_VALUE && r.text ? static_cast<size_t>(r.text - r.label) : std::strlen(p);
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      if (c >= 0x80) out += "<" + std::to_string(c) + ">";
      else out += static_cast<char>(c);
    }
    return out;
  }

  fs::path root, previous;
};

TEST_F(ConfigTest, TheCurrentDirectoryComesBeforeVtdir) {
  write(root / "vt" / "proj.IDE", "FILE from_vtdir.c\n");
  write(root / "work" / "proj.IDE", "FILE from_here.c\n");
  ASSERT_EQ(0, load_configuration("proj", "$r")) << message();
  EXPECT_STREQ("from_here.c", edit_settings.file_default);
  fs::remove(root / "work" / "proj.IDE");
  ASSERT_EQ(0, load_configuration("proj", "$r")) << message();
  EXPECT_STREQ("from_vtdir.c", edit_settings.file_default);
}

TEST_F(ConfigTest, NoFileChangesNothing) {
  ASSERT_EQ(0, load("STEP Compile|asm|cc $I $O\nSIMULATE run\n"));
  EXPECT_EQ(-1, load_configuration("missing", "$r"));
  EXPECT_TRUE(names_file(message(), "Unable to access: '", (root / "vt" / "missing.IDE").string(),
                         "' (No such file or directory)\a"));
  EXPECT_EQ(1, config.step_count);
  EXPECT_STREQ("run", config.simulate_command);
}

TEST_F(ConfigTest, WildcardNameAtStartUp) {
  // One file here: taken without a list.
  write(root / "work" / "ONE.IDE", "FILE one.c\n");
  write(root / "vt" / "DOS.IDE", "FILE dos.c\n");
  write(root / "vt" / "ASM.IDE", "FILE asm.c\n");
  ASSERT_EQ(0, load_configuration("*", "$r")) << message();
  EXPECT_STREQ("one.c", edit_settings.file_default);
  EXPECT_EQ(0, headless::starved());

  // None here: VTDIR's are offered in a sorted list (ASM before DOS); Right picks the second.
  fs::remove(root / "work" / "ONE.IDE");
  headless::keys({BIOS_RIGHT, BIOS_ENTER});
  ASSERT_EQ(0, load_configuration("*", "$r")) << message();
  EXPECT_STREQ("dos.c", edit_settings.file_default);
  EXPECT_EQ(0, headless::keys_left());

  // Two here: the list is shown; ESC there falls back to VTDIR's list.
  write(root / "work" / "B.IDE", "FILE b.c\n");
  write(root / "work" / "A.IDE", "FILE a.c\n");
  headless::keys({BIOS_ESC, BIOS_ENTER});
  ASSERT_EQ(0, load_configuration("*", "$r")) << message();
  EXPECT_STREQ("asm.c", edit_settings.file_default);
  EXPECT_EQ(0, headless::starved());

  // From the File menu ("r") even a single match is shown.
  fs::remove(root / "work" / "B.IDE");
  headless::keys({BIOS_ENTER});
  ASSERT_EQ(0, load_configuration("*", "r")) << message();
  EXPECT_STREQ("a.c", edit_settings.file_default);
  EXPECT_EQ(0, headless::keys_left());
}

TEST_F(ConfigTest, FileAndTemp) {
  ASSERT_EQ(0, load("REM anything at all\nFILE *.c\nTEMP 1 0 /tmp/x_\n"));
  EXPECT_STREQ("*.c", edit_settings.file_default);
  EXPECT_STREQ("*.c", file_name);  // it was empty
  EXPECT_EQ(1, settings_table[SETTING_COMPILE_FROM_TEMP].value);
  EXPECT_EQ(0, settings_table[SETTING_KEEP_TEMP].value);
  EXPECT_STREQ("/tmp/x_", ide.temp_prefix);
  std::strcpy(file_name, "mine.c");
  ASSERT_EQ(0, load("FILE other.c\nTEMP 0 1\n"));
  EXPECT_STREQ("other.c", edit_settings.file_default);
  EXPECT_STREQ("mine.c", file_name);
  EXPECT_EQ(1, settings_table[SETTING_KEEP_TEMP].value);
  EXPECT_STREQ("", ide.temp_prefix);  // no rest: the environment's (none)
}

TEST_F(ConfigTest, TemporaryPrefixFromTheEnvironment) {
  struct Case {
    const char* vttmp;
    const char* temp;
    const char* expected;
  } cases[] = {
      {"/v/pre", "/t", "/v/pre"}, {nullptr, "/t", "/t/"}, {nullptr, "/t/", "/t/"},
      {nullptr, "", ""} /* the current directory, not the root */, {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    if (c.vttmp) setenv("VTTMP", c.vttmp, 1); else unsetenv("VTTMP");
    if (c.temp) setenv("TEMP", c.temp, 1); else unsetenv("TEMP");
    ASSERT_EQ(0, load("REM\n"));
    EXPECT_STREQ(c.expected, ide.temp_prefix) << (c.vttmp ? c.vttmp : "-") << " " << (c.temp ? c.temp : "-");
  }
  unsetenv("VTTMP");
  unsetenv("TEMP");
}

TEST_F(ConfigTest, Steps) {
  ASSERT_EQ(0, load("STEP Compile|asm|$H/bin/veltacc $I $O\nstep -Assemble |obj| as  $I $O\nSTEP !Hidden|x|\n"));
  ASSERT_EQ(3, config.step_count);
  EXPECT_STREQ("Compile", config.steps[0].name);
  EXPECT_STREQ("asm", config.steps[0].extension);
  EXPECT_STREQ("$H/bin/veltacc $I $O", config.steps[0].command);
  EXPECT_EQ(1, config.steps[0].enabled);
  EXPECT_STREQ("Assemble ", config.steps[1].name);  // blanks inside a field belong to it
  EXPECT_STREQ("obj", config.steps[1].extension);
  EXPECT_STREQ("as  $I $O", config.steps[1].command);
  EXPECT_EQ(0, config.steps[1].enabled);
  EXPECT_STREQ("!Hidden", config.steps[2].name);
  EXPECT_STREQ("", config.steps[2].command);
}

TEST_F(ConfigTest, OptionBlock) {
  ASSERT_EQ(0, load("OPTION\n"
                    "* a comment\n"
                    "SWITCH 1 Comments|-c |\n"
                    "switch 0 Fold|-f|no fold\n"
                    "PICK 2 Model|tiny$Y1|small|large||ignored|\n"
                    "UNSIGNED 7 Count|\n"
                    "SIGNED -3 Offset|\n"
                    "TEXT 8 Name|abcdefgh\n"
                    "END\n"
                    "TAB 3\n"));
  ASSERT_NE(nullptr, config.compile_options);
  const OptionRecord* r = config.compile_options;
  EXPECT_EQ(OPTION_SWITCH, r[0].type);
  EXPECT_EQ("Comments<128>-c ", label(r[0]));
  EXPECT_EQ(1, r[0].value);
  EXPECT_EQ("Fold<128>-f<128>no fold", label(r[1]));
  EXPECT_EQ(0, r[1].value);
  EXPECT_EQ(OPTION_PICK, r[2].type);
  EXPECT_EQ("Model<131>tiny$Y1<128>small<128>large", label(r[2]));
  EXPECT_EQ(2, r[2].value);
  EXPECT_EQ(OPTION_VALUE, r[3].type);
  EXPECT_EQ("Count<128>", label(r[3]));
  EXPECT_EQ(7, r[3].value);
  EXPECT_EQ("Offset<129>", label(r[4]));
  EXPECT_EQ(0xFFFD, r[4].value);
  EXPECT_EQ(OPTION_VALUE, r[5].type);
  EXPECT_EQ("Name<137>", label(r[5]));
  EXPECT_STREQ("abcdefgh", r[5].text);
  EXPECT_EQ(OPTION_END, r[6].type);
  EXPECT_EQ(3, edit_settings.tab_width);  // items go on after END

  // A later OPTION replaces the table; a load without one has none.
  ASSERT_EQ(0, load("OPTION\nUNSIGNED 1 Only|\nEND\n"));
  EXPECT_EQ("Only<128>", label(config.compile_options[0]));
  EXPECT_EQ(OPTION_END, config.compile_options[1].type);
  ASSERT_EQ(0, load("REM\n"));
  EXPECT_EQ(nullptr, config.compile_options);
}

TEST_F(ConfigTest, TextOptionRoom) {
  ASSERT_EQ(0, load("OPTION\nTEXT 8 Name|12345678\nEND\n")) << message();
  EXPECT_FALSE(config_room_fault);
  EXPECT_EQ(-1, load("OPTION\nTEXT 8 Name|123456789\nEND\n"));
  EXPECT_TRUE(config_room_fault);
  EXPECT_EQ("Not enough room\a", message());
}

TEST_F(ConfigTest, KeyBindingsAndMacros) {
  ASSERT_EQ(0, load("KEY F1|HLP ^Q FUN esc fun !x TAG\n"
                    "KEY F5 $abc~F10 F6 $~F1 F7 $^A!b F2 $x^1~zz ^pu TOP\n"));
  EXPECT_EQ(BIND_FUNCTION + FN_HLP, key_map[key_slot(KEY_F1)]);
  EXPECT_EQ(BIND_FUNCTION + FN_FUN, key_map[key_slot(key_ctrl('Q'))]);
  EXPECT_EQ(BIND_FUNCTION + FN_FUN, key_map[SLOT_ESC]);
  EXPECT_EQ(BIND_FUNCTION + FN_TAG, key_map[key_slot(key_alt('X'))]);
  EXPECT_EQ(BIND_FUNCTION + FN_TOP, key_map[key_slot(KEY_CTRL_PGUP)]);
  ASSERT_EQ(4, macro_count);
  EXPECT_EQ(BIND_MACRO + 0, key_map[key_slot(KEY_F5)]);
  EXPECT_EQ(BIND_MACRO + 3, key_map[key_slot(KEY_F2)]);
  EXPECT_EQ(std::string("abc\x96"), key_macros[0]);  // F10 found before F1
  EXPECT_EQ(std::string("\x8D"), key_macros[1]);     // F1, not F1 and a digit
  EXPECT_EQ(std::string("\x01\x9E"), key_macros[2]); // ^A, Alt+B (156 + 2)
  EXPECT_EQ(std::string("x^1~zz"), key_macros[3]);   // markers without a name stay
  // Untouched keys keep their defaults.
  EXPECT_EQ(BIND_FUNCTION + FN_BLI, key_map[key_slot(KEY_UP)]);
  EXPECT_EQ(3, key_map[key_slot(key_ctrl('C'))]);
}

TEST_F(ConfigTest, BindingsSurviveALoadButMacrosDoNot) {
  ASSERT_EQ(0, load("KEY F5 $abc\n"));
  ASSERT_EQ(0, load("REM nothing\n"));
  EXPECT_EQ(BIND_MACRO + 0, key_map[key_slot(KEY_F5)]);
  EXPECT_EQ(0, macro_count);
  EXPECT_EQ(nullptr, key_macros[0]);
}

TEST_F(ConfigTest, Colors) {
  uint8_t before[8];
  std::memcpy(before, palette.colors, 8);
  ASSERT_EQ(0, load("COLOR WH|BL\n"));
  EXPECT_EQ(0x17, palette.colors[0]);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(before[i], palette.colors[i]) << i;
  ASSERT_EQ(0, load("color bk|wh lb|bk GR|CY RD|MG BR|GY LG|LC LR|LM YL|BW WH|BL WH|BL\n"));
  const uint8_t expected[8] = {0x70, 0x09, 0x32, 0x54, 0x86, 0xBA, 0xDC, 0xFE};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], palette.colors[i]) << i;
}

TEST_F(ConfigTest, TabTargetAndTools) {
  ASSERT_EQ(0, load("TAB 8\nTAB 0\nTARGET 2 19200 5 0\nSIMULATE \"$VTDIR/bin/veltarun\"\n"
                    "DEBUG dbg -x\nLOAD up\nSETUP $'v'A\n"));
  EXPECT_EQ(8, edit_settings.tab_width);
  EXPECT_EQ(8, edit_settings.browse_tab_width);
  EXPECT_EQ(8, settings_table[SETTING_TAB_WIDTH].value);
  EXPECT_EQ(1, settings_table[SETTING_TARGET_PORT].value);  // COM2
  EXPECT_EQ(19200, settings_table[SETTING_TARGET_SPEED].value);
  EXPECT_EQ(5, settings_table[SETTING_UPLOAD_DELAY].value);
  EXPECT_EQ(0, settings_table[SETTING_UPLOAD_LINEFEEDS].value);
  EXPECT_STREQ("\"$VTDIR/bin/veltarun\"", config.simulate_command);
  EXPECT_STREQ("dbg -x", config.debug_command);
  EXPECT_STREQ("up", config.load_command);
  EXPECT_STREQ("$'v'A", config.setup_expression);
  ASSERT_EQ(0, load("REM\n"));
  EXPECT_EQ(nullptr, config.simulate_command);
  EXPECT_EQ(nullptr, config.setup_expression);
  EXPECT_EQ(8, edit_settings.tab_width);  // settings are not reset by a load
}

TEST_F(ConfigTest, EveryError) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"FROB x\n", "Unknown config item: FROB\a"},
      {"REM ok\n\nTAB 3\n", "Unknown config item: \a"},
      {"   \n", "Unknown config item: \a"},
      {"KEY ^1 FUN\n", "Invalid key: ^1\a"},
      {"KEY F11 FUN\n", "Invalid key: F11\a"},
      {"KEY F1 FROB\n", "Invalid edit function: FROB\a"},
      {"KEY F1\n", "Invalid edit function: \a"},
      {"COLOR WH |BL\n", "Invalid color: WH \a"},
      {"COLOR WH|XX\n", "Invalid color: XX\a"},
      {"COLOR PINK|BL\n", "Invalid color: PINK\a"},
      {"OPTION\nSWITCH 0 A|b|\n\nEND\n", "Unknown option type: \a"},
      {"OPTION\nCHOICE 0 A|\nEND\n", "Unknown option type: CHOICE\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(-1, load(c.text)) << c.text;
    EXPECT_EQ(c.message, message()) << c.text;
    EXPECT_FALSE(config_room_fault) << c.text;
  }
}

TEST_F(ConfigTest, AFailedLoadKeepsWhatWasReadBeforeAndTheReset) {
  ASSERT_EQ(0, load("STEP Old|o|old\nSIMULATE old\nKEY F5 $m\nOPTION\nUNSIGNED 1 A|\nEND\n"));
  EXPECT_EQ(-1, load("TAB 6\nSTEP New|n|new\nCOLOR LR|BK\nBOGUS\nTAB 2\n"));
  EXPECT_EQ(6, edit_settings.tab_width);
  EXPECT_EQ(0x0C, palette.colors[0]);
  ASSERT_EQ(1, config.step_count);
  EXPECT_STREQ("New", config.steps[0].name);
  EXPECT_EQ(nullptr, config.simulate_command);
  EXPECT_EQ(nullptr, config.compile_options);
  EXPECT_EQ(0, macro_count);
}

TEST_F(ConfigTest, LongLinesAreCutAndContinued) {
  std::string rem = "REM " + std::string(195, 'x');  // 199 characters
  ASSERT_EQ(0, load(rem + "TAB 3\n"));
  EXPECT_EQ(3, edit_settings.tab_width);
  // A line of exactly the longest length leaves no empty line behind it.
  ASSERT_EQ(0, load(rem + "\nTAB 4\n")) << message();
  EXPECT_EQ(4, edit_settings.tab_width);
  std::string option = "* " + std::string(96, 'o');  // 98 characters
  ASSERT_EQ(0, load("OPTION\n" + option + "\nUNSIGNED 1 " + std::string(86, 'L') + "|\nEND\n")) << message();
  // Text mode: CR dropped, Ctrl+Z ends the file.
  ASSERT_EQ(0, load("TAB 5\r\nFILE a.c\r\n\x1aTAB 7\n"));
  EXPECT_EQ(5, edit_settings.tab_width);
  EXPECT_STREQ("a.c", edit_settings.file_default);
}

// Fields up to a whole line (199 characters) are kept whole; what would be cut is refused with
// the item and its line.
TEST_F(ConfigTest, LongFieldsAreKeptWholeOrRefused) {
  const std::string command130 = "/opt/tamrix/bin/veltacc " + std::string(106, 'o');
  ASSERT_EQ(130u, command130.size());
  ASSERT_EQ(0, load("REM\nSTEP Compile|asm|" + command130 + "\n")) << message();
  EXPECT_EQ(command130, config.steps[0].command);
  const std::string simulate = std::string(190, 's');
  ASSERT_EQ(0, load("SIMULATE " + simulate + "\nSETUP " + std::string(150, 'e') + "\n")) << message();
  EXPECT_EQ(simulate, config.simulate_command);
  EXPECT_EQ(std::string(150, 'e'), config.setup_expression);
  ASSERT_EQ(0, load("FILE " + std::string(64, 'f') + "\nTEMP 1 0 " + std::string(49, 't') + "\n")) << message();
  EXPECT_EQ(std::string(64, 'f'), edit_settings.file_default);
  EXPECT_EQ(std::string(49, 't'), ide.temp_prefix);

  struct Refused {
    std::string text;
    const char* message;
  } cases[] = {
      {"REM\nSTEP Compile|asm|" + std::string(250, 'c') + "\n", "Config line 2: STEP line longer than 199 characters\a"},
      {"SIMULATE " + std::string(200, 's') + "\n", "Config line 1: SIMULATE line longer than 199 characters\a"},
      {"TAB 2\nDEBUG " + std::string(300, 'd') + "\n", "Config line 2: DEBUG line longer than 199 characters\a"},
      {"LOAD " + std::string(195, 'l') + "\n", "Config line 1: LOAD line longer than 199 characters\a"},
      {"SETUP " + std::string(195, 'e') + "\n", "Config line 1: SETUP line longer than 199 characters\a"},
      {"FILE " + std::string(65, 'f') + "\n", "Config line 1: FILE name longer than 64 characters\a"},
      {"REM\nREM\nTEMP 1 0 " + std::string(50, 't') + "\n", "Config line 3: TEMP prefix longer than 49 characters\a"},
      {"OPTION\nSWITCH 1 A|on|off\nEND\nLOAD " + std::string(196, 'l') + "\n",
       "Config line 4: LOAD line longer than 199 characters\a"},
  };
  for (const Refused& c : cases) {
    EXPECT_EQ(-1, load(c.text)) << c.message;
    EXPECT_EQ(message(), c.message);
  }
}

// A name as DOS would take it: when the exact name is not there, the same name in other case is,
// in the current directory first, then in the home directory.
TEST_F(ConfigTest, TheConfigurationNameIsFoundWithoutRegardToCase) {
  struct Case {
    const char* requested;
    const char* local;  // file in the current directory ("" none)
    const char* home;   // file in the home directory ("" none)
    int result;
    int tab;            // TAB of the file that loaded
  } cases[] = {
      {"dos", "", "DOS.IDE", 0, 2},
      {"Dos", "", "DOS.IDE", 0, 2},
      {"DOS", "", "dos.ide", 0, 2},
      {"dos", "Dos.Ide", "DOS.IDE", 0, 3},  // the current directory first
      {"DOS", "", "DOS.IDE", 0, 2},
      {"dosx", "", "DOS.IDE", -1, 0},
  };
  for (const Case& c : cases) {
    for (const auto& dir : {root / "work", root / "vt"})
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    if (*c.local) write(root / "work" / c.local, "TAB 3\n");
    if (*c.home) write(root / "vt" / c.home, "TAB 2\n");
    edit_settings.tab_width = 0;
    EXPECT_EQ(c.result, load_configuration(c.requested, "$r")) << c.requested << " " << c.home;
    if (c.result == 0) {
      EXPECT_EQ(c.tab, edit_settings.tab_width) << c.requested;
    }
  }
  // The exact name wins over other spellings in the same directory.
  write(root / "vt" / "DOS.IDE", "TAB 2\n");
  write(root / "vt" / "dos.IDE", "TAB 5\n");
  EXPECT_EQ(0, load_configuration("dos", "$r"));
  EXPECT_EQ(5, edit_settings.tab_width);
}

TEST_F(ConfigTest, LimitsAreRefused) {
  std::string steps;
  for (int i = 0; i < 11; ++i) steps += "STEP S" + std::to_string(i) + "|x|c\n";
  EXPECT_EQ(-1, load(steps));
  EXPECT_EQ(10, config.step_count);
  EXPECT_NE(nullptr, desk.message);
  std::string pool;
  for (int i = 0; i < 40; ++i) pool += "SIMULATE " + std::string(90, 'p') + "\n";
  EXPECT_EQ(-1, load(pool));
  EXPECT_LE(config.pool_used, POOL_SIZE);
  std::string options = "OPTION\n";
  for (int i = 0; i < 10; ++i) options += "UNSIGNED 0 O|\n";
  EXPECT_EQ(-1, load(options + "END\n"));
}

TEST_F(ConfigTest, DeliveredConfigurationsLoad) {
  for (const char* name : {"DOS", "ASM"}) {
    headless::start();
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s/config", TAMRIX_SOURCE_DIR);
    ASSERT_EQ(0, load_configuration(name, "$r")) << name << ": " << message();
    EXPECT_GE(config.step_count, 2) << name;
    EXPECT_NE(nullptr, config.simulate_command) << name;
    EXPECT_EQ(BIND_FUNCTION + FN_FUN, key_map[SLOT_ESC]) << name;
  }
  EXPECT_EQ(2, config.step_count);  // ASM: assemble and link
  headless::start();
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s/config", TAMRIX_SOURCE_DIR);
  ASSERT_EQ(0, load_configuration("DOS", "$r"));
  ASSERT_EQ(3, config.step_count);
  EXPECT_STREQ("Compile", config.steps[0].name);
  EXPECT_STREQ("Link", config.steps[2].name);
  EXPECT_STREQ("com", config.steps[2].extension);
  ASSERT_NE(nullptr, config.compile_options);
  EXPECT_EQ(OPTION_SWITCH, config.compile_options[0].type);
  EXPECT_EQ(OPTION_SWITCH, config.compile_options[1].type);
  // The warnings for the language's traps are on unless the user switches them off.
  EXPECT_EQ(OPTION_SWITCH, config.compile_options[2].type);
  EXPECT_EQ(0, std::strncmp("Warn about language traps\x80", config.compile_options[2].label, 26));
  EXPECT_EQ(1, config.compile_options[2].value);
  EXPECT_EQ("-w ", option_text(config.compile_options[2]));
  // Debug information is on unless the user switches it off.
  EXPECT_EQ(OPTION_SWITCH, config.compile_options[3].type);
  EXPECT_EQ(0, std::strncmp("Debug information\x80", config.compile_options[3].label, 18));
  EXPECT_EQ(1, config.compile_options[3].value);
  EXPECT_EQ("-g ", option_text(config.compile_options[3]));
  // The extended language is off unless the user switches it on.
  EXPECT_EQ(OPTION_SWITCH, config.compile_options[4].type);
  EXPECT_EQ(0, std::strncmp("Extended language (standard C)\x80", config.compile_options[4].label, 31));
  EXPECT_EQ(0, config.compile_options[4].value);
  EXPECT_EQ("", option_text(config.compile_options[4]));
  config.compile_options[4].value = 1;
  EXPECT_EQ("-x ", option_text(config.compile_options[4]));
  EXPECT_NE(nullptr, std::strstr(config.steps[0].command, "$0$1$2$3$4$I"));
}

// The screen's switches: off until a configuration turns them on (the delivered ones do), and a
// load that does not name them leaves them as they are.
TEST_F(ConfigTest, TheScreenSettings) {
  headless::start();
  EXPECT_FALSE(screen.follows_display);
  EXPECT_FALSE(edit_settings.modified_mark);
  ASSERT_EQ(0, load("SETTINGS TERMSIZE 1\n"));
  EXPECT_TRUE(screen.follows_display);
  EXPECT_FALSE(edit_settings.modified_mark);
  ASSERT_EQ(0, load("settings modmark 1 termsize 0\n"));
  EXPECT_FALSE(screen.follows_display);
  EXPECT_TRUE(edit_settings.modified_mark);
  ASSERT_EQ(0, load("REM nothing of the screen\n"));
  EXPECT_TRUE(edit_settings.modified_mark);
  EXPECT_EQ(-1, load("SETTINGS TERMSIZES 1\n"));
  EXPECT_EQ("Unknown setting: TERMSIZES\a", message());
  for (const char* name : {"DOS", "ASM"}) {
    headless::start();
    std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s/config", TAMRIX_SOURCE_DIR);
    ASSERT_EQ(0, load_configuration(name, "$r")) << name << ": " << message();
    EXPECT_TRUE(screen.follows_display) << name;
    EXPECT_TRUE(edit_settings.modified_mark) << name;
  }
}

}  // namespace
