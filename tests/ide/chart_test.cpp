// The ASCII chart through the headless screen.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desk_recorder.h"
#include "tools/ascii_chart.h"

namespace {

// Inner area: 6 x 16 at column 52, row 2; row i shows base + i from inner column 1.
constexpr int chart_left = 52, chart_top = 2;

class Chart : public ::testing::Test {
 protected:
  Recorder rec;
  void SetUp() override { chart_base = 0x20; }
  std::string entry(int i, int n = -1) const {
    const Shot& s = n < 0 ? rec.backend.last() : rec.backend.shots.at(static_cast<size_t>(n));
    return s.text(chart_top + i, chart_left, 6);
  }
  uint8_t glyph(int i, int column) const { return rec.backend.last().ch(chart_top + i, chart_left + column); }
};

TEST_F(Chart, FirstOpenStartsAt20) {
  rec.backend.keys({BIOS_ESC});
  EXPECT_EQ(ascii_chart_run(), 0);
  EXPECT_EQ(entry(0), " 20=  ");
  EXPECT_EQ(entry(1), " 21=! ");
  EXPECT_EQ(entry(15), " 2F=/ ");
  const Shot& s = rec.backend.last();
  EXPECT_EQ(s.ch(1, 51), 0xDA);
  EXPECT_EQ(s.ch(18, 58), 0xD9);
  EXPECT_EQ(s.attr(2, 52), 0x70);
}

TEST_F(Chart, KeysMoveTheBase) {
  struct Case {
    std::vector<uint16_t> keys;
    uint8_t base;
  } cases[] = {
      {{BIOS_DOWN}, 0x21},
      {{BIOS_UP}, 0x1F},
      {{BIOS_PGDN}, 0x30},
      {{BIOS_PGUP}, 0x10},
      {{BIOS_HOME}, 0x00},
      {{BIOS_HOME, BIOS_UP}, 0xFF},
      {{BIOS_HOME, BIOS_PGUP}, 0xF0},
      {{char_key_word('A')}, 0x41},
      {{char_key_word('a'), BIOS_DOWN}, 0x62},
      {{BIOS_ENTER}, 0x0A},
      {{headless::fkey(5)}, 0x20},
      {{BIOS_INSERT, BIOS_CTRL_HOME}, 0x20},
      {{char_key_word(0x82)}, 0x82},          // e acute typed: its code, not a special key
      {{char_key_word(0x80)}, 0x80},          // C cedilla, the byte of Up
      {{BIOS_NOT_IN_CODE_PAGE}, 0x20},        // a character without a code moves nothing
  };
  for (const auto& c : cases) {
    chart_base = 0x20;
    for (uint16_t k : c.keys) rec.backend.queue.push_back(k);
    rec.backend.keys({BIOS_ESC});
    EXPECT_EQ(ascii_chart_run(), -1);
    EXPECT_EQ(chart_base, c.base) << "after " << c.keys.size() << " keys, first " << std::hex << c.keys[0];
  }
}

TEST_F(Chart, PgUpFrom0ShowsF0ToFFAndCodesPastFFHaveThreeDigits) {
  rec.backend.keys({BIOS_HOME, BIOS_PGUP, BIOS_ESC});
  ascii_chart_run();
  EXPECT_EQ(entry(0).substr(0, 4), " F0=");
  EXPECT_EQ(glyph(0, 4), 0xF0);
  EXPECT_EQ(entry(15).substr(0, 4), " FF=");
  rec.backend.keys({BIOS_PGDN, BIOS_UP, BIOS_ESC});  // base F8h... 107h
  rec.backend.shots.clear();
  chart_base = 0xF8;
  ascii_chart_run();
  EXPECT_EQ(entry(7, 0).substr(0, 4), " FF=");
  EXPECT_EQ(entry(8, 0).substr(0, 5), " 100=");
  EXPECT_EQ(rec.backend.shots.at(0).ch(chart_top + 8, chart_left + 5), 0x00);
  EXPECT_EQ(entry(15, 0).substr(0, 5), " 107=");
  EXPECT_EQ(rec.backend.shots.at(0).ch(chart_top + 15, chart_left + 5), 0x07);
}

TEST_F(Chart, ControlCodesShowTheirGlyphs) {
  chart_base = 0;
  rec.backend.keys({BIOS_ESC});
  ascii_chart_run();
  for (int i : {0, 7, 8, 9, 10, 13}) {
    EXPECT_EQ(glyph(i, 4), i) << "code " << i;
    EXPECT_EQ(entry(i).substr(0, 4), " 0" + std::string(1, "0123456789ABCDEF"[i]) + "=") << "code " << i;
  }
  EXPECT_EQ(rec.backend.bells, 0) << "code 7 must not ring";
}

TEST_F(Chart, BaseIsKeptAndEscAfterF1AloneReturns0) {
  rec.backend.keys({BIOS_PGDN, BIOS_ESC});
  ascii_chart_run();
  rec.backend.shots.clear();
  rec.backend.keys({BIOS_F1, BIOS_ESC});
  EXPECT_EQ(ascii_chart_run(), 0) << "F1 alone does not send the user back to the editor";
  EXPECT_EQ(entry(0).substr(0, 4), " 30=");
}

}  // namespace
