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
// device number or the mount's source); see FloppyMedium.cpp.
bool MountPointOf(dev_t rdev, std::string& mountPoint);
// The same for the first of the block devices `nodes` whose file system is
// mounted now (the mount table read once for all of them).
bool MountedNodeOf(const std::vector<std::string>& nodes, std::string& mountPoint);

// The first of the block devices `nodes` whose file system is mounted now:
// that node, where, and the mount's ID (mountinfo's first field).
struct MountFound {
    std::string Node;
    std::string Point;
    int Id = 0;
};
bool FindMountedNode(const std::vector<std::string>& nodes, MountFound& mount);

// The volume's identity as the device shows it now (libblkid's UUID, the
// serial for FAT, upper case), "" when it cannot be read; see Volumes.cpp.
std::string VolumeIdentity(const std::string& node);
// The identity of the disk DiskHop has just mounted from `node`, known from
// the probe before the mount.
void SeedVolume(const std::string& node, const std::string& identity);
// Whether the mount `mountId` of `node` at `point` still shows the disk in
// the drive; false with one line in `trouble` when the device now holds
// another.
bool SameVolumeAsMounted(int mountId, const std::string& node, const std::string& point, std::string& trouble);

// Whether the last check of the mount at `point` found another disk under
// it: it is then never flushed, which would write onto that disk.
bool MountRefused(const std::string& point);

// Whether the device holds a file system libblkid knows.
bool HoldsFileSystem(const std::string& node);

// Flushes and unmounts every medium DiskHop mounted, and removes their
// folders; one still busy is flushed and kept for the next call. With
// `forExit`, a busy one is detached instead, so nothing stays mounted.
void LetGoOfMedia(bool forExit = false);

// Whether DiskHop mounted the medium that is mounted at `root`.
bool MountedByUs(const std::string& root);

// Who holds the mount at `point`: this DiskHop, another DiskHop running now
// (its lock is held), a DiskHop that ended without letting go (a mount in
// DiskHop's own folder whose lock nobody holds), or someone else.
struct MountHolder {
    enum Kind { SomeoneElse, Us, OtherDiskHop, Ended } Who = SomeoneElse;
    int Pid = 0;          // Us, OtherDiskHop: its process
    std::string Trouble;  // Us: why the last letting go failed ("" when it did not)
};
MountHolder HolderOf(const std::string& point);
// Whether `point` is a folder inside DiskHop's own folder (/run/diskhop/NAME).
bool InOwnFolder(const std::string& point);
// Unmounts a mount left in DiskHop's own folder by a DiskHop that ended
// (its lock taken first, so a running one's is never touched), and removes
// its folder and lock; false (with the kernel's reason) when it stays.
bool ReclaimLeftOver(const std::string& point, std::string* why = nullptr);

// How many times the program has waited for the user since it started:
// each is a moment at which a disk may have been changed.
unsigned ChangeMoments();

// Flushes the file system mounted at root (someone else's mount).
void FlushMountedMedium(const std::string& root);

// Ejects the medium of the whole disk `node` where the drive can (a floppy,
// a card reader, a USB floppy drive); nothing where it cannot or is mounted.
void EjectMedium(const std::string& node);

}  // namespace host
