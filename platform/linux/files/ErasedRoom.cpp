// The room that erasing a file surely gives back. Only that much may be
// counted on before the file is erased to make room for a copy: an erase
// that frees less than it was counted for costs the file and gains nothing.
//
// Nothing is counted for a file that
// - has another name (a hard link): its blocks stay with that name;
// - another process holds open (a player, a logger): its blocks stay until
//   the last holder lets go. A write lease is granted only to the one
//   holder of a file, so it tells; where it cannot be had (a file of
//   someone else's, a file system without leases), nothing is counted;
// - lies on a file system where an erase frees nothing one can count: an
//   overlay (erasing a file of its lower layer leaves a whiteout), a network
//   or FUSE file system (its server decides), anything not known below.
// Of the rest, the blocks it shares with other files (reflinks, snapshots:
// FIEMAP_EXTENT_SHARED) are not counted either.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/linux/files/Files.h"

namespace host {
namespace {

constexpr long Exfat = 0x2011BAB0;
constexpr long F2fs = 0xF2F52010;

// File systems where erasing a file with one name, held by nobody, frees
// its blocks.
bool ErasingFrees(long type) {
    switch (type) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case MSDOS_SUPER_MAGIC:
    case Exfat:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2fs:
    case TMPFS_MAGIC: return true;
    default: return false;
    }
}

// Whether another descriptor than fd is open on the file, anywhere: a write
// lease is refused then (EAGAIN). Taken and given back at once; a lease
// broken meanwhile is told by SIGURG, which is ignored, not by SIGIO,
// which would end the process.
bool HeldByNobodyElse(int fd) {
    if (fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
    if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

// The bytes of the file's extents that it shares with other files; -1
// when they cannot be told (a file system with reflinks that cannot say).
int64_t SharedBytes(int fd, bool mayShare) {
    constexpr unsigned Batch = 64;
    size_t size = sizeof(fiemap) + Batch * sizeof(fiemap_extent);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    int64_t shared = 0;
    uint64_t start = 0;
    for (;;) {
        std::memset(buffer.get(), 0, size);
        fiemap* map = reinterpret_cast<fiemap*>(buffer.get());
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Batch;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return mayShare ? -1 : 0;
        if (map->fm_mapped_extents == 0) return shared;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) shared += static_cast<int64_t>(extent.fe_length);
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return shared;
            start = extent.fe_logical + extent.fe_length;
        }
    }
}

}  // namespace

int64_t BytesAnEraseFrees(int fd) {
    struct stat info;
    struct statfs where;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return 0;
    if (fstatfs(fd, &where) != 0 || !ErasingFrees(static_cast<long>(where.f_type))) return 0;
    if (!HeldByNobodyElse(fd)) return 0;
    int64_t held = static_cast<int64_t>(info.st_blocks) * 512;
    // Only these share blocks between files.
    bool mayShare = where.f_type == BTRFS_SUPER_MAGIC || where.f_type == XFS_SUPER_MAGIC;
    int64_t shared = SharedBytes(fd, mayShare);
    if (shared < 0) return 0;
    return shared >= held ? 0 : held - shared;
}

}  // namespace host
