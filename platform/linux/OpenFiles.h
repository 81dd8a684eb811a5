// The host files behind the program's file variables, shared by the modules
// that open and close them (Files.cpp), move their records (RecordIo.cpp)
// and stamp them (Stamps.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace host {

// Reads and writes go through a buffer of this size.
constexpr size_t FileBufferBytes = size_t{1} << 20;

enum class BufferUse { None, Reading, Writing };

struct OpenHostFile {
    bool InUse = false;
    int Fd = -1;
    bool CanRead = false;
    bool CanWrite = false;
    bool Device = false;      // the null device
    bool Written = false;     // written, truncated or stamped: flushed to its medium at close
    uint16_t StickyError = 0; // a buffered write that was acknowledged could not be flushed
    std::string Parent;       // host directory of the file, flushed with it
    int64_t Position = 0;     // in bytes
    bool ReadBack = false;    // opened by OpenReadBack: a copy read back from its medium

    std::unique_ptr<unsigned char[]> Buffer;
    BufferUse Use = BufferUse::None;
    int64_t BufferStart = 0; // file offset of Buffer[0]
    size_t BufferLength = 0; // bytes read ahead, or bytes waiting to be written
};

// The open host file of a variable, or nullptr when the variable is not open.
OpenHostFile* OpenFileOf(const FileVar& file);

// Writes out what waits in the buffer and drops what was read ahead. 0, or
// the error of this or an earlier flush (which stays with the file).
uint16_t SettleFile(OpenHostFile& open);

// Record size 0 stands for the 128-byte record of an untyped file.
inline int64_t RecordBytes(const FileVar& file) { return file.RecordSize == 0 ? 128 : file.RecordSize; }

}  // namespace host
