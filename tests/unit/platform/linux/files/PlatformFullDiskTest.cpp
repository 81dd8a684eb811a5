// A disk that fills up, on a small tmpfs: the program sees exact short
// counts and never an acknowledged record that is then lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

class FullDiskTest : public PlatformTest {
  protected:
    std::string mountPoint;
    std::unique_ptr<ScopedMount> disk;
    FileVar file{};

    // A tmpfs of this size as drive A:.
    bool MountDisk(const std::string& size) {
        mountPoint = scratch.Dir("disk");
        disk = std::make_unique<ScopedMount>("tmpfs", mountPoint, "tmpfs", 0, "size=" + size);
        if (!disk->Ok()) return false;
        hostcontrol::MapFixedDrive('A', mountPoint);
        return true;
    }
    void TearDown() override {
        PlatformTest::TearDown(); // closes the files first
        disk.reset();
    }

    // Writes records of `record` bytes until one falls short; returns the
    // number acknowledged. Every call must succeed.
    size_t FillWithRecords(uint16_t record, const std::string& data) {
        size_t acknowledged = 0;
        for (;;) {
            size_t offset = acknowledged * record;
            if (offset + record > data.size()) ADD_FAILURE() << "the disk never filled";
            if (offset + record > data.size()) return acknowledged;
            uint16_t done = 9;
            EXPECT_EQ(WriteRecords(file, data.data() + offset, 1, done), 0) << "record " << acknowledged;
            if (done != 1) {
                EXPECT_EQ(done, 0);
                return acknowledged;
            }
            ++acknowledged;
        }
    }
};

TEST_F(FullDiskTest, AFullDiskIsAShortCountAndNoError) {
    if (!MountDisk("256k")) GTEST_SKIP() << disk->Why();
    std::string data = RandomBytes(1 << 20, 7);
    BindName(file, Ref("A:\\FILL.BIN"));
    ASSERT_EQ(CreateFile(file, 1000), 0);
    size_t acknowledged = FillWithRecords(1000, data);
    EXPECT_GT(acknowledged, 0u);
    // Once full, every further record is refused the same way.
    uint16_t done = 9;
    EXPECT_EQ(WriteRecords(file, data.data(), 3, done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(CloseFile(file), 0);

    std::string host = ReadHost(mountPoint + "/FILL.BIN");
    // The record that fell short counts as not written; its bytes stay.
    EXPECT_GT(host.size(), acknowledged * 1000);
    EXPECT_LT(host.size(), (acknowledged + 1) * 1000);
    EXPECT_TRUE(host.compare(0, host.size(), data, 0, host.size()) == 0);
}

TEST_F(FullDiskTest, SeveralRecordsInOneCallCountOnlyTheWholeOnes) {
    if (!MountDisk("64k")) GTEST_SKIP() << disk->Why();
    std::string data = RandomBytes(100 * 1000, 7);
    BindName(file, Ref("A:\\FILL.BIN"));
    ASSERT_EQ(CreateFile(file, 1000), 0);
    uint16_t done = 0;
    EXPECT_EQ(WriteRecords(file, data.data(), 100, done), 0);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, 100);
    EXPECT_EQ(CloseFile(file), 0);
    std::string host = ReadHost(mountPoint + "/FILL.BIN");
    EXPECT_GE(host.size(), done * 1000u);
    EXPECT_TRUE(host.compare(0, host.size(), data, 0, host.size()) == 0);
}

// A run of records that lie apart in memory (as the image's blocks) is
// written straight through: the same exact short count.
TEST_F(FullDiskTest, ARunOfRecordsCountsOnlyTheWholeOnesWritten) {
    if (!MountDisk("256k")) GTEST_SKIP() << disk->Why();
    constexpr size_t Stride = 1032, Records = 400;
    std::string data = RandomBytes(Records * 1024, 7);
    std::vector<unsigned char> blocks(Records * Stride);
    for (size_t i = 0; i < Records; ++i) std::memcpy(&blocks[i * Stride], data.data() + i * 1024, 1024);
    BindName(file, Ref("A:\\FILL.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    uint16_t done = 0;
    EXPECT_EQ(WriteRecordRun(file, blocks.data(), Records, Stride, done), 0);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, Records);
    // Full: the next run is refused the same way.
    uint16_t again = 9;
    EXPECT_EQ(WriteRecordRun(file, blocks.data(), 3, Stride, again), 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(CloseFile(file), 0);
    std::string host = ReadHost(mountPoint + "/FILL.BIN");
    EXPECT_GE(host.size(), done * 1024u);
    EXPECT_LT(host.size(), (done + 1) * 1024u);
    EXPECT_TRUE(host.compare(0, host.size(), data, 0, host.size()) == 0);
}

// With room to spare the writes are buffered; as the disk fills, they go
// straight through, so the end is still an exact short count.
TEST_F(FullDiskTest, BufferedWritesEndInAnExactShortCountToo) {
    if (!MountDisk("12m")) GTEST_SKIP() << disk->Why();
    std::string data = RandomBytes(16 << 20, 7);
    BindName(file, Ref("A:\\FILL.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    size_t acknowledged = FillWithRecords(1024, data);
    EXPECT_GT(acknowledged, 8u * 1024); // well past the first buffers
    EXPECT_EQ(CloseFile(file), 0);
    std::string host = ReadHost(mountPoint + "/FILL.BIN");
    EXPECT_GE(host.size(), acknowledged * 1024);
    EXPECT_LT(host.size(), (acknowledged + 1) * 1024);
    EXPECT_TRUE(host.compare(0, host.size(), data, 0, host.size()) == 0);
}

// Just below and just above the free room where the writes change their
// way (a buffer's worth, and the room buffering asks for), in calls of a
// buffer's worth each, after a small record or without one: every call
// succeeds, the first short call counts exactly the whole records on the
// disk, and the close reports nothing lost.
TEST_F(FullDiskTest, AtEachRoomWhereTheWritesChangeTheEndIsAnExactShortCount) {
    constexpr size_t MiB = size_t{1} << 20, Page = 4096;
    struct {
        size_t Room;
        bool SmallRecordFirst;
    } cases[] = {
        {MiB - Page, true},     {MiB + Page, true},     {MiB - Page, false},     {MiB + Page, false},
        {3 * MiB - Page, true}, {3 * MiB + Page, true}, {3 * MiB - Page, false}, {3 * MiB + Page, false},
    };
    const std::string data = RandomBytes(5 * MiB, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE("room " + std::to_string(c.Room) + (c.SmallRecordFirst ? ", a small record first" : ""));
        disk.reset();
        if (!MountDisk(std::to_string(c.Room))) GTEST_SKIP() << disk->Why();
        BindName(file, Ref("A:\\FILL.BIN"));
        ASSERT_EQ(CreateFile(file, 1024), 0);
        size_t acknowledged = 0; // records of 1 KiB
        uint16_t done = 0;
        if (c.SmallRecordFirst) {
            ASSERT_EQ(WriteRecords(file, data.data(), 1, done), 0);
            ASSERT_EQ(done, 1);
            acknowledged = 1;
        }
        for (;;) {
            ASSERT_LE((acknowledged + 1024) * 1024, data.size()) << "the disk never filled";
            ASSERT_EQ(WriteRecords(file, data.data() + acknowledged * 1024, 1024, done), 0)
                << "after " << acknowledged << " records";
            acknowledged += done;
            if (done != 1024) break;
        }
        EXPECT_EQ(CloseFile(file), 0);
        std::string host = ReadHost(mountPoint + "/FILL.BIN");
        EXPECT_GE(host.size(), acknowledged * 1024);
        EXPECT_LT(host.size(), (acknowledged + 1) * 1024);
        EXPECT_TRUE(host.compare(0, host.size(), data, 0, host.size()) == 0);
        EXPECT_GT(acknowledged * 1024, c.Room - 64 * 1024) << "the disk was not filled";
    }
}

// Someone else takes the space while records wait in the buffer: the flush
// fails, and from then on the file answers with 101, so the program never
// takes for written what is not.
TEST_F(FullDiskTest, SpaceTakenUnderABufferIsReportedAtTheNextCalls) {
    if (!MountDisk("8m")) GTEST_SKIP() << disk->Why();
    std::string data = RandomBytes(2 << 20, 7);
    BindName(file, Ref("A:\\COPY.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    uint16_t done = 0;
    ASSERT_EQ(WriteRecords(file, data.data(), 1, done), 0);
    ASSERT_EQ(done, 1);

    // Another program fills the disk.
    int other = open((mountPoint + "/other").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    std::vector<char> zeros(65536);
    while (write(other, zeros.data(), zeros.size()) > 0) {
    }
    close(other);

    uint16_t result = 0;
    size_t record = 1;
    for (; record < 2048 && result == 0; ++record) result = WriteRecords(file, data.data() + record * 1024, 1, done);
    EXPECT_EQ(result, DosDiskFull);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(WriteRecords(file, data.data(), 1, done), DosDiskFull);
    EXPECT_EQ(SeekRecord(file, 0), DosDiskFull);
    EXPECT_EQ(TruncateFile(file), DosDiskFull);
    EXPECT_EQ(CloseFile(file), DosDiskFull);
    EXPECT_EQ(CloseFile(file), DosFileNotOpen); // closed all the same
}

}  // namespace
}  // namespace platformtest
