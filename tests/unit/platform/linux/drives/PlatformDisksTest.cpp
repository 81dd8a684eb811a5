// Absolute sectors and free space, and what a removable drive shows at each
// access: every no-disk form, a re-pointed link, a read-only bind mount as a
// protected disk, a block device.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

// Checks sector access, free space and DOS-style opens on mapped drives against real directories,
// links, mounts and loop devices. Drive numbers count from 0 for A:, so 2 is C:. Each fixture
// builds on the one before: the first holds the shared sector buffer and the small access helpers,
// the next maps A: to a path and bundles the helpers into disk and no-disk checks, and the last
// repeats those per file system. Read must come before anything that looks at the buffer or writes
// it back. Tests that need a mount or a loop device skip themselves when it can't be made.
class DisksTest : public PlatformTest {
  protected:
    uint8_t sector[512];

    ProbeStatus Read(uint8_t drive) {
        // Filled first so that bytes left by an earlier read can't pass for the result of this
        // one.
        std::memset(sector, 0xCC, sizeof sector);
        return AbsoluteRead(drive, 0, 1, sector, sizeof sector);
    }
    // Writes whatever the last Read left in the buffer, which is the 0xCC filling when that read
    // failed.
    ProbeStatus WriteBack(uint8_t drive) { return AbsoluteWrite(drive, 0, 1, sector, sizeof sector); }

    // What a DOS name on the drive opens to: 0 or the error number.
    uint16_t OpenError(const std::string& dosName) {
        FileVar file{};
        BindName(file, Ref(dosName));
        SetOpenMode(OpenReadOnly);
        uint16_t result = OpenFile(file, 1);
        // Only a successful open leaves something to close; the error number is kept from before
        // the close.
        if (result == 0) CloseFile(file);
        return result;
    }

    static int32_t Expected(const std::string& dir) {
        struct statvfs info;
        statvfs(dir.c_str(), &info);
        // Widened to 64 bits before multiplying, since the product can pass 32 bits. With
        // 4096-byte blocks, 256 free ones give 1048576.
        uint64_t bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
        return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
    }
};

TEST_F(DisksTest, SectorZeroIsASyntheticBootSectorOfTheDriveKind) {
    Fixed('C', "c");
    // Gives the floppy's directory an entry, because an empty plain directory counts as a drive
    // without a disk.
    scratch.Dir("disk/content");
    hostcontrol::MapFloppyDrive('A', scratch / "disk");
    for (auto [drive, media] : {std::pair{2, 0xF8}, std::pair{0, 0xF0}}) {
        ASSERT_EQ(Read(static_cast<uint8_t>(drive)), ProbeOk);
        // The sector size is stored low byte first: 0x00 at 11 and 0x02 at 12 give 0x0200, which
        // is 512.
        EXPECT_EQ(sector[11] | sector[12] << 8, 512);
        EXPECT_EQ(sector[21], media);
        EXPECT_EQ(sector[510], 0x55);
        EXPECT_EQ(sector[511], 0xAA);
        EXPECT_EQ(WriteBack(static_cast<uint8_t>(drive)), ProbeOk);
    }
    // The write changed nothing on the disk.
    EXPECT_TRUE(Exists(scratch / "disk/content"));
}

TEST_F(DisksTest, AnUnknownDriveIs0201AndHasNoFreeSpace) {
    Fixed('C', "c");
    // 3 is D:, a letter left unmapped here; 200 lies beyond any drive letter.
    EXPECT_EQ(Read(3), ProbeUnknownDrive);
    EXPECT_EQ(WriteBack(3), ProbeUnknownDrive);
    EXPECT_EQ(Read(200), ProbeUnknownDrive);
    EXPECT_EQ(FreeSpace(3), -1);
    EXPECT_EQ(FreeSpace(200), -1);
}

TEST_F(DisksTest, OnlySectorZeroOfOneSectorIntoAWholeBufferIsServed) {
    Fixed('C', "c");
    uint8_t big[1024];
    std::memset(big, 0xCC, sizeof big);
    EXPECT_NE(AbsoluteRead(2, 1, 1, big, sizeof big), ProbeOk);
    EXPECT_NE(AbsoluteRead(2, 0, 2, big, sizeof big), ProbeOk);
    // One byte short of a sector. Each of these four calls breaks a single condition: start
    // sector, sector count or buffer size.
    EXPECT_NE(AbsoluteRead(2, 0, 1, big, 511), ProbeOk);
    EXPECT_NE(AbsoluteWrite(2, 1, 1, big, sizeof big), ProbeOk);
    for (uint8_t byte : big) ASSERT_EQ(byte, 0xCC); // nothing transferred
}

TEST_F(DisksTest, FreeSpaceIsWhatTheFileSystemOffersCappedAtTwoGigabytes) {
    std::string c = Fixed('C', "c");
    hostcontrol::SetCurrentDrive('C');
    // With more than 2 GB free both sides are 0x7FFFFFFF, so the small tmpfs below is what
    // exercises an uncapped figure.
    EXPECT_EQ(FreeSpace(2), Expected(c));
    std::string small = scratch.Dir("small");
    ScopedMount tmpfs("tmpfs", small, "tmpfs", 0, "size=1m");
    if (!tmpfs.Ok()) GTEST_SKIP() << tmpfs.Why();
    hostcontrol::MapFixedDrive('D', small);
    EXPECT_EQ(FreeSpace(3), 1 << 20);
    WriteHost(small + "/x", std::string(300000, 'x'));
    // Compared with statvfs rather than 1048576 minus 300000, because tmpfs hands out whole pages:
    // with 4096-byte pages the file takes 74 of them, 303104 bytes.
    EXPECT_EQ(FreeSpace(3), Expected(small));
    EXPECT_LT(FreeSpace(3), 1 << 20);
}

TEST_F(DisksTest, FaultsMadeOnPurposeComeBackAsTheStatusWord) {
    Fixed('C', "c");
    // The number is how many calls still succeed first: with 1, the first read works, the second
    // fails and the third works again, so a fault is used up once it has struck.
    hostcontrol::FailOperation(hostcontrol::Op::AbsoluteRead, 1, ProbeNotReady);
    EXPECT_EQ(Read(2), ProbeOk);
    EXPECT_EQ(Read(2), ProbeNotReady);
    EXPECT_EQ(Read(2), ProbeOk);
    hostcontrol::FailOperation(hostcontrol::Op::AbsoluteWrite, 0, ProbeWriteProtected);
    EXPECT_EQ(WriteBack(2), ProbeWriteProtected);
    hostcontrol::FailOperation(hostcontrol::Op::FreeSpace, 0, 1);
    EXPECT_EQ(FreeSpace(2), -1);
    EXPECT_GE(FreeSpace(2), 0);
}

// ---------------------------------------------------------------- floppy forms

class FloppyFormsTest : public DisksTest {
  protected:
    std::string drivePath;

    void SetUp() override {
        DisksTest::SetUp();
        drivePath = scratch / "drive";
        std::string why;
        // Mapping succeeds although nothing exists at the path yet. Each test then creates its
        // form there, which works because the drive is looked at on access.
        ASSERT_TRUE(hostcontrol::MapFloppyDrive('A', drivePath, &why)) << why;
    }

    void ExpectNoDisk(const char* form) {
        EXPECT_EQ(Read(0), ProbeNotReady) << form;
        EXPECT_EQ(WriteBack(0), ProbeNotReady) << form;
        EXPECT_EQ(FreeSpace(0), -1) << form;
        EXPECT_EQ(OpenError("A:\\X.TXT"), DosDriveNotReady) << form;
        EXPECT_EQ(MakeDirectory(Ref("A:\\D")), DosDriveNotReady) << form;
        EXPECT_FALSE(DirectOpenProbe(reinterpret_cast<const unsigned char*>("A:\\nul"))) << form;
    }
    void ExpectDisk(const char* form, const std::string& holding) {
        EXPECT_EQ(Read(0), ProbeOk) << form;
        EXPECT_EQ(sector[21], 0xF0) << form;
        EXPECT_GE(FreeSpace(0), 0) << form;
        // Only whether holding is empty matters; its text is not compared with the file.
        EXPECT_EQ(OpenError("A:\\X.TXT"), holding.empty() ? DosFileNotFound : 0) << form;
        EXPECT_TRUE(DirectOpenProbe(reinterpret_cast<const unsigned char*>("A:\\nul"))) << form;
    }
};

TEST_F(FloppyFormsTest, AMissingPathIsNoDisk) { ExpectNoDisk("missing"); }

TEST_F(FloppyFormsTest, ADanglingLinkIsNoDisk) {
    ASSERT_EQ(symlink((scratch / "gone").c_str(), drivePath.c_str()), 0);
    ExpectNoDisk("dangling link");
}

TEST_F(FloppyFormsTest, AnEmptyPlainDirectoryIsAnEmptyDriveBay) {
    scratch.Dir("drive");
    ExpectNoDisk("empty directory");
}

TEST_F(FloppyFormsTest, APlainFileShowsNoDisk) {
    WriteHost(drivePath, "not a directory");
    ExpectNoDisk("plain file");
}

TEST_F(FloppyFormsTest, ADirectoryWithFilesIsADisk) {
    scratch.Dir("drive");
    WriteHost(drivePath + "/x.txt", "x");
    ExpectDisk("directory with a file", "x");
}

// Differs from the empty drive bay only by the link: an empty directory reached through a link is
// a disk with no files.
TEST_F(FloppyFormsTest, ALinkToAnEmptyDirectoryIsAnEmptyDisk) {
    scratch.Dir("blank");
    ASSERT_EQ(symlink((scratch / "blank").c_str(), drivePath.c_str()), 0);
    ExpectDisk("link to an empty directory", "");
}

TEST_F(FloppyFormsTest, AnEmptyFileSystemMountedOnTheDirectoryIsADisk) {
    scratch.Dir("drive");
    ScopedMount medium("tmpfs", drivePath, "tmpfs", 0, "size=1m");
    if (!medium.Ok()) GTEST_SKIP() << medium.Why();
    ExpectDisk("empty tmpfs mounted", "");
    EXPECT_EQ(FreeSpace(0), 1 << 20);
    // Unmounted by hand, not at the end of the scope, so that the bare directory underneath can be
    // checked as an empty bay again.
    medium.Unmount();
    ExpectNoDisk("after the unmount");
}

TEST_F(FloppyFormsTest, ARePointedLinkChangesTheDiskBetweenAccesses) {
    std::string one = scratch.Dir("one"), two = scratch.Dir("two");
    ScopedMount small("tmpfs", one, "tmpfs", 0, "size=1m");
    ScopedMount large("tmpfs", two, "tmpfs", 0, "size=2m");
    if (!small.Ok() || !large.Ok()) GTEST_SKIP() << small.Why();
    WriteHost(one + "/x.txt", "disk one");
    WriteHost(two + "/x.txt", "disk two");
    auto point = [&](const std::string& target) {
        std::string next = drivePath + ".new";
        unlink(next.c_str());
        ASSERT_EQ(symlink(target.c_str(), next.c_str()), 0);
        // symlink can't replace an existing name, so the link is made beside the old one and
        // renamed over it; the drive's path is never missing in between.
        ASSERT_EQ(rename(next.c_str(), drivePath.c_str()), 0);
    };
    auto content = [&] {
        FileVar file{};
        BindName(file, Ref("A:\\X.TXT"));
        SetOpenMode(OpenReadOnly);
        if (OpenFile(file, 1) != 0) return std::string("none");
        char buffer[16];
        uint16_t done = 0;
        uint32_t bytes = 0;
        ReadRecords(file, buffer, sizeof buffer, done, bytes);
        CloseFile(file);
        // Built from the byte count because the buffer has no terminating zero.
        return std::string(buffer, bytes);
    };
    point(one);
    EXPECT_EQ(content(), "disk one");
    EXPECT_EQ(FreeSpace(0), Expected(one));
    point(two);
    EXPECT_EQ(content(), "disk two");
    EXPECT_EQ(FreeSpace(0), Expected(two));
    // Makes sure the two free space checks could tell the disks apart.
    EXPECT_NE(Expected(one), Expected(two));
    point(scratch / "nothing");
    EXPECT_EQ(content(), "none");
    EXPECT_EQ(Read(0), ProbeNotReady);
}

TEST_F(FloppyFormsTest, AReadOnlyBindMountIsAWriteProtectedDisk) {
    std::string medium = scratch.Dir("medium");
    WriteHost(medium + "/x.txt", "x");
    scratch.Dir("drive");
    ScopedMount bind(medium, drivePath, "", MS_BIND);
    if (!bind.Ok()) GTEST_SKIP() << bind.Why();
    // A first bind mount ignores the read-only flag, so it takes this second, remounting call to
    // set it.
    ScopedMount readOnly("", drivePath, "", MS_BIND | MS_REMOUNT | MS_RDONLY);
    if (!readOnly.Ok()) GTEST_SKIP() << readOnly.Why();
    EXPECT_EQ(Read(0), ProbeOk);
    EXPECT_EQ(WriteBack(0), ProbeWriteProtected);
    EXPECT_EQ(OpenError("A:\\X.TXT"), 0);
    FileVar file{};
    BindName(file, Ref("A:\\NEW.TXT"));
    EXPECT_EQ(CreateFile(file, 1), DosWriteProtected);
    EXPECT_EQ(MakeDirectory(Ref("A:\\D")), DosWriteProtected);
    // Back to a file that exists, so the refusals below come from the protection and not from a
    // missing name.
    BindName(file, Ref("A:\\X.TXT"));
    EXPECT_EQ(EraseFile(file), DosWriteProtected);
    EXPECT_EQ(SetAttributes(file, AttrReadOnly), DosWriteProtected);
    SetOpenMode(OpenReadWrite);
    EXPECT_EQ(OpenFile(file, 1), DosWriteProtected);
    readOnly.Unmount();
    bind.Unmount();
}

// btrfs gives its mounts an anonymous device number: only the mount's
// source names the device.
struct BlockDeviceCase {
    const char* Type;
    int Megabytes;
};

// The parameter comes through WithParamInterface because the base is already a test fixture;
// TestWithParam would bring in a second testing::Test.
class FloppyBlockDeviceTest : public FloppyFormsTest, public ::testing::WithParamInterface<BlockDeviceCase> {};

INSTANTIATE_TEST_SUITE_P(FileSystems, FloppyBlockDeviceTest,
                         ::testing::Values(BlockDeviceCase{"ext2", 2}, BlockDeviceCase{"btrfs", 120}),
                         [](const ::testing::TestParamInfo<BlockDeviceCase>& info) { return info.param.Type; });

TEST_P(FloppyBlockDeviceTest, ABlockDeviceIsTheFileSystemWhereItIsMounted) {
    LoopDisk loop(scratch / "floppy.img", GetParam().Megabytes, GetParam().Type);
    if (!loop.Ok()) GTEST_SKIP() << loop.Why();
    // SetUp has already given A: to the scratch path, so that mapping is dropped before the device
    // takes the letter.
    hostcontrol::ResetDrives();
    ASSERT_TRUE(hostcontrol::MapFloppyDrive('A', loop.Device()));
    ExpectNoDisk("block device not mounted");

    std::string where = scratch.Dir("mount point"); // mountinfo escapes the blank
    // Mounted away from the path the drive was mapped to, so the platform has to find the mount
    // point from the device.
    ScopedMount mounted(loop.Device(), where, GetParam().Type, 0);
    if (!mounted.Ok()) GTEST_SKIP() << mounted.Why();
    WriteHost(where + "/x.txt", "on the device");
    ExpectDisk("block device mounted", "x");
    EXPECT_EQ(FreeSpace(0), Expected(where));
    mounted.Unmount();
    ExpectNoDisk("block device unmounted again");
}

}  // namespace
}  // namespace platformtest
