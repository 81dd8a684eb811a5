// The commit: the temporary copy takes the target's name. The rename
// replaces an existing entry only when it is the very file the image was
// read from (the user agreed to replace it, and it was kept until the copy
// was whole) or a dangling symbolic link (no file behind it); anything else
// at the name makes the rename fail with error 5 and stay untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/common/CopyTroubleTexts.h"
#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

using hostcontrol::Op;

namespace {

// Whether the last rename's directory flush succeeded.
bool RenameFlushed = true;

// fsync of the file a rename just put at `name` in the directory `dirFd`
// (through `own`, the temporary's own descriptor, where it is one); false
// only for a medium that failed.
bool FlushRenamed(int own, int dirFd, const std::string& name) {
    if (own >= 0) return fsync(own) == 0 || errno != EIO;
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    bool ok = fsync(fd) == 0 || errno != EIO;
    close(fd);
    return ok;
}

}  // namespace

uint16_t RenameFile(FileVar& file, TextRef newName) {
    uint16_t error;
    RenameFlushed = true;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Rename, error)) return error;
    if (host::OpenFileOf(file) != nullptr) return DosAccessDenied;

    host::ResolvedName from = host::ResolveDosName(file.Name);
    if (from.Error != 0) return from.Error;
    if (from.Root || from.TrailingBackslash || from.NullDevice || !from.ValidLast || !from.Exists)
        return DosFileNotFound;
    // The copy's name must still hold the copy: what someone else put there
    // (a file, a link) is never given the target's name, nor what the name
    // reaches through a folder moved since.
    host::TemporaryName temporary = host::TemporaryNameOf(from);
    if (temporary == host::TemporaryName::Elsewhere) {
        host::NoteCopyTrouble("The folder was moved while the copy was written.");
        return DosAccessDenied;
    }
    int own = temporary == host::TemporaryName::Entry ? host::TemporaryFd() : -1;
    if (host::TemporaryNameHoldsAnother(from.DirFd(), from.HostName)) {
        host::NoteCopyTrouble("Another file took the place of the copy while it was written.");
        return DosAccessDenied;
    }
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
        else if (host::IsAgreedEntry(dir, toName))
            replace = true; // the very file the user agreed to replace, kept until now
        if (reached >= 0) close(reached);
        if (!replace) {
            host::NoteCopyTrouble(S_ISDIR(entry.st_mode) ? "A folder has the file's name."
                                                         : trouble::NameTakenMeanwhile);
            return DosAccessDenied;
        }
    }

    host::GiveCreateMode();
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
            if (unlinkat(dir, fromName, 0) != 0) host::NoteLeftoverKept();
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
    if (result != 0) {
        host::NoteCopyTrouble(host::TroubleOf(errno, dir, host::CopyStep::Rename));
        return host::DosErrorOf(errno, host::IoKind::Other);
    }
    // From here on the copy is the file at newName: whatever the flush says,
    // the rename has happened and is reported as done.
    if (own >= 0) host::UnmarkTemporary(own);
    // The renamed file is flushed before its directory: vfat writes the
    // entry at the new name (the copy's first cluster and size) only with
    // the file itself, while the directory's flush writes the FAT that frees
    // the clusters of the file replaced. In the other order a disk taken out
    // (or a power cut) after the directory's flush leaves the name on no
    // data, or on the freed clusters.
    bool fileFlushed = FlushRenamed(own, dir, to.HostName);
    RenameFlushed = host::FlushDirectory(*to.Dir, own) && fileFlushed;
    host::DropTempLock();
    host::ForgetErasedEntry();
    ForgetReplaceAgreement();
    if (replace) host::ImageSourceReplaced();
    BindName(file, newName);
    return 0;
}

uint8_t RenameConfirmed() { return RenameFlushed ? 1 : 0; }
