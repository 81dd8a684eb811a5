// The disk in a removable drive, found at the moment of each access from what
// the drive's path shows; nothing about a disk is kept between accesses, so a
// disk is changed by mounting another medium or re-pointing a link.
//
//   missing, or a dangling link                 no disk
//   a plain directory (not a link) that is
//     empty and has nothing mounted on it       no disk (an empty drive bay)
//   a block device (or a link to one)           the file system on which that
//                                               device is mounted; no disk
//                                               while it is not mounted
//   a directory, or a link to one               that directory
//   anything else (a plain file, a FIFO ...)    no disk: it shows no directory
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/drives/Drives.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace host {
namespace {

bool IsEmptyDirectory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false; // cannot look inside: take it as a disk
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

bool IsMountRoot(const std::string& path) {
    struct statx info;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0 &&
        (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: a mount point sits on another device than its parent.
    struct stat self, parent;
    if (stat(path.c_str(), &self) != 0 || stat((path + "/..").c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace

DriveLocation FloppyReadyAt(const std::string& dir) {
    DriveLocation where;
    where.Floppy = true;
    char* resolved = realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) {
        where.State = DriveState::NoDisk;
        return where;
    }
    where.State = DriveState::Ready;
    where.Root = resolved;
    std::free(resolved);
    return where;
}

DriveLocation LocateFloppyMedium(const std::string& path) {
    DriveLocation noDisk;
    noDisk.State = DriveState::NoDisk;
    noDisk.Floppy = true;

    struct stat link, target;
    if (lstat(path.c_str(), &link) != 0) return noDisk;
    if (stat(path.c_str(), &target) != 0) return noDisk; // dangling link
    if (S_ISBLK(target.st_mode)) {
        MountFound mount;
        if (!FindMountedNode({path}, mount)) return noDisk;
        std::string trouble;
        if (!SameVolumeAsMounted(mount.Id, path, mount.Point, trouble)) {
            DriveLocation refused;
            refused.Floppy = true;
            refused.State = DriveState::Unusable;
            refused.Trouble = trouble;
            return refused;
        }
        return FloppyReadyAt(mount.Point);
    }
    if (!S_ISDIR(target.st_mode)) return noDisk;
    if (!S_ISLNK(link.st_mode) && IsEmptyDirectory(path) && !IsMountRoot(path)) return noDisk;
    return FloppyReadyAt(path);
}

}  // namespace host
