// Arbitrary key sequences and command lines against a small text (or one that fills the buffer)
// through the headless screen: no crash, hang or sanitizer report, and the buffer invariants hold
// after every step.
//
// Input: byte 0 = flags (bit 7: fill the buffer almost full first) and the text length (bits
// 0-5, times 4); then the text; then operations: a byte below 0xE0 is a key (index into the key
// table below), 0xE0 and above starts a command line whose length is the next byte (at most 60)
// followed by its characters (0xF0 and above: a write, read or load of a scratch file, whose
// contents may come from the input).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "editor/buffer.h"
#include "editor/editor.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "shell/config.h"
#include "shell/ide_state.h"
#include "windows/widgets.h"
#include "windows/window.h"

namespace {

void check(const char* where) {
  const char* broken = edit_check_invariants();
  if (*broken) {
    std::fprintf(stderr, "editor invariant broken after %s: %s\n", where, broken);
    std::abort();
  }
}

const uint16_t F8 = 0x4200, F10 = 0x4400;

uint16_t key_word(unsigned index) {
  static const uint16_t typed[] = {BIOS_ENTER, BIOS_TAB, BIOS_ESC, 0x1E01 /* Ctrl+A */,
                                   0x2E03 /* Ctrl+C */, 0x0E7F};
  index %= 96;
  if (index < BIOS_KEY_TABLE_SIZE) return bios_key_table[index];
  index -= BIOS_KEY_TABLE_SIZE;
  if (index < sizeof typed / sizeof typed[0]) return typed[index];
  index -= sizeof typed / sizeof typed[0];
  return char_key_word(static_cast<unsigned char>(" ab\txyz;{}()0123456789ABCDEFGHIJKLMNOP"[index % 38]));
}

// The commands r and w get no names of the input's making: they are turned into other letters,
// and a file of our own is written and read by the operations 0xF0 and up.
const std::string& scratch_file() {
  static const std::string name = [] {
    char pattern[] = "/tmp/ide_editor_fuzz.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    return std::string(dir) + "/scratch.c";
  }();
  return name;
}

void drain_keys() {
  while (headless_keys_left() > 0) get_key();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  while (window_layer.current_window) win_close();
  window_layer = WindowLayer{};
  headless_reset();
  reset_ide_state();
  reset_configuration();
  pending_keys = nullptr;
  std::strcpy(ide.file_name, "fuzz.c");
  ide.top_line = win_open(0, 0, 80, 1, win_attr(0, ide.colors[COLOR_TOP]));
  ide.edit_window = win_open(0, 1, 80, 10 + data[0] % 14, win_attr(0, ide.colors[COLOR_EDIT]));
  static const char macro_text[] = "ab\x80\x8b";  // types, Up, DEL
  config.key_macros[0] = macro_text;
  config.key_map[SLOT_ALT_A + 12] = KEY_MAP_MACRO + 0;  // Alt+M
  config.key_map[SLOT_ALT_A + 13] = KEY_MAP_MACRO + 1;  // Alt+N: an empty slot

  EditState& e = editor;
  const std::string saved_kill(e.kill_buffer, e.kill_length);
  e = EditState{};
  std::memcpy(e.kill_buffer, saved_kill.data(), saved_kill.size());
  e.kill_length = static_cast<uint16_t>(saved_kill.size());
  edit_reset_text();
  size_t at = 1;
  unsigned text_length = (data[0] & 0x3F) * 4u;
  if (text_length > size - at) text_length = static_cast<unsigned>(size - at);
  uint16_t end = 1;
  if (data[0] & 0x80) {
    while (end + 40 < TEXT_LIMIT - text_length) {
      std::memcpy(edit_buffer + end, "the quick brown fox jumps over the dog\n", 39);
      end = static_cast<uint16_t>(end + 39);
    }
  }
  // The text itself keeps lines within the limit, as loading does.
  unsigned run = 0;
  for (unsigned i = 0; i < text_length && end < TEXT_LIMIT; ++i) {
    unsigned char c = data[at + i];
    run = c == '\n' ? 0 : run + 1;
    if (run > LINE_LIMIT) {
      c = '\n';
      run = 0;
    }
    edit_buffer[end++] = c;
  }
  at += text_length;
  e.text_end = end;
  edit_run(false);
  check("the first cycle");

  int keys = 0;
  auto run_keys = [&] {
    if (keys == 0) return;
    // FUN ends the editor; a command prompt ignores it and ends at CMD, and the "f" command may
    // take a key: enough pairs of CMD and FUN get out of every state.
    for (int i = 0; i < 8; ++i) {
      headless_push_key(F10);
      headless_push_key(F8);
    }
    edit_run(true);
    drain_keys();
    check("keys");
    keys = 0;
  };

  while (at < size) {
    const unsigned char op = data[at++];
    if (op < 0xE0) {
      headless_push_key(key_word(op));
      if (++keys >= 40) run_keys();
      continue;
    }
    run_keys();
    if (op >= 0xF0) {
      static const char* const file_commands[] = {"w ", "1,3w ", "*w ", "r ", "2r ", "0r "};
      const unsigned kind = op % 8;
      if (kind < 6) {
        const std::string command = file_commands[kind] + scratch_file();
        run_command(command.c_str());
      } else {
        if (kind == 7 && at < size) {
          // A file of the input's making (long lines, CR, Ctrl+Z), padded with filler lines to
          // up to 80 KB so that some do not fit.
          const size_t total = data[at] * 320u;
          size_t length = std::min<size_t>(size - at, total + 1);
          std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
          if (!f) std::abort();
          std::fwrite(data + at + 1, 1, length - 1, f);
          for (size_t n = length; n < total; n += 64)
            std::fputs("a filler line of the file: sixty-four bytes with its line end. \n", f);
          std::fclose(f);
          at += length;
        }
        char name[65];
        std::snprintf(name, sizeof name, "%s", scratch_file().c_str());
        edit_load(name);
      }
      edit_run(false);
      check("a file operation");
      continue;
    }
    if (at >= size) break;
    size_t length = data[at++] % 61;
    if (length > size - at) length = size - at;
    std::string command(reinterpret_cast<const char*>(data + at), length);
    at += length;
    for (char& c : command) {
      if (c == '\0') c = ' ';
      if (c == 'r' || c == 'R') c = 'c';
      if (c == 'w' || c == 'W') c = 'm';
    }
    run_command(command.c_str());
    // The cursor may stand inside the text until the next cycle moves it (pending_goto).
    edit_run(false);
    check("the cycle after a command");
  }
  run_keys();
  return 0;
}
