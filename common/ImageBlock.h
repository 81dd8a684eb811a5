// The source held in memory: a singly linked chain of ImageBlock nodes in the
// memory pool, each 1024 data bytes followed by the link to the next node.
// After reading, every node holding data has a successor and the chain ends
// with one node holding none.
#pragma once

#include <cstdint>

constexpr int ImageBlockBytes = 1024;

struct ImageBlock {
    uint8_t Data[ImageBlockBytes];
    ImageBlock* Next;
};

// The records read or written in one call for a file of `size` bytes:
// blocks that lie one after another go between the file and the image in one
// call, up to a MiB of them, but few enough that the spinner, which turns
// once a call, still turns some 256 times in a file (one record a call for a
// file under 256 KiB).
inline uint16_t RunRecords(int32_t size) {
    uint32_t records = static_cast<uint32_t>(size) / (256 * ImageBlockBytes);
    return static_cast<uint16_t>(records < 1 ? 1 : records > 1024 ? 1024 : records);
}

// The progress characters, index 1 the slash, index 2 the backslash.
constexpr unsigned char SpinnerChars[3] = {0, '/', '\\'};
