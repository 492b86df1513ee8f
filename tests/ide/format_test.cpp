// The one formatter: conversions, flags, width as a maximum, the 80-character line.
#include <gtest/gtest.h>

#include <string>

#include "windows/format.h"

namespace {

struct Case {
  const char* format;
  int value;
  const char* text;  // for %s cases
  const char* expected;
};

TEST(Format, ConversionsFlagsAndWidths) {
  const Case cases[] = {
      {"%d", 42, nullptr, "42"},
      {"%d", -5, nullptr, "-5"},
      {"%d", 40000, nullptr, "-25536"},  // a 16-bit word
      {"%d", 0, nullptr, "0"},
      {"%u", -1, nullptr, "65535"},
      {"%u", 70000, nullptr, "4464"},
      {"%x", 255, nullptr, "FF"},
      {"%x", 0xBEEF, nullptr, "BEEF"},
      {"%o", 8, nullptr, "10"},
      {"%b", 5, nullptr, "101"},
      {"%b", 0, nullptr, "0"},
      {"%c", 'A', nullptr, "A"},
      {"%4d", 7, nullptr, "   7"},
      {"%-4d|", 7, nullptr, "7   |"},
      {"%04x", 0x1F, nullptr, "001F"},
      {"%05d", -42, nullptr, "-0042"},
      {"%3d", 12345, nullptr, "123"},  // digits cut to the width
      {"%2x", 0xABCD, nullptr, "AB"},
      {"%3c", 'x', nullptr, "  x"},
      {"a%%b", 0, nullptr, "a%b"},
      {"%q", 0, nullptr, "q"},
      {"100%", 0, nullptr, "100"},
      {"[%s]", 0, "abc", "[abc]"},
      {"[%-4s]", 0, "ab", "[ab  ]"},
      {"[%-4s]", 0, "abcdef", "[abcd]"},
      {"[%4s]", 0, "ab", "[  ab]"},
      {"[%2s]", 0, "abc", "[ab]"},
      {"[%s]", 0, "", "[]"},
  };
  for (const Case& c : cases) {
    char out[FORMAT_LINE_MAX + 1];
    if (c.text)
      format_text(out, c.format, c.text);
    else
      format_text(out, c.format, c.value);
    EXPECT_STREQ(c.expected, out) << "format \"" << c.format << "\"";
  }
}

TEST(Format, SeveralValuesInOrder) {
  char out[FORMAT_LINE_MAX + 1];
  format_text(out, "Step '%s' terminated with exit code %d\a", "Link", 3);
  EXPECT_STREQ("Step 'Link' terminated with exit code 3\a", out);
  format_text(out, "%c %s %u", 0xFB, "Compile", 2);
  EXPECT_EQ(std::string("\xFB Compile 2"), out);
}

TEST(Format, LineIsAtMostEightyCharacters) {
  std::string fifty(50, 'x');
  char out[FORMAT_LINE_MAX + 1];
  int n = format_text(out, "%s%s", fifty.c_str(), fifty.c_str());
  EXPECT_EQ(80, n);
  EXPECT_EQ(std::string(80, 'x'), out);
  n = format_text(out, "%99d", 1);
  EXPECT_EQ(80, n);
}

}  // namespace
