// The edit functions added after the original set: their default keys are keys no original
// binding uses, KEY rebinds them like any other, and the help pages' key names follow.
#include <gtest/gtest.h>

#include <string>

#include "editor/edit_functions.h"
#include "editor_fixture.h"
#include "windows/desk.h"

namespace {

// The 12 characters show_key_names writes for `function`.
std::string key_names_of(int function) {
  Window* w = win_open(0, 10, 40, 1, win_attr(0, 0x07));
  win_move_to(0, 0, w);
  show_key_names(function);
  std::string text = headless::text(10, 0, 12);
  win_close(w);
  return text;
}

class AddedKeys : public edtest::ScratchDirectoryTest {};

TEST_F(AddedKeys, DefaultsRebindingAndHelpNames) {
  const struct {
    int function;
    const char* name;
    const char* shown;
  } defaults[] = {
      {FN_UND, "UND", "!U          "},
      {FN_RDO, "RDO", "!R          "},
      {FN_SAV, "SAV", "!S          "},
      {FN_NXE, "NXE", "!N          "},
  };
  for (const auto& d : defaults) {
    EXPECT_EQ(d.shown, key_names_of(d.function)) << d.name;
    EXPECT_EQ(d.function, edit_function_code(d.name));
  }
  write_file("K.IDE", "KEY ^Z UND F11X XXX\n");
  EXPECT_EQ(-1, load_configuration("K", "$r")) << "F11X is no key";
  write_file("K.IDE", "KEY ^Z UND !U XXX ^Y rdo\n");
  ASSERT_EQ(0, load_configuration("K", "$r")) << (desk.message ? desk.message : "");
  EXPECT_EQ("^Z          ", key_names_of(FN_UND));
  EXPECT_EQ("^Y  !R      ", key_names_of(FN_RDO));

  // Ctrl+Z now undoes in the editor.
  edtest::set_text("|a\n");
  edtest::run_keys({char_key_word('x'), 0x2C1A /* Ctrl+Z */});
  EXPECT_EQ("|a\n", edtest::state());
}

}  // namespace
