// The one key that answers a prompt.
#pragma once

#include <cstdint>

#include "console/ScreenPrimitives.h"
#include "platform/ShortText.h"

// Flushes the type-ahead, reads one key into LastKey; Esc ends the program.
void ReadAnswerKey();

// Flushes the type-ahead and reads a key, again after each key that is not
// in the set; returns the first that is.
unsigned char ReadKeyOf(const KeySet& keys);

// A problem reported on row `row` (the bell, then the two texts) with
// "Press a key to continue..." two rows below; waits for the key, then
// clears both.
void ReportAndWait(TextRef first, TextRef second, uint8_t row = 9);

// The same for a platform's lines: one row, or two with a line feed (10)
// between, the bell on the first; "Press a key to continue..." below them
// with one row between; all cleared after the key.
void ReportLinesAndWait(TextRef lines, uint8_t row);
