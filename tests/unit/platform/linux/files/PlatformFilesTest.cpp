// Record semantics of file variables: counts in records, the short last
// record, the end test, seek and truncate, open modes, closed variables,
// read-only files, the buffers underneath, and faults made on purpose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

// The variable, the drive directory and Open come from the base fixture; Create adds the other way
// to get an open variable, with the name bound first because CreateFile takes it from there.
class FilesTest : public DriveATest {
  protected:
    uint16_t Create(const std::string& dosName, uint16_t recordSize) {
        BindName(file, Ref(dosName));
        return CreateFile(file, recordSize);
    }
};

// A read reports two counts: whole records, and bytes including those of a broken last record. A
// caller that trusts the record count alone would lose the tail.
TEST_F(FilesTest, ReadingCountsWholeRecordsAndEveryByte) {
    std::string data = RandomBytes(2500, 1);
    WriteHost(a + "/f.bin", data);
    ASSERT_EQ(Open("A:\\F.BIN", 1024), 0);
    struct Step {
        uint16_t Done;
        uint32_t Bytes;
        uint8_t AtEnd;
    };
    // 2500 bytes are two records of 1024 and 452 bytes over. The third read therefore gives 0
    // records but 452 bytes and reaches the end; the fourth gives nothing and is still no error.
    const Step steps[] = {{1, 1024, 0}, {1, 1024, 0}, {0, 452, 1}, {0, 0, 1}};
    std::string got;
    for (const Step& step : steps) {
        // The 99s are values no step expects, so a count left unset by the call fails the
        // comparison.
        char block[1024];
        uint16_t done = 99;
        uint32_t bytes = 99;
        EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), 0); // a short last record is no error
        EXPECT_EQ(done, step.Done);
        EXPECT_EQ(bytes, step.Bytes);
        got.append(block, bytes);
        uint8_t atEnd = 9;
        EXPECT_EQ(AtEndOfFile(file, atEnd), 0);
        EXPECT_EQ(atEnd, step.AtEnd);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(CloseFile(file), 0);
}

// Five records of 1000 are asked for and 2500 bytes exist: two whole records are counted, while
// the byte count also covers the 500 after them. The buffer must have room for all five.
TEST_F(FilesTest, SeveralRecordsInOneRead) {
    std::string data = RandomBytes(2500, 1);
    WriteHost(a + "/f.bin", data);
    ASSERT_EQ(Open("A:\\F.BIN", 1000), 0);
    std::vector<char> buffer(5000);
    uint16_t done = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(ReadRecords(file, buffer.data(), 5, done, bytes), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(bytes, 2500u);
    EXPECT_EQ(std::string(buffer.data(), bytes), data);
}

TEST_F(FilesTest, SizesAndPositionsAreInRecords) {
    WriteHost(a + "/f.bin", RandomBytes(2500, 1));
    ASSERT_EQ(Open("A:\\F.BIN", 1024), 0);
    int64_t records = -1;
    EXPECT_EQ(FileSizeOf(file, records), 0);
    // The size is rounded down: 2500 / 1024 gives 2, and the 452 bytes left over are not counted.
    EXPECT_EQ(records, 2);
    ASSERT_EQ(Open("A:\\F.BIN", 1), 0); // reopening closes first
    EXPECT_EQ(FileSizeOf(file, records), 0);
    EXPECT_EQ(records, 2500);
    ASSERT_EQ(Open("A:\\F.BIN", 500), 0);
    // Record 4 of 500 bytes starts at byte 2000, so this is the last full record of the file.
    EXPECT_EQ(SeekRecord(file, 4), 0);
    char block[500];
    uint16_t done = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(std::string(block, 500), RandomBytes(2500, 1).substr(2000, 500));
    // Seeking beyond the end succeeds and shows up later, as the end test being true and a read of
    // 0 bytes. A negative record is refused at once.
    EXPECT_EQ(SeekRecord(file, 10), 0); // past the end
    uint8_t atEnd = 0;
    EXPECT_EQ(AtEndOfFile(file, atEnd), 0);
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_NE(SeekRecord(file, -1), 0);
}

// With a record size of 1 the position is a byte offset, so the cut falls exactly at 700. The size
// is asked before the close and must already show the cut.
TEST_F(FilesTest, TruncateCutsAtTheCurrentPosition) {
    WriteHost(a + "/f.bin", RandomBytes(3072, 1));
    ASSERT_EQ(Open("A:\\F.BIN", 1, OpenReadWrite), 0);
    EXPECT_EQ(SeekRecord(file, 700), 0);
    EXPECT_EQ(TruncateFile(file), 0);
    int64_t records = 0;
    EXPECT_EQ(FileSizeOf(file, records), 0);
    EXPECT_EQ(records, 700);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadHost(a + "/f.bin"), RandomBytes(3072, 1).substr(0, 700));
}

TEST_F(FilesTest, CreateEmptiesAnExistingFileAndIsReadWrite) {
    WriteHost(a + "/f.bin", "old contents");
    SetOpenMode(OpenReadOnly); // create does not use the open mode
    ASSERT_EQ(Create("A:\\F.BIN", 4), 0);
    int64_t records = -1;
    EXPECT_EQ(FileSizeOf(file, records), 0);
    EXPECT_EQ(records, 0);
    uint16_t done = 0;
    EXPECT_EQ(WriteRecords(file, "abcdefgh", 2, done), 0);
    EXPECT_EQ(done, 2);
    // Records count from 0: record 1 of 4 bytes starts at byte 4, where "efgh" was written.
    // Reading it through the same variable shows that a created file allows both directions.
    EXPECT_EQ(SeekRecord(file, 1), 0);
    char back[4];
    uint32_t bytes = 0;
    EXPECT_EQ(ReadRecords(file, back, 1, done, bytes), 0);
    EXPECT_EQ(std::string(back, 4), "efgh");
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadHost(a + "/f.bin"), "abcdefgh");
}

// The third argument is the access code: 0 reads, 1 writes, 2 does both. Opening for writing does
// not empty the file, so one written "x" replaces the first byte and the other nine stay. In mode
// 2 the read of ten bytes leaves the position at the end, and "y" is appended there.
TEST_F(FilesTest, TheOpenModeDecidesWhatAnOpenFileAllows) {
    WriteHost(a + "/f.bin", "0123456789");
    char buffer[10];
    uint16_t done = 0;
    uint32_t bytes = 0;
    ASSERT_EQ(Open("A:\\F.BIN", 1, 0), 0);
    EXPECT_EQ(WriteRecords(file, "x", 1, done), DosAccessDenied);
    EXPECT_EQ(TruncateFile(file), DosAccessDenied);
    EXPECT_EQ(ReadRecords(file, buffer, 10, done, bytes), 0);
    ASSERT_EQ(Open("A:\\F.BIN", 1, 1), 0);
    EXPECT_EQ(ReadRecords(file, buffer, 10, done, bytes), DosAccessDenied);
    EXPECT_EQ(WriteRecords(file, "x", 1, done), 0);
    ASSERT_EQ(Open("A:\\F.BIN", 1, 2), 0);
    EXPECT_EQ(ReadRecords(file, buffer, 10, done, bytes), 0);
    EXPECT_EQ(std::string(buffer, 10), "x123456789");
    EXPECT_EQ(WriteRecords(file, "y", 1, done), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadHost(a + "/f.bin"), "x123456789y");
    EXPECT_EQ(Open("A:\\F.BIN", 1, 3), 12); // no such access code
}

// A variable with a name but no open file gives the same error everywhere. The failed read also
// sets both its counts to 0, so a caller who looks at them alone does not take old values for
// data.
TEST_F(FilesTest, EveryOperationOnAClosedVariableIs103) {
    FileVar closed{};
    BindName(closed, Ref("A:\\F.BIN"));
    char buffer[8];
    uint16_t done = 9;
    uint32_t bytes = 9;
    int64_t records = 9;
    uint8_t atEnd = 0;
    FileStamp stamp = 9;
    EXPECT_EQ(ReadRecords(closed, buffer, 1, done, bytes), DosFileNotOpen);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(WriteRecords(closed, buffer, 1, done), DosFileNotOpen);
    EXPECT_EQ(SeekRecord(closed, 0), DosFileNotOpen);
    EXPECT_EQ(TruncateFile(closed), DosFileNotOpen);
    EXPECT_EQ(FileSizeOf(closed, records), DosFileNotOpen);
    EXPECT_EQ(AtEndOfFile(closed, atEnd), DosFileNotOpen);
    EXPECT_EQ(GetStamp(closed, stamp), DosFileNotOpen);
    EXPECT_EQ(SetStamp(closed, 0), DosFileNotOpen);
    EXPECT_EQ(CloseFile(closed), DosFileNotOpen);

    // Closed after use, and after ResetFiles.
    WriteHost(a + "/f.bin", "x");
    ASSERT_EQ(Open("A:\\F.BIN", 1), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(CloseFile(file), DosFileNotOpen);
    ASSERT_EQ(Open("A:\\F.BIN", 1), 0);
    // ResetFiles closes variables behind the caller's back; the variable itself is not passed, yet
    // it must afterwards answer as closed.
    hostcontrol::ResetFiles();
    EXPECT_EQ(FileSizeOf(file, records), DosFileNotOpen);
}

// The limit on open files lies below 100, as the next test shows, so 200 opens through one
// variable pass only if each gives up the file before it.
TEST_F(FilesTest, OpeningAgainReleasesTheEarlierFile) {
    WriteHost(a + "/f.bin", "x");
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Open("A:\\F.BIN", 1), 0) << i;
    EXPECT_EQ(CloseFile(file), 0);
}

TEST_F(FilesTest, TooManyOpenFilesIs4) {
    WriteHost(a + "/f.bin", "x");
    std::vector<FileVar> files(100);
    SetOpenMode(OpenReadOnly);
    uint16_t result = 0;
    size_t opened = 0;
    for (FileVar& f : files) {
        BindName(f, Ref("A:\\F.BIN"));
        result = OpenFile(f, 1);
        // The loop stops before counting the refused variable, so files[opened] is that very one,
        // its name already bound. Closing one file must free the place it needs.
        if (result != 0) break;
        ++opened;
    }
    EXPECT_EQ(result, 4);
    EXPECT_GE(opened, 8u);
    EXPECT_EQ(CloseFile(files[0]), 0);
    EXPECT_EQ(OpenFile(files[opened], 1), 0);
}

// Linux lets a file be erased according to the rights on its directory, not on the file, so the
// refusal to erase has to come from the file layer. The variable keeps the name bound by the
// failed calls, which is why EraseFile and SetAttributes can use it without a new BindName.
// Clearing the attributes makes the erase possible.
TEST_F(FilesTest, AReadOnlyFileIsNotWrittenCreatedOverOrErased) {
    std::string path = a + "/ro.txt";
    WriteHost(path, "keep");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(Open("A:\\RO.TXT", 1, OpenReadWrite), DosAccessDenied);
    EXPECT_EQ(Open("A:\\RO.TXT", 1, 1), DosAccessDenied);
    EXPECT_EQ(Create("A:\\RO.TXT", 1), DosAccessDenied);
    EXPECT_EQ(EraseFile(file), DosAccessDenied);
    EXPECT_EQ(ReadHost(path), "keep");
    EXPECT_EQ(Open("A:\\RO.TXT", 1, OpenReadOnly), 0);
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(SetAttributes(file, 0), 0);
    EXPECT_EQ(EraseFile(file), 0);
    EXPECT_FALSE(Exists(path));
}

// A directory is refused as access denied, not as a missing file. The other three cases tell a
// missing last name, a missing directory on the way and an unknown drive apart.
TEST_F(FilesTest, EraseNeedsAFile) {
    scratch.Dir("a/dir");
    BindName(file, Ref("A:\\NONE.TXT"));
    EXPECT_EQ(EraseFile(file), DosFileNotFound);
    BindName(file, Ref("A:\\DIR"));
    EXPECT_EQ(EraseFile(file), DosAccessDenied);
    BindName(file, Ref("A:\\NODIR\\X"));
    EXPECT_EQ(EraseFile(file), DosPathNotFound);
    BindName(file, Ref("Q:\\X"));
    EXPECT_EQ(EraseFile(file), DosInvalidDrive);
}

// The drive and backslash count towards the limit: three characters of "A:\" and 76 of the x's
// remain. The rest is cut without an error.
TEST_F(FilesTest, BindNameKeepsSeventyNineCharacters) {
    std::string longName = "A:\\" + std::string(100, 'x');
    BindName(file, Ref(longName));
    EXPECT_EQ(Plain(file.Name), longName.substr(0, 79));
}

// Many records through the buffers: what is written is what is read back,
// across buffer boundaries and with records that do not divide the buffer.
TEST_F(FilesTest, LargeFilesRoundTripThroughTheBuffers) {
    // 1024 divides a megabyte evenly, 1000 does not, and 65535 is the largest size a uint16_t
    // holds. The size also serves as the seed, so each round has data of its own.
    for (uint16_t record : {uint16_t{1024}, uint16_t{1000}, uint16_t{65535}}) {
        std::string data = RandomBytes(3 * (1 << 20) + 777, record);
        ASSERT_EQ(Create("A:\\BIG.BIN", record), 0);
        size_t offset = 0;
        while (offset < data.size()) {
            std::string chunk = data.substr(offset, record);
            // The last chunk is filled up with zeros because whole records are written. With 1024
            // the 3146505 bytes of data become 3073 records, or 3146752 bytes, which is the value
            // offset ends with.
            chunk.resize(record, '\0');
            uint16_t done = 0;
            ASSERT_EQ(WriteRecords(file, chunk.data(), 1, done), 0);
            ASSERT_EQ(done, 1);
            offset += record;
        }
        EXPECT_EQ(CloseFile(file), 0);
        std::string host = ReadHost(a + "/BIG.BIN");
        ASSERT_EQ(host.size(), offset);
        EXPECT_TRUE(host.compare(0, data.size(), data) == 0) << record;

        ASSERT_EQ(Open("A:\\BIG.BIN", record), 0);
        std::string back;
        std::vector<char> block(record);
        uint8_t atEnd = 0;
        // An error from the end test also ends the loop; the comparison with the host file below
        // then fails, since bytes are missing.
        while (AtEndOfFile(file, atEnd) == 0 && atEnd == 0) {
            uint16_t done = 0;
            uint32_t bytes = 0;
            ASSERT_EQ(ReadRecords(file, block.data(), 1, done, bytes), 0);
            back.append(block.data(), bytes);
        }
        EXPECT_TRUE(back == host) << record;
        EXPECT_EQ(CloseFile(file), 0);
    }
}

// One position serves reads and writes, and buffered data has to stay in step with it. Three
// records are written, the size shows them at once, and reading record 1 leaves the position at
// record 2, where the next write lands.
TEST_F(FilesTest, ReadsSeeWhatWasJustWritten) {
    ASSERT_EQ(Create("A:\\MIX.BIN", 4), 0);
    uint16_t done = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(WriteRecords(file, "aaaabbbbcccc", 3, done), 0);
    int64_t records = 0;
    EXPECT_EQ(FileSizeOf(file, records), 0);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(SeekRecord(file, 1), 0);
    char back[8];
    EXPECT_EQ(ReadRecords(file, back, 1, done, bytes), 0);
    EXPECT_EQ(std::string(back, 4), "bbbb");
    EXPECT_EQ(WriteRecords(file, "XXXX", 1, done), 0); // over cccc, right after the read
    EXPECT_EQ(SeekRecord(file, 0), 0);
    EXPECT_EQ(ReadRecords(file, back, 2, done, bytes), 0);
    EXPECT_EQ(std::string(back, 8), "aaaabbbb");
    // Two records are asked for and one is left, so the string is built from the byte count, not
    // from the size of the buffer.
    EXPECT_EQ(ReadRecords(file, back, 2, done, bytes), 0);
    EXPECT_EQ(std::string(back, bytes), "XXXX");
    EXPECT_EQ(CloseFile(file), 0);
    EXPECT_EQ(ReadHost(a + "/MIX.BIN"), "aaaabbbbXXXX");
}

// A real read error in the middle of a buffer: the process's own memory as
// a file (/proc/self/mem), readable for 1.5 MiB and then unmapped. Every
// record before the hole arrives, the first record inside it fails.
TEST_F(FilesTest, AReadErrorIsReportedAtTheRecordWhereItHappens) {
    // 3 << 19 is 1572864 bytes, or 1536 records of 1024, and the total of 2 MiB is 2048 records.
    // The error is thus expected at index 1536.
    const size_t readable = 3 << 19, total = 2 << 20;
    MemoryWithHole memory(readable, total, 7);
    ASSERT_TRUE(memory.Ok());
    const unsigned char* base = memory.Base();
    // The process's directory of /proc as a drive of its own (a link to it
    // from another drive would lead out of that drive).
    ASSERT_TRUE(hostcontrol::MapFixedDrive('P', "/proc/self"));

    ASSERT_EQ(Open("P:\\MEM", 1024), 0);
    // An offset in /proc/self/mem is a memory address, so the reading has to start at the record
    // where the block lies, not at 0.
    ASSERT_EQ(SeekRecord(file, memory.FirstRecord(1024)), 0);
    size_t record = 0;
    uint16_t result = 0;
    // The counter moves on after a good read alone, so at the break it is the index of the failing
    // record. A buffer filled ahead into the hole must hold the error back until the good records
    // before it have been handed out.
    for (; record < total / 1024; ++record) {
        unsigned char block[1024];
        uint16_t done = 0;
        uint32_t bytes = 0;
        result = ReadRecords(file, block, 1, done, bytes);
        if (result != 0) break;
        ASSERT_EQ(done, 1);
        ASSERT_EQ(std::memcmp(block, base + record * 1024, 1024), 0) << record;
    }
    EXPECT_EQ(result, DosReadFault);
    EXPECT_EQ(record, readable / 1024);
    EXPECT_EQ(CloseFile(file), 0);
}

TEST_F(FilesTest, AFaultMadeOnPurposeFailsExactlyTheCallsNamed) {
    WriteHost(a + "/f.bin", RandomBytes(4096, 1));
    ASSERT_EQ(Open("A:\\F.BIN", 1024), 0);
    // The number after the operation is how many calls pass first: two reads succeed, the third
    // fails with both counts at 0, and the fourth works again because a fault strikes once unless
    // told otherwise.
    hostcontrol::FailOperation(hostcontrol::Op::Read, 2, DosReadFault);
    char block[1024];
    uint16_t done = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), 0);
    EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), 0);
    EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), DosReadFault);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(ReadRecords(file, block, 1, done, bytes), 0);
    EXPECT_EQ(done, 1);

    // A count of -1 keeps the fault in force until ClearFaults. The failed closes leave the
    // variable open: the last close returns 0, where a closed variable would give DosFileNotOpen.
    hostcontrol::FailOperation(hostcontrol::Op::Close, 0, 160, -1);
    EXPECT_EQ(CloseFile(file), 160);
    EXPECT_EQ(CloseFile(file), 160);
    hostcontrol::ClearFaults();
    EXPECT_EQ(CloseFile(file), 0);

    // A count of 2 makes two opens fail and lets the third through.
    hostcontrol::FailOperation(hostcontrol::Op::Open, 0, DosDriveNotReady, 2);
    EXPECT_EQ(Open("A:\\F.BIN", 1), DosDriveNotReady);
    EXPECT_EQ(Open("A:\\F.BIN", 1), DosDriveNotReady);
    EXPECT_EQ(Open("A:\\F.BIN", 1), 0);
    // The fault takes the place of the real operation, so no directory may appear on the host
    // until the second call.
    hostcontrol::FailOperation(hostcontrol::Op::MakeDirectory, 0, DosWriteProtected);
    EXPECT_EQ(MakeDirectory(Ref("A:\\D")), DosWriteProtected);
    EXPECT_FALSE(Exists(a + "/D"));
    EXPECT_EQ(MakeDirectory(Ref("A:\\D")), 0);
}

}  // namespace
}  // namespace platformtest
