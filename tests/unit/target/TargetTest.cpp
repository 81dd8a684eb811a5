// Choosing the target and making its disk ready: the expansion of the answer,
// the drive's media, the disk prompt, protection, unknown drives and room.
#include <string>

#include "platform/linux/HostControl.h"
#include "target/DiskReadiness.h"
#include "target/ExistingTarget.h"
#include "target/TargetSelection.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

const std::string ToPrompt = "Enter the file to copy   TO:  [Esc to quit]";
const std::string ToLine = "Enter the file to copy   TO: ";

class TargetTest : public TwoDriveTest {
  protected:
    void SetUp() override {
        TwoDriveTest::SetUp();
        h.Fixed('D', h.Dir("d"));
        h.Dir("a/DATA");
        h.Dir("b/WORK");
        State.SourcePath.Set("A:\\DATA\\REPORT.TXT");
        State.SourceDir.Set("A:\\DATA\\");
        State.SourceName.Set("REPORT");
        State.SourceExt.Set(".TXT");
    }
};

struct AnswerCase {
    const char* Name;
    std::string Keys;
    std::string BCurrent, ACurrent; // current directories
    std::string Path, Dir;
};

class TargetAnswerTest : public TargetTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(TargetAnswerTest, BecomesTheFullTargetPath) {
    const AnswerCase& c = GetParam();
    hostcontrol::SetCurrentDirectory('A', c.ACurrent);
    hostcontrol::SetCurrentDirectory('B', c.BCurrent);
    h.Keys(c.Keys);
    Step(PromptTarget);
    EXPECT_EQ(Plain(State.TargetPath), c.Path);
    EXPECT_EQ(Plain(State.TargetDir), c.Dir);
    EXPECT_EQ(State.TargetDriveLetter, c.Path[0]);
    EXPECT_EQ(State.TargetDrive, c.Path[0] - 65);
    EXPECT_EQ(Row(h.Now(), 3), ToLine + c.Path);
    EXPECT_EQ(Row(h.Now(), 4), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TargetAnswerTest,
    ::testing::Values(
        AnswerCase{"EnterMeansTheSourcePath", "\r", "\\", "\\", "A:\\DATA\\REPORT.TXT", "A:\\DATA\\"},
        AnswerCase{"TypedAndErased", "xy\x08\x08\r", "\\", "\\", "A:\\DATA\\REPORT.TXT", "A:\\DATA\\"},
        AnswerCase{"BareDriveAtRoot", "b:\r", "\\", "\\", "B:\\REPORT.TXT", "B:\\"},
        AnswerCase{"BareDriveInWork", "b:\r", "\\WORK", "\\", "B:\\WORK\\REPORT.TXT", "B:\\WORK\\"},
        AnswerCase{"DirectoryWithBackslash", "d:\\backup\\\r", "\\", "\\", "D:\\BACKUP\\REPORT.TXT", "D:\\BACKUP\\"},
        AnswerCase{"NoBackslashIsAFile", "d:\\backup\r", "\\", "\\", "D:\\BACKUP", "D:\\"},
        AnswerCase{"NameOnCurrentDrive", "new.txt\r", "\\", "\\", "A:\\NEW.TXT", "A:\\"},
        AnswerCase{"UpFromCurrentDirectory", "..\\x.dat\r", "\\", "\\DATA", "A:\\X.DAT", "A:\\"},
        AnswerCase{"RootOfDrive", "d:\\\r", "\\", "\\", "D:\\REPORT.TXT", "D:\\"},
        // 51 characters: the path stands on row 3 up to and with column 80.
        AnswerCase{"FillsTheRow", "d:\\" + std::string("ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH.TXT\r"),
                   "\\", "\\", "D:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH.TXT",
                   "D:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.Name; });

TEST_F(TargetTest, PromptStandsOnRowThreeWithTheCursorAtColumnThirty) {
    h.Keys("\r");
    Step(PromptTarget);
    const Screen& asked = h.AtKey()[0];
    EXPECT_EQ(Row(asked, 3), ToPrompt);
    EXPECT_EQ(asked.CursorColumn, 30);
    EXPECT_EQ(asked.CursorRow, 3 + 7);
}

// After "Make another copy" the FROM line is written again, and row 3 is not
// cleared before the TO prompt is written over it.
TEST_F(TargetTest, AnotherCopyWritesTheSourceLineAgain) {
    State.SameFileAgain = 1;
    h.Keys("\r");
    Step([] {
        PlaceCursor(60, 3);
        WriteText("left over");
        PromptTarget();
    });
    const Screen& asked = h.AtKey()[0];
    EXPECT_EQ(Row(asked, 2), "Enter the file to copy FROM: A:\\DATA\\REPORT.TXT");
    EXPECT_EQ(Row(asked, 3), ToPrompt + std::string(16, ' ') + "left over");
}

TEST_F(TargetTest, EscAtTheTargetPromptEnds) {
    h.Keys("b:\x1b");
    RunResult r = Step(PromptTarget);
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
}

struct MediaCase {
    uint8_t Descriptor;
    uint8_t Fixed;
};

class ClassifyMediaTest : public TargetTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(ClassifyMediaTest, OnlyF8IsAFixedDisk) {
    State.FixedDisk = 7;
    ClassifyMedia(GetParam().Descriptor);
    EXPECT_EQ(State.FixedDisk, GetParam().Fixed);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClassifyMediaTest,
                         ::testing::Values(MediaCase{0xF8, 1}, MediaCase{0xF0, 0}, MediaCase{0xF9, 0},
                                           MediaCase{0xFC, 0}, MediaCase{0xFD, 0}, MediaCase{0xFE, 0},
                                           MediaCase{0xFF, 0}, MediaCase{0x00, 0}),
                         [](const auto& info) {
                             const char* hex = "0123456789ABCDEF";
                             return std::string("Descriptor") + hex[info.param.Descriptor >> 4] +
                                    hex[info.param.Descriptor & 15];
                         });

TEST_F(TargetTest, ProbeMediaTellsFixedFromRemovable) {
    std::string link = h.Temp() + "/drive-f";
    h.Floppy('F', link);
    h.Insert(link, h.Dir("disk1"));
    h.Floppy('G', h.Temp() + "/drive-g"); // empty

    struct Probe {
        char Letter;
        uint8_t Fixed;
        bool ReadOk;
    };
    for (Probe p : {Probe{'A', 1, true}, Probe{'F', 0, true}, Probe{'G', 0, false}, Probe{'Q', 0, false}}) {
        State.TargetDrive = static_cast<uint8_t>(p.Letter - 65);
        State.FixedDisk = 1;
        ProbeMedia();
        EXPECT_EQ(State.FixedDisk, p.Fixed) << p.Letter;
        EXPECT_EQ(State.MediaStatus == 0, p.ReadOk) << p.Letter;
    }
}

TEST_F(TargetTest, ProbeFindsUnknownProtectedAndReadyDrives) {
    h.Floppy('G', h.Temp() + "/drive-g"); // empty
    ProbeWriteProtect(0);
    EXPECT_EQ(State.ProbeStatus, 0);
    ProbeWriteProtect('Q' - 65);
    EXPECT_EQ(State.ProbeStatus, 0x0201);
    ProbeWriteProtect('G' - 65);
    EXPECT_NE(State.ProbeStatus, 0);
    EXPECT_NE(State.ProbeStatus, 0x0201);
    EXPECT_NE(State.ProbeStatus, 0x0300);

    // A sector 0 that cannot be read: nothing is written.
    hostcontrol::FailOperation(hostcontrol::Op::AbsoluteRead, 0, 0x8002);
    hostcontrol::FailOperation(hostcontrol::Op::AbsoluteWrite, 0, 0x0300);
    ProbeWriteProtect(0);
    EXPECT_EQ(State.ProbeStatus, 0x8002);
    ProbeWriteProtect(0); // the write fault is still due: the first probe wrote nothing
    EXPECT_EQ(State.ProbeStatus, 0x0300);
}

TEST_F(TargetTest, ClassifyProbeKeepsTheFlagOnOtherFailures) {
    struct Case {
        uint8_t Before;
        uint16_t Status;
        uint8_t After;
    };
    for (Case c : {Case{1, 0, 0}, Case{0, 0x0300, 1}, Case{1, 0x8002, 1}, Case{0, 0x8002, 0}, Case{1, 0x0201, 1}}) {
        State.DiskProtected = c.Before;
        State.ProbeStatus = c.Status;
        ClassifyProbe();
        EXPECT_EQ(State.DiskProtected, c.After) << std::hex << c.Status;
    }
}

TEST_F(TargetTest, DiskPromptIgnoresOtherKeysAndFlushesEachTime) {
    State.FixedDisk = 0;
    State.TargetDriveLetter = 'A';
    h.Keys("xy").Ahead("z").Keys("\r");
    Step(AskTargetDisk);
    ASSERT_EQ(h.AtKey().size(), 3u);
    EXPECT_EQ(Row(h.AtKey()[0], 5), Centred("Place TARGET disk in drive A:"));
    EXPECT_EQ(Row(h.AtKey()[0], 7), Centred("  Press [Enter] when ready or [Esc] to quit."));
    EXPECT_EQ(h.Bells(), 0);
    EXPECT_EQ(h.Flushes(), 3);
    EXPECT_EQ(Row(h.Now(), 5), "");
    EXPECT_EQ(Row(h.Now(), 7), "");
}

TEST_F(TargetTest, FixedDiskAsksForNoDisk) {
    State.FixedDisk = 1;
    RunResult r = Step(AskTargetDisk);
    EXPECT_FALSE(r.ScriptExhausted);
    EXPECT_TRUE(h.AtKey().empty());
    EXPECT_EQ(Row(h.Now(), 5), "");
}

TEST_F(TargetTest, ProtectedDiskPrompt) {
    h.Keys("k");
    Step(AskUnprotect);
    const Screen& asked = h.AtKey()[0];
    EXPECT_EQ(Row(asked, 7), Centred("Disk is protected.", true));
    EXPECT_EQ(Row(asked, 9), Centred("Remove protection or replace disk."));
    EXPECT_EQ(Row(asked, 11), Centred("Press a key when ready. [Esc] to Quit"));
    for (int row : {7, 9, 11}) EXPECT_EQ(Row(h.Now(), row), "");
}

TEST_F(TargetTest, UnknownDriveReport) {
    State.TargetDriveLetter = 'Q';
    h.Keys("k");
    Step(ReportUnknownDrive);
    EXPECT_EQ(Row(h.AtKey()[0], 7), At(31, "Unknown drive - Q"));
    EXPECT_EQ(Row(h.AtKey()[0], 9), Centred("Press a key to continue..."));
    EXPECT_EQ(Row(h.Now(), 7), "");
}

TEST_F(TargetTest, RoomIsEnoughWhenEqualAndReportedWhenShort) {
    // A disk of its own, whose free space holds still while the test runs.
    std::string room = h.Dir("room");
    platformtest::ScopedMount disk("tmpfs", room, "tmpfs", 0, "size=64k");
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    h.Fixed('E', room);
    State.TargetDrive = 4;
    State.TargetPath.Set("E:\\BIG.DAT");
    int32_t free = FreeSpace(4);
    ASSERT_EQ(free, 64 * 1024);

    State.SourceSize = free; // equal is enough
    Step(CheckRoom);
    EXPECT_TRUE(h.AtKey().empty());
    EXPECT_EQ(State.DiskFreeBytes, free);

    hostcontrol::FailOperation(hostcontrol::Op::FreeSpace, 0, 0);
    State.SourceSize = 10;
    h.Keys("k");
    Step(CheckRoom);
    ASSERT_EQ(h.AtKey().size(), 1u);
    EXPECT_EQ(State.DiskFreeBytes, -1);
    EXPECT_EQ(Row(h.AtKey()[0], 9), Centred("Not enough room to copy E:\\BIG.DAT", true));
    EXPECT_EQ(Row(h.AtKey()[0], 11), Centred("Insert another disk. Press a key when ready."));
    EXPECT_EQ(Row(h.Now(), 9), "");
}

TEST_F(TargetTest, ReplaceQuestionTakesOnlyItsKeys) {
    h.File("a/DATA/REPORT.TXT", "old");
    State.TargetPath.Set("A:\\DATA\\REPORT.TXT");
    // A function key whose scan code is a letter of the answer answers
    // nothing: Shift-F6 is 0 and 89 ("Y"), Alt-2 is 0 and 121 ("y").
    struct Case {
        int Scan; // an extended key pressed first, or 0
        std::string Keys;
        uint8_t Wanted;
    };
    for (Case c : {Case{0, "y", 1}, Case{0, "Y", 1}, Case{0, "qn", 0}, Case{0, "\rN", 0}, Case{0x59, "n", 0},
                   Case{0x79, "n", 0}}) {
        Harness::Screen asked;
        h.Ahead("y");
        if (c.Scan != 0) h.Extended(c.Scan);
        h.Keys(c.Keys);
        State.ReplaceWanted = 1;
        ForgetReplaceAgreement(); // a new target: no answer given for this file yet
        Step(CheckTargetExists);
        EXPECT_EQ(State.ReplaceWanted, c.Wanted) << c.Keys;
    }
    EXPECT_EQ(Row(h.AtKey()[0], 5), Centred("A:\\DATA\\REPORT.TXT exists.", true));
    EXPECT_EQ(Row(h.AtKey()[0], 7), Centred("Do you wish to REPLACE it [Y/N] [Esc]: "));
    EXPECT_EQ(h.Read(h.Temp() + "/a/DATA/REPORT.TXT"), "old");
}

TEST_F(TargetTest, AbsentTargetAsksNothing) {
    State.TargetPath.Set("A:\\DATA\\NONE.TXT");
    State.ReplaceWanted = 1;
    Step(CheckTargetExists);
    EXPECT_TRUE(h.AtKey().empty());
    EXPECT_EQ(State.ReplaceWanted, 1);
}

}  // namespace
}  // namespace steps
