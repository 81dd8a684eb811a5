// A drive is a directory handle: every name is found beneath the descriptor
// of its drive's root, never through a link that leads out of it, and every
// step on the name is then made relative to the descriptor of the directory
// that holds it, so a tree changed between two steps cannot move a step out
// of the drive.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

namespace host {

// An open directory (O_PATH), closed when the last holder lets it go.
struct HostDir {
    int Fd = -1;
    std::string Path; // the host path it was found by: for messages and the flush log only
    HostDir() = default;
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;
    ~HostDir();
};
using DirHandle = std::shared_ptr<HostDir>;

// The directory at this host path (a drive's root: links in it followed);
// nullptr with errno when it cannot be opened as a directory.
DirHandle OpenDirectoryPath(const std::string& path);

// Opens rel (a relative host path, "." for the root itself) beneath root:
// links are followed only while they stay beneath it. A way out fails with
// EXDEV. Where the kernel has no openat2, no link is followed at all
// (O_NOFOLLOW at every level). flags as for openat; -1 with errno.
int OpenBeneath(const HostDir& root, const std::string& rel, int flags);
// The directory rel beneath root, or nullptr with errno.
DirHandle OpenDirBeneath(const HostDir& root, const std::string& rel, const std::string& hostPath);

// A path that reaches `name` in the directory held by fd through the
// process's own descriptor, for the calls that take only a path (extended
// attributes): the directory is the one held, whatever its path leads to now.
std::string AtPath(int fd, const std::string& name);
std::string AtPath(int fd);

// rel + "/" + name, "." standing for the root.
std::string JoinRel(const std::string& rel, const std::string& name);

}  // namespace host
