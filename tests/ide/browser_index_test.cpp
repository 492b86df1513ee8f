// The browser's line index, seeking and search over real files, small and large.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/browser.h"

namespace {

struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(const std::string& contents) {
    char name[] = "/tmp/browse_index_XXXXXX";
    fd = mkstemp(name);
    path = name;
    size_t done = 0;
    while (done < contents.size()) {
      ssize_t n = write(fd, contents.data() + done, contents.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ~TempFile() {
    close(fd);
    unlink(path.c_str());
  }
};

// Line starts worked out by hand from the bytes: line 0 at 0, each LF starts the next.
std::vector<uint64_t> line_starts(const std::string& s) {
  std::vector<uint64_t> starts{0};
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') starts.push_back(i + 1);
  return starts;
}

std::string numbered_lines(int count, bool final_lf = true) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    s += "line " + std::to_string(i);
    if (i < count || final_lf) s += '\n';
  }
  return s;
}

struct Browsed {
  TempFile file;
  BrowseIndex index;
  BrowseReader reader;
  explicit Browsed(const std::string& contents) : file(contents) {
    EXPECT_TRUE(browse_build_index(file.fd, index));
    reader.fd = file.fd;
  }
};

TEST(BrowserIndex, CountsLinesByLineFeedsOnly) {
  struct Case {
    const char* name;
    std::string contents;
    uint64_t lines;
  } cases[] = {
      {"empty", "", 0},
      {"one line with LF", "abc\n", 1},
      {"one line without LF", "abc", 0},
      {"CR LF ends", "a\r\nb\r\n", 2},
      {"lone CR is no line end", "a\rb\rc", 0},
      {"control bytes and Ctrl+Z are data", std::string("\x01\x1a\n\x80\x7f\n\x1a", 7), 2},
      {"only LFs", "\n\n\n", 3},
  };
  for (const auto& c : cases) {
    Browsed b(c.contents);
    EXPECT_EQ(b.index.line_count, c.lines) << c.name;
    EXPECT_EQ(b.index.file_size, c.contents.size()) << c.name;
  }
}

TEST(BrowserIndex, EntriesHoldEvery32ndLineStart) {
  std::string s = numbered_lines(100);
  Browsed b(s);
  auto starts = line_starts(s);
  ASSERT_EQ(b.index.stride, 32u);
  // Lines 32, 64 and 96 (from 0): 100 LFs give three entries.
  ASSERT_EQ(b.index.entries.size(), 3u);
  EXPECT_EQ(b.index.entries[0], starts[32]);
  EXPECT_EQ(b.index.entries[1], starts[64]);
  EXPECT_EQ(b.index.entries[2], starts[96]);
}

TEST(BrowserIndex, Line33IsOneSeekAndOneLine) {
  std::string s = numbered_lines(40);
  Browsed b(s);
  // Line 33 counted from 1 is line 32 from 0: the first index entry itself, nothing read through.
  EXPECT_EQ(browse_line_offset(b.index, b.reader, 32), line_starts(s)[32]);
  // Line 34 (33 from 0): the entry, then one line read through.
  EXPECT_EQ(browse_line_offset(b.index, b.reader, 33), line_starts(s)[33]);
  EXPECT_EQ(b.reader.offset(), line_starts(s)[33]);
}

TEST(BrowserIndex, EveryLineOffsetMatchesTheBytes) {
  for (bool final_lf : {true, false}) {
    std::string s = numbered_lines(300, final_lf);
    Browsed b(s);
    auto starts = line_starts(s);
    for (uint64_t n = 0; n < starts.size(); ++n)
      ASSERT_EQ(browse_line_offset(b.index, b.reader, n), starts[n]) << "line " << n << " final LF " << final_lf;
    EXPECT_EQ(browse_line_offset(b.index, b.reader, starts.size() + 5), s.size());
  }
}

TEST(BrowserIndex, MoreThan100000Lines) {
  std::string s = numbered_lines(123457);
  Browsed b(s);
  auto starts = line_starts(s);
  EXPECT_EQ(b.index.line_count, 123457u);
  EXPECT_EQ(b.index.stride, 32u);
  EXPECT_EQ(b.index.entries.size(), 123457u / 32);
  for (uint64_t n : {0ull, 31ull, 32ull, 65535ull, 65536ull, 65567ull, 100000ull, 123456ull, 123457ull})
    EXPECT_EQ(browse_line_offset(b.index, b.reader, n), starts[n]) << "line " << n;
}

TEST(BrowserIndex, StrideGrowsPastTheCapacity) {
  // 32 * 65536 = 2,097,152 line starts fill the index; three times as many lines need stride 128.
  const uint64_t count = 3 * 32 * 65536ull + 77;
  std::string s(count * 2, 'x');
  for (uint64_t i = 1; i < s.size(); i += 2) s[i] = '\n';
  // Line n starts at 2n, so offsets are easy to predict.
  Browsed b(s);
  EXPECT_EQ(b.index.line_count, count);
  EXPECT_EQ(b.index.stride, 128u);
  EXPECT_LE(b.index.entries.size(), BrowseIndex::index_capacity);
  EXPECT_EQ(b.index.entries.size(), count / 128);
  for (size_t k = 0; k < b.index.entries.size(); k += 9973)
    ASSERT_EQ(b.index.entries[k], 2 * 128 * (k + 1)) << "entry " << k;
  for (uint64_t n : std::vector<uint64_t>{0, 127, 128, 4194303, 4194304, count - 1, count})
    EXPECT_EQ(browse_line_offset(b.index, b.reader, n), 2 * n) << "line " << n;
}

TEST(BrowserIndex, FindReportsTheFirstMatchingLine) {
  std::string s = "alpha\nbeta\ngamma beta\n\ndelta";
  Browsed b(s);
  struct Case {
    uint64_t from;
    std::string text;
    int64_t line;
  } cases[] = {
      {0, "beta", 1},   {1, "beta", 1},   {2, "beta", 2},  {3, "beta", -1}, {0, "Beta", -1},
      {0, "delta", 4},  {4, "delta", 4},  {0, "", 0},      {3, "", 3},      {4, "", 4},
      {5, "", -1},      {0, "a\nb", -1},  {0, "ta\ngam", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(browse_find(b.index, b.reader, c.from, c.text), c.line) << "from " << c.from << " '" << c.text << "'";
}

TEST(BrowserIndex, FindAcrossLargeBlocks) {
  // The match straddles a block boundary of the scan (blocks are a power of two up to 1 MiB)
  // and lies far down the file.
  std::string s;
  while (s.size() < (1u << 20) - 3) s += "filler line\n";
  s.resize((1u << 20) - 3);
  s += "NEEDLE\nafter\n";
  Browsed b(s);
  size_t at = s.find("NEEDLE");
  int64_t expected = 0;
  for (size_t i = 0; i < at; ++i) expected += s[i] == '\n';
  EXPECT_EQ(browse_find(b.index, b.reader, 0, "NEEDLE"), expected);
  EXPECT_EQ(browse_find(b.index, b.reader, static_cast<uint64_t>(expected) + 1, "NEEDLE"), -1);
}

}  // namespace
