#include "engine/WriteCopy.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "engine/MetadataReport.h"
#include "engine/VerifyCopy.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"

// A step on the copy that fails ends the program with the runtime error
// report, except while the image is the only whole copy of the file (its
// source was erased to make room): then the copy is simply not made, and
// the image stays for another target. false when the step failed.
bool StepOk(uint16_t result) {
    if (result == 0) return true;
    if (State.ImageOnlyCopy != 1) Watch(result, "WriteTarget");
    return false;
}

namespace {

// The copy's steps: write, cut, give metadata, commit. Each takes whether
// the copy is still whole and says whether it stays so; a copy known to be
// short goes through what is left only as far as closing it.

// The image into the temporary (just created), in runs of the blocks that
// lie one after another, the spinner turning. false when a record fell
// short.
bool WriteImage(Spinner& spinner) {
    bool whole = true;
    // An empty image is its head alone: nothing is written.
    State.ImageCursor = State.ImageHead;
    const uint16_t most = RunRecords(State.SourceSize);
    while (State.ImageCursor->Next != nullptr) {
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
        // disk is measured when the copy is cut.
        bool lastRecord = last->Next->Next == nullptr;
        if (written != count && !(lastRecord && written == count - 1)) whole = false;
        TurnSpinner(spinner);
        ShowProgress(State.TargetPath, State.SourceSize);
        State.ImageCursor = last->Next;
    }
    return whole;
}

// Closed, opened again and cut to the source's size. Every byte counts: the
// file, written from its start, must hold at least SourceSize bytes before
// it is cut there (a truncate that lengthened it would fill the missing
// bytes with zeros). A copy already known to be short is not cut.
bool CutToSize(bool whole) {
    if (!StepOk(CloseFile(State.TargetFile))) whole = false;
    bool open = StepOk(OpenFile(State.TargetFile, 1));
    if (!open) whole = false;
    int64_t reached = -1;
    if (open && !StepOk(FileSizeOf(State.TargetFile, reached))) whole = false;
    if (reached < State.SourceSize) whole = false;
    if (whole && !(StepOk(SeekRecord(State.TargetFile, State.SourceSize)) && StepOk(TruncateFile(State.TargetFile))))
        whole = false;
    if (open && !StepOk(CloseFile(State.TargetFile))) whole = false;
    return whole;
}

// The source's date and time, then its attributes, last because they may
// make the copy read-only; its size is measured once more while it is open.
bool GiveMetadata(bool whole) {
    if (!whole) return false;
    if (!StepOk(OpenFile(State.TargetFile, 1))) return false;
    (void)SetStamp(State.TargetFile, State.SourceStamp);
    int64_t size = -1;
    if (!StepOk(FileSizeOf(State.TargetFile, size)) || size != State.SourceSize) whole = false;
    if (!StepOk(CloseFile(State.TargetFile))) whole = false;
    if (whole) (void)SetAttributes(State.TargetFile, State.SourceAttributes);
    return whole;
}

// How a copy ends; each outcome has its rows and its key in Endings below.
enum Outcome : uint8_t { Copied, CopiedUnconfirmed, NotCopiedImageKept, NotCopied };

// A whole copy is read back first where --verify asks for it (still as the
// temporary, so a copy that reads back wrong never costs the file that was
// there), then takes the target's name, which replaces only the file the
// user agreed to replace (kept until now). A copy that does not take it is
// removed now, and should that fail (kept), by the guard as the program
// ends after the warning; why it was not made goes to `why`.
Outcome Commit(bool whole, bool& kept, Text255& why) {
    // Whatever failed before, the file is closed before it is removed.
    if (!whole) (void)CloseFile(State.TargetFile);
    bool readBackDiffers = false;
    if (whole) {
        VerifyCopy();
        if (State.CopyVerified != 1) {
            whole = false;
            readBackDiffers = true;
        }
    }
    if (whole) {
        uint8_t oldThere = FileExists(State.TargetPath) ? 1 : 0;
        State.IoStatus = RenameFile(State.TargetFile, State.TargetPath);
        if (State.IoStatus == 0) {
            ReleasePartialFileGuard();
            return RenameConfirmed() == 1 ? Copied : CopiedUnconfirmed;
        }
        // A rename that failed after the file at the name was erased
        // (MS-DOS erases it first) leaves the image as the only whole copy:
        // it is kept for another disk.
        if (oldThere == 1 && !FileExists(State.TargetPath)) State.ImageOnlyCopy = 1;
    }
    // Why, as the platform saw it, before the removal below.
    if (readBackDiffers)
        why.Set("The copy did not read back from the disk as the file in memory.");
    else
        why = CopyTrouble();
    (void)SetAttributes(State.TargetFile, 0);
    // Kept: a directory where nothing may be erased, say. One whose name is
    // not there at all (a rename that lost its entry) stays nowhere.
    uint16_t erased = EraseFile(State.TargetFile);
    kept = erased != 0 && erased != DosFileNotFound;
    // Gone: nothing is left for the guard, which would otherwise remove
    // whatever comes to that name before the program ends.
    if (!kept) ReleasePartialFileGuard();
    return NotCopied;
}

// The rows that end a copy, by outcome: row 9 (after the bell, but for a
// copy made), whether row 10 says why the copy was not made, row 11, row
// 15, the key that ends it, and the rows cleared after the key.
enum EndKey : uint8_t { NoKey, KeyGoesOn, KeyQuits };
struct Ending {
    bool Bell;
    const char* Row9;
    bool Why;
    const char* Row11;
    const char* Row15;
    EndKey Key;
    uint8_t Cleared[5]; // 0 ends the list
};
const Ending Endings[] = {
    // Copied: a second to read it; "Not kept on this disk: ..." may follow.
    {false, "File copied.", false, "", "", NoKey, {9}},
    // The copy is the target from then on, even when the disk did not
    // confirm its new directory entry: that is said, and the image stays in
    // memory for another copy.
    {true, "File copied, but the disk did not confirm it.", false, "Check the disk. Press a key to continue...", "",
     KeyGoesOn, {9, 11}},
    // The source is gone: the image is the only whole copy, so it is kept,
    // and the user is asked for another target (another disk).
    {true, "W A R N I N G  >>>> File not copied.", true, "The file is still in memory: copy it to another disk.",
     "Press a key to continue...", KeyGoesOn, {9, 10, 11, 13, 15}},
    {true, "W A R N I N G  >>>> File not copied.", true, "Press a key to quit.", "", KeyQuits, {}},
};

// An earlier run's temporary in the target's directory could not be
// removed, or the file the copy replaced stays under the temporary's name.
void ReportOldTemporary() {
    if (TemporaryLeftBehind() == 1) ReportAndWait("An old temporary copy stays in ", State.TargetDir, 13);
}

}  // namespace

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
    // The spinner's row is up while the temporary's name is found, too.
    SetCursorShape(1);
    Spinner spinner = StartSpinner("Writing ...");
    State.IoStatus = CreateTempFile(State.TargetFile, dir, ImageBlockBytes);
    const bool created = State.IoStatus == 0;
    Outcome outcome = NotCopied;
    bool kept = false;
    Text255 why;
    why.Clear();
    if (created) {
        GuardPartialFile(State.TargetFile.Name);
        outcome = Commit(GiveMetadata(CutToSize(WriteImage(spinner))), kept, why);
    } else {
        why = CopyTrouble();
    }
    ClearRow(9);
    SetCursorShape(0);
    if (created) ReportOldTemporary();

    const bool made = outcome == Copied || outcome == CopiedUnconfirmed;
    State.CopyFailed = made ? 0 : 1;
    // The file in memory has a whole copy on a disk again.
    if (made) State.ImageOnlyCopy = 0;
    if (!made && State.ImageOnlyCopy == 1) outcome = NotCopiedImageKept;

    const Ending& end = Endings[outcome];
    if (end.Bell)
        ShowCentred(BellText(), end.Row9, "", 9);
    else
        ShowCentred(end.Row9, "", "", 9);
    // Why, on a row of its own.
    if (end.Why && !why.Empty()) ShowCentred(why, "", "", 10);
    // A temporary that could not be removed is named, so the user knows
    // what stays on the disk.
    if (kept) ShowCentred("Could not remove ", State.TargetFile.Name, "", 13);
    if (end.Key == NoKey) {
        ReportMetadataNotKept();
        Delay(1000);
    } else {
        ShowCentred(end.Row11, "", "", 11);
        if (end.Row15[0] != 0) ShowCentred(end.Row15, "", "", 15);
        ReadAnswerKey();
        if (end.Key == KeyQuits) QuitProgram();
    }
    for (uint8_t row : end.Cleared)
        if (row != 0) ClearRow(row);
}
