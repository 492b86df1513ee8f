// C syntax colouring: a table of fragments against their colour runs (one letter per character:
// . text, k keyword, c comment, s string or character constant, n number, p preprocessor line),
// the colours the edit window draws them in, and the switches that turn it off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/edit_settings.h"
#include "editor/highlight.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "editor_fixture.h"

namespace {

using edtest::shown;

struct Fragment {
  std::vector<std::string> lines;
  std::vector<std::string> runs;
};

std::string runs_of(const std::string& line, LexState& state) {
  std::vector<uint8_t> kinds(line.size() + 1);
  state = highlight_line(reinterpret_cast<const unsigned char*>(line.data()), line.size(), state, kinds.data());
  static const char LETTERS[] = ".kcsnp";
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) out += LETTERS[kinds[i]];
  return out;
}

TEST(Highlight, FragmentsGiveTheirColourRuns) {
  const Fragment fragments[] = {
      {{"int x;"}, {"kkk..."}},
      {{"integer dox;"}, {"............"}},
      {{"x = 0x1F + 017 + 9;"}, {"....nnnn...nnn...n."}},
      {{"10L a1 _2"}, {"nn......."}},
      {{"/* a /* b */ c */ int"}, {"ccccccccccccccccc.kkk"}},
      {{"/* one", "/* two */", "still */ x"}, {"cccccc", "ccccccccc", "cccccccc.."}},
      {{"// rest int"}, {"ccccccccccc"}},
      {{"a // b", "int"}, {"..cccc", "kkk"}},
      {{"s = \"a\\\"b\" + 'x' + '\\'';"}, {"....ssssss...sss...ssss."}},
      {{"p = \"open", "still\"; int"}, {"....sssss", "ssssss..kkk"}},
      {{"p = \"end\\", "n\" x"}, {"....sssss", "ss.."}},
      {{"#include <stdio.h>"}, {"pppppppppppppppppp"}},
      {{"  #define N 10 /* n */"}, {"pppppppppppppppccccccc"}},
      {{"x /*/ c */ y"}, {"..cccccccc.."}},
      {{"/* a *", "/ b"}, {"cccccc", "c.."}},
      {{"char c = '\\n';"}, {"kkkk.....ssss."}},
      {{"/* \"not a string */ \"s\""}, {"ccccccccccccccccccc.sss"}},
      {{"\"/* not a comment\" x"}, {"ssssssssssssssssss.."}},
      {{"unsigned static extern register if else while do for switch case default"},
       {"kkkkkkkk.kkkkkk.kkkkkk.kkkkkkkk.kk.kkkk.kkkkk.kk.kkk.kkkkkk.kkkk.kkkkkkk"}},
      {{"return break continue goto sizeof asm struct union void"},
       {"kkkkkk.kkkkk.kkkkkkkk.kkkk.kkkkkk.kkk.kkkkkk.kkkkk.kkkk"}},
      {{"/* open", "#define X 1", "*/ int"}, {"ccccccc", "ccccccccccc", "cc.kkk"}},
  };
  for (const auto& f : fragments) {
    LexState state;
    for (size_t i = 0; i < f.lines.size(); ++i) {
      const std::string& line = f.lines[i];
      EXPECT_EQ(f.runs[i], runs_of(line, state))
          << "line " << i << ": " << line;
    }
  }
}

TEST(Highlight, NamesThatAreColoured) {
  edtest::open_windows();
  const struct {
    const char* file_default;
    const char* name;
    bool wanted;
  } cases[] = {
      {"", "prog.c", true},     {"", "dir/x.h", true},     {"", "prog.asm", false},
      {"*.c", "README", false}, {"src/*.cc", "a.cc", true}, {"*.cc", "lib/b.cc", true},
      {"", "c", false},
  };
  for (const auto& c : cases) {
    std::strcpy(edit_settings.file_default, c.file_default);
    EXPECT_EQ(c.wanted, highlight_wanted(c.name)) << c.file_default << " " << c.name;
  }
  edit_settings.highlight_syntax = false;
  EXPECT_FALSE(highlight_wanted("prog.c"));
}

class HighlightScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    edtest::open_windows();
    std::strcpy(file_name, "t.c");
  }
  static uint8_t at(int window_row, int column) { return headless::attr(1 + window_row, column); }
};

TEST_F(HighlightScreen, TheEditWindowDrawsTheSlotsOnItsBackground) {
  palette.colors[COLOR_EDIT] = 0x17;
  edtest::set_text("|int x; /* c */\n\"s\" 5\n#define Y\n");
  edtest::run_keys({});
  const struct {
    int row, column;
    uint8_t attribute;
  } cells[] = {
      {0, 0, 0x1F},  // keyword: bright white on the window's blue
      {0, 4, 0x17},  // plain text
      {0, 8, 0x1A},  // comment: light green
      {1, 0, 0x1B},  // string: light cyan
      {1, 4, 0x1D},  // number: light magenta
      {2, 0, 0x1E},  // preprocessor: yellow
  };
  for (const auto& c : cells) EXPECT_EQ(c.attribute, at(c.row, c.column)) << c.row << "," << c.column;
}

TEST_F(HighlightScreen, AColorItemSetsTheWholeAttribute) {
  palette.colors[COLOR_KEYWORD] = 0x4E;
  palette.colors_set |= 1u << COLOR_KEYWORD;
  edtest::set_text("|int\n");
  edtest::run_keys({});
  EXPECT_EQ(0x4E, at(0, 0));
}

TEST_F(HighlightScreen, TaggedRowsAndOtherFilesKeepTheirLook) {
  edtest::set_text("|int\nint\n");
  edtest::run_keys({0x3E00 /* F4: TAG */});
  EXPECT_EQ(0x70, at(0, 0));  // tagged: the exchanged edit colour
  EXPECT_EQ(0x0F, at(1, 0));
  std::strcpy(file_name, "t.txt");
  edtest::set_text("|int\n");
  edtest::run_keys({});
  EXPECT_EQ(0x07, at(0, 0));
}

TEST_F(HighlightScreen, OpeningACommentRecoloursTheRowsBelow) {
  edtest::set_text("|x\nint\nint\n");
  edtest::run_keys({});
  EXPECT_EQ(0x0F, at(2, 0));
  edtest::run_keys({char_key_word('/'), char_key_word('*')});
  EXPECT_EQ(0x0A, at(1, 0)) << "the comment runs on";
  EXPECT_EQ(0x0A, at(2, 0));
  edtest::run_keys({char_key_word('*'), char_key_word('/')});
  EXPECT_EQ(0x0F, at(1, 0)) << "closed again on the same line";
  EXPECT_EQ(0x0F, at(2, 0));
}

// A character typed or deleted recolours the characters before it that it joins to a token.
TEST_F(HighlightScreen, TypingAndDeletingRecolourTheTokenBeforeTheCursor) {
  edtest::set_text("|\n");
  edtest::run_keys({char_key_word('i'), char_key_word('n')});
  EXPECT_EQ(0x07, at(0, 0));
  edtest::run_keys({char_key_word('t')});
  for (int c = 0; c < 3; ++c) EXPECT_EQ(0x0F, at(0, c)) << "\"int\" typed is a keyword, column " << c;
  edtest::run_keys({BIOS_BACKSPACE});
  for (int c = 0; c < 2; ++c) EXPECT_EQ(0x07, at(0, c)) << "\"in\" is not, column " << c;
  edtest::run_keys({char_key_word(' '), char_key_word('/')});
  EXPECT_EQ(0x07, at(0, 3));
  edtest::run_keys({char_key_word('*')});
  EXPECT_EQ(0x0A, at(0, 3)) << "the \"/\" opens the comment";
  EXPECT_EQ(0x0A, at(0, 4));
}

class HighlightConfig : public edtest::ScratchDirectoryTest {
 protected:
  int load(const std::string& text) {
    write_file("T.IDE", text);
    return load_configuration("T", "$r");
  }
};

TEST_F(HighlightConfig, ColorWithASlotNumberAndTheSettingsSwitches) {
  uint8_t before[COLOR_SLOTS];
  std::memcpy(before, palette.colors, sizeof before);
  ASSERT_EQ(0, load("COLOR 8 YL|BL LR|BK\n"));
  EXPECT_EQ(0x1E, palette.colors[8]);
  EXPECT_EQ(0x0C, palette.colors[9]);
  for (int i = 0; i < COLOR_SLOTS; ++i)
    if (i != 8 && i != 9) {
      EXPECT_EQ(before[i], palette.colors[i]) << i;
    }
  // Without a number a line still sets the original eight slots at most.
  ASSERT_EQ(0, load("COLOR BK|WH BK|WH BK|WH BK|WH BK|WH BK|WH BK|WH BK|WH BK|WH BK|WH\n"));
  EXPECT_EQ(0x1E, palette.colors[8]);
  for (const char* line : {"COLOR 13 YL|BL\n", "COLOR 444444 WH|BL\n", "COLOR 40000 WH|BL\n"}) {
    EXPECT_EQ(-1, load(line)) << line;
    EXPECT_EQ("Config limit exceeded: color slot\a", std::string(desk.message)) << line;
  }
  ASSERT_EQ(0, load("SETTINGS HIGHLIGHT 0 MOUSE 0\n"));
  EXPECT_FALSE(edit_settings.highlight_syntax);
  EXPECT_FALSE(ide.use_mouse);
  ASSERT_EQ(0, load("settings highlight 1\n"));
  EXPECT_TRUE(edit_settings.highlight_syntax);
  EXPECT_EQ(-1, load("SETTINGS COLOUR 1\n"));
  EXPECT_EQ("Unknown setting: COLOUR\a", std::string(desk.message));
}

}  // namespace
