#include "target/ExistingTarget.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"
#include "target/DiskReadiness.h"

namespace {

constexpr KeySet ReplaceKeys{"\x1bNYny"};

// A delete that failed for another reason than a protected disk would only
// fail again: say so, and let the driver ask for another target.
void ReportEraseFailure() {
    ReportAndWait("Could not erase ", State.TargetPath);
    State.ReplaceWanted = 0;
}

}  // namespace

void CheckTargetExists() {
    if (!FileExists(State.TargetPath)) return;
    // The very file already agreed to be replaced for this target (known by
    // more than its name): it is not asked about again when the checks
    // start over. Any other file at the name is asked about.
    if (State.ReplaceWanted == 1 && (IsAgreedFile(State.TargetPath) == 1 || IsImageSource(State.TargetPath) == 1))
        return;
    // The answer is about the file at the name when the question came: the
    // copy replaces it and nothing else. A file put there while the user
    // was asked (another disk in the drive) is asked about in turn.
    uint8_t known;
    do {
        known = AgreeToReplace(State.TargetPath);
        AskReplace();
    } while (State.ReplaceWanted == 1 && known == 1 && FileExists(State.TargetPath) &&
             IsAgreedFile(State.TargetPath) == 0);
    if (State.ReplaceWanted != 1) ForgetReplaceAgreement();
}

void AskReplace() {
    State.ReplaceWanted = 0;
    ClearRow(5);
    ClearRow(7);
    ShowCentred(BellText(), State.TargetPath, " exists.", 5);
    ShowCentred("Do you wish to REPLACE it [Y/N] [Esc]: ", "", "", 7);
    State.LastKey = AskKey(ReplaceKeys);
    if (State.LastKey == EscKey) QuitProgram();
    ClearRow(5);
    ClearRow(7);
    State.ReplaceWanted = (State.LastKey == 'Y' || State.LastKey == 'y') ? 1 : 0;
}

void EraseTarget() {
    ProbeWriteProtect(TargetProbeDrive());
    ClassifyProbe();
    if (State.DiskProtected == 1) {
        // Another disk may be put in at this prompt: nothing is erased on it
        // unasked. The driver starts the target checks again.
        AskUnprotect();
        State.IoStatus = DosWriteProtected;
        return;
    }
    ShowCentred("Erasing ...", "", "", 9);
    BindName(State.TargetFile, State.TargetPath);
    // Its attributes come back, now or however the program ends, unless the
    // file is gone.
    uint16_t earlier = 0;
    uint8_t known = GetAttributes(State.TargetFile, earlier) == 0 ? 1 : 0;
    if (known == 1) GuardAttributes(State.TargetPath, earlier);
    (void)SetAttributes(State.TargetFile, 0);
    State.IoStatus = EraseFile(State.TargetFile);
    if (State.IoStatus == 0)
        ReleaseAttributesGuard();
    else
        RestoreGuardedAttributes();
    if (State.IoStatus == DosWriteProtected) AskUnprotect();
    ClearRow(9);
    if (State.IoStatus != 0 && State.IoStatus != DosWriteProtected && FileExists(State.TargetPath))
        ReportEraseFailure();
}
