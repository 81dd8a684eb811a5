// The machine's removable drives: found in a sysfs tree of the test's own
// (floppy first, USB and MMC disks, nothing virtual or optical), known by
// their slot so a stick that comes back as another /dev/sdX is the same
// drive, and their media mounted by the platform on loop devices, let go at
// the next key wait and at the end (a SIGTERM included), as the kernel's
// mount table shows.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <cstring>
#include <string>

#include "KernelCalls.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"
#include "common/CopyState.h"
#include "source/SourceSelection.h"
#include "target/DiskReadiness.h"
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

// The options the kernel shows for the mount at `point` itself
// (mountinfo's sixth field, "rw,nosuid,nodev,noexec,relatime"), "" for none.
std::string MountOptionsAt(const std::string& point) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, at, options;
        fields >> id >> parent >> device >> root >> at >> options;
        if (at == point) return options;
    }
    return "";
}

bool HasOption(const std::string& options, const std::string& option) {
    return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

// Another medium in the drive: the read-only loop device's image changed
// under whatever is mounted from it; the cache still holds what a mounted
// file system read of the disk before. (This machine's kernel may refuse
// writes to a mounted device, so the image is changed, not written over.)
bool ChangeMedium(const std::string& device, const std::string& image) {
    int loop = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    int backing = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    bool changed = loop >= 0 && backing >= 0 && ioctl(loop, LOOP_CHANGE_FD, backing) == 0;
    if (!changed) std::fprintf(stderr, "LOOP_CHANGE_FD: %s\n", std::strerror(errno));
    if (backing >= 0) close(backing);
    if (loop >= 0) close(loop);
    return changed;
}

// What `act` returns, run in a child as the user nobody (65534, no groups):
// how another local user finds things.
int AsNobody(const std::function<int()>& act) {
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        _exit(act());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// 0 when the call failed with EACCES, else 1.
int Denied(int result) { return result < 0 && errno == EACCES ? 0 : 1; }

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
    // An ext2 loop disk holding x.txt (or `name`) with these bytes; false
    // to skip.
    static bool Fill(const LoopDisk& loop, const ScratchDir& scratch, const std::string& bytes,
                     const std::string& name = "x.txt") {
        std::string at = scratch.Dir("fill");
        if (mount(loop.Device().c_str(), at.c_str(), "ext2", 0, nullptr) != 0) {
            std::fprintf(stderr, "mount %s: %s\n", loop.Device().c_str(), std::strerror(errno));
            return false;
        }
        WriteHost(at + "/" + name, bytes);
        umount2(at.c_str(), 0);
        return true;
    }
    // The mount of the drive's medium the platform made, "" for none.
    std::string OurMount(const LoopDisk& loop) {
        std::string where = KernelMountOf(loop.Device());
        return where.rfind("/run/diskhop/", 0) == 0 ? where : "";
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
    // In a folder of its own inside DiskHop's, named after the device, its
    // lock beside it holding our pid.
    EXPECT_EQ(where.rfind("/run/diskhop/sdb.", 0), 0u) << where;
    EXPECT_EQ(ReadHost(where + ".lock"), std::to_string(getpid()) + "\n");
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
    EXPECT_FALSE(Exists(where + ".lock")) << "its lock stays";
    EXPECT_FALSE(Exists("/run/diskhop")) << "DiskHop's folder stays, empty";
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
    // One row of the screen or two, cut at a blank: the whole line is there.
    std::string rows = Plain(DriveTrouble(0));
    size_t feed = rows.find('\n');
    EXPECT_LE(rows.substr(0, feed).size(), 76u) << rows;
    if (feed != std::string::npos) {
        EXPECT_LE(rows.size() - feed - 1, 76u) << rows;
        rows[feed] = ' ';
    }
    EXPECT_EQ(rows, trouble);
    EXPECT_EQ(ReadA("A:\\X.TXT"), "none");
    EXPECT_EQ(KernelMountOf(blank.Device()), "");
}

// ---------------------------------------------------------------- private mounts

// Root with umask 0: the medium is in a folder of DiskHop's own that stays
// 0700 (also when it was found 0755), mounted noexec, nosuid and nodev;
// another user can neither enter it nor read the copy being written there.
TEST_F(RemovableDrivesTest, AMountOfItsOwnIsForItsUserAloneWhateverTheUmask) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    ASSERT_EQ(mkdir("/run/diskhop", 0755), 0);
    ASSERT_EQ(chmod("/run/diskhop", 0755), 0);
    StickInPort12(loop.Device());
    mode_t umaskBefore = umask(0);
    FileVar copy{};
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateTempFile(copy, Ref("A:\\"), 1), 0);
    uint16_t done = 0;
    ASSERT_EQ(WriteRecords(copy, "in transit", 10, done), 0);
    umask(umaskBefore);
    std::string where = OurMount(loop);
    ASSERT_NE(where, "");
    EXPECT_EQ(ModeOf("/run/diskhop"), 0700u);
    struct stat folder;
    ASSERT_EQ(stat("/run/diskhop", &folder), 0);
    EXPECT_EQ(folder.st_uid, 0u);
    std::string options = MountOptionsAt(where);
    for (const char* option : {"noexec", "nosuid", "nodev"}) EXPECT_TRUE(HasOption(options, option)) << options;
    std::string transit;
    for (const std::string& name : NamesIn(where))
        if (name != "x.txt" && name != "lost+found") transit = where + "/" + name;
    ASSERT_NE(transit, "");
    EXPECT_EQ(AsNobody([&] { return Denied(open(transit.c_str(), O_RDONLY)); }), 0) << "the copy can be read";
    EXPECT_EQ(AsNobody([&] { return Denied(chdir(where.c_str())); }), 0) << "the folder can be entered";
    EXPECT_EQ(AsNobody([&] { return Denied(chdir("/run/diskhop")); }), 0) << "DiskHop's folder can be entered";
    CloseFile(copy);
    EraseFile(copy);
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
}

// What the mount asks of the kernel: FAT keeps no owners, so it gets the
// user's, files 0600 and folders 0700; every type noexec, nosuid, nodev.
// (This machine's kernel may have no FAT; the real kernel's rig shows the
// FAT mount itself.)
TEST_F(RemovableDrivesTest, AFatMediumIsMountedForItsUserWithFilesAndFoldersForItAlone) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    std::string image = scratch / "fat.img";
    if (std::system(("mkfs.fat -C '" + image + "' 2048 >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no mkfs.fat (dosfstools)";
    LoopDisk loop(image, 2, "");
    if (!loop.Ok()) GTEST_SKIP() << "no loop device";
    StickInPort12(loop.Device());
    std::vector<kernelcalls::Call> mounts;
    {
        kernelcalls::Recording recording;
        (void)Probe();
        for (const kernelcalls::Call& call : kernelcalls::Recorded())
            if (call.What == kernelcalls::Kind::Mount) mounts.push_back(call);
    }
    ASSERT_FALSE(mounts.empty());
    std::string owners = "uid=" + std::to_string(getuid()) + ",gid=" + std::to_string(getgid()) +
                         ",fmask=0177,dmask=0077";
    for (const kernelcalls::Call& call : mounts) {
        EXPECT_EQ(call.To.rfind("vfat " + owners, 0), 0u) << call.To;
        EXPECT_EQ(call.Value & (MS_NOEXEC | MS_NOSUID | MS_NODEV), MS_NOEXEC | MS_NOSUID | MS_NODEV) << call.Value;
        EXPECT_EQ(call.Path.rfind("/run/diskhop/sdb.", 0), 0u) << call.Path;
    }
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
}

// DiskHop's folder as a link, or another user's folder: no mount there.
TEST_F(RemovableDrivesTest, AFolderOfDiskHopsThatIsNotItsOwnIsRefused) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    StickInPort12(loop.Device());
    std::string elsewhere = scratch.Dir("elsewhere");
    for (int kind = 0; kind < 2; ++kind) {
        rmdir("/run/diskhop");
        unlink("/run/diskhop");
        if (kind == 0) {
            ASSERT_EQ(symlink(elsewhere.c_str(), "/run/diskhop"), 0);
        } else {
            ASSERT_EQ(mkdir("/run/diskhop", 0700), 0);
            ASSERT_EQ(chown("/run/diskhop", 65534, 65534), 0);
        }
        EXPECT_EQ(ReadA("A:\\X.TXT"), "none") << kind;
        EXPECT_EQ(host::DriveTrouble(0),
                  machine.Dev() + "/sdb: no folder of DiskHop's own to mount it in (/run/diskhop).")
            << kind;
        EXPECT_EQ(KernelMountOf(loop.Device()), "") << kind;
        EXPECT_TRUE(NamesIn(elsewhere).empty());
    }
}

// ---------------------------------------------------------------- left over

// A DiskHop that ends without letting go (killed) leaves its mount: while
// it runs, --drives says whose it is and it is used, never taken; once it
// is gone, the next use of the drive unmounts it and mounts the medium anew.
TEST_F(RemovableDrivesTest, AMountLeftByADiskHopThatEndedIsTakenDownAtTheNextUse) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    StickInPort12(loop.Device());
    int mounted[2], go[2];
    ASSERT_EQ(pipe(mounted), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t other = fork();
    if (other == 0) {
        close(go[1]);
        char done = ReadA("A:\\X.TXT") == "disk one" ? 'y' : 'n';
        ssize_t ignored = write(mounted[1], &done, 1);
        ignored = read(go[0], &done, 1); // until the test lets it end
        (void)ignored;
        _exit(0); // as a kill ends it: no exit guard lets go
    }
    close(mounted[1]);
    close(go[0]);
    char done = 0;
    ASSERT_EQ(read(mounted[0], &done, 1), 1);
    ASSERT_EQ(done, 'y');
    std::string left = OurMount(loop);
    ASSERT_NE(left, "");
    EXPECT_NE(host::DriveMapText().find(", mounted at " + left + " by DiskHop (pid " + std::to_string(other) + ")\n"),
              std::string::npos)
        << host::DriveMapText();
    EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
    EXPECT_EQ(OurMount(loop), left) << "another running DiskHop's mount was taken";
    EXPECT_EQ(Plain(DriveHeld(0)), "A: is mounted at " + left + " by another DiskHop.");

    close(go[1]);
    int status = 0;
    ASSERT_TRUE(EndedWithin(other, 60, status));
    EXPECT_EQ(OurMount(loop), left);
    EXPECT_NE(host::DriveMapText().find(", mounted at " + left + " left by a DiskHop that ended\n"),
              std::string::npos)
        << host::DriveMapText();
    EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
    std::string now = OurMount(loop);
    EXPECT_NE(now, "");
    EXPECT_NE(now, left);
    EXPECT_FALSE(Exists(left));
    EXPECT_FALSE(Exists(left + ".lock"));
    hostcontrol::LetGoOfMedia();
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
    close(mounted[0]);
}

// The same left-over mount kept busy (a file open in it) cannot go: it is
// used where it is, and the disk prompt says that it stays.
TEST_F(RemovableDrivesTest, ALeftOverMountInUseStaysAndThePromptSaysSo) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    StickInPort12(loop.Device());
    pid_t other = fork();
    if (other == 0) _exit(ReadA("A:\\X.TXT") == "disk one" ? 0 : 1);
    int status = 0;
    ASSERT_TRUE(EndedWithin(other, 60, status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string left = OurMount(loop);
    ASSERT_NE(left, "");
    {
        int busy = open((left + "/x.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(busy, 0);
        EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
        EXPECT_EQ(OurMount(loop), left);
        std::string held = Plain(DriveHeld(0));
        EXPECT_EQ(held, "A: stays mounted at " + left + ", left over and in use.");
        EXPECT_LE(held.size(), 76u);
        close(busy);
    }
    // Let go of, it goes at the next use.
    EXPECT_EQ(Plain(DriveHeld(0)), "");
    EXPECT_FALSE(Exists(left));
    EXPECT_EQ(KernelMountOf(loop.Device()), "");
}

// ---------------------------------------------------------------- swapped under a mount

// A medium that stays mounted (someone else's, by the slot or by a
// --floppy block device, or one of our own kept busy) is named at the disk
// prompt; a disk changed under the mount anyway is refused at every access,
// never read or written through, until the first disk is back.
TEST_F(RemovableDrivesTest, ADiskChangedUnderAMountThatStaysIsRefusedUntilTheMountedOneIsBack) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    enum Road { TheirsBySlot, TheirsByFloppyOption, OursKeptBusy };
    for (Road road : {TheirsBySlot, TheirsByFloppyOption, OursKeptBusy}) {
        SCOPED_TRACE(road);
        ScratchDir disks;
        std::string oneImage = disks / "one.img", twoImage = disks / "two.img";
        std::string own = RandomBytes(10000, 7);
        {
            LoopDisk one(oneImage, 2), two(twoImage, 2);
            if (!one.Ok() || !two.Ok() || !Fill(one, disks, "disk one") || !Fill(two, disks, own, "y.txt"))
                GTEST_SKIP() << "no loop devices or ext2 mount";
        }
        std::string twoBytes = ReadHost(twoImage);
        LoopDisk drive(oneImage, 2, "", true);
        ASSERT_TRUE(drive.Ok());
        std::string theirs = disks.Dir("desktop");
        std::unique_ptr<ScopedMount> desktop;
        if (road != OursKeptBusy) {
            desktop = std::make_unique<ScopedMount>(drive.Device(), theirs, "ext2", MS_RDONLY);
            ASSERT_TRUE(desktop->Ok()) << desktop->Why();
        }
        if (road == TheirsByFloppyOption) {
            hostcontrol::ResetDrives();
            ASSERT_TRUE(hostcontrol::MapFloppyDrive('A', drive.Device()));
        } else {
            StickInPort12(drive.Device());
        }
        EXPECT_EQ(ReadA("A:\\X.TXT"), "disk one");
        std::string point = road == OursKeptBusy ? OurMount(drive) : theirs;
        ASSERT_NE(point, "");
        int busy = road == OursKeptBusy ? open((point + "/x.txt").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        std::string held = Plain(DriveHeld(0));
        EXPECT_EQ(held, road == OursKeptBusy ? "A: stays mounted at " + point + ": Device or resource busy."
                                             : "A: is mounted at " + point + " by someone else.");

        ASSERT_TRUE(ChangeMedium(drive.Device(), twoImage)); // the swap under the mount
        EXPECT_EQ(ReadA("A:\\X.TXT"), "none");
        EXPECT_EQ(Probe(), 0x0C07);
        std::string node = road == TheirsByFloppyOption ? drive.Device() : machine.Dev() + "/sdb";
        EXPECT_EQ(host::DriveTrouble(0),
                  node + " holds another disk than the one mounted at " + point + "; put that one back, or unmount it.");
        FileVar file{};
        BindName(file, Ref("A:\\Y.TXT"));
        SetOpenMode(OpenReadWrite);
        EXPECT_NE(CreateFile(file, 1), 0);
        DiskMayChange(0);
        EXPECT_EQ(ReadA("A:\\X.TXT"), "none") << "refused once, refused at every access";
        EXPECT_EQ(ReadHost(twoImage), twoBytes) << "the second disk was written";

        // The first disk back: the mount is used again. (What it then reads
        // is the kernel's: a newer one shuts down a file system whose device
        // was changed under it.)
        ASSERT_TRUE(ChangeMedium(drive.Device(), oneImage));
        EXPECT_EQ(Probe(), ProbeOk);
        EXPECT_EQ(host::DriveTrouble(0), "");
        if (busy >= 0) close(busy);
        hostcontrol::LetGoOfMedia();
        desktop.reset();
        EXPECT_EQ(OurMount(drive), "");
    }
}

// ---------------------------------------------------------------- the screen

// The disk prompt of a same-drive copy whose medium someone else keeps
// mounted: where, and what to do, Enter going on with the disk in the
// drive; let go of meanwhile, the disk is asked for as usual.
TEST_F(RemovableDrivesTest, TheDiskPromptSaysWhereAMediumStaysMountedAndEnterGoesOnWithIt) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    std::string theirs = scratch.Dir("desktop");
    for (bool letGo : {false, true}) {
        SCOPED_TRACE(letGo);
        ScopedMount desktop(loop.Device(), theirs, "ext2", MS_NOATIME);
        ASSERT_TRUE(desktop.Ok()) << desktop.Why();
        harness::Harness h;
        StickInPort12(loop.Device());
        State.FixedDisk = 0;
        State.TargetDriveLetter = 'A';
        State.SourcePath.Set(Ref("A:\\X.TXT"));
        if (letGo) h.Then([&] { desktop.Unmount(); });
        h.Keys(letGo ? "\r\r" : "\r");
        h.Run([] {
            SetWindow(1, 8, 80, 25);
            AskTargetDisk();
        });
        ASSERT_EQ(h.AtKey().size(), letGo ? 2u : 1u);
        const harness::Screen& held = h.AtKey()[0];
        EXPECT_EQ(steps::Row(held, 5), steps::Centred("A: is mounted at " + theirs + " by someone else."));
        EXPECT_EQ(steps::Row(held, 7),
                  steps::Centred("Unmount it to change disks. [Enter] goes on with this disk, [Esc] quits."));
        if (letGo) {
            EXPECT_EQ(steps::Row(h.AtKey()[1], 5), steps::Centred("Place TARGET disk in drive A:"));
        }
        EXPECT_EQ(steps::Row(h.Now(), 5), "");
        EXPECT_EQ(steps::Row(h.Now(), 7), "");
    }
}

// The prompts after "Disk is protected." and "Not enough room" may have the
// disk replaced too: a medium someone else keeps mounted (here read-only)
// is said below them.
TEST_F(RemovableDrivesTest, TheProtectedAndRoomPromptsSayWhereAMediumStaysMounted) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk loop(scratch / "one.img", 2);
    if (!loop.Ok() || !Fill(loop, scratch, "disk one")) GTEST_SKIP() << "no loop device or ext2 mount";
    std::string theirs = scratch.Dir("desktop");
    ScopedMount desktop(loop.Device(), theirs, "ext2", MS_RDONLY);
    ASSERT_TRUE(desktop.Ok()) << desktop.Why();
    for (void (*prompt)() : {AskUnprotect, CheckRoom}) {
        harness::Harness h;
        StickInPort12(loop.Device());
        State.TargetDriveLetter = 'A';
        State.TargetDrive = 1;
        State.TargetPath.Set(Ref("A:\\X.TXT"));
        State.SourceSize = 0x7FFFFFFF; // more than any room
        h.Keys("k");
        h.Run([prompt] {
            SetWindow(1, 8, 80, 25);
            prompt();
        });
        ASSERT_EQ(h.AtKey().size(), 1u);
        EXPECT_EQ(steps::Row(h.AtKey()[0], 13), steps::Centred("A: is mounted at " + theirs + " by someone else."));
        EXPECT_EQ(steps::Row(h.Now(), 13), "");
    }
}

// A source drive whose medium cannot be reached says why, in two rows where
// one does not hold it, as the target side does: not "Path not found".
TEST_F(RemovableDrivesTest, ASourceMediumThatCannotBeReachedIsNamedWithItsReason) {
    if (!privateMounts.Ok()) GTEST_SKIP() << privateMounts.Why();
    LoopDisk blank(scratch / "blank.img", 2, "");
    if (!blank.Ok()) GTEST_SKIP() << "no loop device";
    harness::Harness h;
    StickInPort12(blank.Device());
    State.SourcePath.Set(Ref("A:\\X.TXT"));
    State.SourceDir.Set(Ref("A:\\"));
    h.Keys("k");
    h.Run([] {
        SetWindow(1, 8, 80, 25);
        CheckSourcePath();
    });
    ASSERT_EQ(h.AtKey().size(), 1u);
    std::string rows = host::FitRows(machine.Dev() + "/sdb holds no file system; put in a formatted disk.");
    size_t feed = rows.find('\n');
    const harness::Screen& seen = h.AtKey()[0];
    if (feed == std::string::npos) {
        EXPECT_EQ(steps::Row(seen, 9), steps::Centred(rows, true));
        EXPECT_EQ(steps::Row(seen, 11), steps::Centred("Press a key to continue..."));
    } else {
        EXPECT_EQ(steps::Row(seen, 9), steps::Centred(rows.substr(0, feed), true));
        EXPECT_EQ(steps::Row(seen, 10), steps::Centred(rows.substr(feed + 1)));
        EXPECT_EQ(steps::Row(seen, 12), steps::Centred("Press a key to continue..."));
    }
    for (int row = 9; row <= 12; ++row) EXPECT_EQ(steps::Row(h.Now(), row), "") << row;
    EXPECT_EQ(State.SourcePreset, 0);
}

// ---------------------------------------------------------------- texts

// A line longer than a row goes on a second, cut at the last blank that
// leaves the first at most 76 characters; a word of its own longer than
// that is cut where the row ends.
TEST(RemovableDriveTexts, ALongLineTakesTwoRowsCutAtABlank) {
    struct Case {
        std::string Text, Rows;
    };
    std::string word76(76, 'w');
    for (const Case& c : {Case{"short line", "short line"}, Case{word76, word76},
                          Case{std::string(69, 'a') + " bbbbbb cc", std::string(69, 'a') + " bbbbbb\ncc"},
                          Case{std::string(70, 'a') + " bbbbbb cc", std::string(70, 'a') + "\nbbbbbb cc"},
                          Case{std::string(80, 'x') + " y", std::string(76, 'x') + "\nxxxx y"}}) {
        EXPECT_EQ(host::FitRows(c.Text), c.Rows);
    }
    std::string rows = host::FitRows(std::string(300, 'z'));
    EXPECT_EQ(rows.size(), 76u + 1 + 76u);
}

// udisks2 names its objects after the kernel's device name, every byte but
// letters and digits as _xx: a stick's partition, a card's, a device-mapper
// disk through its /dev/mapper link.
TEST(RemovableDriveTexts, TheObjectUdisksIsAskedAboutIsTheKernelsNameOfTheDevice) {
    ScratchDir scratch;
    std::string dev = scratch.Dir("dev");
    scratch.Dir("dev/mapper");
    for (const char* name : {"sdb1", "mmcblk0p1", "dm-0", "sdb"}) WriteHost(dev + "/" + name, "");
    ASSERT_EQ(symlink("../dm-0", (dev + "/mapper/stick").c_str()), 0);
    const std::string objects = "/org/freedesktop/UDisks2/block_devices/";
    EXPECT_EQ(host::UdisksObjectOf(dev + "/sdb1"), objects + "sdb1");
    EXPECT_EQ(host::UdisksObjectOf(dev + "/mmcblk0p1"), objects + "mmcblk0p1");
    EXPECT_EQ(host::UdisksObjectOf(dev + "/sdb"), objects + "sdb");
    EXPECT_EQ(host::UdisksObjectOf(dev + "/mapper/stick"), objects + "dm_2d0");
}

// udisks2's reasons without the lead that repeats the device and folder.
TEST(RemovableDriveTexts, UdisksReasonsLoseTheirRepeatedLead) {
    struct Case {
        const char* Message;
        const char* Reason;
    };
    for (const Case& c : {
             Case{"Error mounting /dev/sda at /media/root/DISK: already mounted or mount point busy",
                  "already mounted or mount point busy"},
             Case{"Error unmounting /dev/sda: target is busy", "target is busy"},
             Case{"Not authorized to perform operation", "Not authorized to perform operation"},
             Case{"Error mounting /dev/sdb1 at /media/x: y", "Error mounting /dev/sdb1 at /media/x: y"},
         }) {
        EXPECT_EQ(host::UdisksReason(c.Message, "/dev/sda"), c.Reason);
    }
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
