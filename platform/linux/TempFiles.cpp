// The copy's temporary file, its rename to the target's name, and the file
// the image in memory was read from.
//
// A temporary is named ~DHnnnnn.TMP (a valid DOS name nobody types) and is
// held with an exclusive flock for as long as this process may still write
// or rename it. A run that was killed leaves its temporary behind without a
// lock; the next CreateTempFile in that directory removes every such one,
// and leaves alone those that another running DiskHop still holds.
//
// The rename replaces an existing entry only when it is the very file the
// image was read from (the user agreed to replace it, and it was kept until
// the copy was whole) or a dangling symbolic link (no file behind it);
// anything else at the name makes the rename fail with error 5 and stay
// untouched.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/linux/ErrorNumbers.h"
#include "platform/linux/HostAttributes.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/HostInternals.h"
#include "platform/linux/NameResolution.h"
#include "platform/linux/OpenFiles.h"
#include "platform/Platform.h"

namespace host {
namespace {

struct SourceIdentity {
    bool Known = false;
    // Still the file at its name: once a copy has replaced it, its inode
    // number may be given to another file, which must not pass for it.
    bool Replaceable = false;
    dev_t Device = 0;
    ino_t Inode = 0;
};
SourceIdentity ImageSource;

// The lock of this process's temporary, and its host path.
int TempLock = -1;
std::string TempPath;
unsigned TempSerial = 0;
// Whether the last rename's directory flush succeeded.
bool RenameFlushed = true;

void DropTempLock() {
    if (TempLock >= 0) close(TempLock);
    TempLock = -1;
    TempPath.clear();
}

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

// Removes the temporaries in dir that no running process holds.
void RemoveStaleTemporaries(const std::string& dir) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    bool removed = false;
    while (dirent* entry = readdir(listing)) {
        if (!IsTempName(entry->d_name)) continue;
        std::string path = JoinHostPath(dir, entry->d_name);
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the same file under that name: remove it while locked.
            struct stat now;
            if (lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
                unlink(path.c_str());
                removed = true;
            }
        }
        close(fd);
    }
    closedir(listing);
    if (removed) FlushDirectory(dir);
}

std::string TempName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "~DH%05u.TMP", number % 100000);
    return name;
}

}  // namespace

void RememberImageSource(const struct stat& info) {
    ImageSource.Known = true;
    ImageSource.Replaceable = true;
    ImageSource.Device = info.st_dev;
    ImageSource.Inode = info.st_ino;
}

bool IsImageSourceFile(const struct stat& info) {
    return ImageSource.Known && info.st_dev == ImageSource.Device && info.st_ino == ImageSource.Inode;
}

bool IsReplaceableImageSource(const struct stat& info) {
    return ImageSource.Replaceable && IsImageSourceFile(info);
}

void ForgetImageSource() {
    ImageSource = SourceIdentity{};
    DropTempLock();
}

bool IsTemporaryCopy(const std::string& hostPath) { return !TempPath.empty() && hostPath == TempPath; }

void TemporaryErased(const std::string& hostPath) {
    if (!TempPath.empty() && hostPath == TempPath) DropTempLock();
}

bool SameFileState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace host

using host::OperationFaulted;
using hostcontrol::Op;

uint16_t CreateTempFile(FileVar& file, TextRef dir, uint16_t recordSize) {
    uint16_t error;
    if (OperationFaulted(Op::CreateTemp, error)) return error;
    if (host::OpenFileOf(file) != nullptr) (void)CloseFile(file);
    file.Handle = 0;

    // The directory is found as the parent of a name in it.
    Text255 probe = Join(dir, "~DH00000.TMP");
    if (dir.Length == 0 || dir.Chars[dir.Length - 1] != '\\' || probe.Len > 79) return DosPathNotFound;
    host::ResolvedName where = host::ResolveDosName(probe);
    if (where.Error != 0) return where.Error;
    if (where.NullDevice || !where.ValidLast) return DosPathNotFound;
    struct stat info;
    if (stat(where.Parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;
    if (!host::InsideDrive(where)) return DosAccessDenied;

    host::RemoveStaleTemporaries(where.Parent);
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
        std::string path = host::JoinHostPath(where.Parent, name);
        int fd;
        do {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd < 0 && errno == EINTR);
        // The owner's alone while it is written, whatever the umask; it gets
        // its source's permission bits with its attributes.
        if (fd >= 0) fchmod(fd, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return host::DosErrorOf(errno, host::IoKind::Other);
        // The lock is held by a descriptor of its own, so the file may be
        // closed and opened again while it is finished.
        int lock = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
            close(lock);
            lock = -1;
        }
        BindName(file, dosName);
        uint16_t result = host::AttachHostFile(file, recordSize, fd, O_RDWR, false, where.Parent, path);
        if (result != 0) {
            if (lock >= 0) close(lock);
            unlink(path.c_str());
            return result;
        }
        host::OpenFileOf(file)->Written = true;
        host::TempLock = lock;
        host::TempPath = path;
        return 0;
    }
    return DosAccessDenied;
}

namespace {

// fsync of the file a rename just put at `path`; false only for a medium
// that failed.
bool FlushRenamed(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    bool ok = fsync(fd) == 0 || errno != EIO;
    close(fd);
    return ok;
}

}  // namespace

uint16_t RenameFile(FileVar& file, TextRef newName) {
    uint16_t error;
    host::RenameFlushed = true;
    if (OperationFaulted(Op::Rename, error)) return error;
    if (host::OpenFileOf(file) != nullptr) return DosAccessDenied;

    host::ResolvedName from = host::ResolveDosName(file.Name);
    if (from.Error != 0) return from.Error;
    if (from.Root || from.TrailingBackslash || from.NullDevice || !from.ValidLast || !from.Exists)
        return DosFileNotFound;
    host::ResolvedName to = host::ResolveDosName(newName);
    if (to.Error != 0) return to.Error;
    if (to.Root || to.TrailingBackslash || to.NullDevice) return DosAccessDenied;
    if (!to.ValidLast) return DosPathNotFound;

    struct stat fromDir, toDir;
    if (stat(from.Parent.c_str(), &fromDir) != 0 || stat(to.Parent.c_str(), &toDir) != 0)
        return host::DosErrorOf(errno, host::IoKind::Directory);
    if (fromDir.st_dev != toDir.st_dev || fromDir.st_ino != toDir.st_ino) return DosAccessDenied;

    // What stands at the name now, and whether it may be replaced.
    bool replace = false;
    struct stat entry;
    if (lstat(to.Path.c_str(), &entry) == 0) {
        struct stat reached;
        bool reaches = stat(to.Path.c_str(), &reached) == 0;
        if (S_ISLNK(entry.st_mode) && !reaches)
            replace = true; // a dangling link: no file is lost
        else if (reaches && S_ISREG(reached.st_mode) && host::IsReplaceableImageSource(reached))
            replace = true;
        else
            return DosAccessDenied;
    }

    int result;
    if (replace) {
        result = rename(from.Path.c_str(), to.Path.c_str());
    } else {
        result = renameat2(AT_FDCWD, from.Path.c_str(), AT_FDCWD, to.Path.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without that flag: a link cannot replace anything
            // either; where there are no links, the look above must do.
            result = link(from.Path.c_str(), to.Path.c_str());
            if (result == 0)
                unlink(from.Path.c_str());
            else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)
                result = lstat(to.Path.c_str(), &entry) == 0 ? (errno = EEXIST, -1)
                                                               : rename(from.Path.c_str(), to.Path.c_str());
        }
    }
    if (result != 0) return host::DosErrorOf(errno, host::IoKind::Other);
    // From here on the copy is the file at newName: whatever the flush says,
    // the rename has happened and is reported as done.
    // The renamed file is flushed before its directory: vfat writes the
    // entry at the new name (the copy's first cluster and size) only with
    // the file itself, while the directory's flush writes the FAT that frees
    // the clusters of the file replaced. In the other order a disk taken out
    // (or a power cut) after the directory's flush leaves the name on no
    // data, or on the freed clusters.
    bool fileFlushed = FlushRenamed(to.Path);
    host::RenameFlushed = host::FlushDirectory(to.Parent) && fileFlushed;
    host::DropTempLock();
    host::ForgetErasedEntry();
    if (replace) host::ImageSource.Replaceable = false;
    BindName(file, newName);
    return 0;
}

uint8_t RenameConfirmed() { return host::RenameFlushed ? 1 : 0; }

uint8_t IsImageSource(TextRef name) {
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    struct stat info;
    if (stat(resolved.Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return host::IsReplaceableImageSource(info) ? 1 : 0;
}
