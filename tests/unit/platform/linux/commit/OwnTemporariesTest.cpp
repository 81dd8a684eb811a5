// Only DiskHop's own temporaries are swept: a leftover is removed when it
// has a temporary's name, carries the mark every temporary gets when it is
// made, belongs to this user, is writable (or was made read-only by us), has
// no other name, is not the image's source and is held by no running
// DiskHop. Everything else of such a name stays, byte for byte.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/MainDriver.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace platformtest {
namespace {

struct Leftover {
    const char* Case;
    const char* Name;
    const char* Mark; // value of user.diskhop.temporary, nullptr for none
    mode_t Mode;
    bool Foreign;     // owned by another user
    bool HardLinked;  // has a second name
    bool Removed;
};

const Leftover Leftovers[] = {
    {"Leftover", "~DH00001.TMP", "1", 0600, false, false, true},
    {"LowerCase", "~dh00002.tmp", "1", 0600, false, false, true},
    {"MadeReadOnlyByUs", "~DH00003.TMP", "r", 0400, false, false, true},
    {"OneCharacterLonger", "~DH000011.TMP", "1", 0600, false, false, false},
    {"OneCharacterShorter", "~DH0001.TMP", "1", 0600, false, false, false},
    {"LettersForDigits", "~DHABCDE.TMP", "1", 0600, false, false, false},
    {"AnotherExtension", "~DH00004.TMQ", "1", 0600, false, false, false},
    {"Unmarked", "~DH00005.TMP", nullptr, 0600, false, false, false},
    {"AnotherMark", "~DH00006.TMP", "x", 0600, false, false, false},
    {"ReadOnly", "~DH00007.TMP", "1", 0400, false, false, false},
    {"ForeignOwned", "~DH00008.TMP", "1", 0600, true, false, false},
    {"HardLinked", "~DH00009.TMP", "1", 0600, false, true, false},
};

class SweepBoundaryTest : public PlatformTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(SweepBoundaryTest, OnlyOurOwnLeftoversGo) {
    const Leftover& c = GetParam();
    std::string a = Fixed('A', "a");
    std::string path = a + "/" + c.Name;
    WriteHost(path, std::string("bytes of ") + c.Case);
    if (c.Mark) {
        ASSERT_EQ(setxattr(path.c_str(), "user.diskhop.temporary", c.Mark, 1, 0), 0);
    }
    if (c.Foreign) {
        if (chown(path.c_str(), 12345, 12345) != 0) {
            ASSERT_EQ(errno, EPERM) << std::strerror(errno);
            GTEST_SKIP() << "a file of another owner cannot be made here: chown needs root";
        }
    }
    if (c.HardLinked) {
        ASSERT_EQ(link(path.c_str(), (a + "/other-name").c_str()), 0);
    }
    chmod(path.c_str(), c.Mode);
    FileVar temp{};
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateTempFile(temp, Ref("A:\\"), 1024), 0);
    EXPECT_EQ(TemporaryLeftBehind(), 0);
    EXPECT_EQ(CloseFile(temp), 0);
    EXPECT_EQ(EraseFile(temp), 0);
    if (c.Removed) {
        EXPECT_FALSE(Exists(path));
    } else {
        EXPECT_EQ(ReadHost(path), std::string("bytes of ") + c.Case);
    }
    if (c.HardLinked) {
        EXPECT_EQ(ReadHost(a + "/other-name"), std::string("bytes of ") + c.Case);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, SweepBoundaryTest, ::testing::ValuesIn(Leftovers),
                         [](const ::testing::TestParamInfo<Leftover>& info) { return std::string(info.param.Case); });

// A temporary made now is ours alone and marked from the start, under any
// umask.
TEST(OwnTemporary, IsMadeForUsAloneAndMarkedUnderAnyUmask) {
    ScratchDir scratch;
    hostcontrol::ResetDrives();
    hostcontrol::ResetFiles();
    ASSERT_TRUE(hostcontrol::MapFixedDrive('A', scratch.Dir("a")));
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0222}, mode_t{0777}}) {
        mode_t saved = umask(mask);
        FileVar temp{};
        SetOpenMode(OpenReadWrite);
        uint16_t made = CreateTempFile(temp, Ref("A:\\"), 1024);
        umask(saved);
        ASSERT_EQ(made, 0) << std::oct << mask;
        std::string path = scratch.Path() + "/a/" + Plain(temp.Name).substr(3);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << mask;
        char value[4] = {};
        EXPECT_EQ(getxattr(path.c_str(), "user.diskhop.temporary", value, sizeof value), 1);
        EXPECT_EQ(value[0], '1');
        uint16_t done = 0;
        EXPECT_EQ(WriteRecords(temp, std::string(1024, 'w').data(), 1, done), 0);
        EXPECT_EQ(CloseFile(temp), 0);
        EXPECT_EQ(EraseFile(temp), 0);
    }
    hostcontrol::ResetFiles();
    hostcontrol::ResetDrives();
}

}  // namespace
}  // namespace platformtest

namespace steps {
namespace {

const std::string Copied = Centred("File copied.");

bool CopiedShown(const Harness& h) {
    for (const auto& wait : h.Waits())
        if (Row(wait.During, 9) == Copied) return true;
    return false;
}

// A:\~DH00001.TMP (a marked leftover, say) copied to another name in its
// own directory: the sweep before the copy never takes the very source.
TEST(OwnTemporary, TheSourceItselfIsNeverSwept) {
    Harness h;
    BuildIdentityTexts();
    std::string a = h.Dir("a");
    std::string source = h.File("a/~DH00001.TMP", "the only copy");
    ASSERT_EQ(setxattr(source.c_str(), "user.diskhop.temporary", "1", 1, 0), 0);
    h.Fixed('A', a);
    h.Keys(" a:\\~dh00001.tmp\ra:\\other.txt\r\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_TRUE(CopiedShown(h));
    EXPECT_EQ(h.Read(source), "the only copy");
    EXPECT_EQ(h.Read(a + "/OTHER.TXT"), "the only copy");
    // The copy carries no temporary's mark.
    char value[4];
    EXPECT_LT(getxattr((a + "/OTHER.TXT").c_str(), "user.diskhop.temporary", value, sizeof value), 0);
}

// In a directory where nothing may be erased (append-only), a failed copy's
// temporary and an earlier run's leftover both stay, and both are said.
TEST(OwnTemporary, ATemporaryThatCannotBeRemovedIsSaid) {
    Harness h;
    BuildIdentityTexts();
    std::string a = h.Dir("a"), b = h.Dir("b");
    h.File("a/x.txt", "to be copied");
    std::string old = h.File("b/~DH00001.TMP", "left by a killed run");
    ASSERT_EQ(setxattr(old.c_str(), "user.diskhop.temporary", "1", 1, 0), 0);
    int dir = open(b.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    int flags = 0;
    if (ioctl(dir, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_APPEND_FL, ioctl(dir, FS_IOC_SETFLAGS, &flags)) != 0) {
        close(dir);
        GTEST_SKIP() << "no append-only directories on this file system";
    }
    h.Fixed('A', a);
    h.Fixed('B', b);
    hostcontrol::SetVerifyWanted(true);
    hostcontrol::ChangeReadBackByte(3); // the copy reads back wrong: not copied
    const std::string names = " a:\\x.txt\rb:\r";
    h.Keys(names);
    size_t leftoverSaid = names.size();
    h.Keys("k");
    size_t failureSaid = leftoverSaid + 1;
    h.Keys("k");
    RunResult r = h.Run(RunCopies);
    flags &= ~FS_APPEND_FL;
    ioctl(dir, FS_IOC_SETFLAGS, &flags);
    close(dir);
    hostcontrol::SetVerifyWanted(false);
    ASSERT_TRUE(r.Ended) << r;
    ASSERT_GT(h.AtKey().size(), failureSaid);
    EXPECT_EQ(Row(h.AtKey()[leftoverSaid], 13), Centred("An old temporary copy stays in B:\\", true));
    std::string kept = Row(h.AtKey()[failureSaid], 13);
    EXPECT_NE(kept.find("Could not remove B:\\~DH"), std::string::npos) << kept;
    EXPECT_EQ(Row(h.AtKey()[failureSaid], 9), Centred("W A R N I N G  >>>> File not copied.", true));
    EXPECT_EQ(h.Read(old), "left by a killed run");
}

// On FAT, which has no extended attributes, the mark is the hidden and
// system bits: a leftover with both goes, a file of such a name without
// them stays.
TEST(OwnTemporary, TheMarkIsHiddenAndSystemOnFat) {
    Harness h; // its scratch directory is in TMPDIR, a disk of its own in the real-kernel rig
    std::string image = h.Temp() + "/fat.img";
    std::string point = h.Dir("fat");
    std::string make = "truncate -s 1440K '" + image + "' && mkfs.fat '" + image + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no mkfs.fat here (Debian package dosfstools)";
    if (std::system(("mount -o loop '" + image + "' '" + point + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a FAT image here";
    platformtest::UnmountAtEnd unmount{point};
    auto fatBits = [](const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY);
        uint32_t bits = 0;
        if (fd >= 0) ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &bits);
        if (fd >= 0) close(fd);
        return bits;
    };
    auto setFatBits = [](const std::string& path, uint32_t bits) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &bits);
        if (fd >= 0) close(fd);
    };
    platformtest::WriteHost(point + "/~DH00001.TMP", "ours, left by a killed run");
    setFatBits(point + "/~DH00001.TMP", 2 | 4);
    platformtest::WriteHost(point + "/~DH00002.TMP", "hidden only: not ours");
    setFatBits(point + "/~DH00002.TMP", 2);
    h.Fixed('F', point);
    FileVar temp{};
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateTempFile(temp, platformtest::Ref("F:\\"), 1024), 0);
    std::string made = point + "/" + platformtest::Plain(temp.Name).substr(3);
    EXPECT_EQ(fatBits(made) & 6u, 6u); // marked while it is written
    EXPECT_EQ(CloseFile(temp), 0);
    EXPECT_EQ(EraseFile(temp), 0);
    EXPECT_FALSE(platformtest::Exists(point + "/~DH00001.TMP"));
    EXPECT_EQ(platformtest::ReadHost(point + "/~DH00002.TMP"), "hidden only: not ours");
}

}  // namespace
}  // namespace steps
