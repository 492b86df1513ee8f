// Marks on lines kept for others: they follow their text through the editor's changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/line_marks.h"
#include "editor_fixture.h"

namespace {

struct Case {
  const char* what;
  const char* text;               // "|" is the cursor; the mark goes on line 3, "ccc"
  std::vector<uint16_t> keys;
  const char* marked;             // the line the mark stands on afterwards; nullptr: gone
};

TEST(LineMarks, FollowTheirTextThroughChanges) {
  const uint16_t F5 = headless::fkey(5), F6 = headless::fkey(6);  // DLI, DLE
  const std::vector<Case> cases = {
      {"a line inserted above", "|aaa\nbbb\nccc\nddd\n", {BIOS_ENTER}, "ccc"},
      {"Enter at the start of the line", "aaa\nbbb\n|ccc\nddd\n", {BIOS_ENTER}, "ccc"},
      {"Enter inside the line", "aaa\nbbb\nc|cc\nddd\n", {BIOS_ENTER}, "c"},
      {"typing at its start", "aaa\nbbb\n|ccc\nddd\n", {char_key_word('x')}, "xccc"},
      {"a line deleted above", "|aaa\nbbb\nccc\nddd\n", {F5}, "ccc"},
      {"its own line deleted", "aaa\nbbb\n|ccc\nddd\n", {F5}, nullptr},
      {"joined to the line above", "aaa\nbbb\n|ccc\nddd\n", {BIOS_BACKSPACE}, "bbbccc"},
      {"the line below joined to it", "aaa\nbbb\nccc|\nddd\n", {BIOS_DELETE}, "cccddd"},
      {"its text cut from the cursor", "aaa\nbbb\nc|cc\nddd\n", {F6}, "c"},
      {"a change below it", "aaa\nbbb\nccc\n|ddd\n", {F5, BIOS_ENTER}, "ccc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edtest::open_windows();
    edtest::set_text(c.text);
    const LineMark mark = mark_line(line_start(3));
    const unsigned long changes = text_changes();
    edtest::run_keys(c.keys);
    const uint16_t at = mark_offset(mark);
    if (c.marked) {
      ASSERT_NE(at, 0) << "the mark is gone";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(edit_buffer + at), line_length_at(at)), c.marked);
    } else {
      EXPECT_EQ(at, 0) << "still on " << std::string(reinterpret_cast<const char*>(edit_buffer + at), line_length_at(at));
    }
    EXPECT_NE(text_changes(), changes);
    unmark(mark);
  }
  // Another text loaded: every mark goes.
  edtest::set_text("aaa\nbbb\nccc\n");
  const LineMark mark = mark_line(line_start(2));
  edtest::set_text("xxx\nyyy\n");
  EXPECT_EQ(mark_offset(mark), 0);
  unmark(mark);
}

}  // namespace
