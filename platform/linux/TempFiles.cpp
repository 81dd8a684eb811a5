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

#include "platform/linux/files/ErrorNumbers.h"
#include "platform/linux/files/HostAttributes.h"
#include "platform/linux/files/FileIdentity.h"
#include "platform/linux/files/TempMarks.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/HostInternals.h"
#include "platform/linux/files/NameResolution.h"
#include "platform/linux/files/OpenFiles.h"
#include "platform/Platform.h"

namespace host {
namespace {

struct SourceIdentity {
    // Still the file at its name: once a copy has replaced it, its inode
    // number may be given to another file, which must not pass for it.
    bool Replaceable = false;
    FileIdentity Id;
};
SourceIdentity ImageSource;

// The file the user agreed to replace with the copy (the entry itself, a
// link not followed); the rename replaces it and nothing else.
FileIdentity Agreed;

// The lock of this process's temporary, and its host path.
int TempLock = -1;
std::string TempPath;
unsigned TempSerial = 0;
// Whether the last rename's directory flush succeeded.
bool RenameFlushed = true;
// The last sweep found a leftover temporary of ours it could not remove.
bool LeftoverKept = false;
// The temporary's mode is still the 0600 it was made with: it gets the mode
// a new file gets under the umask just before it takes its name, unless
// another mode was chosen for it meanwhile.
bool TempModePending = false;
mode_t TempCreateMode = 0644;
dev_t TempDevice = 0;
ino_t TempInode = 0;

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
        int fd = openat(dir.Fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && SweepableLeftover(fd, info) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the same file under that name: remove it while locked.
            struct stat now;
            if (fstatat(dir.Fd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
                now.st_ino == info.st_ino) {
                if (unlinkat(dir.Fd, entry->d_name, 0) == 0)
                    removed = true;
                else
                    LeftoverKept = true; // an append-only directory, say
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

void RememberImageSource(int fd) {
    ImageSource.Id = IdentityOf(fd);
    ImageSource.Replaceable = ImageSource.Id.Known;
}

bool IsImageSourceFile(int fd) { return SameIdentity(IdentityOf(fd), ImageSource.Id); }

bool IsReplaceableImageSource(int fd) { return ImageSource.Replaceable && IsImageSourceFile(fd); }

void ForgetImageSource() {
    ImageSource = SourceIdentity{};
    Agreed = FileIdentity{};
    DropTempLock();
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

void TemporaryErased(const std::string& hostPath) {
    if (!TempPath.empty() && hostPath == TempPath) DropTempLock();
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
    if (!where.Dir || fstat(where.DirFd(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;

    host::LeftoverKept = false;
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
        std::string path = host::JoinHostPath(where.Parent, resolved.HostName);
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
        uint16_t result = host::AttachHostFile(file, recordSize, fd, O_RDWR, false, where.Parent, path);
        if (result != 0) {
            if (lock >= 0) close(lock);
            unlinkat(where.DirFd(), resolved.HostName.c_str(), 0);
            return result;
        }
        host::OpenFileOf(file)->Written = true;
        host::HoldDirectory(*host::OpenFileOf(file), resolved);
        host::TempLock = lock;
        host::TempPath = path;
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

namespace {

// fsync of the file a rename just put at `name` in the directory `dirFd`;
// false only for a medium that failed.
bool FlushRenamed(int dirFd, const std::string& name) {
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    if (fstat(from.DirFd(), &fromDir) != 0 || fstat(to.DirFd(), &toDir) != 0)
        return host::DosErrorOf(errno, host::IoKind::Directory);
    if (fromDir.st_dev != toDir.st_dev || fromDir.st_ino != toDir.st_ino) return DosAccessDenied;

    // Both names in the one directory held: nothing between the look and
    // the rename can move the rename elsewhere.
    int dir = to.DirFd();
    const char* fromName = from.HostName.c_str();
    const char* toName = to.HostName.c_str();
    // What stands at the name now, and whether it may be replaced.
    bool replace = false;
    struct stat entry;
    if (fstatat(dir, toName, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        int reached = host::OpenReached(to, O_PATH);
        struct stat what;
        bool reaches = reached >= 0 && fstat(reached, &what) == 0;
        if (S_ISLNK(entry.st_mode) && !reaches)
            replace = true; // a dangling link, or one leading out of the drive: no file of it is lost
        else if (reaches && S_ISREG(what.st_mode) && host::IsReplaceableImageSource(reached))
            replace = true;
        else if (host::SameIdentity(host::IdentityOfEntry(dir, toName), host::Agreed))
            replace = true; // the very file the user agreed to replace, kept until now
        if (reached >= 0) close(reached);
        if (!replace) return DosAccessDenied;
    }

    host::GiveCreateMode(dir, fromName);
    int result;
    if (replace) {
        // Swapped, so that a file put at the name after the look above is
        // never lost: what came out must still be the entry the look saw, or
        // it goes back. Where the file system cannot swap, a plain rename.
        result = renameat2(dir, fromName, dir, toName, RENAME_EXCHANGE);
        if (result == 0) {
            struct stat out;
            if (fstatat(dir, fromName, &out, AT_SYMLINK_NOFOLLOW) != 0 || out.st_dev != entry.st_dev ||
                out.st_ino != entry.st_ino || (out.st_mode & S_IFMT) != (entry.st_mode & S_IFMT)) {
                (void)renameat2(dir, fromName, dir, toName, RENAME_EXCHANGE);
                return DosAccessDenied;
            }
            // The replaced file, now under the temporary's name; a disk
            // that refuses its removal keeps it there, which is said.
            if (unlinkat(dir, fromName, 0) != 0) host::LeftoverKept = true;
        } else if (errno == EINVAL) {
            result = renameat(dir, fromName, dir, toName);
        } else if (errno == ENOENT) {
            // Gone since the look: the name is taken only if still free.
            result = renameat2(dir, fromName, dir, toName, RENAME_NOREPLACE);
        }
    } else {
        result = renameat2(dir, fromName, dir, toName, RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without that flag: a link cannot replace anything
            // either; where there are no links, the look above must do.
            result = linkat(dir, fromName, dir, toName, 0);
            if (result == 0)
                unlinkat(dir, fromName, 0);
            else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)
                result = fstatat(dir, toName, &entry, AT_SYMLINK_NOFOLLOW) == 0 ? (errno = EEXIST, -1)
                                                                               : renameat(dir, fromName, dir, toName);
        }
    }
    if (result != 0) return host::DosErrorOf(errno, host::IoKind::Other);
    // From here on the copy is the file at newName: whatever the flush says,
    // the rename has happened and is reported as done.
    host::UnmarkTemporary(dir, to.HostName);
    // The renamed file is flushed before its directory: vfat writes the
    // entry at the new name (the copy's first cluster and size) only with
    // the file itself, while the directory's flush writes the FAT that frees
    // the clusters of the file replaced. In the other order a disk taken out
    // (or a power cut) after the directory's flush leaves the name on no
    // data, or on the freed clusters.
    bool fileFlushed = FlushRenamed(dir, to.HostName);
    host::RenameFlushed = host::FlushDirectory(*to.Dir) && fileFlushed;
    host::DropTempLock();
    host::ForgetErasedEntry();
    host::Agreed = host::FileIdentity{};
    if (replace) host::ImageSource.Replaceable = false;
    BindName(file, newName);
    return 0;
}

uint8_t RenameConfirmed() { return host::RenameFlushed ? 1 : 0; }

uint8_t TemporaryLeftBehind() { return host::LeftoverKept ? 1 : 0; }

uint8_t IsImageSource(TextRef name) {
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    int fd = host::OpenReached(resolved, O_PATH);
    struct stat info;
    bool source = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && host::IsReplaceableImageSource(fd);
    if (fd >= 0) close(fd);
    return source ? 1 : 0;
}

uint8_t AgreeToReplace(TextRef name) {
    host::Agreed = host::FileIdentity{};
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    host::Agreed = host::IdentityOfEntry(resolved.DirFd(), resolved.HostName.c_str());
    return host::Agreed.Known ? 1 : 0;
}

void ForgetReplaceAgreement() { host::Agreed = host::FileIdentity{}; }

uint8_t IsAgreedFile(TextRef name) {
    host::ResolvedName resolved = host::ResolveDosName(name);
    if (resolved.Error != 0 || resolved.NullDevice || !resolved.Exists || resolved.Root) return 0;
    return host::SameIdentity(host::IdentityOfEntry(resolved.DirFd(), resolved.HostName.c_str()), host::Agreed) ? 1
                                                                                                               : 0;
}
