// diskhop_fusefault: a pass-through file system for tests that fails chosen
// calls on purpose.
//
//   diskhop_fusefault [OPTION]... DIR MOUNTPOINT
//
// Everything done under MOUNTPOINT is done in DIR, except that:
//   --fail=OP:ERRNO[:N]  the N-th call of OP (counted from 1 over the whole
//                        run) fails with ERRNO (a number or a name such as
//                        EIO); without N, or with N 0, every call of OP fails.
//                        Repeatable. OP is a FUSE operation name (create,
//                        write, fsync, fsyncdir, rename, unlink, chmod, chown,
//                        truncate, utimens, setxattr, open, mkdir, ...), or
//                        setattr for any of chmod, chown, truncate, utimens.
//   --drop-times         a time change that leaves one of the two times alone
//                        (UTIME_OMIT) is answered 0 and changes nothing, as
//                        some FUSE file systems do
//   --drop-chmod         a mode change is answered 0 and changes nothing
//   --write-rate=BYTES   every write takes its size / BYTES seconds at the
//                        least (a slow medium: BYTES a second)
//   --no-xattr           every extended attribute call fails with ENOTSUP
//   --log=FILE           each call appends "OP PATH RESULT" as a line to FILE
//
// It runs in the foreground, single-threaded (so the counts follow the
// program's order of calls), until the mount point is unmounted
// (fusermount3 -u MOUNTPOINT) or it gets SIGTERM. The kernel keeps no
// attributes or names cached, so changes made directly in DIR show at once.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves a FUSE mount by repeating each request on a real directory, failing or ignoring chosen
// ones. main turns the options into the globals below, opens the real directory and hands the
// table of handlers to fuse_main, which calls them until the unmount. Nearly every handler passes
// its work as a lambda to Run, which counts the call, picks an injected error or runs the lambda,
// and logs the outcome. Handlers answer in the FUSE manner, zero or a count on success and a
// negated errno on failure. Open files and directories travel between handlers as a descriptor in
// fi->fh.
struct Fault {
    std::string op;
    int error = EIO;
    long nth = 0;  // 0: every call
};

// main fills these settings before fuse_main starts and the handlers only read them; the call
// counts are what changes later. None has a lock, which relies on the -s option that main passes
// to libfuse.
std::vector<Fault> faults;
// Keyed by the operation name given to Run; a missing key starts at 0.
std::map<std::string, long> calls;
bool dropTimes = false;
bool dropChmod = false;
long writeRate = 0;
bool noXattr = false;
int logFd = -1;
// Handlers that go by path resolve it against this descriptor, so it must be open before the first
// request.
int rootFd = -1;

// The path beneath DIR that a FUSE path names ("/" is DIR itself).
std::string Rel(const char* path) {
    while (*path == '/') ++path;
    // The *at calls ignore their directory descriptor when the path is absolute, so the leading
    // slashes must go: "/a/b" becomes "a/b". An empty path would fail with ENOENT, hence "." for
    // the root.
    return *path ? std::string(path) : std::string(".");
}

// Each line goes out in one write without buffering, so a test can read the log while the mount is
// still up.
void Log(const char* op, const char* path, int result) {
    if (logFd < 0) return;
    char line[4200];
    int length = snprintf(line, sizeof line, "%s %s %d\n", op, path ? path : "-", result);
    // snprintf returns the length the full text would have had, which may exceed the buffer; the
    // write is then cut to what the buffer holds, without the final NUL.
    if (length > 0) (void)!write(logFd, line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}

bool IsSetattr(const std::string& op) {
    return op == "chmod" || op == "chown" || op == "truncate" || op == "utimens";
}

// Counts this call of OP; a non-zero result is the error it is to fail with.
int Injected(const char* op) {
    // Counted before any fault is looked up, so calls that fail on purpose count too, and a fault
    // with N 3 hits one call only: the fourth goes through.
    long count = ++calls[op];
    for (const Fault& fault : faults) {
        bool matches = fault.op == op || (fault.op == "setattr" && IsSetattr(op));
        if (!matches) continue;
        // A setattr fault counts the four operations together. With setattr:EIO:3 and the calls
        // chmod, chown, utimens, the sum is 3 at utimens, which fails. The current call is already
        // in the sum.
        long nth = fault.op == op ? count : calls["chmod"] + calls["chown"] + calls["truncate"] + calls["utimens"];
        // The first fitting fault in command line order decides; one whose N does not fit lets
        // later ones be tried.
        if (fault.nth == 0 || fault.nth == nth) return fault.error;
    }
    return 0;
}

// Must wrap the system call directly, since another call in between could overwrite errno.
int Result(int value) { return value < 0 ? -errno : value; }

// Runs a call: the injected fault first, else the real one; logs either.
template <typename Call>
int Run(const char* op, const char* path, Call call) {
    int result;
    // An injected failure skips the real call altogether, so the directory behind the mount stays
    // as it was.
    if (int error = Injected(op)) {
        result = -error;
    } else {
        result = call();
    }
    Log(op, path, result);
    return result;
}

int DoGetattr(const char* path, struct stat* info, fuse_file_info* fi) {
    return Run("getattr", path, [&] {
        // With an open handle the descriptor is asked, which still works after the file was
        // renamed or unlinked.
        if (fi) return Result(fstat(static_cast<int>(fi->fh), info));
        // Symbolic links are described as themselves; the kernel follows them through readlink.
        return Result(fstatat(rootFd, Rel(path).c_str(), info, AT_SYMLINK_NOFOLLOW));
    });
}

int DoReadlink(const char* path, char* buffer, size_t size) {
    return Run("readlink", path, [&] {
        // readlinkat adds no NUL, while FUSE expects a terminated string, so one byte is kept back
        // for it. Success is 0 here, not the length.
        ssize_t length = readlinkat(rootFd, Rel(path).c_str(), buffer, size - 1);
        if (length < 0) return -errno;
        buffer[length] = '\0';
        return 0;
    });
}

int DoMknod(const char* path, mode_t mode, dev_t device) {
    return Run("mknod", path, [&] { return Result(mknodat(rootFd, Rel(path).c_str(), mode, device)); });
}

int DoMkdir(const char* path, mode_t mode) {
    return Run("mkdir", path, [&] { return Result(mkdirat(rootFd, Rel(path).c_str(), mode)); });
}

int DoUnlink(const char* path) {
    return Run("unlink", path, [&] { return Result(unlinkat(rootFd, Rel(path).c_str(), 0)); });
}

int DoRmdir(const char* path) {
    return Run("rmdir", path, [&] { return Result(unlinkat(rootFd, Rel(path).c_str(), AT_REMOVEDIR)); });
}

int DoSymlink(const char* target, const char* path) {
    // The target is stored as given, without Rel, because it is the link's content and not a path
    // to resolve.
    return Run("symlink", path, [&] { return Result(symlinkat(target, rootFd, Rel(path).c_str())); });
}

int DoRename(const char* from, const char* to, unsigned int flags) {
    // The log line carries the old name only. The flags go on to renameat2, so requests such as
    // RENAME_NOREPLACE keep their meaning.
    return Run("rename", from, [&] {
        return Result(renameat2(rootFd, Rel(from).c_str(), rootFd, Rel(to).c_str(), flags));
    });
}

int DoLink(const char* from, const char* to) {
    // Logged under the new name, unlike rename.
    return Run("link", to, [&] { return Result(linkat(rootFd, Rel(from).c_str(), rootFd, Rel(to).c_str(), 0)); });
}

int DoChmod(const char* path, mode_t mode, fuse_file_info* fi) {
    return Run("chmod", path, [&] {
        // Tested inside the lambda, so a dropped change is still counted and logged with 0, and an
        // injected chmod error comes before it.
        if (dropChmod) return 0;
        if (fi) return Result(fchmod(static_cast<int>(fi->fh), mode));
        return Result(fchmodat(rootFd, Rel(path).c_str(), mode, 0));
    });
}

int DoChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    return Run("chown", path, [&] {
        if (fi) return Result(fchown(static_cast<int>(fi->fh), uid, gid));
        return Result(fchownat(rootFd, Rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
    });
}

int DoTruncate(const char* path, off_t size, fuse_file_info* fi) {
    return Run("truncate", path, [&] {
        if (fi) return Result(ftruncate(static_cast<int>(fi->fh), size));
        // There is no truncate call relative to a directory descriptor, so the file is opened for
        // a moment. O_NOFOLLOW makes a symbolic link fail instead of changing its target.
        int fd = openat(rootFd, Rel(path).c_str(), O_WRONLY | O_NOFOLLOW);
        if (fd < 0) return -errno;
        // The result is taken before close, which could change errno.
        int result = Result(ftruncate(fd, size));
        close(fd);
        return result;
    });
}

int DoUtimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    return Run("utimens", path, [&] {
        // A change that sets both times still goes through, so only the one-sided kind is lost.
        if (dropTimes && (times[0].tv_nsec == UTIME_OMIT || times[1].tv_nsec == UTIME_OMIT)) return 0;
        if (fi) return Result(futimens(static_cast<int>(fi->fh), times));
        return Result(utimensat(rootFd, Rel(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
    });
}

int DoOpen(const char* path, fuse_file_info* fi) {
    return Run("open", path, [&] {
        int fd = openat(rootFd, Rel(path).c_str(), fi->flags & ~O_NOFOLLOW);
        if (fd < 0) return -errno;
        // The descriptor stays open until DoRelease closes it; read, write, flush and fsync use it
        // without looking at the path.
        fi->fh = static_cast<uint64_t>(fd);
        return 0;
    });
}

int DoCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    return Run("create", path, [&] {
        // O_CREAT is added here because the mode argument counts only with it.
        int fd = openat(rootFd, Rel(path).c_str(), fi->flags | O_CREAT, mode);
        if (fd < 0) return -errno;
        fi->fh = static_cast<uint64_t>(fd);
        return 0;
    });
}

int DoRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Run("read", path, [&] {
        // Reading at an explicit offset leaves the descriptor's own position out of it. Fewer
        // bytes than asked for, or 0 at the end of the file, are normal results.
        ssize_t got = pread(static_cast<int>(fi->fh), buffer, size, offset);
        return got < 0 ? -errno : static_cast<int>(got);
    });
}

int DoWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Run("write", path, [&] {
        // The wait in microseconds: 131072 bytes at a rate of 1048576 give 125000, an eighth of a
        // second. With one thread, other requests wait as well. An injected write error comes
        // without this delay.
        if (writeRate > 0) usleep(static_cast<useconds_t>(static_cast<double>(size) * 1e6 / writeRate));
        ssize_t put = pwrite(static_cast<int>(fi->fh), buffer, size, offset);
        return put < 0 ? -errno : static_cast<int>(put);
    });
}

int DoStatfs(const char* path, struct statvfs* info) {
    // The path serves only the log; the figures are those of the file system that holds the root
    // directory.
    return Run("statfs", path, [&] { return Result(fstatvfs(rootFd, info)); });
}

int DoFlush(const char* path, fuse_file_info* fi) {
    return Run("flush", path, [&] {
        // Closing a duplicate passes on any error the underlying file system reports at close,
        // while the handle stays usable. Flush can come several times for one open file, so the
        // original must not be closed here.
        int copy = dup(static_cast<int>(fi->fh));
        if (copy < 0) return -errno;
        return Result(close(copy));
    });
}

// Goes past Run, so a release is logged but neither counted nor open to faults, and the descriptor
// is closed in every case.
int DoRelease(const char* path, fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    Log("release", path, 0);
    return 0;
}

int DoFsync(const char* path, int dataOnly, fuse_file_info* fi) {
    return Run("fsync", path, [&] {
        int fd = static_cast<int>(fi->fh);
        return Result(dataOnly ? fdatasync(fd) : fsync(fd));
    });
}

int DoSetxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    return Run("setxattr", path, [&] {
        if (noXattr) return -ENOTSUP;
        // The xattr calls take no directory descriptor, so the path goes through /proc: with
        // rootFd 4, "/a.txt" becomes "/proc/self/fd/4/a.txt". The l variants act on a symbolic
        // link itself.
        std::string full = "/proc/self/fd/" + std::to_string(rootFd) + "/" + Rel(path);
        return Result(lsetxattr(full.c_str(), name, value, size, flags));
    });
}

int DoGetxattr(const char* path, const char* name, char* value, size_t size) {
    return Run("getxattr", path, [&] {
        if (noXattr) return -ENOTSUP;
        std::string full = "/proc/self/fd/" + std::to_string(rootFd) + "/" + Rel(path);
        // A size of 0 asks only for the length needed, and the length is the return value in both
        // cases.
        ssize_t length = lgetxattr(full.c_str(), name, value, size);
        return length < 0 ? -errno : static_cast<int>(length);
    });
}

int DoListxattr(const char* path, char* list, size_t size) {
    return Run("listxattr", path, [&] {
        if (noXattr) return -ENOTSUP;
        std::string full = "/proc/self/fd/" + std::to_string(rootFd) + "/" + Rel(path);
        ssize_t length = llistxattr(full.c_str(), list, size);
        return length < 0 ? -errno : static_cast<int>(length);
    });
}

int DoRemovexattr(const char* path, const char* name) {
    return Run("removexattr", path, [&] {
        if (noXattr) return -ENOTSUP;
        std::string full = "/proc/self/fd/" + std::to_string(rootFd) + "/" + Rel(path);
        return Result(lremovexattr(full.c_str(), name));
    });
}

int DoOpendir(const char* path, fuse_file_info* fi) {
    return Run("opendir", path, [&] {
        int fd = openat(rootFd, Rel(path).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return -errno;
        fi->fh = static_cast<uint64_t>(fd);
        return 0;
    });
}

int DoReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
    return Run("readdir", path, [&] {
        // closedir also closes the descriptor it was given, so the listing gets a duplicate and
        // fi->fh stays valid until DoReleasedir.
        int fd = dup(static_cast<int>(fi->fh));
        if (fd < 0) return -errno;
        DIR* listing = fdopendir(fd);
        if (!listing) {
            close(fd);
            return -errno;
        }
        // A duplicate shares its read position with the original; without the rewind, a second
        // listing of the same handle would start at the end and come out empty.
        rewinddir(listing);
        while (dirent* entry = readdir(listing)) {
            struct stat info {};
            info.st_ino = entry->d_ino;
            info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
            // Offset 0 tells libfuse that the whole listing comes in one pass, which is why the
            // offset parameter is ignored. A non-zero return means the entry could not be added.
            if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0))) break;
        }
        closedir(listing);
        return 0;
    });
}

int DoReleasedir(const char* path, fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    Log("releasedir", path, 0);
    return 0;
}

int DoFsyncdir(const char* path, int dataOnly, fuse_file_info* fi) {
    return Run("fsyncdir", path, [&] {
        int fd = static_cast<int>(fi->fh);
        return Result(dataOnly ? fdatasync(fd) : fsync(fd));
    });
}

int DoAccess(const char* path, int mask) {
    // AT_EACCESS checks with the effective ids of this process instead of the real ones.
    return Run("access", path, [&] { return Result(faccessat(rootFd, Rel(path).c_str(), mask, AT_EACCESS)); });
}

int DoFallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    return Run("fallocate", path, [&] {
        return Result(fallocate(static_cast<int>(fi->fh), mode, offset, length));
    });
}

int DoFlock(const char* path, fuse_file_info* fi, int operation) {
    // Each open through the mount has its own descriptor, so flock locks of two opens of one file
    // conflict as they would directly.
    return Run("flock", path, [&] { return Result(flock(static_cast<int>(fi->fh), operation)); });
}

void* DoInit(fuse_conn_info*, fuse_config* config) {
    // Passes on the inode numbers from getattr, so hard links to one file show the same number.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    // File data still goes through the page cache, so the number of read calls can differ from the
    // program's own reads. With kernel_cache off, cached data is dropped when a file is opened.
    config->direct_io = 0;
    config->kernel_cache = 0;
    return nullptr;
}

int ErrorNumber(const std::string& text) {
    static const std::map<std::string, int> names = {
        {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EPERM", EPERM},     {"EACCES", EACCES},
        {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"ENOTSUP", ENOTSUP}, {"ENOENT", ENOENT},
        {"EEXIST", EEXIST}, {"EBUSY", EBUSY},   {"EINVAL", EINVAL},   {"ENXIO", ENXIO},
        {"EFBIG", EFBIG},   {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM},   {"EXDEV", EXDEV},
        {"EAGAIN", EAGAIN}, {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR}, {"ENAMETOOLONG", ENAMETOOLONG}};
    auto named = names.find(text);
    if (named != names.end()) return named->second;
    char* end = nullptr;
    long number = strtol(text.c_str(), &end, 10);
    // Numbers must be positive and fill the whole text: "5" gives 5, while "", "0", "5x" and a
    // name not in the table give -1.
    return (end && *end == '\0' && number > 0) ? static_cast<int>(number) : -1;
}

// Splits at the colons: "write:EIO:3" gives op "write", the error EIO and nth 3. The operation
// name is not checked, so a misspelt one is accepted and never matches.
bool ParseFault(const std::string& spec) {
    Fault fault;
    size_t first = spec.find(':');
    if (first == std::string::npos) return false;
    fault.op = spec.substr(0, first);
    std::string rest = spec.substr(first + 1);
    size_t second = rest.find(':');
    // Without a second colon, second is npos and substr takes all the rest.
    fault.error = ErrorNumber(rest.substr(0, second));
    if (fault.error <= 0) return false;
    if (second != std::string::npos) {
        char* end = nullptr;
        fault.nth = strtol(rest.c_str() + second + 1, &end, 10);
        if (!end || *end != '\0' || fault.nth < 0) return false;
    }
    // Stored only once every part has parsed.
    faults.push_back(fault);
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: diskhop_fusefault [--fail=OP:ERRNO[:N]]... [--drop-times] [--drop-chmod] "
            "[--no-xattr] [--write-rate=BYTES] [--log=FILE] DIR MOUNTPOINT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> places;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind from position 0 tests for a prefix; the numbers 7, 13 and 6 in these branches are
        // the prefix lengths.
        if (arg.rfind("--fail=", 0) == 0) {
            if (!ParseFault(arg.substr(7))) return Usage();
        } else if (arg == "--drop-times") {
            dropTimes = true;
        } else if (arg == "--drop-chmod") {
            dropChmod = true;
        } else if (arg.rfind("--write-rate=", 0) == 0) {
            char* end = nullptr;
            writeRate = std::strtol(arg.c_str() + 13, &end, 10);
            // A rate of 0 is refused, which leaves 0 free to mean no delay.
            if (!end || *end != '\0' || writeRate <= 0) return Usage();
        } else if (arg == "--no-xattr") {
            noXattr = true;
        } else if (arg.rfind("--log=", 0) == 0) {
            // An existing log is added to, not emptied.
            logFd = open(arg.c_str() + 6, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (logFd < 0) return Usage();
        } else if (!arg.empty() && arg[0] == '-') {
            // FUSE's own options, such as -o, are refused here too; the ones needed are set
            // further down.
            return Usage();
        } else {
            places.push_back(arg);
        }
    }
    if (places.size() != 2) return Usage();
    // Opened before the mount is made, so the descriptor keeps reaching the real directory even if
    // the mount covers it.
    rootFd = open(places[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        perror(places[0].c_str());
        return 2;
    }

    // Operations not set below stay null, and libfuse then answers for them itself.
    static fuse_operations ops{};
    ops.getattr = DoGetattr;
    ops.readlink = DoReadlink;
    ops.mknod = DoMknod;
    ops.mkdir = DoMkdir;
    ops.unlink = DoUnlink;
    ops.rmdir = DoRmdir;
    ops.symlink = DoSymlink;
    ops.rename = DoRename;
    ops.link = DoLink;
    ops.chmod = DoChmod;
    ops.chown = DoChown;
    ops.truncate = DoTruncate;
    ops.open = DoOpen;
    ops.read = DoRead;
    ops.write = DoWrite;
    ops.statfs = DoStatfs;
    ops.flush = DoFlush;
    ops.release = DoRelease;
    ops.fsync = DoFsync;
    ops.setxattr = DoSetxattr;
    ops.getxattr = DoGetxattr;
    ops.listxattr = DoListxattr;
    ops.removexattr = DoRemovexattr;
    ops.opendir = DoOpendir;
    ops.readdir = DoReaddir;
    ops.releasedir = DoReleasedir;
    ops.fsyncdir = DoFsyncdir;
    ops.init = DoInit;
    ops.access = DoAccess;
    ops.create = DoCreate;
    ops.utimens = DoUtimens;
    ops.fallocate = DoFallocate;
    ops.flock = DoFlock;

    // Foreground, one thread; the mount options let every user in and keep
    // nothing cached beyond a call.
    std::vector<std::string> fuseArgs = {argv[0], "-f", "-s", "-o", "fsname=diskhop_fusefault,subtype=fusefault",
                                         places[1]};
    // Inserted before the last element so that the mount point stays last. For other users
    // fusermount3 refuses allow_other unless /etc/fuse.conf permits it.
    if (getuid() == 0) fuseArgs.insert(fuseArgs.end() - 1, {"-o", "allow_other"});
    std::vector<char*> pointers;
    // The pointers lead into the strings of fuseArgs, which must not change or go away from here
    // on.
    for (std::string& arg : fuseArgs) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // The closing null pointer is not part of the argument count. The call returns after the
    // unmount or a signal, and its result becomes the exit code.
    return fuse_main(static_cast<int>(pointers.size() - 1), pointers.data(), &ops, nullptr);
}
