// Runs of records that lie apart in memory, as the image's blocks do (1024
// bytes of data, then the link): each record reaches its own place and
// nothing between them is touched, in any mix with plain reads and writes,
// with the record semantics of those (short counts, errors at the record
// where they happen, a source that changed), and the disk started on each
// MiB as it is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KernelCalls.h"
#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

constexpr size_t Record = 1024, Stride = 1032, Gap = Stride - Record;

using RecordRunsTest = DriveATest;

// Memory for `records` strided records, every byte 0x55 at first.
std::vector<unsigned char> Blocks(size_t records) { return std::vector<unsigned char>(records * Stride, 0x55); }

// The records of the blocks, one after another, up to `bytes` bytes.
std::string RecordsOf(const std::vector<unsigned char>& blocks, size_t bytes) {
    std::string out;
    for (size_t at = 0; out.size() < bytes; at += Stride)
        out.append(reinterpret_cast<const char*>(blocks.data() + at), std::min(Record, bytes - out.size()));
    return out;
}

// Every gap between the records still holds 0x55.
bool GapsUntouched(const std::vector<unsigned char>& blocks) {
    for (size_t at = Record; at < blocks.size(); at += Stride)
        for (size_t i = 0; i < Gap; ++i)
            if (blocks[at + i] != 0x55) return false;
    return true;
}

// Over a file of 3 MiB and 700 bytes: runs alone (more records than one
// call of the kernel takes), runs after a plain read that filled the buffer,
// plain reads after runs, and a run that meets the end of the file.
TEST_F(RecordRunsTest, RunsAndPlainReadsInAnyMixGiveEveryRecordInItsPlace) {
    const std::string data = RandomBytes(3 * (1 << 20) + 700, 7);
    WriteHost(a + "/big.bin", data);
    // Positive counts are runs, negative ones plain reads.
    const std::vector<std::vector<int>> sequences = {
        {4000},               // one run of everything: short at the end
        {1, 1024, 1024, 2000}, // a buffered record, then runs from inside the buffer and beyond
        {-1, 7, -3, 3100},     // plain reads between runs, the last run meeting the end
        {3072, 1, 1, 1},      // the short last record alone
    };
    for (const std::vector<int>& counts : sequences) {
        SCOPED_TRACE(::testing::PrintToString(counts));
        ASSERT_EQ(Open("A:\\BIG.BIN", 1024), 0);
        std::string back;
        for (int count : counts) {
            size_t records = static_cast<size_t>(std::abs(count));
            size_t expected = std::min(data.size() - back.size(), records * Record);
            uint16_t done = 0;
            uint32_t bytes = 0;
            if (count > 0) {
                std::vector<unsigned char> blocks = Blocks(records);
                ASSERT_EQ(ReadRecordRun(file, blocks.data(), static_cast<uint16_t>(records), Stride, done, bytes), 0);
                EXPECT_TRUE(GapsUntouched(blocks));
                back += RecordsOf(blocks, bytes);
            } else {
                std::vector<char> buffer(records * Record);
                ASSERT_EQ(ReadRecords(file, buffer.data(), static_cast<uint16_t>(records), done, bytes), 0);
                back.append(buffer.data(), bytes);
            }
            EXPECT_EQ(bytes, expected);
            EXPECT_EQ(done, expected / Record);
        }
        EXPECT_TRUE(back == data) << back.size() << " of " << data.size() << " bytes";
        uint8_t atEnd = 0;
        EXPECT_EQ(AtEndOfFile(file, atEnd), 0);
        EXPECT_EQ(atEnd, 1);
        EXPECT_EQ(CloseFile(file), 0);
    }
}

// The process's own memory as a file, readable for 1.5 MiB and then
// unmapped: a run gets every record before the hole, then the error.
TEST_F(RecordRunsTest, ARunThatMeetsAReadErrorKeepsTheRecordsBeforeIt) {
    const size_t readable = 3 << 19, total = 3 << 20;
    MemoryWithHole memory(readable, total, 11);
    ASSERT_TRUE(memory.Ok());
    ASSERT_TRUE(hostcontrol::MapFixedDrive('P', "/proc/self"));
    ASSERT_EQ(Open("P:\\MEM", 1024), 0);
    ASSERT_EQ(SeekRecord(file, memory.FirstRecord(1024)), 0);
    std::vector<unsigned char> blocks = Blocks(total / Record);
    uint16_t done = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(ReadRecordRun(file, blocks.data(), total / Record, Stride, done, bytes), DosReadFault);
    EXPECT_EQ(done, readable / Record);
    EXPECT_EQ(bytes, readable);
    EXPECT_TRUE(RecordsOf(blocks, readable) == std::string(reinterpret_cast<const char*>(memory.Base()), readable));
    EXPECT_EQ(CloseFile(file), 0);
}

// A source whose run meets its end after it changed (grew and was cut
// back, so only its times tell) fails that run with 161; an unchanged one
// ends without an error.
TEST_F(RecordRunsTest, ARunThatEndsASourceThatChangedFails) {
    const std::string data = RandomBytes(600 * 1024 + 300, 3);
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        WriteHost(a + "/src.bin", data);
        ASSERT_EQ(Open("A:\\SRC.BIN", 1024), 0);
        std::vector<unsigned char> blocks = Blocks(700);
        uint16_t done = 0;
        uint32_t bytes = 0;
        ASSERT_EQ(ReadRecordRun(file, blocks.data(), 300, Stride, done, bytes), 0);
        if (changed) {
            usleep(20000); // a later modification time, even on a coarse clock
            WriteHost(a + "/src.bin", data);
        }
        EXPECT_EQ(ReadRecordRun(file, blocks.data() + 300 * Stride, 400, Stride, done, bytes),
                  changed ? DosReadFault : 0);
        EXPECT_EQ(bytes, data.size() - 300 * Record);
        EXPECT_EQ(CloseFile(file), 0);
    }
}

// Runs between plain writes, more records than one call of the kernel
// takes among them: the file holds every record in order, nothing of the
// gaps, and a read right after sees them.
TEST_F(RecordRunsTest, RunsBetweenPlainWritesKeepEveryRecordInOrder) {
    const std::vector<int> counts = {-1, 1500, -3, 7, 2048, -1020, 1};
    size_t total = 0;
    for (int count : counts) total += static_cast<size_t>(std::abs(count)) * Record;
    const std::string data = RandomBytes(total, 5);
    BindName(file, Ref("A:\\OUT.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    size_t offset = 0;
    for (int count : counts) {
        size_t records = static_cast<size_t>(std::abs(count));
        uint16_t done = 0;
        if (count > 0) {
            std::vector<unsigned char> blocks = Blocks(records);
            for (size_t i = 0; i < records; ++i) std::memcpy(&blocks[i * Stride], data.data() + offset + i * Record, Record);
            ASSERT_EQ(WriteRecordRun(file, blocks.data(), static_cast<uint16_t>(records), Stride, done), 0);
        } else {
            ASSERT_EQ(WriteRecords(file, data.data() + offset, static_cast<uint16_t>(records), done), 0);
        }
        EXPECT_EQ(done, records);
        offset += records * Record;
    }
    ASSERT_EQ(SeekRecord(file, 1), 0);
    std::vector<char> back(2 * Record);
    uint16_t done = 0;
    uint32_t bytes = 0;
    ASSERT_EQ(ReadRecords(file, back.data(), 2, done, bytes), 0);
    EXPECT_EQ(std::memcmp(back.data(), data.data() + Record, back.size()), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_TRUE(ReadHost(a + "/OUT.BIN") == data);
}

// The disk is started on each MiB as a run completes it (one
// sync_file_range each, from below the platform), and not on the part of
// a MiB that the flush at the close takes.
TEST_F(RecordRunsTest, TheDiskIsStartedOnEachMibAsItIsWritten) {
    const size_t records = 3 * 1024 + 512; // 3.5 MiB, in runs of 256 KiB
    std::vector<unsigned char> blocks = Blocks(256);
    BindName(file, Ref("A:\\OUT.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    std::vector<long> startsAfterRun;
    {
        kernelcalls::Recording recording;
        for (size_t written = 0; written < records; written += 256) {
            uint16_t done = 0;
            ASSERT_EQ(WriteRecordRun(file, blocks.data(), 256, Stride, done), 0);
            long starts = 0;
            for (const kernelcalls::Call& call : kernelcalls::Recorded())
                if (call.What == kernelcalls::Kind::SyncRange && call.Path == kernelcalls::Canonical(a + "/OUT.BIN"))
                    ++starts;
            startsAfterRun.push_back(starts);
        }
    }
    EXPECT_EQ(startsAfterRun, (std::vector<long>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadHost(a + "/OUT.BIN").size(), records * Record);
}

// Each run is one operation: a fault made for the n-th read or write fails
// that run whole, and nothing of it reaches the file or the memory.
TEST_F(RecordRunsTest, AFaultFailsTheWholeRun) {
    const std::string data = RandomBytes(64 * Record, 9);
    WriteHost(a + "/src.bin", data);
    ASSERT_EQ(Open("A:\\SRC.BIN", 1024), 0);
    std::vector<unsigned char> blocks = Blocks(64);
    uint16_t done = 9;
    uint32_t bytes = 9;
    hostcontrol::FailOperation(hostcontrol::Op::Read, 1, 161);
    ASSERT_EQ(ReadRecordRun(file, blocks.data(), 32, Stride, done, bytes), 0);
    EXPECT_EQ(ReadRecordRun(file, blocks.data() + 32 * Stride, 32, Stride, done, bytes), 161);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(blocks[32 * Stride], 0x55);
    EXPECT_EQ(CloseFile(file), 0);

    BindName(file, Ref("A:\\OUT.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    hostcontrol::FailOperation(hostcontrol::Op::Write, 0, 160);
    EXPECT_EQ(WriteRecordRun(file, blocks.data(), 32, Stride, done), 160);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadHost(a + "/OUT.BIN").size(), 0u);
}

}  // namespace
}  // namespace platformtest
