// Several files open in the editor: each keeps its own text, undo history, "modified" flag,
// cursor and line marks while another is current; opening, switching (NXF), closing, the limit,
// and the rescue of every changed file when a signal ends the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/documents.h"
#include "editor/edit_functions.h"
#include "editor/line_marks.h"
#include "editor/undo.h"
#include "editor_fixture.h"
#include "windows/key_map.h"

namespace {

class Documents : public edtest::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    documents_reset();
    edtest::set_text("");
    slot = SLOT_ALT_A + ('X' - 'A');
    saved = key_map[slot];
    key_map[slot] = static_cast<uint8_t>(BIND_FUNCTION + FN_NXF);
  }
  void TearDown() override {
    key_map[slot] = saved;
    documents_reset();
    ScratchDirectoryTest::TearDown();
  }
  bool open(const std::string& name) {
    char buffer[FILE_NAME_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    return document_open(buffer);
  }
  static std::string current_line() {
    return std::string(reinterpret_cast<const char*>(edit_buffer + editor.cur_line), line_length_at(editor.cur_line));
  }
  int slot = 0;
  uint8_t saved = 0;
};

TEST_F(Documents, EachFileKeepsItsTextHistoryFlagAndPlace) {
  write_file("a.c", "a1\na2\na3\n");
  write_file("b.c", "b1\nb2\n");
  ASSERT_TRUE(open("a.c"));
  EXPECT_EQ(document_count(), 1) << "the empty NONAME takes the first file";
  edtest::run_keys({BIOS_DOWN, char_key_word('x')});
  ASSERT_TRUE(open("b.c"));
  EXPECT_EQ(document_count(), 2);
  EXPECT_STREQ(file_name, "b.c");
  EXPECT_FALSE(editor.modified);
  edtest::run_keys({BIOS_DOWN, BIOS_END, char_key_word('y'), BIOS_ENTER, char_key_word('z')});
  EXPECT_EQ(edtest::state(), "b1\nb2y\nz|\n");

  // Alt+X (NXF) goes round the list; each file comes back as it was left.
  edtest::run_keys({headless::alt('x')});
  EXPECT_STREQ(file_name, "a.c");
  EXPECT_EQ(edtest::state(), "a1\nx|a2\na3\n");
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(edtest::edit_row(1), "xa2") << "the edit window shows it";
  EXPECT_EQ(headless::row(0), "EDIT: a.c");
  EXPECT_STREQ(edit_check_invariants(), "");
  // Undo takes back a.c's change only.
  edtest::run_keys({headless::alt('u')});
  EXPECT_EQ(edtest::text(), "a1\na2\na3\n");
  EXPECT_FALSE(editor.modified) << "back at the text as loaded";
  edtest::run_keys({headless::alt('u')});
  EXPECT_EQ(edtest::text(), "a1\na2\na3\n");
  edtest::run_keys({headless::alt('x')});
  EXPECT_STREQ(file_name, "b.c");
  EXPECT_EQ(edtest::state(), "b1\nb2y\nz|\n");
  EXPECT_TRUE(editor.modified);
  EXPECT_TRUE(document_modified(1));
  EXPECT_FALSE(document_modified(0));
  edtest::run_keys({headless::alt('u'), headless::alt('u'), headless::alt('u')});
  EXPECT_EQ(edtest::text(), "b1\nb2\n");

  // The editor's own state is not a file's: the kill buffer goes from one file to the other.
  edtest::run_keys({BIOS_CTRL_PGUP, headless::fkey(5), headless::alt('x'), headless::fkey(7)});
  EXPECT_EQ(edtest::state(), "a1\n|b1\na2\na3\n");
}

TEST_F(Documents, MarksStayWithTheirFile) {
  write_file("a.c", "a1\na2\na3\n");
  write_file("b.c", "b1\nb2\nb3\n");
  ASSERT_TRUE(open("a.c"));
  const int a = document_id(document_current());
  const LineMark mark = mark_line(line_start(3));
  const unsigned long changes = text_changes();
  ASSERT_TRUE(open("b.c"));
  const LineMark other = mark_line(line_start(2));
  edtest::run_keys({BIOS_ENTER, BIOS_ENTER});  // two lines above b2 and above the line of a's mark
  EXPECT_EQ(mark_document(mark), a);
  EXPECT_EQ(mark_offset(mark), 7) << "a.c's mark is where it was in a.c";
  EXPECT_EQ(mark_offset(other), line_start(4));
  EXPECT_EQ(text_changes_of(a), changes) << "a.c did not change";
  // A mark put on a line of a file that is not current.
  const LineMark placed = mark_line_of(a, 4);
  edtest::run_keys({headless::alt('x')});
  EXPECT_EQ(mark_offset(placed), 4);
  edtest::run_keys({BIOS_CTRL_PGUP, BIOS_ENTER});
  EXPECT_EQ(mark_offset(mark), 8);
  EXPECT_EQ(mark_offset(placed), 5);
  EXPECT_NE(text_changes_of(a), changes);
  // A file closed takes its marks.
  document_close(document_index(a));
  EXPECT_EQ(mark_offset(mark), 0);
  EXPECT_EQ(mark_offset(placed), 0);
  EXPECT_NE(mark_offset(other), 0);
  unmark(mark);
  unmark(other);
  unmark(placed);
}

TEST_F(Documents, OpeningSwitchingClosingAndTheLimit) {
  write_file("a.c", "a\n");
  write_file("b.c", "b\n");
  ASSERT_TRUE(open("a.c"));
  ASSERT_TRUE(open("b.c"));
  // A file already open is switched to, by any name of it.
  EXPECT_TRUE(open("./a.c"));
  EXPECT_EQ(document_count(), 2);
  EXPECT_STREQ(file_name, "a.c");
  // A name that does not exist is a new file, as with one file.
  EXPECT_TRUE(open("new.c"));
  EXPECT_EQ(document_count(), 3);
  EXPECT_EQ(edtest::text(), "");
  // A pattern nothing matches changes nothing.
  EXPECT_FALSE(open("*.zz"));
  EXPECT_EQ(document_count(), 3);
  EXPECT_STREQ(file_name, "new.c");
  EXPECT_EQ(std::string(edit_pending_message()), "No files matching: '*.zz'\a");
  // NXF on the last goes to the first.
  edtest::run_keys({headless::alt('x')});
  EXPECT_STREQ(file_name, "a.c");

  // Closing the current one: the next takes its place; the last one left becomes NONAME.
  document_switch(1);
  document_close(1);
  EXPECT_EQ(document_count(), 2);
  EXPECT_STREQ(file_name, "new.c");
  document_close(1);
  EXPECT_STREQ(file_name, "a.c");
  document_close(0);
  EXPECT_EQ(document_count(), 1);
  EXPECT_STREQ(file_name, "NONAME");
  EXPECT_EQ(edtest::text(), "");
  edtest::run_keys({headless::alt('x')});
  EXPECT_EQ(headless::row(0), "Only one file is open");

  // The limit.
  for (int i = 0; i < MAX_DOCUMENTS; ++i) ASSERT_TRUE(open("f" + std::to_string(i) + ".c"));
  EXPECT_EQ(document_count(), MAX_DOCUMENTS);
  EXPECT_FALSE(open("one-more.c"));
  EXPECT_EQ(std::string(edit_pending_message()), "Too many files open (20): close one first\a");
  EXPECT_EQ(document_count(), MAX_DOCUMENTS);
  EXPECT_STREQ(file_name, "f19.c");
}

TEST_F(Documents, ASignalRescuesEveryChangedFile) {
  write_file("a.c", "a\r\n");
  write_file("b.c", "b\n");
  write_file("c.c", "c\n");
  ASSERT_TRUE(open("a.c"));
  edtest::run_keys({char_key_word('1')});
  ASSERT_TRUE(open("b.c"));
  ASSERT_TRUE(open("c.c"));
  edtest::run_keys({char_key_word('3')});  // c.c is current, its typing still in the line copy
  std::vector<std::string> told;
  static std::vector<std::string>* list;
  list = &told;
  EXPECT_EQ(documents_save_on_signal([](const char* name, const char* rescue) {
              list->push_back(std::string(name) + " " + (rescue ? rescue : "-"));
            }),
            0);
  EXPECT_EQ(told, (std::vector<std::string>{"a.c a.c.save", "c.c c.c.save"}));
  EXPECT_EQ(read_file("a.c.save"), "1a\r\n") << "each with its own line ends";
  EXPECT_EQ(read_file("c.c.save"), "3c\n");
  EXPECT_FALSE(std::filesystem::exists("b.c.save"));
}

}  // namespace
