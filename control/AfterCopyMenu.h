// The menu after each copy: another copy, another file, or Esc.
#pragma once

#include <cstdint>

void AfterCopyMenu();
unsigned char PlaceCursorClamped(int16_t column, int16_t row);
