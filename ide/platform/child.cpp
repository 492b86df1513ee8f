// Child programs on pseudo-terminals. Everything here is plain POSIX plus libvterm; the IDE's
// screen and keyboard are reached only by the caller, which drives the loop.
#include "platform/child.h"

#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

extern char** environ;

std::vector<std::string> split_command_tail(std::string_view tail) {
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false;
  bool quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;  // "" is an empty argument
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      if (in_arg) args.push_back(arg);
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  return args;
}

unsigned exec_error_code(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return CHILD_NOT_FOUND;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return CHILD_NO_MEMORY;
    case ENOEXEC:
    case ELIBBAD:
    case ETXTBSY:
      return CHILD_BAD_FORMAT;
    default:
      return CHILD_ACCESS_DENIED;
  }
}

unsigned wait_status_word(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status) & 0xFF;
  if (WIFSIGNALED(wait_status)) {
    int sig = WTERMSIG(wait_status);
    if (sig == SIGINT) return CHILD_CTRL_C;
    return CHILD_SIGNAL | (sig & 0xFF);
  }
  return CHILD_SIGNAL;
}

namespace {

// The environment for the child: the IDE's own, with TERM replaced when asked.
std::vector<std::string> child_environment(const char* term) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (term && *term && std::strncmp(*e, "TERM=", 5) == 0) continue;
    env.emplace_back(*e);
  }
  if (term && *term) env.push_back(std::string("TERM=") + term);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

Child::~Child() {
  if (pid_ > 0 && !ended_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (pid_ > 0) kill(-pid_, SIGHUP);  // leftovers of the child's session
  if (master_ >= 0) close(master_);
}

bool Child::start(const std::string& program, const std::vector<std::string>& args, int rows,
                  int cols, const char* term, bool expand_tabs, int input) {
  std::vector<std::string> argv_strings;
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<std::string> env_strings = child_environment(term);
  std::vector<char*> envp = pointers(env_strings);

  // The exec failure travels back on a close-on-exec pipe: EOF means the exec succeeded.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    start_error_ = CHILD_NO_MEMORY;
    return false;
  }

  termios tio{};
  tio.c_iflag = ICRNL | IXON | IUTF8;
  tio.c_oflag = OPOST | ONLCR | (expand_tabs ? TAB3 : 0);
  tio.c_cflag = CS8 | CREAD;
  tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
  const cc_t defaults[][2] = {{VINTR, 3},    {VQUIT, 28},   {VERASE, 127}, {VKILL, 21},
                              {VEOF, 4},     {VSTART, 17},  {VSTOP, 19},   {VSUSP, 26},
                              {VREPRINT, 18}, {VWERASE, 23}, {VLNEXT, 22},  {VMIN, 1}};
  for (auto& d : defaults) tio.c_cc[d[0]] = d[1];
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &tio, &ws);
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    start_error_ = CHILD_NO_MEMORY;
    return false;
  }
  if (pid == 0) {
    // The IDE may ignore or catch signals; a child starts with the defaults.
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGCHLD,
                    SIGWINCH, SIGTERM, SIGALRM})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(report[0]);
    if (input >= 0 && dup2(input, 0) < 0) {
      int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    // The IDE's own files (the terminal, an open listing) are not the child's business.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(program.c_str(), argv.data(), envp.data());
    int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  pid_ = pid;
  master_ = master;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (got == static_cast<ssize_t>(sizeof error)) {
    start_error_ = exec_error_code(error);
    reap(true);
    drained_ = true;
    status_ = start_error_;
    return false;
  }
  return true;
}

void Child::reap(bool wait_for_it) {
  if (pid_ <= 0 || ended_) return;
  int st = 0;
  pid_t r;
  do r = waitpid(pid_, &st, wait_for_it ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid_) {
    ended_ = true;
    status_ = wait_status_word(st);
  } else if (r < 0) {
    ended_ = true;  // someone else reaped it; nothing left to wait for
    status_ = CHILD_SIGNAL;
  }
}

bool Child::pump(std::string& out, int timeout_ms) {
  if (drained_) return false;
  if (master_ < 0) {
    drained_ = true;
    return false;
  }
  constexpr size_t LIMIT = 64 * 1024;
  size_t start = out.size();
  // Once the child has ended, only what is already buffered is taken: a grandchild that keeps
  // the terminal open must not keep the IDE waiting.
  reap(false);
  pollfd pfd{master_, POLLIN, 0};
  bool hung_up = false;
  if (poll(&pfd, 1, ended_ ? 0 : timeout_ms) > 0) {
    char buffer[4096];
    while (out.size() - start < LIMIT) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        hung_up = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
      }
    }
  }
  bool got = out.size() != start;
  if (ended_) {
    // What a left-over background process keeps writing after the child's end is not waited
    // for: the output is taken for a short while, then the terminal is closed on it.
    drained_after_end_ += out.size() - start;
    if (ended_at_ == std::chrono::steady_clock::time_point{}) ended_at_ = std::chrono::steady_clock::now();
    bool enough = drained_after_end_ > 256 * 1024 ||
                  std::chrono::steady_clock::now() - ended_at_ > std::chrono::milliseconds(200);
    if (!got || hung_up || enough) drained_ = true;
    return got;
  }
  if (hung_up && !got) {
    // Every writer closed the terminal but the child lives on: the terminal now polls ready
    // at once, so wait here instead of spinning.
    poll(nullptr, 0, timeout_ms);
    reap(false);
  }
  return true;
}

void Child::send(std::string_view bytes) {
  if (master_ < 0 || ended_) return;
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the child reads nothing: drop what it would not take
    }
  }
}

void Child::interrupt() {
  if (pid_ <= 0 || ended_) return;
  if (++interrupts_ >= 3 && escalate) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    return;
  }
  // The terminal's own Ctrl+C: its line discipline signals the foreground group, and a
  // program that switched signals off reads the character as a key, as it asked.
  const char ctrl_c = 3;
  if (write(master_, &ctrl_c, 1) != 1) {
    pid_t group = tcgetpgrp(master_);
    kill(group > 0 ? -group : -pid_, SIGINT);
  }
}

namespace {


struct ExtendedKey {
  uint8_t scan;
  const char* bytes;
  int vterm_key;  // a VTermKey; VTERM_KEY_FUNCTION() gives int
  VTermModifier modifier;
};

// Extended keys by BIOS scan code (character byte 0).
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {0x48, "\x1b[A", VTERM_KEY_UP, VTERM_MOD_NONE},
    {0x50, "\x1b[B", VTERM_KEY_DOWN, VTERM_MOD_NONE},
    {0x4D, "\x1b[C", VTERM_KEY_RIGHT, VTERM_MOD_NONE},
    {0x4B, "\x1b[D", VTERM_KEY_LEFT, VTERM_MOD_NONE},
    {0x47, "\x1b[H", VTERM_KEY_HOME, VTERM_MOD_NONE},
    {0x4F, "\x1b[F", VTERM_KEY_END, VTERM_MOD_NONE},
    {0x49, "\x1b[5~", VTERM_KEY_PAGEUP, VTERM_MOD_NONE},
    {0x51, "\x1b[6~", VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
    {0x52, "\x1b[2~", VTERM_KEY_INS, VTERM_MOD_NONE},
    {0x53, "\x1b[3~", VTERM_KEY_DEL, VTERM_MOD_NONE},
    {0x3B, "\x1bOP", VTERM_KEY_FUNCTION(1), VTERM_MOD_NONE},
    {0x3C, "\x1bOQ", VTERM_KEY_FUNCTION(2), VTERM_MOD_NONE},
    {0x3D, "\x1bOR", VTERM_KEY_FUNCTION(3), VTERM_MOD_NONE},
    {0x3E, "\x1bOS", VTERM_KEY_FUNCTION(4), VTERM_MOD_NONE},
    {0x3F, "\x1b[15~", VTERM_KEY_FUNCTION(5), VTERM_MOD_NONE},
    {0x40, "\x1b[17~", VTERM_KEY_FUNCTION(6), VTERM_MOD_NONE},
    {0x41, "\x1b[18~", VTERM_KEY_FUNCTION(7), VTERM_MOD_NONE},
    {0x42, "\x1b[19~", VTERM_KEY_FUNCTION(8), VTERM_MOD_NONE},
    {0x43, "\x1b[20~", VTERM_KEY_FUNCTION(9), VTERM_MOD_NONE},
    {0x44, "\x1b[21~", VTERM_KEY_FUNCTION(10), VTERM_MOD_NONE},
    {0x84, "\x1b[5;5~", VTERM_KEY_PAGEUP, VTERM_MOD_CTRL},
    {0x76, "\x1b[6;5~", VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL},
    {0x77, "\x1b[1;5H", VTERM_KEY_HOME, VTERM_MOD_CTRL},
    {0x75, "\x1b[1;5F", VTERM_KEY_END, VTERM_MOD_CTRL},
    {0x73, "\x1b[1;5D", VTERM_KEY_LEFT, VTERM_MOD_CTRL},
    {0x74, "\x1b[1;5C", VTERM_KEY_RIGHT, VTERM_MOD_CTRL},
};

// Alt+A to Alt+Z by scan code.
constexpr uint8_t ALT_SCANS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

const ExtendedKey* find_extended(uint8_t scan) {
  for (const auto& k : EXTENDED_KEYS)
    if (k.scan == scan) return &k;
  return nullptr;
}

int alt_letter(uint8_t scan) {
  for (int i = 0; i < 26; ++i)
    if (ALT_SCANS[i] == scan) return 'a' + i;
  return 0;
}

}  // namespace

unsigned char unicode_to_cp437(uint32_t code) {
  if (code == 0) return ' ';
  int byte = unicode_to_cp437_byte(code);
  if (byte >= 0) return static_cast<unsigned char>(byte);
  // The PC's glyphs for 1 to 31 and 127, which a typed character never gives but a screen may.
  for (int i = 1; i < 32; ++i)
    if (cp437_unicode(static_cast<uint8_t>(i)) == code) return static_cast<unsigned char>(i);
  if (cp437_unicode(127) == code) return 127;
  if (code == 0x221A) return 251;  // the square root, which the screen shows as a check mark
  return '?';
}

void Utf8ToCodePage::put(unsigned char c, std::string& out) {
  if (count_ > 0) {
    if ((c & 0xC0) == 0x80) {
      held_[count_++] = c;
      if (count_ < need_) return;
      uint32_t code = held_[0] & (need_ == 2 ? 0x1F : need_ == 3 ? 0x0F : 0x07);
      for (int i = 1; i < need_; ++i) code = code << 6 | (held_[i] & 0x3F);
      const bool valid = (need_ == 2) || (need_ == 3 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) ||
                         (need_ == 4 && code >= 0x10000 && code <= 0x10FFFF);
      if (valid) {
        out += static_cast<char>(unicode_to_cp437(code));
        count_ = 0;
      } else {
        flush(out);
      }
      return;
    }
    flush(out);  // cut short by a byte that is not a follower: that byte starts afresh
  }
  if (c >= 0xC2 && c <= 0xF4) {
    held_[0] = c;
    count_ = 1;
    need_ = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
    return;
  }
  out += static_cast<char>(c);
}

void Utf8ToCodePage::flush(std::string& out) {
  out.append(reinterpret_cast<const char*>(held_), static_cast<size_t>(count_));
  count_ = 0;
}

std::string key_word_bytes(uint16_t key_word) {
  auto ch = static_cast<unsigned char>(key_word & 0xFF);
  auto scan = static_cast<uint8_t>(key_word >> 8);
  if (ch != 0 && ch != 0xE0) {
    if (key_word == 0x1C0D) return "\r";
    if (key_word == 0x0E08) return "\x7f";
    if (ch >= 0x80) {
      // A typed CP437 character goes to the child in UTF-8.
      std::string s;
      append_utf8(s, cp437_unicode(ch));
      return s;
    }
    return std::string(1, static_cast<char>(ch));
  }
  if (const ExtendedKey* k = find_extended(scan)) return k->bytes;
  if (int letter = alt_letter(scan)) return std::string{'\x1b', static_cast<char>(letter)};
  return {};
}

namespace {

void vt_output(const char* s, size_t len, void* user) {
  static_cast<VtScreen*>(user)->on_output(s, len);
}

int vt_bell(void* user) {
  static_cast<VtScreen*>(user)->on_bell();
  return 1;
}

int vt_termprop(VTermProp prop, VTermValue* val, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtScreen*>(user)->on_cursor_visible(val->boolean);
  return 1;
}

const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr, nullptr, nullptr, vt_termprop, vt_bell, nullptr, nullptr, nullptr,
};

// ANSI colour order (black red green yellow blue magenta cyan white) to the PC's.
constexpr unsigned char ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 16 PC colours as RGB, for colours given by value.
constexpr unsigned char PC_RGB[16][3] = {
    {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

unsigned char nearest_pc_colour(const VTermColor& c) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    long dr = c.rgb.red - PC_RGB[i][0];
    long dg = c.rgb.green - PC_RGB[i][1];
    long db = c.rgb.blue - PC_RGB[i][2];
    long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return static_cast<unsigned char>(best);
}

unsigned char pc_colour(const VTermScreen* screen, VTermColor c, unsigned char fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
    unsigned idx = c.indexed.idx;
    return static_cast<unsigned char>(ANSI_TO_PC[idx & 7] | (idx & 8));
  }
  vterm_screen_convert_color_to_rgb(screen, &c);
  return nearest_pc_colour(c);
}

}  // namespace

VtScreen::VtScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, vt_output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &SCREEN_CALLBACKS, this);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtScreen::key(uint16_t key_word) {
  auto ch = static_cast<unsigned char>(key_word & 0xFF);
  auto scan = static_cast<uint8_t>(key_word >> 8);
  if (ch != 0 && ch != 0xE0) {
    switch (key_word) {
      case 0x1C0D: vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE); return;
      case 0x0E08: vterm_keyboard_key(vt_, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE); return;
      case 0x011B: vterm_keyboard_key(vt_, VTERM_KEY_ESCAPE, VTERM_MOD_NONE); return;
      case 0x0F09: vterm_keyboard_key(vt_, VTERM_KEY_TAB, VTERM_MOD_NONE); return;
      default: break;
    }
    if (ch < 32 || ch == 127) {
      replies_ += static_cast<char>(ch);
      return;
    }
    vterm_keyboard_unichar(vt_, cp437_unicode(ch), VTERM_MOD_NONE);
    return;
  }
  if (const ExtendedKey* k = find_extended(scan)) {
    vterm_keyboard_key(vt_, static_cast<VTermKey>(k->vterm_key), k->modifier);
  } else if (int letter = alt_letter(scan)) {
    vterm_keyboard_unichar(vt_, static_cast<uint32_t>(letter), VTERM_MOD_ALT);
  }
}

std::string VtScreen::take_replies() {
  std::string r;
  r.swap(replies_);
  return r;
}

int VtScreen::take_bells() {
  int b = bells_;
  bells_ = 0;
  return b;
}

VtCell VtScreen::cell(int row, int column) const {
  VTermScreenCell c{};
  if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &c)) return {' ', 7};
  unsigned char fg = pc_colour(screen_, c.fg, 7);
  unsigned char bg = pc_colour(screen_, c.bg, 0);
  if (c.attrs.bold && fg < 8) fg = static_cast<unsigned char>(fg | 8);
  if (c.attrs.reverse) std::swap(fg, bg);
  unsigned char ch = c.chars[0] == 0 ? ' ' : unicode_to_cp437(c.chars[0]);
  if (c.width == 0) ch = ' ';  // the right half of a wide character
  return {ch, static_cast<unsigned char>(((bg & 0x0F) << 4) | (fg & 0x0F))};
}

int VtScreen::cursor_row() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.row;
}

int VtScreen::cursor_column() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return std::min(p.col, columns_ - 1);
}

std::string VtScreen::row_text(int row) const {
  std::string text;
  for (int col = 0; col < columns_; ++col) text += static_cast<char>(cell(row, col).ch);
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}
