// Terminal back end. Output is written as one buffer per frame with only the changed cells;
// terminfo supplies the capability strings, input is decoded by decode_key().
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/mouse.h"
#include "platform/screen.h"

// terminfo last: its capability macros would rename our identifiers.
#include <curses.h>
#include <term.h>
#undef bell
#undef lines
#undef columns

const char* (*terminal_signal_hook)(int) = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ESC_WAIT_MS = 25;

// Everything the restore needs is prepared at start, so a signal handler only writes it.
char restore_sequence[512];
size_t restore_length = 0;
struct termios saved_modes;
int tty = -1;  // the controlling terminal: /dev/tty, so standard streams may be redirected
volatile sig_atomic_t active = 0;
volatile sig_atomic_t resumed = 0;  // continued after a stop: modes and screen need setting again
struct termios raw_modes;
volatile sig_atomic_t resized = 0;

// Every catchable signal whose default action ends the program; the real-time ones follow.
const int HANDLED_SIGNALS[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE,
                               SIGILL,  SIGABRT, SIGPIPE, SIGALRM,   SIGUSR1, SIGUSR2, SIGTRAP,
                               SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGSTKFLT};

// Signals left ignored because they were ignored when we started (nohup, a parent's choice).
bool inherited_ignore[NSIG];

template <typename F>
void for_each_handled_signal(F f) {
  for (int sig : HANDLED_SIGNALS) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// The bottom row of the scroll region while one is set (-1: the whole screen): a line feed there
// would scroll the region, so moves leave that row by position instead.
int region_bottom = -1;

void write_all(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(tty, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void restore_terminal() {
  if (!active) return;
  active = 0;
  write_all(restore_sequence, restore_length);
  tcsetattr(tty, TCSADRAIN, &saved_modes);
}

void write_note(const char* note) {
  if (note == nullptr) return;
  size_t length = 0;
  while (note[length]) ++length;
  while (length > 0) {
    ssize_t n = ::write(2, note, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    note += n;
    length -= static_cast<size_t>(n);
  }
}

void on_fatal_signal(int sig) {
  const char* note = terminal_signal_hook ? terminal_signal_hook(sig) : nullptr;
  restore_terminal();
  write_note(note);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_resize(int) { resized = 1; }

// A stop from outside (kill -TSTP): give the terminal back first, take it again on continuing.
void on_stop(int) {
  int saved_errno = errno;
  bool was_active = active;
  restore_terminal();
  std::signal(SIGTSTP, SIG_DFL);
  // The signal is blocked while its handler runs; unblock it so that the raise stops us now.
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  std::raise(SIGTSTP);
  // Running again.
  std::signal(SIGTSTP, on_stop);
  if (was_active) resumed = 1;
  resized = 1;
  errno = saved_errno;
}

// The terminal is gone: nobody can answer, so end as on SIGHUP (with the recovery save).
[[noreturn]] void hang_up() {
  // The SIGHUP of the same hang-up must not start a second recovery save inside this one: the
  // first would be left half done, its temporary file behind.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  const char* note = terminal_signal_hook ? terminal_signal_hook(SIGHUP) : nullptr;
  restore_terminal();
  write_note(note);
  std::_Exit(128 + SIGHUP);
}

const char* capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

// Writes `text` from the top left, broken at blanks into rows of at most `width` characters (a
// word longer than that is cut), on at most `height` rows.
void append_wrapped(std::string& out, const char* text, int width, int height) {
  const size_t room = static_cast<size_t>(width);
  std::string_view rest(text);
  for (int row = 1; row <= height && !rest.empty(); ++row) {
    size_t length = rest.size();
    if (length > room) {
      length = rest.rfind(' ', room);
      if (length == std::string_view::npos || length == 0) length = room;
    }
    char move[24];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row);
    out += move;
    out.append(rest.substr(0, length));
    rest.remove_prefix(length);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
}

class TerminalBackend final : public ScreenBackend {
 public:
  bool start(std::string& error);
  void stop();

  void present() override;
  bool key_waiting() override;
  bool peek_key(uint16_t& word) override;
  uint16_t read_key() override;
  void wait_input(int ms) override;
  void bell() override { pending_bells++; }
  void display_size(int& columns, int& rows) override;
  bool use_mouse(bool on);

 private:
  void enter();
  void read_input(int timeout_ms);
  void decode_input();
  void append_attribute(std::string& out, uint8_t attribute);
  void query_size();
  void poll_size();
  bool notice_shown();
  void scroll_moved_rows(std::string& out);
  void set_region(std::string& out, int top, int bottom);

  uint16_t shown[SCREEN_MAX_ROWS * SCREEN_MAX_COLUMNS] = {};  // with the screen's stride
  uint16_t scroll_scratch[SCREEN_MAX_ROWS * SCREEN_MAX_COLUMNS] = {};
  int shown_columns = 0, shown_rows = 0;  // the screen's size at the last frame
  CellArea shown_check_marks;
  bool shown_valid = false;
  int shown_attribute = -1;
  uint16_t shown_shape = 0xFFFF;
  int shown_cursor = -1;
  int rows = 0, cols = 0;
  bool too_small = false;
  int pending_bells = 0;
  int colors = 8;
  std::string setaf, setab;
  std::string csr, indn, rin;  // scroll region and scrolling by n lines; empty: not used
  int region_top = -1;         // the scroll region set on the terminal (-1: the whole screen)

  unsigned char input[256];
  size_t input_length = 0;
  Clock::time_point incomplete_since{};
  uint16_t keys[64];
  MouseEvent key_events[64];  // the event of a BIOS_MOUSE word in `keys`
  int key_head = 0, key_count = 0;
  bool mouse_on = false;
};

bool TerminalBackend::start(std::string& error) {
  if (tty < 0) tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0 && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) tty = STDIN_FILENO;
  if (tty < 0) {
    error = "no terminal to run on";
    return false;
  }
  int status = 0;
  if (setupterm(nullptr, tty, &status) != OK) {
    error = "unknown terminal type (TERM)";
    return false;
  }
  colors = tigetnum(const_cast<char*>("colors"));
  setaf = capability("setaf");
  setab = capability("setab");
  csr = capability("csr");
  indn = capability("indn");
  rin = capability("rin");
  if (indn.empty() || rin.empty()) csr.clear();
  if (tcgetattr(tty, &saved_modes) != 0) {
    error = "cannot read the terminal modes";
    return false;
  }

  std::string restore;
  restore += "\x1b[?1006l\x1b[?1000l\x1b[r\x1b[0m\x1b[0 q";
  restore += capability("cnorm");
  restore += capability("rmkx");
  restore += capability("rmcup");
  if (restore.size() >= sizeof restore_sequence) restore.resize(sizeof restore_sequence - 1);
  std::memcpy(restore_sequence, restore.data(), restore.size());
  restore_length = restore.size();

  struct termios raw = saved_modes;
  // Every control key reaches the editor: no signals from ^C/^Z, no flow control on ^S/^Q.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;

  // One signal at a time: a second one must not start the recovery save over the first.
  struct sigaction fatal {};
  fatal.sa_handler = on_fatal_signal;
  sigfillset(&fatal.sa_mask);
  for_each_handled_signal([&](int sig) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    inherited_ignore[sig] = old.sa_handler == SIG_IGN;
    if (!inherited_ignore[sig]) sigaction(sig, &fatal, nullptr);
  });
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction winch {};
  winch.sa_handler = on_resize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, nullptr);

  std::signal(SIGTSTP, on_stop);
  raw_modes = raw;
  active = 1;
  enter();
  query_size();
  return true;
}

void TerminalBackend::enter() {
  tcsetattr(tty, TCSADRAIN, &raw_modes);
  std::string init;
  init += capability("smcup");
  init += capability("smkx");
  init += "\x1b[r\x1b[0m\x1b[2J";
  if (mouse_on) init += "\x1b[?1000h\x1b[?1006h";
  write_all(init.data(), init.size());
  region_top = region_bottom = -1;
  shown_valid = false;
  shown_attribute = -1;
  shown_shape = 0xFFFF;
  shown_cursor = -1;
}

void TerminalBackend::stop() {
  resumed = 0;
  restore_terminal();
  std::signal(SIGTSTP, SIG_DFL);
  for_each_handled_signal([](int sig) {
    if (!inherited_ignore[sig]) std::signal(sig, SIG_DFL);
  });
  std::signal(SIGXFSZ, SIG_DFL);
  std::signal(SIGWINCH, SIG_DFL);
}

void TerminalBackend::query_size() {
  struct winsize size {};
  if (ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  } else {
    rows = SCREEN_ROWS;
    cols = SCREEN_COLUMNS;
  }
}

void TerminalBackend::append_attribute(std::string& out, uint8_t attribute) {
  static const int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = ANSI[attribute & 7] + ((attribute & 8) ? 8 : 0);
  int bg = ANSI[(attribute >> 4) & 7] + ((attribute & 0x80) ? 8 : 0);
  char sgr[48];
  const int f = fg < 8 ? 30 + fg : 90 + fg - 8, b = bg < 8 ? 40 + bg : 100 + bg - 8;
  if (shown_attribute < 0) std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm", f, b);
  else if ((shown_attribute & 0xF0) == (attribute & 0xF0)) std::snprintf(sgr, sizeof sgr, "\x1b[%dm", f);
  else if ((shown_attribute & 0x0F) == (attribute & 0x0F)) std::snprintf(sgr, sizeof sgr, "\x1b[%dm", b);
  else std::snprintf(sgr, sizeof sgr, "\x1b[%d;%dm", f, b);
  out += sgr;
}

// Moves the cursor to (row, column), 0-based, from `from` (a cell index, -1 unknown) on
// `from_row` (-1 unknown; the row is known also while the cursor waits past a full row's last
// column). Forward on the same row, or from the row above with CR LF (CR also ends that wait),
// a relative step is shorter than an absolute position.
void append_move(std::string& out, int from, int from_row, int row, int column) {
  char move[32];
  auto forward = [&](int count) {
    if (count == 1) {
      out += "\x1b[C";
    } else if (count > 1) {
      std::snprintf(move, sizeof move, "\x1b[%dC", count);
      out += move;
    }
  };
  const int stride = screen.columns;
  if (from >= 0 && from / stride == row && from % stride < column) {
    forward(column - from % stride);
    return;
  }
  // Back to the start of the same row (also from the wait past its last column): a carriage
  // return.
  if (from_row == row && column == 0) {
    out += "\r";
    return;
  }
  if (from_row >= 0 && from_row + 1 == row && from_row != region_bottom) {
    out += "\r\n";
    forward(column);
    return;
  }
  if (column == 0)
    std::snprintf(move, sizeof move, "\x1b[%dH", row + 1);
  else
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
  out += move;
}

// The character a cell shows.
uint32_t glyph(int at) {
  const uint8_t ch = cell_char(screen.cells[at]);
  if (ch == 0xFB && screen.check_marks.contains(at / screen.columns, at % screen.columns)) return 0x2713;
  return cp437_unicode(ch);
}

void TerminalBackend::poll_size() {
  if (!resized) return;
  resized = 0;
  query_size();
  shown_valid = false;
}

void TerminalBackend::display_size(int& columns, int& rows_out) {
  poll_size();
  columns = cols;
  rows_out = rows;
}

void TerminalBackend::present() {
  if (resumed) {
    resumed = 0;
    active = 1;
    enter();
  }
  if (!active) return;
  poll_size();
  std::string out;
  if (rows < SCREEN_ROWS || cols < SCREEN_COLUMNS) {
    if (!too_small || !shown_valid) {
      char notice[160];
      std::snprintf(notice, sizeof notice,
                    "TAMRIDE needs a terminal of 80 x 25; this one is %d x %d. Please enlarge it.",
                    cols, rows);
      out += "\x1b[0m\x1b[2J";
      append_wrapped(out, notice, cols, rows);
      out += capability("civis");
      shown_valid = true;
      shown_attribute = -1;
      shown_shape = 0xFFFF;
      shown_cursor = -1;
    }
    too_small = true;
    write_all(out.data(), out.size());
    return;
  }
  if (too_small) {
    too_small = false;
    shown_valid = false;
  }
  // The screen's rows are `stride` cells apart; what fits the terminal is drawn (all of it, but
  // for the moment after a terminal shrank and before the screen took its new size).
  const int stride = screen.columns;
  const int width = std::min(screen.columns, cols), height = std::min(screen.rows, rows);
  if (stride != shown_columns || screen.rows != shown_rows) {
    shown_columns = stride;
    shown_rows = screen.rows;
    shown_valid = false;
    shown_cursor = -1;
  }
  if (!(screen.check_marks == shown_check_marks)) {
    shown_check_marks = screen.check_marks;
    shown_valid = false;
  }
  if (!shown_valid) {
    if (region_top >= 0) set_region(out, -1, -1);
    out += "\x1b[0m\x1b[2J";
    shown_attribute = -1;
  } else {
    scroll_moved_rows(out);
  }
  int term_cursor = shown_cursor;  // where the terminal's cursor stands, -1 unknown
  // The row it stands on, also when it waits past the row's last column; -1 unknown.
  int term_row = shown_cursor >= 0 ? shown_cursor / stride : -1;
  for (int row = 0; row < height; ++row) {
    const uint16_t* cells = screen.cells + row * stride;
    uint16_t* was = shown + row * stride;
    int column = 0;
    while (column < width) {
      int at = row * stride + column;
      if (shown_valid && was[column] == cells[column]) {
        ++column;
        continue;
      }
      if (term_cursor != at) {
        // A short run of unchanged cells in the current colour is cheaper rewritten than skipped.
        int back = term_cursor - row * stride;
        bool through = term_cursor >= 0 && back >= 0 && back < column && column - back <= 3;
        for (int c = back; through && c < column; ++c) through = cell_attribute(cells[c]) == shown_attribute;
        if (through) {
          for (int c = back; c < column; ++c) append_utf8(out, glyph(row * stride + c));
        } else {
          append_move(out, term_cursor, term_row, row, column);
        }
      }
      term_row = row;
      // The rest of the row blank in one colour: erase it.
      const int last = width - 1;
      const uint16_t blank = cells[column];
      bool blank_rest = cell_char(blank) == ' ' && width - column >= 8;
      for (int c = column; blank_rest && c <= last; ++c) blank_rest = cells[c] == blank;
      if (blank_rest) {
        if (cell_attribute(blank) != shown_attribute) {
          append_attribute(out, cell_attribute(blank));
          shown_attribute = cell_attribute(blank);
        }
        out += "\x1b[K";
        for (int c = column; c <= last; ++c) was[c] = blank;
        term_cursor = at;
        column = width;
        continue;
      }
      // Where the row's trailing run of blanks in one colour begins.
      int tail = width, erased_from = -1;
      const uint16_t last_cell = cells[last];
      if (cell_char(last_cell) == ' ')
        while (tail > column && cells[tail - 1] == last_cell) --tail;
      while (column < width) {
        at = row * stride + column;
        uint16_t cell = cells[column];
        if (shown_valid && was[column] == cell) break;
        if (column == tail && width - column >= 4) {
          if (cell_attribute(cell) != shown_attribute) {
            append_attribute(out, cell_attribute(cell));
            shown_attribute = cell_attribute(cell);
          }
          out += "\x1b[K";
          for (int c = column; c <= last; ++c) was[c] = cell;
          erased_from = column;
          column = width;
          break;
        }
        if (cell_attribute(cell) != shown_attribute) {
          append_attribute(out, cell_attribute(cell));
          shown_attribute = cell_attribute(cell);
        }
        append_utf8(out, glyph(at));
        was[column] = cell;
        ++column;
      }
      // An erase leaves the cursor where it began.
      term_cursor = erased_from >= 0 ? row * stride + erased_from : column < width ? row * stride + column : -1;
    }
  }
  shown_valid = true;
  for (; pending_bells > 0; --pending_bells) out += capability("bel")[0] ? capability("bel") : "\a";
  // The cursor goes back to its place after any drawing, or when it moved; an idle frame sends
  // nothing at all.
  const int cursor_row = std::min<int>(screen.cursor_row, height - 1);
  const int cursor_column = std::min<int>(screen.cursor_column, width - 1);
  int cursor = cursor_row * stride + cursor_column;
  if (cursor != term_cursor) {
    append_move(out, term_cursor, term_row, cursor_row, cursor_column);
    term_cursor = cursor;
  }
  shown_cursor = cursor;
  if (screen.cursor_shape != shown_shape) {
    uint8_t start = screen.cursor_shape >> 8;
    if (start & 0x20) {
      out += capability("civis");
    } else {
      out += capability("cnorm");
      out += start == 0 ? "\x1b[2 q" : "\x1b[4 q";
    }
    shown_shape = screen.cursor_shape;
  }
  if (!out.empty()) write_all(out.data(), out.size());
}

// Sets the scroll region to rows top..bottom (-1: the whole screen). The terminal's cursor goes
// home; the caller treats its place as unknown.
void TerminalBackend::set_region(std::string& out, int top, int bottom) {
  if (top < 0) {
    out += "\x1b[r";
  } else {
    out += tiparm(csr.c_str(), top, bottom);
  }
  region_top = top;
  region_bottom = bottom;
  shown_cursor = -1;
}

// Rows that moved up or down by whole lines since the last frame (the editor, browser and log
// scrolling) are moved on the terminal inside a scroll region, so that only the rows that came
// in are drawn afterwards. Of all the shifts the one that saves the most drawing is taken.
void TerminalBackend::scroll_moved_rows(std::string& out) {
  const int columns = screen.columns, screen_rows = screen.rows;
  // A scroll moves whole rows of the terminal: only while the screen covers it, so none of them
  // is cut.
  if (csr.empty() || rows < screen_rows || cols < columns) return;
  const size_t row_bytes = static_cast<size_t>(columns) * sizeof(uint16_t);
  auto row_of = [columns](const uint16_t* cells, int row) { return cells + row * columns; };
  int changed = 0;
  for (int r = 0; r < screen_rows; ++r) changed += std::memcmp(row_of(screen.cells, r), row_of(shown, r), row_bytes) != 0;
  if (changed < 2) return;
  // Rough costs in bytes: a row drawn from blank (its cells up to the trailing blanks and an
  // erase), and a row drawn over what the terminal shows (the differing cells and a move for
  // each run of them).
  auto full_cost = [&](int r) {
    const uint16_t* cells = row_of(screen.cells, r);
    int n = columns;
    while (n > 0 && cells[n - 1] == cells[columns - 1] && cell_char(cells[n - 1]) == ' ') --n;
    return n + 6;
  };
  int diff_cost[SCREEN_MAX_ROWS];
  for (int r = 0; r < screen_rows; ++r) {
    const uint16_t* now = row_of(screen.cells, r);
    const uint16_t* was = row_of(shown, r);
    int cost = 0;
    for (int c = 0; c < columns; ++c) {
      if (now[c] == was[c]) continue;
      cost += (c == 0 || now[c - 1] == was[c - 1]) ? 5 : 1;
    }
    diff_cost[r] = cost;
  }
  constexpr int SCROLL_COST = 14;  // region and scroll commands
  int best_gain = 0, best_shift = 0, best_from = 0, best_to = 0;
  for (int shift = -(screen_rows - 1); shift < screen_rows; ++shift) {
    if (shift == 0) continue;
    const int k = shift > 0 ? shift : -shift;
    int run_from = -1;
    for (int r = 0; r <= screen_rows; ++r) {
      const int source = r + shift;
      const bool match = r < screen_rows && source >= 0 && source < screen_rows &&
                         std::memcmp(row_of(screen.cells, r), row_of(shown, source), row_bytes) == 0;
      if (match) {
        if (run_from < 0) run_from = r;
        continue;
      }
      if (run_from >= 0) {
        // The run's rows come for free; the k rows the scroll brings in are drawn from blank.
        const int top = shift > 0 ? run_from : run_from + shift;
        const int bottom = shift > 0 ? r - 1 + shift : r - 1;
        int gain = -SCROLL_COST;
        for (int row = top; row <= bottom; ++row) gain += diff_cost[row];
        const int in_from = shift > 0 ? bottom - k + 1 : top, in_to = shift > 0 ? bottom : top + k - 1;
        for (int row = in_from; row <= in_to; ++row) gain -= full_cost(row);
        if (gain > best_gain) {
          best_gain = gain;
          best_shift = shift;
          best_from = run_from;
          best_to = r - 1;
        }
      }
      run_from = -1;
    }
  }
  if (best_shift == 0) return;
  // Up by k: region from the run's first row to its last source row; down: the other way round.
  const int k = best_shift > 0 ? best_shift : -best_shift;
  const int top = best_shift > 0 ? best_from : best_from + best_shift;
  const int bottom = best_shift > 0 ? best_to + best_shift : best_to;
  if (top != region_top || bottom != region_bottom) set_region(out, top, bottom);
  std::string scroll = tiparm((best_shift > 0 ? indn : rin).c_str(), k);
  // One line is the parameter's default: "CSI 1 S" is "CSI S".
  if (scroll == "\x1b[1S" || scroll == "\x1b[1T") scroll.erase(2, 1);
  out += scroll;
  uint16_t* moved = scroll_scratch;
  std::memcpy(moved, shown, static_cast<size_t>(screen_rows) * row_bytes);
  for (int r = top; r <= bottom; ++r) {
    const int source = r + best_shift;
    uint16_t* row = moved + r * columns;
    if (source >= top && source <= bottom) {
      std::memcpy(row, row_of(shown, source), row_bytes);
    } else {
      // Came in blank in a colour the terminal chose: drawn whatever it holds.
      for (int c = 0; c < columns; ++c) row[c] = static_cast<uint16_t>(~screen.cells[r * columns + c]);
    }
  }
  std::memcpy(shown, moved, static_cast<size_t>(screen_rows) * row_bytes);
}

void TerminalBackend::read_input(int timeout_ms) {
  struct pollfd fd {tty, POLLIN, 0};
  int ready = ::poll(&fd, 1, timeout_ms);
  if (ready <= 0) return;
  if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
  if (input_length >= sizeof input) return;
  ssize_t n = ::read(tty, input + input_length, sizeof input - input_length);
  if (n > 0) input_length += static_cast<size_t>(n);
  if (n == 0 || (n < 0 && errno == EIO)) hang_up();
}

// The size notice hides the screen; keys typed meanwhile would change what nobody can see.
bool TerminalBackend::notice_shown() {
  if (!too_small) return false;
  poll_size();
  return rows < SCREEN_ROWS || cols < SCREEN_COLUMNS;
}

void TerminalBackend::decode_input() {
  const bool discard = notice_shown();
  while (input_length > 0 && key_count < static_cast<int>(sizeof keys / sizeof keys[0])) {
    bool late = incomplete_since != Clock::time_point{} &&
                Clock::now() - incomplete_since >= std::chrono::milliseconds(ESC_WAIT_MS);
    const bool final = late || input_length == sizeof input;
    const MouseDecode m = decode_mouse(input, input_length, final);
    if (m.result == KeyParse::need_more) {
      if (incomplete_since == Clock::time_point{}) incomplete_since = Clock::now();
      return;
    }
    if (m.result == KeyParse::key) {
      incomplete_since = {};
      if (m.event.kind != 0 && mouse_on && !discard) {
        keys[(key_head + key_count) % 64] = BIOS_MOUSE;
        key_events[(key_head + key_count) % 64] = m.event;
        ++key_count;
      }
      std::memmove(input, input + m.length, input_length - static_cast<size_t>(m.length));
      input_length -= static_cast<size_t>(m.length);
      continue;
    }
    KeyDecode d = decode_key(input, input_length, final);
    if (d.result == KeyParse::need_more) {
      if (incomplete_since == Clock::time_point{}) incomplete_since = Clock::now();
      return;
    }
    incomplete_since = {};
    if (d.result == KeyParse::key && !discard) {
      keys[(key_head + key_count) % 64] = d.word;
      ++key_count;
    }
    std::memmove(input, input + d.length, input_length - static_cast<size_t>(d.length));
    input_length -= static_cast<size_t>(d.length);
  }
}

bool TerminalBackend::key_waiting() {
  if (key_count == 0) {
    read_input(0);
    decode_input();
  }
  return key_count > 0;
}

bool TerminalBackend::peek_key(uint16_t& word) {
  if (!key_waiting()) return false;
  word = keys[key_head];
  return true;
}

uint16_t TerminalBackend::read_key() {
  while (key_count == 0) wait_input(1000);
  uint16_t word = keys[key_head];
  if (word == BIOS_MOUSE) mouse_set_last(key_events[key_head]);
  key_head = (key_head + 1) % 64;
  --key_count;
  return word;
}

void TerminalBackend::wait_input(int ms) {
  present();
  if (key_count > 0) return;
  int timeout = ms;
  if (incomplete_since != Clock::time_point{}) timeout = std::min(ms, ESC_WAIT_MS);
  read_input(timeout);
  decode_input();
}

bool TerminalBackend::use_mouse(bool on) {
  const bool able = capability("kmous")[0] != '\0';
  const bool next = on && able;
  if (next != mouse_on && active) {
    const char* mode = next ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l";
    write_all(mode, std::strlen(mode));
  }
  mouse_on = next;
  return mouse_on;
}

TerminalBackend terminal;
bool started = false;

}  // namespace

bool terminal_start(std::string& error) {
  if (started) return true;
  if (!terminal.start(error)) return false;
  started = true;
  static bool exit_hook = false;
  if (!exit_hook) std::atexit([] { terminal_stop(); });
  exit_hook = true;
  set_screen_backend(&terminal);
  return true;
}

void terminal_stop() {
  if (!started) return;
  started = false;
  terminal.stop();
  set_screen_backend(nullptr);
}

bool terminal_active() { return started; }

bool terminal_use_mouse(bool on) { return started && terminal.use_mouse(on); }

int terminal_input_fd() { return started ? tty : -1; }
