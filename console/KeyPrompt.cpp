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

void ReportAndWait(TextRef first, TextRef second) {
    ShowCentred(BellText(), first, second, 9);
    ShowCentred("Press a key to continue...", "", "", 11);
    ReadAnswerKey();
    ClearRow(9);
    ClearRow(11);
}
