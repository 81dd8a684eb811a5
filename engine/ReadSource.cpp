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

// Through local pointers, so the compiler need not fetch the cursor from the
// state record again after every byte it stores.
void CopyBlock(uint8_t* to, const uint8_t* from) {
    for (int i = 0; i < ImageBlockBytes; ++i) to[i] = from[i];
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
    for (;;) {
        Watch(AtEndOfFile(State.SourceFile, atEnd), "ReadSource");
        // Never read past the size CheckMemory measured: the image was given
        // room for that much, and a file that grew is caught below.
        if (atEnd == 1 || total >= State.SourceSize) break;
        uint16_t records = 0;
        uint32_t bytes = 0;
        State.IoStatus = ReadRecords(State.SourceFile, State.BlockBuffer, 1, records, bytes);
        if (State.IoStatus != 0) {
            AbandonImage(true);
            return;
        }
        if (bytes == 0) break; // the file shrank meanwhile; caught below
        TurnSpinner(spinner);
        ShowProgress(State.SourcePath, State.SourceSize);
        CopyBlock(State.ImageCursor->Data, State.BlockBuffer);
        ImageBlock* next = NewBlock();
        State.ImageCursor->Next = next;
        State.ImageCursor = next;
        total += bytes;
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
