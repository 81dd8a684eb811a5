#include "engine/WriteCopy.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "engine/MetadataReport.h"
#include "engine/VerifyCopy.h"
#include "platform/Platform.h"

namespace {

// Removes the temporary copy that did not become the target.
void RemoveTemporary() {
    (void)SetAttributes(State.TargetFile, 0);
    (void)EraseFile(State.TargetFile);
}

}  // namespace

// The copy is written under a temporary name, so nothing is created or
// emptied here any more. Nor is the disk probed again: the driver's target
// checks probed it last, with no prompt since at which another disk could
// have been put in.
void CreateTarget() {
    SetCursorShape(0);
    State.DiskProtected = 0;
    SetCursorShape(1);
}

// The image goes into a temporary file in the target's directory, which
// takes the target's name only when it is whole, cut to size, stamped, given
// its attributes and flushed. Until then the target's name holds what it
// held; whatever ends the program removes the temporary (an exit guard), and
// one left by a killed run is removed by the next copy into that directory.
void WriteTarget() {
    SetCursorShape(0);
    SetOpenMode(OpenReadWrite);
    // The directory with its backslash (creating the directories takes it off).
    ShortText<67> dir = State.TargetDir;
    if (dir.Last() != '\\') dir.Push('\\');
    State.IoStatus = CreateTempFile(State.TargetFile, dir, ImageBlockBytes);
    bool created = State.IoStatus == 0;
    bool whole = created;
    bool renamed = false;

    if (created) {
        GuardPartialFile(State.TargetFile.Name);
        SetCursorShape(1);
        Spinner spinner = StartSpinner("Writing ...");
        // An empty image is its head alone: nothing is written.
        State.ImageCursor = State.ImageHead;
        while (State.ImageCursor->Next != nullptr) {
            uint16_t written = 0;
            // A record after a short one would only be short too.
            if (whole) Watch(WriteRecords(State.TargetFile, State.ImageCursor->Data, 1, written), "WriteTarget");
            // Only the last record may fall short (its tail lies beyond the
            // end of the file); whether its part within the file reached the
            // disk is measured below.
            bool lastRecord = State.ImageCursor->Next->Next == nullptr;
            if (written != 1 && !lastRecord) whole = false;
            TurnSpinner(spinner);
            State.ImageCursor = State.ImageCursor->Next;
        }
        Watch(CloseFile(State.TargetFile), "WriteTarget");
        Watch(OpenFile(State.TargetFile, 1), "WriteTarget");
        // Every byte counts: the file, written from its start, must hold at
        // least SourceSize bytes before it is cut there. A truncate that
        // lengthened it would fill the missing bytes with zeros.
        int64_t reached = -1;
        Watch(FileSizeOf(State.TargetFile, reached), "WriteTarget");
        if (reached < State.SourceSize) whole = false;
        // A copy already known to be short is not cut, stamped or given
        // attributes: it is removed.
        if (whole) {
            Watch(SeekRecord(State.TargetFile, State.SourceSize), "WriteTarget");
            Watch(TruncateFile(State.TargetFile), "WriteTarget");
        }
        Watch(CloseFile(State.TargetFile), "WriteTarget");

        if (whole) {
            Watch(OpenFile(State.TargetFile, 1), "WriteTarget");
            State.SourceStamp = PackStamp(State.SourceStampFields);
            (void)SetStamp(State.TargetFile, State.SourceStamp);
            // Measured while it is open anyway, before its attributes may
            // make it read-only.
            int64_t size = -1;
            Watch(FileSizeOf(State.TargetFile, size), "WriteTarget");
            if (size != State.SourceSize) whole = false;
            Watch(CloseFile(State.TargetFile), "WriteTarget");
            (void)SetAttributes(State.TargetFile, State.SourceAttributes);
        }

        // With --verify the temporary is read back before it replaces
        // anything, so a copy that reads back wrong never costs the file
        // that was there.
        if (whole) {
            VerifyCopy();
            if (State.CopyVerified != 1) whole = false;
        }
        if (whole) {
            // Replaces only the file the user agreed to replace (kept until
            // now when it is the image's own source); anything else found at
            // the name stays, and the copy is not made.
            State.IoStatus = RenameFile(State.TargetFile, State.TargetPath);
            renamed = State.IoStatus == 0;
        }
        // Not renamed: removed now, and should that fail, by the guard as
        // the program ends after the warning.
        if (renamed)
            ReleasePartialFileGuard();
        else
            RemoveTemporary();
    }

    ClearRow(9);
    SetCursorShape(0);
    // A rename that returned 0 has put the whole copy under its name, on the
    // medium: that is the test of a copy now.
    // It is the target from then on, even when the disk did not confirm
    // its new directory entry: that is said, and the image stays in memory
    // for another copy.
    if (renamed && RenameConfirmed() == 1) {
        ShowCentred("File copied.", "", "", 9);
        ReportMetadataNotKept();
        Delay(1000);
        ClearRow(9);
        return;
    }
    if (renamed) {
        ShowCentred(BellText(), "File copied, but the disk did not confirm it.", "", 9);
        ShowCentred("Check the disk. Press a key to continue...", "", "", 11);
        ReadAnswerKey();
        ClearRow(9);
        ClearRow(11);
        return;
    }
    ShowCentred(BellText(), "W A R N I N G  >>>> File not copied.", "", 9);
    ShowCentred("Press a key to quit.", "", "", 11);
    FlushKeyboard();
    State.LastKey = ReadKey();
    QuitProgram();
}
