/*
 * Reads single-key answers, dropping type-ahead first so that a key pressed early cannot answer a
 * later prompt.
 */
#include "console/KeyPrompt.h"

#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"

void ReadAnswerKey() {
    FlushKeyboard();
    State.LastKey = ReadKey();
    if (State.LastKey == EscKey) QuitProgram();
}

unsigned char ReadKeyOf(const KeySet& keys) {
    unsigned char key;
    do {
        // Flushing on every pass also drops the scan code that follows the 0 of a cursor or
        // function key.
        FlushKeyboard();
        key = ReadKey();
    } while (!keys.Contains(key));
    return key;
}

void ReportAndWait(TextRef first, TextRef second, uint8_t row) {
    const uint8_t keyRow = static_cast<uint8_t>(row + 2);
    ShowCentred(BellText(), first, second, row);
    ShowCentred("Press a key to continue...", "", "", keyRow);
    ReadAnswerKey();
    ClearRow(row);
    ClearRow(keyRow);
}
