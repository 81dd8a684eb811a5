// Reading a copy back from its medium: the --verify option, opening the copy
// for reading without taking it for the image's source, and dropping what the
// system caches of a file so that the read-back comes from the disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

bool VerifyOption = false;

}  // namespace
}  // namespace host

uint8_t VerifyWanted() { return host::VerifyOption ? 1 : 0; }

uint16_t OpenReadBack(FileVar& file, uint16_t recordSize) {
    // Opened for reading whatever the open mode; the copy is no source.
    uint16_t result = host::OpenExisting(file, recordSize, OpenReadOnly, false);
    if (result == 0) host::OpenFileOf(file)->ReadBack = true;
    return result;
}

uint16_t DropCachedData(FileVar& file) {
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    // What was read ahead into our own buffer came from the cache too.
    uint16_t error = host::SettleFile(*open);
    if (error != 0) return error;
    if (open->Device) return 0;
    // Only pages already on the medium can be dropped.
    if (open->Written && fdatasync(open->Fd) != 0) return host::DosErrorOf(errno, host::IoKind::Write);
    int result = posix_fadvise(open->Fd, 0, 0, POSIX_FADV_DONTNEED);
    return result == 0 ? 0 : host::DosErrorOf(result, host::IoKind::Other);
}

namespace hostcontrol {

void SetVerifyWanted(bool on) { host::VerifyOption = on; }

}  // namespace hostcontrol
