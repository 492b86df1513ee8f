// The platform layer on its own: linked whole with nothing above it.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace {

TEST(PlatformAlone, KeysAndTheHeadlessScreenWork) {
  const unsigned char up[] = {0x1B, '[', 'A'};
  const KeyDecode decoded = decode_key(up, sizeof up, false);
  EXPECT_EQ(KeyParse::key, decoded.result);
  EXPECT_EQ(BIOS_UP, decoded.word);

  headless_reset();
  headless_push_key(BIOS_F1);
  EXPECT_EQ(BIOS_F1, screen_read_key());
  EXPECT_EQ(0, headless_keys_left());
}

}  // namespace
