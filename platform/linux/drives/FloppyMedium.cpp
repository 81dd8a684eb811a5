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
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/drives/DriveTable.h"
#include "platform/linux/drives/Mounts.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace host {
namespace {

// Mount points in /proc/self/mountinfo write blank, tab, newline and
// backslash as octal escapes.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (int k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Whether a mount's source names the block device `rdev` (a path to it,
// links followed). File systems such as btrfs give their mounts an anonymous
// device number, so mountinfo's own number alone does not find them.
bool SourceIsDevice(const std::string& source, dev_t rdev) {
    if (source.empty() || source[0] != '/') return false;
    struct stat info;
    return stat(source.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == rdev;
}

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

// One line of /proc/self/mountinfo, its names unescaped.
struct MountEntry {
    int Id = 0;         // the mount's ID, unique while it lasts
    std::string Device; // "major:minor"
    std::string Root;   // the part of the file system mounted ("/" for all of it)
    std::string Point;
    std::string Source;
};

std::vector<MountEntry> ReadMountTable() {
    std::vector<MountEntry> entries;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, point, field, type, source;
        MountEntry entry;
        if (!(fields >> id >> parent >> entry.Device >> entry.Root >> point)) continue;
        entry.Id = std::atoi(id.c_str());
        // Optional fields end with "-"; the file system type and the source follow.
        while (fields >> field && field != "-") {
        }
        fields >> type >> source;
        entry.Point = Unescape(point);
        entry.Source = Unescape(source);
        entries.push_back(entry);
    }
    return entries;
}

// Where in `table` the file system of device `rdev` is mounted, found by
// the device number or by the mount's source; a mount of the whole file
// system (root "/") is preferred over a bind mount of a part of it.
bool FindMountPoint(const std::vector<MountEntry>& table, dev_t rdev, MountFound& mount) {
    std::string wanted = std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    bool found = false;
    for (const MountEntry& entry : table) {
        if (entry.Device != wanted && !SourceIsDevice(entry.Source, rdev)) continue;
        if (entry.Root == "/" || !found) {
            mount.Point = entry.Point;
            mount.Id = entry.Id;
            found = true;
        }
        if (entry.Root == "/") return true;
    }
    return found;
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

bool MountPointOf(dev_t rdev, std::string& mountPoint) {
    MountFound mount;
    if (!FindMountPoint(ReadMountTable(), rdev, mount)) return false;
    mountPoint = mount.Point;
    return true;
}

bool FindMountedNode(const std::vector<std::string>& nodes, MountFound& mount) {
    std::vector<MountEntry> table = ReadMountTable();
    for (const std::string& node : nodes) {
        struct stat info;
        if (stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && FindMountPoint(table, info.st_rdev, mount)) {
            mount.Node = node;
            return true;
        }
    }
    return false;
}

bool MountedNodeOf(const std::vector<std::string>& nodes, std::string& mountPoint) {
    MountFound mount;
    if (!FindMountedNode(nodes, mount)) return false;
    mountPoint = mount.Point;
    return true;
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
