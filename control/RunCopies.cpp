#include "console/BoxDrawing.h"
#include "console/IdentityTexts.h"
#include "console/TitleScreen.h"
#include "control/AfterCopyMenu.h"
#include "common/CopyState.h"
#include "control/MainDriver.h"
#include "engine/ReadSource.h"
#include "engine/WriteCopy.h"
#include "source/ExistenceProbes.h"
#include "source/SourceInspection.h"
#include "source/SourceSelection.h"
#include "target/DirectoryCreation.h"
#include "target/DiskReadiness.h"
#include "target/ExistingTarget.h"
#include "target/TargetSelection.h"

namespace {

// The checks of one target, from the replace question to the last probe.
// They start again after every prompt at which another disk may have been
// put in (the protection, room and create-directories prompts), so a file
// found at the target's name then is asked about before anything touches
// it. 1 when the copy may be written, 0 to ask for another target.
uint8_t TargetChecks() {
    for (;;) {
        CheckTargetExists();
        // Erased once per answer, and only the entry asked about; the very
        // file the image was read from is kept until the copy replaces it.
        if (State.ReplaceWanted == 1 && FileExists(State.TargetPath) && IsImageSource(State.TargetPath) == 0) {
            EraseTarget();
            if (State.IoStatus == DosWriteProtected) continue; // asked to unprotect
        }
        // A file the user agreed to replace needs no probe here.
        if (State.ReplaceWanted != 1 && FileExists(State.TargetPath)) return 0;
        uint8_t prompted = 0;
        do {
            State.ProbeDrive = TargetProbeDrive();
            ProbeWriteProtect(State.ProbeDrive);
            ClassifyProbe();
            if (State.DiskProtected == 1) {
                AskUnprotect();
                prompted = 1;
            }
        } while (State.DiskProtected != 0);
        if (State.ProbeStatus == ProbeUnknownDrive) ReportUnknownDrive();
        // No disk, or one that cannot be read: back to the target prompt,
        // which is all the user is told.
        if (State.ProbeStatus != 0) return 0;
        if (prompted == 1) continue;
        CheckRoom();
        if (!(State.DiskFreeBytes >= State.SourceSize)) continue; // the room prompt was shown
        AskCreateDirs(State.TargetDir);
        if (State.TargetDirExists == 0) {
            // The question was asked.
            if (State.CreateDirsWanted == 1) CreateDirPath(State.DirsCreated);
            if (!(State.DirsCreated == 1 || State.TargetDirExists == 1)) return 0;
            continue;
        }
        CreateTarget();
        return 1;
    }
}

// One pass per target, as long as the user makes more copies of this image.
void CopyImage() {
    for (;;) {
        PromptTarget();
        // Probed before the disk is asked for, so a drive letter with no
        // drive behind it is reported at once.
        State.ProbeDrive = TargetProbeDrive();
        ProbeWriteProtect(State.ProbeDrive);
        if (State.ProbeStatus == ProbeUnknownDrive) {
            ReportUnknownDrive();
            continue;
        }
        AskTargetDisk();
        if (TargetChecks() == 0) continue;
        WriteTarget();
        AfterCopyMenu();
        if (State.SameFileAgain == 1) continue;
        return; // another file
    }
}

}  // namespace

void RunCopies() {
    BuildIdentityTexts();
    SelectVideoSegment();
    ReadCommandLine();
    ShowTitle();
    for (;;) {
        PromptSource();
        CheckSourcePath();
        bool fileThere = FileExists(State.SourcePath);
        bool dirThere = DirExists(State.SourceDir);
        if (!(fileThere && dirThere)) continue;
        InspectSource();
        CheckMemory();
        if (!(State.MemoryAvailable > State.SourceSize)) continue;
        ReadSource();
        // A source that could not be read whole gives no copy.
        if (State.ImageComplete != 1) continue;
        CopyImage();
    }
}
