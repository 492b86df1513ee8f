// The top line of the editor: POS while the line copy holds unsaved typing, and the command
// prompt with input longer than the line.
#include "editor_fixture.h"
#include "windows/desk.h"

namespace {

using edtest::shown;

std::vector<uint16_t> typed(const std::string& s) {
  std::vector<uint16_t> out;
  for (unsigned char c : s) out.push_back(c == '\n' ? uint16_t{BIOS_ENTER} : char_key_word(c));
  return out;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const uint16_t F2 = 0x3C00;

struct PosCase {
  const char* name;
  std::string before;
  std::vector<uint16_t> keys;  // F2 follows
  const char* shown;
};

class EditorStatus : public ::testing::Test {
 protected:
  void SetUp() override { edtest::open_windows(); }
};

// "x of y": the cursor's offset and the end of the text, offsets counted from 1, as they are
// once the line is written back.
TEST_F(EditorStatus, PositionCountsTheTypingOfTheCurrentLine) {
  const PosCase cases[] = {
      {"typed past the end of a line", "ab\n", std::vector<uint16_t>{BIOS_END} + typed("12345678"),
       "Line: 1, Column: 11, Char: 11  (11 of 12 in file)"},
      {"deleted in the copy", "abcdef\n", {BIOS_DELETE, BIOS_DELETE},
       "Line: 1, Column: 1, Char: 1  (1 of 6 in file)"},
      {"typed into an empty text", "", typed("abc"), "Line: 1, Column: 4, Char: 4  (4 of 5 in file)"},
      {"typed on the end row after a last line without LF", "a\nb",
       std::vector<uint16_t>{BIOS_CTRL_PGDN} + typed("xy"), "Line: 3, Column: 3, Char: 3  (7 of 8 in file)"},
      {"nothing typed", "ab\ncd\n", {BIOS_DOWN, BIOS_RIGHT}, "Line: 2, Column: 2, Char: 2  (5 of 7 in file)"},
  };
  for (const PosCase& c : cases) {
    edtest::set_text(c.before);
    edtest::run_keys(c.keys + std::vector<uint16_t>{F2});
    EXPECT_EQ(headless::row(0), c.shown) << c.name;
  }
}

struct PromptCase {
  const char* name;
  int typed_count;   // characters typed (digits 0-9 over and over)
  int backspaces;
  std::string row;   // the top line afterwards
  int cursor;        // the top line's cursor column
};

std::string digits(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// 80 columns, 9 of them "Command: ", the last kept for the cursor: 70 characters in view.
TEST_F(EditorStatus, LongCommandInputScrollsInsideThePrompt) {
  const PromptCase cases[] = {
      {"short", 5, 0, "Command: 01234", 14},
      {"exactly the room", 70, 0, "Command: " + digits(0, 70), 79},
      {"one more than the room", 71, 0, "Command: " + digits(1, 71), 79},
      {"the longest command", 80, 0, "Command: " + digits(10, 80), 79},
      {"back into view", 80, 10, "Command: " + digits(0, 70), 79},
      {"back below the room", 75, 10, "Command: " + digits(0, 65), 74},
      {"back over the scroll", 72, 3, "Command: " + digits(0, 69), 78},
  };
  for (const PromptCase& c : cases) {
    edtest::open_windows();
    std::vector<uint16_t> keys = typed(digits(0, c.typed_count));
    for (int i = 0; i < c.backspaces; ++i) keys.push_back(BIOS_BACKSPACE);
    keys.push_back(BIOS_F10);
    for (uint16_t k : keys) headless_push_key(k);
    char buffer[81];
    const int count = status_input("Command: ", buffer, 80);
    EXPECT_EQ(count, std::min(c.typed_count, 80) - c.backspaces) << c.name;
    EXPECT_EQ(buffer, digits(0, count)) << c.name;
    EXPECT_EQ(headless::row(0), c.row) << c.name;
    EXPECT_EQ(desk.top_line->cursor_x, c.cursor) << c.name;
  }
}

}  // namespace
