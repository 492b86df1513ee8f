// Every edit function through the default key map, on small texts.
#include "editor/buffer.h"
#include "editor/edit_functions.h"
#include "editor/edit_settings.h"
#include "editor_fixture.h"
#include "windows/desk.h"
#include "windows/key_map.h"
#include "windows/palette.h"

namespace {

using edtest::edit_row;
using edtest::shown;

const uint16_t UP = BIOS_UP, DOWN = BIOS_DOWN, LEFT = BIOS_LEFT, RIGHT = BIOS_RIGHT;
const uint16_t HOME = BIOS_HOME, END = BIOS_END, PGUP = BIOS_PGUP, PGDN = BIOS_PGDN;
const uint16_t INS = BIOS_INSERT, DEL = BIOS_DELETE, BS = BIOS_BACKSPACE, ENTER = BIOS_ENTER;
const uint16_t CTRL_LEFT = BIOS_CTRL_LEFT, CTRL_RIGHT = BIOS_CTRL_RIGHT;
const uint16_t CTRL_PGUP = BIOS_CTRL_PGUP, CTRL_PGDN = BIOS_CTRL_PGDN, CTRL_HOME = BIOS_CTRL_HOME;
const uint16_t F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00, F6 = 0x4000, F7 = 0x4100;

std::vector<uint16_t> typed(const std::string& s) {
  std::vector<uint16_t> out;
  for (unsigned char c : s) out.push_back(c == '\n' ? uint16_t{BIOS_ENTER} : char_key_word(c));
  return out;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string lines(int count, const char* prefix = "line") {
  std::string s;
  for (int i = 1; i <= count; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

struct KeyCase {
  const char* name;
  std::string before;
  std::vector<uint16_t> keys;
  std::string after;
  bool modified;
  std::vector<std::string> rows = {};  // the first window rows afterwards, when given
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class EditorKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { edtest::open_windows(); }
};

TEST_P(EditorKeys, GivesTextAndCursor) {
  const KeyCase& c = GetParam();
  edtest::set_text(c.before);
  edtest::run_keys(c.keys);
  EXPECT_EQ(shown(edtest::state()), shown(c.after)) << c.name << ": from " << shown(c.before);
  EXPECT_EQ(editor.modified, c.modified) << c.name;
  EXPECT_STREQ(edit_check_invariants(), "") << c.name;
  EXPECT_EQ(headless::starved(), 0) << c.name;
  for (size_t r = 0; r < c.rows.size(); ++r)
    EXPECT_EQ(edit_row(static_cast<int>(r)), c.rows[r]) << c.name << ", window row " << r;
}

const std::string forty(40, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, EditorKeys,
    ::testing::Values(
        KeyCase{"typing into an empty text appends a line", "|", typed("ab"), "ab|\n", true,
                {"ab", "*END OF FILE*", ""}},
        KeyCase{"insert in the middle", "a|c\n", typed("b"), "ab|c\n", true},
        KeyCase{"Enter splits the line", "ab|cd\n", {ENTER}, "ab\n|cd\n", true,
                {"ab", "cd", "*END OF FILE*"}},
        KeyCase{"Enter on the end row adds an empty line", "ab\n|", {ENTER}, "ab\n\n|", true},
        KeyCase{"overwrite replaces", "a|bc\n", std::vector<uint16_t>{INS} + typed("X"), "aX|c\n",
                true},
        KeyCase{"overwrite at the end of a line appends", "ab|\ncd\n",
                std::vector<uint16_t>{INS} + typed("xy"), "abxy|\ncd\n", true},
        KeyCase{"overwrite: LF still splits", "a|bc\n", {INS, ENTER}, "a\n|bc\n", true},
        KeyCase{"Up on the first line stays", "a|b\ncd\n", {UP}, "a|b\ncd\n", false},
        KeyCase{"Down on the end row stays", "ab\n|", {DOWN}, "ab\n|", false},
        KeyCase{"Down keeps the wanted column over a short line",
                "line one is long|er\nab\nline three is longer\n", {DOWN, DOWN},
                "line one is longer\nab\nline three is lo|nger\n", false},
        KeyCase{"column 30 survives a 10-character line",
                forty.substr(0, 30) + "|" + forty.substr(30) + "\n0123456789\n" + forty + "\n",
                {DOWN, DOWN},
                forty + "\n0123456789\n" + forty.substr(0, 30) + "|" + forty.substr(30) + "\n",
                false},
        KeyCase{"Right at the end of the text stays", "ab\n|", {RIGHT}, "ab\n|", false},
        KeyCase{"Right at the end of a line goes to the next", "ab|\ncd\n", {RIGHT}, "ab\n|cd\n",
                false},
        KeyCase{"Left at the start of the text stays", "|ab\n", {LEFT}, "|ab\n", false},
        KeyCase{"Left at column 0 goes to the end of the previous line", "ab\n|cd\n", {LEFT},
                "ab|\ncd\n", false},
        KeyCase{"Backspace at the start of the text changes nothing", "|ab\n", {BS}, "|ab\n",
                false},
        KeyCase{"Backspace removes the character before the cursor", "ab|c\n", {BS}, "a|c\n",
                true},
        KeyCase{"Backspace at column 0 joins the previous line", "ab\n|cd\n", {BS}, "ab|cd\n",
                true},
        KeyCase{"DEL inside the line", "a|bc\n", {DEL}, "a|c\n", true},
        KeyCase{"DEL at the end of a line joins the next", "ab|\ncd\n", {DEL}, "ab|cd\n", true,
                {"abcd", "*END OF FILE*"}},
        KeyCase{"DEL on an empty last line removes it", "ab\n|\n", {DEL}, "ab\n|", true,
                {"ab", "*END OF FILE*", ""}},
        KeyCase{"DEL at the end of a last line with text does nothing", "ab|\n", {DEL}, "ab|\n",
                false},
        KeyCase{"DEL on the end row does nothing", "ab\n|", {DEL}, "ab\n|", false},
        KeyCase{"no final LF: the last line is edited and written back with one", "a\nb|c",
                typed("X"), "a\nbX|c\n", true},
        KeyCase{"no final LF: Right reaches the last character", "a\n|bc", {RIGHT, RIGHT},
                "a\nbc|", false},
        KeyCase{"no final LF: typing on the end row starts a new line", "a\nbc|",
                std::vector<uint16_t>{RIGHT} + typed("d"), "a\nbc\nd|\n", true,
                {"a", "bc", "d", "*END OF FILE*"}},
        KeyCase{"Home goes to column 0, then to the line above", "ab\nc|d\n", {HOME, HOME},
                "|ab\ncd\n", false},
        KeyCase{"End goes to the end, then to the end of the next line", "a|b\ncd\n", {END, END},
                "ab\ncd|\n", false},
        KeyCase{"Ctrl+Right goes to the next word", "foo |bar  baz\n", {CTRL_RIGHT},
                "foo bar  |baz\n", false},
        KeyCase{"Ctrl+Right at the end of a line goes to the next line", "foo|\nbar\n",
                {CTRL_RIGHT}, "foo\n|bar\n", false},
        KeyCase{"Ctrl+Left goes to the start of the word", "foo bar|\n", {CTRL_LEFT},
                "foo |bar\n", false},
        KeyCase{"Ctrl+Left skips separators to the previous word", "foo, |bar\n", {CTRL_LEFT},
                "|foo, bar\n", false},
        KeyCase{"Ctrl+Left at column 0 goes to the previous line", "foo\n|bar\n", {CTRL_LEFT},
                "foo|\nbar\n", false},
        KeyCase{"F5 at column 0 removes the line", "ab\n|cd\nef\n", {F5}, "ab\n|ef\n", true,
                {"ab", "ef", "*END OF FILE*", ""}},
        KeyCase{"F5 further right removes the rest and joins", "a|bc\nde\n", {F5}, "a|de\n",
                true},
        KeyCase{"F6 clears to the end of the line", "a|bc\nde\n", {F6}, "a|\nde\n", true},
        KeyCase{"F5 then F7 puts the line back", "ab\n|cd\nef\n", {F5, F7}, "ab\n|cd\nef\n",
                true},
        KeyCase{"F6 then F7 elsewhere inserts the piece", "a|bc\nde\n", {F6, DOWN, F7},
                "a\nd|bce\n", true},
        KeyCase{"F5 on the end row removes nothing", "ab\n|", {F5}, "ab\n|", false},
        KeyCase{"PgDn moves a window height less one", "|" + lines(60), {PGDN},
                lines(22) + "|" + lines(60).substr(lines(22).size()), false,
                {"line23", "line24"}},
        KeyCase{"PgUp from line 30 goes back 22 lines", lines(29) + "|" + lines(60).substr(lines(29).size()),
                {PGUP}, lines(7) + "|" + lines(60).substr(lines(7).size()), false},
        KeyCase{"Ctrl+PgDn goes to the end row", "|" + lines(5), {CTRL_PGDN}, lines(5) + "|",
                false},
        KeyCase{"Ctrl+PgUp goes to the start", lines(3) + "li|ne4\n", {CTRL_PGUP},
                "|" + lines(4), false},
        KeyCase{"Ctrl+Home keeps the cursor", "a\nb|\n", {CTRL_HOME}, "a\nb|\n", false},
        KeyCase{"tab moves the cursor column but one index", "|\tx\n", {RIGHT, RIGHT},
                "\tx|\n", false, {"    x"}}));

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { edtest::open_windows(); }
};

TEST_F(Editor, EmptyTextShowsEndOfFileAndTheMarkerMovesDown) {
  edtest::set_text("|");
  edit_run(false);
  EXPECT_EQ(edit_row(0), "*END OF FILE*");
  EXPECT_EQ(headless::attr(1, 0), palette.colors[COLOR_END_MARK]);
  edtest::run_keys(typed("ab"));
  EXPECT_EQ(edit_row(0), "ab");
  EXPECT_EQ(edit_row(1), "*END OF FILE*");
  EXPECT_EQ(edit_row(2), "");
}

TEST_F(Editor, VisibleRowsAfterEditing) {
  edtest::set_text("one\n|two\nthree\n");
  edtest::run_keys(std::vector<uint16_t>{ENTER} + typed("new"));
  EXPECT_EQ(edit_row(0), "one");
  EXPECT_EQ(edit_row(1), "");
  EXPECT_EQ(edit_row(2), "newtwo");
  EXPECT_EQ(edit_row(3), "three");
  EXPECT_EQ(edit_row(4), "*END OF FILE*");
  EXPECT_EQ(headless::cursor_row(), 1 + 2);
  EXPECT_EQ(headless::cursor_column(), 3);
}

TEST_F(Editor, TagMarksLinesInInverseAndTagTwiceRemovesThem) {
  edtest::set_text("a\n|b\nc\nd\n");
  edtest::run_keys({F4});
  EXPECT_EQ(editor.tag_start, 3);
  EXPECT_EQ(editor.tag_end, 3);
  const uint8_t inverse = 0x70, normal = 0x07;
  EXPECT_EQ(headless::attr(2, 0), inverse);
  EXPECT_EQ(headless::attr(2, 5), inverse) << "the whole row is inverse";
  EXPECT_EQ(headless::attr(1, 0), normal);
  edtest::run_keys({DOWN, DOWN, F4});  // below the range: extends it
  EXPECT_EQ(editor.tag_start, 3);
  EXPECT_EQ(editor.tag_end, 7);
  EXPECT_EQ(headless::attr(3, 0), inverse);
  EXPECT_EQ(headless::attr(4, 0), inverse);
  edtest::run_keys({UP, UP, UP, F4});  // above: extends upward
  EXPECT_EQ(editor.tag_start, 1);
  EXPECT_EQ(headless::attr(1, 0), inverse);
  edtest::run_keys({DOWN, F4});  // inside: all tags go
  EXPECT_EQ(editor.tag_start, 0);
  EXPECT_EQ(editor.tag_end, 0);
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(headless::attr(r, 0), normal) << "row " << r;
}

TEST_F(Editor, ControlCharactersShowAsLettersInOppositeVideo) {
  edtest::set_text("|a\x01" "b\n");
  edit_run(false);
  EXPECT_EQ(edit_row(0), "aAb");
  EXPECT_EQ(headless::attr(1, 0), 0x07);
  EXPECT_EQ(headless::attr(1, 1), 0x70);
  EXPECT_EQ(headless::attr(1, 2), 0x07);
  edtest::run_keys({F4});
  EXPECT_EQ(headless::attr(1, 0), 0x70);
  EXPECT_EQ(headless::attr(1, 1), 0x07) << "normal video on a tagged row";
}

TEST_F(Editor, LineEndMarkersAndTabs) {
  edit_settings.tab_width = 4;
  edtest::set_text("|a\tb\n\n");
  edtest::run_keys({F3});
  EXPECT_EQ(edit_row(0), "a   bJ");
  EXPECT_EQ(headless::attr(1, 5), 0x70);
  EXPECT_EQ(edit_row(1), "J");
  EXPECT_EQ(edit_row(2), "*END OF FILE*");
  edtest::run_keys({F3});
  EXPECT_EQ(edit_row(0), "a   b");
}

TEST_F(Editor, CursorPast80ScrollsSidewaysBy40AndBack) {
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('0' + i % 10);
  edtest::set_text("|" + line + "\nshort\n");
  edtest::run_keys({END});
  EXPECT_EQ(editor.h_scroll, 40);
  EXPECT_EQ(edit_row(0), line.substr(40));
  EXPECT_EQ(edit_row(1), "") << "columns 40 on of a short line are empty";
  EXPECT_EQ(headless::cursor_column(), 60);
  edtest::run_keys({HOME});
  EXPECT_EQ(editor.h_scroll, 0);
  EXPECT_EQ(edit_row(0), line.substr(0, 80));
  edtest::run_keys(std::vector<uint16_t>(79, RIGHT) + typed("xy"));
  EXPECT_EQ(editor.h_scroll, 40) << "typing past column 79 scrolls";
  EXPECT_EQ(headless::cursor_column(), 81 - 40);
}

TEST_F(Editor, MessagesInsertToggleInvalidKeyAndPosition) {
  edtest::set_text("ab\ncd|e\n");
  edtest::run_keys({INS});
  EXPECT_EQ(headless::row(0), "Overwrite");
  EXPECT_FALSE(editor.insert_mode);
  const int bells = headless::bells();
  edtest::run_keys({headless::alt('Q')});
  EXPECT_EQ(headless::row(0), "Invalid key");
  EXPECT_EQ(headless::attr(0, 0), palette.colors[COLOR_ALERT]);
  EXPECT_EQ(headless::bells(), bells + 1);
  edtest::run_keys({0x3C00});  // F2
  EXPECT_EQ(headless::row(0), "Line: 2, Column: 3, Char: 3  (6 of 8 in file)");
}

TEST_F(Editor, EditShowsFileNameOnEntry) {
  std::strcpy(file_name, "prog.c");
  edtest::set_text("|x\n");
  edtest::run_keys({});
  EXPECT_EQ(headless::row(0), "EDIT: prog.c");
  EXPECT_EQ(headless::attr(0, 0), palette.colors[COLOR_TOP]);
}

TEST_F(Editor, MacroKeyReplaysItsText) {
  static const char macro[] = "xy";
  key_macros[0] = macro;
  key_map[SLOT_ALT_A + ('M' - 'A')] = KEY_MAP_MACRO + 0;
  key_map[SLOT_ALT_A + ('N' - 'A')] = KEY_MAP_MACRO + 1;  // empty slot
  edtest::set_text("a|b\n");
  edtest::run_keys({headless::alt('M'), headless::alt('N')});
  EXPECT_EQ(edtest::state(), "axy|b\n");
  EXPECT_EQ(headless::row(0), "Invalid key");
}

TEST_F(Editor, DefaultMapTypesEscAsACharacter) {
  edtest::set_text("|\n");
  edtest::run_keys({BIOS_ESC});
  EXPECT_EQ(edtest::state(), "\x1b|\n");
  EXPECT_EQ(edit_row(0), "[");
}

TEST_F(Editor, CommandKeyRunsTheTypedCommandAndRepeatRunsItAgain) {
  edtest::set_text("|ab\nab\nab\n");
  const uint16_t F9 = 0x4300, F10 = 0x4400;
  edtest::run_keys(std::vector<uint16_t>{F10} + typed("?ab") + std::vector<uint16_t>{F10});
  EXPECT_EQ(edtest::state(), "ab\n|ab\nab\n");
  EXPECT_STREQ(editor.command_line, "?ab");
  edtest::run_keys({F9});
  EXPECT_EQ(edtest::state(), "ab\nab\n|ab\n");
  edtest::run_keys({F9});
  EXPECT_EQ(edtest::state(), "ab\nab\n|ab\n");
  EXPECT_EQ(headless::row(0), "Not found");
  EXPECT_EQ(headless::attr(0, 0), palette.colors[COLOR_ALERT]);
}

TEST_F(Editor, StatusInputEchoesControlsAndBackspaceErases) {
  char buffer[81];
  headless::keys({char_key_word('a'), 0x0001 /* Ctrl+A */, char_key_word('b'), BS, 0x4400});
  EXPECT_EQ(status_input("Command: ", buffer, 80), 2);
  EXPECT_STREQ(buffer, "a\x01");
  EXPECT_EQ(headless::row(0), "Command: aA");
  EXPECT_EQ(headless::attr(0, 10), 0x10) << "exchanged nibbles of the top line colour";
  EXPECT_EQ(window_layer.current_window, desk.edit_window);
}

TEST_F(Editor, StatusInputStopsAtItsMaximum) {
  char buffer[4];
  headless::keys({char_key_word('a'), char_key_word('b'), char_key_word('c'), char_key_word('d'),
                  0x4400});
  EXPECT_EQ(status_input("> ", buffer, 3), 3);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(Editor, FullTextRefusesTypingInsteadOfDroppingTheLine) {
  std::string big;
  while (big.size() + 10 < TEXT_LIMIT - 1) big += "123456789\n";
  big += std::string(TEXT_LIMIT - 1 - big.size() - 1, 'z') + "\n";
  edtest::set_text("|" + big);
  ASSERT_EQ(editor.text_end, TEXT_LIMIT);
  edtest::run_keys(typed("Q") + std::vector<uint16_t>{DOWN});
  EXPECT_EQ(edtest::text(), big) << "nothing could be added";
  EXPECT_EQ(headless::row(0), "Out of memory!");
  edtest::run_keys(std::vector<uint16_t>{UP, DEL} + typed("Q"));
  EXPECT_EQ(edtest::text().substr(0, 10), "Q23456789\n") << "a change within the room is kept";
}

TEST_F(Editor, LineOf512IsTheLimitForTypingAndJoining) {
  const std::string full(512, 'a');
  edtest::set_text(full + "|\nb\n");
  edtest::run_keys(typed("x"));
  EXPECT_EQ(edtest::text(), full + "\nb\n");
  EXPECT_EQ(headless::row(0), "Line too long");
  edtest::run_keys({DEL});
  EXPECT_EQ(edtest::text(), full + "\nb\n") << "joining would pass 512";
  edtest::run_keys({HOME, ENTER});
  EXPECT_EQ(edtest::text(), "\n" + full + "\nb\n") << "Enter works on a full line";
}

TEST_F(Editor, WindowShrinkMovesTheCursorUp) {
  edtest::set_text(lines(20) + "|" + lines(30).substr(lines(20).size()));
  EXPECT_EQ(editor.cursor_row, 20);
  win_close(desk.edit_window);
  desk.edit_window = win_open(0, 1, 80, 10, win_attr(0, palette.colors[COLOR_EDIT]));
  edtest::run_keys({});
  EXPECT_EQ(editor.cursor_row, 9);
  EXPECT_EQ(edtest::state(), lines(9) + "|" + lines(30).substr(lines(9).size()));
  EXPECT_EQ(edit_row(0), "line1");
}

}  // namespace

namespace {

TEST_F(Editor, MacroThatPressesItsOwnKeyIsCutOff) {
  static const char loop[] = "a\xA9";  // 'a', then Alt+M: the key the macro is bound to
  key_macros[0] = loop;
  key_map[SLOT_ALT_A + ('M' - 'A')] = KEY_MAP_MACRO + 0;
  edtest::set_text("|\n");
  edtest::run_keys({headless::alt('M')});
  EXPECT_EQ(edtest::text(), std::string(100, 'a') + "\n");
  EXPECT_EQ(headless::row(0), "Invalid key");
}

}  // namespace

namespace {

TEST_F(Editor, MessageFillsTheFileNameAndTakesPercentSignsAsText) {
  std::strcpy(file_name, "50%d.c");
  edtest::set_text("|x\n");
  desk.message = ":Wrote %s";
  edtest::run_keys({});
  EXPECT_EQ(headless::row(0), "Wrote 50%d.c");
  desk.message = "Unable to access: 'a%%b%u.c'\a";
  edtest::run_keys({});
  EXPECT_EQ(headless::row(0), "Unable to access: 'a%bu.c'");
}

}  // namespace

namespace {

TEST_F(Editor, EndOfFileShowsTheLastLinesAboveTheEndRow) {
  edtest::set_text("|" + lines(60));
  edtest::run_keys({CTRL_PGDN});
  EXPECT_EQ(edit_row(0), "line39");
  EXPECT_EQ(edit_row(21), "line60");
  EXPECT_EQ(edit_row(22), "*END OF FILE*");
  EXPECT_EQ(editor.cursor_row, 22);
  edtest::run_keys({CTRL_PGUP});
  EXPECT_EQ(edit_row(0), "line1");
  EXPECT_EQ(editor.cursor_row, 0);
}

int help_topic = -1;

TEST_F(Editor, HelpKeyOpensTopicOne) {
  help_handler = [](int topic) { help_topic = topic; };
  edtest::set_text("|x\n");
  edtest::run_keys({0x3B00});  // F1
  help_handler = nullptr;
  EXPECT_EQ(help_topic, 1);
}

TEST_F(Editor, FunctionKeysBoundToCommandsInAConfiguration) {
  // KEY ^Y DLI: a rebound control key runs the function instead of typing.
  key_map[('Y' - 'A')] = KEY_MAP_FUNCTION + FN_DLI;
  key_map[SLOT_ESC] = KEY_MAP_FUNCTION + FN_XXX;
  edtest::set_text("a\n|b\nc\n");
  edtest::run_keys({0x1519 /* Ctrl+Y */, BIOS_ESC});
  EXPECT_EQ(edtest::state(), "a\n|c\n");
  EXPECT_EQ(headless::row(0), "Invalid key");
}

}  // namespace
