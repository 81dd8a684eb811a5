#pragma once

#include <cstdint>

#include "platform/ShortText.h"

void PromptSource();
void CheckSourcePath();

// 1 when an expanded path fits the fields that hold it: 79 characters in
// all, 67 for its directory part. A longer one is refused, never cut to
// another name.
uint8_t PathFits(TextRef path);

// The source line once a name stands in it: the label, then the path cut
// before the right edge; written from the cursor (column 1 of row 2).
void ShowSourceLine(TextRef path);

// "Name too long: " and the path on row 9, "Press a key to continue..." on
// row 11, and the key.
void ReportNameTooLong(TextRef path);
