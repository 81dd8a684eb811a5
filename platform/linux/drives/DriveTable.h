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
};

struct DriveLocation {
    DriveState State = DriveState::Unknown;
    bool Floppy = false;
    std::string Root; // absolute host path without a trailing slash ("/" stays)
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

}  // namespace host
