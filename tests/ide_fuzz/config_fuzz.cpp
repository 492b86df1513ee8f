// Arbitrary configuration files through the loader: no crash, and the tables stay within their
// limits whatever the load's outcome.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "editor/edit_functions.h"
#include "editor/edit_settings.h"
#include "platform/headless.h"
#include "shell/config.h"
#include "shell/debug_session.h"
#include "shell/ide_state.h"
#include "windows/desk.h"
#include "windows/key_map.h"
#include "fuzz_scratch.h"

static void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "configuration loader: %s\n", what);
    std::abort();
  }
}

static std::string directory() { return fuzz_scratch_directory("config"); }

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  headless_reset();
  reset_ide_state();
  reset_configuration();
  std::string dir = directory();
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", dir.c_str());
  std::string path = dir + "/FUZZ.IDE";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "cannot write the input");
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  int result = load_configuration("FUZZ", "$r");
  check(result == 0 || result == -1, "result");
  check(result == 0 || desk.message != nullptr, "a failed load without a message");
  check(config.pool_used <= POOL_SIZE, "pool overrun");
  check(config.step_count <= MAX_STEPS, "too many steps");
  check(macro_count <= MAX_MACROS, "too many macros");
  for (int i = 0; i < config.step_count; ++i)
    check(config.steps[i].name && config.steps[i].extension && config.steps[i].command, "step without texts");
  for (int i = 0; i < KEY_SLOTS; ++i) {
    uint8_t b = key_map[i];
    // Past the macro slots lie the edit functions added after them, then the debug functions.
    const bool extended = b >= 0x80 + FN_EXTENDED_FIRST && b < 0x80 + FN_EXTENDED_END;
    const bool debug = b >= BIND_DEBUG && b < BIND_DEBUG + DBG_COUNT;
    if (b >= BIND_MACRO && !extended && !debug)
      check(b - BIND_MACRO < MAX_MACROS, "binding to a macro slot that cannot exist");
  }
  if (config.compile_options) {
    int n = 0;
    for (; config.compile_options[n].type != OPTION_END; ++n) {
      check(n < MAX_OPTIONS, "option table without end");
      check(config.compile_options[n].label != nullptr, "option without label");
    }
  }
  check(std::strlen(ide.temp_prefix) < sizeof ide.temp_prefix, "temp prefix");
  check(std::strlen(edit_settings.file_default) < sizeof edit_settings.file_default, "file default");
  if (desk.message) check(std::strlen(desk.message) <= 80, "message longer than a line");
  return 0;
}
