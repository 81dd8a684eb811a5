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

// The progress characters, index 1 the slash, index 2 the backslash.
constexpr unsigned char SpinnerChars[3] = {0, '/', '\\'};
