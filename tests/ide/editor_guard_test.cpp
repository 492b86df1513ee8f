// Writes that must not lose text: the modified flag after partial writes, lines without a final
// LF that move, and files whose loaded text differs from them (long lines, Ctrl+Z).
#include "editor_fixture.h"
#include "shell/main_menu.h"
#include "windows/desk.h"

namespace {

using edtest::shown;

const uint16_t F10 = BIOS_F10;

std::vector<uint16_t> typed(const std::string& s) {
  std::vector<uint16_t> out;
  for (unsigned char c : s) out.push_back(c == '\n' ? uint16_t{BIOS_ENTER} : char_key_word(c));
  return out;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint16_t> command(const std::string& text) {
  std::vector<uint16_t> keys{F10};
  for (uint16_t k : typed(text)) keys.push_back(k);
  keys.push_back(F10);
  return keys;
}

class EditorGuard : public edtest::ScratchDirectoryTest {
 protected:
  static void load(const char* name) {
    char buffer[65];
    std::strcpy(buffer, name);
    edit_load(buffer);
  }
  static std::string message() { return desk.message ? desk.message : ""; }
};

// After typing X into "one\ntwo\n" (loaded from dl.txt), one write command.
struct WriteCase {
  const char* command;
  bool modified;            // the flag afterwards
  const char* target;       // the file written
  const char* target_bytes; // its bytes afterwards
};

TEST_F(EditorGuard, OnlyTheWholeTextWrittenToTheEditedFileClearsModified) {
  const WriteCase cases[] = {
      {"w", false, "dl.txt", "Xone\r\ntwo\r\n"},
      {"/w", false, "dl.txt", "Xone\r\ntwo\r\n"},
      {"1,2w dl.txt", false, "dl.txt", "Xone\r\ntwo\r\n"},
      {"w ./dl.txt", false, "dl.txt", "Xone\r\ntwo\r\n"},
      {"2w other.txt", true, "other.txt", "two\r\n"},
      {"w other.txt", true, "other.txt", "Xone\r\ntwo\r\n"},
      {"1w dl.txt", true, "dl.txt", "Xone\r\n"},
      {"2,w", false, "dl.txt", "Xone\r\ntwo\r\n"},  // an empty last address: the whole text
  };
  // Part of an unmodified text written over its own file: the file now differs from the text.
  write_file("dl.txt", "one\r\ntwo\r\n");
  load("dl.txt");
  edtest::run_keys(command("2w"));
  EXPECT_EQ(read_file("dl.txt"), "two\r\n");
  EXPECT_TRUE(editor.modified) << "the file lost line 1: Quit must ask";
  for (const WriteCase& c : cases) {
    std::filesystem::remove("other.txt");
    write_file("dl.txt", "one\r\ntwo\r\n");
    load("dl.txt");
    edtest::run_keys(typed("X") + command(c.command));
    EXPECT_EQ(editor.modified, c.modified) << c.command;
    EXPECT_EQ(shown(read_file(c.target)), shown(c.target_bytes)) << c.command;
    if (c.modified) {
      // File/Quit asks; ESC at the question keeps the IDE (and the text) open.
      headless::keys({BIOS_ESC});
      EXPECT_EQ(confirm_discard(), -1) << c.command;
      EXPECT_EQ(headless::row(0).substr(0, 31), "dl.txt has unsaved changes... S") << c.command;
    }
  }
}

// A line that moves keeps its line end even when it was the last line without LF.
struct MoveCase {
  const char* name;
  std::string before;
  std::vector<uint16_t> keys;
  std::string after;
};

TEST_F(EditorGuard, ALastLineWithoutLfGetsItsLineEndWhenItMoves) {
  const MoveCase cases[] = {
      {"2m", "|a\nlast", command("2m"), "last\na\n"},
      {"2c", "|a\nlast", command("2c"), "last\na\nlast"},
      {"2c, then 1,2w x", "|a\nlast", command("2c") + command("1,2w x"), "last\na\nlast"},
      {"1,2c in front of line 1", "|a\nlast", command("1,2c"), "a\nlast\na\nlast"},
      {"2,3m up", "|a\nb\nlast", command("2,3m"), "b\nlast\na\n"},
      {"2m on the end row", "a\nlast", std::vector<uint16_t>{BIOS_CTRL_PGDN} + command("2m"), "a\nlast\n"},
      {"DLI, Ctrl+PgUp, IDL", "a\nlast", {BIOS_DOWN, 0x3F00 /* F5 DLI */, BIOS_CTRL_PGUP, 0x4100 /* F7 IDL */},
       "last\na\n"},
      {"DLI from inside the last line", "a\nla|st", {0x3F00, BIOS_CTRL_PGUP, 0x4100}, "st\na\nla"},
      {"DLE keeps no line end", "a\nla|st", {0x4000 /* F6 DLE */, BIOS_CTRL_PGUP, 0x4100}, "sta\nla"},
  };
  for (const MoveCase& c : cases) {
    std::filesystem::remove("x");
    edtest::set_text(c.before);
    edtest::run_keys(c.keys);
    EXPECT_EQ(shown(edtest::text()), shown(c.after)) << c.name;
    EXPECT_STREQ(edit_check_invariants(), "") << c.name;
  }
  // The write of "2c, then 1,2w x": the two copied lines, each with its line end.
  load("fresh.txt");  // a new file: CR LF line ends
  edtest::set_text("|a\nlast");
  edtest::run_keys(command("2c") + command("1,2w x"));
  EXPECT_EQ(shown(read_file("x")), shown("last\r\na\r\n"));
}

// A file whose loaded text is not the file: every way of writing over it is refused with the
// reason, the file keeps every byte, and another name still takes the text.
struct GuardCase {
  const char* name;
  std::string file;
  std::string load_message;
  std::string write_message;
  bool modified;  // after loading
};

TEST_F(EditorGuard, AFileLoadedChangedIsNeverWrittenBack) {
  const std::string long_line = std::string(520, 'a') + "\n";
  const GuardCase cases[] = {
      {"a line over 512 characters", "x\n" + long_line + "end\n",
       ":Lines longer than 512 characters were split: %s",
       "Long lines split on loading: not written over 'g.txt'\a", true},
      {"text after a Ctrl+Z", "one\r\ntwo\r\n\x1athree\r\n",
       "Ctrl+Z in line 3 ends the text; %s not loaded whole\a",
       "Text ended by Ctrl+Z in line 3: not written over 'g.txt'\a", false},
      {"a Ctrl+Z inside a line", "one\nt\x1awo\n", "Ctrl+Z in line 2 ends the text; %s not loaded whole\a",
       "Text ended by Ctrl+Z in line 2: not written over 'g.txt'\a", false},
  };
  for (const GuardCase& c : cases) {
    write_file("g.txt", c.file);
    load("g.txt");
    EXPECT_EQ(shown(message()), shown(c.load_message)) << c.name;
    EXPECT_EQ(editor.modified, c.modified) << c.name;
    edtest::run_keys(typed("Z") + command("w"));
    EXPECT_TRUE(editor.modified) << c.name;
    EXPECT_EQ(headless::row(0), c.write_message.substr(0, c.write_message.size() - 1)) << c.name;
    for (const char* other : {"1w", "/w g.txt", "1,2w g.txt"}) {
      run_command(other);
      EXPECT_EQ(shown(message()), shown(c.write_message)) << c.name << ": " << other;
    }
    // Other spellings of the same file.
    std::filesystem::remove("link.txt");
    std::filesystem::create_symlink("g.txt", "link.txt");
    const std::string reason = c.write_message.substr(0, c.write_message.find('\''));
    for (const char* other : {"w ./g.txt", "w link.txt"}) {
      run_command(other);
      EXPECT_EQ(message().substr(0, reason.size()), reason) << c.name << ": " << other;
    }
    EXPECT_EQ(edit_write("g*.txt", 1, editor.text_end), 1) << c.name << ": a wildcard that picks it";
    headless::keys({char_key_word('y')});
    EXPECT_EQ(confirm_discard(), -1) << c.name << ": the save question's write is refused too";
    EXPECT_EQ(shown(read_file("g.txt")), shown(c.file)) << c.name << ": every byte kept";
    run_command("w copy.txt");
    EXPECT_EQ(message(), "") << c.name;
    EXPECT_FALSE(read_file("copy.txt").empty()) << c.name;
  }
}

TEST_F(EditorGuard, CtrlZPaddingAtTheEndLosesNothingAndIsNotGuarded) {
  for (const std::string& tail : {std::string("\x1a"), std::string("\x1a\x1a\x1a\x1a")}) {
    write_file("pad.txt", "one\r\ntwo\r\n" + tail);
    load("pad.txt");
    EXPECT_EQ(message(), "") << tail.size();
    EXPECT_EQ(shown(edtest::text()), shown("one\ntwo\n"));
    run_command("w");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(shown(read_file("pad.txt")), shown("one\r\ntwo\r\n"));
  }
}

}  // namespace
