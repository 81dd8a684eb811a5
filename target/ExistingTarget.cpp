#include "target/ExistingTarget.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"
#include "target/DiskReadiness.h"

namespace {

const KeySet ReplaceKeys = {"\x1bNYny"};

// A delete that failed for another reason than a protected disk would only
// fail again: say so, and let the driver ask for another target.
void ReportEraseFailure() {
    ReportAndWait("Could not erase ", State.TargetPath);
    State.ReplaceWanted = 0;
}

}  // namespace

void CheckTargetExists() {
    if (FileExists(State.TargetPath)) AskReplace();
}

void AskReplace() {
    State.ReplaceWanted = 0;
    ClearRow(5);
    ClearRow(7);
    ShowCentred(BellText(), State.TargetPath, " exists.", 5);
    ShowCentred("Do you wish to REPLACE it [Y/N] [Esc]: ", "", "", 7);
    FlushKeyboard();
    do {
        State.LastKey = ReadKey();
    } while (!ReplaceKeys.Contains(State.LastKey));
    if (State.LastKey == EscKey) QuitProgram();
    ClearRow(5);
    ClearRow(7);
    State.ReplaceWanted = (State.LastKey == 'Y' || State.LastKey == 'y') ? 1 : 0;
}

void EraseTarget() {
    do {
        ProbeWriteProtect(static_cast<uint16_t>(State.TargetDrive - 1));
        ClassifyProbe();
        if (State.DiskProtected == 1) AskUnprotect();
    } while (State.DiskProtected != 0);
    ShowCentred("Erasing ...", "", "", 9);
    BindName(State.TargetFile, State.TargetPath);
    (void)SetAttributes(State.TargetFile, 0);
    State.IoStatus = EraseFile(State.TargetFile);
    if (State.IoStatus == DosWriteProtected) AskUnprotect();
    ClearRow(9);
    if (State.IoStatus != 0 && State.IoStatus != DosWriteProtected && FileExists(State.TargetPath))
        ReportEraseFailure();
}
