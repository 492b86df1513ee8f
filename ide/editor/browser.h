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
  std::uint64_t offset() const { return block_offset + position; }
};

// Reads the whole file from its start in large blocks and fills the index.
// Returns false on a read error (the index then covers what was read).
bool browse_build_index(int fd, BrowseIndex& index);

// Byte offset of the start of line n (from 0) using the index and reader: one seek plus at most
// stride - 1 lines read through. Past the last line it gives the file size.
std::uint64_t browse_line_offset(const BrowseIndex& index, BrowseReader& reader, std::uint64_t n);

// Counts LF bytes in a block (the fast scan shared by indexing and search).
std::uint64_t browse_count_lf(const unsigned char* data, std::size_t length);

// First line at or after line n (from 0) that contains text, or -1. An empty text matches every
// line that exists (a line exists when it starts before the end of the file).
std::int64_t browse_find(const BrowseIndex& index, BrowseReader& reader, std::uint64_t n,
                         const std::string& text);
