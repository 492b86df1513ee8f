// Save and Save as: the whole text to its file through the path of the command "w" (line ends of
// the loaded file, the guard on a file cut on loading), from the key and from the File menu.
#include <gtest/gtest.h>

#include <string>

#include "../small_disk.h"
#include "editor_fixture.h"
#include "editor/buffer.h"
#include "shell/main_menu.h"
#include "editor/save.h"
#include "windows/desk.h"

namespace fs = std::filesystem;

namespace {

using edtest::shown;

constexpr uint16_t F8 = 0x4200;

class SaveTest : public edtest::ScratchDirectoryTest {
 protected:
  void load(const std::string& name, const std::string& data) {
    write_file(name, data);
    std::strcpy(file_name, name.c_str());
    edit_load(file_name);
    desk.message = nullptr;
  }
};

struct LineEndCase {
  bool exists;
  std::string file;      // as on disk before
  std::string expected;  // on disk after typing "X" at the start and saving
};

TEST_F(SaveTest, TheSaveKeyKeepsTheLineEndsOfTheLoadedFile) {
  const LineEndCase cases[] = {
      {true, "a\nb\n", "Xa\nb\n"},
      {true, "a\r\nb\r\n", "Xa\r\nb\r\n"},
      {true, "b", "Xb\n"},  // a line gets its line end when it is written back
      {true, "a\nb", "Xa\nb"},  // the untouched last line keeps having none
      {false, "", "X\r\n"},     // a new file gets CR LF
  };
  for (const auto& c : cases) {
    std::remove("f.c");
    if (c.exists) {
      load("f.c", c.file);
    } else {
      std::strcpy(file_name, "f.c");
      edit_load(file_name);
    }
    edtest::run_keys({char_key_word('X'), headless::alt('S')});
    EXPECT_EQ(shown(c.expected), shown(read_file("f.c"))) << "file " << shown(c.file);
    EXPECT_FALSE(editor.modified) << shown(c.file);
    EXPECT_EQ("Saved: f.c", headless::row(0)) << shown(c.file);
  }
}

TEST_F(SaveTest, AFileCutOnLoadingIsNotWrittenOver) {
  std::string big;
  for (int i = 0; i < 700; ++i) big += std::string(99, 'a' + i % 26) + "\n";  // 70,000 bytes
  load("big.c", big);
  ASSERT_NE(0u, edit_cut_line());
  edtest::run_keys({0x5300 /* DEL */, headless::alt('S')});
  EXPECT_EQ(big.size(), read_file("big.c").size());
  EXPECT_EQ(0u, headless::row(0).find("Text cut at line ")) << headless::row(0);
  EXPECT_TRUE(editor.modified);
}

TEST_F(SaveTest, SaveAsWritesTheNewNameAndEditsUnderIt) {
  load("a.c", "a\n");
  edtest::run_keys({char_key_word('Z')});
  headless::keys({BIOS_PGUP});  // empties the prompt's field
  headless::type("b.c");
  headless::keys({BIOS_ENTER});
  EXPECT_EQ(0, save_as());
  EXPECT_EQ("Za\n", read_file("b.c"));
  EXPECT_EQ("a\n", read_file("a.c"));
  EXPECT_STREQ("b.c", file_name);
  EXPECT_FALSE(editor.modified);
  headless::keys({BIOS_ESC});
  EXPECT_EQ(-1, save_as()) << "cancelled";
}

// The File menu: "Save" and "Save as" share their letter, so S picks them in turn, starting
// after the entry the menu opens on (the last one chosen).
// Save as over a file that is not the one being edited asks first; the answer decides.
TEST_F(SaveTest, SaveAsAsksBeforeReplacingAnotherFile) {
  const uint16_t F1 = 0x3B00;
  const struct {
    const char* name;        // typed at the prompt
    const char* existing;    // what is there before, null: nothing
    uint16_t answer;         // 0: no question expected
    bool written;
  } cases[] = {
      {"b.c", "other\n", char_key_word('y'), true},
      {"b.c", "other\n", char_key_word('N'), false},
      {"b.c", "other\n", BIOS_ESC, false},
      {"new.c", nullptr, 0, true},
      {"./a.c", "", 0, true},  // the edited file by another name: no other file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(c.answer));
    std::remove("b.c");
    std::remove("new.c");
    load("a.c", "a\n");
    if (c.existing && *c.existing) write_file(c.name, c.existing);
    edtest::run_keys({char_key_word('Z')});
    headless::keys({BIOS_PGUP});
    headless::type(c.name);
    headless::keys({BIOS_ENTER});
    static std::string asked;
    asked.clear();
    help_handler = [](int) { asked = headless::row(0); };
    if (c.answer) headless::keys({F1, c.answer});
    EXPECT_EQ(c.written ? 0 : -1, save_as());
    help_handler = nullptr;
    EXPECT_EQ(c.answer ? std::string(c.name) + " exists. Replace it (Y/N)?" : "", asked);
    EXPECT_EQ(c.written ? "Za\n" : c.existing, read_file(c.name));
    EXPECT_STREQ(c.written ? c.name : "a.c", file_name);
    EXPECT_EQ(0, headless::keys_left());
  }
}

// A file that cannot be saved, or loaded, says why, after the message as it stands.
TEST_F(SaveTest, AFailedSaveOrLoadGivesItsReason) {
  SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  write_file((disk.dir / "ro.c").string(), "a\n");
  ASSERT_TRUE(disk.make_read_only());
  const struct {
    std::string name;
    std::string message;
  } saves[] = {
      {(disk.dir / "ro.c").string(), "Unable to access: '" + (disk.dir / "ro.c").string() + "' (Read-only file system)\a"},
      {"nodir/x.c", "Unable to access: 'nodir/x.c' (No such file or directory)\a"},
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.name);
    std::strcpy(file_name, c.name.c_str());
    edit_load(file_name);
    edtest::run_keys({char_key_word('Z')});
    desk.message = nullptr;
    EXPECT_EQ(-1, save_text());
    EXPECT_EQ(c.message, desk.message ? desk.message : "");
    EXPECT_TRUE(editor.modified);
  }
  // A name that is there but cannot be read is no new file: the text loaded stays.
  fs::create_symlink("loop2.c", "loop1.c");
  fs::create_symlink("loop1.c", "loop2.c");
  load("a.c", "kept\n");
  char name[65] = "loop1.c";
  edit_load(name);
  EXPECT_EQ("Unable to access: 'loop1.c' (Too many levels of symbolic links)\a", std::string(desk.message ? desk.message : ""));
  EXPECT_STREQ("a.c", file_name);
  EXPECT_EQ("kept\n", edtest::text());
}

TEST_F(SaveTest, TheFileMenuEntries) {
  load("m.c", "m\n");
  headless::keys({char_key_word('1'), F8, char_key_word('f'), char_key_word('s'), BIOS_ENTER});
  headless::keys({char_key_word('2'), F8, char_key_word('f'), char_key_word('s'), BIOS_ENTER, BIOS_PGUP});
  headless::type("n.c");
  headless::keys({BIOS_ENTER, F8, char_key_word('f'), char_key_word('q'), BIOS_ENTER});
  EXPECT_EQ(0, main_loop());
  EXPECT_EQ("1m\n", read_file("m.c"));
  EXPECT_EQ("12m\n", read_file("n.c"));  // the cursor stood after the 1
  EXPECT_STREQ("n.c", file_name);
}

}  // namespace
