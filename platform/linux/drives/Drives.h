// The drives of the Linux platform: the drive table, the disk in a
// removable drive, the machine's removable drives (their slots), media that
// DiskHop mounts and lets go of, udisks2, the mount table, sectors and free
// space. The door of drives/.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

// ------------------------------------------------------------ the drive table

// Which letters are drives, what stands behind each, every drive's current
// directory and the current drive.

constexpr int DriveCount = 26; // A to Z

// What a drive shows at this moment.
enum class DriveState {
    Unknown, // no drive of that letter
    NoDisk,  // a removable drive without a disk (drive not ready)
    Ready,   // Root is the host directory of the drive's root
    Unusable, // a medium is in the drive but its file system cannot be reached
};

struct DriveLocation {
    DriveState State = DriveState::Unknown;
    bool Floppy = false;
    std::string Root;    // absolute host path without a trailing slash ("/" stays)
    std::string Trouble; // Unusable: one line naming the device and what to do
};

// Looks at the drive now (index 0 = A); a removable drive's disk is found
// anew at every call, nothing about it is kept.
DriveLocation LocateDrive(int index);

bool DriveMapped(int index);

// -1 when no current drive was set.
int CurrentDriveIndex();

// The drive's current directory in DOS form (code page 437, upper case):
// "" for the root, else "\WORK\SUB" (no trailing backslash).
std::string DriveCurrentDirectory(int index);

// Index 0 to 25 of a drive letter in either case, or -1.
int DriveIndexOf(char letter);

// The disk a removable drive's path shows now; see FloppyMedium.cpp.
DriveLocation LocateFloppyMedium(const std::string& path);
// A removable drive whose disk is the directory dir (resolved now); no disk
// when dir cannot be resolved.
DriveLocation FloppyReadyAt(const std::string& dir);

// The medium in a removable drive of the machine, known by its slot, mounted
// by DiskHop when nobody has; see SlotMedium.cpp.
DriveLocation LocateSlotMedium(const std::string& slot);

// The whole disk now in the slot of drive `index` ("" for none or for a
// drive that is no slot of the machine), for ejecting and letting go.
std::string SlotDiskOfDrive(int index);

// Why the last access of drive `index` found its medium unusable ("" when
// it did not).
std::string DriveTrouble(int index);

// One line per mapped drive, as `diskhop --drives` prints them: for a
// removable drive whose medium is mounted, where and by whom.
std::string DriveMapText();

struct MountFound;
struct MountHolder;
// The mount that shows the medium of drive `index` now (a slot drive's
// medium, or a --floppy block device's file system); false for none, and
// for every other kind of drive.
bool DriveMediumMount(int index, MountFound& mount);
// "by DiskHop (pid 4711)", "left by a DiskHop that ended", "by someone else".
std::string HolderText(const MountHolder& holder);
// Why the medium of drive `index` cannot be changed now, in one row naming
// where it stays mounted and by whom; "" when it may (see DiskChange.cpp).
std::string HeldText(int index);
// A line in one row of the screen, or two with a line feed between, cut
// at a blank.
std::string FitRows(const std::string& text);

// ------------------------------------------------------------ the machine's removable drives

// The removable drives of the machine, as sysfs shows them: each one known by
// its slot (the port or host it hangs on), not by its device name, which can
// change when a medium or a whole stick is put in again.

// Where sysfs and the device nodes are looked for ("/sys" and "/dev", unless
// a test points them at a tree of its own).
const std::string& SysRoot();
const std::string& DevRoot();

struct RemovableSlot {
    std::string Slot;   // the slot's sysfs device path, below SysRoot()/devices
    std::string Disk;   // the whole disk in it now ("sdb"), "" when none
    std::string Kind;   // "floppy", "usb", "mmc" or "removable", for --drives
};

// Every removable drive now, floppy drives first, then by slot path; a
// stable order across runs and re-plugs.
std::vector<RemovableSlot> FindRemovableSlots();

// The whole disk that stands in the slot now ("" for none).
std::string DiskInSlot(const std::string& slot);

// The device nodes that may hold the disk's file system, best first: its
// partitions in order, then the whole disk.
std::vector<std::string> MediumCandidates(const std::string& disk);

// Whether the disk's node holds a medium now (a card reader or a USB floppy
// drive without one fails the open or shows size 0).
bool MediumPresent(const std::string& node);

// ------------------------------------------------------------ mounted media

// Media that DiskHop mounts itself, and letting go of them.

struct MountOutcome {
    bool Mounted = false;
    std::string Root;    // where the medium's file system now is
    std::string Trouble; // why not: one line naming the device and what to do
};

// Mounts the file system of the block device `node`: through udisks2 where
// a client for it is built in (see Udisks.cpp), else, run as root, with
// mount(2) in a folder of its own inside DiskHop's (see Mounts.cpp), the type
// found by libblkid. A write-protected medium is mounted read-only.
MountOutcome MountMedium(const std::string& node);

// The first of the block devices `nodes` whose file system is mounted now
// (mountinfo's device number or the mount's source, the mount table read
// once for all of them): that node, where, and the mount's ID (mountinfo's
// first field); see MountTable.cpp.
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

// ------------------------------------------------------------ udisks2

// The desktop's way to mount a medium without root: the udisks2 service,
// asked over the system's D-Bus.

struct UdisksOutcome {
    bool Mounted = false;
    std::string Root;
    std::string Trouble; // the service's own reason, when it refused
};

// Whether udisks2 answers on the system bus now.
bool UdisksRunning();
UdisksOutcome UdisksMount(const std::string& node);
// `force`: unmount even while files are open (the end of the program);
// `why`: the service's reason when it refused.
bool UdisksUnmount(const std::string& node, bool force = false, std::string* why = nullptr);
// The object udisks2 keeps for the block device `node` (links followed to
// the kernel's name): /org/freedesktop/UDisks2/block_devices/sdb1.
std::string UdisksObjectOf(const std::string& node);
// udisks2's message without its lead "Error mounting NODE at FOLDER: " or
// "Error unmounting NODE: ", which the line it goes into says already.
std::string UdisksReason(const std::string& message, const std::string& node);
bool UdisksEject(const std::string& node);

}  // namespace host
