// Loading, inserting and writing files, and the recovery save on a hang-up or termination.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/editor.h"
#include "editor/selector.h"
#include "platform/files.h"
#include "platform/safe_write.h"
#include "windows/desk.h"

namespace {

constexpr size_t BLOCK = 2048;
constexpr size_t NAME_CAPACITY = 256;

// Line ends that a text write uses: those of the file as loaded; CR LF for a new file.
bool write_crlf = true;

// Why the text of the last load differs from its file. Such a file is guarded: a write never
// puts the text back over it, since that would lose what the load left out or changed.
enum class Guard { none, cut, split, ctrl_z, lone_cr };

struct GuardedFile {
  Guard reason = Guard::none;
  unsigned line = 0;  // the line where the text was cut or ended (cut, ctrl_z)
  dev_t device = 0;
  ino_t inode = 0;
} guarded;

// A name as a message argument: the message is formatted again when shown, so a "%" in a name
// must not be read as a conversion.
const char* message_safe(const char* name, char (&out)[NAME_CAPACITY * 2]) {
  size_t n = 0;
  for (; *name && n + 2 < sizeof out; ++name) {
    if (*name == '%') out[n++] = '%';
    out[n++] = *name;
  }
  out[n] = '\0';
  return out;
}

// Turns a block of text-mode data into lines of at most LINE_LIMIT characters: an LF goes in after
// every LINE_LIMIT characters without one. `run` is the length of the line so far and is carried
// from block to block. Returns the length of `out`, which must hold count + count / LINE_LIMIT + 1.
size_t split_long_lines(const unsigned char* in, size_t count, unsigned& run, unsigned char* out,
                        bool& split) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (in[i] == NEWLINE) {
      run = 0;
    } else if (run == LINE_LIMIT) {
      out[n++] = NEWLINE;
      run = 1;
      split = true;
    } else {
      ++run;
    }
    out[n++] = in[i];
  }
  return n;
}

// Inserts the text-mode data of `file` at `offset`, splitting long lines. Returns the offset
// after the inserted text; `full` tells whether data was left over for lack of room.
uint16_t insert_file(IdeFile* file, uint16_t offset, bool& split, bool& full) {
  unsigned char block[BLOCK];
  unsigned char lines[BLOCK + BLOCK / LINE_LIMIT + 1];
  unsigned run = offset - line_of(offset);
  const uint16_t start = offset;
  full = false;
  for (;;) {
    const size_t got = file_read(file, block, BLOCK);
    if (got == 0) break;
    size_t n = split_long_lines(block, got, run, lines, split);
    const size_t room = TEXT_LIMIT - editor.text_end;
    if (n > room) {
      n = room;
      full = true;
    }
    if (n > 0) {
      open_gap(offset, static_cast<uint16_t>(n));
      std::memcpy(edit_buffer + offset, lines, n);
      offset = static_cast<uint16_t>(offset + n);
    }
    if (full) break;
  }
  // A line cut short for lack of room would run on into the line at `offset`: only whole lines
  // are kept then.
  if (full && offset < editor.text_end) {
    uint16_t keep = offset;
    while (keep > start && edit_buffer[keep - 1] != NEWLINE) --keep;
    delete_bytes(keep, static_cast<uint16_t>(offset - keep));
    offset = keep;
  }
  // The file's last line, when it has no LF, runs on into the line at `offset`.
  if (!full && offset < editor.text_end && run + line_length_at(offset) > LINE_LIMIT) {
    if (editor.text_end < TEXT_LIMIT) {
      open_gap(offset, 1);
      edit_buffer[offset] = NEWLINE;
      split = true;
    } else {
      full = true;
    }
  }
  if (!full && editor.text_end == TEXT_LIMIT) {
    unsigned char probe;
    full = file_read(file, &probe, 1) == 1;
  }
  return offset;
}

bool same_file_as_guarded(const char* name) {
  if (guarded.reason == Guard::none) return false;
  struct stat st {};
  return stat(name, &st) == 0 && st.st_dev == guarded.device && st.st_ino == guarded.inode;
}

// After a text read stopped: whether it stopped at a Ctrl+Z that real data follows (Ctrl+Z bytes
// alone after it are end-of-file padding and lose nothing).
bool data_after_ctrl_z(IdeFile* file) {
  if (!file->ended || std::feof(file->stream) || std::ferror(file->stream)) return false;
  for (int c; (c = std::fgetc(file->stream)) != EOF;)
    if (c != 0x1A) return true;
  return false;
}

}  // namespace

unsigned edit_cut_line() { return guarded.reason == Guard::cut ? guarded.line : 0; }

bool edit_load(char* name) {
  char path[NAME_CAPACITY];
  std::strncpy(path, name, sizeof path - 1);
  path[sizeof path - 1] = '\0';
  desk.message = nullptr;
  IdeFile* file = open_selected(path, "r", sizeof path);
  // Only a name that is not there is a new file: one that is there but cannot be read would be
  // replaced by the first save.
  const bool missing = !file && errno == ENOENT && desk.message && desk.message[0] == 'U';
  if (!file && !missing) {
    if (name == file_name && desk.message && desk.message[0] == 'U') std::strcpy(file_name, "NONAME");
    return false;
  }
  if (std::strlen(path) >= sizeof file_name) {
    // A cut name would make a later save write some other file.
    if (file) file_close(file);
    char safe[NAME_CAPACITY * 2];
    set_message("Name too long: '%s'\a", message_safe(path, safe));
    return false;
  }
  if (name != file_name) std::strcpy(name, path);
  std::strcpy(file_name, path);
  edit_reset_text();
  guarded = GuardedFile{};
  write_crlf = true;
  bool split = false, full = false, ctrl_z = false;
  if (file) {
    struct stat st {};
    const bool known = fstat(fileno(file->stream), &st) == 0;
    insert_file(file, 1, split, full);
    write_crlf = file_first_line_crlf(file);
    const bool failed = file->failed;
    ctrl_z = !full && !failed && data_after_ctrl_z(file);
    const unsigned lone_cr = full || failed || ctrl_z ? 0 : file->lone_cr_line;
    file_close(file);
    guarded.reason = full      ? Guard::cut
                     : ctrl_z  ? Guard::ctrl_z
                     : lone_cr ? Guard::lone_cr
                     : split   ? Guard::split
                               : Guard::none;
    guarded.line = lone_cr ? lone_cr : count_lf(1, editor.text_end) + 1;
    if (known) {
      guarded.device = st.st_dev;
      guarded.inode = st.st_ino;
    }
    if (full) {
      set_message("File too large: text cut at line %u; %s not loaded whole\a", guarded.line, "%s");
    } else if (failed) {
      set_message("Read error: %s not loaded whole\a", "%s");
    } else if (ctrl_z) {
      set_message("Ctrl+Z in line %u ends the text; %s not loaded whole\a", guarded.line, "%s");
    } else if (lone_cr) {
      set_message("CR without LF dropped in line %u; %s not loaded whole\a", guarded.line, "%s");
    } else if (split) {
      desk.message = ":Lines longer than 512 characters were split: %s";
    }
  } else {
    desk.message = ":New file: %s";
  }
  editor.line_state = LINE_NOT_LOADED;
  // Split lines differ from the file: saving them is a change the user should be asked about.
  editor.modified = guarded.reason == Guard::split;
  edit_prepare_rescue();
  // Text that a signal saved from an earlier run: what a note of the load says matters less.
  if (const char* found = edit_find_rescue(); found && (!desk.message || desk.message[0] == ':'))
    set_message_name(std::string("Rescue file for ") + file_name + ": ", found, "", nullptr, false);
  return true;
}

int edit_read_into(const char* name, uint16_t offset) {
  char path[NAME_CAPACITY];
  std::strncpy(path, name, sizeof path - 1);
  path[sizeof path - 1] = '\0';
  IdeFile* file = open_selected(path, "r", sizeof path);
  if (!file) return 1;
  if (offset >= editor.text_end) {
    ensure_line_break_at_end();
    offset = editor.text_end;
  }
  bool split = false, full = false;
  insert_file(file, offset, split, full);
  const bool failed = file->failed;
  const unsigned lone_cr = file->lone_cr_line;
  file_close(file);
  char safe[NAME_CAPACITY * 2];
  if (full) {
    edit_message("Out of memory!\a");
  } else if (failed) {
    set_message("Read error: '%s' not read whole\a", message_safe(path, safe));
  } else if (lone_cr) {
    set_message("CR without LF dropped in line %u: '%s' not read whole\a", lone_cr, message_safe(path, safe));
  } else if (split) {
    edit_message(":Lines longer than 512 characters were split");
  }
  return 0;
}

int edit_write(const char* name, uint16_t start, uint16_t end) {
  char path[NAME_CAPACITY];
  char safe[NAME_CAPACITY * 2];
  std::strncpy(path, name, sizeof path - 1);
  path[sizeof path - 1] = '\0';
  if (has_wildcards(path)) {
    // Resolve the choice first: opening for writing would empty the file before it could be
    // checked against the cut one.
    IdeFile* probe = open_selected(path, "rb", sizeof path);
    if (probe) {
      file_close(probe);
    } else if (has_wildcards(path)) {
      return 1;
    }
  }
  if (same_file_as_guarded(path)) {
    switch (guarded.reason) {
      case Guard::cut:
        set_message("Text cut at line %u on loading: not written over '%s'\a", guarded.line,
                    message_safe(path, safe));
        break;
      case Guard::ctrl_z:
        set_message("Text ended by Ctrl+Z in line %u: not written over '%s'\a", guarded.line,
                    message_safe(path, safe));
        break;
      case Guard::lone_cr:
        set_message("CR without LF dropped in line %u: not written over '%s'\a", guarded.line,
                    message_safe(path, safe));
        break;
      default:
        set_message("Long lines split on loading: not written over '%s'\a", message_safe(path, safe));
        break;
    }
    return 1;
  }
  IdeFile* file = open_selected(path, "w", sizeof path);
  if (!file) return 1;
  file->write_crlf = write_crlf;
  bool failed = false;
  for (unsigned at = start; at < end && !failed; at += BLOCK) {
    const size_t n = std::min<size_t>(BLOCK, end - at);
    failed = file_write(file, edit_buffer + at, n) != 0;
  }
  if (failed) file->failed = true;
  const bool existed = file->safe->existed;
  char backup[SAFE_PATH_CAPACITY];
  int error = 0;
  const SafeWriteResult result = file_commit(file, &error, backup);
  const char* reason = error ? std::strerror(error) : nullptr;
  switch (result) {
    case SAFE_OK:
      return 0;
    case SAFE_KEPT:
      // What became of the file first: a long name gives way at its start.
      set_message_name(existed ? "Write error, file unchanged: '" : "Write error, nothing written: '", path, "'", reason);
      return 1;
    case SAFE_PARTIAL:
      set_message_name("Write error: '", path, "' not written whole", reason);
      return 1;
    case SAFE_DAMAGED:
      set_message_name("Write error, file damaged; old text in '", backup, "'", reason);
      return 1;
  }
  return 1;
}

namespace {

// Async-signal-safe helpers for the recovery save: no allocation, no stdio.
bool write_text(SafeWrite& w, const unsigned char* data, size_t count, bool crlf) {
  unsigned char out[2 * 512];
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] == NEWLINE && crlf) out[n++] = '\r';
    out[n++] = data[i];
    if (n >= sizeof out - 2) {
      if (!safe_write_data(w, out, n)) return false;
      n = 0;
    }
  }
  return safe_write_data(w, out, n);
}

// The recovery save's own write: static, as a signal handler has no room to spare.
SafeWrite rescue;
bool rescued = false;
// The file the last recovery save of the current text made: the only one a later one may replace.
SafeWrite::FileMark rescue_made;

// The places a rescue may go after the file's own directory, noted outside any signal: the
// current directory, $HOME and the temporary directory, each with a final "/".
struct RescueDirectory {
  char path[SAFE_PATH_CAPACITY] = "";
};
RescueDirectory rescue_directories[3];

// Fixed-buffer text building for the handler: false when it does not fit.
bool append_text(char* out, size_t capacity, size_t& n, const char* text) {
  for (; *text; ++text) {
    if (n + 1 >= capacity) return false;
    out[n++] = *text;
  }
  out[n] = '\0';
  return true;
}

// The rescue name of the file `name` in place `place`: 0 beside the file (its name + ".save"),
// else the directory noted for it + the file's full path with "/" as "%" + ".save". False when
// there is no such place or the name does not fit.
bool rescue_path(const char* name, int place, char (&out)[SAFE_PATH_CAPACITY]) {
  if (!name[0]) name = "NONAME";
  size_t n = 0;
  out[0] = '\0';
  if (place == 0) return append_text(out, sizeof out, n, name) && append_text(out, sizeof out, n, ".save");
  const char* directory = rescue_directories[place - 1].path;
  if (!directory[0] || !append_text(out, sizeof out, n, directory)) return false;
  char full[SAFE_PATH_CAPACITY];
  size_t f = 0;
  full[0] = '\0';
  if (name[0] != '/') {
    while (name[0] == '.' && name[1] == '/') name += 2;
    if (!append_text(full, sizeof full, f, rescue_directories[0].path)) return false;
  }
  if (!append_text(full, sizeof full, f, name)) return false;
  for (size_t i = 0; full[i]; ++i)
    if (full[i] == '/') full[i] = '%';
  return append_text(out, sizeof out, n, full) && append_text(out, sizeof out, n, ".save");
}

}  // namespace

void edit_prepare_rescue() {
  auto note = [](RescueDirectory& d, const char* path) {
    d.path[0] = '\0';
    if (!path || !*path) return;
    size_t n = 0;
    if (!append_text(d.path, sizeof d.path, n, path) || (path[n - 1] != '/' && !append_text(d.path, sizeof d.path, n, "/")))
      d.path[0] = '\0';
  };
  // A current directory removed meanwhile is still named where it was.
  char cwd[SAFE_PATH_CAPACITY];
  if (getcwd(cwd, sizeof cwd)) note(rescue_directories[0], cwd);
  note(rescue_directories[1], std::getenv("HOME"));
  const char* tmpdir = std::getenv("TMPDIR");
  note(rescue_directories[2], tmpdir && *tmpdir ? tmpdir : "/tmp");
}

const char* edit_find_rescue() {
  static char found[SAFE_PATH_CAPACITY];
  for (int place = 0; place < 4; ++place) {
    struct stat st {};
    if (rescue_path(file_name, place, found) && lstat(found, &st) == 0 && S_ISREG(st.st_mode)) return found;
  }
  return nullptr;
}

const char* edit_rescue_name() { return rescued ? rescue.target : nullptr; }

namespace {

// Writes the text of `r` (with the line copy's changes) into the rescue begun.
void write_rescue_text(const RescueText& r) {
  const uint16_t end = r.end <= TEXT_LIMIT ? r.end : TEXT_LIMIT;
  const EditState* e = r.state;
  if (e && e->line_state == LINE_CHANGED && e->cur_line <= end && e->line_length <= LINE_LIMIT) {
    const unsigned after = std::min<unsigned>(unsigned(e->cur_line) + e->stored_length, end);
    const unsigned char lf = NEWLINE;
    // A line typed on the end row after a last line without LF starts a line of its own, as the
    // write-back of the copy would make it.
    const bool break_first = e->cur_line == end && end > 1 && r.text[end - 1] != NEWLINE;
    write_text(rescue, r.text + 1, e->cur_line - 1u, r.crlf) && (!break_first || write_text(rescue, &lf, 1, r.crlf)) &&
        write_text(rescue, reinterpret_cast<const unsigned char*>(e->line_buffer), e->line_length, r.crlf) &&
        write_text(rescue, &lf, 1, r.crlf) && write_text(rescue, r.text + after, end - after, r.crlf);
  } else {
    write_text(rescue, r.text + 1, end - 1u, r.crlf);
  }
}

}  // namespace

int edit_save_text_on_signal(const RescueText& r, SafeWrite::FileMark& made) {
  // Beside the file first; where that cannot be written (a read-only or full disk, a directory
  // removed meanwhile), the other places in turn.
  static char path[SAFE_PATH_CAPACITY];
  rescued = false;
  for (int place = 0; place < 4 && !rescued; ++place) {
    if (!rescue_path(r.name, place, path)) continue;
    // A new file of its own: never through a link planted at that name, never over a file.
    if (!safe_write_begin(rescue, path, SAFE_CREATE_NEW, place == 3)) continue;
    rescue.own = made;
    write_rescue_text(r);
    rescued = safe_write_end(rescue) == SAFE_OK;
  }
  if (rescued) made = rescue.made;
  return rescued ? 0 : -1;
}

int edit_save_on_signal() {
  const EditState& e = editor;
  if (!e.modified && e.line_state != LINE_CHANGED) return 0;
  return edit_save_text_on_signal(RescueText{file_name, edit_buffer, e.text_end, write_crlf, &e}, rescue_made);
}

LoadNote edit_load_note() {
  return LoadNote{static_cast<int>(guarded.reason), guarded.line, guarded.device, guarded.inode, write_crlf, rescue_made};
}

void edit_set_load_note(const LoadNote& note) {
  guarded.reason = static_cast<Guard>(note.reason);
  guarded.line = note.line;
  guarded.device = note.device;
  guarded.inode = note.inode;
  write_crlf = note.write_crlf;
  rescue_made = note.rescue_made;
}
