// Runs of records that lie apart in memory, as the image's blocks do (1024
// bytes of data, then the link): each record reaches its own place and
// nothing between them is touched, in any mix with plain reads and writes,
// with the record semantics of those (short counts, errors at the record
// where they happen, a source that changed), and what runs write handed to
// the disk behind the writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The ranges of the calls of this kind on the file, in turn, with flags
// (or the advice) holding every bit of `bits`, that succeeded.
std::vector<std::pair<long long, long long>> Ranges(const std::vector<kernelcalls::Call>& calls, const std::string& path,
                                                    kernelcalls::Kind kind, long bits) {
    std::vector<std::pair<long long, long long>> ranges;
    for (const kernelcalls::Call& call : calls)
        if (call.What == kind && call.Path == path && (call.Value & bits) == bits && call.Result == 0)
            ranges.push_back({call.From, call.From + call.Bytes});
    return ranges;
}

// True when the ranges, one after another, cover [from, to) and nothing else.
bool CoverExactly(std::vector<std::pair<long long, long long>> ranges, long long from, long long to) {
    std::sort(ranges.begin(), ranges.end());
    long long at = from;
    for (const auto& range : ranges) {
        if (range.first != at) return false;
        at = range.second;
    }
    return at == to;
}

constexpr long long Mib = 1 << 20;

// The disk is started on each whole MiB that runs write, and not on the
// part of a MiB that the flush at the close takes; a small file is never
// dropped from the cache.
TEST_F(RecordRunsTest, TheDiskIsStartedOnEachWholeMibWritten) {
    const size_t records = 3 * 1024 + 512; // 3.5 MiB, in runs of 256 KiB
    std::vector<unsigned char> blocks = Blocks(256);
    BindName(file, Ref("A:\\OUT.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    kernelcalls::Recording recording;
    for (size_t written = 0; written < records; written += 256) {
        uint16_t done = 0;
        ASSERT_EQ(WriteRecordRun(file, blocks.data(), 256, Stride, done), 0);
    }
    EXPECT_EQ(CloseFile(file), 0);
    std::vector<kernelcalls::Call> calls = kernelcalls::Recorded();
    std::string out = kernelcalls::Canonical(a + "/OUT.BIN");
    EXPECT_TRUE(CoverExactly(Ranges(calls, out, kernelcalls::Kind::SyncRange, SYNC_FILE_RANGE_WRITE), 0, 3 * Mib))
        << kernelcalls::Listing(calls);
    EXPECT_TRUE(Ranges(calls, out, kernelcalls::Kind::Fadvise, POSIX_FADV_DONTNEED).empty())
        << kernelcalls::Listing(calls);
    EXPECT_EQ(ReadHost(a + "/OUT.BIN").size(), records * Record);
}

// A large copy does not stay in the cache: what the disk has confirmed (a
// sync_file_range that waited for it) is dropped, never anything before,
// so that the copy's pages in memory stay a window of it while it is
// written (on a medium: tmpfs keeps everything).
TEST_F(RecordRunsTest, ALargeCopyIsDroppedFromTheCacheOnceOnTheDisk) {
    struct statfs where {};
    ASSERT_EQ(statfs(a.c_str(), &where), 0);
    const bool onAMedium = where.f_type != TMPFS_MAGIC && where.f_type != RAMFS_MAGIC;
    const long long bytes = 100 * Mib;
    const std::string data = RandomBytes(1 * Mib, 3);
    std::vector<unsigned char> blocks = Blocks(1024);
    for (size_t i = 0; i < 1024; ++i) std::memcpy(&blocks[i * Stride], data.data() + i * Record, Record);
    BindName(file, Ref("A:\\OUT.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    std::string out = kernelcalls::Canonical(a + "/OUT.BIN");
    size_t mostCached = 0;
    kernelcalls::Recording recording;
    for (long long written = 0; written < bytes; written += Mib) {
        uint16_t done = 0;
        ASSERT_EQ(WriteRecordRun(file, blocks.data(), 1024, Stride, done), 0);
        ASSERT_EQ(done, 1024);
        mostCached = std::max(mostCached, CachedPages(out, static_cast<size_t>(bytes)));
    }
    EXPECT_EQ(CloseFile(file), 0);
    std::vector<kernelcalls::Call> calls = kernelcalls::Recorded();
    // Each drop lies in a range the disk confirmed before it.
    std::vector<std::pair<long long, long long>> confirmed;
    long long dropped = 0;
    for (const kernelcalls::Call& call : calls) {
        if (call.Path != out || call.Result != 0) continue;
        if (call.What == kernelcalls::Kind::SyncRange && (call.Value & SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            confirmed.push_back({call.From, call.From + call.Bytes});
        if (call.What == kernelcalls::Kind::Fadvise && call.Value == POSIX_FADV_DONTNEED) {
            bool onDisk = std::any_of(confirmed.begin(), confirmed.end(), [&](const auto& range) {
                return range.first <= call.From && call.From + call.Bytes <= range.second;
            });
            EXPECT_TRUE(onDisk) << "dropped before the disk had it: " << call.From << "+" << call.Bytes;
            dropped += call.Bytes;
        }
    }
    EXPECT_GE(dropped, bytes / 2) << kernelcalls::Listing(calls);
    if (onAMedium) {
        long page = sysconf(_SC_PAGESIZE);
        EXPECT_LE(mostCached * page, static_cast<size_t>(72 * Mib)) << "the copy filled the cache";
    }
    std::string back = ReadHost(a + "/OUT.BIN");
    ASSERT_EQ(back.size(), static_cast<size_t>(bytes));
    for (long long at = 0; at < bytes; at += Mib)
        ASSERT_EQ(back.compare(static_cast<size_t>(at), Mib, data), 0) << "at " << at;
}

// A range the disk could not write (a sync_file_range that waited for it
// failed) fails the copy: a later run or the close reports it, as the flush
// at the close would have, since the wait took the error from it. A file
// system without such ranges is no failure.
TEST_F(RecordRunsTest, ARangeTheDiskCouldNotWriteFailsTheCopy) {
    struct {
        int Error;
        uint16_t Reported; // 0: the copy is whole
    } cases[] = {{EIO, 160}, {ENOSPC, 101}, {EINVAL, 0}};
    std::vector<unsigned char> blocks = Blocks(1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.Error));
        BindName(file, Ref("A:\\OUT.BIN"));
        ASSERT_EQ(CreateFile(file, 1024), 0);
        kernelcalls::FailNextSyncRange(SYNC_FILE_RANGE_WAIT_AFTER, c.Error);
        uint16_t first = 0;
        for (int mib = 0; mib < 80; ++mib) {
            uint16_t done = 0;
            uint16_t result = WriteRecordRun(file, blocks.data(), 1024, Stride, done);
            if (first == 0) first = result;
        }
        uint16_t closed = CloseFile(file);
        kernelcalls::ClearAction();
        if (c.Reported != 0) {
            EXPECT_EQ(first != 0 ? first : closed, c.Reported);
            EXPECT_EQ(closed, c.Reported) << "the close took the copy for whole";
        } else {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(ReadHost(a + "/OUT.BIN").size(), 80 * Mib);
        }
        (void)unlink((a + "/OUT.BIN").c_str());
    }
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
