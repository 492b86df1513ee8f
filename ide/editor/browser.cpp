#include "editor/browser.h"

#include "editor/editor.h"

#include "platform/mouse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Blocks that fit the cache: larger ones lose more in the copy out of the page cache than they
// save in calls.
constexpr std::size_t index_block = 64u << 10;
constexpr std::size_t reader_block = 1u << 16;

ssize_t read_fully(int fd, unsigned char* data, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

#if defined(__SSE2__)
// Bit j set when data[j] is LF, for the 64 bytes at data.
inline std::uint64_t lf_mask64(const unsigned char* data) {
  const __m128i lf = _mm_set1_epi8('\n');
  auto part = [&](int k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))));
  };
  return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
}
#else
inline std::uint64_t lf_mask64(const unsigned char* data) {
  std::uint64_t mask = 0;
  for (int j = 0; j < 64; ++j)
    if (data[j] == '\n') mask |= std::uint64_t{1} << j;
  return mask;
}
#endif

// Indexing state carried across blocks.
struct IndexScan {
  BrowseIndex& index;
  std::uint64_t next_mark;  // the line count at which the next entry is stored

  void store(std::uint64_t offset_after_lf) {
    if (index.entries.size() == BrowseIndex::index_capacity) {
      // Keep the entries that fall on multiples of the doubled stride.
      std::size_t kept = 0;
      for (std::size_t k = 1; k < index.entries.size(); k += 2) index.entries[kept++] = index.entries[k];
      index.entries.resize(kept);
      index.stride *= 2;
      next_mark = (index.entries.size() + 1) * std::uint64_t{index.stride};
      if (index.line_count != next_mark) return;
    }
    index.entries.push_back(offset_after_lf);
    next_mark += index.stride;
  }

  void scan(const unsigned char* data, std::size_t length, std::uint64_t base) {
    std::size_t i = 0;
    for (; i + 64 <= length; i += 64) {
      std::uint64_t mask = lf_mask64(data + i);
      auto c = static_cast<std::uint64_t>(__builtin_popcountll(mask));
      if (index.line_count + c < next_mark) {
        index.line_count += c;
        continue;
      }
      while (mask) {
        int bit = __builtin_ctzll(mask);
        mask &= mask - 1;
        if (++index.line_count == next_mark) store(base + i + static_cast<std::uint64_t>(bit) + 1);
      }
    }
    for (; i < length; ++i)
      if (data[i] == '\n' && ++index.line_count == next_mark) store(base + i + 1);
  }
};

}  // namespace

void BrowseIndex::clear() {
  line_count = 0;
  file_size = 0;
  open_last_line = false;
  stride = first_stride;
  entries.clear();
}

void BrowseReader::seek(std::uint64_t offset) {
  if (offset >= block_offset && offset <= block_offset + block_length) {
    position = static_cast<std::size_t>(offset - block_offset);
    return;
  }
  block_offset = offset;
  block_length = 0;
  position = 0;
}

void BrowseReader::skip_line() {
  for (;;) {
    if (position >= block_length) {
      if (next() < 0) return;
      --position;
    }
    const unsigned char* start = buffer.data() + position;
    auto* lf = static_cast<const unsigned char*>(std::memchr(start, '\n', block_length - position));
    if (lf) {
      position += static_cast<std::size_t>(lf - start) + 1;
      return;
    }
    position = block_length;
  }
}

int BrowseReader::next() {
  if (position >= block_length) {
    if (fd < 0) return -1;
    block_offset += block_length;
    if (buffer.size() < reader_block) buffer.resize(reader_block);
    ssize_t n = read_fully(fd, buffer.data(), buffer.size(), block_offset);
    position = 0;
    block_length = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (block_length == 0) return -1;
  }
  return buffer[position++];
}

std::uint64_t browse_count_lf(const unsigned char* data, std::size_t length) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 64 <= length; i += 64) count += static_cast<std::uint64_t>(__builtin_popcountll(lf_mask64(data + i)));
  for (; i < length; ++i) count += data[i] == '\n';
  return count;
}

bool browse_build_index(int fd, BrowseIndex& index, bool (*stop)()) {
  index.clear();
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  static std::vector<unsigned char> block(index_block);
  IndexScan scan{index, index.stride};
  std::uint64_t offset = 0;
  for (unsigned blocks = 0;; ++blocks) {
    if (stop && blocks % 16 == 15 && stop()) {
      index.file_size = offset;
      return false;
    }
    ssize_t n = read_fully(fd, block.data(), block.size(), offset);
    if (n < 0) {
      index.file_size = offset;
      return false;
    }
    if (n == 0) break;
    scan.scan(block.data(), static_cast<std::size_t>(n), offset);
    index.open_last_line = block[static_cast<std::size_t>(n) - 1] != '\n';
    offset += static_cast<std::uint64_t>(n);
  }
  index.file_size = offset;
  return true;
}

std::uint64_t browse_line_offset(const BrowseIndex& index, BrowseReader& reader, std::uint64_t n) {
  if (n > index.line_count) return index.file_size;
  std::uint64_t k = std::min<std::uint64_t>(n / index.stride, index.entries.size());
  std::uint64_t offset = k ? index.entries[k - 1] : 0;
  std::uint64_t skip = n - k * index.stride;
  reader.seek(offset);
  while (skip > 0) {
    int c = reader.next();
    if (c < 0) break;
    if (c == '\n') --skip;
  }
  return reader.offset();
}

std::int64_t browse_find(const BrowseIndex& index, BrowseReader& reader, std::uint64_t n,
                         const std::string& text) {
  if (n > index.line_count) return -1;
  std::uint64_t start = browse_line_offset(index, reader, n);
  if (start >= index.file_size) return -1;
  if (text.empty()) return static_cast<std::int64_t>(n);
  if (text.find('\n') != std::string::npos) return -1;
  // A typed search text never holds LF, so a match never spans two lines: scan blocks for the
  // text and count the LFs before the match. Blocks overlap by the text length less one.
  // One block for every search: a fresh megabyte per search costs more than the scan of a
  // small file.
  static std::vector<unsigned char> block;
  if (block.size() < index_block + text.size()) block.resize(index_block + text.size());
  std::uint64_t line = n;
  std::uint64_t offset = start;  // file offset of block[0]
  std::size_t carried = 0;       // bytes at block[0] kept from the previous block
  for (;;) {
    ssize_t got = read_fully(reader.fd, block.data() + carried, index_block, offset + carried);
    if (got <= 0 && carried < text.size()) return -1;
    std::size_t length = carried + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    const void* hit = memmem(block.data(), length, text.data(), text.size());
    if (hit) {
      auto at = static_cast<const unsigned char*>(hit) - block.data();
      return static_cast<std::int64_t>(line + browse_count_lf(block.data(), static_cast<std::size_t>(at)));
    }
    if (got <= 0) return -1;
    std::size_t keep = std::min(length, text.size() - 1);
    line += browse_count_lf(block.data(), length - keep);
    std::memmove(block.data(), block.data() + length - keep, keep);
    offset += length - keep;
    carried = keep;
  }
}

// ---- The browser in the lower window ----

#include <string>

#include "editor/edit_settings.h"
#include "editor/selector.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "windows/desk.h"
#include "windows/format.h"
#include "windows/help.h"
#include "windows/palette.h"
#include "windows/widgets.h"
#include "windows/window.h"

BrowserState browser;

namespace {

constexpr std::int64_t max_h_offset = std::int64_t{1} << 40;
// Files of up to this many lines behave as the 16-bit browser did: the same prompts and the
// same 16-bit arithmetic in them.
constexpr std::uint64_t classic_lines = 65535;

void keep_lower_window() {}
BrowserHost host{keep_lower_window};

IdeFile* current_file() { return static_cast<IdeFile*>(browser.file); }

void close_file() {
  if (browser.file) file_close(current_file());
  browser.file = nullptr;
  browser.reader.fd = -1;
  browser.reader.seek(0);
  browser.reader.block_length = 0;
}

void attach(IdeFile* file) {
  close_file();
  browser.file = file;
  browser.reader = BrowseReader{};
  browser.reader.fd = fileno(file->stream);
}

int popup_attr() { return win_attr(WIN_SAVE | WIN_CLEAR_ON_OPEN | WIN_BORDER_SINGLE, palette.colors[COLOR_MENU]); }

uint8_t exchanged(uint8_t attribute) { return static_cast<uint8_t>(attribute << 4 | attribute >> 4); }

std::string number(std::uint64_t n) { return std::to_string(n); }

void save_view() {
  BrowseSlot& s = browser.slots[browser.current_slot];
  s.view_top = browser.view_top;
  s.h_offset = browser.h_offset;
  s.tab_width = edit_settings.browse_tab_width;
  s.bookmark_position = browser.bookmark_position;
  std::copy(std::begin(browser.bookmarks), std::end(browser.bookmarks), std::begin(s.bookmarks));
}

void restore_view(const BrowseSlot& s) {
  browser.view_top = s.view_top;
  browser.h_offset = s.h_offset;
  edit_settings.browse_tab_width = s.tab_width > 0 ? s.tab_width : 1;
  browser.bookmark_position = s.bookmark_position;
  std::copy(std::begin(s.bookmarks), std::end(s.bookmarks), std::begin(browser.bookmarks));
}

// A newly opened file takes the next slot of the ring with a fresh view.
void take_next_slot(const char* name) {
  int slot = browser.files_opened % 10;
  ++browser.files_opened;
  browser.current_slot = slot;
  BrowseSlot& s = browser.slots[slot];
  s = BrowseSlot{};
  std::snprintf(s.name, sizeof s.name, "%s", name);
}

void clamp_view() {
  auto lines = static_cast<std::int64_t>(browser.index.line_count);
  if (browser.view_top > lines) browser.view_top = lines;
  if (browser.view_top < 0) browser.view_top = 0;
  if (browser.h_offset < 0) browser.h_offset = 0;
  if (browser.h_offset > max_h_offset) browser.h_offset = max_h_offset;
}

// Draws the next line of the file at the start of row `row`: tabs to the tab stops, CR not shown,
// control bytes as inverse letters, 7Fh and up as FEh. The whole line is consumed, however long;
// only its visible columns are written.
void draw_line(Window* w, int row) {
  BrowseReader& reader = browser.reader;
  const std::int64_t first = browser.h_offset, end = browser.h_offset + w->width;
  const int tab = edit_settings.browse_tab_width > 0 ? edit_settings.browse_tab_width : 1;
  const uint8_t normal = palette.colors[COLOR_LOWER], inverse = exchanged(normal);
  win_move_to(0, row);
  std::int64_t column = 0;
  bool wrote_last = false;
  auto put = [&](int ch, uint8_t attribute) {
    if (column >= first && column < end) {
      w->attribute = attribute;
      win_put_char(ch);
      w->attribute = normal;
      if (column == end - 1) wrote_last = true;
    }
    ++column;
  };
  for (;;) {
    if (column >= end) {
      reader.skip_line();
      break;
    }
    int c = reader.next();
    if (c < 0 || c == '\n') break;
    if (c == '\t') {
      std::int64_t stop = (column / tab + 1) * tab;
      if (stop <= first) {
        column = stop;
        continue;
      }
      while (column < stop && column < end) put(' ', normal);
      column = stop;
    } else if (c == '\r') {
      continue;
    } else if (c < 0x20) {
      put(c + 0x40, inverse);
    } else if (c < 0x7F) {
      put(c, normal);
    } else {
      put(0xFE, normal);
    }
  }
  if (!wrote_last) win_clear_right();
}

void draw_window() {
  Window* w = desk.lower_window;
  if (w == nullptr) return;
  window_layer.current_window = w;
  w->attribute = palette.colors[COLOR_LOWER];
  clamp_view();
  browse_seek(static_cast<std::uint64_t>(browser.view_top));
  for (int row = 0; row < w->height; ++row) {
    draw_line(w, row);
    if (browser.view_top + row == static_cast<std::int64_t>(browser.index.line_count)) {
      w->attribute = palette.colors[COLOR_END_MARK];
      win_put_text("*END OF FILE*");
      w->attribute = palette.colors[COLOR_LOWER];
      if (w->cursor_x + 1 < w->width) win_clear_right();
      if (row + 1 < w->height) {
        win_move_to(0, row + 1);
        win_clear_below();
      }
      break;
    }
  }
}

void show_top_line() {
  // Lines as a reader counts them: a last line without LF is one, and the end marker alone at the
  // top is no line past the last.
  const std::uint64_t lines = browser.index.line_count + (browser.index.open_last_line ? 1 : 0);
  const std::uint64_t top = static_cast<std::uint64_t>(browser.view_top) + 1;
  std::string line = number(std::max<std::uint64_t>(1, std::min(top, lines)));
  std::string count = number(lines);
  std::string column = number(static_cast<std::uint64_t>(browser.h_offset) + 1);
  // " Line: N of M, Col: C" after the name; the name gives way when large numbers need room.
  // The top line keeps its last column free: writing there leaves the cursor on it, and the
  // blanking after the text would erase it.
  int rest = static_cast<int>(18 + line.size() + count.size() + column.size());
  int name_width = 42;
  if (8 + name_width + rest > FORMAT_LINE_MAX - 1) name_width = std::max(12, FORMAT_LINE_MAX - 1 - 8 - rest);
  char format[64];
  std::snprintf(format, sizeof format, "BROWSE: %%-%ds Line: %%s of %%s, Col: %%s", name_width);
  top_line_print(palette.colors[COLOR_LOWER], format, browser.slots[browser.current_slot].name, line.c_str(),
                 count.c_str(), column.c_str());
}

// A one-field numeric prompt. Within the 16-bit limits it is the form of five digits; a larger
// file gets a field wide enough for its line numbers. Returns true when accepted.
bool ask_number(const char* label, std::uint64_t& value, std::uint64_t largest) {
  if (largest <= classic_lines) {
    uint16_t v = static_cast<uint16_t>(value);
    FormField field{0, 0, FIELD_DIGITS | 5, label};
    const FormField* fields[] = {&field, nullptr};
    FormDescription form{30 << 8 | 3, fields};
    if (run_form(centred_column(20), centred_row(10), popup_attr(), &form, &v) != 0) return false;
    value = v;
    return true;
  }
  int digits = static_cast<int>(number(largest).size());
  int label_width = static_cast<int>(std::strlen(label)) + 1;
  int width = std::max(30, label_width + digits + 3);
  Window* w = win_open(std::max(0, std::min(centred_column(20), screen.columns - width)), centred_row(10), width, 3,
                       popup_attr());
  if (w == nullptr) return false;
  win_move_to(0, 0);
  win_put_text(label);
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  text[digits] = '\0';
  int key;
  do {
    key = edit_field(label_width, 0, text, FIELD_DIGITS | digits);
    if (key != KEY_ENTER && key != KEY_ESC && key != KEY_UP && key != KEY_DOWN) screen_bell();
  } while (key != KEY_ENTER && key != KEY_ESC);
  win_close(w);
  if (key == KEY_ESC) return false;
  value = std::strtoull(text, nullptr, 10);
  return true;
}

// Searches from line n; true when found (the view moved there).
bool search_from(std::uint64_t n) {
  const char* text = browser.slots[browser.current_slot].search;
  std::string from = number(n + 1);
  top_line_print(palette.colors[COLOR_LOWER], "Searching from line %s for '%s'... ", from.c_str(), text);
  std::int64_t found = browse_find(browser.index, browser.reader, n, text);
  if (found < 0) {
    // A long search text fills the row: keep the verdict visible at its end.
    Window* top = desk.top_line;
    if (top && top->cursor_x + 10 > top->width) top->cursor_x = static_cast<uint8_t>(top->width - 10);
    if (top) win_put_text("Not found!", top);
    return false;
  }
  browser.view_top = found;
  return true;
}

int bookmark_menu(int column) {
  std::string texts[10];
  const char* items[11];
  for (int i = 0; i < 10; ++i) {
    texts[i] = browser.bookmarks[i] ? number(browser.bookmarks[i]) : "-----";
    items[i] = texts[i].c_str();
  }
  items[10] = nullptr;
  if (choose_item(centred_column(column), centred_row(8), popup_attr(), items, &browser.bookmark_position) != 0)
    return -1;
  return browser.bookmark_position;
}

// F10: the remembered files; true when another view is now current.
bool switch_file() {
  std::string names[10];
  const char* items[11];
  int slot_of[10];
  int count = 0, selected = 0;
  int used = std::min(browser.files_opened, 10);
  for (int i = 0; i < used; ++i) {
    if (browser.slots[i].name[0] == '\0') continue;
    if (i == browser.current_slot) selected = count;
    names[count] = browser.slots[i].name;
    slot_of[count] = i;
    items[count] = names[count].c_str();
    ++count;
  }
  items[count] = nullptr;
  if (count == 0 || choose_item(centred_column(15), centred_row(8), popup_attr(), items, &selected) != 0) return false;
  int slot = slot_of[selected];
  save_view();
  char name[65];
  std::snprintf(name, sizeof name, "%s", browser.slots[slot].name);
  if (!browse_open(name)) return false;
  browser.current_slot = slot;
  restore_view(browser.slots[slot]);
  return true;
}

// F9: another file into the next slot; true when it was opened.
bool open_another() {
  char name[65] = "";
  if (!ask_file_name(name, "*.*") || name[0] == '\0') return false;
  save_view();
  if (!browse_open(name)) return false;
  take_next_slot(name);
  return true;
}

}  // namespace

namespace {

bool indexing_stopped = false;

// ESC or Ctrl+C typed while a large file is indexed gives the file up. Only the next key is
// looked at, so keys typed ahead for the browser stay waiting.
bool stop_indexing() {
  uint16_t word = 0;
  if (screen_backend().peek_key(word) && ((word & 0xFF) == 27 || (word & 0xFF) == 3)) {
    screen_backend().read_key();
    indexing_stopped = true;
  }
  return indexing_stopped;
}

}  // namespace

void browse_reset() {
  close_file();
  browser = BrowserState{};
}

void set_browser_host(const BrowserHost& given) {
  host.take_lower_window = given.take_lower_window ? given.take_lower_window : keep_lower_window;
}

void browse_seek(std::uint64_t n) { browse_line_offset(browser.index, browser.reader, n); }

bool browse_open(char* name) {
  IdeFile* file = open_selected(name, "rb", 65);
  if (file == nullptr) return false;
  top_line_print(palette.colors[COLOR_LOWER], "Indexing '%s'...", name);
  screen_present();
  attach(file);
  browser.view_top = browser.h_offset = 0;
  browser.bookmark_position = 0;
  std::fill(std::begin(browser.bookmarks), std::end(browser.bookmarks), 0);
  indexing_stopped = false;
  browse_build_index(browser.reader.fd, browser.index, stop_indexing);
  if (indexing_stopped) {
    close_file();
    set_message("Indexing of '%s' stopped\a", name);
    return false;
  }
  browser.reader.seek(0);
  return true;
}

bool browse_show(const char* name, std::uint64_t n) {
  char buffer[65];
  std::snprintf(buffer, sizeof buffer, "%s", name);
  if (browser.files_opened > 0) save_view();
  if (!browse_open(buffer)) return false;
  take_next_slot(buffer);
  browser.view_top = static_cast<std::int64_t>(n);
  browse_run(false);
  return true;
}

namespace {
// The interactive browser reads keys: its file is open and its view is the one to draw.
bool browsing = false;
}  // namespace

int browse_run(bool interactive) {
  Window* lower = desk.lower_window;
  if (lower == nullptr) return 0;
  if (!interactive && browsing) {
    // The desk was laid out anew while the browser itself waits for a key.
    draw_window();
    return 0;
  }
  window_layer.current_window = lower;
  if (desk.top_line) desk.top_line->attribute = palette.colors[COLOR_LOWER];
  set_cursor_hidden();

  if (browser.files_opened > 0) {
    IdeFile* file = file_open(browser.slots[browser.current_slot].name, "rb");
    if (file)
      attach(file);
    else
      browser.files_opened = 0;
  }
  if (browser.file == nullptr) {
    if (!interactive) {
      win_clear(lower);
      return 0;
    }
    for (;;) {
      char name[65] = "";
      if (!ask_file_name(name, "*.*") || name[0] == '\0') return 0;
      if (!browse_open(name)) {
        edit_show_message();
        continue;
      }
      browser.files_opened = 0;
      take_next_slot(name);
      break;
    }
  }
  host.take_lower_window();
  window_layer.current_window = lower;
  draw_window();
  if (!interactive) {
    close_file();
    return 0;
  }

  bool redraw = false;
  MouseListening mouse;
  struct Browsing {
    Browsing() { browsing = true; }
    ~Browsing() { browsing = false; }
  } guard;
  for (;;) {
    if (redraw) draw_window();
    redraw = true;
    show_top_line();
    window_layer.current_window = lower;
    set_cursor_hidden();
    int key;
    // Keys after which nothing is redrawn go straight back to reading a key.
    for (;;) {
      {
        ResizeListening resize;
        key = get_key();
      }
      const int page = lower->height - 1;
      bool again = false;
      switch (key) {
        case KEY_RESIZE: break;
        case KEY_MOUSE: {
          // The wheel scrolls three lines; clicks do nothing here.
          const uint8_t kind = mouse_last().kind;
          if (kind == MOUSE_WHEEL_UP) browser.view_top -= 3;
          else if (kind == MOUSE_WHEEL_DOWN) browser.view_top += 3;
          else again = true;
          break;
        }
        case KEY_UP: --browser.view_top; break;
        case KEY_DOWN: ++browser.view_top; break;
        case KEY_PGUP: browser.view_top -= page; break;
        case KEY_PGDN: browser.view_top += page; break;
        case KEY_CTRL_PGUP: browser.view_top = 0; break;
        case KEY_CTRL_PGDN: browser.view_top = static_cast<std::int64_t>(browser.index.line_count); break;
        case KEY_LEFT: --browser.h_offset; break;
        case KEY_RIGHT: ++browser.h_offset; break;
        case KEY_HOME: browser.h_offset -= 20; break;
        case KEY_END: browser.h_offset += 20; break;
        case KEY_CTRL_HOME: browser.h_offset = 0; break;
        case KEY_F1:
          show_help(HELP_BROWSER);
          again = true;
          break;
        case KEY_F2: {
          std::uint64_t value = static_cast<std::uint64_t>(browser.view_top) + 1;
          if (ask_number("Line number:", value, browser.index.line_count + 1))
            browser.view_top = value == 0 ? 0 : static_cast<std::int64_t>(std::min<std::uint64_t>(value - 1, INT64_MAX / 2));
          break;
        }
        case KEY_F3: {
          FormField field{0, 0, 50, "Search for:"};
          const FormField* fields[] = {&field, nullptr};
          FormDescription form{64 << 8 | 3, fields};
          if (run_form(centred_column(7), centred_row(10), popup_attr(), &form, browser.slots[browser.current_slot].search) != 0 ||
              !search_from(static_cast<std::uint64_t>(browser.view_top)))
            again = true;
          break;
        }
        case KEY_F4:
          if (!search_from(static_cast<std::uint64_t>(browser.view_top) + 1)) again = true;
          break;
        case KEY_F5: {
          int chosen = bookmark_menu(15);
          if (chosen >= 0 && browser.bookmarks[chosen])
            browser.view_top = static_cast<std::int64_t>(browser.bookmarks[chosen] - 1);
          break;
        }
        case KEY_F6: {
          int chosen = bookmark_menu(55);
          if (chosen >= 0) browser.bookmarks[chosen] = static_cast<std::uint64_t>(browser.view_top) + 1;
          again = true;
          break;
        }
        case KEY_F7: {
          std::uint64_t value = static_cast<std::uint64_t>(edit_settings.browse_tab_width);
          if (ask_number("Tab size:", value, 0)) edit_settings.browse_tab_width = value == 0 ? 1 : static_cast<int>(value);
          break;
        }
        // A file that could not be opened says why at once, not when the editor is back.
        case KEY_F9:
          if (!open_another()) {
            edit_show_message();
            again = true;
          }
          break;
        case KEY_F10:
          if (!switch_file()) {
            edit_show_message();
            again = true;
          }
          break;
        case KEY_ESC:
          save_view();
          close_file();
          return -1;
        default:
          screen_bell();
          again = true;
      }
      window_layer.current_window = lower;
      if (!again) break;
    }
  }
}
