// The desk tools on their own: linked whole with the window layer and the platform only.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "platform/keys.h"
#include "tools/ascii_chart.h"
#include "tools/calculator.h"
#include "windows/window.h"

namespace {

TEST(ToolsAlone, CalculatorAndChartRun) {
  headless_reset();
  calc_state = CalcState{};
  for (char c : std::string("12+30=")) headless_push_key(char_key_word(static_cast<unsigned char>(c)));
  headless_push_key(BIOS_ESC);
  EXPECT_EQ(-1, calc_run());
  EXPECT_EQ(42, calc_state.total);

  headless_push_key(BIOS_ESC);
  EXPECT_EQ(0, ascii_chart_run());
  EXPECT_EQ(nullptr, window_layer.current_window);
  EXPECT_EQ(0, headless_keys_left());
}

}  // namespace
