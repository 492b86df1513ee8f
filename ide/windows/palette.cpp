#include "windows/palette.h"

Palette palette;
