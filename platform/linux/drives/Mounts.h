// Media that DiskHop mounts itself, and letting go of them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

struct MountOutcome {
    bool Mounted = false;
    std::string Root;    // where the medium's file system now is
    std::string Trouble; // why not: one line naming the device and what to do
};

// Mounts the file system of the block device `node`: through udisks2 where
// a client for it is built in (see Udisks.cpp), else, run as root, with
// mount(2) in a private folder of its own, the type found by libblkid. A write-protected medium is mounted
// read-only.
MountOutcome MountMedium(const std::string& node);

// Where the file system of block device `rdev` is mounted now (mountinfo's
// device number or the mount's source); see MountTable.cpp.
bool MountPointOf(dev_t rdev, std::string& mountPoint);
// The same for the first of the block devices `nodes` whose file system is
// mounted now (the mount table read once for all of them).
bool MountedNodeOf(const std::vector<std::string>& nodes, std::string& mountPoint);

// Whether the device holds a file system libblkid knows.
bool HoldsFileSystem(const std::string& node);

// Flushes and unmounts every medium DiskHop mounted, and removes their
// folders; one still busy is flushed and kept for the next call. With
// `forExit`, a busy one is detached instead, so nothing stays mounted.
void LetGoOfMedia(bool forExit = false);

// Whether DiskHop mounted the medium that is mounted at `root`.
bool MountedByUs(const std::string& root);

// Flushes the file system mounted at root (someone else's mount).
void FlushMountedMedium(const std::string& root);

// Ejects the medium of the whole disk `node` where the drive can (a floppy,
// a card reader, a USB floppy drive); nothing where it cannot or is mounted.
void EjectMedium(const std::string& node);

}  // namespace host
