// Code page 437, the PC's character set, as Unicode for a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace velta::run {

std::uint32_t cp437_unicode(std::uint8_t ch);
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace velta::run
