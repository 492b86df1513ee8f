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
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

int main() {
  headless_reset();
  reset_ide_state();
  reset_configuration();
  desk.top_line = win_open(0, 0, 80, 1, win_attr(0, palette.colors[COLOR_TOP]));
  desk.edit_window = win_open(0, 1, 80, 23, win_attr(0, palette.colors[COLOR_EDIT]));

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

  // The cost of C colouring: 1,000 of the same keys on a 64 KB text, once under a name that is
  // not coloured and once as a C source (every drawn line is scanned from the top of the text
  // for the comment and string state it starts in).
  std::string c_text;
  for (int i = 0; c_text.size() < 65000; ++i)
    c_text += "    x" + std::to_string(i) + " = f(\"s\", 'c', 0x" + std::to_string(i % 10) +
              "F); /* n */ if (a) return;\n";
  c_text.resize(65000);
  c_text.back() = '\n';
  auto run_thousand = [&](const char* name) {
    std::strcpy(file_name, name);
    edit_reset_text();
    std::memcpy(edit_buffer + 1, c_text.data(), c_text.size());
    editor.text_end = static_cast<uint16_t>(1 + c_text.size());
    editor.pending_goto = static_cast<uint16_t>(editor.text_end - 2000);  // near the end: the longest scans
    editor.modified = false;
    const auto from = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) headless_push_key(keys[i]);
    headless_push_key(0x4200);
    edit_run(true);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  };
  const double plain = run_thousand("bench.txt");
  const double coloured = run_thousand("bench.c");
  std::printf("1,000 keystrokes on a 64 KB C text near its end: %.2f us a key plain, %.2f us a key with C"
              " colouring (+%.2f us)\n",
              plain * 1e3, coloured * 1e3, (coloured - plain) * 1e3);
  return 0;
}
