// A file known by more than its name or its inode number: disks swapped in
// one drive share the device number, and fresh file systems give their
// first files the same inode numbers, so a file is the one meant only when
// its file system (fsid, from the UUID where the file system has one), its
// inode, its birth time (where the file system keeps one), its size and its
// modification and change times all match.
//
// FAT keeps no inode numbers: the kernel makes them up as it reads each
// entry, so the same file has another one once its disk has been mounted
// again (or its inode left the cache), and its fsid is the device's. There
// the disk is known by its volume serial number, and the file by its size,
// its modification time and its creation time (the change time the kernel
// reports for vfat), compared at the name the caller asks about.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace host {

struct FileIdentity {
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    int32_t FsId[2] = {0, 0};
    bool Fat = false;       // on FAT (vfat, msdos): Device, Inode and FsId mean nothing
    uint32_t VolumeId = 0;  // FAT: the volume serial number
    bool HasBirth = false;
    int64_t BirthSeconds = 0;
    uint32_t BirthNanoseconds = 0;
    int64_t Size = 0;
    timespec Modified{}, Changed{};
};

// The identity of the open file (an O_PATH descriptor will do); not Known
// when it cannot be read.
FileIdentity IdentityOf(int fd);
// The same identity of the entry `name` in the directory dirFd, the entry
// itself (a link is not followed).
FileIdentity IdentityOfEntry(int dirFd, const char* name);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);

}  // namespace host
