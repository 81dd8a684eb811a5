// The layer under the platform sees every form of each call it stands for,
// the path forms and the *at forms with a directory handle alike, with the
// host file each one reached; a test that leans on it would otherwise pass
// on a call it cannot see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "KernelCalls.h"
#include "PlatformTestSupport.h"

namespace {

using kernelcalls::Kind;

// Runs a table of small lambdas, each issuing one form of a call on a scratch file, and compares
// the first recorded call with the kind, path, second name and directory flag expected. Each case
// gets the file written anew and two fresh descriptors, one on the directory and one on the file,
// and the recording spans only the lambda. Because later calls are not compared, a lambda may go
// on to undo its work, so that the next case finds f present and g absent. The last part checks
// that a call made after Stop leaves the record empty.
TEST(KernelCalls, EveryFormOfEachCallIsSeenWithTheFileItReached) {
    platformtest::ScratchDir scratch;
    // Recorded paths have symbolic links resolved, so the expected ones must start from the
    // resolved directory too; a scratch directory reached through a link would otherwise never
    // compare equal.
    const std::string dir = kernelcalls::Canonical(scratch.Path());
    const std::string file = dir + "/f", other = dir + "/g";
    struct Case {
        const char* Form;
        Kind What;
        std::string Path, To; // To empty: not checked
        bool Directory;
        // Both descriptors are handed to each form: the forms that take a path ignore them and
        // capture the names they need.
        std::function<void(int dirFd, int fd)> Make;
    } cases[] = {
        {"fsync", Kind::Fsync, file, "", false, [](int, int fd) { fsync(fd); }},
        {"fsync of a directory", Kind::Fsync, dir, "", true, [](int dirFd, int) { fsync(dirFd); }},
        {"fdatasync", Kind::Fdatasync, file, "", false, [](int, int fd) { fdatasync(fd); }},
        {"syncfs", Kind::Syncfs, file, "", false, [](int, int fd) { syncfs(fd); }},
        {"sync_file_range", Kind::SyncRange, file, "", false,
         [](int, int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }},
        {"rename", Kind::Rename, file, other, false,
         [file, other](int, int) { rename(file.c_str(), other.c_str()), rename(other.c_str(), file.c_str()); }},
        {"renameat", Kind::Rename, file, other, false,
         [](int dirFd, int) { renameat(dirFd, "f", dirFd, "g"), renameat(dirFd, "g", dirFd, "f"); }},
        {"renameat2", Kind::Rename, file, other, false,
         [](int dirFd, int) {
             // RENAME_NOREPLACE can succeed only while g does not exist, so this leans on earlier
             // cases having put f back. Neither the flags nor Result is compared here.
             renameat2(dirFd, "f", dirFd, "g", RENAME_NOREPLACE), renameat2(dirFd, "g", dirFd, "f", 0);
         }},
        {"link", Kind::Link, file, other, false,
         [file, other](int, int) { link(file.c_str(), other.c_str()), unlink(other.c_str()); }},
        {"linkat", Kind::Link, file, other, false,
         [](int dirFd, int) { linkat(dirFd, "f", dirFd, "g", 0), unlinkat(dirFd, "g", 0); }},
        {"unlink", Kind::Unlink, other, "", false,
         [other](int, int) { platformtest::WriteHost(other, "x"), unlink(other.c_str()); }},
        {"unlinkat", Kind::Unlink, other, "", false,
         [other](int dirFd, int) { platformtest::WriteHost(other, "x"), unlinkat(dirFd, "g", 0); }},
        {"chmod", Kind::Chmod, file, "", false, [file](int, int) { chmod(file.c_str(), 0644); }},
        {"fchmod", Kind::Chmod, file, "", false, [](int, int fd) { fchmod(fd, 0644); }},
        {"fchmodat", Kind::Chmod, file, "", false, [](int dirFd, int) { fchmodat(dirFd, "f", 0644, 0); }},
        {"futimens", Kind::Times, file, "", false, [](int, int fd) { futimens(fd, nullptr); }},
        {"utimensat", Kind::Times, file, "", false, [](int dirFd, int) { utimensat(dirFd, "f", nullptr, 0); }},
        {"posix_fadvise", Kind::Fadvise, file, "", false,
         [](int, int fd) { posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }},
        {"setxattr", Kind::SetXattr, file, "user.t", false,
         [file](int, int) { setxattr(file.c_str(), "user.t", "1", 1, 0); }},
        {"lsetxattr", Kind::SetXattr, file, "user.t", false,
         [file](int, int) { lsetxattr(file.c_str(), "user.t", "1", 1, 0); }},
        {"fsetxattr", Kind::SetXattr, file, "user.t", false,
         [](int, int fd) { fsetxattr(fd, "user.t", "1", 1, 0); }},
        {"ioctl", Kind::Ioctl, file, "", false, [](int, int fd) {
             // The request writes the file's flags through this pointer and changes nothing on the
             // file; the value itself is not looked at.
             int flags = 0;
             ioctl(fd, FS_IOC_GETFLAGS, &flags);
         }},
        {"ftruncate", Kind::Truncate, file, "", false, [](int, int fd) { ftruncate(fd, 1); }},
        {"truncate", Kind::Truncate, file, "", false, [file](int, int) { truncate(file.c_str(), 1); }},
        {"open that creates", Kind::Create, other, "", false,
         [other](int, int) { close(open(other.c_str(), O_CREAT | O_WRONLY, 0644)), unlink(other.c_str()); }},
        {"openat that creates", Kind::Create, other, "", false,
         [](int dirFd, int) { close(openat(dirFd, "g", O_CREAT | O_WRONLY, 0644)), unlinkat(dirFd, "g", 0); }},
        {"flock", Kind::Lock, file, "", false, [](int, int fd) { flock(fd, LOCK_SH), flock(fd, LOCK_UN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Form);
        // Written before the recording starts, so making the file cannot be taken for the case's
        // own first call.
        platformtest::WriteHost(file, "data");
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        // Open for writing as well, because ftruncate refuses a read-only descriptor.
        int fd = open(file.c_str(), O_RDWR);
        ASSERT_GE(dirFd, 0);
        ASSERT_GE(fd, 0);
        std::vector<kernelcalls::Call> calls;
        {
            kernelcalls::Recording recording;
            c.Make(dirFd, fd);
            // Copied out while still recording; the block then ends the recording, so the two
            // closes below lie outside it.
            calls = kernelcalls::Recorded();
        }
        close(fd);
        close(dirFd);
        // Fatal on purpose: the checks below index calls[0], which an empty vector does not have.
        ASSERT_FALSE(calls.empty());
        // The unlink cases make g with WriteHost inside the recording, so the first call is the
        // unlink only as long as WriteHost makes no call of a recorded kind.
        EXPECT_EQ(calls[0].What, c.What) << kernelcalls::Listing(calls);
        EXPECT_EQ(calls[0].Path, c.Path) << kernelcalls::Listing(calls);
        if (!c.To.empty()) {
            EXPECT_EQ(calls[0].To, c.To) << kernelcalls::Listing(calls);
        }
        EXPECT_EQ(calls[0].Directory, c.Directory);
    }
    // Nothing is kept once the recording has ended.
    platformtest::WriteHost(file, "data");
    // Record forgets the last case's calls; without it they would still be readable after Stop and
    // the final check would fail.
    kernelcalls::Record();
    kernelcalls::Stop();
    int fd = open(file.c_str(), O_RDWR);
    // The first case has shown that fsync is recorded, so an empty record here can only mean that
    // Stop took effect.
    fsync(fd);
    close(fd);
    EXPECT_TRUE(kernelcalls::Recorded().empty());
}

}  // namespace
