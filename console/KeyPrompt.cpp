#include "console/KeyPrompt.h"

#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"

unsigned char AskKey(KeySet answers, bool scanCodesAnswer) {
    FlushKeyboard();
    unsigned char key = ReadKey();
    while (!answers.Contains(key)) {
        if (!(scanCodesAnswer && key == 0)) FlushKeyboard();
        key = ReadKey();
    }
    return key;
}

void ReadAnswerKey() {
    State.LastKey = AskKey(AnyKey);
    if (State.LastKey == EscKey) QuitProgram();
}

void ReportAndWait(TextRef first, TextRef second, uint8_t row) {
    const uint8_t keyRow = static_cast<uint8_t>(row + 2);
    ShowCentred(BellText(), first, second, row);
    ShowCentred("Press a key to continue...", "", "", keyRow);
    ReadAnswerKey();
    ClearRow(row);
    ClearRow(keyRow);
}
