// Attributes outside FAT: read-only as the write permission bits, hidden,
// system and archive in user.DOSATTRIB, and a file system without user
// extended attributes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <memory>
#include <string>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

// The tests read and write this attribute directly on the host file, so the stored form is checked
// apart from what GetAttributes makes of it.
constexpr const char* Xattr = "user.DOSATTRIB";

// Each test sets one side and checks the other: the DOS view through the variable bound to
// A:\F.TXT, the host view through the mode and the extended attribute of f.txt.
class AttributesTest : public DriveATest {
  protected:
    // The file has to exist before the probe, since an attribute can be set only on an existing
    // file. A skip here keeps the test body from running.
    void SetUp() override {
        DriveATest::SetUp();
        WriteHost(a + "/f.txt", "f");
        BindName(file, Ref("A:\\F.TXT"));
        // tmpfs under old kernels has no user.* attributes; /tmp may be one.
        if (setxattr((a + "/f.txt").c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user extended attributes in " << a;
        removexattr((a + "/f.txt").c_str(), "user.probe");
    }

    // Any failure of getxattr reads as "(none)", a value longer than the buffer included. The
    // string is built from the length, so a stored trailing NUL would show up as a difference.
    std::string XattrText(const std::string& path) {
        char value[64];
        ssize_t length = getxattr(path.c_str(), Xattr, value, sizeof value);
        return length < 0 ? "(none)" : std::string(value, length);
    }

    // The start value 0xFFFF matches no expected word, so a call that succeeds without filling in
    // its result is noticed.
    uint16_t Attributes() {
        uint16_t attributes = 0xFFFF;
        EXPECT_EQ(GetAttributes(file, attributes), 0);
        return attributes;
    }
};

// Read-only never enters the stored word: all four bits together still give 0x26, which is 0x02 +
// 0x04 + 0x20. The cases share one file and their order counts. The third leaves it without write
// permission, and the fourth must still replace the word; the fifth finds 0x20 stored, so "(none)"
// there means a removal.
TEST_F(AttributesTest, HiddenSystemAndArchiveAreStoredAsHexText) {
    struct {
        uint16_t Set;
        const char* Stored;
    } cases[] = {
        {AttrHidden | AttrArchive, "0x22"},
        {AttrSystem, "0x4"},
        {AttrHidden | AttrSystem | AttrArchive | AttrReadOnly, "0x26"},
        {AttrArchive, "0x20"},
        {AttrReadOnly, "(none)"}, // no bit of the three: the attribute goes
        {0, "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetAttributes(file, c.Set), 0);
        EXPECT_EQ(XattrText(a + "/f.txt"), c.Stored) << c.Set;
        EXPECT_EQ(Attributes(), c.Set) << c.Set;
    }
}

// Of the stored number the bits 0x26 count: 0xA6 loses its 0x80, and 0xa (8 + 2) leaves hidden.
// Text without the 0x prefix or without valid digits reads as no attributes, and the call still
// succeeds. The explicit length 5 keeps the NUL inside the string.
TEST_F(AttributesTest, TheStoredWordIsReadInEitherCaseAndWithATrailingNul) {
    struct {
        std::string Stored;
        uint16_t Reads;
    } cases[] = {
        {"0x22", AttrHidden | AttrArchive},
        {"0X22", AttrHidden | AttrArchive},
        {std::string("0x26\0", 5), AttrHidden | AttrSystem | AttrArchive},
        {"0xA6", AttrHidden | AttrSystem | AttrArchive}, // other bits are not ours
        {"0xa", AttrHidden},
        {"0x20", AttrArchive},
        {"0x", 0},
        {"22", 0},
        {"0xZZ", 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(setxattr((a + "/f.txt").c_str(), Xattr, c.Stored.data(), c.Stored.size(), 0), 0);
        EXPECT_EQ(Attributes(), c.Reads) << c.Stored;
    }
}

// Setting read-only takes away all three write bits, and clearing it gives back the owner's alone.
// So 0755 goes to 0555 and returns to 0755, but 0664 goes to 0444 and returns as 0644, without the
// group's bit.
TEST_F(AttributesTest, ReadOnlyIsTheWriteBitsAndComesBackExactly) {
    struct {
        mode_t Start;
        mode_t ReadOnly;
        mode_t Cleared;
    } cases[] = {
        {0644, 0444, 0644}, {0600, 0400, 0600}, {0755, 0555, 0755}, {0444, 0444, 0644},
        {0400, 0400, 0600}, {0664, 0444, 0644}, {0666, 0444, 0644},
    };
    std::string path = a + "/f.txt";
    for (const auto& c : cases) {
        chmod(path.c_str(), c.Start);
        // One write bit for anybody is enough to make the file writable. The mask is needed
        // because the round before leaves hidden set.
        EXPECT_EQ(Attributes() & AttrReadOnly, (c.Start & 0222) == 0 ? AttrReadOnly : 0);
        EXPECT_EQ(SetAttributes(file, AttrReadOnly | AttrHidden), 0);
        EXPECT_EQ(ModeOf(path), c.ReadOnly) << std::oct << c.Start;
        EXPECT_EQ(Attributes(), AttrReadOnly | AttrHidden);
        EXPECT_EQ(SetAttributes(file, AttrHidden), 0);
        EXPECT_EQ(ModeOf(path), c.Cleared) << std::oct << c.Start;
        EXPECT_EQ(Attributes(), AttrHidden);
    }
    // Clearing read-only leaves a writable file as it is.
    chmod(path.c_str(), 0620);
    EXPECT_EQ(SetAttributes(file, 0), 0);
    EXPECT_EQ(ModeOf(path), 0620u);
}

// Sixteen is reported for what the name is, not for what was stored: setting hidden alone gives 16
// and hidden together. The drive's root counts as a directory too.
TEST_F(AttributesTest, ADirectoryAlsoReportsSixteen) {
    scratch.Dir("a/dir");
    BindName(file, Ref("A:\\DIR"));
    EXPECT_EQ(Attributes(), 16);
    EXPECT_EQ(SetAttributes(file, AttrHidden), 0);
    EXPECT_EQ(Attributes(), 16 | AttrHidden);
    BindName(file, Ref("A:\\"));
    EXPECT_EQ(Attributes() & 16, 16);
}

// A failed query sets its result to 0, so the 7 must not survive. The error tells which part is
// missing: the last name, a directory on the way, or the drive itself.
TEST_F(AttributesTest, AMissingNameIsAnError) {
    BindName(file, Ref("A:\\NONE.TXT"));
    uint16_t attributes = 7;
    EXPECT_EQ(GetAttributes(file, attributes), DosFileNotFound);
    EXPECT_EQ(attributes, 0);
    EXPECT_EQ(SetAttributes(file, 0), DosFileNotFound);
    BindName(file, Ref("A:\\NODIR\\X"));
    EXPECT_EQ(SetAttributes(file, 0), DosPathNotFound);
    BindName(file, Ref("Q:\\X"));
    EXPECT_EQ(GetAttributes(file, attributes), DosInvalidDrive);
}

using NoXattrTest = PlatformTest;

TEST_F(NoXattrTest, WithoutUserExtendedAttributesOnlyReadOnlyIsKept) {
    std::string dir = scratch.Dir("ram");
    ScopedMount ramfs("ramfs", dir, "ramfs", 0);
    if (!ramfs.Ok()) GTEST_SKIP() << ramfs.Why();
    WriteHost(dir + "/f.txt", "f");
    if (setxattr((dir + "/f.txt").c_str(), "user.probe", "1", 1, 0) == 0)
        GTEST_SKIP() << "this ramfs keeps user extended attributes";
    // The mode is set outright because the umask may have shaped it at creation, and the last
    // check compares with exactly 0644.
    chmod((dir + "/f.txt").c_str(), 0644);
    hostcontrol::MapFixedDrive('R', dir);
    FileVar file{};
    BindName(file, Ref("R:\\F.TXT"));
    uint16_t attributes = 0;
    EXPECT_EQ(GetAttributes(file, attributes), 0);
    EXPECT_EQ(attributes, 0);
    EXPECT_NE(SetAttributes(file, AttrReadOnly | AttrHidden), 0); // hidden cannot be kept
    // The refused call still did half its work: read-only was applied though hidden could not be
    // stored. A caller cannot take an error to mean that nothing changed.
    EXPECT_EQ(GetAttributes(file, attributes), 0);
    EXPECT_EQ(attributes, AttrReadOnly);
    EXPECT_EQ(SetAttributes(file, 0), 0); // nothing to remove is no failure
    EXPECT_EQ(ModeOf(dir + "/f.txt"), 0644u);
}

}  // namespace
}  // namespace platformtest
