// Where the copy is committed: the temporary it is written to
// (Temporary.cpp), the sweep of the temporaries a killed run left
// (Sweep.cpp), the rename to the target's name (Rename.cpp) and the user's
// agreement to replace what stands there (Agreement.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/linux/files/DirHandles.h"

namespace host {

// ------------------------------------------------------------ the temporary

// The name of the temporary copy is being erased: its lock goes with it.
void TemporaryErased(const std::string& hostPath);
// A mode of its own was given to the temporary copy: the mode of a new file
// is then not given to it before its rename.
void TempModeChosen();
// Whether the file is this process's temporary copy (by device and inode).
bool IsCurrentTemporary(const struct stat& info);
// The temporary (the entry name in dir) still has the 0600 it was made
// with: it gets the mode a file created now would get, its write bits off
// when it has none.
void GiveCreateMode(int dir, const char* name);
// Lets go of the temporary's lock (it took its name, or is forgotten).
void DropTempLock();

// ------------------------------------------------------------ the sweep

// Removes the temporaries in dir that no running process holds.
void RemoveStaleTemporaries(const HostDir& dir);
// A leftover temporary of ours could not be removed (TemporaryLeftBehind).
void NoteLeftoverKept();
void ClearLeftoverKept();

// ------------------------------------------------------------ the agreement

// Whether the entry name in the directory dirFd (a link not followed) is
// the very file the user agreed to replace.
bool IsAgreedEntry(int dirFd, const char* name);
// Forgets the agreement and the temporary's lock (a test's fresh start).
void ForgetCommit();

}  // namespace host
