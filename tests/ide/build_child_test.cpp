// Child programs on a pseudo-terminal: argument splitting, the status word, output that never
// stops, children that misbehave, and the 80 x 25 terminal screen.
#include "platform/child.h"

#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tamride-child-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string script(const std::string& name, const std::string& body) const {
    fs::path p = path / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
};

struct ChildRun {
  unsigned status;
  std::string output;
  bool started;
};

// Runs a child to its end, sending `input` once it has started and Ctrl+C after `interrupt_after`
// bytes of output (when given).
ChildRun run(const std::string& program, const std::vector<std::string>& args, std::string input = "",
        long interrupt_after = -1, int interrupts = 1) {
  Child child;
  ChildRun r{0, "", child.start(program, args, 25, 80, "dumb", true)};
  if (!r.started) return {child.start_error(), "", false};
  if (!input.empty()) child.send(input);
  int sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (child.pump(r.output, 20)) {
    if (interrupt_after >= 0 && static_cast<long>(r.output.size()) >= interrupt_after &&
        sent < interrupts) {
      child.interrupt();
      ++sent;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "child did not end";
      break;
    }
  }
  r.status = child.status();
  if (r.output.size() > 100000) r.output.resize(100000);
  return r;
}

}  // namespace

TEST(ChildTail, SplitsAtBlanksAndGroupsQuotes) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b", {"a", "b"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"-q in.c out.asm", {"-q", "in.c", "out.asm"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\" a", {"", "a"}},
      {"\"open to the end", {"open to the end"}},
      {"a\nb", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_tail(c.tail), c.args) << "tail: " << c.tail;
}

TEST(ChildStatus, ExitCodesSignalsAndStartFailures) {
  TempDir dir;
  EXPECT_EQ(run(dir.script("ok", "exit 0"), {}).status, 0u);
  EXPECT_EQ(run(dir.script("three", "exit 3"), {}).status, 3u);
  EXPECT_EQ(run(dir.script("big", "exit 300"), {}).status, 300u & 0xFF);
  // Killed by a signal other than SIGINT: high byte 2, the signal number in the low byte.
  EXPECT_EQ(run(dir.script("segv", "kill -SEGV $$"), {}).status, 0x200u | SIGSEGV);
  EXPECT_EQ(run(dir.script("term", "kill -TERM $$"), {}).status, 0x200u | SIGTERM);

  ChildRun missing = run((dir.path / "nothing-here").string(), {});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.status, 2u);

  fs::path plain = dir.path / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  if (geteuid() != 0) {
    EXPECT_EQ(run(plain.string(), {}).status, 5u);
  }
  fs::path directory = dir.path / "a-directory";
  fs::create_directory(directory);
  EXPECT_EQ(run(directory.string(), {}).status, 5u);

  fs::path garbage = dir.path / "garbage";
  std::ofstream(garbage) << std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  fs::permissions(garbage, fs::perms::owner_all);
  EXPECT_EQ(run(garbage.string(), {}).status, 11u);
}

TEST(ChildStatus, NoPathSearch) {
  // "sh" exists on PATH, but a program is started only as named: relative to the current
  // directory, where there is none.
  TempDir dir;
  fs::path old = fs::current_path();
  fs::current_path(dir.path);
  ChildRun r = run("sh", {"-c", "exit 0"});
  fs::current_path(old);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.status, 2u);
}

TEST(ChildIo, ArgumentsOutputAndInput) {
  TempDir dir;
  std::string echo = dir.script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo");
  ChildRun r = run(echo, split_command_tail("one \"two three\" four"));
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.output, "[one][two three][four]\r\n");  // the terminal turns LF into CR LF

  std::string reader = dir.script("reader", "read line; echo \"got:$line\"; exit 7");
  ChildRun typed = run(reader, {}, "hello\r");
  EXPECT_EQ(typed.status, 7u);
  EXPECT_NE(typed.output.find("got:hello"), std::string::npos) << typed.output;

  std::string tabs = dir.script("tabs", "printf 'a\\tb\\n'");
  EXPECT_EQ(run(tabs, {}).output, "a       b\r\n");
}

TEST(ChildIo, TheIdesOpenFilesAreNotInherited) {
  TempDir dir;
  int fd = open((dir.path / "listing").c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
  ASSERT_GE(fd, 3);
  std::string probe = dir.script("probe", "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi");
  EXPECT_EQ(run(probe, {}).output, "closed\r\n");
  close(fd);
}

TEST(ChildIo, CtrlCInterruptsAndAStubbornChildIsKilled) {
  TempDir dir;
  // A child that runs until interrupted.
  std::string loop = dir.script("loop", "echo start; while :; do sleep 1; done");
  ChildRun r = run(loop, {}, "", 5);
  EXPECT_EQ(r.status, 0x100u) << std::hex << r.status;

  // One that ignores SIGINT: the third Ctrl+C kills it.
  std::string stubborn = dir.script("stubborn", "trap '' INT; echo start; while :; do sleep 1; done");
  ChildRun s = run(stubborn, {}, "", 5, 3);
  EXPECT_EQ(s.status, 0x200u | SIGKILL) << std::hex << s.status;
}

TEST(ChildIo, MegabytesOfOutputAndLeftoverGrandchildren) {
  TempDir dir;
  std::string flood = dir.script("flood", "head -c 3000000 /dev/zero | tr '\\0' x; exit 4");
  ChildRun r = run(flood, {});
  EXPECT_EQ(r.status, 4u);
  EXPECT_EQ(r.output.size(), 100000u);  // truncated by the helper; all 3 MB were read

  // A grandchild keeps the terminal open: the run ends with the child anyway.
  std::string parent = dir.script("parent", "sleep 30 & echo done; exit 0");
  auto t0 = std::chrono::steady_clock::now();
  ChildRun p = run(parent, {});
  EXPECT_EQ(p.status, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_NE(p.output.find("done"), std::string::npos);

  // One that leaves a background process flooding the terminal.
  std::string flooder = dir.script("flooder", "yes background & sleep 0.2; exit 5");
  t0 = std::chrono::steady_clock::now();
  ChildRun f = run(flooder, {});
  EXPECT_EQ(f.status, 5u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(ChildKeys, BiosWordsBecomeTerminalBytes) {
  struct Case {
    uint16_t word;
    const char* bytes;
  } cases[] = {
      {0x1E61, "a"},        {0x1C0D, "\r"},        {0x0E08, "\x7f"},     {0x011B, "\x1b"},
      {0x2E03, "\x03"},     {0x4800, "\x1b[A"},    {0x4B00, "\x1b[D"},   {0x5100, "\x1b[6~"},
      {0x3B00, "\x1bOP"},   {0x4400, "\x1b[21~"},  {0x7300, "\x1b[1;5D"}, {0x1E00, "\x1b" "a"},
      {0x2C00, "\x1bz"},    {0x0000, ""},          {0x8100, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_word_bytes(c.word), c.bytes) << std::hex << "word " << c.word;
  EXPECT_EQ(key_word_bytes(0x0082), "\xc3\xa9");  // CP437 130 is e acute
}

// UTF-8 output of a child to code-page bytes, fed in pieces of every size.
TEST(ChildCp437, Utf8OutputBecomesCodePageBytes) {
  struct Case {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"\xE2\x80\x98x\xE2\x80\x99 \xC3\xA9", "?x? \x82"},  // quotes the code page lacks, e acute
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {"\xE2\x94\x80\xE2\x88\x9A", "\xC4\xFB"},              // a box line and the square root
      {"\xF0\x9F\x98\x80!", "?!"},                              // outside the code page
      {"\x82\xC4", "\x82\xC4"},                                  // already code-page bytes
      {"\xC3(", "\xC3("},                                        // a lead without its follower
      {"\xE0\x80\x80", "\xE0\x80\x80"},                         // overlong: not UTF-8
      {"\xED\xA0\x80", "\xED\xA0\x80"},                         // a surrogate: not UTF-8
      {"\xC3\xA9\xC3", "\x82\xC3"},                              // cut at the end: flushed as it was
  };
  for (const Case& c : cases) {
    for (size_t piece = 1; piece <= c.utf8.size(); ++piece) {
      Utf8ToCodePage decoder;
      std::string out;
      for (size_t at = 0; at < c.utf8.size(); at += piece) {
        std::string part = c.utf8.substr(at, piece);
        for (char ch : part) decoder.put(static_cast<unsigned char>(ch), out);
      }
      decoder.flush(out);
      EXPECT_EQ(out, c.bytes) << "pieces of " << piece;
    }
  }
}

TEST(ChildCp437, RoundTripsEveryGlyph) {
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(unicode_to_cp437(cp437_unicode(static_cast<unsigned char>(b))), b) << b;
  EXPECT_EQ(cp437_unicode(0xC4), 0x2500u);
  EXPECT_EQ(unicode_to_cp437(0x2713), 251);  // the check mark the screen shows for 251
  EXPECT_EQ(unicode_to_cp437(0x221A), 251);  // and the square root it stands for
  EXPECT_EQ(unicode_to_cp437(0x4E00), '?');
}

TEST(VtScreen, TextColoursCursorAndReplies) {
  VtScreen vt;
  vt.feed("hello\r\n\x1b[31;44mR\x1b[0m \x1b[1mB\x1b[7mV\x1b[0m");
  EXPECT_EQ(vt.row_text(0), "hello");
  EXPECT_EQ(vt.row_text(1), "R BV");
  EXPECT_EQ(vt.row_text(2), "");
  EXPECT_EQ(vt.cell(0, 0).attr, 0x07);
  EXPECT_EQ(vt.cell(1, 0).attr, 0x14);  // red on blue in PC colours
  EXPECT_EQ(vt.cell(1, 2).attr, 0x0F);  // bold brightens
  EXPECT_EQ(vt.cell(1, 3).attr, 0xF0 | 0x00);  // bold + reverse: bright grey background
  EXPECT_EQ(vt.cursor_row(), 1);
  EXPECT_EQ(vt.cursor_column(), 4);

  vt.feed("\x1b[25;80H\xe2\x94\x80\x07");  // box drawing in UTF-8, and a bell
  EXPECT_EQ(vt.cell(24, 79).ch, 0xC4);
  EXPECT_EQ(vt.take_bells(), 1);
  EXPECT_EQ(vt.take_bells(), 0);

  vt.feed("\x1b[6n");  // cursor position report
  EXPECT_EQ(vt.take_replies(), "\x1b[25;80R");
  vt.feed("\x1b[?1h");  // application cursor keys
  vt.key(0x4800);
  EXPECT_EQ(vt.take_replies(), "\x1bOA");
  vt.key(0x1C0D);
  vt.key(0x1E61);
  EXPECT_EQ(vt.take_replies(), "\ra");
}
