// The drive table of the Linux platform: which letters are drives, what
// stands behind each, every drive's current directory and the current drive.
#pragma once

#include <string>

namespace host {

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

}  // namespace host
