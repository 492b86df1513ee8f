// Arbitrary file contents in the browser with arbitrary keys (prompts, search, bookmarks, other
// files and the ring): no crash, hang or sanitizer report; the index agrees with the bytes and
// the view stays within the file.
//
// Input: byte 0 the number of keys (at most 127), then the keys (indices into the table below),
// then the file contents. A second file, the first 100 bytes of the contents, is what F9 opens.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "editor/browser.h"
#include "fuzz_scratch.h"
#include "editor/edit_settings.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "browser: %s\n", what);
    std::abort();
  }
}

const std::string& directory() { return fuzz_scratch_directory("browse"); }

void write_file(const std::string& path, const unsigned char* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "cannot write a file");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void type(const std::string& text) {
  for (unsigned char c : text) headless_push_key(char_key_word(c));
}

constexpr uint16_t F(int n) { return static_cast<uint16_t>((0x3B + n - 1) << 8); }

const uint16_t keys[] = {
    BIOS_UP, BIOS_DOWN, BIOS_PGUP, BIOS_PGDN, BIOS_CTRL_PGUP, BIOS_CTRL_PGDN, BIOS_LEFT, BIOS_RIGHT,
    BIOS_HOME, BIOS_END, BIOS_CTRL_HOME, F(2), F(3), F(4), F(5), F(6), F(7), F(9), F(10), BIOS_ENTER,
    BIOS_ENTER, BIOS_ESC, BIOS_BACKSPACE, BIOS_DELETE, BIOS_INSERT, 0x0231 /* 1 */, 0x0332 /* 2 */,
    0x0B30 /* 0 */, 0x0939 /* 8 */, 0x1E61 /* a */, 0x3062 /* b */, 0x3920 /* space */, F(1), F(8),
    0x0F09 /* Tab */,
};
// Past the table: type the name of the second file (for F9) or of a missing one.
constexpr unsigned type_second = sizeof keys / sizeof keys[0];
constexpr unsigned type_missing = type_second + 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 1) return 0;
  while (window_layer.current_window) win_close();
  window_layer = WindowLayer{};
  headless_reset();
  reset_ide_state();
  reset_configuration();
  connect_layers();
  browse_reset();
  pending_keys = nullptr;
  desk.top_line = win_open(0, 0, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE, palette.colors[COLOR_TOP]));
  desk.lower_window = win_open(0, 24, 80, 1, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_LOWER]));
  desk.edit_window = win_open(0, 1, 80, 23, win_attr(WIN_CLEAR_ON_OPEN | WIN_CLEAR_ON_CLOSE | WIN_SCROLL, palette.colors[COLOR_EDIT]));

  size_t key_count = std::min<size_t>(data[0] % 128, size - 1);
  const unsigned char* contents = data + 1 + key_count;
  size_t contents_size = size - 1 - key_count;
  // The prompt's preset "*.*" lists the working directory: during a run it holds only our two
  // files. (The fuzzer's own directory is back in place between runs.)
  static const std::string home = [] {
    char here[4096];
    check(getcwd(here, sizeof here) != nullptr, "no working directory");
    return std::string(here);
  }();
  check(chdir(directory().c_str()) == 0, "cannot enter the temporary directory");
  std::string first = directory() + "/a.txt", second = directory() + "/b.txt";
  write_file(first, contents, contents_size);
  write_file(second, contents, std::min<size_t>(contents_size, 100));

  headless_push_key(BIOS_PGUP);
  type(first);
  headless_push_key(BIOS_ENTER);
  // The headless key queue holds 4095 words; typed names take about 40 each.
  for (size_t i = 0; i < key_count && headless_keys_left() < 4000; ++i) {
    unsigned k = data[1 + i] % (type_missing + 1);
    if (k == type_second) {
      headless_push_key(BIOS_PGUP);
      type(second);
      headless_push_key(BIOS_ENTER);
    } else if (k == type_missing) {
      headless_push_key(BIOS_PGUP);
      type(directory() + "/none*");
      headless_push_key(BIOS_ENTER);
    } else {
      headless_push_key(keys[k]);
    }
  }
  int result = browse_run(true);
  check(result == -1 || result == 0, "result");
  check(browser.file == nullptr, "the file stayed open");
  check(browser.view_top >= 0 && browser.view_top <= static_cast<int64_t>(browser.index.line_count), "view");
  check(edit_settings.browse_tab_width >= 1, "tab width");
  if (result == -1) {
    // The index describes the current file: one of the two written above.
    const BrowseIndex& index = browser.index;
    size_t lines = static_cast<size_t>(std::count(contents, contents + contents_size, '\n'));
    size_t short_lines = static_cast<size_t>(std::count(contents, contents + std::min<size_t>(contents_size, 100), '\n'));
    check(index.line_count == lines || index.line_count == short_lines, "line count");
    for (size_t k = 0; k < index.entries.size(); ++k)
      check(index.entries[k] > 0 && index.entries[k] <= contents_size && contents[index.entries[k] - 1] == '\n',
            "an index entry that is no line start");
  }
  browse_run(false);
  // The browser leaves the lower window current; close the three from the last opened.
  window_layer.current_window = desk.edit_window;
  win_close(desk.edit_window);
  win_close(desk.lower_window);
  win_close(desk.top_line);
  desk.edit_window = desk.lower_window = desk.top_line = nullptr;
  window_layer.current_window = nullptr;
  check(chdir(home.c_str()) == 0, "cannot go back to the working directory");
  return 0;
}
