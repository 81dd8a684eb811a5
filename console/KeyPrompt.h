// The one key that answers a prompt.
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

// Flushes the type-ahead, reads one key into LastKey; Esc ends the program.
void ReadAnswerKey();

// A problem reported on row `row` (the bell, then the two texts) with
// "Press a key to continue..." two rows below; waits for the key, then
// clears both.
void ReportAndWait(TextRef first, TextRef second, uint8_t row = 9);
