// Code page 437, the character set of the cell screen.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character shown for a cell character byte (0-31 are the PC's glyphs, 0 a blank),
// the code page's own everywhere.
uint32_t cp437_unicode(uint8_t byte);
// The byte of code page 437 for a typed Unicode character: itself for printable ASCII, the upper
// half by table (a check mark as the square root sign, its look-alike); -1 when the character
// set has none.
int unicode_to_cp437_byte(uint32_t code);
// `code` (below 10000h, as every character of the set is) in UTF-8 at the end of `out`.
void append_utf8(std::string& out, uint32_t code);
