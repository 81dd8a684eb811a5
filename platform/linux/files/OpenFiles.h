// The host files behind the program's file variables, shared by the modules
// that open and close them (Opening.cpp), move their records (RecordIo.cpp)
// and stamp them (Stamps.cpp).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/files/DirHandles.h"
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
    std::string Path;         // host path it was opened by
    DirHandle ParentDir;      // that directory as it was found, when it was
    std::string HostName;     // the file's name in it
    // What the file was at the open. A source (opened for reading only) has
    // its reading watched: at its end, whether it changed meanwhile.
    bool WatchChanges = false;
    struct stat Opened {};
    int64_t Position = 0;     // in bytes
    bool ReadBack = false;    // opened by OpenReadBack: a copy read back from its medium

    std::unique_ptr<unsigned char[]> Buffer;
    BufferUse Use = BufferUse::None;
    int64_t BufferStart = 0; // file offset of Buffer[0]
    size_t BufferLength = 0; // bytes read ahead, or bytes waiting to be written
};

// The open host file of a variable, or nullptr when the variable is not open.
OpenHostFile* OpenFileOf(const FileVar& file);

// Puts an opened host file descriptor into a free slot of the variable (it
// is closed on failure). flags are the open flags (for the access mode).
uint16_t AttachHostFile(FileVar& file, uint16_t recordSize, int fd, int flags, bool device,
                        const std::string& parent, const std::string& path);

// Opens the existing file bound to the variable in the open mode given
// (OpenFile with the process's mode). An open for reading takes the file for
// the source only when asSource is set.
uint16_t OpenExisting(FileVar& file, uint16_t recordSize, uint8_t mode, bool asSource);

// Flushes a host directory (its entries) to the medium; false when the
// medium reported an error (a file system that cannot flush a directory is
// no error).
bool FlushDirectory(const std::string& dir);
bool FlushDirectory(const HostDir& dir);

struct ResolvedName;
// The file was opened by this name: its directory is held for the flush at
// its close and for the look at its name.
void HoldDirectory(OpenHostFile& open, const ResolvedName& name);

// The file the image in memory was read from: the last file opened in open
// mode 0, by its identity (see FileIdentity.h; fd may be O_PATH).
void RememberImageSource(int fd);
bool IsImageSourceFile(int fd);
// ... and still standing at its name (no copy has replaced it).
bool IsReplaceableImageSource(int fd);
// A copy took the source's name: the source no longer stands there.
void ImageSourceReplaced();
void ForgetImageSource();

// Writes out what waits in the buffer and drops what was read ahead. 0, or
// the error of this or an earlier flush (which stays with the file).
uint16_t SettleFile(OpenHostFile& open);

// A watched source is still what it was at its open, at its name too.
bool UnchangedSinceOpen(const OpenHostFile& open);

// Record size 0 stands for the 128-byte record of an untyped file.
inline int64_t RecordBytes(const FileVar& file) { return file.RecordSize == 0 ? 128 : file.RecordSize; }

}  // namespace host
