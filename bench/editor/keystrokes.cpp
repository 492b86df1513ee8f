// Times 10,000 keystrokes of typing and movement in the editor on a 60 KB text through the
// headless screen (every key goes through get_key, the key map, the edit function and the
// drawing into the cell screen).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/editor.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "windows/widgets.h"
#include "windows/window.h"

int main() {
  headless_reset();
  reset_ide_state();
  reset_configuration();
  ide.top_line = win_open(0, 0, 80, 1, win_attr(0, ide.colors[COLOR_TOP]));
  ide.edit_window = win_open(0, 1, 80, 23, win_attr(0, ide.colors[COLOR_EDIT]));

  std::string text;
  for (int i = 0; text.size() < 60000; ++i)
    text += "    x" + std::to_string(i) + " = compute(a" + std::to_string(i) + ", b) + 7; /* line */\n";
  std::memcpy(edit_buffer + 1, text.data(), text.size());
  editor.text_end = static_cast<uint16_t>(1 + text.size());
  editor.pending_goto = 1;

  // One round: typing, line splits and joins, and every kind of cursor move.
  std::vector<uint16_t> round;
  for (char c : std::string("int value = 42;")) round.push_back(char_key_word(c));
  round.push_back(BIOS_ENTER);
  for (int i = 0; i < 5; ++i) round.push_back(BIOS_DOWN);
  for (int i = 0; i < 8; ++i) round.push_back(BIOS_RIGHT);
  round.insert(round.end(), {BIOS_END, BIOS_BACKSPACE, BIOS_HOME, BIOS_DELETE, BIOS_UP,
                             BIOS_LEFT, BIOS_CTRL_RIGHT, BIOS_CTRL_LEFT, BIOS_PGDN, BIOS_UP,
                             BIOS_PGUP, BIOS_DOWN});
  constexpr int TOTAL = 10000, BATCH = 2000;
  std::vector<uint16_t> keys;
  while (keys.size() < TOTAL) keys.insert(keys.end(), round.begin(), round.end());
  keys.resize(TOTAL);

  const auto start = std::chrono::steady_clock::now();
  for (int at = 0; at < TOTAL; at += BATCH) {
    for (int i = at; i < at + BATCH; ++i) headless_push_key(keys[i]);
    headless_push_key(0x4200);  // F8: back from the editor
    edit_run(true);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (headless_keys_left() != 0 || headless_starved_count() != 0 || *edit_check_invariants()) {
    std::fprintf(stderr, "the run did not end as planned: %s\n", edit_check_invariants());
    return 1;
  }
  std::printf("10,000 keystrokes (typing and movement) on a 60 KB text, headless: %.1f ms, %.2f us a key"
              " (text %zu -> %u bytes)\n",
              seconds * 1000, seconds * 1e6 / TOTAL, text.size(), editor.text_end - 1u);
  return 0;
}
