// The command language: addresses, ranges, every command and its messages, the tag rules.
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "editor/buffer.h"
#include "editor_fixture.h"
#include "windows/desk.h"

namespace {

using edtest::shown;

const std::string T5 = "l1\nl2\nl3\nl4\nl5\n";

struct CommandCase {
  std::string before;
  const char* command;
  std::string after;
  const char* message;  // "" for none
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << '"' << c.command << "\" on " << shown(c.before);
}

std::string message_text() { return desk.message ? desk.message : ""; }

// Runs the command and the next display cycle (which moves the cursor); returns the message the
// command left.
std::string run(const char* command) {
  run_command(command);
  std::string message = message_text();
  desk.message = "";  // keep the cycle's ":EDIT: %s" out of the way
  edit_run(false);
  desk.message = nullptr;
  return message;
}

class Commands : public ::testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override { edtest::open_windows(); }
};

TEST_P(Commands, GiveTextCursorAndMessage) {
  const CommandCase& c = GetParam();
  edtest::set_text(c.before);
  const std::string message = run(c.command);
  EXPECT_EQ(shown(edtest::state()), shown(c.after));
  EXPECT_EQ(message, c.message);
  EXPECT_STREQ(edit_check_invariants(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Commands,
    ::testing::Values(
        CommandCase{"|" + T5, "3", "l1\nl2\n|l3\nl4\nl5\n", ""},
        CommandCase{"|" + T5, "  3  ", "l1\nl2\n|l3\nl4\nl5\n", ""},
        CommandCase{"|" + T5, "0", T5 + "|", ""},
        CommandCase{"|" + T5, "99", T5 + "|", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "/", "|" + T5, ""},
        CommandCase{"|" + T5, "+2", "l1\nl2\n|l3\nl4\nl5\n", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "-1", "l1\n|l2\nl3\nl4\nl5\n", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "+99", T5 + "|", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "-99", "|" + T5, ""},
        CommandCase{"|" + T5, "2+2", "l1\nl2\nl3\n|l4\nl5\n", ""},
        CommandCase{"|" + T5, "65540", "l1\nl2\nl3\n|l4\nl5\n", ""},  // wraps to 4
        CommandCase{"|" + T5, "=", "|" + T5, "No tagged lines\a"},
        CommandCase{"|" + T5, "q", "|" + T5, "Unknown command\a"}));

INSTANTIATE_TEST_SUITE_P(
    Blocks, Commands,
    ::testing::Values(
        CommandCase{"l1\n|l2\nl3\nl4\nl5\n", "d", "l1\n|l3\nl4\nl5\n", ""},
        CommandCase{"l1\n|l2\nl3\nl4\nl5\n", "D", "l1\n|l3\nl4\nl5\n", ""},
        CommandCase{"|" + T5, "3,1d", "|l4\nl5\n", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "*d", "l1\nl2\n|", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "-1,+1d", "l1\n|l5\n", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "/d", "|", ""},
        CommandCase{"l1\n|l2\nl3\n", "c", "l1\n|l2\nl2\nl3\n", ""},
        CommandCase{"l1\nl2\nl3\n|l4\nl5\n", "1,2c", "l1\nl2\nl3\n|l1\nl2\nl4\nl5\n", ""},
        CommandCase{"l1\n|l2\nl3\nl4\n", "2,3c", "l1\n|l2\nl3\nl2\nl3\nl4\n", ""},
        CommandCase{"l1\n|l2\nl3\nl4\nl5\n", "4m", "l1\n|l4\nl2\nl3\nl5\n", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "1m", "l2\n|l1\nl3\nl4\nl5\n", ""},
        CommandCase{"l1\nl2\nl3\n|l4\n", "2,3m", "l1\n|l2\nl3\nl4\n", ""},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "2,4c", "l1\nl2\n|l3\nl4\nl5\n",
                    "Invalid destination\a"},
        CommandCase{"l1\nl2\n|l3\nl4\nl5\n", "2,4m", "l1\nl2\n|l3\nl4\nl5\n",
                    "Invalid destination\a"},
        CommandCase{"|a\nb", "2c", "|b\na\nb", ""},  // a last line without LF gets its LF in the copy
        CommandCase{"a\nb|", "1c", "a\nb\n|a\n", ""}));  // on the end row it starts a line

INSTANTIATE_TEST_SUITE_P(
    Search, Commands,
    ::testing::Values(
        CommandCase{"|abc x abc\n", "?abc", "abc x |abc\n", ""},
        CommandCase{"abc x |abc\n", "?abc", "abc x |abc\n", "Not found"},
        CommandCase{"|xab ab\n", "? ab", "xab| ab\n", ""},
        CommandCase{"|l1\nl2\n", "2?l", "l1\n|l2\n", ""},
        CommandCase{"l1\n|l2\n", "/?l", "|l1\nl2\n", ""},
        CommandCase{"|ab\nAB\n", "?AB", "ab\n|AB\n", ""},
        CommandCase{"|ab\n", "?zz", "|ab\n", "Not found"}));

INSTANTIATE_TEST_SUITE_P(
    Substitute, Commands,
    ::testing::Values(
        CommandCase{"|aaa\n", "s/a/bb", "bbbb|bb\n", ""},
        CommandCase{"|xabyab\nab\n", "s/ab/", "xy|\nab\n", ""},
        CommandCase{"|x\nax\nx\n", "/s,x,y", "y\nay\n|y\n", ""},
        CommandCase{"|a\n", "s/a/x/y", "|x/y\n", ""},
        CommandCase{"|aXa\n", "s/a/aa", "aaX|aa\n", ""},  // replacements are not searched again
        CommandCase{"|ab\n", "sx", "|ab\n", "Invalid search string\a"},
        CommandCase{"|ab\n", "s//x", "|ab\n", "Invalid search string\a"},
        CommandCase{"|ab\n", "s/q/z", "|ab\n", "Not found\a"},
        CommandCase{"|a\nb\n", "/s/\n/", "ab|", ""}));

class CommandState : public edtest::ScratchDirectoryTest {};

TEST_F(CommandState, TagCommandsAndTheirClearing) {
  edtest::set_text("|" + T5);
  EXPECT_EQ(run("2,3t"), "");
  EXPECT_EQ(editor.tag_start, 4);
  EXPECT_EQ(editor.tag_end, 9);  // the LF of line 3
  EXPECT_EQ(headless::attr(2, 0), 0x70);
  EXPECT_EQ(headless::attr(3, 0), 0x70);
  EXPECT_EQ(headless::attr(4, 0), 0x07);
  EXPECT_EQ(run("=t"), "");
  EXPECT_EQ(editor.tag_start, 4) << "=t keeps the tags";
  EXPECT_EQ(editor.tag_end, 9);
  EXPECT_EQ(run("3"), "");
  EXPECT_EQ(run("=m"), "Invalid destination\a");
  EXPECT_EQ(editor.tag_start, 4) << "a failed =m keeps the tags";
  EXPECT_EQ(run("5"), "");
  EXPECT_EQ(run("=m"), "");
  EXPECT_EQ(shown(edtest::state()), shown("l1\nl4\n|l2\nl3\nl5\n"));
  EXPECT_EQ(editor.tag_start, 0) << "=m clears the tags";
  EXPECT_EQ(run("1t"), "");
  EXPECT_EQ(run("=d"), "");
  EXPECT_EQ(shown(edtest::text()), shown("l4\nl2\nl3\nl5\n"));
  EXPECT_EQ(editor.tag_end, 0);
}

TEST_F(CommandState, TagOfAnEmptyRangeStaysInsideTheText) {
  edtest::set_text("|");
  run("t");
  EXPECT_EQ(editor.tag_start, 1);
  EXPECT_EQ(editor.tag_end, 1);
  EXPECT_STREQ(edit_check_invariants(), "");
}

TEST_F(CommandState, DeletingTaggedLinesFromOutsideDropsTheTags) {
  edtest::set_text("|" + T5);
  run("2,3t");
  run("1,4d");
  EXPECT_EQ(editor.tag_start, 0);
  EXPECT_EQ(editor.tag_end, 0);
}

TEST_F(CommandState, SearchRepeatedWalksThroughTheOccurrences) {
  edtest::set_text("|ab ab\nab\n");
  std::strcpy(editor.command_line, "?ab");
  const char* expected[] = {"ab |ab\nab\n", "ab ab\n|ab\n", "ab ab\n|ab\n"};
  for (const char* e : expected) {
    run_command(editor.command_line);
    edit_run(false);
    EXPECT_EQ(shown(edtest::state()), shown(e));
  }
  EXPECT_STREQ(desk.message, "Not found");
}

TEST_F(CommandState, WriteWholeTextRangeAndReadBack) {
  std::strcpy(file_name, "main.c");
  edtest::set_text("|a\nb\nc\n");
  editor.modified = true;
  EXPECT_EQ(run("w"), "");
  EXPECT_EQ(read_file("main.c"), "a\r\nb\r\nc\r\n") << "a new file gets CR LF";
  EXPECT_FALSE(editor.modified);
  editor.modified = true;
  EXPECT_EQ(run("2,3w part.c"), "");
  EXPECT_EQ(read_file("part.c"), "b\r\nc\r\n");
  EXPECT_TRUE(editor.modified) << "main.c still differs from the text after writing a range elsewhere";
  EXPECT_STREQ(file_name, "main.c");
  EXPECT_EQ(run("5,w"), "") << "an empty last address writes the whole text";
  EXPECT_EQ(read_file("main.c"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(run("3r part.c"), "");
  EXPECT_EQ(shown(edtest::text()), shown("a\nb\nb\nc\nc\n"));
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(run("r missing.c"), "Unable to access: 'missing.c' (No such file or directory)\a");
  EXPECT_EQ(run("w /nonexistent-dir/x"), "Unable to access: '/nonexistent-dir/x' (No such file or directory)\a");
}

TEST_F(CommandState, FileInformationWaitsForAKeyFromTheKeyboard) {
  std::strcpy(file_name, "x.c");
  edtest::set_text("l1\n|l2\nl3\n");
  editor.modified = true;
  headless::keys({char_key_word('a')});
  pending_keys = "zz";
  run_command("f");
  EXPECT_EQ(edtest::edit_row(0), "Filename: x.c, 3 Lines, 9 Characters");
  EXPECT_EQ(edtest::edit_row(1), "Position: 2, 1 Lines, 3 Characters");
  EXPECT_EQ(edtest::edit_row(2), "There are unsaved changes.");
  EXPECT_EQ(headless::row(0), "Press any key to continue...");
  EXPECT_EQ(headless::keys_left(), 0);
  EXPECT_STREQ(pending_keys, "zz");
  EXPECT_TRUE(editor.redraw_all);
  pending_keys = nullptr;
  editor.modified = false;
  headless::keys({char_key_word('a')});
  run_command("/f");
  EXPECT_EQ(edtest::edit_row(1), "Position: 1, 3 Lines, 9 Characters");
  EXPECT_EQ(edtest::edit_row(2), "There are no unsaved changes.");
}

}  // namespace

namespace {

TEST_F(CommandState, JoiningLinesAboveTheWindowKeepsItsTopOnALineStart) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "l" + std::to_string(i) + "\n";
  edtest::set_text(text);
  run("30");  // the window now starts at line 30
  ASSERT_EQ(editor.screen_top, line_start(30));
  EXPECT_EQ(run("28,29s/\n/"), "");
  EXPECT_STREQ(edit_check_invariants(), "");
  EXPECT_EQ(editor.screen_top, line_of(editor.screen_top));
}

}  // namespace

namespace {

// Nothing makes a line longer than 512 characters, so the line copy never has to cut one.
TEST_F(CommandState, NoCommandBuildsALineLongerThan512) {
  const std::string a500(500, 'a');
  edtest::set_text("|" + a500 + "\n");
  EXPECT_EQ(run("s/a/aa"), "Line too long\a");
  EXPECT_EQ(edtest::text().size(), 513u) << "the replacements that fit are made: 512 characters";
  EXPECT_STREQ(edit_check_invariants(), "");

  edtest::set_text(a500 + "\n|" + std::string(20, 'b'));
  EXPECT_EQ(run("2c"), "") << "a copy of the last line without LF, at the end row, starts a line";
  edtest::set_text("|" + a500 + "\n" + std::string(20, 'b'));
  EXPECT_EQ(run("2c"), "") << "in front of a 500-character line it starts a line of its own";
  EXPECT_EQ(edtest::text(), std::string(20, 'b') + "\n" + a500 + "\n" + std::string(20, 'b'));
}

TEST_F(CommandState, NoKeyBuildsALineLongerThan512) {
  const std::string a500(500, 'a'), b20(20, 'b');
  edtest::set_text(a500 + "|\n" + b20 + "\n");
  edtest::run_keys({BIOS_DELETE});
  EXPECT_EQ(headless::row(0), "Line too long");
  edtest::set_text(a500 + "\n|" + b20 + "\n");
  edtest::run_keys({BIOS_BACKSPACE});
  EXPECT_EQ(edtest::text(), a500 + "\n" + b20 + "\n");
  edtest::set_text("a|" + a500 + "\n" + b20 + "\n");
  edtest::run_keys({0x4000 /* F6 */, BIOS_DOWN, 0x4100 /* F7 */});
  EXPECT_EQ(edtest::text(), "a\n" + b20 + "\n") << "500 + 20 would not fit";
  EXPECT_EQ(headless::row(0), "Line too long");
  edtest::set_text(std::string(20, 'x') + "|yy\n" + a500 + "\n");
  edtest::run_keys({0x3F00 /* F5 */});
  EXPECT_EQ(edtest::text(), std::string(20, 'x') + "yy\n" + a500 + "\n") << "DLI joining";
  EXPECT_STREQ(edit_check_invariants(), "");
}

TEST_F(CommandState, LoadRefusesANameThatWouldBeCut) {
  const std::string name = std::string(70, 'n') + ".c";
  std::ofstream(name) << "x\n";
  char buffer[256];
  std::strcpy(buffer, name.c_str());
  edtest::set_text("keep|\n");
  edit_load(buffer);
  EXPECT_EQ(std::string(desk.message).substr(0, 15), "Name too long: ");
  EXPECT_EQ(edtest::text(), "keep\n");
}

}  // namespace
