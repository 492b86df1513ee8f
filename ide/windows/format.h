// The one formatter of the IDE: %d %u %x %o %b %c %s, the flags "-" (left-justify) and "0" (zero
// fill), and a decimal width that is also a maximum (longer text or digits are cut to it). A
// percent sign before any other character writes that character. Numbers are 16-bit words as on
// the target: %d reads its argument as a signed 16-bit value, %u %x %o %b as unsigned; %x writes
// upper-case digits. The result is at most 80 characters.
#pragma once

#include <cstdarg>
#include <cstddef>

constexpr int FORMAT_LINE_MAX = 80;

// `out` must hold FORMAT_LINE_MAX + 1 characters. Returns the length written.
int format_text(char* out, const char* format, ...);
int format_va(char* out, const char* format, va_list args);
