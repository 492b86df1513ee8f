// Arbitrary bytes as the help file, shown from an arbitrary topic with arbitrary selection keys
// (links followed with Enter): no crash, hang or sanitizer report, and the viewer always leaves
// the screen and the window layer as it found them.
//
// Input: bytes 0-1 the topic (little-endian), byte 2 the number of keys (at most 63), then the
// keys (indices into the table below), then the help file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "windows/help.h"
#include "windows/widgets.h"
#include "windows/window.h"
#include "fuzz_scratch.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "help viewer: %s\n", what);
    std::abort();
  }
}

const std::string& directory() { return fuzz_scratch_directory("help"); }

const uint16_t keys[] = {BIOS_RIGHT, BIOS_LEFT, BIOS_UP, BIOS_DOWN, BIOS_ENTER, BIOS_ENTER,
                         BIOS_RIGHT, BIOS_DOWN, BIOS_F1, BIOS_HOME, 0x1E61 /* a */, BIOS_ESC};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 3) return 0;
  while (window_layer.current_window) win_close();
  window_layer = WindowLayer{};
  headless_reset();
  reset_ide_state();
  reset_configuration();
  pending_keys = nullptr;
  help_handler = show_help;
  help_directory = directory().c_str();

  // Rarely a topic far past the end: the skip then walks the whole file.
  int topic = data[0] | data[1] << 8;
  size_t key_count = std::min<size_t>(data[2] % 64, size - 3);
  for (size_t i = 0; i < key_count; ++i) headless_push_key(keys[data[3 + i] % (sizeof keys / sizeof keys[0])]);
  const unsigned char* file = data + 3 + key_count;
  size_t file_size = size - 3 - key_count;

  std::string path = directory() + "/TAMRIDE.HLP";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "cannot write the help file");
  std::fwrite(file, 1, file_size, f);
  std::fclose(f);

  uint16_t before[SCREEN_ROWS * SCREEN_COLUMNS];
  std::memcpy(before, screen.cells, sizeof before);
  show_help(topic);
  check(window_layer.current_window == nullptr, "a window was left open");
  check(std::memcmp(before, screen.cells, sizeof before) == 0, "the screen under the viewer was not restored");
  return 0;
}
