// The calculator through the headless screen: keys in, tape rows and state out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desk_recorder.h"
#include "tools/calculator.h"

namespace {

// Inner area of the calculator: 7 x 2 at column 42, row 2.
constexpr int tape_left = 42, tape_top = 2;

class Calc : public ::testing::Test {
 protected:
  Recorder rec;
  void SetUp() override { calc_state = CalcState{}; }
  // Types `keys` (as characters), then ESC; returns calc_run's result.
  int run(const std::string& keys) {
    rec.backend.type(keys);
    rec.backend.keys({BIOS_ESC});
    return calc_run();
  }
  // The tape as it was when key n was read (-1: the last read).
  std::string tape_row(int row, int n = -1) const {
    const Shot& s = n < 0 ? rec.backend.last() : rec.backend.shots.at(static_cast<size_t>(n));
    return s.text(tape_top + row, tape_left, 7);
  }
};

TEST_F(Calc, Arithmetic) {
  struct Case {
    const char* keys;
    int16_t total;
    const char* row0;  // the tape's first row when ESC is read
  } cases[] = {
      {"12+3=", 15, "=    15"},
      {"7/2=", 3, "=     3"},
      {"K-7%2=", -1, "=    -1"},
      {"K-7/2=", -3, "=    -3"},
      {"7%K", 0, "      7"},  // K clears; the tape keeps its line
      {"1<16=", 0, "=     0"},
      {"1<15=", -32768, "=-32768"},
      {"1<255=", 0, "=     0"},
      {"K-1>1=", 32767, "= 32767"},
      {"K-1>15=", 1, "=     1"},
      {"K-1>16=", 0, "=     0"},
      {"300*300=", 24464, "= 24464"},
      {"32767+1=", -32768, "=-32768"},
      {"12&10=", 8, "=     8"},
      {"12|3=", 15, "=    15"},
      {"12^10=", 6, "=     6"},
      {"2*3+4*5=", 50, "=    50"},  // strictly left to right
  };
  for (const auto& c : cases) {
    calc_state = CalcState{};
    rec.backend.shots.clear();
    EXPECT_EQ(run(c.keys), -1) << c.keys;
    EXPECT_EQ(calc_state.total, c.total) << c.keys;
    EXPECT_EQ(tape_row(0), c.row0) << c.keys;
  }
}

TEST_F(Calc, EntryWrapsAndHexadecimalTyping) {
  struct Case {
    const char* keys;  // \b stands for Backspace
    int16_t entry;
    int row;          // the tape row of the entry
    const char* shown;  // that row when ESC is read
  } cases[] = {
      {"32768", -32768, 0, " -32768"},
      {"65536", 0, 0, "      0"},
      {" FFFF", -1, 0, "  $FFFF"},
      {" ffff ", -1, 0, "     -1"},
      {" 8000", -32768, 0, "  $8000"},
      {" 1AbC", 0x1ABC, 0, "  $1ABC"},
      {" 12345", 0x2345, 0, "  $2345"},
      {"12AB3", 123, 0, "    123"},  // A and B are no digits in decimal
      {"123\b", 12, 0, "     12"},
      {" FF\b", 0xF, 0, "  $000F"},
      {"-123\b\b\b\b", 0, 1, "-     0"},
      {"'A", 65, 0, "     65"},
      {"\"AB", 0x4142, 0, "  16706"},
      {"5SKR", 5, 0, "      5"},
  };
  for (const auto& c : cases) {
    calc_state = CalcState{};
    rec.backend.shots.clear();
    for (const char* p = c.keys; *p; ++p) {
      if (*p == '\b')
        rec.backend.keys({BIOS_BACKSPACE});
      else
        rec.backend.type(std::string(1, *p));
    }
    rec.backend.keys({BIOS_ESC});
    calc_run();
    EXPECT_EQ(tape_row(c.row), c.shown) << c.keys;
    EXPECT_EQ(calc_state.entry, c.entry) << c.keys;
  }
}

TEST_F(Calc, TapeShowsTotalsAndThePendingOperator) {
  rec.backend.type("12+3");
  rec.backend.keys({BIOS_ESC});
  calc_run();
  // After 1, 2: the entry row; after +: the total on its own line and a new row with +.
  EXPECT_EQ(tape_row(0, 2), "     12");
  EXPECT_EQ(tape_row(0, 3), "     12");
  EXPECT_EQ(tape_row(1, 3), "+     0");
  EXPECT_EQ(tape_row(1, 4), "+     3");
  // The hexadecimal tape: totals as "  $xxxx", entries as "op $xxxx".
  calc_state = CalcState{};
  rec.backend.shots.clear();
  rec.backend.type(" A+B-1");
  rec.backend.keys({BIOS_ESC});
  calc_run();
  EXPECT_EQ(tape_row(0), "  $0015");
  EXPECT_EQ(tape_row(1), "- $0001");
  // The third line scrolls the tape: the first total moved out of the window.
  EXPECT_EQ(tape_row(0, 4), "  $000A");
  EXPECT_EQ(tape_row(0, 5), "  $0015");
}

TEST_F(Calc, DivisionByZeroShowsErrorAndKeepsTheTotal) {
  rec.backend.type("5/0=");
  rec.backend.keys({headless::fkey(5)});  // the key the error waits for
  rec.backend.keys({BIOS_ESC});
  calc_run();
  // Key 4 is the wait after the error lines: "? / 0" and "Error" fill the tape.
  EXPECT_EQ(tape_row(0, 4), "? / 0  ");
  EXPECT_EQ(tape_row(1, 4), "Error  ");
  EXPECT_EQ(calc_state.total, 5);
  EXPECT_EQ(calc_state.entry, 5);
  EXPECT_EQ(calc_state.pending, '=');
  EXPECT_EQ(tape_row(0), "=     5");
  // An operator goes on after the error too: the total stays and becomes the next line.
  calc_state = CalcState{};
  rec.backend.shots.clear();
  rec.backend.type("9%0+");
  rec.backend.keys({headless::fkey(5)});
  rec.backend.type("1=");
  rec.backend.keys({BIOS_ESC});
  calc_run();
  EXPECT_EQ(calc_state.total, 10);
  // -32768 / -1 does not fit: the calculator goes on with the wrapped quotient.
  calc_state = CalcState{};
  rec.backend.shots.clear();
  run("32768/ FFFF=");
  EXPECT_EQ(calc_state.total, -32768);
  calc_state = CalcState{};
  run("32768% FFFF=");
  EXPECT_EQ(calc_state.total, 0);
}

TEST_F(Calc, ResultsAndState) {
  // After =, a digit starts afresh while an operator goes on from the result.
  // (ESC applies the pending operator: with none, the total becomes the entry.)
  run("12+3=4");
  EXPECT_EQ(calc_state.total, 4);
  EXPECT_EQ(calc_state.entry, 4);
  calc_state = CalcState{};
  run("12+3=4+");
  EXPECT_EQ(calc_state.total, 4);
  calc_state = CalcState{};
  run("12+3=+1=");
  EXPECT_EQ(calc_state.total, 16);
  // Any other key after = also starts afresh; in decimal a letter is such a key.
  calc_state = CalcState{};
  run("12+3=X");
  EXPECT_EQ(calc_state.total, 0);
  EXPECT_EQ(calc_state.entry, 0);
  // Reopened, the calculator shows the last result with = and continues from it.
  calc_state = CalcState{};
  run("12+3=");
  rec.backend.shots.clear();
  rec.backend.type("+1");
  rec.backend.keys({BIOS_ESC});
  calc_run();
  EXPECT_EQ(tape_row(0, 0), "=    15");
  EXPECT_EQ(calc_state.total, 16);
  // ESC applies the pending operator too.
  calc_state = CalcState{};
  run("2*21");
  EXPECT_EQ(calc_state.entry, 42);
}

TEST_F(Calc, EnterTypesTheResultIntoTheEditor) {
  struct Case {
    const char* keys;
    const char* typed;
  } cases[] = {{"2*3", "6"}, {"255 ", "FF"}, {"32768", "-32768"}, {" 8000 ", "-32768"}, {"K-1 ", "FFFF"}, {"0", "0"}};
  for (const auto& c : cases) {
    calc_state = CalcState{};
    pending_keys = nullptr;
    rec.backend.type(c.keys);
    rec.backend.keys({BIOS_ENTER});
    EXPECT_EQ(calc_run(), -1) << c.keys;
    ASSERT_NE(pending_keys, nullptr) << c.keys;
    std::string typed;
    while (*pending_keys) typed += static_cast<char>(get_key());
    EXPECT_EQ(typed, c.typed) << c.keys;
    EXPECT_EQ(window_layer.current_window, nullptr);
  }
}

TEST_F(Calc, WindowAndReturnValues) {
  std::vector<uint16_t> before(std::begin(screen.cells), std::end(screen.cells));
  rec.backend.keys({BIOS_ESC});
  EXPECT_EQ(calc_run(), 0) << "ESC first: the menu stays";
  const Shot& s = rec.backend.last();
  EXPECT_EQ(s.ch(1, 41), 0xDA);
  EXPECT_EQ(s.ch(4, 49), 0xD9);
  EXPECT_EQ(s.attr(2, 42), 0x70);
  EXPECT_EQ(s.text(2, 42, 7), "      0");
  EXPECT_EQ(s.cursor_shape, CURSOR_SHAPE_HIDDEN);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), std::begin(screen.cells)));
  rec.backend.keys({headless::fkey(5), BIOS_ESC});
  EXPECT_EQ(calc_run(), -1) << "any key before ESC";
}

}  // namespace
