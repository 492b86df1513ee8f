// The read-only file browser in the lower window. It never loads a file: it indexes the line
// starts once and reads only the lines it shows, so files of any size can be browsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Line index over one file. Entry k holds the byte offset of the start of line stride * (k + 1),
// lines counted from 0. The stride starts at 32; when the entries would pass index_capacity the
// stride doubles and every other entry is dropped, so memory stays bounded for any file size
// while a seek still reads through at most stride - 1 lines. Files of up to 65,535 lines never
// leave stride 32.
struct BrowseIndex {
  static constexpr std::size_t index_capacity = 1u << 16;
  static constexpr std::uint32_t first_stride = 32;

  std::uint64_t line_count = 0;  // number of LF bytes in the file
  std::uint64_t file_size = 0;
  bool open_last_line = false;   // the file does not end with an LF: its last line has none
  std::uint32_t stride = first_stride;
  std::vector<std::uint64_t> entries;

  void clear();
};

// Buffered reader over a file descriptor (binary: CR and Ctrl+Z are data).
struct BrowseReader {
  int fd = -1;
  std::uint64_t block_offset = 0;  // file offset of buffer[0]
  std::size_t block_length = 0;
  std::size_t position = 0;  // next byte in buffer
  std::vector<unsigned char> buffer;

  void seek(std::uint64_t offset);
  // Next byte, or -1 at the end of the file or on a read error.
  int next();
  // Moves past the next LF (or to the end of the file), reading whole blocks.
  void skip_line();
  std::uint64_t offset() const { return block_offset + position; }
};

// Reads the whole file from its start in large blocks and fills the index.
// Returns false on a read error (the index then covers what was read), or when `stop`, asked
// between blocks, says to give up.
bool browse_build_index(int fd, BrowseIndex& index, bool (*stop)() = nullptr);

// Byte offset of the start of line n (from 0) using the index and reader: one seek plus at most
// stride - 1 lines read through. Past the last line it gives the file size.
std::uint64_t browse_line_offset(const BrowseIndex& index, BrowseReader& reader, std::uint64_t n);

// Counts LF bytes in a block (the fast scan shared by indexing and search).
std::uint64_t browse_count_lf(const unsigned char* data, std::size_t length);

// First line at or after line n (from 0) that contains text, or -1. An empty text matches every
// line that exists (a line exists when it starts before the end of the file).
std::int64_t browse_find(const BrowseIndex& index, BrowseReader& reader, std::uint64_t n,
                         const std::string& text);

// One remembered file of the ring of ten, with its saved view.
struct BrowseSlot {
  char name[65] = "";
  char search[51] = "";
  std::int64_t view_top = 0;
  std::int64_t h_offset = 0;
  int tab_width = 4;
  int bookmark_position = 0;
  std::uint64_t bookmarks[10] = {};  // line numbers from 1; 0 = empty
};

// The browser's state; lives for the whole run. Between browse_run calls only the names, the
// index and the views remain; the file itself is open only inside browse_run.
struct BrowserState {
  BrowseIndex index;
  BrowseReader reader;
  void* file = nullptr;  // the open IdeFile, or null
  std::int64_t view_top = 0;  // line in the first row, from 0; 0 <= view_top <= line_count
  std::int64_t h_offset = 0;  // first column shown
  int bookmark_position = 0;
  std::uint64_t bookmarks[10] = {};
  BrowseSlot slots[10];
  int files_opened = 0;  // the n-th file opened goes to slot (n - 1) mod 10
  int current_slot = 0;
};
extern BrowserState browser;

// What the browser asks of the layer above it: before it draws, the lower window must have rows
// (the screen split) and be the browser's. That layer installs its own at start-up; the default,
// also for a null entry, leaves the window as it is.
struct BrowserHost {
  void (*take_lower_window)();
};
void set_browser_host(const BrowserHost& host);

// Forgets every file and view (start-up state; tests).
void browse_reset();

// Interactive: the browser in the lower window until ESC (returns -1), or 0 when no file was
// chosen at the first prompt. Not interactive: redraws the lower window and returns 0.
int browse_run(bool interactive);

// Opens `name` (a 65-byte buffer; wildcards offer the picker, which may rewrite it) in binary
// mode, shows "Indexing '%s'..." and indexes it. False when nothing was opened; the current file
// is then kept.
bool browse_open(char* name);

// Opens `name` as the next file of the ring, with line n (from 0) in the first row, and draws it
// in the lower window (which the browser then owns). False when it cannot be opened.
bool browse_show(const char* name, std::uint64_t n);

// Positions the current file at the start of line n (from 0).
void browse_seek(std::uint64_t n);
