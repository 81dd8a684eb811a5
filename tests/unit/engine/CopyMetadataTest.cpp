// What a copy takes besides its bytes: its source's permission bits under
// the umask (the temporary is the owner's alone while it is written), and a
// word after "File copied." when a date, time, attribute or permission did
// not take.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

#include "control/MainDriver.h"
#include "fusefault/FuseMount.h"
#include "platform/linux/HostControl.h"
#include "StepFixture.h"

namespace steps {
namespace {

class UmaskFor {
  public:
    explicit UmaskFor(mode_t mask) : old_(umask(mask)) {}
    ~UmaskFor() { umask(old_); }

  private:
    mode_t old_;
};

// The host path of the temporary copy in dir ("" when there is none).
std::string TemporaryIn(const std::string& dir) {
    std::string found;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing))
            if (std::string(entry->d_name).rfind("~DH", 0) == 0) found = dir + "/" + entry->d_name;
        closedir(listing);
    }
    return found;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

bool NoteShown(const Harness& h, const std::string& text) {
    for (const Harness::Wait& wait : h.Waits())
        if (wait.During.Shows(text) && wait.During.Shows("File copied.")) return true;
    return false;
}

bool AnyNoteShown(const Harness& h) { return NoteShown(h, "Not kept"); }

class CopyMetadataTest : public TwoDriveTest {};

struct ModeCase {
    mode_t Umask;
    mode_t Source;
    mode_t Copy;
};

// As cp gives them: the source's bits under the umask. A read-only source
// (no w bit) stays without one. The set-user, set-group and sticky bits are
// never carried over.
const ModeCase ModeCases[] = {
    {022, 0600, 0600},  {022, 0755, 0755},  {022, 0444, 0444},  {022, 0640, 0640},
    {0222, 0600, 0400}, {0222, 0755, 0555}, {0222, 0444, 0444}, {0222, 0644, 0444},
    {0077, 0600, 0600}, {0077, 0755, 0700}, {0077, 0444, 0400}, {0077, 0666, 0600},
    {022, 04755, 0755}, {022, 02755, 0755}, {022, 01644, 0644}, {0, 06777, 0777},
};

TEST_F(CopyMetadataTest, TheCopyHasItsSourcesPermissionBitsUnderAnyUmask) {
    int n = 0;
    for (const ModeCase& c : ModeCases) {
        std::string name = "f" + std::to_string(n++) + ".sh";
        SCOPED_TRACE(name + " umask " + std::to_string(c.Umask) + " source " + std::to_string(c.Source));
        h.File("a/" + name, "#!/bin/sh\necho " + name + "\n");
        ASSERT_EQ(chmod((a + "/" + name).c_str(), c.Source), 0);
        mode_t whileWritten = 07777;
        hostcontrol::AtOperation(hostcontrol::Op::Write, [&] { whileWritten = ModeOf(TemporaryIn(b)); });
        State = CopyState{};
        RunResult r;
        {
            UmaskFor mask(c.Umask);
            r = CopyToB(name);
        }
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(h.Read(b + "/" + name), h.Read(a + "/" + name));
        EXPECT_EQ(ModeOf(b + "/" + name), c.Copy) << std::oct << ModeOf(b + "/" + name);
        EXPECT_EQ(whileWritten, 0600u) << std::oct << whileWritten;
        EXPECT_EQ(ModeOf(a + "/" + name), c.Source); // the source as it was
        EXPECT_FALSE(AnyNoteShown(h));
    }
}

struct UndoneCase {
    const char* Name;
    bool Time, Mode, Hidden;
    const char* Note;
};

// What a file system drops is found in the file as it stands at the end:
// here it is undone on the temporary just before it takes its name.
const UndoneCase UndoneCases[] = {
    {"time", true, false, false, "Not kept on this disk: date and time."},
    {"mode", false, true, false, "Not kept on this disk: permissions."},
    {"attr", false, false, true, "Not kept on this disk: attributes."},
    {"all", true, true, true, "Not kept on this disk: date and time, attributes, permissions."},
};

TEST_F(CopyMetadataTest, WhatDidNotTakeIsSaidAfterFileCopied) {
    for (const UndoneCase& c : UndoneCases) {
        SCOPED_TRACE(c.Name);
        std::string name = std::string(c.Name) + ".txt";
        h.File("a/" + name, "data of " + name);
        ASSERT_EQ(chmod((a + "/" + name).c_str(), 0644), 0);
        hostcontrol::AtOperation(hostcontrol::Op::Rename, [&] {
            std::string temp = TemporaryIn(b);
            if (c.Time) utimensat(AT_FDCWD, temp.c_str(), nullptr, 0);
            if (c.Mode) chmod(temp.c_str(), 0640);
            if (c.Hidden) setxattr(temp.c_str(), "user.DOSATTRIB", "0x2", 3, 0);
        });
        State = CopyState{};
        RunResult r = CopyToB(name);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_EQ(h.Read(b + "/" + name), "data of " + name);
        EXPECT_TRUE(NoteShown(h, c.Note)) << h.Now();
    }
}

// A time kept to a coarser disk's precision is less than two seconds
// earlier than the source's: exactly two seconds earlier is not kept, one
// nanosecond later than that is, and later than the source's is not.
struct TimeCase {
    const char* Name;
    long long Offset; // nanoseconds from the source's time
    bool Note;
};

class TimeKeptTest : public TwoDriveTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeKeptTest, ATimeTwoSecondsEarlierIsNotKeptAndOneJustUnderIs) {
    const TimeCase& c = GetParam();
    h.File("a/x.txt", "the data");
    const long long source = 1700000000LL * 1000000000LL + 500000000LL;
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(source / 1000000000LL), source % 1000000000LL}};
    ASSERT_EQ(utimensat(AT_FDCWD, (a + "/x.txt").c_str(), times, 0), 0);
    hostcontrol::AtOperation(hostcontrol::Op::Rename, [&] {
        long long got = source + c.Offset;
        struct timespec copy[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(got / 1000000000LL), got % 1000000000LL}};
        utimensat(AT_FDCWD, TemporaryIn(b).c_str(), copy, 0);
    });
    RunResult r = CopyToB("x.txt");
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(b + "/x.txt"), "the data");
    EXPECT_EQ(NoteShown(h, "Not kept on this disk: date and time."), c.Note) << h.Now();
}

INSTANTIATE_TEST_SUITE_P(Offsets, TimeKeptTest,
                         ::testing::Values(TimeCase{"TwoSecondsEarlier", -2000000000LL, true},
                                           TimeCase{"JustUnderTwoSeconds", -1999999999LL, false},
                                           TimeCase{"Exact", 0, false}, TimeCase{"OneNanosecondLater", 1, true}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.Name); });

// On a FUSE file system that drops or refuses what it is given: the copy's
// time is set with both times given, so one that drops a change leaving the
// access time alone still takes it, to the nanosecond; what does not take is
// said, the copy stays.
struct FuseCase {
    const char* Name;
    const char* Option;
    mode_t Source;
    const char* Attribute; // user.DOSATTRIB of the source, or nullptr
    const char* Note;      // nullptr: none
    mode_t Copy;           // 0: not checked
};

const FuseCase FuseCases[] = {
    {"TimesDroppedWithoutBoth", "--drop-times", 0644, nullptr, nullptr, 0644},
    {"TimesRefused", "--fail=utimens:EPERM", 0644, nullptr, "Not kept on this disk: date and time.", 0644},
    {"ChmodDropped", "--drop-chmod", 0755, nullptr, "Not kept on this disk: permissions.", 0},
    {"ChmodDroppedReadOnly", "--drop-chmod", 0444, nullptr, "Not kept on this disk: attributes, permissions.", 0},
    {"NoExtendedAttributes", "--no-xattr", 0644, "0x2", "Not kept on this disk: attributes.", 0644},
};

TEST(CopyMetadataFuseTest, WhatTheDiskDropsIsSaidAndTheTimeIsGivenWithBothTimes) {
    std::string why = fusefault::SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const FuseCase& c : FuseCases) {
        SCOPED_TRACE(c.Name);
        fusefault::Mount mount({c.Option});
        ASSERT_TRUE(mount.Ok());
        Harness h;
        BuildIdentityTexts();
        std::string a = h.Dir("a");
        std::string source = h.File("a/src.txt", "bytes of the source");
        ASSERT_EQ(chmod(source.c_str(), c.Source), 0);
        if (c.Attribute != nullptr) {
            ASSERT_EQ(setxattr(source.c_str(), "user.DOSATTRIB", c.Attribute, 3, 0), 0);
        }
        struct timespec times[2] = {{1000000000, 0}, {1767612753, 308000123}};
        ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        h.Fixed('A', a);
        h.Fixed('B', mount.Point());
        h.Keys(" a:\\src.txt\rb:\r\x1b");
        State = CopyState{};
        RunResult r = h.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << r;
        EXPECT_EQ(r.ExitCode, 0);
        std::string copy = mount.Dir() + "/src.txt";
        EXPECT_EQ(h.Read(copy), "bytes of the source");
        struct stat info {};
        ASSERT_EQ(stat(copy.c_str(), &info), 0);
        if (c.Note == nullptr) {
            EXPECT_FALSE(AnyNoteShown(h));
            EXPECT_EQ(info.st_mtim.tv_sec, 1767612753);
            EXPECT_EQ(info.st_mtim.tv_nsec, 308000123);
        } else {
            EXPECT_TRUE(NoteShown(h, c.Note)) << h.Now();
        }
        if (c.Copy != 0) {
            EXPECT_EQ(info.st_mode & 07777, c.Copy) << std::oct << (info.st_mode & 07777);
        }
        EXPECT_GT(mount.Count("utimens"), 0);
    }
}

}  // namespace
}  // namespace steps
