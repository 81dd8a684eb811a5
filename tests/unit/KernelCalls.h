// What reaches the kernel, seen from below the platform: the test program
// defines the libc calls that flush, rename, remove, change modes, times and
// attributes, or drop cached pages, and passes each on to libc. While a test
// records, every such call made by this process is kept in turn with the
// host file it acted on, as the kernel saw it at that moment. The platform
// cannot tell, and cannot write this record itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kernelcalls {

enum class Kind {
    Fsync,      // fsync
    Fdatasync,  // fdatasync
    Syncfs,     // syncfs
    SyncRange,  // sync_file_range
    Rename,     // rename, renameat, renameat2 (Value: the flags)
    Link,       // link, linkat
    Unlink,     // unlink, unlinkat (Value: the flags, AT_REMOVEDIR for rmdir)
    Chmod,      // chmod, fchmod, fchmodat (Value: the mode)
    Times,      // futimens, utimensat
    Fadvise,    // posix_fadvise (Value: the advice)
    SetXattr,   // setxattr, lsetxattr, fsetxattr (To: the attribute's name)
    Ioctl,      // ioctl (Value: the request)
    Truncate,   // truncate, ftruncate (Value: the length)
    Lock,       // flock (Value: the operation)
    Create,     // open, open64, openat, openat64 with O_CREAT (Value: the flags)
    Mount,      // mount (Path: the mount point; To: the type, a blank, the options; Value: the flags)
};

struct Call {
    Kind What;
    std::string Path;       // the file acted on: an fd's target, or the name made absolute
    std::string To;         // rename and link: the new name; setxattr: the attribute
    long Value = 0;
    bool Directory = false; // Path is a directory (an fd on one)
    int Result = 0;         // what libc returned
    long long From = 0, Bytes = 0; // sync_file_range and posix_fadvise: the range
};

// Forgets what was recorded and records from now on.
void Record();
// Stops recording; what was recorded stays readable.
void Stop();
std::vector<Call> Recorded();

// `action` runs once, when the next call of this kind begins, before it
// reaches the kernel: after every check the platform made of its own, so a
// test can change the tree at the last moment. ClearAction forgets it.
void BeforeNext(Kind kind, std::function<void()> action);
void ClearAction();
// While such an action runs: the file the call is about to act on, where the
// call names one ("" otherwise).
std::string PendingPath();
// The next call of this kind (fsync, fdatasync, ftruncate, fchmod, futimens,
// fsetxattr) returns success without reaching the kernel, as a file system
// that accepts a change and drops it. Recorded with Result 0 and To "dropped".
void DropNext(Kind kind);
// The next sync_file_range whose flags hold every bit of `flags` fails with
// `error` without reaching the kernel, as a disk that could not write the
// range. Recorded with Result -1 and To "failed".
void FailNextSyncRange(unsigned int flags, int error);
// `action` runs when call number n (of the kinds above, counted from 0 from
// this moment) begins, before it reaches the kernel: a test may _exit there,
// as a kill between two calls of one operation would end the program.
void AtNthCall(long n, std::function<void()> action);

// Records for as long as it lives.
struct Recording {
    Recording() { Record(); }
    ~Recording() { Stop(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
};

// The host path with symbolic links and "." and ".." resolved, as an fd's
// target reads; the path itself when it does not exist.
std::string Canonical(const std::string& path);
// The directory part of an absolute path ("/a/b" for "/a/b/c").
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);
const char* KindName(Kind kind);
// One line per call, for a failure message.
std::string Listing(const std::vector<Call>& calls);

}  // namespace kernelcalls
