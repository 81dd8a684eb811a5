// A file the user agreed to replace is erased before the copy is written
// only where the copy does not fit beside it, and only when erasing it
// surely gives its room back. On disks where an erase frees nothing (a file
// another program holds open, one in the lower layer of an overlay, one
// whose blocks another file shares) it stays, and the room prompt comes.
// Where the erase was made and the room did not come all the same, that is
// said, and the file in memory goes to another disk.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "AsUser.h"
#include "control/MainDriver.h"
#include "PlatformTestSupport.h"
#include "SmallDisks.h"
#include "StepFixture.h"

namespace steps {
namespace {

using asuser::Who;

const std::string Copied = Centred("File copied.");
const std::string NoRoom = Centred("Not enough room to copy D:\\OLD.BIN", true);
const std::string StillInMemory = Centred("The file is still in memory: copy it to another disk.");

enum class Old { Plain, HeldOpen, HeldByPath, InTheLowerLayer };

struct RoomCase {
    const char* Name;
    Old How;
};

std::ostream& operator<<(std::ostream& out, const RoomCase& c) { return out << c.Name; }

class RoomTest : public ::testing::TestWithParam<std::tuple<RoomCase, Who>> {};

// An ext2 disk with 20 blocks free beside OLD.BIN of 10: the 25 KiB copy
// (26 blocks with its index) fits only with OLD.BIN's blocks back.
TEST_P(RoomTest, TheOldFileIsErasedFirstOnlyWhenItsRoomSurelyComesBack) {
    const RoomCase c = std::get<0>(GetParam());
    const Who who = std::get<1>(GetParam());
    ASUSER_SKIP_UNLESS_POSSIBLE(who);
    BuildIdentityTexts();
    Harness h;
    std::string a = h.Dir("a"), b = h.Dir("b");
    h.Fixed('A', a);
    h.Fixed('B', b);
    smalldisks::Ext2Disk disk(h.Temp() + "/disk.img", h.Temp() + "/ext2", 2);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    std::string drive = disk.Path();
    std::string old = disk.Path() + "/OLD.BIN";
    const std::string oldBytes = platformtest::RandomBytes(10 * 1024, 1);
    std::unique_ptr<smalldisks::Overlay> overlay;
    if (c.How == Old::InTheLowerLayer) {
        std::string lower = h.Dir("lower");
        platformtest::WriteHost(lower + "/OLD.BIN", oldBytes);
        overlay = std::make_unique<smalldisks::Overlay>(lower, disk.Path(), h.Temp() + "/merged");
        if (!overlay->Ok()) GTEST_SKIP() << "cannot mount an overlay here";
        drive = h.Temp() + "/merged";
        old = drive + "/OLD.BIN";
    } else {
        platformtest::WriteHost(old, oldBytes);
    }
    ASSERT_TRUE(disk.LeaveFree(20 * 1024)) << smalldisks::FreeBytes(disk.Path());
    h.Fixed('D', drive);
    const std::string data = platformtest::RandomBytes(25 * 1024, 2);
    h.File("a/src.bin", data);
    asuser::GiveToUser(h.Temp());
    asuser::GiveToUser(disk.Path());
    if (overlay) asuser::GiveToUser(drive);
    std::unique_ptr<smalldisks::HeldOpen> holder;
    if (c.How == Old::HeldOpen || c.How == Old::HeldByPath) {
        holder = std::make_unique<smalldisks::HeldOpen>(old, c.How == Old::HeldOpen ? O_RDONLY : O_PATH);
        ASSERT_TRUE(holder->Ok());
    }

    h.Keys(" a:\\src.bin\rd:\\old.bin\ry");
    if (c.How == Old::Plain)
        h.Keys("\x1b");          // at the menu after the copy
    else if (c.How == Old::HeldByPath)
        h.Keys("kb:\r\x1b");     // the message, then another disk
    else
        h.Keys("\x1b");          // at the room prompt
    asuser::RunAs(who, [&] {
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r << h.Now();
        EXPECT_EQ(r.ExitCode, 0);
        switch (c.How) {
        case Old::Plain:
            EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
            break;
        case Old::HeldOpen:
        case Old::InTheLowerLayer:
            EXPECT_TRUE(Shown(h, 9, NoRoom)) << h.Now();
            EXPECT_FALSE(Shown(h, 9, Copied));
            EXPECT_FALSE(Shown(h, 9, Centred("W A R N I N G  >>>> File not copied.", true)));
            break;
        case Old::HeldByPath:
            // Erased (as agreed), and no room came of it: said, and the
            // copy made on another disk from memory.
            EXPECT_TRUE(Shown(h, 9, NoRoom)) << h.Now();
            EXPECT_TRUE(Shown(h, 11, StillInMemory)) << h.Now();
            EXPECT_TRUE(Shown(h, 9, Copied)) << h.Now();
            break;
        }
    });
    if (c.How == Old::Plain) {
        EXPECT_TRUE(platformtest::ReadHost(old) == data) << "the copy is not the source";
    } else if (c.How == Old::HeldByPath) {
        holder.reset();
        EXPECT_TRUE(platformtest::ReadHost(b + "/src.bin") == data) << "no whole copy on the other disk";
        EXPECT_FALSE(platformtest::Exists(old));
    } else {
        EXPECT_TRUE(platformtest::ReadHost(old) == oldBytes) << "a file whose erasing would free nothing was erased";
    }
    for (const std::string& name : platformtest::NamesIn(disk.Path()))
        EXPECT_NE(name.rfind("~DH", 0), 0u) << name << " left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Disks, RoomTest,
    ::testing::Combine(::testing::Values(RoomCase{"APlainFile", Old::Plain}, RoomCase{"HeldOpen", Old::HeldOpen},
                                         RoomCase{"HeldByAPathDescriptor", Old::HeldByPath},
                                         RoomCase{"InTheLowerLayerOfAnOverlay", Old::InTheLowerLayer}),
                       asuser::BothUsers),
    [](const ::testing::TestParamInfo<std::tuple<RoomCase, Who>>& info) {
        return std::string(std::get<0>(info.param).Name) + "_" +
               asuser::NameOf(::testing::TestParamInfo<Who>(std::get<1>(info.param), 0));
    });

// What a file's erasing gives back, as the platform counts it: nothing of
// the blocks it shares with another file (a reflink), all of its own.
TEST(RoomOfAFile, SharedBlocksGiveNothingBack) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a btrfs image needs root";
    platformtest::ScratchDir scratch;
    std::string image = scratch / "btrfs.img", at = scratch.Dir("btrfs");
    platformtest::LoopDisk loop(image, 128, "btrfs");
    if (!loop.Ok()) GTEST_SKIP() << "no loop device or no mkfs.btrfs (Debian package btrfs-progs)";
    platformtest::ScopedMount mounted(loop.Device(), at, "btrfs", 0);
    if (!mounted.Ok()) GTEST_SKIP() << mounted.Why();
    const std::string bytes = platformtest::RandomBytes(256 * 1024, 5);
    platformtest::WriteHost(at + "/own.bin", bytes);
    platformtest::WriteHost(at + "/shared.bin", bytes);
    int from = open((at + "/shared.bin").c_str(), O_RDONLY);
    int to = open((at + "/shared-twin.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    bool cloned = ioctl(to, FICLONE, from) == 0;
    close(from);
    close(to);
    if (!cloned) GTEST_SKIP() << "no reflinks on this btrfs";
    sync();
    std::string why;
    hostcontrol::ResetDrives();
    hostcontrol::ResetFiles();
    ASSERT_TRUE(hostcontrol::MapFixedDrive('R', at, &why)) << why;
    auto held = [](const char* name) {
        FileVar file{};
        BindName(file, platformtest::Ref(name));
        EXPECT_EQ(OpenReadBack(file, 1), 0) << name;
        int64_t bytes = -1;
        EXPECT_EQ(FileHeldOf(file, bytes), 0) << name;
        (void)CloseFile(file);
        return bytes;
    };
    EXPECT_EQ(held("R:\\OWN.BIN"), 256 * 1024);
    EXPECT_EQ(held("R:\\SHARED.BIN"), 0);
    hostcontrol::ResetFiles();
    hostcontrol::ResetDrives();
}

}  // namespace
}  // namespace steps
