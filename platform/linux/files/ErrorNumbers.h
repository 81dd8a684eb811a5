// Host errors as MS-DOS error numbers.
#pragma once

#include <cstdint>

namespace host {

// What the failing call was doing: an I/O error is a read fault (161) while
// reading, a write fault (160) while writing, another I/O error (162) else;
// a missing name is a missing file (2), except on the way to a name, where it
// is a missing directory (3).
enum class IoKind { Read, Write, Other, Directory };

uint16_t DosErrorOf(int error, IoKind kind);

}  // namespace host
