#include "target/DiskReadiness.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"

namespace {

// ProbeWriteProtect's own copy of sector 0.
uint8_t ProbeBuffer[512];

constexpr KeySet DiskReadyKeys{"\r\x1b"};

}  // namespace

uint16_t TargetProbeDrive() {
    unsigned char letter = State.TargetDriveLetter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<unsigned char>(letter - 32);
    return static_cast<uint16_t>(letter - 65);
}

void ProbeWriteProtect(uint16_t drive) {
    uint8_t unit = static_cast<uint8_t>(drive);
    ProbeStatus status = AbsoluteRead(unit, 0, 1, ProbeBuffer, sizeof(ProbeBuffer));
    if (status != 0) {
        State.ProbeStatus = status; // nothing is written after a failed read
        return;
    }
    State.ProbeStatus = AbsoluteWrite(unit, 0, 1, ProbeBuffer, sizeof(ProbeBuffer));
}

void ClassifyProbe() {
    SetCursorShape(0);
    if (State.ProbeStatus == ProbeOk)
        State.DiskProtected = 0;
    else if (State.ProbeStatus == ProbeWriteProtected)
        State.DiskProtected = 1;
}

namespace {

// At a prompt that may have the disk replaced: where the disk in the drive
// stays mounted, on `row`, when it does (a disk replaced under the mount
// would be refused); 1 when it was shown.
uint8_t ShowWhereHeld(uint8_t row) {
    Text255 held = DriveHeld(static_cast<uint8_t>(TargetProbeDrive()));
    if (held.Empty()) return 0;
    ShowCentred(held, "", "", row);
    return 1;
}

}  // namespace

void AskUnprotect() {
    ShowCentred(BellText(), "Disk is protected.", "", 7);
    ShowCentred("Remove protection or replace disk.", "", "", 9);
    DiskMayChange(static_cast<uint8_t>(TargetProbeDrive()));
    ShowCentred("Press a key when ready.", " [Esc] to Quit", "", 11);
    uint8_t held = ShowWhereHeld(13);
    ReadAnswerKey();
    ClearRow(7);
    ClearRow(9);
    ClearRow(11);
    if (held == 1) ClearRow(13);
}

void ReportUnknownDrive() { ReportAndWait("Unknown drive - ", CharText(State.TargetDriveLetter), 7); }

// A medium the platform could not reach (on Linux: one it could not mount)
// is named with what the user can do; a drive with no disk says nothing.
void ReportDriveTrouble() {
    Text255 trouble = DriveTrouble(static_cast<uint8_t>(TargetProbeDrive()));
    if (!trouble.Empty()) ReportLinesAndWait(trouble, 7);
}

void AskTargetDisk() {
    SetCursorShape(0);
    if (State.FixedDisk == 1) return;
    uint8_t drive = static_cast<uint8_t>(TargetProbeDrive());
    bool sameDrive = State.SourcePath.At(1) == State.TargetDriveLetter;
    // A same-drive copy: the source disk may come out now.
    if (sameDrive) DiskMayChange(drive);
    // A disk that stays mounted is not offered for a swap: a disk changed
    // under its mount would be written through it. Enter goes on with the
    // disk in the drive, unless it was let go meanwhile: then the disk is
    // asked for as usual.
    Text255 held = DriveHeld(drive);
    if (!held.Empty()) {
        ShowCentred(held, "", "", 5);
        ShowCentred("Unmount it to change disks. [Enter] goes on with this disk, [Esc] quits.", "", "", 7);
        State.LastKey = AskKey(DiskReadyKeys);
        if (State.LastKey == EscKey) QuitProgram();
        ClearRow(5);
        ClearRow(7);
        if (!DriveHeld(drive).Empty()) return;
        if (sameDrive) DiskMayChange(drive);
    }
    ShowCentred("Place TARGET disk in drive ", CharText(State.TargetDriveLetter), ":", 5);
    ShowCentred("  Press [Enter] when ready or [Esc] to quit.", "", "", 7);
    State.LastKey = AskKey(DiskReadyKeys);
    if (State.LastKey == EscKey) QuitProgram();
    ClearRow(5);
    ClearRow(7);
}

// The copy takes whole clusters, so a 1-byte file needs a free cluster: the
// clusters the size needs against the free ones.
uint8_t RoomFor(int64_t freeBytes) {
    if (freeBytes < 0) return 0;
    // Divided in 32 bits only (the DOS build has no 64-bit division); more
    // than 2 GiB free holds any source.
    if (freeBytes > INT32_MAX) freeBytes = INT32_MAX;
    int32_t free = static_cast<int32_t>(freeBytes);
    int32_t cluster = ClusterBytes(State.TargetDrive);
    if (cluster <= 0) return free >= State.SourceSize ? 1 : 0;
    int32_t needed = State.SourceSize / cluster + (State.SourceSize % cluster != 0 ? 1 : 0);
    // The file system's own index of the copy takes free clusters too.
    int32_t room = free / cluster - needed;
    return room >= 0 && IndexClusters(State.TargetDrive, needed) <= room ? 1 : 0;
}

uint8_t RoomForCopy() { return RoomFor(State.DiskFreeBytes); }

void CheckRoom() {
    State.DiskFreeBytes = FreeSpace(State.TargetDrive);
    if (RoomForCopy() == 1) return;
    ClearRow(9);
    ShowCentred(BellText(), "Not enough room to copy ", State.TargetPath, 9);
    ShowCentred("Insert another disk. Press a key when ready.", "", "", 11);
    DiskMayChange(static_cast<uint8_t>(TargetProbeDrive()));
    uint8_t held = ShowWhereHeld(13);
    ReadAnswerKey();
    ClearRow(9);
    ClearRow(11);
    if (held == 1) ClearRow(13);
}
