// Why a copy could not be made, in the words a user understands, and
// whether a folder takes a new file at all.
//
// The steps of one copy (its temporary's creation, its writing, its rename)
// note here what stopped them; the first reason noted stands, since later
// steps fail only for the first one's sake. A new temporary starts afresh.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/common/CopyTroubleTexts.h"
#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/Platform.h"

namespace host {
namespace {

std::string Trouble;

bool OnFat(int fd) {
    struct statfs info;
    return fd >= 0 && fstatfs(fd, &info) == 0 && info.f_type == MSDOS_SUPER_MAGIC;
}

// The file system of fd has inodes, and none is free.
bool NoInodeLeft(int fd) {
    struct statvfs info;
    return fd >= 0 && fstatvfs(fd, &info) == 0 && info.f_files > 0 && info.f_ffree == 0;
}

bool ClustersLeft(int fd) {
    struct statvfs info;
    return fd >= 0 && fstatvfs(fd, &info) == 0 && info.f_bavail > 0;
}

}  // namespace

void ForgetCopyTrouble() { Trouble.clear(); }

void NoteCopyTrouble(const char* why) {
    if (Trouble.empty() && why != nullptr) Trouble = why;
}

const char* TroubleOf(int error, int fd, CopyStep step) {
    switch (error) {
    case ENOSPC:
        if (NoInodeLeft(fd)) return "No more files fit on this disk (it has no free inode).";
        // FAT: a root folder of fixed size, or no run of free entries long
        // enough for a long name, with clusters still free.
        if (OnFat(fd) && ClustersLeft(fd)) {
            if (step == CopyStep::Rename) return trouble::NoEntryForTheName;
            return trouble::FolderFull;
        }
        return trouble::DiskFull;
    case EDQUOT: return "Your share of this disk (its quota) is used up.";
    case EFBIG: return "The file is larger than this disk or your file size limit allows.";
    case EROFS: return trouble::WriteProtected;
    case EACCES:
    case EPERM:
        return step == CopyStep::Rename ? "The file there belongs to another user, who keeps it."
                                        : "No permission to write in the folder.";
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST: return step == CopyStep::Rename ? "A folder has the file's name." : nullptr;
    case EIO: return trouble::NotWritten;
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case ENOTCONN:
    case ESHUTDOWN: return trouble::DiskGone;
    default: return nullptr;
    }
}

}  // namespace host

Text255 CopyTrouble() {
    Text255 why;
    why.Clear();
    why.Set(TextRef(reinterpret_cast<const unsigned char*>(host::Trouble.data()),
                    static_cast<uint8_t>(host::Trouble.size() < 76 ? host::Trouble.size() : 76)));
    return why;
}

uint8_t FolderTakesFiles(TextRef dir) {
    if (dir.Length == 0 || dir.Chars[dir.Length - 1] != '\\') return 1;
    // The folder is found as the parent of a name in it; while it is
    // missing, the one above it, where its first level would be made.
    ShortText<79> folder;
    folder.Set(dir);
    for (;;) {
        Text255 probe = Join(folder, "~DH00000.TMP");
        if (probe.Len > 79) return 1;
        host::ResolvedName where = host::ResolveDosName(probe);
        if (where.Error == DosPathNotFound) {
            // One level up: the last component and its backslash go.
            int cut = folder.Len - 2;
            while (cut >= 0 && folder.Chars[cut] != '\\') --cut;
            if (cut < 2) return 1; // not even the root: no disk to speak of
            folder.Cut(cut + 1);
            continue;
        }
        if (where.Error != 0 || !where.Dir) return 1; // no drive, no disk: the probe's to say
        int fd = where.DirFd();
        struct statvfs info;
        if (fstatvfs(fd, &info) == 0 && (info.f_flag & ST_RDONLY) != 0) return 1; // write protection
        // As this user may: write and search, no reading needed (a drop-box).
        if (faccessat(fd, "", W_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return 1;
        return errno == EACCES || errno == EPERM ? 0 : 1;
    }
}
