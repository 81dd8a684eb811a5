// The copy's temporary file. It is named ~DHnnnnn.TMP (a valid DOS name
// nobody types) and is held with an exclusive flock for as long as this
// process may still write or rename it; a run that was killed leaves its
// temporary behind without a lock, for the next sweep (Sweep.cpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

// The lock of this process's temporary.
int TempLock = -1;
unsigned TempSerial = 0;
// The temporary's mode is still the 0600 it was made with: it gets the mode
// a new file gets under the umask just before it takes its name, unless
// another mode was chosen for it meanwhile.
bool TempModePending = false;
mode_t TempCreateMode = 0644;
dev_t TempDevice = 0;
ino_t TempInode = 0;

std::string TempName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "~DH%05u.TMP", number % 100000);
    return name;
}

}  // namespace

void DropTempLock() {
    if (TempLock >= 0) close(TempLock);
    TempLock = -1;
}

void TempModeChosen() { TempModePending = false; }

bool IsCurrentTemporary(const struct stat& info) {
    return TempLock >= 0 && info.st_dev == TempDevice && info.st_ino == TempInode;
}

// The temporary (in dir) still has the 0600 it was made with: it gets the
// mode a file created now would get, its write bits off when it has none.
void GiveCreateMode(int dir, const char* name) {
    if (!TempModePending) return;
    TempModePending = false;
    struct stat info;
    if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    mode_t now = info.st_mode & 07777;
    if (now != 0600 && now != 0400) return;
    mode_t wanted = TempCreateMode;
    if (now == 0400) wanted &= ~static_cast<mode_t>(0222);
    if (wanted != now && fchmodat(dir, name, wanted, 0) != 0) return; // it keeps 0600: only more private
}

void TemporaryErased(const struct stat& entry) {
    if (IsCurrentTemporary(entry)) DropTempLock();
}

}  // namespace host

using hostcontrol::Op;

uint16_t CreateTempFile(FileVar& file, TextRef dir, uint16_t recordSize) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::CreateTemp, error)) return error;
    if (host::OpenFileOf(file) != nullptr) (void)CloseFile(file);
    file.Handle = 0;

    // The directory is found as the parent of a name in it.
    Text255 probe = Join(dir, "~DH00000.TMP");
    if (dir.Length == 0 || dir.Chars[dir.Length - 1] != '\\' || probe.Len > 79) return DosPathNotFound;
    host::ResolvedName where = host::ResolveDosName(probe);
    if (where.Error != 0) return where.Error;
    if (where.NullDevice || !where.ValidLast) return DosPathNotFound;
    struct stat info;
    if (!where.Dir || fstat(where.DirFd(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;

    host::ClearLeftoverKept();
    host::RemoveStaleTemporaries(*where.Dir);
    host::DropTempLock();

    unsigned start = static_cast<unsigned>(getpid()) * 7919u + host::TempSerial++ * 104729u;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string name = host::TempName(start + attempt);
        Text255 dosName = Join(dir, TextRef(reinterpret_cast<const unsigned char*>(name.data()),
                                            static_cast<uint8_t>(name.size())));
        // No entry of that DOS name in any spelling.
        host::ResolvedName resolved = host::ResolveSibling(where, name);
        if (resolved.Error != 0) return resolved.Error;
        if (resolved.Exists) continue;
        // Made for us alone, whatever the umask, and marked as ours at once:
        // a sweep never takes a user's file of such a name for a leftover.
        int fd = host::OpenEntry(resolved, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return host::DosErrorOf(errno, host::IoKind::Other);
        (void)fchmod(fd, 0600);
        (void)host::MarkTemporary(fd);
        // The lock is held by a descriptor of its own, so the file may be
        // closed and opened again while it is finished.
        int lock = host::OpenEntry(resolved, O_RDONLY | O_NOCTTY);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
            close(lock);
            lock = -1;
        }
        BindName(file, dosName);
        uint16_t result = host::AttachHostFile(file, recordSize, fd, O_RDWR, resolved);
        if (result != 0) {
            if (lock >= 0) close(lock);
            unlinkat(where.DirFd(), resolved.HostName.c_str(), 0);
            return result;
        }
        host::OpenFileOf(file)->Written = true;
        host::TempLock = lock;
        host::TempDevice = host::OpenFileOf(file)->Opened.st_dev;
        host::TempInode = host::OpenFileOf(file)->Opened.st_ino;
        mode_t mask = umask(0);
        umask(mask);
        host::TempCreateMode = 0666 & ~mask;
        host::TempModePending = true;
        return 0;
    }
    return DosAccessDenied;
}

