// The help viewer on hand-made help files, on a file compiled by the help tool, and on the
// product's own TAMRIDE.HLP.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "desk_recorder.h"
#include "editor/edit_functions.h"
#include "windows/desk.h"
#include "windows/help.h"
#include "windows/key_map.h"

namespace {

// The viewer's window: outer 70 x 17 at (5, 4); its text area starts at (6, 5), 68 x 15.
constexpr int text_left = 6, text_top = 5;

std::string record(const std::string& title, const std::string& body) {
  size_t length = title.size() + 1 + body.size();
  std::string r;
  r += static_cast<char>(length & 0xFF);
  r += static_cast<char>(length >> 8);
  r += title;
  r += '\0';
  r += body;
  return r;
}
std::string link(const std::string& text, int target) {
  return "\x0E" + text + "\x0F" + std::string(1, static_cast<char>(target));
}
const std::string nl(1, '\0');

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/help_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

class Help : public ::testing::Test {
 protected:
  TempDir dir;
  Recorder rec;
  void SetUp() override { std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", dir.path.c_str()); }
  void write_help(const std::string& bytes) {
    std::ofstream(dir.path + "/TAMRIDE.HLP", std::ios::binary) << bytes;
  }
  // Shows `topic` with `keys` (then ESC from the starving queue) and returns the screen as it
  // was when key n was read.
  const Shot& page(int n = 0) const { return rec.backend.shots.at(n); }
  static std::string line(const Shot& s, int r, int length = 68) { return s.text(text_top + r, text_left, length); }
  static uint8_t attr(const Shot& s, int x, int y) { return s.attr(text_top + y, text_left + x); }
  static std::string title(const Shot& s) {
    std::string t = s.text(text_top - 1, text_left, 68);
    size_t end = t.find('\xC4');
    return t.substr(0, end);
  }
};

// Index of the link (by its start) drawn in the selected attribute (help links 0Fh exchanged).
int selected(const Shot& s, const std::vector<std::pair<int, int>>& starts) {
  int found = -1;
  for (size_t i = 0; i < starts.size(); ++i)
    if (s.attr(text_top + starts[i].second, text_left + starts[i].first) == 0xF0) {
      EXPECT_EQ(found, -1) << "two links selected";
      found = static_cast<int>(i);
    }
  return found;
}

TEST_F(Help, MissingFileSetsTheMessageAndOpensNothing) {
  std::vector<uint16_t> before(std::begin(screen.cells), std::end(screen.cells));
  show_help(HELP_EDITOR);
  ASSERT_NE(desk.message, nullptr);
  EXPECT_STREQ(desk.message, "Cannot open help file");
  EXPECT_EQ(window_layer.current_window, nullptr);
  EXPECT_TRUE(rec.backend.shots.empty()) << "no key may be read without a window";
  EXPECT_TRUE(std::equal(before.begin(), before.end(), std::begin(screen.cells)));
}

TEST_F(Help, TopicsAreFoundByTheirLengthFields) {
  write_help(record("Zero", "page 0") + record("One", std::string("page\0one", 8)) + record("Two", "page 2"));
  struct Case {
    int topic;
    const char* title;
    const char* first_line;
  } cases[] = {{0, " Zero ", "page 0"}, {1, " One ", "page"}, {2, " Two ", "page 2"}};
  for (const auto& c : cases) {
    rec.backend.shots.clear();
    show_help(c.topic);
    ASSERT_EQ(rec.backend.shots.size(), 1u) << "topic " << c.topic;
    const Shot& s = page();
    EXPECT_EQ(title(s), c.title) << "topic " << c.topic;
    std::string first = line(s, 0);
    EXPECT_EQ(first.substr(0, first.find_last_not_of(' ') + 1), c.first_line) << "topic " << c.topic;
  }
  EXPECT_EQ(line(page(), 1, 3), "   ") << "topic 2 is one line";
}

TEST_F(Help, WindowFrameColoursAndRestore) {
  write_help(record("T", "x"));
  std::vector<uint16_t> before(std::begin(screen.cells), std::end(screen.cells));
  show_help(0);
  const Shot& s = page();
  EXPECT_EQ(s.ch(4, 5), 0xDA);
  EXPECT_EQ(s.ch(4, 74), 0xBF);
  EXPECT_EQ(s.ch(20, 5), 0xC0);
  EXPECT_EQ(s.ch(20, 74), 0xD9);
  EXPECT_EQ(s.ch(12, 5), 0xB3);
  EXPECT_EQ(s.attr(12, 40), 0x07) << "help text colour slot 6";
  EXPECT_EQ(s.cursor_shape, CURSOR_SHAPE_HIDDEN);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), std::begin(screen.cells))) << "screen restored";
  EXPECT_EQ(window_layer.current_window, nullptr);
}

TEST_F(Help, TabsNewLinesAndKeyNames) {
  // Tab at column 0 gives 4 blanks, at column 3 one blank; 00h starts a new line; 11h f shows the
  // keys bound to function f in 12 columns (default map: Up is BLI, F1 is HLP).
  std::string body = std::string("\tA") + nl + "abc\tB" + nl + "\x11" + std::string(1, FN_BLI) + "|" + nl +
                     "\x11" + std::string(1, FN_HLP) + "|" + nl + "\x11" + std::string(1, FN_CMD) + "|";
  write_help(record("Keys", body));
  show_help(0);
  const Shot& s = page();
  EXPECT_EQ(line(s, 0, 6), "    A ");
  EXPECT_EQ(line(s, 1, 6), "abc B ");
  EXPECT_EQ(line(s, 2, 13), "UA          |");
  EXPECT_EQ(line(s, 3, 13), "F1          |");
  EXPECT_EQ(line(s, 4, 13), "KP+ F10     |") << "CMD: keypad + and F10 in key-table order";
}

TEST_F(Help, KeyNamesFollowTheLiveBindings) {
  write_help(record("Keys", "\x11" + std::string(1, FN_FUN) + "|"));
  key_map[key_slot(key_ctrl('Y'))] = BIND_FUNCTION + FN_FUN;
  key_map[key_slot(KEY_F5)] = BIND_FUNCTION + FN_FUN;
  show_help(0);
  // ^Y comes before F5 (slot 24 before slot 44) and before F8 (the default FUN key).
  EXPECT_EQ(line(page(), 0, 13), "^Y  F5  F8  |");
}

TEST_F(Help, LinksStartWithTheFirstSelectedAndCycle) {
  write_help(record("Links", link("one", 0) + " " + link("two", 0) + " " + link("three", 0)));
  rec.backend.keys({BIOS_RIGHT, BIOS_RIGHT, BIOS_RIGHT, BIOS_LEFT, BIOS_LEFT});
  show_help(0);
  std::vector<std::pair<int, int>> starts{{0, 0}, {4, 0}, {8, 0}};
  int expected[] = {0, 1, 2, 0, 2, 1};
  ASSERT_EQ(rec.backend.shots.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(selected(page(i), starts), expected[i]) << "after key " << i;
  // Link text in colour slot 7, the rest in slot 6; a deselected link gets slot 7 back.
  EXPECT_EQ(attr(page(1), 0, 0), 0x0F);
  EXPECT_EQ(attr(page(1), 2, 0), 0x0F);
  EXPECT_EQ(attr(page(1), 3, 0), 0x07);
  EXPECT_EQ(line(page(5), 0, 14), "one two three ");
}

TEST_F(Help, VerticalSearchPrefersTheNearestColumnInTheRowOrder) {
  // Row 0: L0 at x 0, L1 at x 10. Row 1: L2 at x 4. Row 2: L3 at x 0, L4 at x 8.
  std::string body = link("L0", 0) + "        " + link("L1", 0) + nl + "    " + link("L2", 0) + nl + link("L3", 0) +
                     "      " + link("L4", 0);
  write_help(record("Grid", body));
  std::vector<std::pair<int, int>> starts{{0, 0}, {10, 0}, {4, 1}, {0, 2}, {8, 2}};
  struct Case {
    std::vector<uint16_t> keys;  // from L0
    int expected;
    const char* why;
  } cases[] = {
      {{BIOS_UP}, 0, "Up from the top row stays"},
      {{BIOS_RIGHT, BIOS_DOWN}, 2, "Down from L1: the next row wins over rows further down"},
      {{BIOS_DOWN}, 2, "Down from L0 goes to row 1"},
      {{BIOS_DOWN, BIOS_DOWN}, 4, "Down from L2: |dx| 4 ties and the later link wins"},
      {{BIOS_DOWN, BIOS_UP}, 0, "Up from L2: L0 is nearer than L1"},
      {{BIOS_DOWN, BIOS_DOWN, BIOS_UP}, 1, "Up from L4: L1 (dx 2) beats L2 (dx 4) seen after it"},
      {{BIOS_DOWN, BIOS_DOWN, BIOS_DOWN}, 4, "Down from the bottom row stays"},
  };
  for (const auto& c : cases) {
    rec.backend.shots.clear();
    for (uint16_t k : c.keys) rec.backend.queue.push_back(k);
    show_help(0);
    EXPECT_EQ(selected(rec.backend.last(), starts), c.expected) << c.why;
  }
}

TEST_F(Help, EnterFollowsTheLinkAndEscReturnsStraightToTheCaller) {
  write_help(record("Start", "go " + link("next", 2)) + record("One", "") + record("Target", "arrived"));
  std::vector<uint16_t> before(std::begin(screen.cells), std::end(screen.cells));
  rec.backend.keys({BIOS_ENTER});
  show_help(0);
  ASSERT_EQ(rec.backend.shots.size(), 2u) << "one ESC leaves the viewer from the linked page";
  EXPECT_EQ(title(page(1)), " Target ");
  EXPECT_EQ(line(page(1), 0, 8), "arrived ");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), std::begin(screen.cells)));
  EXPECT_EQ(window_layer.current_window, nullptr);
}

// Backspace goes back along the links followed, to the link that was followed; on the first page
// it does nothing. ESC still leaves at once from any page.
TEST_F(Help, BackspaceGoesBackToThePageBefore) {
  write_help(record("Start", link("a", 1) + " " + link("b", 2)) + record("One", "one " + link("on", 2)) +
             record("Two", "two"));
  const uint16_t BS = BIOS_BACKSPACE;
  rec.backend.keys({BS, BIOS_RIGHT, BIOS_ENTER, BS, BIOS_LEFT, BIOS_ENTER, BIOS_ENTER, BS, BS});
  show_help(0);
  const std::vector<std::pair<std::string, int>> expected = {
      {" Start ", 0}, {" Start ", 0}, {" Start ", 1}, {" Two ", -1}, {" Start ", 1},
      {" Start ", 0}, {" One ", 0},   {" Two ", -1},  {" One ", 0},  {" Start ", 0}};
  ASSERT_EQ(expected.size(), rec.backend.shots.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].first, title(page(static_cast<int>(i)))) << "key " << i;
    if (expected[i].first == " Start ") {
      EXPECT_EQ(expected[i].second, selected(page(static_cast<int>(i)), {{0, 0}, {2, 0}})) << "key " << i;
    }
  }
  EXPECT_EQ(window_layer.current_window, nullptr);
}

// A help file that is a named pipe is no help file: the viewer does not wait on it.
TEST_F(Help, ANamedPipeIsNoHelpFile) {
  ASSERT_EQ(0, mkfifo((dir.path + "/TAMRIDE.HLP").c_str(), 0600));
  alarm(20);  // a blocking open would hang here
  show_help(HELP_EDITOR);
  alarm(0);
  ASSERT_NE(desk.message, nullptr);
  EXPECT_STREQ(desk.message, "Cannot open help file");
  EXPECT_TRUE(rec.backend.shots.empty());
}

TEST_F(Help, PageWithoutLinksIgnoresTheSelectionKeys) {
  write_help(record("Plain", "text"));
  rec.backend.keys({BIOS_ENTER, BIOS_RIGHT, BIOS_LEFT, BIOS_UP, BIOS_DOWN});
  show_help(0);
  ASSERT_EQ(rec.backend.shots.size(), 6u);
  for (const auto& s : rec.backend.shots) {
    EXPECT_EQ(title(s), " Plain ");
    EXPECT_EQ(attr(s, 0, 0), 0x07);
  }
}

TEST_F(Help, ToolOutputReadsBackInTheViewer) {
  // A source in the help tool's syntax: numbered and free pages, a link by name, key names, an
  // escaped brace and a byte given in hexadecimal.
  std::ofstream(dir.path + "/pages.help") << "@# test pages\n"
                                              "@topic 1 second Second page\n"
                                              "Back to {the first|first} page.\n"
                                              "@topic * first First page\n"
                                              "Up is {=BLI}, \\{x\\} \\xFB\n"
                                              "\tTabbed\n"
                                              "{Second|second}\n"
                                              "\n\n";
  std::string tool = std::string(TAMRIX_BUILD_DIR) + "/config/help/tamrix_helpc";
  std::string out = dir.path + "/TAMRIDE.HLP";
  ASSERT_EQ(std::system(("'" + tool + "' -o '" + out + "' '" + dir.path + "/pages.help'").c_str()), 0);

  rec.backend.keys({BIOS_ENTER});
  show_help(0);
  ASSERT_EQ(rec.backend.shots.size(), 2u);
  const Shot& first = page(0);
  EXPECT_EQ(title(first), " First page ");
  EXPECT_EQ(line(first, 0, 27), "Up is UA          , {x} \xFB  ");
  EXPECT_EQ(line(first, 1, 11), "    Tabbed ");
  EXPECT_EQ(line(first, 2, 7), "Second ");
  EXPECT_EQ(line(first, 3, 10), "          ") << "trailing empty lines are dropped";
  EXPECT_EQ(attr(first, 0, 2), 0xF0);
  const Shot& second = page(1);
  EXPECT_EQ(title(second), " Second page ");
  EXPECT_EQ(line(second, 0, 24), "Back to the first page. ");
  EXPECT_EQ(attr(second, 8, 0), 0xF0);
}

TEST(HelpTool, RejectsPagesThatDoNotFitTheViewer) {
  TempDir dir;
  std::string tool = std::string(TAMRIX_BUILD_DIR) + "/config/help/tamrix_helpc";
  struct Case {
    const char* why;
    std::string source;
  } cases[] = {
      {"line wider than 68", "@topic 0 a A\n" + std::string(69, 'x') + "\n"},
      {"16 lines", "@topic 0 a A\n" + [] { std::string s; for (int i = 0; i < 16; ++i) s += "l\n"; return s; }()},
      {"link text of 25", "@topic 0 a A\n{" + std::string(25, 'x') + "|a}\n"},
      {"unknown link target", "@topic 0 a A\n{x|nowhere}\n"},
      {"unknown edit function", "@topic 0 a A\n{=ABC}\n"},
      {"gap in the numbers", "@topic 0 a A\n@topic 2 b B\n"},
      {"title of 67", "@topic 0 a " + std::string(67, 't') + "\n"},
      {"26 links", "@topic 0 a A\n" + [] { std::string s; for (int i = 0; i < 26; ++i) s += "{x|a}" + std::string(i % 10 == 9 ? "\n" : ""); return s + "\n"; }()},
  };
  for (const auto& c : cases) {
    std::ofstream(dir.path + "/bad.help") << c.source;
    std::string cmd = "'" + tool + "' -o '" + dir.path + "/out.hlp' '" + dir.path + "/bad.help' 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0) << c.why;
  }
}

// The product's help file, as the build made it: every page opens, every link leads to the
// record it names, and the topics the IDE asks for exist.
struct HelpFile {
  std::string bytes;
  struct Record {
    std::string title;
    std::vector<int> targets;
  };
  std::vector<Record> records;
  explicit HelpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
      size_t length = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
      size_t start = at + 2, end = start + length;
      Record r;
      size_t title_end = bytes.find('\0', start);
      r.title = bytes.substr(start, title_end - start);
      for (size_t i = title_end + 1; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x0F) r.targets.push_back(static_cast<unsigned char>(bytes[++i]));
        else if (c == 0x11) ++i;
      }
      records.push_back(r);
      at = end;
    }
  }
};

TEST(ProductHelp, EveryPageAndEveryLinkOpens) {
  HelpFile file(std::string(TAMRIX_TREE) + "/TAMRIDE.HLP");
  ASSERT_GE(file.records.size(), 20u) << "the build writes TAMRIDE.HLP into the product tree";
  for (int topic : {HELP_WIDGETS, HELP_EDITOR, HELP_MAIN_MENU, HELP_CALCULATOR, HELP_ASCII_CHART, HELP_BROWSER, HELP_LOG})
    EXPECT_FALSE(file.records.at(static_cast<size_t>(topic)).title.empty()) << "topic " << topic;

  std::vector<bool> reached(file.records.size(), false);
  reached[0] = true;
  for (size_t t = 0; t < file.records.size(); ++t) {
    const auto& r = file.records[t];
    EXPECT_LE(r.targets.size(), 25u) << r.title;
    for (size_t k = 0; k < r.targets.size(); ++k) {
      ASSERT_LT(static_cast<size_t>(r.targets[k]), file.records.size()) << r.title;
      reached[static_cast<size_t>(r.targets[k])] = true;
      Recorder rec;
      std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", TAMRIX_TREE);
      for (size_t i = 0; i < k; ++i) rec.backend.queue.push_back(BIOS_RIGHT);
      rec.backend.queue.push_back(BIOS_ENTER);
      show_help(static_cast<int>(t));
      ASSERT_EQ(rec.backend.shots.size(), k + 2);
      std::string shown = rec.backend.last().text(4, 6, 68);
      EXPECT_EQ(shown.find(" " + file.records[static_cast<size_t>(r.targets[k])].title + " "), 0u)
          << "link " << k << " of '" << r.title << "'";
      EXPECT_EQ(window_layer.current_window, nullptr);
    }
  }
  for (size_t t = 0; t < reached.size(); ++t) {
    bool entry = t == HELP_EDITOR || t == HELP_MAIN_MENU || t == HELP_CALCULATOR || t == HELP_ASCII_CHART ||
                 t == HELP_BROWSER || t == HELP_LOG;
    EXPECT_TRUE(reached[t] || entry) << "page '" << file.records[t].title << "' cannot be reached";
  }
}

TEST(ProductHelp, TheFixedTopicsAreTheirPages) {
  HelpFile file(std::string(TAMRIX_TREE) + "/TAMRIDE.HLP");
  const std::pair<int, const char*> pages[] = {{HELP_SETTINGS, "Settings"},
                                               {HELP_COMPILE_MENU, "The Compile menu"},
                                               {HELP_TARGET_MENU, "The Target menu"},
                                               {HELP_FILE_MENU, "The File menu"}};
  for (const auto& [topic, title] : pages) {
    ASSERT_GT(file.records.size(), static_cast<size_t>(topic));
    EXPECT_EQ(title, file.records[static_cast<size_t>(topic)].title) << topic;
  }
}

// The contents lead to the debugger's page, which the README sends the reader to.
TEST(ProductHelp, TheContentsLeadToDebugging) {
  HelpFile file(std::string(TAMRIX_TREE) + "/TAMRIDE.HLP");
  bool found = false;
  for (const auto& r : file.records)
    if (r.title == "Contents")
      for (int target : r.targets) found = found || file.records.at(static_cast<size_t>(target)).title == "Debugging";
  EXPECT_TRUE(found);
}

// The compiler's page leads to the language's differences and to the library, which has a page
// for every header.
TEST(ProductHelp, CompilerPageLeadsToTheLanguageAndEveryHeader) {
  HelpFile file(std::string(TAMRIX_TREE) + "/TAMRIDE.HLP");
  auto find = [&](const std::string& title) {
    for (size_t t = 0; t < file.records.size(); ++t)
      if (file.records[t].title == title) return static_cast<int>(t);
    return -1;
  };
  auto titles_linked = [&](int page) {
    std::vector<std::string> titles;
    for (int target : file.records.at(static_cast<size_t>(page)).targets)
      titles.push_back(file.records.at(static_cast<size_t>(target)).title);
    return titles;
  };
  int compiler = find("The compiler");
  ASSERT_GE(compiler, 0);
  std::vector<std::string> from_compiler = titles_linked(compiler);
  for (const char* title : {"The C language: what differs from standard C", "The C library"})
    EXPECT_NE(std::find(from_compiler.begin(), from_compiler.end(), title), from_compiler.end()) << title;
  int library = find("The C library");
  ASSERT_GE(library, 0);
  std::vector<std::string> headers = titles_linked(library);
  for (const char* title : {"stdio.h", "printf conversions", "scanf conversions", "stdlib.h", "string.h", "ctype.h",
                            "conio.h", "io.h and fcntl.h", "dos.h", "time.h, limits.h, assert.h, errno.h"})
    EXPECT_NE(std::find(headers.begin(), headers.end(), title), headers.end()) << title;
}

TEST(ProductHelp, EditorPageShowsTheKeysBoundNow) {
  Recorder rec;
  std::snprintf(ide.home_dir, sizeof ide.home_dir, "%s", TAMRIX_TREE);
  show_help(HELP_MAIN_MENU);
  std::string defaults;
  for (int r = 5; r < 20; ++r) defaults += rec.backend.last().text(r, 6, 68) + "\n";
  EXPECT_NE(defaults.find("F8          "), std::string::npos) << defaults;

  key_map[key_slot(KEY_F8)] = BIND_FUNCTION + FN_XXX;
  key_map[key_slot(key_alt('M'))] = BIND_FUNCTION + FN_FUN;
  rec.backend.shots.clear();
  show_help(HELP_MAIN_MENU);
  std::string rebound;
  for (int r = 5; r < 20; ++r) rebound += rec.backend.last().text(r, 6, 68) + "\n";
  EXPECT_EQ(rebound.find("F8          "), std::string::npos) << rebound;
  EXPECT_NE(rebound.find("!M          "), std::string::npos) << rebound;
}

}  // namespace
