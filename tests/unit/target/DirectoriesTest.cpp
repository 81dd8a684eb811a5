// Creating missing target directories: the question, the levels created from
// the root down, and the end of the program when a level cannot be made.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/IdentityTexts.h"
#include "common/CopyState.h"
#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"
#include "StepFixture.h"
#include "target/DirectoryCreation.h"
#include "TextHelpers.h"

namespace {

using testtext::Plain;
using testtext::Ref;

namespace fs = std::filesystem;
using harness::Harness;

using steps::Centred;
using steps::Row;

class DirectoriesTest : public ::testing::Test {
  protected:
    Harness h;
    std::string disk; // host directory of drive A:

    void SetUp() override {
        disk = h.Dir("a");
        h.Fixed('A', disk);
        BuildIdentityTexts();
        SetWindow(1, 8, 80, 25); // the working window, as during the dialogue
    }

    // The driver's steps 18 and 19 for one target directory.
    harness::RunResult AskAndCreate(const std::string& targetDir) {
        State.TargetDir.Set(Ref(targetDir));
        return h.Run([] {
            AskCreateDirs(State.TargetDir);
            if (State.CreateDirsWanted == 1) CreateDirPath(State.DirsCreated);
        });
    }

    // The text on row 8 during each wait, and the length of the wait.
    std::vector<std::string> RowEightDuringWaits() const {
        std::vector<std::string> rows;
        for (const auto& wait : h.Waits())
            rows.push_back(std::to_string(wait.Milliseconds) + ":" + Row(wait.During, 8));
        return rows;
    }

    bool HostDir(const std::string& rel) const { return fs::is_directory(disk + "/" + rel); }
};

TEST_F(DirectoriesTest, OneMissingLevelIsAskedForAndCreated) {
    h.Dir("a/X");
    h.Keys("Y");
    harness::RunResult r = AskAndCreate("A:\\X\\Y\\");
    ASSERT_FALSE(r.Ended) << r;
    ASSERT_FALSE(r.ScriptExhausted);

    ASSERT_EQ(h.AtKey().size(), 1u);
    const harness::Screen& asked = h.AtKey()[0];
    // The bell stands in front and takes no cell: 24 characters, column 28.
    EXPECT_EQ(Row(asked, 8), std::string(27, ' ') + "A:\\X\\Y\\ does not exist.");
    EXPECT_EQ(Row(asked, 10), Centred("Create it? [Y/N] [Esc]"));
    EXPECT_GE(h.Bells(), 1);

    // The existing A:\X: row 8 empty for its 500 ms; then the new level.
    EXPECT_EQ(RowEightDuringWaits(), (std::vector<std::string>{"500:", "500:" + Centred("A:\\X\\Y created")}));
    EXPECT_TRUE(HostDir("X/Y"));
    EXPECT_EQ(State.CreateDirsWanted, 1);
    EXPECT_EQ(State.DirsCreated, 1);
    EXPECT_EQ(State.TargetDirExists, 0); // probed before the last level was made
    EXPECT_EQ(State.IoStatus, 0);
    EXPECT_EQ(Plain(State.TargetDir), "A:\\X\\Y"); // the trailing backslash is gone
    for (int row : {8, 10, 12}) EXPECT_EQ(Row(h.Now(), row), "") << "row " << row;
}

TEST_F(DirectoriesTest, EveryMissingLevelIsCreatedFromTheRootDown) {
    h.Keys("y");
    harness::RunResult r = AskAndCreate("A:\\X\\Y\\Z\\");
    ASSERT_FALSE(r.Ended) << r;
    EXPECT_EQ(RowEightDuringWaits(),
              (std::vector<std::string>{"500:" + Centred("A:\\X created"), "500:" + Centred("A:\\X\\Y created"),
                                        "500:" + Centred("A:\\X\\Y\\Z created")}));
    EXPECT_TRUE(HostDir("X/Y/Z"));
    EXPECT_EQ(State.DirsCreated, 1);
    EXPECT_EQ(State.TargetDirExists, 0);
}

TEST_F(DirectoriesTest, DoubledBackslashesMakeNoEmptyLevel) {
    h.Keys("Y");
    harness::RunResult r = AskAndCreate("A:\\X\\\\Y\\");
    ASSERT_FALSE(r.Ended) << r;
    EXPECT_EQ(RowEightDuringWaits(),
              (std::vector<std::string>{"500:" + Centred("A:\\X created"), "500:" + Centred("A:\\X\\Y created")}));
    EXPECT_TRUE(HostDir("X/Y"));
}

TEST_F(DirectoriesTest, ExistingDirectoryAsksNothingAndClearsTheRows) {
    h.Dir("a/X/Y");
    for (int row : {8, 10, 12}) {
        PlaceCursor(1, static_cast<uint8_t>(row));
        WriteText("left over");
    }
    State.DirsCreated = 1; // from an earlier target
    harness::RunResult r = AskAndCreate("A:\\X\\Y\\");
    ASSERT_FALSE(r.Ended) << r;
    EXPECT_FALSE(r.ScriptExhausted); // no key was asked for
    EXPECT_TRUE(h.AtKey().empty());
    EXPECT_TRUE(h.Waits().empty());
    EXPECT_EQ(State.TargetDirExists, 1);
    EXPECT_EQ(State.CreateDirsWanted, 0);
    EXPECT_EQ(State.DirsCreated, 0);
    for (int row : {8, 10, 12}) EXPECT_EQ(Row(h.Now(), row), "") << "row " << row;
}

TEST_F(DirectoriesTest, NoCreatesNothingAndOtherKeysAreDropped) {
    State.DirsCreated = 1; // from an earlier target: cleared for this one
    h.Keys("x1\rN");
    harness::RunResult r = AskAndCreate("A:\\X\\");
    ASSERT_FALSE(r.Ended) << r;
    EXPECT_FALSE(r.ScriptExhausted);
    ASSERT_EQ(h.AtKey().size(), 4u);
    for (const auto& screen : h.AtKey()) EXPECT_EQ(Row(screen, 10), Centred("Create it? [Y/N] [Esc]"));
    EXPECT_GE(h.Flushes(), 4); // before every read
    EXPECT_FALSE(HostDir("X"));
    EXPECT_EQ(State.CreateDirsWanted, 0);
    EXPECT_EQ(State.DirsCreated, 0);
    EXPECT_EQ(State.TargetDirExists, 0);
    EXPECT_EQ(Plain(State.TargetDir), "A:\\X\\"); // left as it was
    for (int row : {8, 10, 12}) EXPECT_EQ(Row(h.Now(), row), "") << "row " << row;
}

TEST_F(DirectoriesTest, EscEndsTheProgramThroughTheCreditsScreen) {
    h.Keys("\x1b");
    harness::RunResult r = AskAndCreate("A:\\X\\");
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
    EXPECT_FALSE(HostDir("X"));
}

TEST_F(DirectoriesTest, RootDirectoryCreatesNothingAndKeepsTheFlag) {
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        State.TargetDir.Set("A:\\");
        uint8_t created = flag;
        harness::RunResult r = h.Run([&] { CreateDirPath(created); });
        ASSERT_FALSE(r.Ended) << r;
        EXPECT_EQ(created, flag);
        EXPECT_EQ(Plain(State.TargetDir), "A:");
    }
    EXPECT_TRUE(h.Waits().empty());

    h.Keys(""); // the root exists: AskCreateDirs asks nothing
    harness::RunResult r = AskAndCreate("A:\\");
    EXPECT_FALSE(r.ScriptExhausted);
    EXPECT_EQ(State.TargetDirExists, 1);
    EXPECT_EQ(State.DirsCreated, 0);
}

// A level that cannot be made: bell, report, one second, then the credits.
void ExpectAbortedAt(Harness& h, const harness::RunResult& r, const std::string& level) {
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 1); // the run ended without its copy
    ASSERT_FALSE(h.Waits().empty());
    const harness::Wait& last = h.Waits().back();
    EXPECT_EQ(last.Milliseconds, 1000);
    // Bell, "Could not create " and the path: the bell counts for the centring.
    std::string report = "Could not create " + level;
    EXPECT_EQ(Row(last.During, 8), std::string(40 - (report.size() + 1) / 2 - 1, ' ') + report);
    EXPECT_EQ(Row(last.During, 10), Centred("Aborting program now."));
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
    EXPECT_EQ(State.DirsCreated, 0);
    EXPECT_NE(State.IoStatus, 0);
}

TEST_F(DirectoriesTest, FileInTheWayOfALevelEndsTheProgram) {
    h.File("a/X", "not a directory");
    h.Keys("Y");
    harness::RunResult r = AskAndCreate("A:\\X\\Y\\");
    ExpectAbortedAt(h, r, "A:\\X");
    EXPECT_TRUE(fs::is_regular_file(disk + "/X"));
}

TEST_F(DirectoriesTest, LevelsMadeBeforeTheFailingOneStay) {
    hostcontrol::FailOperation(hostcontrol::Op::MakeDirectory, 1, 5);
    h.Keys("Y");
    harness::RunResult r = AskAndCreate("A:\\X\\Y\\Z\\");
    ExpectAbortedAt(h, r, "A:\\X\\Y");
    EXPECT_EQ(State.IoStatus, 5);
    EXPECT_TRUE(HostDir("X"));
    EXPECT_FALSE(HostDir("X/Y"));
    ASSERT_GE(h.Waits().size(), 2u);
    EXPECT_EQ(Row(h.Waits()[0].During, 8), Centred("A:\\X created"));
}

TEST_F(DirectoriesTest, WriteProtectedDiskEndsTheProgram) {
    if (::mount(disk.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not permitted here";
    if (::mount(nullptr, disk.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(disk.c_str(), MNT_DETACH);
        GTEST_SKIP() << "read-only remounts are not permitted here";
    }
    h.Keys("Y");
    harness::RunResult r = AskAndCreate("A:\\X\\");
    ::umount2(disk.c_str(), MNT_DETACH);
    ExpectAbortedAt(h, r, "A:\\X");
    EXPECT_EQ(State.IoStatus, 150);
    EXPECT_FALSE(HostDir("X"));
}

}  // namespace
