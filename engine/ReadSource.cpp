#include "engine/ReadSource.h"

#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "platform/Platform.h"
#include "source/SourceInspection.h"

namespace {

ImageBlock* NewBlock() {
    ImageBlock* block = static_cast<ImageBlock*>(AllocatePool(sizeof(ImageBlock)));
    block->Next = nullptr;
    return block;
}

// Links blocks after the cursor, the empty block that ends the chain, while
// they lie one after another in memory from the cursor on, until `most` do;
// the chain then ends with one empty block beyond them, `after`. Returns
// how many lie one after another, the cursor first.
uint16_t LinkRun(uint16_t most, ImageBlock*& after) {
    ImageBlock* last = State.ImageCursor;
    uint16_t count = 1;
    for (;;) {
        after = NewBlock();
        last->Next = after;
        if (count == most || after != last + 1) return count;
        last = after;
        ++count;
    }
}

// The source could not be read whole: no copy may come from this image.
void AbandonImage(bool fileOpen) {
    if (fileOpen) (void)CloseFile(State.SourceFile);
    ReleaseImage();
    ReportUnreadableSource();
}

}  // namespace

void ReleaseImage() {
    if (State.ImageHead != nullptr) ReleasePool(State.HeapMark);
    State.ImageHead = nullptr;
    State.ImageCursor = nullptr;
}

void ReadSource() {
    State.ImageComplete = 0;
    State.HeapMark = MarkPool();
    State.ImageHead = NewBlock();
    State.ImageCursor = State.ImageHead;

    ClearRow(9);
    SetCursorShape(1);
    Spinner spinner = StartSpinner("Reading ...");

    BindName(State.SourceFile, State.SourcePath);
    SetOpenMode(OpenReadOnly);
    State.IoStatus = OpenFile(State.SourceFile, ImageBlockBytes);
    if (State.IoStatus != 0) {
        AbandonImage(false);
        return;
    }

    int64_t total = 0;
    uint8_t atEnd = 0;
    const uint16_t most = RunRecords(State.SourceSize);
    // The records of the measured size not yet read (the last may be short).
    uint32_t left = (static_cast<uint32_t>(State.SourceSize) + ImageBlockBytes - 1) / ImageBlockBytes;
    for (;;) {
        Watch(AtEndOfFile(State.SourceFile, atEnd), "ReadSource");
        // Never read past the size CheckMemory measured: the image was given
        // room for that much, and a file that grew is caught below.
        if (atEnd == 1 || left == 0) break;
        // The records still to come, a run of them at most, go straight
        // into the image's blocks.
        ImageBlock* after = nullptr;
        uint16_t count = LinkRun(left < most ? static_cast<uint16_t>(left) : most, after);
        uint16_t records = 0;
        uint32_t bytes = 0;
        State.IoStatus =
            ReadRecordRun(State.SourceFile, State.ImageCursor->Data, count, sizeof(ImageBlock), records, bytes);
        if (State.IoStatus != 0) {
            AbandonImage(true);
            return;
        }
        TurnSpinner(spinner);
        ShowProgress(State.SourcePath, State.SourceSize);
        State.ImageCursor = after;
        total += bytes;
        left -= count;
        // Short before the measured size's last record: the file shrank
        // meanwhile (caught below), and no later read may leave blocks
        // unfilled before its bytes.
        if (records != count && left != 0) break;
    }

    // The image must hold exactly the bytes that were measured, and the file
    // must end there: a file that changed size while it was read gives no
    // copy. (A loop that stopped on a read of nothing fell short of the size.)
    if (total != State.SourceSize || atEnd != 1) {
        State.IoStatus = DosReadFault;
        AbandonImage(true);
        return;
    }
    // The end is confirmed by a read that gets nothing: a file whose size
    // says less than it holds (a device, a file of /proc) gives no copy, and
    // the platform fails this read for a file that changed while it was read.
    uint16_t records = 0;
    uint32_t bytes = 0;
    State.IoStatus = ReadRecords(State.SourceFile, State.BlockBuffer, 1, records, bytes);
    if (State.IoStatus == 0 && bytes != 0) State.IoStatus = DosReadFault;
    if (State.IoStatus != 0) {
        AbandonImage(true);
        return;
    }
    Watch(CloseFile(State.SourceFile), "ReadSource");
    State.ImageComplete = 1;
    ClearRow(9);
    SetCursorShape(0);
}
