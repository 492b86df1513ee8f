// The file selector: direct opens, the pick list and its moves, the "Filename:" prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "editor/editor.h"
#include "editor/selector.h"
#include "windows/desk.h"
#include "headless.h"

namespace fs = std::filesystem;

namespace {

std::function<void()> on_help;
void help_snapshot(int) {
  if (on_help) on_help();
}

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::start();
    help_handler = help_snapshot;
    char pattern[] = "/tmp/ide_selector_test.XXXXXX";
    root = mkdtemp(pattern);
    previous = fs::current_path();
    fs::current_path(root);
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(root);
    help_handler = nullptr;
    on_help = nullptr;
    headless::start();
  }
  void touch(const std::string& name, const std::string& text = "x\n") {
    std::ofstream(root / name, std::ios::binary) << text;
  }
  // Opens `pattern` with `mode`, returns the name the buffer holds then ("" when null).
  std::string open(const char* pattern, const char* mode, bool* opened = nullptr) {
    std::snprintf(name, sizeof name, "%s", pattern);
    IdeFilePtr file(open_selected(name, mode));
    if (opened) *opened = file != nullptr;
    return file ? name : "";
  }
  std::string message() const { return desk.message ? desk.message : "(none)"; }

  fs::path root, previous;
  char name[65];
};

TEST_F(SelectorTest, PlainNamesOpenDirectly) {
  touch("a.c");
  EXPECT_EQ("a.c", open("a.c", "r"));
  EXPECT_EQ("", open("missing.c", "r"));
  EXPECT_EQ("Unable to access: 'missing.c' (No such file or directory)\a", message());
  EXPECT_EQ(0, headless::starved());  // no list for a plain name
  EXPECT_EQ("new.c", open("new.c", "w"));
  EXPECT_TRUE(fs::exists(root / "new.c"));
}

TEST_F(SelectorTest, PatternsAndTheirMessages) {
  EXPECT_EQ("", open("*.q", "r"));
  EXPECT_EQ("No files matching: '*.q'\a", message());
  touch("only.c");
  EXPECT_EQ("only.c", open("*.c", "$r"));  // one match, "$": no list
  EXPECT_EQ(0, headless::starved());
  headless::keys({BIOS_ENTER});
  EXPECT_EQ("only.c", open("*.c", "r"));  // one match shown
  EXPECT_EQ(0, headless::keys_left());
  desk.message = "kept";
  headless::keys({BIOS_ESC});
  EXPECT_EQ("", open("*.c", "r"));
  EXPECT_EQ("kept", message());  // cancelled: no message
  // Hidden files and directories are not listed.
  touch(".hidden.c");
  fs::create_directory(root / "dir.c");
  EXPECT_EQ("only.c", open("*.c", "$r"));
}

TEST_F(SelectorTest, ADirectoryInFrontOfThePatternIsKept) {
  fs::create_directory(root / "sub");
  std::ofstream(root / "sub" / "prog.c") << "x";
  EXPECT_EQ("sub/prog.c", open("sub/*.c", "$r"));
  EXPECT_EQ(root.string() + "/sub/prog.c", open((root.string() + "/sub/p*").c_str(), "$r"));
}

TEST_F(SelectorTest, ListIsSortedAndMovesByTheRules) {
  for (const char* n : {"d.c", "b.c", "a.c", "e.c", "c.c"}) touch(n);
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> keys;
    const char* chosen;
  } cases[] = {
      {"first", {BIOS_ENTER}, "a.c"},
      {"right", {BIOS_RIGHT, BIOS_RIGHT, BIOS_ENTER}, "c.c"},
      {"left on the first stays", {BIOS_LEFT, BIOS_ENTER}, "a.c"},
      {"right on the last stays", {BIOS_DOWN, BIOS_RIGHT, BIOS_RIGHT, BIOS_ENTER}, "e.c"},
      {"down to a missing cell goes to the last", {BIOS_RIGHT, BIOS_DOWN, BIOS_ENTER}, "e.c"},
      {"up at the top", {BIOS_RIGHT, BIOS_RIGHT, BIOS_UP, BIOS_ENTER}, "a.c"},
      {"other keys ignored", {0x1E61, BIOS_PGDN, BIOS_RIGHT, BIOS_ENTER}, "b.c"},
  };
  for (const Case& c : cases) {
    headless::keys(c.keys);
    EXPECT_EQ(c.chosen, open("*.c", "r")) << c.name;
    EXPECT_EQ(0, headless::keys_left()) << c.name;
  }
}

TEST_F(SelectorTest, FortyOneNamesScrollByOneRow) {
  char n[16];
  for (int i = 0; i < 41; ++i) {
    std::snprintf(n, sizeof n, "f%02d.c", i);
    touch(n);
  }
  std::string last_row, first_row;
  uint8_t highlight_attr = 0;
  on_help = [&] {
    first_row = headless::text(6, 13, 51);
    last_row = headless::text(15, 13, 51);
    highlight_attr = headless::attr(15, 13);
  };
  // Nine Downs reach the last shown row; the tenth scrolls and lands on the 41st name.
  for (int i = 0; i < 10; ++i) headless::keys({BIOS_DOWN});
  headless::keys({BIOS_F1, BIOS_DOWN, BIOS_RIGHT, BIOS_ENTER});
  EXPECT_EQ("f40.c", open("*.c", "r"));
  // Four 12-character fields 13 columns apart: 51 columns.
  EXPECT_EQ("f04.c        f05.c        f06.c        f07.c       ", first_row);
  EXPECT_EQ("f40.c" + std::string(46, ' '), last_row);
  EXPECT_EQ(0x07, highlight_attr);  // slot 4 (70h) with its nibbles exchanged
  // Up from the top row scrolls back, keeping the column.
  for (int i = 0; i < 10; ++i) headless::keys({BIOS_DOWN});
  headless::keys({BIOS_RIGHT});  // 41st name stays: Right has nowhere to go
  for (int i = 0; i < 10; ++i) headless::keys({BIOS_UP});
  headless::keys({BIOS_ENTER});
  EXPECT_EQ("f00.c", open("*.c", "r"));
}

TEST_F(SelectorTest, AtMostAHundredNames) {
  char n[16];
  for (int i = 0; i < 105; ++i) {
    std::snprintf(n, sizeof n, "g%03d.c", i);
    touch(n);
  }
  std::string last_row;
  on_help = [&] { last_row = headless::text(15, 13, 51); };
  for (int i = 0; i < 40; ++i) headless::keys({BIOS_DOWN});
  headless::keys({BIOS_F1, BIOS_ESC});
  open("*.c", "r");
  // 100 names end with a full last row; 105 would leave one name alone on it.
  int names = 0;
  for (int field = 0; field < 4; ++field)
    if (last_row[static_cast<size_t>(field * 13)] == 'g') ++names;
  EXPECT_EQ(4, names) << last_row;
}

// More matches than the list holds: the first hundred in sorted order, whatever order the
// directory gives, and the title says the list is incomplete.
TEST_F(SelectorTest, MoreThanAHundredMatchesKeepTheFirstHundredSorted) {
  char n[16];
  for (int i = 129; i >= 0; --i) {
    std::snprintf(n, sizeof n, "g%03d.c", (i * 7) % 130);  // created out of order
    touch(n);
  }
  auto downs = [](size_t n, std::vector<uint16_t> then) {
    std::vector<uint16_t> keys(n, BIOS_DOWN);
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
  };
  struct ChoiceCase {
    std::vector<uint16_t> keys;
    const char* chosen;
  } cases[] = {
      {{BIOS_ENTER}, "g000.c"},
      {{BIOS_RIGHT, BIOS_ENTER}, "g001.c"},
      {downs(24, {BIOS_ENTER}), "g096.c"},
      {downs(30, {BIOS_RIGHT, BIOS_RIGHT, BIOS_RIGHT, BIOS_ENTER}), "g099.c"},  // the last of the list
  };
  for (const ChoiceCase& c : cases) {
    std::string title;
    on_help = [&] { title = headless::text(5, 12, 53); };
    headless::keys({BIOS_F1});
    for (uint16_t k : c.keys) headless::keys({k});
    EXPECT_EQ(c.chosen, open("*.c", "r")) << c.keys.size() << " keys";
    const std::string expected = "\xD5 *.c (first 100 of 130) \xCD";
    EXPECT_EQ(expected, title.substr(0, expected.size()));
  }
}

TEST_F(SelectorTest, ADirectoryIsNamedAsOneAndNeverANewFile) {
  fs::create_directory(root / "sub");
  EXPECT_EQ("", open("sub", "r"));
  EXPECT_EQ("Directory, not a file: 'sub'\a", message());
  EXPECT_EQ("", open("sub", "w"));
  EXPECT_EQ("Directory, not a file: 'sub'\a", message());
  EXPECT_TRUE(fs::is_directory(root / "sub"));

  std::strcpy(file_name, "keep.c");
  std::memcpy(edit_buffer + 1, "kept\n", 5);
  editor.text_end = 6;
  char buffer[65] = "sub";
  edit_load(buffer);
  EXPECT_EQ("Directory, not a file: 'sub'\a", message()) << "not \":New file: %s\"";
  EXPECT_STREQ("keep.c", file_name);
  EXPECT_EQ(6, editor.text_end) << "the text is kept";
}

TEST_F(SelectorTest, TheListWindow) {
  touch("a.c");
  std::string top, inside;
  on_help = [&] {
    top = headless::text(5, 12, 53);
    inside = headless::text(6, 12, 15);
  };
  headless::keys({BIOS_F1, BIOS_ESC});
  open("*.c", "r");
  EXPECT_EQ("\xD5 *.c \xCD", top.substr(0, 7));
  EXPECT_EQ('\xB8', top[52]);
  EXPECT_EQ("\xB3" "a.c" + std::string(11, ' '), inside);
  EXPECT_EQ("", headless::row(5));  // closed: the cells under it are back
}

TEST_F(SelectorTest, AskFileName) {
  char dest[65] = "unchanged";
  std::string shown;
  on_help = [&] { shown = headless::text(11, 7, 64); };
  headless::keys({BIOS_F1});
  headless::type("x.c");
  headless::keys({BIOS_DELETE, BIOS_ENTER});
  EXPECT_TRUE(ask_file_name(dest, "*.cpp"));
  EXPECT_STREQ("x.cp", dest);  // "x.c" typed over "*.c", Delete took the first "p"
  EXPECT_EQ("\xB3" "Filename: *.cpp", shown.substr(0, 16));
  EXPECT_EQ('\xB3', shown[63]);
  headless::keys({0x2D78, BIOS_ESC});
  EXPECT_FALSE(ask_file_name(dest, "abc"));
  EXPECT_STREQ("x.cp", dest);
  headless::keys({BIOS_PGUP, BIOS_ENTER});
  EXPECT_TRUE(ask_file_name(dest, "abc"));
  EXPECT_STREQ("", dest);
}

// A name of up to 64 characters is edited whole: typing into a long one keeps its tail, and its
// end comes into view.
TEST_F(SelectorTest, AskFileNameKeepsALongNameWhole) {
  const std::string long_name = "/home/user/projects/tamrix/examples/" + std::string(24, 'n') + ".c";
  ASSERT_EQ(62u, long_name.size());
  char dest[65] = "";
  std::string shown;
  on_help = [&] { shown = headless::text(11, 7, 64); };
  insert_typing = true;
  headless::keys({BIOS_RIGHT, char_key_word('X'), BIOS_END, BIOS_F1, BIOS_ENTER});
  EXPECT_TRUE(ask_file_name(dest, long_name.c_str()));
  insert_typing = false;
  EXPECT_EQ("/Xhome" + long_name.substr(5), dest) << "nothing cut";
  EXPECT_NE(std::string::npos, shown.find("nnnn.c")) << "the end of the name is in view: " << shown;
  EXPECT_EQ('\xB3', shown[63]) << "inside the border";
}

}  // namespace
