// The FUSE test tool itself: it passes calls through, fails the chosen call
// at its n-th time, and drops what it is told to drop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fusefault/FuseMount.h"

namespace {

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the test running.
#define SKIP_WITHOUT_FUSE()                                                         \
    do {                                                                            \
        std::string why = fusefault::SkipReason();                                  \
        if (!why.empty()) GTEST_SKIP() << why;                                      \
    } while (0)

int FsyncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    // The error is taken before close, which may overwrite errno.
    int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

TEST(FuseFaultTool, PassesThroughAndFailsTheNthCallOnly) {
    SKIP_WITHOUT_FUSE();
    fusefault::Mount mount({"--fail=fsyncdir:EIO:2", "--fail=write:ENOSPC"});
    ASSERT_TRUE(mount.Ok());
    int fd = open((mount.Point() + "/a.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(-1, write(fd, "abc", 3));
    EXPECT_EQ(ENOSPC, errno);
    close(fd);
    struct stat info;
    // Looked up in Dir() and not through the mount: the create got through to the directory behind
    // it although the write failed.
    EXPECT_EQ(0, stat((mount.Dir() + "/a.txt").c_str(), &info));
    EXPECT_EQ(0, FsyncDir(mount.Point()));
    EXPECT_EQ(EIO, FsyncDir(mount.Point()));
    EXPECT_EQ(0, FsyncDir(mount.Point()));
    // The failed call counts too: success, EIO, success make 3.
    EXPECT_EQ(3, mount.Count("fsyncdir"));
}

TEST(FuseFaultTool, DropsOneSidedTimeChangesAndModeChanges) {
    SKIP_WITHOUT_FUSE();
    fusefault::Mount mount({"--drop-times", "--drop-chmod"});
    ASSERT_TRUE(mount.Ok());
    std::string file = mount.Point() + "/b.txt";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // UTIME_OMIT leaves the access time alone, so just the modification time is asked for; the
    // tool reports success and drops it.
    struct timespec oneSided[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    EXPECT_EQ(0, futimens(fd, oneSided));
    EXPECT_EQ(0, fchmod(fd, 0600));
    close(fd);
    struct stat info;
    ASSERT_EQ(0, stat((mount.Dir() + "/b.txt").c_str(), &info));
    EXPECT_NE(1000000000, info.st_mtim.tv_sec);
    // The mode given to open still stands, as the change to 0600 was dropped.
    EXPECT_EQ(0644u, info.st_mode & 07777);
    // With both times given the change is passed on, even under --drop-times.
    struct timespec both[2] = {{1000000000, 0}, {1000000000, 0}};
    EXPECT_EQ(0, utimensat(AT_FDCWD, file.c_str(), both, 0));
    ASSERT_EQ(0, stat((mount.Dir() + "/b.txt").c_str(), &info));
    EXPECT_EQ(1000000000, info.st_mtim.tv_sec);
}

}  // namespace
