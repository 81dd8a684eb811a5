#include "source/SourceInspection.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"

namespace {

// CheckMemory's own file variable.
FileVar SizeProbeFile;

// The largest source, plus one, whose whole image fits in a free block of
// `bytes`: one ImageBlock (data and link) for every 1024 bytes or part of
// them, and the empty block that ends the chain. So "MemoryAvailable >
// SourceSize" means exactly "the image fits", with no boundary case left
// over for the driver to repeat.
int32_t RoomForSource(int32_t bytes) {
    int64_t blocks = bytes / static_cast<int64_t>(sizeof(ImageBlock));
    if (blocks < 1) return 0; // not even the empty end block: nothing fits
    return static_cast<int32_t>((blocks - 1) * ImageBlockBytes + 1);
}

}  // namespace

void InspectSource() {
    SetCursorShape(0);
    if (!FileExists(State.SourcePath)) {
        // Gone since it was checked: CheckMemory reports it.
        State.IoStatus = DosFileNotFound;
    } else {
        BindName(State.SourceFile, State.SourcePath);
        SetOpenMode(OpenReadOnly);
        if (GetAttributes(State.SourceFile, State.SourceAttributes) != 0) State.SourceAttributes = 0;
        // The source's attributes are not cleared for the reading: a file
        // opened for reading only needs none cleared, and the source stays
        // exactly as it is, whatever ends the program.
        for (;;) {
            State.IoStatus = OpenFile(State.SourceFile, 1);
            if (State.IoStatus == 0) {
                State.DiskProtected = 0;
                if (GetStamp(State.SourceFile, State.SourceStamp) != 0) State.SourceStamp = 0;
                Watch(CloseFile(State.SourceFile), "InspectSource");
                break;
            }
            if (State.IoStatus != DosWriteProtected) break; // CheckMemory reports it
            State.DiskProtected = 1;
            AskRemoveProtection();
            // Open again once the protection is off, so the date and time
            // the copy receives are this file's own.
        }
    }
    SetCursorShape(1);
}

void AskRemoveProtection() {
    SetCursorShape(0);
    ClearRow(5);
    ClearRow(7);
    ClearRow(9);
    ShowCentred(BellText(), "Disk is write-protected.", "", 5);
    ShowCentred("Remove the protection and press a key when ready.", "", "", 7);
    ShowCentred("Or press [Esc] to quit.", "", "", 9);
    ReadAnswerKey();
    ClearRow(5);
    ClearRow(7);
    ClearRow(9);
    SetCursorShape(1);
}

void ReportUnreadableSource() {
    SetCursorShape(0);
    ClearRow(9);
    ReportAndWait("Can't read ", State.SourcePath);
    // Ask for a name next time, even for a name from the command line.
    State.SourcePreset = 0;
}

void CheckMemory() {
    SetCursorShape(0);
    // InspectSource could not open the source, or now CheckMemory cannot:
    // no copy from it.
    if (State.IoStatus == 0) {
        BindName(SizeProbeFile, State.SourcePath);
        State.IoStatus = OpenFile(SizeProbeFile, 1);
    }
    if (State.IoStatus != 0) {
        ReportUnreadableSource();
        State.MemoryAvailable = 0;
        State.SourceSize = 0;
        return;
    }
    State.MemoryAvailable = RoomForSource(LargestFreeBlock());
    int64_t size = 0;
    Watch(FileSizeOf(SizeProbeFile, size), "CheckMemory");
    // A size beyond the signed 32-bit range cannot be held, nor read.
    State.SourceSize = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    if (!(State.MemoryAvailable > State.SourceSize)) {
        ShowCentredLine(BellText(), "Not enough memory.", "", 9);
        ShowCentred("Press a key to continue...", "", "", 11);
        Watch(CloseFile(SizeProbeFile), "CheckMemory");
        ReadAnswerKey();
        ClearRow(9);
        ClearRow(11);
        // The same name would only be refused again: ask for another.
        State.SourcePreset = 0;
        return;
    }
    Watch(CloseFile(SizeProbeFile), "CheckMemory");
}
