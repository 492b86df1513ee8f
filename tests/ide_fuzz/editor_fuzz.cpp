// Arbitrary key sequences and command lines against a small text (or one that fills the buffer)
// through the headless screen: no crash, hang or sanitizer report, and the buffer invariants hold
// after every step. The edited file loses nothing: while the text counts as unmodified the file
// holds it, and a file whose text was not loaded whole keeps every byte.
//
// Input: byte 0 = flags (bit 7: fill the buffer almost full after the text) and the text length
// (bits 0-5, times 4); then the text; then operations: a byte below 0xE0 is a key (index into the
// key table below; the keys end at a budget that a large text uses up sooner), 0xE0 and above
// starts a command line whose length is the next byte (at most 60) followed by its characters
// (0xF0 and above: a write, read or load of a scratch file, whose contents may come from the
// input; those past the fourth are skipped).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "editor/buffer.h"
#include "editor/edit_settings.h"
#include "editor/editor.h"
#include "editor/undo.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "shell/config.h"
#include "shell/debug_session.h"
#include "shell/ide_state.h"
#include "shell/main_menu.h"
#include "windows/desk.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"
#include "fuzz_scratch.h"

namespace {

void check(const char* where) {
  const char* broken = edit_check_invariants();
  if (*broken) {
    std::fprintf(stderr, "editor invariant broken after %s: %s\n", where, broken);
    std::abort();
  }
}

// The edit window must show the text as it is: a renderer of its own, independent of the
// editor's drawing, gives every row's characters (tabs expanded, control characters as letters,
// the line-end marker, "*END OF FILE*"); the window's cells must equal them.
void check_screen(const char* where) {
  const EditState& e = editor;
  const Window* w = desk.edit_window;
  const unsigned tab = edit_settings.tab_width > 0 ? edit_settings.tab_width : 1;
  uint16_t line = e.screen_top;
  bool end_shown = false;
  for (int row = 0; row < w->height; ++row) {
    std::string shown(w->width, ' ');
    if (line >= e.text_end && !(line == e.cur_line && e.line_state == LINE_CHANGED && !end_shown)) {
      if (!end_shown) shown.replace(0, 13, "*END OF FILE*");
      end_shown = true;
    } else {
      const bool copy = line == e.cur_line && e.line_state != LINE_NOT_LOADED;
      const unsigned char* text = copy ? reinterpret_cast<const unsigned char*>(e.line_buffer)
                                       : edit_buffer + line;
      const unsigned length = copy ? e.line_length : line_length_at(line);
      std::string full;
      for (unsigned i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c == '\t') {
          do full += ' '; while (full.size() % tab);
        } else {
          full += static_cast<char>(c < 0x20 ? c + 0x40 : c);
        }
      }
      if (e.show_line_ends) full += 'J';
      for (unsigned x = 0; x < w->width && e.h_scroll + x < full.size(); ++x) shown[x] = full[e.h_scroll + x];
      if (line >= e.text_end) end_shown = true;
      line = next_line(line);
    }
    for (int x = 0; x < w->width; ++x) {
      const char cell = static_cast<char>(cell_char(screen_cell(w->top + row, w->left + x)));
      if (cell != shown[x]) {
        std::fprintf(stderr, "edit window wrong after %s: row %d column %d shows '%c', the text '%c'\n",
                     where, row, x, cell, shown[x]);
        std::abort();
      }
    }
  }
}

const uint16_t F8 = 0x4200, F10 = 0x4400;
// Each key costs the editor work in proportion to the text (the undo comparison, colours, the
// invariants): an input's keys stop once the texts they ran on add up to this many bytes, so
// that a full buffer takes a few dozen keys and a small text thousands.
const size_t KEY_WORK_LIMIT = size_t{1} << 20;
const int FILE_OPERATION_LIMIT = 4;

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
  static const std::string name = fuzz_scratch_directory("editor") + "/scratch.c";
  return name;
}

std::string file_bytes(const std::string& name) {
  std::string out;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// The checks below go through texts of up to 80 KB after every step: a run of memchr is what
// keeps them from costing more than the editor's work they check.
std::string without_cr(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const void* cr = std::memchr(s.data() + at, '\r', s.size() - at);
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - s.data()) : s.size();
    out.append(s, at, end - at);
    at = end + 1;
  }
  return out;
}

// Whether a file's text cannot be loaded whole, from the rules of a text read: CR dropped, the
// text ends at a Ctrl+Z (Ctrl+Z padding after it loses nothing), lines of at most 512
// characters, at most 65,533 bytes.
bool loads_changed(const std::string& bytes) {
  const std::string text = without_cr(bytes);
  const size_t ctrl_z = text.find('\x1a');
  if (ctrl_z != std::string::npos && text.find_first_not_of('\x1a', ctrl_z) != std::string::npos)
    return true;
  const std::string kept = text.substr(0, ctrl_z);
  if (kept.size() > TEXT_LIMIT - 1u) return true;
  for (size_t at = 0; at < kept.size();) {
    const size_t lf = std::min(kept.find('\n', at), kept.size());
    if (lf - at > LINE_LIMIT) return true;
    at = lf + 1;
  }
  return false;
}

// The file-side invariants after every step. `guarded` holds the bytes of a file loaded changed.
void check_file(const char* where, const std::string* guarded) {
  const std::string& name = scratch_file();
  if (guarded) {
    if (file_bytes(name) != *guarded) {
      std::fprintf(stderr, "a file not loaded whole was written over after %s\n", where);
      std::abort();
    }
    return;
  }
  const EditState& e = editor;
  if (e.modified || e.line_state == LINE_CHANGED || std::strcmp(file_name, name.c_str()) != 0) return;
  // Compared without CR (a text read drops it) and without Ctrl+Z padding at the end.
  auto comparable = [](std::string s) {
    s = without_cr(s);
    while (!s.empty() && s.back() == '\x1a') s.pop_back();
    return s;
  };
  const std::string text(reinterpret_cast<const char*>(edit_buffer + 1), e.text_end - 1u);
  if (comparable(file_bytes(name)) != comparable(text)) {
    std::fprintf(stderr, "the text counts as saved after %s but the file differs from it\n", where);
    std::abort();
  }
}

void drain_keys() {
  while (headless_keys_left() > 0) get_key();
}

void run_input(const unsigned char* data, size_t size) {
  while (window_layer.current_window) win_close();
  window_layer = WindowLayer{};
  debug_forget();
  headless_reset();
  reset_ide_state();
  reset_configuration();
  connect_layers();
  pending_keys = nullptr;
  std::strcpy(file_name, "fuzz.c");
  desk.top_line = win_open(0, 0, 80, 1, win_attr(0, palette.colors[COLOR_TOP]));
  desk.edit_window = win_open(0, 1, 80, 10 + data[0] % 14, win_attr(0, palette.colors[COLOR_EDIT]));
  static const char macro_text[] = "ab\x80\x8b";  // types, Up, DEL
  key_macros[0] = macro_text;
  key_map[SLOT_ALT_A + 12] = KEY_MAP_MACRO + 0;  // Alt+M
  key_map[SLOT_ALT_A + 13] = KEY_MAP_MACRO + 1;  // Alt+N: an empty slot

  // Every input starts from the same state: no scratch file, and a load of a missing file to
  // forget what an earlier input loaded (its line ends, a text cut at loading).
  std::remove(scratch_file().c_str());
  char missing[65];
  std::snprintf(missing, sizeof missing, "%s", scratch_file().c_str());
  edit_load(missing);
  desk.message = nullptr;
  EditState& e = editor;
  e = EditState{};
  edit_reset_text();
  size_t at = 1;
  unsigned text_length = (data[0] & 0x3F) * 4u;
  if (text_length > size - at) text_length = static_cast<unsigned>(size - at);
  uint16_t end = 1;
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
  // The filler goes after the text, so that the keys start on the input's own text, and the rows
  // they redraw there need no scan of 64 KB above them (colours, breakpoint lines).
  if (data[0] & 0x80) {
    if (run != 0) edit_buffer[end++] = '\n';
    while (end + 40 < TEXT_LIMIT) {
      std::memcpy(edit_buffer + end, "the quick brown fox jumps over the dog\n", 39);
      end = static_cast<uint16_t>(end + 39);
    }
  }
  e.text_end = end;
  e.modified = end > 1;  // text of the input's making, not in any file
  std::string guarded_bytes;
  bool guarded = false;
  edit_run(false);
  check("the first cycle");
  check_screen("the first cycle");

  int keys = 0, file_operations = 0;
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
    check_screen("keys");
    check_file("keys", guarded ? &guarded_bytes : nullptr);
    keys = 0;
  };

  size_t key_work = 0;
  while (at < size) {
    const unsigned char op = data[at++];
    if (op < 0xE0) {
      if ((key_work += editor.text_end) > KEY_WORK_LIMIT) break;
      headless_push_key(key_word(op));
      if (++keys >= 40) run_keys();
      continue;
    }
    run_keys();
    if (op >= 0xF0) {
      // Each of them reads or writes up to 80 KB a byte at a time: a few make the sequences
      // that matter (write, change, read back, load), more only slow the input down.
      if (++file_operations > FILE_OPERATION_LIMIT) continue;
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
        guarded_bytes = file_bytes(scratch_file());
        guarded = loads_changed(guarded_bytes);
        edit_load(name);
      }
      edit_run(false);
      check("a file operation");
      check_screen("a file operation");
      check_file("a file operation", guarded ? &guarded_bytes : nullptr);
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
    check_screen("a command");
    check("the cycle after a command");
    check_file("a command", guarded ? &guarded_bytes : nullptr);
  }
  run_keys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  run_input(data, size);
  // What the run set up goes with it: the next input starts from nothing, and libFuzzer sees as
  // many frees as allocations (else it runs the input again to look for a leak).
  undo_forget();
  debug_forget();
  while (window_layer.current_window) win_close();
  return 0;
}
