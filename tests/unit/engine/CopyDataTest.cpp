// What a copy carries: every byte, the exact size, the date and time and the
// attributes; and the memory test that decides whether a source is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "control/MainDriver.h"
#include "engine/ReadSource.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

std::string Pattern(size_t size) { return platformtest::CountingBytes(size, 7, 1024); }

void SetModified(const std::string& path, time_t when, long nanoseconds = 0) {
    timespec times[2] = {{0, UTIME_OMIT}, {when, nanoseconds}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

time_t Modified(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

long ModifiedNanoseconds(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim.tv_nsec;
}

class CopyDataTest : public TwoDriveTest {};

class SizeTest : public CopyDataTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SizeTest, CopyHoldsEveryByteAndTheExactSize) {
    std::string data = Pattern(GetParam());
    h.File("a/data.bin", data);
    RunResult r = CopyToB("data.bin");
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(h.Read(b + "/data.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest, ::testing::Values(0, 1, 700, 1023, 1024, 1025, 3 * 1024 + 1, 8192, 100000),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

// The image: one node per 1024 bytes or part of them, and an empty last node.
TEST_P(SizeTest, ImageHasOneBlockPerKilobyteAndAnEmptyEnd) {
    std::string data = Pattern(GetParam());
    h.File("a/data.bin", data);
    State.SourcePath.Set("A:\\DATA.BIN");
    State.SourceSize = static_cast<int32_t>(data.size());
    RunResult r = Step(ReadSource);
    ASSERT_FALSE(r.Ended) << r;
    ASSERT_EQ(State.ImageComplete, 1);
    size_t nodes = 0;
    std::string held;
    for (ImageBlock* block = State.ImageHead; block != nullptr; block = block->Next) {
        ++nodes;
        if (block->Next != nullptr) held.append(reinterpret_cast<const char*>(block->Data), ImageBlockBytes);
    }
    EXPECT_EQ(nodes, (data.size() + 1023) / 1024 + 1);
    EXPECT_EQ(held.substr(0, data.size()), data);
    EXPECT_EQ(State.ImageCursor->Next, nullptr);
    EXPECT_EQ(State.ImageCursor == State.ImageHead, data.empty());
}

// Dates in winter and in summer: where the zone has daylight saving time,
// the copy's time must be the source's local time either way.
TEST_F(CopyDataTest, DateTimeAndAttributesComeAlong) {
    if (testtext::ZoneDataMissing()) GTEST_SKIP() << "no time zone data for " << std::getenv("TZ");
    struct Case {
        const char* Name;
        uint16_t Attributes;
        int Month;
    };
    for (Case c : {Case{"ro.txt", AttrReadOnly, 2}, Case{"hid.txt", AttrHidden, 7}, Case{"sys.txt", AttrSystem, 2},
                   Case{"all.txt", AttrReadOnly | AttrHidden | AttrSystem | AttrArchive, 7},
                   Case{"none.txt", 0, 10}}) {
        SCOPED_TRACE(c.Name);
        State = CopyState{};
        h.File(std::string("a/") + c.Name, "contents of " + std::string(c.Name));
        SetModified(a + "/" + c.Name, LocalTime(2001, c.Month, 3, 4, 5, 7), 308000123);
        std::string dosName = std::string("A:\\") + c.Name;
        SetAttributesOf(dosName, c.Attributes);
        RunResult r = CopyToB(c.Name);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(h.Read(b + "/" + c.Name), "contents of " + std::string(c.Name));
        EXPECT_EQ(AttributesOf(std::string("B:\\") + c.Name), c.Attributes);
        EXPECT_EQ(AttributesOf(dosName), c.Attributes); // the source has them back
        // The stamp holds seconds in twos, but the copy keeps the source's
        // own time, to the nanosecond.
        EXPECT_EQ(Modified(b + "/" + c.Name), LocalTime(2001, c.Month, 3, 4, 5, 7));
        EXPECT_EQ(ModifiedNanoseconds(b + "/" + c.Name), 308000123);
        EXPECT_EQ(UnpackStamp(State.SourceStamp).Second, 6);
        SetAttributesOf(dosName, 0);
        SetAttributesOf(std::string("B:\\") + c.Name, 0);
    }
}

TEST_F(CopyDataTest, TheSourceStampHoldsEvenSeconds) {
    h.File("a/when.txt", "x");
    SetModified(a + "/when.txt", LocalTime(2026, 12, 20, 23, 59, 59));
    Type(" ");
    Type("a:\\when.txt\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended) << r; // Esc at the target prompt
    EXPECT_EQ(r.ExitCode, 0);
    StampFields stamp = UnpackStamp(State.SourceStamp);
    EXPECT_EQ(stamp.Year, 2026);
    EXPECT_EQ(stamp.Month, 12);
    EXPECT_EQ(stamp.Day, 20);
    EXPECT_EQ(stamp.Hour, 23);
    EXPECT_EQ(stamp.Minute, 59);
    EXPECT_EQ(stamp.Second, 58);
}

// The memory test demands room for the whole image, blocks and links: a
// source fits when its blocks and the empty end block fit.
TEST_F(CopyDataTest, MemoryBoundaryIsExact) {
    const uint64_t block = sizeof(ImageBlock);
    struct Case {
        size_t Size;
        uint64_t Pool;
        bool Read;
    };
    for (Case c : {Case{4096, 5 * block, true}, Case{4096, 5 * block - 1, false}, Case{4097, 5 * block, false},
                   Case{4097, 6 * block, true}, Case{0, block, true}, Case{0, block - 1, false}}) {
        SCOPED_TRACE(std::to_string(c.Size) + " bytes in a pool of " + std::to_string(c.Pool));
        h.File("a/fit.bin", Pattern(c.Size));
        hostcontrol::ResetPool(c.Pool);
        State = CopyState{};
        Type(" ");
        Type("a:\\fit.bin\r");
        int next = Type("\x1b");
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        const Screen& shown = h.AtKey().at(static_cast<size_t>(next));
        if (c.Read) {
            EXPECT_EQ(Row(shown, 3), "Enter the file to copy   TO:  [Esc to quit]");
        } else {
            EXPECT_EQ(Row(shown, 9), Centred("Not enough memory.", true));
            EXPECT_EQ(Row(shown, 11), Centred("Press a key to continue..."));
        }
    }
}

// "Copy another file" frees the first image: two sources that each need
// most of the memory are copied one after the other.
TEST_F(CopyDataTest, AnotherFileHasTheMemoryOfTheFirst) {
    hostcontrol::ResetPool(12 * sizeof(ImageBlock)); // each image takes 9 blocks
    std::string one = Pattern(8192), two(8192, 't');
    h.File("a/one.bin", one);
    h.File("a/two.bin", two);
    Type(" ");
    Type("a:\\one.bin\r");
    Type("b:\r");
    Type("c");
    Type("a:\\two.bin\r");
    int target = Type("b:\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey().at(static_cast<size_t>(target)), 3), "Enter the file to copy   TO:  [Esc to quit]");
    EXPECT_EQ(h.Read(b + "/one.bin"), one);
    EXPECT_EQ(h.Read(b + "/two.bin"), two);
}

// A source named on the command line that does not fit is refused once;
// then a name is asked for, instead of the same refusal again and again.
TEST_F(CopyDataTest, TooLargePresetSourceIsRefusedOnce) {
    h.File("a/big.bin", Pattern(20000));
    hostcontrol::ResetPool(8192);
    h.Args({"a:\\big.bin"});
    int refused = Type("k");
    int asked = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey()[refused], 9), Centred("Not enough memory.", true));
    EXPECT_EQ(Row(h.AtKey()[asked], 2), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(Row(h.AtKey()[asked], 9), "");
}

// A source of 2 GiB does not fit the signed 32-bit size: refused, not
// wrapped round to a small or negative size.
TEST_F(CopyDataTest, TwoGigabyteSourceIsNotEnoughMemory) {
    std::string path = a + "/huge.bin";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2147483648LL), 0); // sparse
    close(fd);
    Type(" ");
    Type("a:\\huge.bin\r");
    int refused = Type("k");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey()[refused], 9), Centred("Not enough memory.", true));
    EXPECT_GT(State.SourceSize, 0);
}

TEST_F(CopyDataTest, EscAtTheMemoryPromptEnds) {
    h.File("a/big.bin", Pattern(20000));
    hostcontrol::ResetPool(8192);
    Type(" ");
    Type("a:\\big.bin\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

// A copy under another name first, then one under the source's own name:
// the second still gets the source's host spelling.
TEST_F(CopyDataTest, SourceSpellingSurvivesACopyUnderAnotherName) {
    h.File("a/report.txt", "r");
    Type(" ");
    Type("a:\\report.txt\r");
    Type("b:\\other.txt\r");
    Type("m");
    Type("b:\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(b + "/OTHER.TXT"), "r");
    EXPECT_EQ(h.Read(b + "/report.txt"), "r");
}

}  // namespace
}  // namespace steps
