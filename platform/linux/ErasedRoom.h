// The room that erasing a file surely gives back (see ErasedRoom.cpp).
#pragma once

#include <cstdint>

namespace host {

// The bytes that erasing the open file fd (its one name) surely frees on its
// disk: 0 where that cannot be counted on.
int64_t BytesAnEraseFrees(int fd);

}  // namespace host
