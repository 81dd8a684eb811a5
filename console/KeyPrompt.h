// The one key that answers a prompt.
#pragma once

#include <cstdint>

#include "console/ScreenPrimitives.h"
#include "platform/ShortText.h"

// The one way a one-key question is answered: the type-ahead is flushed
// before the first key is read, so that nothing typed before the question
// answers it, and again after every key that is no answer, which drops the
// second half of a cursor or function key with it. Only where
// scanCodesAnswer is set (the after-copy menu) is the code after a 0 read
// unflushed, so that such a key counts there by its scan code. Returns the
// first key in `answers` (AnyKey: the first key).
unsigned char AskKey(KeySet answers, bool scanCodesAnswer = false);

// Any key into LastKey, as AskKey reads it; Esc ends the program.
void ReadAnswerKey();

// A problem reported on row `row` (the bell, then the two texts), a line
// more on `moreRow` where there is one, and "Press a key to continue..." on
// `keyRow` (0: two rows below `row`); waits for the key, then clears them.
void ReportAndWait(TextRef first, TextRef second, uint8_t row = 9, TextRef more = "", uint8_t moreRow = 0,
                   uint8_t keyRow = 0);

// The same for a platform's lines: one row, or two with a line feed (10)
// between, the bell on the first; "Press a key to continue..." below them
// with one row between; all cleared after the key.
void ReportLinesAndWait(TextRef lines, uint8_t row);
