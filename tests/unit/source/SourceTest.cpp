// Choosing the source: the prompt, the expansion of the typed name, and the
// three-second reports of a missing directory or file.
#include <string>

#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "source/SourceSelection.h"
#include "StepFixture.h"

namespace steps {
namespace {

const std::string FromLine = "Enter the file to copy FROM: ";

class SourceTest : public TwoDriveTest {
  protected:
    void SetUp() override {
        TwoDriveTest::SetUp();
        h.Dir("b/WORK");
        hostcontrol::SetCurrentDirectory('B', "\\WORK");
    }
};

TEST_F(SourceTest, PromptAsksWithTheHintAtColumnThirty) {
    h.Keys("x\r");
    Step(PromptSource);
    const Screen& asked = h.AtKey()[0];
    EXPECT_EQ(Row(asked, 2), FromLine + " [Esc to quit]");
    EXPECT_EQ(asked.CursorColumn, 30);
    EXPECT_EQ(asked.CursorRow, 2 + 7);
    EXPECT_TRUE(asked.CursorVisible);
    EXPECT_FALSE(h.Now().CursorVisible);
}

struct ExpandCase {
    const char* Name;
    std::string Typed;
    std::string Path, Dir, BaseName, Ext;
};

// Four levels of eight letters: typed relative to B:'s current directory it
// still fits the line (48 characters); expanded it is longer than the 50
// columns that remain of the row (54).
const std::string LongDir = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";

class SourceExpandTest : public SourceTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(SourceExpandTest, TypedNameBecomesTheFullPath) {
    const ExpandCase& c = GetParam();
    h.Keys(c.Typed + "\r");
    Step(PromptSource);
    EXPECT_EQ(Plain(State.SourcePath), c.Path);
    EXPECT_EQ(Plain(State.SourceDir), c.Dir);
    EXPECT_EQ(Plain(State.SourceName), c.BaseName);
    EXPECT_EQ(Plain(State.SourceExt), c.Ext);
    // The typed text gives way to the full path, from column 30 of row 2 up
    // to and with its last column; nothing spills onto row 3, and only a
    // path that reaches column 80 leaves the cursor at the start of row 3.
    std::string line = FromLine + c.Path;
    EXPECT_EQ(Row(h.Now(), 2), line.substr(0, 80));
    EXPECT_EQ(Row(h.Now(), 3), "");
    EXPECT_EQ(h.Now().CursorRow, line.size() < 80 ? 2 + 7 : 3 + 7);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SourceExpandTest,
    ::testing::Values(ExpandCase{"LowerCaseRelative", "b:x.dat", "B:\\WORK\\X.DAT", "B:\\WORK\\", "X", ".DAT"},
                      ExpandCase{"FullPath", "a:\\data\\report.txt", "A:\\DATA\\REPORT.TXT", "A:\\DATA\\", "REPORT",
                                 ".TXT"},
                      ExpandCase{"CurrentDrive", "notes", "A:\\NOTES", "A:\\", "NOTES", ""},
                      ExpandCase{"UpOneLevel", "b:..\\up.txt", "B:\\UP.TXT", "B:\\", "UP", ".TXT"},
                      // 50 and 51 characters: the last one in column 79, in column 80.
                      ExpandCase{"EndsInColumn79", "b:" + LongDir + "REP.TX", "B:\\WORK\\" + LongDir + "REP.TX",
                                 "B:\\WORK\\" + LongDir, "REP", ".TX"},
                      ExpandCase{"EndsInColumn80", "b:" + LongDir + "REPO.TX", "B:\\WORK\\" + LongDir + "REPO.TX",
                                 "B:\\WORK\\" + LongDir, "REPO", ".TX"},
                      ExpandCase{"LongerThanTheRow", "b:" + LongDir + "report.txt", "B:\\WORK\\" + LongDir + "REPORT.TXT",
                                 "B:\\WORK\\" + LongDir, "REPORT", ".TXT"}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return info.param.Name; });

// The three-second reports: what row 9 shows during the wait, then nothing.
struct MissingCase {
    const char* Name;
    std::string Typed;
    std::string Shown; // row 9 during the wait, without the bell
};

class MissingSourceTest : public SourceTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingSourceTest, IsReportedForThreeSeconds) {
    const MissingCase& c = GetParam();
    h.Dir("a/DATA");
    h.Keys(c.Typed + "\r");
    Step([] {
        PromptSource();
        CheckSourcePath();
    });
    ASSERT_EQ(h.Waits().size(), 1u);
    EXPECT_EQ(h.Waits()[0].Milliseconds, 3000);
    EXPECT_EQ(Row(h.Waits()[0].During, 9), Centred(c.Shown, true));
    EXPECT_EQ(Row(h.Now(), 9), "");
    EXPECT_EQ(h.Bells(), 1);
    EXPECT_EQ(State.SourcePreset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, MissingSourceTest,
    ::testing::Values(MissingCase{"MissingDirectory", "a:\\nodir\\x.txt", "Path not found: A:\\NODIR\\"},
                      MissingCase{"MissingFile", "a:\\data\\x.txt", "Can't find A:\\DATA\\X.TXT"},
                      MissingCase{"DirectoryNamedAsFile", "a:\\data", "Can't find A:\\DATA"}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.Name; });

// Enter on an empty line is a lone carriage return: no such file, and the
// carriage return takes the cursor back without leaving the row.
TEST_F(SourceTest, EnterOnAnEmptyLineIsNotAFile) {
    h.Keys("\r");
    Step([] {
        PromptSource();
        CheckSourcePath();
    });
    ASSERT_EQ(h.Waits().size(), 1u);
    // Bell, "Can't find ", "A:\" and the carriage return: 16, column 32.
    EXPECT_EQ(Row(h.Waits()[0].During, 9), At(32, "Can't find A:\\"));
    EXPECT_EQ(Row(h.Waits()[0].During, 10), "");
}

TEST_F(SourceTest, ExistingSourceShowsNothing) {
    h.File("a/here.txt", "data");
    h.Keys("here.txt\r");
    Step([] {
        PromptSource();
        CheckSourcePath();
    });
    EXPECT_TRUE(h.Waits().empty());
    EXPECT_EQ(h.Bells(), 0);
    EXPECT_TRUE(h.Now().CursorVisible);
}

// With the driver: a name from the command line that does not exist is shown
// once, reported, and then asked for.
TEST_F(SourceTest, MissingPresetIsReportedOnceThenAsked) {
    h.Args({"nothere.txt"});
    h.Keys("\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended);
    ASSERT_EQ(h.Waits().size(), 1u);
    EXPECT_EQ(Row(h.Waits()[0].During, 2), FromLine + "A:\\NOTHERE.TXT");
    EXPECT_EQ(Row(h.Waits()[0].During, 9), Centred("Can't find A:\\NOTHERE.TXT", true));
    // The only key is asked for at the source prompt, which asks afresh.
    ASSERT_EQ(h.AtKey().size(), 1u);
    EXPECT_EQ(Row(h.AtKey()[0], 2), FromLine + " [Esc to quit]");
}

TEST_F(SourceTest, EscAtTheSourcePromptEndsWithTheCredits) {
    h.Keys(" ").Keys("ab\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

}  // namespace
}  // namespace steps
