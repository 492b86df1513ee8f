// What the command language needs of the screen editor beyond the buffer.
#pragma once

#include <cstdint>

// The "f" command's report on the whole text and the range [start, end), shown in the edit
// window until a key is pressed.
void show_file_info(uint16_t start, uint16_t end);
