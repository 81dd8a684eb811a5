/*
 * Opens directories as descriptors and finds names beneath them. OpenDirectoryPath makes a root
 * from a host path; OpenBeneath and OpenDirBeneath start at such a root's descriptor, first
 * through openat2 and, once that has answered ENOSYS, by walking the path one component at a time.
 * That answer stays in NoOpenat2 for the whole process, and SetNoOpenat2 can set or clear it.
 * AtPath turns a held descriptor back into a path.
 */
#include "platform/linux/files/Files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/HostControl.h"

namespace host {
namespace {

// Whether openat2 is there; learnt at its first call.
bool NoOpenat2 = false;

int Openat2(int dirFd, const char* path, int flags, unsigned long long resolve) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags);
    // The kernel refuses a non-zero mode unless the flags create a file.
    how.mode = 0;
    how.resolve = resolve;
    int fd;
    do {
        fd = static_cast<int>(syscall(SYS_openat2, dirFd, path, &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Without openat2: one level at a time, following no link.
int OpenLevelByLevel(int rootFd, const std::string& rel, int flags) {
    // The walk closes dir after each step, so it starts on a duplicate and the caller's root stays
    // open.
    int dir = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return -1;
    size_t start = 0;
    for (;;) {
        size_t end = rel.find('/', start);
        std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Refused even where it would stay beneath the root: "a/../b" fails with EXDEV too.
        if (part == "..") {
            close(dir);
            errno = EXDEV;
            return -1;
        }
        bool last = end == std::string::npos;
        int next;
        // An empty part comes from a doubled or trailing slash: "a/" opens "a", then "." in it
        // with the caller's flags.
        if (part.empty() || part == ".") {
            next = last ? openat(dir, ".", flags | O_NOFOLLOW) : fcntl(dir, F_DUPFD_CLOEXEC, 0);
        } else {
            next = openat(dir, part.c_str(),
                          last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // Saved because close may overwrite the errno that the caller is to see.
        int error = errno;
        close(dir);
        if (next < 0) {
            errno = error;
            return -1;
        }
        if (last) return next;
        dir = next;
        start = end + 1;
    }
}

}  // namespace

HostDir::~HostDir() {
    if (Fd >= 0) close(Fd);
}

DirHandle OpenDirectoryPath(const std::string& path) {
    int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto dir = std::make_shared<HostDir>();
    dir->Fd = fd;
    dir->Path = path;
    return dir;
}

int OpenBeneath(const HostDir& root, const std::string& rel, int flags) {
    flags |= O_CLOEXEC;
    if (!NoOpenat2) {
        int fd = Openat2(root.Fd, rel.c_str(), flags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
        // Only ENOSYS leads to the walk; an EXDEV or ENOENT from openat2 is the final answer.
        if (fd >= 0 || errno != ENOSYS) return fd;
        NoOpenat2 = true;
    }
    return OpenLevelByLevel(root.Fd, rel, flags);
}

DirHandle OpenDirBeneath(const HostDir& root, const std::string& rel, const std::string& hostPath) {
    int fd = OpenBeneath(root, rel, O_PATH | O_DIRECTORY);
    if (fd < 0) return nullptr;
    auto dir = std::make_shared<HostDir>();
    dir->Fd = fd;
    dir->Path = hostPath;
    return dir;
}

std::string AtPath(int fd, const std::string& name) { return AtPath(fd) + "/" + name; }

std::string AtPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string JoinRel(const std::string& rel, const std::string& name) {
    if (rel.empty() || rel == ".") return name;
    return rel + "/" + name;
}

}  // namespace host

namespace hostcontrol {

void SetNoOpenat2(bool on) { host::NoOpenat2 = on; }

}  // namespace hostcontrol
