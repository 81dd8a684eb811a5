#include "engine/WriteCopy.h"

#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "engine/VerifyCopy.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"
#include "target/DiskReadiness.h"

namespace {

// Removes what was written of a copy that is not whole.
void RemoveIncompleteCopy() {
    BindName(State.TargetFile, State.TargetPath);
    (void)SetAttributes(State.TargetFile, 0);
    (void)EraseFile(State.TargetFile);
}

}  // namespace

void CreateTarget() {
    SetCursorShape(0);
    State.DiskProtected = 0;
    if (FileExists(State.TargetPath) && State.ReplaceWanted == 1) {
        State.ProbeDrive = TargetProbeDrive();
        ProbeWriteProtect(State.ProbeDrive);
        ClassifyProbe();
        if (State.DiskProtected == 1) AskUnprotect();
        if (State.DiskProtected == 0) {
            BindName(State.TargetFile, State.TargetPath);
            State.IoStatus = CreateFile(State.TargetFile, ImageBlockBytes);
            // Nothing uses this file again before WriteTarget creates it
            // anew, so it is closed at once rather than left open.
            if (State.IoStatus == 0) Watch(CloseFile(State.TargetFile), "CreateTarget");
        }
    }
    SetCursorShape(1);
}

void WriteTarget() {
    SetCursorShape(0);
    BindName(State.TargetFile, State.TargetPath);
    SetOpenMode(OpenReadWrite);
    // A file of this name may already be here (another disk put in after the
    // replace question): it is written over. Its attributes come back if it
    // cannot be.
    uint16_t earlierAttributes = 0;
    bool existed = FileExists(State.TargetPath);
    if (existed && GetAttributes(State.TargetFile, earlierAttributes) != 0) existed = false;
    (void)SetAttributes(State.TargetFile, 0);
    State.IoStatus = CreateFile(State.TargetFile, ImageBlockBytes);
    bool created = State.IoStatus == 0;
    bool whole = created;
    bool sizeRight = false;

    if (created) {
        // Until it has been checked, whatever ends the program removes it.
        GuardPartialFile(State.TargetPath);
        int spinner = 1;
        SetCursorShape(1);
        ShowCentred("Writing ...", "", "", 9);
        uint8_t spinnerColumn = CursorColumn();
        uint8_t spinnerRow = CursorRow();
        if (State.ImageCursor != State.ImageHead) {
            State.ImageCursor = State.ImageHead;
            while (State.ImageCursor->Next != nullptr) {
                uint16_t written = 0;
                Watch(WriteRecords(State.TargetFile, State.ImageCursor->Data, 1, written), "WriteTarget");
                // Only the last record may fall short (its tail lies beyond
                // the end of the file); any other short record means a disk
                // that filled up.
                bool lastRecord = State.ImageCursor->Next->Next == nullptr;
                if (written != 1 && !lastRecord) whole = false;
                PlaceCursor(spinnerColumn, spinnerRow);
                WriteChar(SpinnerChars[spinner]);
                spinner = spinner == 1 ? 2 : 1;
                State.ImageCursor = State.ImageCursor->Next;
            }
        }
        Watch(CloseFile(State.TargetFile), "WriteTarget");
        Watch(OpenFile(State.TargetFile, 1), "WriteTarget");
        Watch(SeekRecord(State.TargetFile, State.SourceSize), "WriteTarget");
        Watch(TruncateFile(State.TargetFile), "WriteTarget");
        Watch(CloseFile(State.TargetFile), "WriteTarget");

        Watch(OpenFile(State.TargetFile, 1), "WriteTarget");
        State.SourceStamp = PackStamp(State.SourceStampFields);
        (void)SetStamp(State.TargetFile, State.SourceStamp);
        // Measured while it is open anyway, before its attributes may make it
        // read-only.
        int64_t size = -1;
        Watch(FileSizeOf(State.TargetFile, size), "WriteTarget");
        sizeRight = size == State.SourceSize;
        Watch(CloseFile(State.TargetFile), "WriteTarget");
        (void)SetAttributes(State.TargetFile, State.SourceAttributes);
    } else if (existed) {
        (void)SetAttributes(State.TargetFile, earlierAttributes);
    }

    ClearRow(9);
    SetCursorShape(0);
    if (whole && sizeRight) VerifyCopy();
    // "File copied." only for a copy that is whole: created, every record
    // but the last written in full, exactly the source's size, and (with
    // --verify) read back as the image.
    if (whole && sizeRight && State.CopyVerified == 1 && FileExists(State.TargetPath)) {
        ReleasePartialFileGuard();
        ShowCentred("File copied.", "", "", 9);
        Delay(1000);
        ClearRow(9);
        return;
    }
    if (created) RemoveIncompleteCopy();
    ReleasePartialFileGuard();
    ShowCentred(BellText(), "W A R N I N G  >>>> File not copied.", "", 9);
    ShowCentred("Press a key to quit.", "", "", 11);
    FlushKeyboard();
    State.LastKey = ReadKey();
    QuitProgram();
}
