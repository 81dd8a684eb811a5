// The mark that tells a temporary copy made by DiskHop from a user's file of
// the same name: the extended attribute user.diskhop.temporary where the
// file system has extended attributes; on FAT (vfat, msdos), which has none,
// the hidden and system bits together, set from the creation until the copy
// gets its final attributes (the DOS build marks its temporaries the same
// way). A file without the mark is never taken for a leftover temporary.
#pragma once

#include <sys/stat.h>

#include <string>

namespace host {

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
// Takes the mark off the file at name in the directory dirFd (the copy
// after its rename); on FAT the final attributes have replaced it already.
void UnmarkTemporary(int dirFd, const std::string& name);

// Whether a file found at a temporary's name may be swept away as a
// leftover: a marked regular file of this user, writable, with no other
// name (a hard link to another file is no leftover), not the image's
// source, and held by no running DiskHop (the caller holds its lock).
bool SweepableLeftover(int fd, const struct stat& info);

}  // namespace host
