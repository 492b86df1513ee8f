// Opens FILE in the real browser on the headless screen, jumps to its end and shows its last
// line, then leaves: the work of B)rowse, FILE, Enter, Ctrl+PgDn, Up, ESC.
// Prints the line count and the row shown so the run can be checked.
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/browser.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/window.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strlen(argv[1]) > 50) {
    std::fprintf(stderr, "usage: browse_bench FILE (a name of at most 50 characters)\n");
    return 2;
  }
  headless_reset();
  reset_ide_state();
  reset_configuration();
  desk.top_line = win_open(0, 0, 80, 1, win_attr(WIN_CLEAR_ON_OPEN, palette.colors[COLOR_TOP]));
  desk.lower_window = win_open(0, 24, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_SCROLL, palette.colors[COLOR_LOWER]));
  desk.edit_window = win_open(0, 1, 80, 23, win_attr(WIN_CLEAR_ON_OPEN | WIN_SCROLL, palette.colors[COLOR_EDIT]));
  headless_push_key(BIOS_PGUP);
  for (const char* p = argv[1]; *p; ++p) headless_push_key(char_key_word(static_cast<unsigned char>(*p)));
  headless_push_key(BIOS_ENTER);
  headless_push_key(BIOS_CTRL_PGDN);
  headless_push_key(BIOS_UP);
  headless_push_key(BIOS_ESC);
  int result = browse_run(true);
  std::string row;
  for (int c = 0; c < SCREEN_COLUMNS; ++c) row += static_cast<char>(cell_char(screen_cell(21, c)));
  row.erase(row.find_last_not_of(' ') + 1);
  std::printf("result %d, lines %llu, stride %u, last row: %s\n", result,
              static_cast<unsigned long long>(browser.index.line_count), browser.index.stride, row.c_str());
  return result == -1 ? 0 : 1;
}
