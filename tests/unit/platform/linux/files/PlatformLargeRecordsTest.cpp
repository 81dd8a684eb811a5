// Reads and writes of a buffer's worth or more, which go straight between the
// file and the caller's memory: the same record semantics as small ones, in
// any mix with them, and a read error still at the record where it happens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

using LargeRecordsTest = DriveATest;

// Sequences of reads, in records of 1024 bytes, over a file of 3 MiB and 700
// bytes: small reads that fill the buffer, large ones that start inside it,
// large ones that start where nothing is buffered, and a large one that
// meets the end of the file.
TEST_F(LargeRecordsTest, LargeAndSmallReadsInAnyMixGiveEveryByteInOrder) {
    const std::string data = RandomBytes(3 * (1 << 20) + 700, 7);
    WriteHost(a + "/big.bin", data);
    const std::vector<std::vector<uint16_t>> sequences = {
        {4000},                  // one read of everything: short at the end
        {1, 1024, 1024, 2000},   // buffered, then large reads from inside the buffer and beyond it
        {1024, 1, 1023, 3000},   // a large read first, then small ones from a fresh buffer
        {2048, 2048},            // large, then large that ends short
        {3072, 1, 1, 1},         // the short last record alone
    };
    for (const std::vector<uint16_t>& counts : sequences) {
        SCOPED_TRACE(::testing::PrintToString(counts));
        ASSERT_EQ(Open("A:\\BIG.BIN", 1024), 0);
        std::string back;
        for (uint16_t count : counts) {
            std::vector<char> buffer(static_cast<size_t>(count) * 1024, '\x55');
            uint16_t done = 0;
            uint32_t bytes = 0;
            size_t left = data.size() - back.size();
            ASSERT_EQ(ReadRecords(file, buffer.data(), count, done, bytes), 0);
            size_t expected = std::min(left, buffer.size());
            EXPECT_EQ(bytes, expected);
            EXPECT_EQ(done, expected / 1024);
            back.append(buffer.data(), bytes);
        }
        EXPECT_TRUE(back == data) << back.size() << " of " << data.size() << " bytes";
        uint8_t atEnd = 0;
        EXPECT_EQ(AtEndOfFile(file, atEnd), 0);
        EXPECT_EQ(atEnd, 1);
        EXPECT_EQ(CloseFile(file), 0);
    }
}

TEST_F(LargeRecordsTest, ALargeReadAfterASeekStartsAtTheNewPosition) {
    const std::string data = RandomBytes(4 << 20, 7);
    WriteHost(a + "/big.bin", data);
    ASSERT_EQ(Open("A:\\BIG.BIN", 1024), 0);
    std::vector<char> buffer(2 << 20);
    uint16_t done = 0;
    uint32_t bytes = 0;
    ASSERT_EQ(ReadRecords(file, buffer.data(), 1, done, bytes), 0); // fills the buffer from 0
    ASSERT_EQ(SeekRecord(file, 1500), 0);
    ASSERT_EQ(ReadRecords(file, buffer.data(), 2048, done, bytes), 0);
    EXPECT_EQ(done, 2048);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 1500 * 1024, 2 << 20), 0);
    ASSERT_EQ(SeekRecord(file, 3), 0); // back into what was buffered at first
    ASSERT_EQ(ReadRecords(file, buffer.data(), 1, done, bytes), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 3 * 1024, 1024), 0);
    EXPECT_EQ(CloseFile(file), 0);
}

// The process's own memory as a file, readable for 1.5 MiB and then
// unmapped: one large read returns every record before the hole and the
// error; done counts those records.
TEST_F(LargeRecordsTest, ALargeReadThatMeetsAReadErrorKeepsTheRecordsBeforeIt) {
    const size_t readable = 3 << 19, total = 3 << 20;
    MemoryWithHole memory(readable, total, 11);
    ASSERT_TRUE(memory.Ok());
    const unsigned char* base = memory.Base();
    // The process's directory of /proc as a drive of its own (a link to it
    // from another drive would lead out of that drive).
    ASSERT_TRUE(hostcontrol::MapFixedDrive('P', "/proc/self"));

    ASSERT_EQ(Open("P:\\MEM", 1024), 0);
    ASSERT_EQ(SeekRecord(file, memory.FirstRecord(1024)), 0);
    std::vector<unsigned char> buffer(total);
    uint16_t done = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(ReadRecords(file, buffer.data(), total / 1024, done, bytes), DosReadFault);
    EXPECT_EQ(done, readable / 1024);
    EXPECT_EQ(bytes, readable);
    EXPECT_EQ(std::memcmp(buffer.data(), base, readable), 0);
    EXPECT_EQ(CloseFile(file), 0);
}

// Large writes between small ones, straight and buffered: the file holds
// every record in order, and a read right after sees them.
TEST_F(LargeRecordsTest, LargeWritesBetweenSmallOnesKeepEveryRecordInOrder) {
    const std::string data = RandomBytes(5 << 20, 7);
    BindName(file, Ref("A:\\OUT.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    size_t offset = 0;
    for (uint16_t count : {uint16_t{1}, uint16_t{1024}, uint16_t{3}, uint16_t{2048}, uint16_t{1024},
                           uint16_t{1020}}) {
        uint16_t done = 0;
        ASSERT_EQ(WriteRecords(file, data.data() + offset, count, done), 0);
        EXPECT_EQ(done, count);
        offset += static_cast<size_t>(count) * 1024;
    }
    ASSERT_EQ(offset, data.size());
    int64_t records = 0;
    EXPECT_EQ(FileSizeOf(file, records), 0);
    EXPECT_EQ(records, static_cast<int64_t>(data.size() / 1024));
    ASSERT_EQ(SeekRecord(file, 1025), 0);
    std::vector<char> back(2 << 20);
    uint16_t done = 0;
    uint32_t bytes = 0;
    ASSERT_EQ(ReadRecords(file, back.data(), 2048, done, bytes), 0);
    EXPECT_EQ(std::memcmp(back.data(), data.data() + 1025 * 1024, back.size()), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(ReadHost(a + "/OUT.BIN") == data);
}

}  // namespace
}  // namespace platformtest
