// The sweep of leftover temporaries: a run that was killed leaves its
// temporary behind without a lock; the next CreateTempFile in that directory
// removes every such one, and leaves alone those that another running
// DiskHop still holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/Platform.h"

namespace host {
namespace {

// The last sweep (or rename) found a leftover temporary of ours it could
// not remove.
bool LeftoverKept = false;

bool IsTempName(const char* name) {
    // ~DH, five digits, .TMP; either case, as a DOS name matches.
    const char* pattern = "~DH?????.TMP";
    for (int i = 0; i < 12; ++i) {
        char c = name[i];
        if (c == '\0') return false;
        if (pattern[i] == '?') {
            if (c < '0' || c > '9') return false;
        } else if ((c >= 'a' && c <= 'z' ? c - 32 : c) != pattern[i]) {
            return false;
        }
    }
    return name[12] == '\0';
}

}  // namespace

void RemoveStaleTemporaries(const HostDir& dir) {
    int listFd = openat(dir.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0) close(listFd);
        return;
    }
    bool removed = false;
    while (dirent* entry = readdir(listing)) {
        if (!IsTempName(entry->d_name)) continue;
        // Looked at first, a link not followed: only a regular file is
        // opened. Opening a FIFO would let its writer go on and lose its
        // data to nobody; opening a device may act on the device.
        struct stat seen;
        if (fstatat(dir.Fd, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
        int fd = openat(dir.Fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat info;
        // Still what was looked at: a name swapped meanwhile is left alone.
        if (fstat(fd, &info) == 0 && info.st_dev == seen.st_dev && info.st_ino == seen.st_ino &&
            SweepableLeftover(fd, info) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the same file under that name: remove it while locked.
            struct stat now;
            if (fstatat(dir.Fd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
                now.st_ino == info.st_ino) {
                if (unlinkat(dir.Fd, entry->d_name, 0) == 0)
                    removed = true;
                else
                    NoteLeftoverKept(); // an append-only directory, say
            }
        }
        close(fd);
    }
    closedir(listing);
    if (removed) FlushDirectory(dir);
}

void NoteLeftoverKept() { LeftoverKept = true; }

void ClearLeftoverKept() { LeftoverKept = false; }

}  // namespace host

uint8_t TemporaryLeftBehind() { return host::LeftoverKept ? 1 : 0; }
