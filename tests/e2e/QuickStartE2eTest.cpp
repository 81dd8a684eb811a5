// The README's quick start, run as written: its shell blocks are read from
// README.md and typed into a shell in a real terminal (tmux), the disk swap
// comes from a second shell as from another terminal, and the copy must be
// on the second disk. The real-media road is run with a mount point (tmpfs)
// in place of the USB stick, where this machine allows mounting.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/Tmux.h"
#include "unit/LoopDevices.h"

namespace {

namespace fs = std::filesystem;

const std::string SourceDir = DISKHOP_SOURCE_DIR;
// Every test that runs make on the main build (build/) takes this lock.
const std::string MakeLock = SourceDir + "/build/.make-lock";

using e2e::ReadFile;

// The ```sh blocks of the README's "## Quick start" section, in order, each
// as its lines.
std::vector<std::vector<std::string>> QuickStartBlocks() {
    std::vector<std::vector<std::string>> blocks;
    std::istringstream readme(ReadFile(SourceDir + "/README.md"));
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## Quick start";
            continue;
        }
        if (!inSection) continue;
        if (!inBlock && line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        } else if (inBlock && line == "```") {
            inBlock = false;
        } else if (inBlock) {
            blocks.back().push_back(line);
        }
    }
    return blocks;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    return script;
}

// Runs a README block in dir with the given home, as from another terminal.
e2e::ProcessResult RunIn(const std::string& home, const std::string& dir, const std::vector<std::string>& lines) {
    return e2e::RunProgram({"sh", "-c", "HOME=\"$0\"; export HOME; cd \"$1\" && " + Joined(lines), home, dir});
}

TEST(QuickStart, TheSymbolicLinkSwapRunsAsWritten) {
    std::vector<std::vector<std::string>> blocks = QuickStartBlocks();
    ASSERT_GE(blocks.size(), 4u) << "the quick start has the start, the swap, the check and the real media";
    e2e::TmuxSession t;
    std::string home = t.Dir() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);

    // The first block as it stands, from the repository folder, with this
    // test's own home; its make waits for any other test that runs make on
    // the same build.
    e2e::Launch launch;
    launch.WorkDir = SourceDir;
    launch.Program = "sh";
    launch.Arguments = {"-c", "unset MAKEFLAGS MFLAGS MAKELEVEL\n"
                              "HOME='" + home + "'; export HOME\n"
                              "make() { flock '" + MakeLock + "' make \"$@\"; }\n" +
                                  Joined(blocks[0])};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", 300000)) << t.Screen();
    EXPECT_TRUE(t.WaitForText("Enter the file to copy FROM: A:\\REPORT.TXT")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();

    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(home)) made.push_back(entry.path().string());
    ASSERT_EQ(made.size(), 1u) << "the quick start makes one folder";
    std::string folder = made[0];
    std::string original = ReadFile(folder + "/disk1/report.txt");
    ASSERT_FALSE(original.empty());
    EXPECT_FALSE(fs::exists(folder + "/disk2/report.txt"));

    e2e::ProcessResult swap = RunIn(home, home, blocks[1]);  // a new terminal starts at home
    ASSERT_EQ(swap.ExitCode, 0) << swap.Stderr;
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    t.Press("Escape");
    ASSERT_TRUE(t.WaitForExit()) << t.Screen();
    EXPECT_EQ(t.ExitCode(), 0);

    e2e::ProcessResult check = RunIn(home, folder, blocks[2]);
    EXPECT_EQ(check.ExitCode, 0) << check.Stderr;
    EXPECT_EQ(check.Stdout, original);
    EXPECT_EQ(ReadFile(folder + "/disk1/report.txt"), original) << "the source disk is left as it was";
}

// The first block once more, in the same home, after a whole first run: it
// goes through without an error (set -e stops at the first) to the target
// prompt again, with the first disk in the slot.
TEST(QuickStart, TheFirstBlockCanBeRunTwice) {
    std::vector<std::vector<std::string>> blocks = QuickStartBlocks();
    ASSERT_GE(blocks.size(), 2u);
    e2e::TmuxSession first;
    std::string home = first.Dir() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    // The first run may build the program; the second finds it built.
    auto start = [&](e2e::TmuxSession& t, int timeoutMs) {
        e2e::Launch launch;
        launch.WorkDir = SourceDir;
        launch.Program = "sh";
        launch.Arguments = {"-c", "set -e\nunset MAKEFLAGS MFLAGS MAKELEVEL\n"
                                  "HOME='" + home + "'; export HOME\n"
                                  "make() { flock '" + MakeLock + "' make \"$@\"; }\n" +
                                      Joined(blocks[0])};
        ASSERT_TRUE(t.Start(launch));
        ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", timeoutMs)) << t.Screen();
    };
    ASSERT_NO_FATAL_FAILURE(start(first, 240000));
    first.Press("Escape");
    e2e::ExpectEndedWith(first, 0);
    // As a user would leave it: the slot on the second disk.
    e2e::ProcessResult swap = RunIn(home, home, blocks[1]);
    ASSERT_EQ(swap.ExitCode, 0) << swap.Stderr;

    e2e::TmuxSession second;
    ASSERT_NO_FATAL_FAILURE(start(second, 60000));
    second.Press("Escape");
    e2e::ExpectEndedWith(second, 0);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(home)) made.push_back(entry.path().string());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(fs::read_symlink(made[0] + "/slot"), "disk1") << "the second run puts the first disk back in";
}

// A file system mounted on a directory (a tmpfs unless a device is given),
// taken down at the end (lazily when it is still in use).
class TmpfsDisk {
  public:
    explicit TmpfsDisk(const std::string& at, const std::string& device = "") : at_(at) {
        ok_ = device.empty() ? mount("diskhop-e2e", at.c_str(), "tmpfs", 0, "size=1m") == 0
                             : mount(device.c_str(), at.c_str(), "ext2", 0, nullptr) == 0;
        if (!ok_) why_ = std::strerror(errno);
    }
    ~TmpfsDisk() { Unmount(); }
    void Unmount() {
        // At once where nothing holds it, so that its device is free again.
        if (ok_ && umount2(at_.c_str(), 0) != 0) umount2(at_.c_str(), MNT_DETACH);
        ok_ = false;
    }
    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }

  private:
    std::string at_, why_;
    bool ok_ = false;
};

// The last line of the real-media block that holds `marker`, and where
// `placeholder` (the stick's name) stands in it.
void RealMediaLine(const std::string& marker, const std::string& placeholder, std::string& line, size_t& at) {
    std::vector<std::vector<std::string>> blocks = QuickStartBlocks();
    ASSERT_GE(blocks.size(), 4u);
    for (const std::string& l : blocks[3])
        if (l.find(marker) != std::string::npos) line = l;
    at = line.find(placeholder);
}

// Runs the real-media line (the stick's name already in it) with the build's
// program on the PATH, and answers the target prompt: the program then asks
// for the target disk (with `prompt`: for a stick by its block device, it
// says where the stick is mounted, which is to be unmounted first).
void StartRealMedia(e2e::TmuxSession& t, const std::string& line,
                    const std::string& prompt = "Place TARGET disk in drive A:") {
    e2e::Launch launch;
    launch.Program = "sh";
    launch.Arguments = {"-c", "PATH='" + SourceDir + "/build':$PATH\n" + line};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText(prompt)) << t.Screen();
}

// With the other stick in: the copy is made, holds `text` at `copy`, and Esc
// ends the program.
void FinishRealMedia(e2e::TmuxSession& t, const std::string& copy, const std::string& text) {
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_EQ(ReadFile(copy), text);
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
}

TEST(QuickStart, TheRealMediaRoadByMountPointRunsAsWritten) {
    std::string line;
    size_t at = std::string::npos;
    const std::string stickPath = "/media/$USER/STICK";
    ASSERT_NO_FATAL_FAILURE(RealMediaLine("/media/", stickPath, line, at));
    ASSERT_NE(at, std::string::npos) << "the quick start names a stick by its mount point";

    e2e::TmuxSession t;
    std::string stick = t.Dir() + "/stick";
    ASSERT_EQ(mkdir(stick.c_str(), 0755), 0);
    auto first = std::make_unique<TmpfsDisk>(stick);
    if (!first->Ok()) GTEST_SKIP() << "mounting is not allowed here: " << first->Why();
    std::string text = "from the first stick\n";
    e2e::WriteFile(stick + "/report.txt", text);

    line.replace(at, stickPath.size(), stick);
    ASSERT_NO_FATAL_FAILURE(StartRealMedia(t, line));
    // Take the first stick out and put the other one in, on the same folder.
    first->Unmount();
    TmpfsDisk second(stick);
    ASSERT_TRUE(second.Ok()) << second.Why();
    FinishRealMedia(t, stick + "/report.txt", text);
}

// A loop device standing for a USB stick's partition; Insert puts another
// medium (an ext2 image) in it, Eject takes it out. The device stays
// reserved for this drive between its media, so that no test running
// beside this one takes it while it is empty, and it is opened only for
// each change, as losetup does: a device held open would keep a medium
// it was told to let go of for as long as it is held, and a prober that
// opens it for a moment at the eject would leave it busy for ever.
class LoopDrive {
  public:
    LoopDrive() { device_ = platformtest::ReserveFreeLoopDevice(reservation_); }
    ~LoopDrive() { Eject(); }
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;

    // A device still letting go of its last medium is busy for a moment;
    // before the first medium, one that a test reserving nothing took
    // meanwhile is given up for another.
    bool Insert(const std::string& image) {
        platformtest::RecordTestLoop(image);
        int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int error = backing < 0 ? errno : ENODEV;
        for (int attempt = 1; backing >= 0 && !device_.empty(); ++attempt) {
            int loop = open(device_.c_str(), O_RDWR | O_CLOEXEC);
            inserted_ = loop >= 0 && ioctl(loop, LOOP_SET_FD, backing) == 0;
            error = errno;
            if (loop >= 0) close(loop);
            if (inserted_ || error != EBUSY || std::chrono::steady_clock::now() > until) break;
            if (!used_ && attempt % 20 == 0) device_ = platformtest::ReserveFreeLoopDevice(reservation_);
            usleep(10000);
        }
        used_ = used_ || inserted_;
        why_ = inserted_ ? "" : std::strerror(error);
        if (backing >= 0) close(backing);
        return inserted_;
    }
    const std::string& Why() const { return why_; }
    // The medium goes at once where nothing else holds the device, else at
    // the last close: waited for, so the next Insert finds the device free.
    void Eject() {
        if (!inserted_) return;
        int loop = open(device_.c_str(), O_RDWR | O_CLOEXEC);
        if (loop >= 0) {
            ioctl(loop, LOOP_CLR_FD, 0);
            close(loop);
        }
        std::string bound = "/sys/block/" + device_.substr(5) + "/loop";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (access(bound.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until) usleep(10000);
        inserted_ = false;
    }
    const std::string& Device() const { return device_; }

  private:
    platformtest::LoopReservation reservation_;
    std::string device_, why_;
    bool inserted_ = false;
    bool used_ = false;
};

bool MakeExt2Image(const std::string& image) {
    std::string make = "truncate -s 2M '" + image + "' && mkfs.ext2 -q -F '" + image + "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

TEST(QuickStart, TheRealMediaRoadByBlockDeviceRunsAsWritten) {
    std::string line;
    size_t at = std::string::npos;
    const std::string partition = "/dev/sdb1";
    ASSERT_NO_FATAL_FAILURE(RealMediaLine("/dev/", partition, line, at));
    ASSERT_NE(at, std::string::npos) << "the quick start names a stick by its block device";

    e2e::TmuxSession t;
    std::string first = t.Dir() + "/first.img", second = t.Dir() + "/second.img";
    if (!MakeExt2Image(first) || !MakeExt2Image(second)) GTEST_SKIP() << "mkfs.ext2 is not available";
    LoopDrive drive;
    if (!drive.Insert(first)) GTEST_SKIP() << "loop devices are not available here";
    std::string whereFirst = t.Dir() + "/m1", whereSecond = t.Dir() + "/m2";
    ASSERT_EQ(mkdir(whereFirst.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(whereSecond.c_str(), 0755), 0);
    auto mounted = std::make_unique<TmpfsDisk>(whereFirst, drive.Device());
    if (!mounted->Ok()) GTEST_SKIP() << "mounting is not allowed here: " << mounted->Why();
    std::string text = "from the first stick, by its device\n";
    e2e::WriteFile(whereFirst + "/report.txt", text);

    line.replace(at, partition.size(), drive.Device());
    ASSERT_NO_FATAL_FAILURE(StartRealMedia(t, line, "Unmount it to change disks."));
    // The other stick goes into the same slot and is mounted somewhere else.
    mounted->Unmount();
    drive.Eject();
    ASSERT_TRUE(drive.Insert(second)) << drive.Why();
    TmpfsDisk other(whereSecond, drive.Device());
    ASSERT_TRUE(other.Ok()) << other.Why();
    FinishRealMedia(t, whereSecond + "/report.txt", text);
    other.Unmount();
}

// Where the kernel has the file system of this block device mounted ("" for
// nowhere), from /proc: what the program left, not what it says.
std::string KernelMountOf(const std::string& device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0) return "";
    std::string wanted = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    std::istringstream table(ReadFile("/proc/self/mountinfo"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point;
        fields >> id >> parent >> number >> root >> point;
        if (number == wanted) return point;
    }
    return "";
}

// The device let go of within a couple of seconds (the program unmounts at
// the key wait right after the screen is shown).
bool LetGo(const std::string& device) {
    for (int i = 0; i < 200 && !KernelMountOf(device).empty(); ++i) usleep(10000);
    return KernelMountOf(device).empty();
}

// The third form: no drive option at all. A: is the machine's USB drive,
// here a sysfs tree of the test's own whose disk node is a loop device;
// the first disk is mounted by the program, let go at the disk prompt, the
// second disk (another image in the same device) mounted at Enter.
TEST(QuickStart, TheUsbFloppyDriveRoadRunsAsWritten) {
    std::vector<std::vector<std::string>> blocks = QuickStartBlocks();
    ASSERT_GE(blocks.size(), 5u) << "the quick start has a form for a USB floppy drive";
    std::string line = blocks[4].back();
    ASSERT_NE(line.find("diskhop a:report.txt"), std::string::npos) << line;
    if (geteuid() != 0) GTEST_SKIP() << "the program mounts the disk itself only as root";

    e2e::TmuxSession t;
    std::string first = t.Dir() + "/first.img", second = t.Dir() + "/second.img";
    if (!MakeExt2Image(first) || !MakeExt2Image(second)) GTEST_SKIP() << "mkfs.ext2 is not available";
    LoopDrive drive;
    if (!drive.Insert(first)) GTEST_SKIP() << "loop devices are not available here";
    std::string fill = t.Dir() + "/fill";
    ASSERT_EQ(mkdir(fill.c_str(), 0755), 0);
    std::string text = "from the first floppy\n";
    {
        TmpfsDisk mounted(fill, drive.Device());
        if (!mounted.Ok()) GTEST_SKIP() << "mounting is not allowed here: " << mounted.Why();
        e2e::WriteFile(fill + "/report.txt", text);
    }
    // sys/block/sdb -> a USB port's disk; dev/sdb -> the loop device.
    std::string sys = t.Dir() + "/sys", dev = t.Dir() + "/dev";
    std::string disk = sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    fs::create_directories(disk);
    fs::create_directories(sys + "/block");
    fs::create_directories(dev);
    e2e::WriteFile(disk + "/removable", "1\n");
    fs::create_symlink(disk, sys + "/block/sdb");
    fs::create_symlink(drive.Device(), dev + "/sdb");

    e2e::Launch launch;
    launch.Program = "sh";
    launch.Arguments = {"-c", "PATH='" + SourceDir + "/build':$PATH DISKHOP_SYS_ROOT='" + sys +
                                  "' DISKHOP_DEV_ROOT='" + dev + "'; export PATH DISKHOP_SYS_ROOT DISKHOP_DEV_ROOT\n" +
                                  line};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();
    EXPECT_TRUE(LetGo(drive.Device())) << "the source disk is still mounted at the disk prompt";
    drive.Eject();
    ASSERT_TRUE(drive.Insert(second)) << drive.Why();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_TRUE(LetGo(drive.Device())) << "the target disk is still mounted after the copy";
    {
        TmpfsDisk mounted(fill, drive.Device());
        ASSERT_TRUE(mounted.Ok()) << mounted.Why();
        EXPECT_EQ(ReadFile(fill + "/report.txt"), text);
    }
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
    EXPECT_EQ(KernelMountOf(drive.Device()), "");
}

}  // namespace
