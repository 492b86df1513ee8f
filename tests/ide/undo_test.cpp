// Undo and redo on the headless screen: sequences of keys and commands, undone and redone, against
// the texts the rules give, and against the states the editor passed through on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/undo.h"
#include "editor_fixture.h"

namespace {

using edtest::shown;
using edtest::state;

constexpr uint16_t UP = 0x4800, LEFT = 0x4B00, DEL = 0x5300, BS = 0x0E08, F5 = 0x3F00,
                   F7 = 0x4100, F10 = 0x4400, INS = 0x5200;

uint16_t undo_key() { return headless::alt('U'); }
uint16_t redo_key() { return headless::alt('R'); }

// Keys written as text: plain characters type themselves ("\n" is Enter); "<x>" names a key:
// <U> undo, <R> redo, <up> <left> <del> <bs> <ins> <dli> <idl>, and <:text> runs the command
// text through CMD.
std::vector<uint16_t> keys_of(const std::string& script) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < script.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(script[i]);
    if (c != '<') {
      out.push_back(c == '\n' ? static_cast<uint16_t>(BIOS_ENTER) : char_key_word(c));
      continue;
    }
    const size_t close = script.find('>', i);
    const std::string name = script.substr(i + 1, close - i - 1);
    i = close;
    if (name[0] == ':') {
      out.push_back(F10);
      for (unsigned char t : name.substr(1)) out.push_back(char_key_word(t));
      out.push_back(F10);
    } else if (name == "U") {
      out.push_back(undo_key());
    } else if (name == "R") {
      out.push_back(redo_key());
    } else if (name == "up") {
      out.push_back(UP);
    } else if (name == "left") {
      out.push_back(LEFT);
    } else if (name == "del") {
      out.push_back(DEL);
    } else if (name == "bs") {
      out.push_back(BS);
    } else if (name == "ins") {
      out.push_back(INS);
    } else if (name == "dli") {
      out.push_back(F5);
    } else if (name == "idl") {
      out.push_back(F7);
    } else {
      ADD_FAILURE() << "unknown key name " << name;
    }
  }
  return out;
}

struct UndoCase {
  const char* name;
  std::string before;  // marked text
  std::string script;  // keys
  std::string after;   // marked text afterwards
  bool modified;
};

void PrintTo(const UndoCase& c, std::ostream* os) {
  *os << c.name << ": \"" << shown(c.script) << "\" on " << shown(c.before);
}

class UndoSequence : public ::testing::TestWithParam<UndoCase> {
 protected:
  void SetUp() override { edtest::open_windows(); }
};

TEST_P(UndoSequence, EndsInTheExpectedState) {
  const UndoCase& c = GetParam();
  edtest::set_text(c.before);
  edtest::run_keys(keys_of(c.script));
  EXPECT_EQ(shown(c.after), shown(state())) << "script " << shown(c.script);
  EXPECT_EQ(c.modified, editor.modified);
  EXPECT_STREQ("", edit_check_invariants());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UndoSequence,
    ::testing::Values(
        UndoCase{"typing on one line is one step", "ab|c\n", "xyz<U>", "ab|c\n", false},
        UndoCase{"redo puts the typing back", "ab|c\n", "xyz<U><R>", "ab|xyzc\n", true},
        UndoCase{"a move ends the typing step", "ab|c\n", "xy<left>z<U>", "abx|yc\n", true},
        UndoCase{"two undos take both steps", "ab|c\n", "xy<left>z<U><U>", "ab|c\n", false},
        UndoCase{"overwrite", "ab|cd\n", "<ins>XY<U>", "ab|cd\n", false},
        UndoCase{"Enter splits and undo joins", "ab|cd\n", "\n<U>", "ab|cd\n", false},
        UndoCase{"typing after Enter is a step of its own", "ab|\n", "\ncd<U>", "ab\n|\n", true},
        UndoCase{"DEL at the end joins, undo splits", "ab|\ncd\n", "<del><U>", "ab|\ncd\n", false},
        UndoCase{"DEL inside the line", "a|bc\n", "<del><U>", "a|bc\n", false},
        UndoCase{"BS", "a|b\n", "<bs><U>", "|ab\n", false},
        UndoCase{"BS at column 0 joins", "ab\n|cd\n", "<bs><U>", "ab|\ncd\n", false},
        UndoCase{"DLI takes the line, undo brings it back", "x\n|ab\ncd\n", "<dli><U>", "x\n|ab\ncd\n", false},
        UndoCase{"IDL undone, then DLI", "x\n|ab\ncd\n", "<dli><up><idl><U>", "|x\ncd\n", true},
        UndoCase{"IDL undone twice", "x\n|ab\ncd\n", "<dli><up><idl><U><U>", "x\n|ab\ncd\n", false},
        UndoCase{"command d", "a\n|b\nc\n", "<:d><U>", "a\n|b\nc\n", false},
        UndoCase{"command d of a range", "|a\nb\nc\nd\n", "<:2,3d><U>", "a\n|b\nc\nd\n", false},
        UndoCase{"command c: the copy is the change", "a\n|b\n", "<:c><U>", "a\n|b\n", false},
        UndoCase{"command c redone", "a\n|b\n", "<:c><U><R>", "a\n|b\nb\n", true},
        UndoCase{"command m is one step", "a\nb\n|c\n", "<:1m><U>", "|a\nb\nc\n", false},
        UndoCase{"command s over the whole text", "|a1\nb\na2\n", "<:/s/a/xx><U>", "|a1\nb\na2\n", false},
        UndoCase{"command t changes no text", "|a\nb\n", "X<:t><U>", "|a\nb\n", false},
        UndoCase{"redo after a new change has nothing", "|a\n", "X<U>Y<R>", "Y|a\n", true},
        UndoCase{"undo on a fresh text has nothing", "a|b\n", "<U>", "a|b\n", false},
        UndoCase{"typing on the end row", "a\n|", "bc<U>", "a\n|", false}));

class UndoSaved : public edtest::ScratchDirectoryTest {};

// The text as written last is the saved point of the history: leaving it by undo sets the
// modified flag, coming back by redo clears it.
TEST_F(UndoSaved, TheSavedPointClearsModified) {
  edtest::set_text("|a\n");
  std::strcpy(file_name, "saved.c");  // "w" of the whole text to the edited file saves it
  edtest::run_keys(keys_of("X<:w saved.c>"));
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ("Xa\r\n", read_file("saved.c"));
  edtest::run_keys(keys_of("<U>"));
  EXPECT_EQ("|a\n", state());
  EXPECT_TRUE(editor.modified);
  edtest::run_keys(keys_of("<R>"));
  EXPECT_EQ("|Xa\n", state());
  EXPECT_FALSE(editor.modified);
  edtest::run_keys(keys_of("Y<U>"));
  EXPECT_FALSE(editor.modified);
}

// Part of the text written over the edited file makes the file hold none of the history's
// texts: no undo or redo may count the text as saved again, until the whole text is written.
TEST_F(UndoSaved, APartWrittenOverTheFileLeavesNoSavedPoint) {
  std::strcpy(file_name, "saved.c");
  struct Case {
    const char* script;  // after a save of "a\nb\nc\n"
    const char* text;    // the text afterwards
    const char* file;    // and the file
  };
  for (const Case& c : {Case{"X<:1w><U>", "a\nb\nc\n", "Xa\r\n"},
                        Case{"<:1w>X<U>", "a\nb\nc\n", "a\r\n"},
                        Case{"X<:w><:1w><U><R>", "Xa\nb\nc\n", "Xa\r\n"}}) {
    edtest::set_text("|a\nb\nc\n");
    edtest::run_keys(keys_of("<:w>"));
    ASSERT_FALSE(editor.modified);
    edtest::run_keys(keys_of(c.script));
    EXPECT_EQ(shown(c.text), shown(edtest::text())) << c.script;
    EXPECT_EQ(shown(c.file), shown(read_file("saved.c"))) << c.script;
    EXPECT_TRUE(editor.modified) << c.script;
  }
  // The whole text written again is a saved point as before.
  edtest::run_keys(keys_of("<:w>Y<U>"));
  EXPECT_EQ("Xa\r\nb\r\nc\r\n", read_file("saved.c"));
  EXPECT_FALSE(editor.modified);
}

// A file read with r is one step.
TEST_F(UndoSaved, AReadFileIsOneStep) {
  write_file("part.c", "p1\np2\n");
  edtest::set_text("a\n|b\n");
  edtest::run_keys(keys_of("<:r part.c>"));
  EXPECT_EQ("a\np1\np2\nb\n", edtest::text());
  edtest::run_keys(keys_of("<U>"));
  EXPECT_EQ("a\n|b\n", state());
  EXPECT_FALSE(editor.modified);
}

// Every state the editor passed through comes back in reverse order under undo, and forward under
// redo; the saved state alone is not modified.
TEST(UndoHistory, UndoAndRedoWalkTheStatesPassedThrough) {
  edtest::open_windows();
  edtest::set_text("int main()\n{\n|  return 0;\n}\n");
  const std::vector<std::string> steps = {
      "x = 1;", "\n", "<up>", "<dli>", "<idl>", "<:1,2c>", "<:s/return/exit/>", "<del>", "<bs>",
      "<:2,3d>", "abc", "<left>", "d", "<:/s/a/AAA/>"};
  // Moves change no text and make no step: a state equal to the one before is not a new one.
  std::vector<std::string> distinct = {edtest::text()};
  for (const std::string& s : steps) {
    edtest::run_keys(keys_of(s));
    if (edtest::text() != distinct.back()) distinct.push_back(edtest::text());
  }
  ASSERT_EQ(distinct.size() - 1, undo_steps());
  for (size_t i = distinct.size() - 1; i-- > 0;) {
    edtest::run_keys({undo_key()});
    EXPECT_EQ(shown(distinct[i]), shown(edtest::text())) << "after undo back to state " << i;
    EXPECT_EQ(i != 0, editor.modified) << "state " << i;
    EXPECT_STREQ("", edit_check_invariants());
  }
  for (size_t i = 1; i < distinct.size(); ++i) {
    edtest::run_keys({redo_key()});
    EXPECT_EQ(shown(distinct[i]), shown(edtest::text())) << "after redo to state " << i;
    EXPECT_TRUE(editor.modified);
  }
}

// The history finds a change by comparing the text with its copy a block at a time from both
// ends: changes on either side of a block's edge, counted from either end, are found exactly.
// Changes are made in the buffer itself, as any path may make them between two checkpoints.
TEST(UndoHistory, ChangesAtTheEdgesOfTheCompareBlocksUndoExactly) {
  edtest::open_windows();
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += "line " + std::to_string(i) + " of a text that is long\n";
  const std::vector<size_t> near = {0, 1, 254, 255, 256, 257, 511, 512, 513};
  for (size_t first : near) {
    for (size_t last : near) {
      // Bytes `first` from the start and `last` from the end of the text become '#'.
      std::string changed = text;
      changed[first] = '#';
      changed[text.size() - 2 - last] = '#';
      edtest::set_text(text);
      undo_checkpoint();
      std::memcpy(edit_buffer + 1, changed.data(), changed.size());
      undo_checkpoint();
      const std::string where = std::to_string(first) + " and " + std::to_string(last) + " from the end";
      ASSERT_EQ(1u, undo_steps()) << where;
      undo_last();
      EXPECT_EQ(text, edtest::text()) << "undo of the changes at " << where;
      redo_last();
      EXPECT_EQ(changed, edtest::text()) << "redo of the changes at " << where;
    }
  }
}

TEST(UndoHistory, RunningOutSaysSoAndRings) {
  edtest::open_windows();
  edtest::set_text("|a\n");
  headless::keys({undo_key()});
  edtest::run_keys({});
  EXPECT_EQ("Nothing to undo", headless::row(0));
  headless::keys({redo_key()});
  edtest::run_keys({});
  EXPECT_EQ("Nothing to redo", headless::row(0));
  EXPECT_EQ(2, headless::bells());
}

TEST(UndoHistory, TheOldestStepsDropWithinTheBudget) {
  edtest::open_windows();
  edtest::set_text("|" + std::string(500, 'q') + "\n");
  // DLE and IDL move 500 bytes each: enough steps to pass the budget several times over.
  const uint16_t F6 = 0x4000;
  const size_t pairs = 3 * UNDO_BUDGET / 1000;
  for (size_t i = 0; i < pairs; ++i) edtest::run_keys({F6, F7});
  EXPECT_LE(undo_history_bytes(), UNDO_BUDGET);
  EXPECT_GE(undo_history_bytes(), UNDO_BUDGET - 2000);
  const size_t kept = undo_steps();
  EXPECT_LT(kept, 2 * pairs);
  EXPECT_GT(kept, UNDO_BUDGET / 1000);
  for (size_t i = 0; i <= kept; ++i) edtest::run_keys({undo_key()});
  EXPECT_EQ(0u, undo_steps());
  EXPECT_EQ("Nothing more to undo: older changes were dropped", headless::row(0));
  // The state left is the one after the dropped steps: one full line (an even number of steps
  // dropped) or none (an odd number).
  const std::string t = edtest::text();
  EXPECT_TRUE(t == std::string(500, 'q') + "\n" || t == "\n") << shown(t.substr(0, 20));
  // No saved state is left in the history: the text stays modified.
  EXPECT_TRUE(editor.modified);
}

TEST(UndoHistory, ALoadStartsAFreshHistory) {
  edtest::open_windows();
  edtest::set_text("|a\n");
  edtest::run_keys(keys_of("xyz<dli>"));
  EXPECT_EQ(2u, undo_steps());
  edtest::set_text("|b\n");  // as edit_load does, through edit_reset_text
  edtest::run_keys({undo_key()});
  EXPECT_EQ("|b\n", state());
  EXPECT_EQ("Nothing to undo", headless::row(0));
}

}  // namespace
