// The machine's removable drives: found in a sysfs tree of the test's own
// (floppy first, USB and MMC disks, nothing virtual or optical), known by
// their slot so a stick that comes back as another /dev/sdX is the same
// drive, and their media mounted by the platform on loop devices, let go at
// the next key wait and at the end (a SIGTERM included), as the kernel's
// mount table shows.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <cstring>
#include <string>

#include "PlatformTestSupport.h"
#include "platform/linux/process/Process.h"
#include "platform/linux/drives/Drives.h"

namespace platformtest {
namespace {

// Where the kernel's mount table has the file system of block device
// `node` mounted ("" for nowhere): read from /proc, not from the platform.
std::string KernelMountOf(const std::string& node) {
    struct stat info;
    if (stat(node.c_str(), &info) != 0) return "";
    std::string wanted = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (device == wanted) return point;
    }
    return "";
}

// A sysfs and /dev of the test's own: disks hang under devices/ as the
// kernel puts them, block/NAME links to them, and dev/NAME is a link to a
// real device node (a loop device) or missing.
class FakeMachine {
  public:
    explicit FakeMachine(const ScratchDir& scratch) : sys_(scratch.Dir("sys")), dev_(scratch.Dir("dev")) {
        scratch.Dir("sys/block");
        hostcontrol::SetDeviceRoots(sys_, dev_);
    }
    ~FakeMachine() { hostcontrol::SetDeviceRoots("", ""); }

    // A whole disk at devices/PARENT/block/NAME with removable 0 or 1 and
    // partitions NAME1..NAMEn.
    void AddDisk(const std::string& name, const std::string& parent, int removable, int partitions = 0) {
        std::string dir = MakeDirs(sys_ + "/devices/" + parent + "/block/" + name);
        WriteHost(dir + "/removable", std::to_string(removable) + "\n");
        for (int p = 1; p <= partitions; ++p) {
            std::string part = MakeDirs(dir + "/" + name + std::to_string(p));
            WriteHost(part + "/partition", std::to_string(p) + "\n");
        }
        std::string link = sys_ + "/block/" + name;
        unlink(link.c_str());
        EXPECT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    }
    void RemoveDisk(const std::string& name) { unlink((sys_ + "/block/" + name).c_str()); }
    // dev/NAME stands for the real node (or goes, for "").
    void Node(const std::string& name, const std::string& real) {
        std::string link = dev_ + "/" + name;
        unlink(link.c_str());
        if (!real.empty()) {
            EXPECT_EQ(symlink(real.c_str(), link.c_str()), 0);
        }
    }
    std::string Sys(const std::string& rel) const { return sys_ + "/" + rel; }
    const std::string& Dev() const { return dev_; }

  private:
    static std::string MakeDirs(const std::string& path) {
        std::string made;
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.empty()) continue;
            made += "/" + part;
            mkdir(made.c_str(), 0755);
        }
        return made;
    }
    std::string sys_, dev_;
};

// As root, the test runs in a mount namespace of its own with a tmpfs on
// /run: whatever the test's end (a failed assertion, the SIGKILL at its time
// limit), the kernel takes down every mount made in it when its last
// process leaves, and with them the loop devices (attached with autoclear);
// the folders the platform makes under /run never reach the machine's. The
// machine's udisks2 is out of sight there, so the platform mounts itself.
class PrivateMounts {
  public:
    PrivateMounts() {
        if (geteuid() != 0) {
            why_ = "mounting needs root";
            return;
        }
        outer_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        cwd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (outer_ < 0 || cwd_ < 0 || unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
            return;
        }
        inside_ = true;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            why_ = std::string("no private /run: ") + std::strerror(errno);
            return;
        }
        ok_ = true;
    }
    // Back in the machine's namespace, the test's own has no process left
    // and goes with all that is mounted in it.
    ~PrivateMounts() {
        if (inside_ && setns(outer_, CLONE_NEWNS) == 0 && fchdir(cwd_) != 0) {
        }
        if (outer_ >= 0) close(outer_);
        if (cwd_ >= 0) close(cwd_);
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }

  private:
    int outer_ = -1, cwd_ = -1;
    bool inside_ = false, ok_ = false;
    std::string why_;
};

// Waits by the clock for the child's end, up to `seconds` (room for a
// loaded machine); a child still there then is killed, and false.
bool EndedWithin(pid_t child, int seconds, int& status) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= seconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        usleep(10000);
    }
}

const char* const UsbPort12 = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
const char* const UsbPort13 = "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0";

class RemovableDrivesTest : public PlatformTest {
  protected:
    PrivateMounts privateMounts;
    FakeMachine machine{scratch};
    uint8_t sector[512];

    ProbeStatus Probe() { return AbsoluteRead(0, 0, 1, sector, sizeof sector); }
    std::string ReadA(const std::string& dosName) {
        FileVar file{};
        BindName(file, Ref(dosName));
        SetOpenMode(OpenReadOnly);
        if (OpenFile(file, 1) != 0) return "none";
        char buffer[64];
        uint16_t done = 0;
        uint32_t bytes = 0;
        ReadRecords(file, buffer, sizeof buffer, done, bytes);
        CloseFile(file);
        return std::string(buffer, bytes);
    }
    // The usb disk "sdb" in port 1-2 as drive A:, its node the loop device.
    void StickInPort12(const std::string& loop, int partitions = 0) {
        machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1, partitions);
        machine.Node("sdb", loop);
        hostcontrol::ResetDrives();
        hostcontrol::MapRemovableDrives();
        ASSERT_TRUE(host::DriveMapped(0));
    }
    // An ext2 loop disk holding x.txt with these bytes; false to skip.
    static bool Fill(const LoopDisk& loop, const ScratchDir& scratch, const std::string& bytes) {
        std::string at = scratch.Dir("fill");
        if (mount(loop.Device().c_str(), at.c_str(), "ext2", 0, nullptr) != 0) {
            std::fprintf(stderr, "mount %s: %s\n", loop.Device().c_str(), std::strerror(errno));
            return false;
        }
        WriteHost(at + "/x.txt", bytes);
        umount2(at.c_str(), 0);
        return true;
    }
};

// ---------------------------------------------------------------- discovery

TEST_F(RemovableDrivesTest, FloppyFirstThenUsbAndMmcByTheirSlotsAndNothingElse) {
    machine.AddDisk("sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", 0); // fixed SATA
    machine.AddDisk("sdc", std::string(UsbPort13) + "/host7/target7:0:0/7:0:0:0", 0);   // a stick saying 0
    machine.AddDisk("mmcblk0", "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa", 0);
    machine.AddDisk("mmcblk0boot0", "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa", 0);
    machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1);
    machine.AddDisk("fd0", "platform/floppy.0", 1);
    machine.AddDisk("sr0", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", 1); // optical
    machine.AddDisk("loop0", "virtual", 0);
    machine.AddDisk("zram0", "virtual", 1);

    std::vector<host::RemovableSlot> slots = host::FindRemovableSlots();
    std::vector<std::string> disks, kinds;
    for (const auto& slot : slots) disks.push_back(slot.Disk), kinds.push_back(slot.Kind);
    // Floppy drives first, then by the slot's path.
    EXPECT_EQ(disks, (std::vector<std::string>{"fd0", "sdb", "sdc", "mmcblk0"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"floppy", "usb", "usb", "mmc"}));

    hostcontrol::MapRemovableDrives();
    std::string map = host::DriveMapText();
    EXPECT_NE(map.find("A: floppy drive at /devices/platform/floppy.0, now " + machine.Dev() + "/fd0, no medium\n"),
              std::string::npos)
        << map;
    EXPECT_NE(map.find("B: usb drive at /devices/" + std::string(UsbPort12) + " lun 0:0:0, now " + machine.Dev() +
                       "/sdb, no medium\n"),
              std::string::npos)
        << map;
    EXPECT_FALSE(host::DriveMapped(2)); // only A: and B:
}

TEST_F(RemovableDrivesTest, ALetterAnOptionTookIsLeftAndTheNextSlotTakesTheNextLetter) {
    machine.AddDisk("fd0", "platform/floppy.0", 1);
    machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1);
    ASSERT_TRUE(hostcontrol::MapFixedDrive('A', scratch.Dir("fixed")));
    hostcontrol::MapRemovableDrives();
    std::string map = host::DriveMapText();
    EXPECT_NE(map.find("A: fixed disk"), std::string::npos) << map;
    EXPECT_NE(map.find("B: floppy drive"), std::string::npos) << map;
}

TEST_F(RemovableDrivesTest, ADeviceAFloppyOptionNamesIsNotFoundASecondTime) {
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok()) GTEST_SKIP() << loop.Why();
    machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1);
    machine.Node("sdb", loop.Device());
    machine.AddDisk("sdc", std::string(UsbPort13) + "/host7/target7:0:0/7:0:0:0", 1);
    ASSERT_TRUE(hostcontrol::MapFloppyDrive('A', loop.Device()));
    hostcontrol::MapRemovableDrives();
    std::string map = host::DriveMapText();
    EXPECT_NE(map.find("A: removable drive " + loop.Device() + " (--floppy)\n"), std::string::npos) << map;
    EXPECT_NE(map.find("B: usb drive at /devices/" + std::string(UsbPort13)), std::string::npos) << map;
}

TEST_F(RemovableDrivesTest, ADriveFollowsItsPortNotItsDeviceName) {
    machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1);
    hostcontrol::MapRemovableDrives();
    std::string slot = host::FindRemovableSlots().at(0).Slot;
    EXPECT_EQ(host::DiskInSlot(slot), "sdb");
    // Pulled: nothing in the slot, and no disk in A:.
    machine.RemoveDisk("sdb");
    EXPECT_EQ(host::DiskInSlot(slot), "");
    EXPECT_EQ(Probe(), ProbeNotReady);
    // Another stick in another port is not drive A:.
    machine.AddDisk("sdc", std::string(UsbPort13) + "/host7/target7:0:0/7:0:0:0", 1);
    EXPECT_EQ(host::DiskInSlot(slot), "");
    // One put in the same port again comes as host8 and sdd: still A:.
    machine.AddDisk("sdd", std::string(UsbPort12) + "/host8/target8:0:0/8:0:0:0", 1);
    EXPECT_EQ(host::DiskInSlot(slot), "sdd");
    EXPECT_NE(host::DriveMapText().find("now " + machine.Dev() + "/sdd"), std::string::npos);
}

TEST_F(RemovableDrivesTest, TwoSlotsOfOneCardReaderStayApart) {
    machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1);
    machine.AddDisk("sdc", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:1", 1);
    std::vector<host::RemovableSlot> slots = host::FindRemovableSlots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(host::DiskInSlot(slots[0].Slot), "sdb");
    EXPECT_EQ(host::DiskInSlot(slots[1].Slot), "sdc");
}

TEST_F(RemovableDrivesTest, PartitionsComeFirstInTheirOrderThenTheWholeDisk) {
    machine.AddDisk("sdb", std::string(UsbPort12) + "/host6/target6:0:0/6:0:0:0", 1, 2);
    EXPECT_EQ(host::MediumCandidates("sdb"), (std::vector<std::string>{machine.Dev() + "/sdb1", machine.Dev() + "/sdb2",
                                                                       machine.Dev() + "/sdb"}));
}

// ---------------------------------------------------------------- media

TEST_F(RemovableDrivesTest, NoNodeOrAnEmptyReaderIsNoDisk) {
    StickInPort12("");
    EXPECT_EQ(Probe(), ProbeNotReady);
    EXPECT_EQ(ReadA("A:\\X.TXT"), "none");
    EXPECT_EQ(FreeSpace(0), -1);
}

TEST_F(RemovableDrivesTest, AMediumIsMountedWhenNeededAndLetGoAtTheNextKeyWait) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    StickInPort12(loop.Device());
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
    EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
    std::string where = KernelMountOf(loop.Device());
    ASSERT_NE(where, "");
    // In a private folder of its own (udisks2, where it runs, picks its own).
    if (!host::UdisksRunning()) {
        EXPECT_TRUE(where.compare(0, 13, "/run/diskhop-") == 0 || where.compare(0, 13, "/tmp/diskhop-") == 0) << where;
    }
    // A second access uses the same mount.
    EXPECT_EQ(Probe(), ProbeOk);
    EXPECT_EQ(KernelMountOf(loop.Device()), where);

    struct OneKey : hostcontrol::TestHost {
        std::string device, seen;
        uint8_t NextKey() override {
            seen = KernelMountOf(device);
            return 13;
        }
        [[noreturn]] void Ended(int) override { throw 0; }
    } keys;
    keys.device = loop.Device();
    hostcontrol::InstallTestHost(&keys);
    EXPECT_EQ(ReadKey(), 13);
    hostcontrol::InstallTestHost(nullptr);
    EXPECT_EQ(keys.seen, "") << "still mounted while the program waits for a key";
    EXPECT_FALSE(Exists(where)) << "the private folder stays";
    // The next access mounts it again.
    EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
}

TEST_F(RemovableDrivesTest, AMediumChangedInTheSlotIsFoundAtTheNextAccess) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk one(scratch / "one.img", 2), two(scratch / "two.img", 2);
    if (!one.Ok() || !two.Ok() || !Fill(one, scratch, "disk one") || !Fill(two, scratch, "disk two"))
        GTEST_SKIP() << "no loop devices or ext2 mount";
    StickInPort12(one.Device());
    EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
    DiskMayChange(0);
    EXPECT_EQ(KernelMountOf(one.Device()), "");
    // The stick comes back in the same port as another disk name.
    machine.RemoveDisk("sdb");
    machine.AddDisk("sde", std::string(UsbPort12) + "/host9/target9:0:0/9:0:0:0", 1);
    machine.Node("sde", two.Device());
    EXPECT_EQ(ReadA("A:\\X.TXT"), "disk two");
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(two.Device()), "");
}

TEST_F(RemovableDrivesTest, AMediumMountedBySomeoneElseIsUsedThereAndStaysMounted) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "theirs")) GTEST_SKIP() << "no loop device or ext2 mount";
    std::string theirs = scratch.Dir("desktop");
    ScopedMount mounted(loop.Device(), theirs, "ext2", 0);
    if (!mounted.Ok()) GTEST_SKIP() << mounted.Why();
    StickInPort12(loop.Device());
    EXPECT_EQ(ReadA("A:\\X.TXT"), "theirs");
    DiskMayChange(0);
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(loop.Device()), theirs);
}

TEST_F(RemovableDrivesTest, AReadOnlyMediumIsMountedReadOnlyAsAProtectedDisk) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "protected")) GTEST_SKIP() << "no loop device or ext2 mount";
    // The read-only flag of a block device outlives the loop's detach: set
    // back before the loop goes (declared after it, so it runs first).
    auto setReadOnly = [&](int on) {
        int fd = open(loop.Device().c_str(), O_RDONLY | O_CLOEXEC);
        int result = ioctl(fd, BLKROSET, &on);
        close(fd);
        return result;
    };
    struct Writable {
        std::function<int(int)> set;
        ~Writable() { set(0); }
    } writable{setReadOnly};
    ASSERT_EQ(setReadOnly(1), 0);
    StickInPort12(loop.Device());
    EXPECT_EQ(Probe(), ProbeOk);
    EXPECT_EQ(AbsoluteWrite(0, 0, 1, sector, sizeof sector), ProbeWriteProtected);
    EXPECT_EQ(ReadA("A:\\X.TXT"), "protected");
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
}

TEST_F(RemovableDrivesTest, AMediumWithoutAFileSystemIsNamedWithWhatToDo) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk blank(scratch / "blank.img", 2, "");
    if (!blank.Ok()) GTEST_SKIP() << "no loop device";
    StickInPort12(blank.Device());
    EXPECT_EQ(Probe(), 0x0C07); // cannot be read
    std::string trouble = machine.Dev() + "/sdb holds no file system; put in a formatted disk.";
    EXPECT_EQ(host::DriveTrouble(0), trouble);
    EXPECT_EQ(Plain(DriveTrouble(0)), trouble.substr(0, 76)); // one screen line
    EXPECT_EQ(ReadA("A:\\X.TXT"), "none");
    EXPECT_EQ(KernelMountOf(blank.Device()), "");
}

// A SIGTERM while the medium is mounted and a file on it open: the process
// ends with 143 and leaves nothing mounted.
TEST_F(RemovableDrivesTest, ATerminationSignalLeavesNothingMounted) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    StickInPort12(loop.Device());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
        host::InstallSignalHandlers();
        // Blocked from before the parent can send it until sigsuspend waits
        // for it: a signal that came between the write and the wait would
        // otherwise be handled first, and the wait would last for ever.
        sigset_t term, before;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, &before);
        FileVar file{};
        BindName(file, Ref("A:\\X.TXT"));
        SetOpenMode(OpenReadOnly);
        char mounted = OpenFile(file, 1) == 0 ? 'y' : 'n';
        ssize_t ignored = write(ends[1], &mounted, 1);
        (void)ignored;
        sigset_t waiting = before;
        sigdelset(&waiting, SIGTERM);
        sigsuspend(&waiting); // returns once the handler has run
        host::CheckPendingSignal(); // the platform's own end
        _exit(1);
    }
    close(ends[1]);
    char mounted = 0;
    ASSERT_EQ(read(ends[0], &mounted, 1), 1);
    close(ends[0]);
    EXPECT_EQ(mounted, 'y');
    std::string where = KernelMountOf(loop.Device());
    EXPECT_NE(where, "");
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_TRUE(EndedWithin(child, 60, status)) << "no end 60 s after the signal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
    if (!where.empty()) {
        EXPECT_FALSE(Exists(where));
    }
}

}  // namespace
}  // namespace platformtest
