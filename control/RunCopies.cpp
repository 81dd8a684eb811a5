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
        CheckTargetExists();
        if (State.ReplaceWanted == 1 && FileExists(State.TargetPath)) {
            do {
                EraseTarget();
            } while (FileExists(State.TargetPath) && State.ReplaceWanted != 0);
        }
        if (FileExists(State.TargetPath) && State.ReplaceWanted != 1) continue;
        do {
            State.ProbeDrive = TargetProbeDrive();
            ProbeWriteProtect(State.ProbeDrive);
            ClassifyProbe();
            if (State.DiskProtected == 1) AskUnprotect();
        } while (State.DiskProtected != 0);
        if (State.ProbeStatus == ProbeUnknownDrive)
            ReportUnknownDrive();
        else if (State.ProbeStatus != 0)
            ReportProbeFailure(); // no disk, or one that cannot be read: said before the target prompt comes back
        if (State.ProbeStatus != 0) continue;
        do {
            CheckRoom();
        } while (!(State.DiskFreeBytes >= State.SourceSize));
        AskCreateDirs(State.TargetDir);
        if (State.CreateDirsWanted == 1) CreateDirPath(State.DirsCreated);
        if (!(State.DirsCreated == 1 || State.TargetDirExists == 1)) continue;
        do {
            CreateTarget();
        } while (State.DiskProtected != 0);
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
