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

void AskUnprotect() {
    ShowCentred(BellText(), "Disk is protected.", "", 7);
    ShowCentred("Remove protection or replace disk.", "", "", 9);
    ShowCentred("Press a key when ready.", " [Esc] to Quit", "", 11);
    ReadAnswerKey();
    ClearRow(7);
    ClearRow(9);
    ClearRow(11);
}

void ReportUnknownDrive() { ReportAndWait("Unknown drive - ", CharText(State.TargetDriveLetter), 7); }

void AskTargetDisk() {
    SetCursorShape(0);
    if (State.FixedDisk == 1) return;
    ShowCentred("Place TARGET disk in drive ", CharText(State.TargetDriveLetter), ":", 5);
    ShowCentred("  Press [Enter] when ready or [Esc] to quit.", "", "", 7);
    State.LastKey = ReadKeyOf(DiskReadyKeys);
    if (State.LastKey == EscKey) QuitProgram();
    ClearRow(5);
    ClearRow(7);
}

void CheckRoom() {
    State.DiskFreeBytes = FreeSpace(State.TargetDrive);
    if (State.DiskFreeBytes >= State.SourceSize) return;
    ClearRow(9);
    ShowCentred(BellText(), "Not enough room to copy ", State.TargetPath, 9);
    ShowCentred("Insert another disk. Press a key when ready.", "", "", 11);
    ReadAnswerKey();
    ClearRow(9);
    ClearRow(11);
}
