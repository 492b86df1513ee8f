#include "editor/browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t index_block = 1u << 20;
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

bool browse_build_index(int fd, BrowseIndex& index) {
  index.clear();
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> block(index_block);
  IndexScan scan{index, index.stride};
  std::uint64_t offset = 0;
  for (;;) {
    ssize_t n = read_fully(fd, block.data(), block.size(), offset);
    if (n < 0) {
      index.file_size = offset;
      return false;
    }
    if (n == 0) break;
    scan.scan(block.data(), static_cast<std::size_t>(n), offset);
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
  std::vector<unsigned char> block(index_block + text.size());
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
