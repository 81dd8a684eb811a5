/*
 * Ends the program on Esc: drops the image, shows the credits and turns a failed copy into the
 * exit code.
 */
#include "console/CreditsScreen.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "engine/ReadSource.h"
#include "control/MainDriver.h"
#include "platform/Platform.h"

void QuitProgram() {
    ReleaseImage();
    // Widened from rows 8 to 25, so the clearing takes the title banner too.
    SetWindow(1, 1, 80, 25);
    ClearWindow();
    ShowCredits();
    RestoreStartupAttribute();
    SetCursorShape(1);
    EndProcess(State.CopyFailed == 1 ? CopyFailedExitCode : 0);
}
