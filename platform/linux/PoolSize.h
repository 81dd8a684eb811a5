// The size of the memory pool when none is given.
#pragma once

#include <cstdint>

namespace host {

constexpr uint64_t LargestPool = 0x7FFFFFFF; // 2 GiB - 1: sizes are signed 32-bit

// The machine's available memory (MemAvailable), at most LargestPool.
uint64_t DefaultPoolBytes();

}  // namespace host
