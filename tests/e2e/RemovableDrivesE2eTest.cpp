// The machine's removable drives from outside the built program: --drives
// prints the table it would use, and a medium it cannot mount is named on
// the screen with what to do, then the target prompt comes again. The
// machine is a sysfs tree of the test's own (DISKHOP_SYS_ROOT) whose disk
// node is a loop device (DISKHOP_DEV_ROOT).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/Tmux.h"
#include "unit/LoopDevices.h"

namespace {

namespace fs = std::filesystem;

const std::string Port = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";

// sys/block/NAME for a disk under devices/PARENT, and dev/NAME -> node.
void AddDisk(const std::string& root, const std::string& name, const std::string& parent, const std::string& node) {
    std::string disk = root + "/sys/devices/" + parent + "/block/" + name;
    fs::create_directories(disk);
    fs::create_directories(root + "/sys/block");
    fs::create_directories(root + "/dev");
    e2e::WriteFile(disk + "/removable", "1\n");
    fs::create_symlink(disk, root + "/sys/block/" + name);
    if (!node.empty()) fs::create_symlink(node, root + "/dev/" + name);
}

std::string Environment(const std::string& root) {
    return "DISKHOP_SYS_ROOT='" + root + "/sys' DISKHOP_DEV_ROOT='" + root + "/dev' ";
}

TEST(RemovableDrives, DrivesPrintsTheTableItWouldUseAndExitsZero) {
    e2e::TmuxSession t; // for its scratch directory
    std::string root = t.Dir();
    AddDisk(root, "sdc", Port + "/host6/target6:0:0/6:0:0:0", "");
    AddDisk(root, "fd0", "platform/floppy.0", "");
    e2e::ProcessResult result = e2e::RunProgram(
        {"sh", "-c", Environment(root) + "exec \"$0\" --drives --floppy B=/nowhere --drive D=/tmp", DISKHOP_BINARY});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    std::vector<std::string> lines = e2e::Lines(result.Stdout);
    ASSERT_EQ(lines.size(), 4u) << result.Stdout;
    EXPECT_EQ(lines[0], "A: floppy drive at /devices/platform/floppy.0, now " + root + "/dev/fd0, no medium");
    EXPECT_EQ(lines[1], "B: removable drive /nowhere (--floppy)");
    EXPECT_EQ(lines[2].rfind("C: fixed disk ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "D: fixed disk /tmp");
    // Without the option for B:, the USB disk is B:.
    result = e2e::RunProgram({"sh", "-c", Environment(root) + "exec \"$0\" --drives", DISKHOP_BINARY});
    lines = e2e::Lines(result.Stdout);
    ASSERT_GE(lines.size(), 2u) << result.Stdout;
    EXPECT_EQ(lines[1], "B: usb drive at /devices/" + Port + " lun 0:0:0, now " + root + "/dev/sdc, no medium");
}

TEST(RemovableDrives, AMediumWithoutAFileSystemIsNamedAndTheTargetIsAskedAgain) {
    if (geteuid() != 0) GTEST_SKIP() << "the program mounts the disk itself only as root";
    e2e::TmuxSession t;
    std::string root = t.Dir();
    std::string image = root + "/blank.img";
    ASSERT_EQ(std::system(("truncate -s 2M '" + image + "'").c_str()), 0);
    std::string device = platformtest::FreeLoopDevice();
    if (device.empty()) GTEST_SKIP() << "loop devices are not available here";
    platformtest::RecordTestLoop(image);
    int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
    int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    bool attached = loop >= 0 && backing >= 0 && platformtest::AttachWithAutoclear(loop, backing);
    if (backing >= 0) close(backing);
    if (!attached) {
        if (loop >= 0) close(loop);
        GTEST_SKIP() << "no free loop device";
    }
    AddDisk(root, "sdb", Port + "/host6/target6:0:0/6:0:0:0", device);
    // A short /dev of its own, so that the screen's line holds the whole name.
    char shortDev[] = "/tmp/dhXXXXXX";
    ASSERT_NE(mkdtemp(shortDev), nullptr);
    fs::create_symlink(device, std::string(shortDev) + "/sdb");
    fs::create_directories(root + "/c");
    e2e::WriteFile(root + "/c/report.txt", "on C:\n");

    e2e::Launch launch;
    launch.Program = "sh";
    launch.WorkDir = root + "/c";
    launch.Arguments = {"-c", "DISKHOP_SYS_ROOT='" + root + "/sys' DISKHOP_DEV_ROOT='" + shortDev + "' exec '" +
                                  std::string(DISKHOP_BINARY) + "' report.txt"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Type("a:");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Place TARGET disk in drive A:")) << t.Screen();
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText(std::string(shortDev) + "/sdb holds no file system; put in a formatted disk."))
        << t.Screen();
    EXPECT_TRUE(t.WaitForText("Press a key to continue...")) << t.Screen();
    t.Press("Enter");
    EXPECT_TRUE(t.WaitForText("TO:  [Esc to quit]")) << t.Screen();
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
    ioctl(loop, LOOP_CLR_FD, 0);
    close(loop);
    fs::remove_all(shortDev);
}

}  // namespace
