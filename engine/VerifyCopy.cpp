#include "engine/VerifyCopy.h"

#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "platform/Platform.h"

namespace {

// True when the first `bytes` bytes of the two blocks are the same. Without
// an early exit, so that the compiler can compare many bytes at a time.
bool SameBytes(const uint8_t* copy, const uint8_t* image, uint32_t bytes) {
    uint8_t difference = 0;
    for (uint32_t i = 0; i < bytes; ++i) difference |= static_cast<uint8_t>(copy[i] ^ image[i]);
    return difference == 0;
}

// Reads the copy block by block against the image; true when every byte
// matched and the copy ends where the source ends.
bool CopyMatchesImage(Spinner& spinner) {
    int64_t remaining = State.SourceSize;
    State.ImageCursor = State.ImageHead;
    while (State.ImageCursor->Next != nullptr) {
        uint16_t records = 0;
        uint32_t bytes = 0;
        State.IoStatus = ReadRecords(State.TargetFile, State.BlockBuffer, 1, records, bytes);
        if (State.IoStatus != 0) return false;
        uint32_t expected = remaining < ImageBlockBytes ? static_cast<uint32_t>(remaining) : ImageBlockBytes;
        if (bytes != expected || !SameBytes(State.BlockBuffer, State.ImageCursor->Data, expected)) return false;
        remaining -= expected;
        TurnSpinner(spinner);
        ShowProgress(State.TargetPath, State.SourceSize);
        State.ImageCursor = State.ImageCursor->Next;
    }
    // Nothing may follow the source's last byte.
    uint8_t atEnd = 0;
    State.IoStatus = AtEndOfFile(State.TargetFile, atEnd);
    return State.IoStatus == 0 && atEnd == 1 && remaining == 0;
}

}  // namespace

void VerifyCopy() {
    State.CopyVerified = 1;
    if (VerifyWanted() != 1) return;
    State.CopyVerified = 0;

    ClearRow(9);
    SetCursorShape(1);
    Spinner spinner = StartSpinner("Verifying ...");

    // TargetFile is bound to the copy just written and closed.
    State.IoStatus = OpenReadBack(State.TargetFile, ImageBlockBytes);
    if (State.IoStatus == 0) {
        // The copy was flushed: what the system still holds of it goes, so
        // that the blocks come from the disk where the system allows it.
        (void)DropCachedData(State.TargetFile);
        if (CopyMatchesImage(spinner)) State.CopyVerified = 1;
        // Read only: closing it writes nothing, and a failure here says
        // nothing about the copy.
        (void)CloseFile(State.TargetFile);
    }
    // The image is left as reading left it, ready for another copy.
    while (State.ImageCursor->Next != nullptr) State.ImageCursor = State.ImageCursor->Next;

    ClearRow(9);
    SetCursorShape(0);
}
