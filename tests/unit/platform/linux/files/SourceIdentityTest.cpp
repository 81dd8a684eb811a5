// A file is known by more than its name: three ext2 disks swapped in one
// drive (one loop device, one mount point; every fresh ext2 gives its first
// file the same inode), and a replace that keeps the old file while it can.
// Judged by the bytes on each disk image.
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <string>

#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

using hostcontrol::Op;

// An ext2 image of `kilobytes` (1 KiB blocks, nothing reserved).
bool MakeExt2(const std::string& image, int kilobytes) {
    std::string make = "truncate -s " + std::to_string(kilobytes) + "K '" + image +
                       "' && mkfs.ext2 -q -F -b 1024 -m 0 '" + image + "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

// One drive: one loop device and one mount point, into which disk images
// are put in turn. The device is opened only for each change, as losetup
// does, so that clearing it takes effect at once.
class OneDrive {
  public:
    explicit OneDrive(const std::string& point) : point_(point) { PickFreeDevice(); }
    ~OneDrive() { Eject(); }
    OneDrive(const OneDrive&) = delete;
    OneDrive& operator=(const OneDrive&) = delete;

    // Puts the image in and mounts it (read-only: a protected disk).
    bool Insert(const std::string& image, bool readOnly) {
        Eject();
        // A free device is not held until it is set: a test running beside
        // this one may take it first, and another free one is tried then.
        bool set = false;
        for (int attempt = 0; attempt < 20 && !set && !device_.empty(); ++attempt) {
            int loop = open(device_.c_str(), O_RDWR | O_CLOEXEC);
            int backing = open(image.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
            set = loop >= 0 && backing >= 0 && ioctl(loop, LOOP_SET_FD, backing) == 0;
            bool taken = !set && errno == EBUSY;
            if (backing >= 0) close(backing);
            if (loop >= 0) close(loop);
            if (!taken) break;
            PickFreeDevice();
        }
        if (!set) return false;
        attached_ = true;
        mounted_ = mount(device_.c_str(), point_.c_str(), "ext2", readOnly ? MS_RDONLY : 0, nullptr) == 0;
        return mounted_;
    }
    void Eject() {
        if (mounted_ && umount2(point_.c_str(), 0) != 0) umount2(point_.c_str(), MNT_DETACH);
        mounted_ = false;
        if (!attached_) return;
        int loop = open(device_.c_str(), O_RDWR | O_CLOEXEC);
        if (loop >= 0) {
            ioctl(loop, LOOP_CLR_FD, 0);
            close(loop);
        }
        // Another opener of the device (a prober) delays the clearing to its
        // last close: waited for, so the next disk finds the device free.
        std::string bound = "/sys/block/" + device_.substr(5) + "/loop";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (access(bound.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until) usleep(10000);
        attached_ = false;
    }

  private:
    // Reserved for this drive between its disks, so no test running beside
    // this one takes the device while it is empty.
    void PickFreeDevice() { device_ = platformtest::ReserveFreeLoopDevice(reservation_); }

    platformtest::LoopReservation reservation_;
    std::string point_, device_;
    bool attached_ = false;
    bool mounted_ = false;
};

// Writes a file onto an image (mounted on its own for that).
bool PutOnImage(OneDrive& drive, const std::string& image, const std::string& point, const std::string& name,
                const std::string& bytes) {
    if (!drive.Insert(image, false)) return false;
    platformtest::WriteHost(point + "/" + name, bytes);
    drive.Eject();
    return true;
}

std::string ReadFromImage(OneDrive& drive, const std::string& image, const std::string& point,
                          const std::string& name) {
    if (!drive.Insert(image, true)) return "(not mounted)";
    std::string bytes = platformtest::ReadHost(point + "/" + name);
    drive.Eject();
    return bytes;
}

int KeyCount = 0;
size_t Keys(Harness& h, const std::string& keys) {
    size_t first = static_cast<size_t>(KeyCount);
    h.Keys(keys);
    KeyCount += static_cast<int>(keys.size());
    return first;
}

// Road 5: Y on disk 2 (the source's own name, a read-only disk: "Disk is
// protected."), disk 3 put in, a key: disk 3's file is asked about, never
// overwritten without the question.
TEST(SourceIdentityTest, AFileOnAnotherDiskInTheSameDriveIsAskedAbout) {
    Harness h;
    BuildIdentityTexts();
    std::string slot = h.Dir("slot");
    std::string img[3];
    for (int i = 0; i < 3; ++i) {
        img[i] = h.Temp() + "/disk" + std::to_string(i + 1) + ".img";
        ASSERT_TRUE(MakeExt2(img[i], 1024));
    }
    OneDrive drive(slot);
    const std::string bytes[3] = {"disk one's file", "disk two's file", "disk three's file"};
    for (int i = 0; i < 3; ++i)
        if (!PutOnImage(drive, img[i], slot, "F.TXT", bytes[i])) {
            GTEST_SKIP() << "cannot mount an ext2 image here";
        }
    struct stat one, three;
    ASSERT_TRUE(drive.Insert(img[2], true));
    ASSERT_EQ(stat((slot + "/F.TXT").c_str(), &three), 0);
    ASSERT_TRUE(drive.Insert(img[0], false));
    ASSERT_EQ(stat((slot + "/F.TXT").c_str(), &one), 0);
    EXPECT_EQ(one.st_ino, three.st_ino); // what misled a test by device and inode
    EXPECT_EQ(one.st_dev, three.st_dev);

    ASSERT_TRUE(hostcontrol::MapFloppyDrive('A', slot));
    hostcontrol::SetCurrentDrive('A');
    KeyCount = 0;
    Keys(h, " a:\\f.txt\r\r"); // the source, and the same path as the target
    h.Then([&] { ASSERT_TRUE(drive.Insert(img[1], true)); });
    Keys(h, "\r"); // disk 2 (protected) is in
    size_t first = Keys(h, "y");
    h.Then([&] { ASSERT_TRUE(drive.Insert(img[2], false)); });
    size_t protectedKey = Keys(h, "k");
    size_t asked = Keys(h, "n");
    Keys(h, "\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    ASSERT_GT(h.AtKey().size(), asked);
    EXPECT_EQ(Row(h.AtKey()[first], 5), Centred("A:\\F.TXT exists.", true));
    EXPECT_EQ(Row(h.AtKey()[protectedKey], 7), Centred("Disk is protected.", true));
    EXPECT_EQ(Row(h.AtKey()[asked], 5), Centred("A:\\F.TXT exists.", true));
    drive.Eject();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFromImage(drive, img[i], slot, "F.TXT"), bytes[i]) << "disk " << i + 1;
}

// A small ext2 disk with a file of `oldBytes` at the target's name and a
// filler taking all but `freeAfter` bytes of the rest.
struct RoomCase {
    const char* Name;
    int OldKiB, NewKiB, FreeKiB; // free before the copy, besides the old file
    bool Erased;                 // the old file had to go first
    bool Copied;
};

class KeepOldTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(KeepOldTest, TheOldFileStaysUntilTheRenameUnlessItsRoomIsNeeded) {
    const RoomCase& c = GetParam();
    Harness h;
    BuildIdentityTexts();
    std::string a = h.Dir("a"), b = h.Dir("b");
    std::string image = h.Temp() + "/small.img";
    ASSERT_TRUE(MakeExt2(image, 4096));
    OneDrive drive(b);
    if (!drive.Insert(image, false)) {
        GTEST_SKIP() << "cannot mount an ext2 image here";
    }
    const std::string oldBytes = platformtest::RandomBytes(c.OldKiB * 1024, 1);
    const std::string newBytes = platformtest::RandomBytes(c.NewKiB * 1024, 2);
    platformtest::WriteHost(b + "/T.BIN", oldBytes);
    auto freeBytes = [&] {
        struct statvfs info;
        statvfs(b.c_str(), &info);
        return static_cast<long>(info.f_bavail) * static_cast<long>(info.f_frsize);
    };
    platformtest::WriteHost(b + "/filler", std::string(freeBytes() - c.FreeKiB * 1024L, 'f'));
    h.File("a/t.bin", newBytes);
    h.Fixed('A', a);
    h.Fixed('B', b);
    // While the copy is written: is the old file still there?
    bool oldDuringWrite = false;
    hostcontrol::AtOperation(Op::Write, [&] { oldDuringWrite = platformtest::ReadHost(b + "/T.BIN") == oldBytes; });
    KeyCount = 0;
    Keys(h, " a:\\t.bin\rb:\ry");
    Keys(h, "\x1b\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    if (c.Copied) {
        EXPECT_EQ(oldDuringWrite, !c.Erased);
    }
    std::string now = platformtest::ReadHost(b + "/T.BIN");
    if (c.Copied)
        EXPECT_TRUE(now == newBytes) << now.size();
    else
        EXPECT_TRUE(now == oldBytes) << now.size();
}

INSTANTIATE_TEST_SUITE_P(Disks, KeepOldTest,
                         ::testing::Values(RoomCase{"RoomBeside", 300, 500, 900, false, true},
                                           RoomCase{"RoomOnlyInItsPlace", 700, 1000, 500, true, true},
                                           RoomCase{"NoRoomEither", 300, 1000, 500, false, false}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.Name); });

// A same-drive update on a full disk: the source is erased to make room, and
// writing the copy then fails (a file-size limit). The image is the only
// whole copy: it is kept, the target prompt comes back, and another disk
// takes it (exit code 0 after the copy); Esc there drops the file's only
// copy, and the exit code says so (1). Run in a child, where the limit is set.
struct OnlyImageCase {
    const char* Name;
    const char* AtTargetPrompt;
    bool Copied;
    int ExitCode;
};

class OnlyImageTest : public ::testing::TestWithParam<OnlyImageCase> {};

TEST_P(OnlyImageTest, AFailedWriteAfterTheSourceWasErasedKeepsTheImage) {
    const OnlyImageCase& c = GetParam();
    Harness h;
    BuildIdentityTexts();
    std::string a = h.Dir("a"), b = h.Dir("b");
    std::string image = h.Temp() + "/full.img";
    ASSERT_TRUE(MakeExt2(image, 4096));
    OneDrive drive(a);
    if (!drive.Insert(image, false)) {
        GTEST_SKIP() << "cannot mount an ext2 image here";
    }
    const std::string bytes = platformtest::RandomBytes(1200 * 1024, 3);
    platformtest::WriteHost(a + "/U.BIN", bytes);
    struct statvfs info;
    statvfs(a.c_str(), &info);
    long free = static_cast<long>(info.f_bavail) * static_cast<long>(info.f_frsize);
    platformtest::WriteHost(a + "/filler", std::string(free - 400 * 1024, 'f'));
    h.Fixed('A', a);
    h.Fixed('B', b);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN); // as the program has it: a file-size limit is a full disk
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        struct rlimit low = limit;
        low.rlim_cur = 600 * 1024;
        setrlimit(RLIMIT_FSIZE, &low);
        KeyCount = 0;
        Keys(h, " a:\\u.bin\r\ry");
        h.Then([limit] { setrlimit(RLIMIT_FSIZE, &limit); }); // at the failure's key: the limit goes
        size_t failed = Keys(h, "k");
        Keys(h, c.AtTargetPrompt);
        RunResult r = h.Run(RunCopies);
        int code = 0;
        if (!r.Ended) code = 10;
        else if (h.AtKey().size() <= failed) code = 11;
        else if (Row(h.AtKey()[failed], 11) != Centred("The file is still in memory: copy it to another disk.")) code = 12;
        else if (h.Now().Shows("Press a key to quit.")) code = 13;
        else if (r.ExitCode != c.ExitCode) code = 14;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "14: the exit code";
    EXPECT_EQ(platformtest::ReadHost(b + "/U.BIN") == bytes, c.Copied);
}

INSTANTIATE_TEST_SUITE_P(Ends, OnlyImageTest,
                         ::testing::Values(OnlyImageCase{"CopiedToAnotherDisk", "b:\r\x1b", true, 0},
                                           OnlyImageCase{"EscDropsTheOnlyCopy", "\x1b", false, 1}),
                         [](const ::testing::TestParamInfo<OnlyImageCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace steps
