// Reading a copy back: the open for it, the cache dropped before it, and the
// byte changed on purpose that only a read-back sees.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

using ReadBackTest = DriveATest;

TEST_F(ReadBackTest, DroppingTheCacheOfAFlushedCopyLeavesNoPageInMemory) {
    struct statfs info {};
    ASSERT_EQ(statfs(a.c_str(), &info), 0);
    if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC)
        GTEST_SKIP() << "a file system in memory has no medium to read back from";
    const std::string data = CountingBytes(2 << 20, 31, 4096);
    BindName(file, Ref("A:\\COPY.BIN"));
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(CreateFile(file, 1024), 0);
    uint16_t done = 0;
    ASSERT_EQ(WriteRecords(file, data.data(), 2048, done), 0);
    ASSERT_EQ(CloseFile(file), 0); // flushed to the medium
    ASSERT_EQ(ReadHost(a + "/COPY.BIN"), data); // and in the cache again
    EXPECT_GT(CachedPages(a + "/COPY.BIN", data.size()), 0u);

    ASSERT_EQ(OpenReadBack(file, 1024), 0);
    EXPECT_EQ(DropCachedData(file), 0);
    EXPECT_EQ(CachedPages(a + "/COPY.BIN", data.size()), 0u);
    std::vector<char> back(data.size());
    uint32_t bytes = 0;
    ASSERT_EQ(ReadRecords(file, back.data(), 2048, done, bytes), 0);
    EXPECT_EQ(std::string(back.data(), bytes), data);
    EXPECT_EQ(CloseFile(file), 0);
}

TEST_F(ReadBackTest, DroppingTheCacheOfAClosedVariableIs103) {
    BindName(file, Ref("A:\\NONE.BIN"));
    EXPECT_EQ(DropCachedData(file), DosFileNotOpen);
}

// The copy is opened for reading in any open mode, even with the read-only
// attribute, and only for reading; the open mode stays as it was.
TEST_F(ReadBackTest, TheReadBackOpenReadsInAnyOpenModeAndNeverWrites) {
    WriteHost(a + "/ro.bin", "read me back");
    BindName(file, Ref("A:\\RO.BIN"));
    ASSERT_EQ(SetAttributes(file, AttrReadOnly), 0);
    for (uint8_t mode : {OpenReadOnly, OpenReadWrite}) {
        SetOpenMode(mode);
        ASSERT_EQ(OpenReadBack(file, 1), 0);
        EXPECT_EQ(OpenMode(), mode);
        char back[32];
        uint16_t done = 0;
        uint32_t bytes = 0;
        EXPECT_EQ(ReadRecords(file, back, 32, done, bytes), 0);
        EXPECT_EQ(std::string(back, bytes), "read me back");
        EXPECT_EQ(WriteRecords(file, "x", 1, done), DosAccessDenied);
        EXPECT_EQ(CloseFile(file), 0);
    }
    EXPECT_EQ(ReadHost(a + "/ro.bin"), "read me back");
    (void)SetAttributes(file, 0);
    BindName(file, Ref("A:\\GONE.BIN"));
    EXPECT_EQ(OpenReadBack(file, 1), DosFileNotFound);
}

// Reading a copy back takes nothing of it for the image's source: the file
// the image was read from is still the one kept until a copy replaces it,
// and a new file of the source's DOS name still gets the source's spelling.
TEST_F(ReadBackTest, TheReadBackLeavesTheImageSourceAsItWas) {
    WriteHost(a + "/Source.txt", "the image");
    WriteHost(a + "/copy.txt", "the image");
    FileVar source{};
    BindName(source, Ref("A:\\SOURCE.TXT"));
    SetOpenMode(OpenReadOnly);
    ASSERT_EQ(OpenFile(source, 1), 0);
    ASSERT_EQ(CloseFile(source), 0);
    ASSERT_EQ(IsImageSource(Ref("A:\\SOURCE.TXT")), 1);

    BindName(file, Ref("A:\\COPY.TXT"));
    ASSERT_EQ(OpenReadBack(file, 1), 0);
    ASSERT_EQ(CloseFile(file), 0);
    EXPECT_EQ(IsImageSource(Ref("A:\\SOURCE.TXT")), 1);
    EXPECT_EQ(IsImageSource(Ref("A:\\COPY.TXT")), 0);

    std::string b = Fixed('B', "b");
    FileVar created{};
    BindName(created, Ref("B:\\SOURCE.TXT"));
    ASSERT_EQ(CreateFile(created, 1), 0);
    ASSERT_EQ(CloseFile(created), 0);
    EXPECT_EQ(ReadHost(b + "/Source.txt"), "");
}

// The changed byte shows in a read-back, in small reads and in large ones
// alike, and never in an ordinary open of the same file.
TEST_F(ReadBackTest, TheChangedByteShowsOnlyInAReadBack) {
    const std::string data = CountingBytes(3 << 20, 31, 4096);
    WriteHost(a + "/f.bin", data);
    BindName(file, Ref("A:\\F.BIN"));
    for (int64_t at : {int64_t{0}, int64_t{5000}, int64_t{(2 << 20) + 3}}) {
        SCOPED_TRACE(at);
        hostcontrol::ChangeReadBackByte(at);
        for (bool readBack : {false, true}) {
            SetOpenMode(OpenReadOnly);
            ASSERT_EQ(readBack ? OpenReadBack(file, 1024) : OpenFile(file, 1024), 0);
            std::string back;
            std::vector<char> buffer(2 << 20);
            uint16_t done = 0;
            uint32_t bytes = 0;
            ASSERT_EQ(ReadRecords(file, buffer.data(), 5, done, bytes), 0); // small, through the buffer
            back.append(buffer.data(), bytes);
            ASSERT_EQ(ReadRecords(file, buffer.data(), 2048, done, bytes), 0); // large, partly straight
            back.append(buffer.data(), bytes);
            ASSERT_EQ(ReadRecords(file, buffer.data(), 2048, done, bytes), 0);
            back.append(buffer.data(), bytes);
            ASSERT_EQ(back.size(), data.size());
            std::string expected = data;
            if (readBack) expected[static_cast<size_t>(at)] = static_cast<char>(~expected[static_cast<size_t>(at)]);
            EXPECT_TRUE(back == expected) << (readBack ? "read back" : "ordinary open");
            EXPECT_EQ(CloseFile(file), 0);
        }
    }
    // ClearFaults ends the change, so it cannot reach a later test.
    hostcontrol::ClearFaults();
    ASSERT_EQ(OpenReadBack(file, 1024), 0);
    std::vector<char> buffer(data.size());
    uint16_t done = 0;
    uint32_t bytes = 0;
    ASSERT_EQ(ReadRecords(file, buffer.data(), 3 << 10, done, bytes), 0);
    EXPECT_TRUE(std::string(buffer.data(), bytes) == data) << "a changed byte outlived ClearFaults";
    EXPECT_EQ(CloseFile(file), 0);
}

}  // namespace
}  // namespace platformtest
