// Key reader, top-line writer, menu, input field, form and key names through the headless screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edit_functions.h"
#include "headless.h"
#include "windows/desk.h"
#include "windows/key_map.h"

namespace {

int help_calls = 0;
int help_topic = -1;
void record_help(int topic) {
  ++help_calls;
  help_topic = topic;
}

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::start();
    help_calls = 0;
    help_topic = -1;
    help_handler = record_help;
  }
  void TearDown() override {
    help_handler = nullptr;
    headless::start();
  }
};

TEST_F(WidgetTest, GetKeyHandsOutPendingKeysFirst) {
  Window* w = win_open(0, 0, 10, 1, win_attr(0, 0x07));
  static const char macro[] = "ab\x80";
  pending_keys = macro;
  headless::keys({0x7800 /* Alt+1: nothing */, 0x2E63 /* c */});
  EXPECT_EQ('a', get_key());
  EXPECT_EQ('b', get_key());
  EXPECT_EQ(2, headless::keys_left());  // the keyboard was not touched
  EXPECT_EQ(-128, get_key());           // sign-extended
  EXPECT_EQ('c', get_key());            // pending done, Alt+1 discarded
  EXPECT_EQ(nullptr, pending_keys);
  EXPECT_EQ(0, headless::starved());
  win_close(w);
}

TEST_F(WidgetTest, GetKeyPlacesTheHardwareCursor) {
  Window* w = win_open(5, 7, 10, 3, win_attr(0, 0x07));
  win_put_text("abc");
  headless::keys({BIOS_ENTER});
  EXPECT_EQ(10, get_key());
  EXPECT_EQ(7, headless::cursor_row());
  EXPECT_EQ(8, headless::cursor_column());
  win_close(w);
}

TEST_F(WidgetTest, TopLinePrintWritesTheWholeRow) {
  headless::open_top_line();
  win_put_text(std::string(80, 'z').c_str(), desk.top_line);
  screen.cursor_row = 5;
  top_line_print(0x4F, "Hello %s", "there");
  EXPECT_EQ("Hello there", headless::row(0));
  EXPECT_EQ(0x4F, headless::attr(0, 0));
  EXPECT_EQ(0x4F, headless::attr(0, 79));
  EXPECT_EQ(0x4F, desk.top_line->attribute);  // it stays
  EXPECT_EQ(5, headless::cursor_row());
  top_line_print(0x09, "%s\a", "x");
  EXPECT_EQ(1, headless::bells());
  EXPECT_EQ("x", headless::row(0));
}

const char* const file_items[] = {"Load", "Configuration", "DOS Shell", "Quit", nullptr};

TEST_F(WidgetTest, ChooseItemMovesAndChooses) {
  struct Case {
    const char* name;
    int start;
    std::initializer_list<uint16_t> keys;
    int result;
    int chosen;
  } cases[] = {
      {"enter on start", 2, {BIOS_ENTER}, 0, 2},
      {"down from last wraps", 3, {BIOS_DOWN, BIOS_ENTER}, 0, 0},
      {"up from first wraps", 0, {BIOS_UP, BIOS_ENTER}, 0, 3},
      {"end then home", 1, {BIOS_END, BIOS_HOME, BIOS_ENTER}, 0, 0},
      {"letter moves only", 0, {0x1071 /* q */, BIOS_ENTER}, 0, 3},
      {"letter upper-cased", 3, {0x2064 /* d */, BIOS_ENTER}, 0, 2},
      {"unknown letter", 1, {0x2D78 /* x */, BIOS_ENTER}, 0, 1},
      {"escape keeps index", 1, {BIOS_DOWN, BIOS_ESC}, -1, 1},
      {"letter then escape", 0, {0x1071, BIOS_ESC}, -1, 0},
  };
  for (const Case& c : cases) {
    headless::start();
    int selected = c.start;
    headless::keys(c.keys);
    int result = choose_item(31, 1, win_attr(WIN_SAVE | WIN_BORDER_SINGLE | WIN_CLEAR_ON_OPEN, 0x70), file_items, &selected);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_EQ(c.chosen, selected) << c.name;
    EXPECT_EQ(0, headless::keys_left()) << c.name;
    EXPECT_EQ(0, headless::starved()) << c.name;
    EXPECT_EQ("", headless::row(1)) << c.name << ": the saved cells come back";
    EXPECT_EQ(nullptr, window_layer.current_window) << c.name;
  }
}

TEST_F(WidgetTest, ChooseItemDrawsItsWindowAndHighlight) {
  int selected = 0;
  // No WIN_SAVE: what the menu drew stays on the screen after it closes.
  headless::keys({BIOS_DOWN, BIOS_DOWN, BIOS_ENTER});
  ASSERT_EQ(0, choose_item(31, 1, win_attr(WIN_BORDER_SINGLE | WIN_CLEAR_ON_OPEN, 0x70), file_items, &selected));
  EXPECT_EQ("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF", headless::text(1, 31, 15));
  EXPECT_EQ("\xB3Load         \xB3", headless::text(2, 31, 15));
  EXPECT_EQ("\xB3""Configuration\xB3", headless::text(3, 31, 15));
  EXPECT_EQ("\xB3Quit         \xB3", headless::text(5, 31, 15));
  EXPECT_EQ("\xC0", headless::text(6, 31, 1));
  // Enter leaves the chosen item's first letter in the exchanged colours.
  EXPECT_EQ(0x07, headless::attr(4, 32));
  EXPECT_EQ(0x70, headless::attr(4, 33));
  EXPECT_EQ(0x70, headless::attr(2, 32));
  EXPECT_EQ(CURSOR_SHAPE_DEFAULT, screen.cursor_shape);  // put back at close
}

TEST_F(WidgetTest, ChooseItemHelpAndBell) {
  int selected = 0;
  headless::keys({BIOS_F1, BIOS_PGDN, BIOS_ESC});
  EXPECT_EQ(-1, choose_item(0, 0, win_attr(0, 0x70), file_items, &selected));
  EXPECT_EQ(1, help_calls);
  EXPECT_EQ(0, help_topic);
  EXPECT_EQ(1, headless::bells());
}

TEST_F(WidgetTest, ChooseItemWithoutBorderFitsTheItems) {
  const char* items[] = {"Ab", "Cdef", nullptr};
  int selected = 1;
  headless::keys({BIOS_ESC});
  choose_item(3, 4, win_attr(WIN_CLEAR_ON_OPEN, 0x1F), items, &selected);
  EXPECT_EQ("Ab  ", headless::text(4, 3, 4));
  EXPECT_EQ("Cdef", headless::text(5, 3, 4));
  EXPECT_EQ(' ', cell_char(screen_cell(4, 7)));
  EXPECT_EQ(0x07, headless::attr(4, 7));
}

struct FieldCase {
  const char* name;
  const char* initial;
  int field;
  bool insert;
  std::initializer_list<uint16_t> keys;
  const char* expected;
  int cursor;  // window column of the cursor at the end
  int result;
};

TEST_F(WidgetTest, EditFieldKeys) {
  const uint16_t HOME = BIOS_HOME, END = BIOS_END, LEFT = BIOS_LEFT, RIGHT = BIOS_RIGHT;
  const uint16_t ENTER = BIOS_ENTER;
  const FieldCase cases[] = {
      {"typing overwrites", "abc", 6, false, {0x2D78, 0x2D78, ENTER}, "xxc", 2, 10},
      {"typing at the end appends", "ab", 6, false, {END, 0x2D78, ENTER}, "abx", 3, 10},
      {"full field: right stays", "abcd", 4, false, {END, RIGHT, RIGHT, 0x2D78, ENTER}, "abcx", 3, 10},
      {"full field insert replaces last", "abcd", 4, true, {END, 0x2D78, ENTER}, "abcx", 3, 10},
      {"insert in the middle", "abcd", 6, true, {HOME, RIGHT, 0x2D58, ENTER}, "aXbcd", 2, 10},
      {"insert into a full field loses the last", "abcd", 4, true, {HOME, 0x2D58, ENTER}, "Xabc", 1, 10},
      {"insert at the end", "ab", 6, true, {END, 0x2D78, ENTER}, "abx", 3, 10},
      {"insert key toggles", "ab", 6, false, {BIOS_INSERT, 0x2D78, ENTER}, "xab", 1, 10},
      {"pgup empties", "hello", 8, false, {END, BIOS_PGUP, 0x2D78, ENTER}, "x", 1, 10},
      {"pgdn cuts at the cursor", "hello", 8, false, {RIGHT, RIGHT, BIOS_PGDN, ENTER}, "he", 2, 10},
      {"delete", "hello", 8, false, {RIGHT, BIOS_DELETE, ENTER}, "hllo", 1, 10},
      {"delete at the end", "ab", 8, false, {END, BIOS_DELETE, ENTER}, "ab", 2, 10},
      {"backspace", "hello", 8, false, {END, BIOS_BACKSPACE, BIOS_BACKSPACE, ENTER}, "hel", 3, 10},
      {"backspace at column 0", "ab", 8, false, {BIOS_BACKSPACE, ENTER}, "ab", 0, 10},
      {"left stops at 0", "ab", 8, false, {LEFT, RIGHT, LEFT, LEFT, ENTER}, "ab", 0, 10},
      {"right stops at the text end", "ab", 8, false, {RIGHT, RIGHT, RIGHT, ENTER}, "ab", 2, 10},
      {"end of a long text", "abcdef", 4, false, {END, ENTER}, "abcdef", 3, 10},
      {"digits only", "12", 0x80 | 5, false, {END, 0x1E61, 0x0433, ENTER}, "123", 3, 10},
      {"tab is stored", "", 4, false, {BIOS_TAB, ENTER}, "\t", 1, 10},
      {"escape keeps the edit", "ab", 6, false, {0x2D78, BIOS_ESC}, "xb", 1, 27},
      {"extended key ends it", "ab", 6, false, {RIGHT, 0x3C00 /* F2 */}, "ab", 1, KEY_F2},
      {"down ends it", "ab", 6, false, {BIOS_DOWN}, "ab", 0, KEY_DOWN},
  };
  for (const FieldCase& c : cases) {
    headless::start();
    help_handler = record_help;
    insert_typing = c.insert;
    Window* w = win_open(0, 0, 80, 3, win_attr(WIN_CLEAR_ON_OPEN, 0x70));
    char buffer[20];
    std::strcpy(buffer, c.initial);
    headless::keys(c.keys);
    int result = edit_field(2, 1, buffer, c.field);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_STREQ(c.expected, buffer) << c.name;
    EXPECT_EQ(2 + c.cursor, w->cursor_x) << c.name;
    EXPECT_EQ(0, headless::keys_left()) << c.name;
    win_close(w);
  }
}

TEST_F(WidgetTest, EditFieldShowsThePaddedTextAndTheCursorShape) {
  Window* w = win_open(0, 0, 80, 3, win_attr(WIN_CLEAR_ON_OPEN, 0x70));
  win_move_to(0, 1);
  win_put_text("##########");
  char buffer[20] = "abcdef";
  headless::keys({BIOS_ENTER});
  edit_field(2, 1, buffer, 4);
  EXPECT_EQ("##abcd####", headless::text(1, 0, 10));  // cut at the width
  EXPECT_EQ(0x0607, screen.cursor_shape);                // underline while overwriting
  insert_typing = true;
  headless::keys({0x2D78, BIOS_ENTER});
  edit_field(2, 1, buffer, 8);
  EXPECT_EQ("##xabcdef #", headless::text(1, 0, 10) + "#");
  EXPECT_EQ(0x0006, screen.cursor_shape);  // block while inserting
  headless::keys({BIOS_F1, BIOS_ENTER});
  edit_field(2, 1, buffer, 8);
  EXPECT_EQ(1, help_calls);
  win_close(w);
}

const FormField name_field{1, 1, 10, "Name:"};
const FormField count_field{1, 2, 0x80 | 5, "Count:"};
const FormField* const two_fields[] = {&name_field, &count_field, nullptr};
const FormField* const one_field[] = {&name_field, nullptr};
const FormDescription two_form{30 << 8 | 5, two_fields};
const FormDescription one_form{30 << 8 | 4, one_field};

TEST_F(WidgetTest, FormWithOneFieldCompletesOnEnter) {
  char name[11] = "ab";
  headless::keys({BIOS_END, 0x2E63, BIOS_ENTER});
  EXPECT_EQ(0, run_form(5, 3, win_attr(WIN_SAVE | WIN_BORDER_DOUBLE | WIN_CLEAR_ON_OPEN, 0x70), &one_form, name));
  EXPECT_STREQ("abc", name);
  EXPECT_EQ("", headless::row(4));
}

TEST_F(WidgetTest, FormMovesBetweenFieldsAndStoresNumbers) {
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> keys;
    int result;
    const char* text;
    uint16_t count;
  } cases[] = {
      {"enter moves on", {0x2D78, BIOS_ENTER, BIOS_PGUP, 0x0636, 0x0635, 0x0635, 0x0433, 0x0635, BIOS_ENTER}, 0, "xb", 65535},
      {"empty number is 0", {BIOS_ENTER, BIOS_PGUP, BIOS_ENTER}, 0, "ab", 0},
      {"five digits wrap", {BIOS_ENTER, BIOS_PGUP, 0x0837, 0x0B30, 0x0B30, 0x0B30, 0x0B30, BIOS_ENTER}, 0, "ab", 4464},
      {"letters ignored", {BIOS_ENTER, BIOS_END, 0x1E61, 0x0433, BIOS_ENTER}, 0, "ab", 423},
      {"up wraps to the last", {BIOS_UP, BIOS_PGUP, 0x0231, BIOS_DOWN, BIOS_ESC}, -1, "ab", 1},
      {"escape keeps the edits", {0x2D78, BIOS_DOWN, BIOS_PGUP, 0x0231, BIOS_ESC}, -1, "xb", 1},
      {"other keys ring", {0x3C00, BIOS_ENTER, BIOS_ENTER}, 0, "ab", 42},
  };
  for (const Case& c : cases) {
    headless::start();
    char name[11] = "ab";
    uint16_t count = 42;
    headless::keys(c.keys);
    int result = run_form(5, 3, win_attr(WIN_SAVE | WIN_BORDER_DOUBLE | WIN_CLEAR_ON_OPEN, 0x70), &two_form, name, &count);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_STREQ(c.text, name) << c.name;
    EXPECT_EQ(c.count, count) << c.name;
    EXPECT_EQ(0, headless::keys_left()) << c.name;
    EXPECT_EQ(0, headless::starved()) << c.name;
  }
  EXPECT_EQ(1, headless::bells());  // from the last case
}

TEST_F(WidgetTest, FormShowsLabelsAndValues) {
  char name[11] = "abc";
  uint16_t count = 42;
  headless::keys({BIOS_ESC});
  run_form(5, 3, win_attr(WIN_BORDER_DOUBLE | WIN_CLEAR_ON_OPEN, 0x70), &two_form, name, &count);
  // Inside the border: row 4 + field row, column 6 + field column.
  EXPECT_EQ("Name: abc       ", headless::text(5, 7, 16));
  EXPECT_EQ("Count: 42   ", headless::text(6, 7, 12));
  EXPECT_EQ('\xC9', static_cast<char>(cell_char(screen_cell(3, 5))));
}

// A field wider than its window scrolls inside the room it has: 30 columns outside the border,
// 28 inside, "Name: " from column 1, so 21 columns for a 64-character field.
TEST_F(WidgetTest, AFieldWiderThanTheFormScrollsWithTheCursor) {
  static const FormField long_field{1, 1, 64, "Name:"};
  static const FormField* const fields[] = {&long_field, nullptr};
  static const FormDescription form{30 << 8 | 4, fields};
  auto letters = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  };
  std::string typed30;
  for (int i = 0; i < 30; ++i) typed30 += static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    std::string initial;
    std::vector<uint16_t> keys;  // F1 follows: the field as it is then
    std::string shown;           // the 21 columns of the field
    int cursor;                  // the cursor's column in the field's box
  } cases[] = {
      {"empty", "", {}, std::string(21, ' '), 0},
      {"typed to the box's end", "", {}, "", 0},
      {"typed past it", "", {}, letters(10, 30) + " ", 20},
      {"back home", "", {BIOS_HOME}, letters(0, 21), 0},
      {"home, then end", "", {BIOS_HOME, BIOS_END}, letters(10, 30) + " ", 20},
      {"a whole 64-character name, end", letters(0, 64), {BIOS_END}, letters(43, 64), 20},
      {"a whole name, backspace at its end", letters(0, 64), {BIOS_END, BIOS_RIGHT, BIOS_BACKSPACE},
       letters(43, 62) + letters(63, 64) + " ", 19},
  };
  cases[1].keys = {};
  for (char c : letters(0, 20)) cases[1].keys.push_back(char_key_word(static_cast<unsigned char>(c)));
  cases[1].shown = letters(0, 20) + " ";
  cases[1].cursor = 20;
  for (int i = 2; i <= 4; ++i) {
    std::vector<uint16_t> keys;
    for (char c : typed30) keys.push_back(char_key_word(static_cast<unsigned char>(c)));
    keys.insert(keys.end(), cases[i].keys.begin(), cases[i].keys.end());
    cases[i].keys = keys;
  }
  for (const Case& c : cases) {
    headless::start();
    insert_typing = true;
    static std::string field_row;
    static int cursor_column;
    help_handler = [](int) {
      field_row = headless::text(5, 13, 21);
      cursor_column = headless::cursor_column() - 13;
    };
    char value[65];
    std::snprintf(value, sizeof value, "%s", c.initial.c_str());
    for (uint16_t k : c.keys) headless::keys({k});
    headless::keys({BIOS_F1, BIOS_ESC});
    run_form(5, 3, win_attr(WIN_BORDER_DOUBLE | WIN_CLEAR_ON_OPEN, 0x70), &form, value);
    EXPECT_EQ(c.shown, field_row) << c.name;
    EXPECT_EQ(c.cursor, cursor_column) << c.name;
    EXPECT_EQ('\xBB', static_cast<char>(cell_char(screen_cell(3, 34)))) << c.name << ": the border stays";
  }
  insert_typing = false;
}

TEST_F(WidgetTest, ShowKeyNamesWritesTwelveCharacters) {
  Window* w = win_open(0, 0, 40, 1, win_attr(0, 0x07));
  key_map[key_slot(key_ctrl('Y'))] = BIND_FUNCTION + FN_DLI;  // F5 is DLI already
  show_key_names(FN_DLI);
  EXPECT_EQ("^Y  F5      |", headless::text(0, 0, 12) + "|");
  EXPECT_EQ(12, w->cursor_x);

  win_clear();
  key_map[key_slot(key_alt('D'))] = BIND_FUNCTION + FN_DLI;
  key_map[SLOT_ESC] = BIND_FUNCTION + FN_DLI;
  show_key_names(FN_DLI);  // four keys: the first three in table order
  EXPECT_EQ("^Y  ESC F5  ", headless::text(0, 0, 12));

  win_clear();
  show_key_names(FN_XXX);
  EXPECT_EQ(std::string(12, ' '), headless::text(0, 0, 12));
  EXPECT_EQ(12, w->cursor_x);

  win_clear();
  key_map[key_slot(key_alt('Q'))] = BIND_FUNCTION + FN_TAG;
  show_key_names(FN_TAG);
  EXPECT_EQ("F4  !Q      ", headless::text(0, 0, 12));
  win_close(w);
}

}  // namespace
