// Why a copy could not be made, in the words both platforms show on the row
// below "File not copied." (CopyTrouble in Platform.h) where their systems
// tell the same thing. Pointers to literals, so that each text stays a
// mergeable string of the build (an array would be aligned and padded).
#pragma once

namespace trouble {

inline constexpr const char* FolderFull = "The folder is full: it can hold no more files.";
inline constexpr const char* NoEntryForTheName = "The folder has no free entry left for the file's name.";
inline constexpr const char* NoFreeTemporaryName = "No name was free in the folder for the copy while it is written.";
inline constexpr const char* NameTakenMeanwhile = "Another file took the name meanwhile; it was left alone.";
inline constexpr const char* DiskFull = "The disk is full.";
inline constexpr const char* WriteProtected = "The disk is write-protected.";
inline constexpr const char* NotWritten = "The disk could not be written.";
inline constexpr const char* DiskGone = "The disk went away while the copy was written.";

}  // namespace trouble
