// File stamps: the packed MS-DOS form, the modification time in local time
// with its limits, and an access time that setting leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "PlatformTestSupport.h"

namespace platformtest {
namespace {

// Checks stamps first as plain arithmetic, through PackStamp and UnpackStamp, then on real files
// of a mapped drive A. The fixture keeps a host file and a FileVar open on it: SetTimes changes
// the host times directly and Stamp reads them through the platform, while the effect of SetStamp
// is read from the host with stat once the file is closed. Expected host times go through
// LocalTime, so they follow the zone in force.
bool SameFields(const StampFields& a, const StampFields& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
           a.Second == b.Second;
}

struct PackCase {
    StampFields Fields;
    FileStamp Stamp;
};

// From the top bit down: year since 1980 (7 bits), month (4), day (5), hour (5), minute (6), half
// the seconds (5). So 2026 is stored as 46 and 6 seconds as 3. The first two rows are the lowest
// and highest dates, which the clamping test expects again.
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
    // 59 / 2 is stored as 29, which unpacks to 58.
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
        // The host name is in lower case and the DOS name in upper case; the open must still find
        // the file.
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
        // EXPECT, because ASSERT cannot be used in a function that returns a value; after a
        // failure the caller may get the initial 0.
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
    // Differs from the modification times, so an access time overwritten along with them shows.
    time_t access = LocalTime(2001, 3, 4, 5, 6, 8);
    SetTimes(access, LocalTime(2010, 1, 1, 0, 0, 0));
    // A leap day in winter and a summer date, both with even seconds so that the stamp loses
    // nothing.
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
    // Set before the close on purpose: records written out by the close would otherwise give the
    // file the current time. The size of 10240 bytes and the 1995 time together show that neither
    // data nor stamp was lost.
    EXPECT_EQ(SetStamp(file, PackStamp(wanted)), 0);
    EXPECT_EQ(CloseFile(file), 0);
    struct stat info;
    ASSERT_EQ(stat((scratch / "a/NEW.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 10 * 1024);
    EXPECT_EQ(info.st_mtime, LocalTime(1995, 7, 14, 10, 20, 30));
}

}  // namespace
}  // namespace platformtest
