// Command expansion: pass 1 (compile options) and pass 2 (codes) over a table of templates,
// step flags, variables and environments.
#include "shell/build.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::map<std::string, std::string> ENVIRONMENT = {
    {"PATH", "/usr/bin:/bin"}, {"EMPTY", ""}, {"LIB", "/opt/lib"}};

const char* fake_env(const char* name) {
  auto it = ENVIRONMENT.find(name);
  return it == ENVIRONMENT.end() ? nullptr : it->second.c_str();
}

ExpandState base_state() {
  ExpandState s;
  s.temp_prefix = "/tmp/vt";
  s.home_dir = "/opt/tamrix";
  s.input_name = "/tmp/vt1.asm";
  s.output_name = "/tmp/vt2.obj";
  s.file_name = "./src.d/prog.c";
  s.enabled = {1, 0, 1};
  s.variables = {"", "", "", "old"};
  s.get_env = fake_env;
  return s;
}

}  // namespace

TEST(ExpandCodes, Table) {
  struct Case {
    const char* text;
    const char* expected;
    std::vector<unsigned char> enabled_after;
    std::array<const char*, 4> variables_after;
    bool visible;
  } cases[] = {
      // Names, whole and cut at the first "." of their name part.
      {"$H/bin/veltacc -q $I $O", "/opt/tamrix/bin/veltacc -q /tmp/vt1.asm /tmp/vt2.obj", {1, 0, 1}, {"", "", "", "old"}, false},
      {"$T|$F|$i|$o|$f", "/tmp/vt|./src.d/prog.c|/tmp/vt1|/tmp/vt2|./src.d/prog", {1, 0, 1}, {"", "", "", "old"}, false},
      // Step switches: no text, flags changed; a $Y or $N not followed by a digit is dropped and
      // the next character read normally; a step beyond the table is ignored.
      {"a$Y1b$N0c$N9d", "abcd", {0, 1, 1}, {"", "", "", "old"}, false},
      {"$Yx$N", "x", {1, 0, 1}, {"", "", "", "old"}, false},
      // $'text' and a digit: the text when that step is enabled.
      {"[$'on'0][$'off'1][$'far'7]", "[on][][]", {1, 0, 1}, {"", "", "", "old"}, false},
      // Flags change as the expansion goes: $Y1 before $'x'1 makes it appear.
      {"$Y1$'x'1", "x", {1, 1, 1}, {"", "", "", "old"}, false},
      // Environment values; unset gives nothing.
      {"<$'PATH'E><$'NOPE'E><$'EMPTY'E>", "</usr/bin:/bin><><>", {1, 0, 1}, {"", "", "", "old"}, false},
      // Variables: set without text, read back; the quoted text is literal.
      {"$'one'A$'$T'B$A,$B,$C,$D", "one,$T,,old", {1, 0, 1}, {"one", "$T", "", "old"}, false},
      {"$''D[$D]", "[]", {1, 0, 1}, {"", "", "", ""}, false},
      // $'text' and any other character: nothing, that character consumed.
      {"a$'gone'zb", "ab", {1, 0, 1}, {"", "", "", "old"}, false},
      // $V sets the visible flag and inserts nothing.
      {"$V$H/bin/veltarun $O", "/opt/tamrix/bin/veltarun /tmp/vt2.obj", {1, 0, 1}, {"", "", "", "old"}, true},
      // Unknown codes give the character; codes are case-sensitive.
      {"$$ $t $x $h", "$ t x h", {1, 0, 1}, {"", "", "", "old"}, false},
      // A "$" at the very end, an unclosed quote, a quote closed at the end: the expansion ends.
      {"abc$", "abc", {1, 0, 1}, {"", "", "", "old"}, false},
      {"abc$'never $T", "abc", {1, 0, 1}, {"", "", "", "old"}, false},
      {"abc$'closed'", "abc", {1, 0, 1}, {"", "", "", "old"}, false},
      {"", "", {1, 0, 1}, {"", "", "", "old"}, false},
  };
  for (const auto& c : cases) {
    ExpandState s = base_state();
    std::string out;
    EXPECT_EQ(expand_codes(c.text, s, out), ExpandResult::ok) << c.text;
    EXPECT_EQ(out, c.expected) << "template: " << c.text;
    EXPECT_EQ(s.enabled, c.enabled_after) << "template: " << c.text;
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(s.variables[v], c.variables_after[v]) << "template: " << c.text << " variable " << char('A' + v);
    EXPECT_EQ(s.visible, c.visible) << "template: " << c.text;
  }
}

TEST(ExpandCodes, LimitsAreRefused) {
  ExpandState s = base_state();
  std::string out;
  std::string exact(COMMAND_MAX, 'x');
  EXPECT_EQ(expand_codes(exact, s, out), ExpandResult::ok);
  EXPECT_EQ(out.size(), COMMAND_MAX);
  EXPECT_EQ(expand_codes(exact + "y", s, out), ExpandResult::too_long);
  // The expansion, not the template, is what counts.
  std::string grows(COMMAND_MAX - 5, 'x');
  EXPECT_EQ(expand_codes(grows + "$H", s, out), ExpandResult::too_long);
  EXPECT_EQ(expand_codes(grows + "$T", s, out), ExpandResult::too_long);
  EXPECT_EQ(expand_codes(grows + "$$", s, out), ExpandResult::ok);

  std::string v25(VARIABLE_MAX, 'v');
  EXPECT_EQ(expand_codes("$'" + v25 + "'A", s, out), ExpandResult::ok);
  EXPECT_EQ(s.variables[0], v25);
  EXPECT_EQ(expand_codes("$'" + v25 + "w'B", s, out), ExpandResult::variable_too_long);
}

TEST(ExpandOptions, DigitsBecomeOptionTextsNotScannedAgain) {
  auto option_text = [](int d) -> std::string {
    switch (d) {
      case 0: return "-q";
      case 1: return "$Y2";   // a code for pass 2, left alone by pass 1
      case 2: return "$0";    // not expanded again
      default: return "";     // beyond the table
    }
  };
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"cc $0 $1 $2 $9", "cc -q $Y2 $0 "},
      {"$$0", "$-q"},
      {"$x $", "$x $"},
      {"$0$0", "-q-q"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(expand_options(c.text, option_text, out), ExpandResult::ok) << c.text;
    EXPECT_EQ(out, c.expected) << "template: " << c.text;
  }
  std::string out;
  auto long_text = [](int) { return std::string(150, 'o'); };
  EXPECT_EQ(expand_options("$0$0", long_text, out), ExpandResult::too_long);
}

TEST(ExpandNames, CutAtTheFirstDotOfTheNamePart) {
  struct Case {
    const char* name;
    const char* cut;
  } cases[] = {
      {"prog.c", "prog"},       {"prog", "prog"},           {"./prog.c", "./prog"},
      {"../src/prog.c", "../src/prog"}, {"a.b/c.d.e", "a.b/c"}, {"dir.x/noext", "dir.x/noext"},
      {".hidden", ""},          {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_at_dot(c.name), c.cut) << c.name;
}

// The names that $I $O $F $i $o $f $H $T insert are one word each (or part of the word they stand
// in), whatever bytes they hold; the template's own blanks and quotes still split and group, and
// so do texts that are not names (variables, environment values).
TEST(SplitCommand, NamesStayOneWordWhateverTheyHold) {
  struct Case {
    const char* text;
    const char* input;
    const char* home;
    std::vector<std::string> words;  // the program, then the arguments
  } cases[] = {
      {"$H/bin/cc -q $I $O", "my prog.c", "/opt/my tamrix", {"/opt/my tamrix/bin/cc", "-q", "my prog.c", "/tmp/vt2.obj"}},
      {"cc x$Iy", "a b", "/h", {"cc", "xa by"}},
      {"cc $I", "a\"b c\"d", "/h", {"cc", "a\"b c\"d"}},
      {"cc $I", "tab\there\nline", "/h", {"cc", "tab\there\nline"}},
      {"cc \"$I two\" three", "one one", "/h", {"cc", "one one two", "three"}},
      {"cc $i.lst $'x y'A$A", "dir a/p q.c", "/h", {"cc", "dir a/p q.lst", "x", "y"}},
      {"cc $'ODD'E", "x", "/h", {"cc", "a", "b"}},
      {"cc  two blanks", "x", "/h", {"cc", "two", "blanks"}},
      {"cc", "x", "/h", {"cc"}},
  };
  for (const auto& c : cases) {
    ExpandState s = base_state();
    s.input_name = c.input;
    s.home_dir = c.home;
    s.get_env = [](const char* name) -> const char* { return std::string(name) == "ODD" ? "a b" : nullptr; };
    std::string out, spans;
    ASSERT_EQ(expand_codes(c.text, s, out, &spans), ExpandResult::ok) << c.text;
    ASSERT_EQ(out.size(), spans.size()) << c.text;
    EXPECT_EQ(split_command(out, spans), c.words) << "template: " << c.text << ", input: " << c.input;
  }
}
