#include "console/CreditsScreen.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "engine/ReadSource.h"
#include "control/MainDriver.h"
#include "platform/Platform.h"

void QuitProgram(uint8_t exitCode) {
    // The source was erased for room and the copy not made: the file's only
    // whole copy, in memory, ends with the program, and the exit code says so.
    if (State.ImageOnlyCopy == 1) exitCode = CopyFailedExit;
    ReleaseImage();
    SetWindow(1, 1, 80, 25);
    ClearWindow();
    ShowCredits();
    RestoreStartupAttribute();
    SetCursorShape(1);
    EndProcess(exitCode);
}
