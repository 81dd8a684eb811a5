/*
 * Takes a record of what tells one file from another and compares two such records.
 * IdentityOfEntry opens a name and hands the descriptor to IdentityOf, which fills the record from
 * statx and fstatfs and, on FAT, from the volume number. Known is set only once statx and, on FAT,
 * the volume number have been read. SameIdentity refuses a record without it, so two failed reads
 * do not match each other.
 */
#include "platform/linux/files/Files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace host {
namespace {

// The volume serial number of the FAT file system that holds the file of
// fd (which may be an O_PATH descriptor); false when it cannot be read.
bool FatVolumeId(int fd, uint32_t& id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // An O_PATH descriptor takes no ioctl, so the file is opened anew through /proc, which needs
    // read permission on it. O_NONBLOCK keeps the open from waiting on a FIFO.
    int opened = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return false;
    uint32_t value = 0;
    bool ok = ioctl(opened, FAT_IOCTL_GET_VOLUME_ID, &value) == 0;
    close(opened);
    if (ok) id = value;
    return ok;
}

}  // namespace

FileIdentity IdentityOf(int fd) {
    FileIdentity id;
    struct statx info {};
    // The empty path with AT_EMPTY_PATH makes statx describe fd itself. A negative fd, as
    // IdentityOfEntry passes after a failed open, gives a record that is not Known.
    if (fd < 0 || statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return id;
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0) std::memcpy(id.FsId, &fs.f_fsid, sizeof id.FsId);
    if (fs.f_type == MSDOS_SUPER_MAGIC) {
        id.Fat = true;
        // Not known at all without the disk's own number: the name alone
        // would be all that is left.
        if (!FatVolumeId(fd, id.VolumeId)) return id;
    }
    id.Known = true;
    id.Device = makedev(info.stx_dev_major, info.stx_dev_minor);
    id.Inode = info.stx_ino;
    // Without a birth time the fields stay 0, so two such records still compare equal there.
    id.HasBirth = (info.stx_mask & STATX_BTIME) != 0;
    if (id.HasBirth) {
        id.BirthSeconds = info.stx_btime.tv_sec;
        id.BirthNanoseconds = info.stx_btime.tv_nsec;
    }
    id.Size = static_cast<int64_t>(info.stx_size);
    id.Modified = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
    id.Changed = {static_cast<time_t>(info.stx_ctime.tv_sec), static_cast<long>(info.stx_ctime.tv_nsec)};
    return id;
}

FileIdentity IdentityOfEntry(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    FileIdentity id = IdentityOf(fd);
    if (fd >= 0) close(fd);
    return id;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    if (!a.Known || !b.Known || a.Fat != b.Fat) return false;
    bool sameFile = a.Fat ? a.VolumeId == b.VolumeId
                          : a.Device == b.Device && a.Inode == b.Inode && a.FsId[0] == b.FsId[0] && a.FsId[1] == b.FsId[1];
    // The change time counts as well: on file systems that update it, a chmod between two records
    // makes the same file compare as different.
    return sameFile && a.HasBirth == b.HasBirth && a.BirthSeconds == b.BirthSeconds &&
           a.BirthNanoseconds == b.BirthNanoseconds && a.Size == b.Size &&
           a.Modified.tv_sec == b.Modified.tv_sec && a.Modified.tv_nsec == b.Modified.tv_nsec &&
           a.Changed.tv_sec == b.Changed.tv_sec && a.Changed.tv_nsec == b.Changed.tv_nsec;
}

}  // namespace host
