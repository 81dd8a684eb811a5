// File stamps: the packed MS-DOS form, the modification time in local time
// with its limits, and an access time that setting leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

bool SameFields(const StampFields& a, const StampFields& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
           a.Second == b.Second;
}

struct PackCase {
    StampFields Fields;
    FileStamp Stamp;
};

const PackCase PackCases[] = {
    {{1980, 1, 1, 0, 0, 0}, 0x00210000},
    {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
    {{2026, 12, 20, 14, 35, 6}, (uint32_t{46} << 25) | (12u << 21) | (20u << 16) | (14u << 11) | (35u << 5) | 3u},
    {{1999, 2, 28, 7, 0, 30}, (uint32_t{19} << 25) | (2u << 21) | (28u << 16) | (7u << 11) | (0u << 5) | 15u},
};

TEST(PlatformStampForm, PackAndUnpackFollowTheBitFields) {
    for (const PackCase& c : PackCases) {
        EXPECT_EQ(PackStamp(c.Fields), c.Stamp) << std::hex << c.Stamp;
        EXPECT_TRUE(SameFields(UnpackStamp(c.Stamp), c.Fields)) << std::hex << c.Stamp;
    }
}

TEST(PlatformStampForm, SecondsAreKeptInUnitsOfTwo) {
    StampFields odd{2000, 6, 15, 12, 30, 59};
    EXPECT_EQ(UnpackStamp(PackStamp(odd)).Second, 58);
}

class StampsTest : public PlatformTest {
  protected:
    std::string path;
    FileVar file{};

    void SetUp() override {
        if (testtext::ZoneDataMissing()) GTEST_SKIP() << "no time zone data for " << std::getenv("TZ");
        PlatformTest::SetUp();
        std::string a = Fixed('A', "a");
        path = a + "/f.txt";
        WriteHost(path, "f");
        BindName(file, Ref("A:\\F.TXT"));
        SetOpenMode(OpenReadOnly);
        ASSERT_EQ(OpenFile(file, 1), 0);
    }

    void SetTimes(time_t access, time_t modification) {
        struct timespec times[2] = {{access, 0}, {modification, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    FileStamp Stamp() {
        FileStamp stamp = 0;
        EXPECT_EQ(GetStamp(file, stamp), 0);
        return stamp;
    }
};

// Winter and summer dates: where the zone has daylight saving time, both
// must come out as the local time of that day.
TEST_F(StampsTest, GetStampIsTheModificationTimeInLocalTimeWithSecondsHalved) {
    SetTimes(0, LocalTime(2026, 12, 20, 14, 35, 7));
    EXPECT_TRUE(SameFields(UnpackStamp(Stamp()), StampFields{2026, 12, 20, 14, 35, 6}));
    SetTimes(0, LocalTime(2026, 7, 14, 9, 15, 31));
    EXPECT_TRUE(SameFields(UnpackStamp(Stamp()), StampFields{2026, 7, 14, 9, 15, 30}));
}

TEST_F(StampsTest, TimesOutsideTheStampsRangeAreClamped) {
    SetTimes(0, LocalTime(1975, 6, 1, 12, 0, 0));
    EXPECT_EQ(Stamp(), 0x00210000u);
    SetTimes(0, LocalTime(2200, 1, 1, 0, 0, 0));
    EXPECT_EQ(Stamp(), 0xFF9FBF7Du);
}

TEST_F(StampsTest, SetStampSetsTheModificationTimeAndLeavesTheAccessTime) {
    time_t access = LocalTime(2001, 3, 4, 5, 6, 8);
    SetTimes(access, LocalTime(2010, 1, 1, 0, 0, 0));
    for (StampFields wanted : {StampFields{2024, 2, 29, 23, 59, 58}, StampFields{2024, 8, 1, 12, 30, 0}}) {
        SCOPED_TRACE(std::to_string(wanted.Month) + "/" + std::to_string(wanted.Day));
        EXPECT_EQ(SetStamp(file, PackStamp(wanted)), 0);
        EXPECT_EQ(CloseFile(file), 0);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime,
                  LocalTime(wanted.Year, wanted.Month, wanted.Day, wanted.Hour, wanted.Minute, wanted.Second));
        EXPECT_EQ(info.st_atime, access);
        SetOpenMode(OpenReadOnly);
        ASSERT_EQ(OpenFile(file, 1), 0);
        EXPECT_TRUE(SameFields(UnpackStamp(Stamp()), wanted));
    }
}

TEST_F(StampsTest, RecordsStillInTheBufferDoNotMoveTheStampAfterwards) {
    BindName(file, Ref("A:\\NEW.BIN"));
    ASSERT_EQ(CreateFile(file, 1024), 0);
    char block[1024] = {};
    uint16_t done = 0;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(WriteRecords(file, block, 1, done), 0);
    StampFields wanted{1995, 7, 14, 10, 20, 30};
    EXPECT_EQ(SetStamp(file, PackStamp(wanted)), 0);
    EXPECT_EQ(CloseFile(file), 0);
    struct stat info;
    ASSERT_EQ(stat((scratch / "a/NEW.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 10 * 1024);
    EXPECT_EQ(info.st_mtime, LocalTime(1995, 7, 14, 10, 20, 30));
}

// The source's own time, to the nanosecond, for a file given the source's
// stamp; a stamp of another time is that time in whole seconds. Both keep
// the access time the file had.
TEST_F(StampsTest, AFileGivenTheSourcesStampGetsTheSourcesExactTime) {
    time_t when = LocalTime(2026, 3, 5, 11, 32, 33);
    ASSERT_EQ(CloseFile(file), 0);
    struct timespec sourceTimes[2] = {{when - 100, 0}, {when, 308000123}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), sourceTimes, 0), 0);
    SetOpenMode(OpenReadOnly);
    ASSERT_EQ(OpenFile(file, 1), 0); // the source, as the program reads it
    FileStamp stamp = Stamp();
    ASSERT_EQ(CloseFile(file), 0);

    FileVar copy{};
    BindName(copy, Ref("A:\\COPY.TXT"));
    ASSERT_EQ(CreateFile(copy, 1), 0);
    std::string copyPath = scratch / "a/COPY.TXT";
    time_t access = LocalTime(2001, 3, 4, 5, 6, 8);
    struct timespec copyTimes[2] = {{access, 5}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, copyPath.c_str(), copyTimes, 0), 0);
    struct Case {
        FileStamp Given;
        time_t Seconds;
        long Nanoseconds;
    };
    for (Case c : {Case{stamp, when, 308000123}, Case{stamp + 1, when + 1, 0}, Case{stamp, when, 308000123}}) {
        EXPECT_EQ(SetStamp(copy, c.Given), 0);
        struct stat info;
        ASSERT_EQ(stat(copyPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, c.Seconds) << std::hex << c.Given;
        EXPECT_EQ(info.st_mtim.tv_nsec, c.Nanoseconds) << std::hex << c.Given;
        EXPECT_EQ(info.st_atim.tv_sec, access);
        EXPECT_EQ(info.st_atim.tv_nsec, 5);
        EXPECT_EQ(MetadataNotKept(copy), 0);
    }
    EXPECT_EQ(CloseFile(copy), 0);
}

// What took is read from the file as it stands when asked: a time moved
// after the stamp was set, or a stamp that failed, is a time not kept.
TEST_F(StampsTest, ATimeThatDidNotStayIsATimeNotKept) {
    FileStamp stamp = Stamp();
    ASSERT_EQ(CloseFile(file), 0);
    FileVar copy{};
    BindName(copy, Ref("A:\\COPY.TXT"));
    ASSERT_EQ(CreateFile(copy, 1), 0);
    ASSERT_EQ(SetStamp(copy, stamp), 0);
    ASSERT_EQ(CloseFile(copy), 0);
    EXPECT_EQ(MetadataNotKept(copy), 0);
    std::string copyPath = scratch / "a/COPY.TXT";
    ASSERT_EQ(utimensat(AT_FDCWD, copyPath.c_str(), nullptr, 0), 0); // "now", as a file system that drops it
    EXPECT_EQ(MetadataNotKept(copy), MetadataStamp);

    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(OpenFile(copy, 1), 0);
    hostcontrol::FailOperation(hostcontrol::Op::SetStamp, 0, 162);
    EXPECT_EQ(SetStamp(copy, PackStamp(StampFields{2024, 1, 1, 0, 0, 0})), 162);
    EXPECT_EQ(CloseFile(copy), 0);
    EXPECT_EQ(MetadataNotKept(copy), MetadataStamp);
}

}  // namespace
}  // namespace platformtest
