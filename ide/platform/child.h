// Child programs on a pseudo-terminal, the status word the IDE sees for them, and the 80 x 25
// terminal screen that full-screen children draw into.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct VTerm;
struct VTermScreen;

// Status word: the exit code in the low byte with 0 in the high byte; a child ended by SIGINT has
// high byte 1, by any other signal high byte 2 and the signal number in the low byte; a program
// that cannot be started gives the DOS error code alone.
enum : unsigned {
  CHILD_NOT_FOUND = 2,
  CHILD_ACCESS_DENIED = 5,
  CHILD_NO_MEMORY = 8,
  CHILD_BAD_FORMAT = 11,
  CHILD_CTRL_C = 0x100,
  CHILD_SIGNAL = 0x200,
};

// Splits a command tail into arguments: blanks (space, tab, line feed) separate them, a double
// quote starts or ends a group in which blanks belong to the argument; the quotes are dropped.
std::vector<std::string> split_command_tail(std::string_view tail);

// The DOS error code for an errno of execve().
unsigned exec_error_code(int error);

// The status word for a wait() status.
unsigned wait_status_word(int wait_status);

// One child program on its own pseudo-terminal (it is the session leader, the terminal is its
// controlling terminal). The destructor kills what is still running and reaps it, so a child
// never outlives the object.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Starts `program` exactly as named (no PATH search) with argv[0] = program and `args` after it,
  // on a terminal of rows x cols. TERM is set to `term` (empty: inherited). With `expand_tabs` the
  // terminal turns tabs into blanks, as a DOS console did before the video service saw them.
  // `input` (when not -1) becomes the child's standard input in place of the terminal.
  // Returns false when the program could not be started; start_error() tells why.
  bool start(const std::string& program, const std::vector<std::string>& args, int rows, int cols,
             const char* term, bool expand_tabs, int input = -1);

  // Waits at most timeout_ms for output and appends what is there (up to 64 KB) to `out`.
  // Returns false once the child has ended and its output is drained; status() is then valid.
  bool pump(std::string& out, int timeout_ms);

  // Bytes as if typed on the child's terminal.
  void send(std::string_view bytes);

  // Ctrl+C typed on the child's terminal. With `escalate`, the third one kills the child's
  // process group outright, so a child that ignores SIGINT cannot keep the IDE waiting (off for
  // an interactive shell, where Ctrl+C only cancels a line).
  void interrupt();
  bool escalate = true;

  bool running() const { return pid_ > 0 && !ended_; }
  unsigned status() const { return status_; }
  unsigned start_error() const { return start_error_; }
  int master_fd() const { return master_; }

 private:
  void reap(bool wait_for_it);
  void finish();

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;     // the process has been reaped
  bool drained_ = false;   // nothing more will be read
  unsigned status_ = 0;
  unsigned start_error_ = 0;
  int interrupts_ = 0;
  std::chrono::steady_clock::time_point ended_at_{};
  size_t drained_after_end_ = 0;
};

// The BIOS key word as the bytes a terminal program expects (xterm sequences for extended keys);
// empty for a key that has none.
std::string key_word_bytes(uint16_t key_word);

// The code page 437 byte that shows a Unicode character on the cell screen ('?' when there is
// none), the glyphs of 1 to 31 included.
unsigned char unicode_to_cp437(uint32_t code);

// The output of a child that writes UTF-8, as code-page bytes while it comes (a sequence split
// between reads included): a character the code page has becomes its byte, one it lacks the
// replacement of unicode_to_cp437; bytes that are not UTF-8 pass unchanged, as output already in
// the code page.
class Utf8ToCodePage {
 public:
  // Appends to `out` what `c` completes.
  void put(unsigned char c, std::string& out);
  // The output ended: an unfinished sequence goes out as its bytes.
  void flush(std::string& out);

 private:
  unsigned char held_[4] = {};
  int count_ = 0, need_ = 0;
};

// A terminal screen (libvterm), 80 x 25 unless given another size, that a full-screen child
// writes into. Cells come back as CP437 characters with PC text attributes.
struct VtCell {
  unsigned char ch;
  unsigned char attr;
};

class VtScreen {
 public:
  static constexpr int ROWS = 25;
  static constexpr int COLUMNS = 80;

  explicit VtScreen(int rows = ROWS, int columns = COLUMNS);
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;
  ~VtScreen();

  void feed(std::string_view bytes);
  // A key as the terminal would encode it in its current modes (application cursor keys ...).
  void key(uint16_t key_word);
  // What the terminal answers the program (device reports, encoded keys); emptied by the call.
  std::string take_replies();
  // Bells rung since the last call.
  int take_bells();

  VtCell cell(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  // The characters of a row up to its last non-blank one.
  std::string row_text(int row) const;

  // libvterm callbacks (public for the C trampolines).
  void on_output(const char* bytes, size_t length) { replies_.append(bytes, length); }
  void on_bell() { ++bells_; }
  void on_cursor_visible(bool visible) { cursor_visible_ = visible; }

 private:
  int rows_, columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string replies_;
  int bells_ = 0;
  bool cursor_visible_ = true;
};
