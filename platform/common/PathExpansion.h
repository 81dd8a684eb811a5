// What the expansion of a DOS path (ExpandPath, PathExpansion.cpp) asks of
// each platform: which drive is current and each drive's current directory.
#pragma once

namespace pathexpansion {

// The drive a path without a drive letter means (0 = A).
int CurrentDrive();
// Writes the drive's current directory without the drive into `into` (room
// for 255 characters): nothing for the root, else "WORK\SUB" (a backslash
// at either end changes nothing). Returns its length.
int CurrentDirectory(int drive, unsigned char* into);

}  // namespace pathexpansion
