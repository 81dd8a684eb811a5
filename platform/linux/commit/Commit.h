// Where the copy is committed: the temporary it is written to
// (Temporary.cpp), the mark that tells it as ours (TempMarks.cpp), the sweep
// of the temporaries a killed run left (Sweep.cpp), the rename to the
// target's name (Rename.cpp) and the user's agreement to replace what stands
// there (Agreement.cpp), and why a copy could not be made (CopyTrouble.cpp).
// The door of commit/.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/linux/files/Files.h"

namespace host {

// ------------------------------------------------------------ the temporary

// An entry was erased (entry: what stood there): when it was the temporary
// copy, its lock goes with it.
void TemporaryErased(const struct stat& entry);
// A mode of its own was given to the temporary copy: the mode of a new file
// is then not given to it before its rename.
void TempModeChosen();
// Whether the file is this process's temporary copy (by device and inode).
bool IsCurrentTemporary(const struct stat& info);
// The temporary still has the 0600 it was made with: it gets the mode a
// file created now would get, its write bits off when it has none (through
// the temporary's own descriptor).
void GiveCreateMode();
// Lets go of the temporary's descriptor and lock (it took its name, or is
// forgotten).
void DropTempLock();
// The temporary's own descriptor (the one it was made with: read and
// write, holding its lock); -1 when there is none. Every call on the copy
// goes through it, not through its name.
int TemporaryFd();
// What a resolved name is to the temporary: not its name; its entry, in
// the directory it was made in; or its name (in any spelling) reached
// through another directory, a folder on the way moved or replaced since,
// where nothing is the copy.
enum class TemporaryName : uint8_t { Not, Entry, Elsewhere };
TemporaryName TemporaryNameOf(const ResolvedName& name);
// True when hostName in the directory dirFd is the temporary's entry and
// no longer holds the temporary (someone who may write the folder put
// another file or a link there): nothing at that name is the copy.
bool TemporaryNameHoldsAnother(int dirFd, const std::string& hostName);

// ------------------------------------------------------------ the sweep

// Removes the temporaries in dir that no running process holds.
void RemoveStaleTemporaries(const HostDir& dir);
// A leftover temporary of ours could not be removed (TemporaryLeftBehind).
void NoteLeftoverKept();
void ClearLeftoverKept();

// ------------------------------------------------------------ why a copy failed

// What the steps of one copy note, for CopyTrouble (Platform.h): the first
// reason noted stands, since later steps fail for its sake.
enum class CopyStep { Create, Write, Rename };
// A new copy begins: nothing is noted.
void ForgetCopyTrouble();
// Notes why the copy fails, unless a reason is noted already; nullptr
// notes nothing.
void NoteCopyTrouble(const char* why);
// The words for a host error of a step of the copy, given a descriptor on
// its file system (the file, or its folder); nullptr where there are none
// better than the warning itself.
const char* TroubleOf(int error, int fd, CopyStep step);

// ------------------------------------------------------------ the agreement

// Whether the entry name in the directory dirFd (a link not followed) is
// the very file the user agreed to replace.
bool IsAgreedEntry(int dirFd, const char* name);
// Forgets the agreement and the temporary's lock (a test's fresh start).
void ForgetCommit();

// ------------------------------------------------------------ the temporary's mark

// The mark that tells a temporary copy made by DiskHop from a user's file of
// the same name: the extended attribute user.diskhop.temporary where the
// file system has extended attributes; on FAT (vfat, msdos), which has none,
// the hidden and system bits together, set from the creation until the copy
// gets its final attributes (the DOS build marks its temporaries the same
// way). A file without the mark is never taken for a leftover temporary.

// Marks a temporary just created (fd open for writing); false when no mark
// could be set, so the file could not be told as ours later.
bool MarkTemporary(int fd);
// The temporary is about to be made read-only by its final attributes: the
// mark says so, so that a run killed before the rename leaves a leftover
// the next sweep still takes (a read-only file is never swept otherwise).
void MarkTemporaryReadOnly(int fd);
// Whether the open file carries the mark: 0 no, 1 yes, 2 yes and it was
// made read-only by us.
int MarkedTemporary(int fd);
// Takes the mark off the open file (the copy after its rename); on FAT the
// final attributes have replaced it already.
void UnmarkTemporary(int fd);

// Whether a file found at a temporary's name may be swept away as a
// leftover: a marked regular file of this user, writable, with no other
// name (a hard link to another file is no leftover), not the image's
// source, and held by no running DiskHop (the caller holds its lock).
bool SweepableLeftover(int fd, const struct stat& info);

}  // namespace host
