// Frames drawn straight into the text-mode video memory, in screen
// coordinates, without moving the cursor or minding the console window.
#pragma once

#include <cstdint>

extern uint16_t VideoSegment;

void SelectVideoSegment();
void PutCell(uint8_t x, uint8_t y, uint8_t character);
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
