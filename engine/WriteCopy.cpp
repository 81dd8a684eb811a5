#include "engine/WriteCopy.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "engine/MetadataReport.h"
#include "engine/VerifyCopy.h"
#include "platform/Platform.h"

namespace {

// Removes the temporary copy that did not become the target; 0 when it
// stays (a directory where nothing may be erased, say).
uint8_t RemoveTemporary() {
    (void)SetAttributes(State.TargetFile, 0);
    return EraseFile(State.TargetFile) == 0 ? 1 : 0;
}

// A temporary copy that could not be removed is said, with its name, on
// row 13, so the user knows what stays on the disk.
void ReportTemporaryKept(TextRef what) { ShowCentred(what, State.TargetFile.Name, "", 13); }

}  // namespace

// A step on the copy that fails ends the program with the runtime error
// report, except while the image is the only whole copy of the file (its
// source was erased to make room): then the copy is simply not made, and
// the image stays for another target. false when the step failed.
bool StepOk(uint16_t result) {
    if (result == 0) return true;
    if (State.ImageOnlyCopy != 1) Watch(result, "WriteTarget");
    return false;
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
    bool kept = false;

    if (created) {
        GuardPartialFile(State.TargetFile.Name);
        SetCursorShape(1);
        Spinner spinner = StartSpinner("Writing ...");
        // An empty image is its head alone: nothing is written.
        State.ImageCursor = State.ImageHead;
        const uint16_t most = RunRecords(State.SourceSize);
        while (State.ImageCursor->Next != nullptr) {
            // The blocks holding data that lie one after another from the
            // cursor on, a run at most, go to the file in one call.
            ImageBlock* last = State.ImageCursor;
            uint16_t count = 1;
            while (count < most && last->Next == last + 1 && last->Next->Next != nullptr) {
                last = last->Next;
                ++count;
            }
            uint16_t written = 0;
            // A record after a short one would only be short too.
            if (whole && !StepOk(WriteRecordRun(State.TargetFile, State.ImageCursor->Data, count, sizeof(ImageBlock),
                                                written)))
                whole = false;
            // Only the last record may fall short (its tail lies beyond the
            // end of the file); whether its part within the file reached the
            // disk is measured below.
            bool lastRecord = last->Next->Next == nullptr;
            if (written != count && !(lastRecord && written == count - 1)) whole = false;
            TurnSpinner(spinner);
            State.ImageCursor = last->Next;
        }
        if (!StepOk(CloseFile(State.TargetFile))) whole = false;
        bool open = StepOk(OpenFile(State.TargetFile, 1));
        if (!open) whole = false;
        // Every byte counts: the file, written from its start, must hold at
        // least SourceSize bytes before it is cut there. A truncate that
        // lengthened it would fill the missing bytes with zeros.
        int64_t reached = -1;
        if (open && !StepOk(FileSizeOf(State.TargetFile, reached))) whole = false;
        if (reached < State.SourceSize) whole = false;
        // A copy already known to be short is not cut, stamped or given
        // attributes: it is removed.
        if (whole && !(StepOk(SeekRecord(State.TargetFile, State.SourceSize)) && StepOk(TruncateFile(State.TargetFile))))
            whole = false;
        if (open && !StepOk(CloseFile(State.TargetFile))) whole = false;

        if (whole) {
            open = StepOk(OpenFile(State.TargetFile, 1));
            if (!open) whole = false;
        }
        if (whole) {
            (void)SetStamp(State.TargetFile, State.SourceStamp);
            // Measured while it is open anyway, before its attributes may
            // make it read-only.
            int64_t size = -1;
            if (!StepOk(FileSizeOf(State.TargetFile, size)) || size != State.SourceSize) whole = false;
            if (!StepOk(CloseFile(State.TargetFile))) whole = false;
            if (whole) (void)SetAttributes(State.TargetFile, State.SourceAttributes);
        }
        // Whatever failed above, the file is closed before it is removed.
        if (!whole) (void)CloseFile(State.TargetFile);

        // With --verify the temporary is read back before it replaces
        // anything, so a copy that reads back wrong never costs the file
        // that was there.
        if (whole) {
            VerifyCopy();
            if (State.CopyVerified != 1) whole = false;
        }
        if (whole) {
            // Replaces only the file the user agreed to replace (kept until
            // now); anything else found at the name stays, and the copy is
            // not made.
            State.IoStatus = RenameFile(State.TargetFile, State.TargetPath);
            renamed = State.IoStatus == 0;
        }
        // Not renamed: removed now, and should that fail, by the guard as
        // the program ends after the warning.
        if (renamed)
            ReleasePartialFileGuard();
        else
            kept = RemoveTemporary() == 0;
    }

    ClearRow(9);
    SetCursorShape(0);
    if (created && TemporaryLeftBehind() == 1) {
        // An earlier run's temporary in that directory could not be removed,
        // or the file the copy replaced stays under the temporary's name.
        ShowCentred(BellText(), "An old temporary copy stays in ", State.TargetDir, 13);
        ShowCentred("Press a key to continue...", "", "", 15);
        ReadAnswerKey();
        ClearRow(13);
        ClearRow(15);
    }
    // It is the target from then on, even when the disk did not confirm
    // its new directory entry: that is said, and the image stays in memory
    // for another copy.
    State.CopyFailed = renamed ? 0 : 1;
    // The file in memory has a whole copy on a disk again.
    if (renamed) State.ImageOnlyCopy = 0;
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
    if (kept) ReportTemporaryKept("Could not remove ");
    if (State.ImageOnlyCopy == 1) {
        // The source is gone: the image is the only whole copy, so it is
        // kept, and the user is asked for another target (another disk).
        ShowCentred("The file is still in memory: copy it to another disk.", "", "", 11);
        ShowCentred("Press a key to continue...", "", "", 15);
        ReadAnswerKey();
        ClearRow(9);
        ClearRow(11);
        ClearRow(13);
        ClearRow(15);
        return;
    }
    ShowCentred("Press a key to quit.", "", "", 11);
    FlushKeyboard();
    State.LastKey = ReadKey();
    QuitProgram();
}
