// SETTINGS MODMARK: a "*" in the top line's last column while the text has unsaved changes;
// without the setting there is none.
#include <gtest/gtest.h>

#include <string>

#include "editor/edit_settings.h"
#include "editor_fixture.h"

namespace {

uint16_t alt(char letter) { return headless::alt(letter); }

class ModifiedMark : public edtest::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    edit_settings.modified_mark = true;
    std::snprintf(file_name, sizeof file_name, "t.c");
  }
  static uint16_t last_cell() { return screen_cell(0, 79); }
  static uint16_t mark(uint8_t attribute) { return make_cell('*', attribute); }
};

TEST_F(ModifiedMark, ShownWhileTheTextHasUnsavedChanges) {
  edtest::set_text("|int x;\n");
  edtest::run_keys({});
  EXPECT_EQ("EDIT: t.c", headless::row(0));
  EXPECT_EQ(make_cell(' ', palette.colors[COLOR_TOP]), last_cell()) << "as loaded";
  edtest::run_keys({char_key_word('a')});
  EXPECT_EQ(mark(palette.colors[COLOR_TOP]), last_cell()) << "typed, still in the line copy";
  edtest::run_keys({BIOS_DOWN});
  EXPECT_EQ(mark(palette.colors[COLOR_TOP]), last_cell()) << "written back to the text";
  edtest::run_keys({alt('s')});
  EXPECT_EQ("Saved: t.c", headless::row(0));
  EXPECT_EQ(make_cell(' ', palette.colors[COLOR_TOP]), last_cell()) << "saved";
  edtest::run_keys({char_key_word('b'), BIOS_DOWN});
  EXPECT_EQ(mark(palette.colors[COLOR_TOP]), last_cell());
  edtest::run_keys({alt('u')});
  EXPECT_EQ(make_cell(' ', palette.colors[COLOR_TOP]), last_cell()) << "undone back to the text saved";
  // An alert leaves the row in its colour: the mark takes it.
  edtest::run_keys({char_key_word('c'), alt('x')});  // Alt+X is bound to nothing
  EXPECT_EQ("Invalid key", headless::row(0).substr(0, 11));
  EXPECT_EQ(mark(palette.colors[COLOR_ALERT]), last_cell());
}

// The top line keeps its last column free (the blanking after a text that reaches it would erase
// it again): the mark stands there beside the widest message.
TEST_F(ModifiedMark, BesideTheWidestMessage) {
  edtest::set_text("|int x;\n");
  edtest::run_keys({char_key_word('a')});
  set_message_text(":" + std::string(80, 'm'));
  edtest::run_keys({});
  EXPECT_EQ(std::string(79, 'm'), headless::text(0, 0, 79));
  EXPECT_EQ(mark(palette.colors[COLOR_TOP]), last_cell());
}

TEST_F(ModifiedMark, NoneWithoutTheSetting) {
  edit_settings.modified_mark = false;
  edtest::set_text("|int x;\n");
  edtest::run_keys({char_key_word('a'), BIOS_DOWN});
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ("EDIT: t.c", headless::row(0));
}

}  // namespace
