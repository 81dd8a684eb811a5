#include "console/BoxDrawing.h"
#include "console/IdentityTexts.h"
#include "console/TitleScreen.h"
#include "control/AfterCopyMenu.h"
#include "common/CopyState.h"
#include "control/MainDriver.h"
#include "engine/ReadSource.h"
#include "engine/WriteCopy.h"
#include "console/KeyPrompt.h"
#include "source/ExistenceProbes.h"
#include "source/SourceInspection.h"
#include "source/SourceSelection.h"
#include "target/DirectoryCreation.h"
#include "target/DiskReadiness.h"
#include "target/ExistingTarget.h"
#include "target/TargetSelection.h"

namespace {

// After a prompt at which another disk may have been put in a removable
// drive, an answer given for the disk that was there no longer holds: the
// replace question is asked again of whatever file stands at the name now.
void DiskMayHaveChanged() {
    if (State.FixedDisk == 1) return;
    State.ReplaceWanted = 0;
    ForgetReplaceAgreement();
}

// The bytes the file at the target's name holds on its disk (0 when they
// cannot be read; a sparse file's holes not counted): the room its erasing
// would give back.
int64_t OldFileBytes() {
    FileVar old{};
    BindName(old, State.TargetPath);
    if (OpenReadBack(old, 1) != 0) return 0;
    int64_t bytes = 0;
    if (FileHeldOf(old, bytes) != 0) bytes = 0;
    (void)CloseFile(old);
    return bytes;
}

// The file to be replaced is kept until the copy's rename replaces it,
// where the disk has room for the copy beside it. Only when the copy needs
// its room (and its room is enough) is it erased first. 1 when the checks go
// on, 0 when they are to start again (a protection prompt), 2 when a
// delete that keeps failing sends the user to another target.
uint8_t MakeRoomByErasing() {
    int64_t free = FreeSpace(State.TargetDrive);
    if (free < 0 || RoomFor(free) == 1) return 1;
    // What its erasing gives back, in whole clusters as the copy takes them.
    int64_t back = OldFileBytes();
    int32_t cluster = ClusterBytes(State.TargetDrive);
    if (back > INT32_MAX) back = INT32_MAX; // divided in 32 bits, as on DOS
    if (cluster > 0) {
        int32_t bytes = static_cast<int32_t>(back);
        int32_t clusters = bytes / cluster + (bytes % cluster != 0 ? 1 : 0);
        clusters += IndexClusters(State.TargetDrive, clusters); // its index comes back with it
        back = static_cast<int64_t>(clusters) * cluster;
    }
    if (RoomFor(free + back) == 0) return 1; // not even then: the room prompt says so
    // The image's own source erased: from now on the image in memory is the
    // only whole copy of the file.
    uint8_t source = IsImageSource(State.TargetPath);
    EraseTarget();
    if (State.IoStatus == DosWriteProtected) return 0; // asked to unprotect
    if (State.IoStatus != 0 && FileExists(State.TargetPath)) return 2;
    if (source == 1) State.ImageOnlyCopy = 1;
    // Counted on, and looked at: a file that another holder keeps (its
    // blocks stay until the last one lets go) may give back nothing. Then
    // the file, erased as agreed, is only in memory: it goes to another disk.
    free = FreeSpace(State.TargetDrive);
    if (free >= 0 && RoomFor(free) == 0) {
        ReportAndWait("Not enough room to copy ", State.TargetPath, 9,
                      "The file is still in memory: copy it to another disk.", 11, 15);
        return 2;
    }
    return 1;
}

// How one pass of the target checks ends.
enum class Checked : uint8_t { Write, AnotherTarget, Again };

// The write-protect probe, again after each protection prompt until the
// disk accepts writes (or there is none). true when a prompt was shown.
bool ProbeUntilWritable() {
    bool prompted = false;
    do {
        State.ProbeDrive = TargetProbeDrive();
        ProbeWriteProtect(State.ProbeDrive);
        ClassifyProbe();
        if (State.DiskProtected == 1) {
            AskUnprotect();
            prompted = true;
        }
    } while (State.DiskProtected != 0);
    return prompted;
}

// One pass of the checks, from the folder's permission and the replace
// question to the last probe. Again after every prompt at which another
// disk may have been put in.
Checked CheckTargetOnce() {
    // A folder that takes no new file from this user takes no copy: said
    // before anything in it is asked about.
    if (FolderTakesFiles(State.TargetDir) == 0) {
        ReportAndWait("No permission to write in ", State.TargetDir);
        return Checked::AnotherTarget;
    }
    CheckTargetExists();
    bool there = FileExists(State.TargetPath);
    if (State.ReplaceWanted != 1 && there) return Checked::AnotherTarget;
    bool prompted = ProbeUntilWritable();
    if (State.ProbeStatus == ProbeUnknownDrive) ReportUnknownDrive();
    // No disk, or one that cannot be read: back to the target prompt,
    // which is all the user is told, unless the platform names a medium
    // it could not reach.
    if (State.ProbeStatus != 0) {
        ReportDriveTrouble();
        return Checked::AnotherTarget;
    }
    if (prompted) return Checked::Again;
    if (there) {
        uint8_t made = MakeRoomByErasing();
        if (made == 2) return Checked::AnotherTarget;
        if (made == 0) return Checked::Again;
    }
    CheckRoom();
    if (RoomForCopy() == 0) return Checked::Again; // the room prompt was shown
    AskCreateDirs(State.TargetDir);
    if (State.TargetDirExists == 0) {
        // The question was asked.
        if (State.CreateDirsWanted == 1) CreateDirPath(State.DirsCreated);
        if (!(State.DirsCreated == 1 || State.TargetDirExists == 1)) return Checked::AnotherTarget;
        return Checked::Again;
    }
    // The copy is written under a temporary name (WriteTarget), and the
    // disk is not probed again: these checks probed it last, with no
    // prompt since at which another disk could have been put in.
    return Checked::Write;
}

// The checks of one target. They start again after every prompt at which
// another disk may have been put in (the protection, room and
// create-directories prompts), so a file found at the target's name then
// is asked about before anything touches it. 1 when the copy may be
// written, 0 to ask for another target.
uint8_t TargetChecks() {
    for (;;) {
        Checked checked = CheckTargetOnce();
        if (checked != Checked::Again) return checked == Checked::Write ? 1 : 0;
        DiskMayHaveChanged();
    }
}

// One pass per target, as long as the user makes more copies of this image.
void CopyImage() {
    for (;;) {
        PromptTarget();
        // A device is no file to write the copy to: refused before anything
        // is asked (the disk prompt included) or erased.
        if (IsDeviceName(State.TargetPath) == 1) {
            ReportAndWait("A device is no file to copy to: ", State.TargetPath);
            continue;
        }
        // Probed before the disk is asked for, so a drive letter with no
        // drive behind it is reported at once.
        State.ProbeDrive = TargetProbeDrive();
        ProbeWriteProtect(State.ProbeDrive);
        if (State.ProbeStatus == ProbeUnknownDrive) {
            ReportUnknownDrive();
            continue;
        }
        AskTargetDisk();
        // An answer given for an earlier target holds for none of this one.
        State.ReplaceWanted = 0;
        ForgetReplaceAgreement();
        if (TargetChecks() == 0) continue;
        WriteTarget();
        // Not made while the image was the only whole copy: it is kept, and
        // another target is asked for.
        if (State.CopyFailed == 1) continue;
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
        if (IsDeviceName(State.SourcePath) == 1) continue; // "Can't read" was said
        bool fileThere = FileExists(State.SourcePath);
        bool dirThere = DirExists(State.SourceDir);
        if (!(fileThere && dirThere)) continue;
        InspectSource();
        CheckMemory();
        if (!(State.MemoryAvailable > State.SourceSize)) continue;
        ReadSource();
        // A source that could not be read whole gives no copy.
        if (State.ImageComplete != 1) continue;
        State.ImageOnlyCopy = 0;
        CopyImage();
    }
}
