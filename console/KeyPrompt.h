// The one key that answers a prompt.
#pragma once

#include "platform/ShortText.h"

// Flushes the type-ahead, reads one key into LastKey; Esc ends the program.
void ReadAnswerKey();

// A problem reported on row 9 (the bell, then the two texts) with
// "Press a key to continue..." on row 11; waits for the key, then clears both.
void ReportAndWait(TextRef first, TextRef second);
