// Whole copies through the driver: the same-drive copy with a disk swap, the
// after-copy menu, and the disk checks met on the way.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "control/MainDriver.h"
#include "platform/linux/HostControl.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

bool platformExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

const std::string Content = "The quick brown fox jumps over the lazy dog.\n";
const std::string ToPrompt = "Enter the file to copy   TO:  [Esc to quit]";

class CopyRoadTest : public StepTest {
  protected:
    std::string driveA; // the link that is drive A
    std::string disk1, disk2, disk3;

    void SetUp() override {
        StepTest::SetUp();
        h.Fixed('C', h.Dir("c"));
        driveA = h.Temp() + "/drive-a";
        h.Floppy('A', driveA);
        disk1 = h.Dir("disk1");
        disk2 = h.Dir("disk2");
        disk3 = h.Dir("disk3");
        h.File("disk1/report.txt", Content);
        h.Insert(driveA, disk1);
    }

    // Answers the title screen's help and names the source.
    void StartWith(const std::string& source) {
        Type(" ");
        Type(source + "\r");
    }

    const Screen& At(int index) const { return h.AtKey().at(static_cast<size_t>(index)); }
};

// The road of the program: from a floppy in drive A to another floppy in
// drive A, the disk swapped at the disk prompt.
TEST_F(CopyRoadTest, SameDriveCopyWithADiskSwap) {
    StartWith("a:\\report.txt");
    int target = Type("\r"); // the same path
    h.Then([&] { h.Insert(driveA, disk2); });
    int disk = Type("\r"); // the target disk is in
    int menu = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);

    // The copy keeps the source's host spelling, and its bytes.
    EXPECT_EQ(h.Read(disk2 + "/report.txt"), Content);
    EXPECT_EQ(h.Read(disk1 + "/report.txt"), Content);

    EXPECT_EQ(Row(At(target), 2), "Enter the file to copy FROM: A:\\REPORT.TXT");
    EXPECT_EQ(Row(At(target), 3), ToPrompt);
    EXPECT_EQ(Row(At(disk), 3), "Enter the file to copy   TO: A:\\REPORT.TXT");
    EXPECT_EQ(Row(At(disk), 5), Centred("Place TARGET disk in drive A:"));
    EXPECT_EQ(Row(At(disk), 7), Centred("  Press [Enter] when ready or [Esc] to quit."));
    EXPECT_EQ(Row(At(menu), 3), steps::At(20, "Make another copy: [M] \\"));
    EXPECT_EQ(Row(At(menu), 4), steps::At(37, "[Esc]  >"));
    EXPECT_EQ(Row(At(menu), 5), steps::At(20, "Copy another file: [C] /"));
    EXPECT_EQ(At(menu).CursorColumn, 45);
    EXPECT_EQ(At(menu).CursorRow, 4 + 7);

    // "File copied." for one second.
    bool copiedShown = false;
    for (const auto& wait : h.Waits())
        if (wait.Milliseconds == 1000 && Row(wait.During, 9) == Centred("File copied.")) copiedShown = true;
    EXPECT_TRUE(copiedShown);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

TEST_F(CopyRoadTest, AnotherCopyIsWrittenWithoutTheSourceDisk) {
    StartWith("a:\\report.txt");
    Type("\r");
    h.Then([&] { h.Insert(driveA, disk2); });
    Type("\r");
    // Another copy, and the source disk is gone for good.
    h.Then([&] {
        std::string gone = h.Temp() + "/gone";
        std::rename(disk1.c_str(), gone.c_str());
    });
    Type("m");
    int again = Type("\r");
    h.Then([&] { h.Insert(driveA, disk3); });
    Type("\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(disk3 + "/report.txt"), Content);
    EXPECT_EQ(h.Read(disk2 + "/report.txt"), Content);
    // The second target prompt shows the source line again on row 2.
    EXPECT_EQ(Row(At(again), 2), "Enter the file to copy FROM: A:\\REPORT.TXT");
    EXPECT_EQ(Row(At(again), 3), ToPrompt);
}

enum class MenuWay { AnotherCopy, AnotherFile, Quit };

struct MenuCase {
    const char* Name;
    std::string Key; // one key; empty for the extended key Scan
    int Scan;
    MenuWay Way;
};

void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.Name; }

class MenuKeyTest : public CopyRoadTest, public ::testing::WithParamInterface<MenuCase> {};

// Keys outside the menu's set are dropped, an extended key among them
// (Left arrow, 75 "K"; F1, 59 ";"). An extended key is judged code by code:
// its 0 is passed over and its scan code counts when it is a menu key, so
// Right arrow (77, "M") makes another copy and F9 (67, "C") copies another
// file.
TEST_P(MenuKeyTest, ChoosesTheWayOn) {
    h.Fixed('D', h.Dir("d"));
    StartWith("a:\\report.txt");
    Type("d:\r");
    Type("q \rx"); // ignored at the menu
    PressExtended(75);
    PressExtended(59);
    int menuKey = GetParam().Key.empty() ? PressExtended(GetParam().Scan) : Type(GetParam().Key);
    bool quits = GetParam().Way == MenuWay::Quit;
    int next = quits ? -1 : Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Row(At(menuKey), 4), steps::At(37, "[Esc]  >"));
    switch (GetParam().Way) {
    case MenuWay::Quit:
        EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
        break;
    case MenuWay::AnotherCopy:
        EXPECT_EQ(Row(At(next), 2), "Enter the file to copy FROM: A:\\REPORT.TXT");
        EXPECT_EQ(Row(At(next), 3), ToPrompt);
        break;
    case MenuWay::AnotherFile:
        EXPECT_EQ(Row(At(next), 2), "Enter the file to copy FROM:  [Esc to quit]");
        EXPECT_EQ(Row(At(next), 3), "");
        EXPECT_EQ(State.ImageHead, nullptr);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest,
                         ::testing::Values(MenuCase{"UpperM", "M", 0, MenuWay::AnotherCopy},
                                           MenuCase{"LowerM", "m", 0, MenuWay::AnotherCopy},
                                           MenuCase{"RightArrow", "", 77, MenuWay::AnotherCopy},
                                           MenuCase{"UpperC", "C", 0, MenuWay::AnotherFile},
                                           MenuCase{"LowerC", "c", 0, MenuWay::AnotherFile},
                                           MenuCase{"F9", "", 67, MenuWay::AnotherFile},
                                           MenuCase{"Esc", "\x1b", 0, MenuWay::Quit}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.Name; });

// An extended key answers an any-key prompt with its 0; its scan code is
// flushed by the next prompt and answers nothing there: the right arrow at
// the help screen types no "M" into the source field, and at the room prompt
// it does not choose "Make another copy" in the menu that follows.
TEST_F(CopyRoadTest, TheScanCodeOfAKeyThatAnsweredAPromptAnswersNoLaterOne) {
    h.Fixed('D', h.Dir("d"));
    PressExtended(77); // at the help screen
    int source = Type("a:\\report.txt\r");
    h.Then([] { hostcontrol::FailOperation(hostcontrol::Op::FreeSpace, 0, 0); });
    Type("d:\r");
    int room = PressExtended(77);
    int menu = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(source), 2), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(Row(At(room), 9), Centred("Not enough room to copy D:\\REPORT.TXT", true));
    EXPECT_EQ(Row(At(menu), 4), steps::At(37, "[Esc]  >"));
    EXPECT_EQ(h.Read(h.Temp() + "/d/report.txt"), Content);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

TEST_F(CopyRoadTest, MenuFlushesKeysTypedWhileWriting) {
    h.Fixed('D', h.Dir("d"));
    StartWith("a:\\report.txt");
    Type("d:\r");
    h.Ahead("c"); // typed during the copy: flushed by the menu
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(h.Now().Shows("Thank you for using DISKHOP"));
}

// "Copy another file" asks for a name even when the first came from the
// command line, which skipped the help and every key before the target.
TEST_F(CopyRoadTest, AnotherFileAsksEvenAfterAPresetSource) {
    h.Fixed('D', h.Dir("d"));
    h.Args({"a:report.txt"});
    int target = Type("d:\r");
    Type("c");
    int source = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(h.Temp() + "/d/report.txt"), Content);
    EXPECT_EQ(Row(At(target), 2), "Enter the file to copy FROM: A:\\REPORT.TXT");
    EXPECT_EQ(Row(At(source), 2), "Enter the file to copy FROM:  [Esc to quit]");
    EXPECT_EQ(State.ImageHead, nullptr);
}

TEST_F(CopyRoadTest, FixedDiskAsksForNoDisk) {
    h.File("c/local.txt", Content);
    StartWith("c:\\local.txt");
    Type("c:\\copy.txt\r");
    int menu = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(h.Read(h.Temp() + "/c/COPY.TXT"), Content);
    EXPECT_EQ(Row(At(menu), 3), steps::At(20, "Make another copy: [M] \\"));
    for (const Screen& s : h.AtKey()) EXPECT_FALSE(s.Shows("Place TARGET disk"));
}

TEST_F(CopyRoadTest, UnknownDriveIsReportedAndTheTargetAskedAgain) {
    StartWith("a:\\report.txt");
    Type("q:\r");
    int report = Type("k");
    int again = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(Row(At(report), 7), steps::At(31, "Unknown drive - Q"));
    EXPECT_EQ(Row(At(report), 9), Centred("Press a key to continue..."));
    EXPECT_FALSE(At(report).Shows("Place TARGET disk"));
    EXPECT_EQ(Row(At(again), 3), ToPrompt);
    EXPECT_EQ(Row(At(again), 7), "");
}

TEST_F(CopyRoadTest, EmptyDriveIsAskedForWithoutAMessage) {
    std::string driveB = h.Temp() + "/drive-b";
    h.Floppy('B', driveB); // no disk
    StartWith("a:\\report.txt");
    Type("b:\r");
    h.Then([&] { h.Insert(driveB, disk2); });
    int disk = Type("\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(disk), 5), Centred("Place TARGET disk in drive B:"));
    EXPECT_EQ(Row(At(disk), 7), Centred("  Press [Enter] when ready or [Esc] to quit."));
    EXPECT_EQ(Row(At(disk), 9), "");
    EXPECT_EQ(h.Read(disk2 + "/report.txt"), Content);
}

// Enter at the disk prompt with no disk in the drive, or with one whose
// sector 0 cannot be read: the target prompt comes back at once, with no
// message, bell or key; the next try with a disk in copies.
struct ProbeFailureCase {
    const char* Name;
    bool Eject; // no disk; otherwise the read of sector 0 fails
};

void PrintTo(const ProbeFailureCase& c, std::ostream* out) { *out << c.Name; }

class ProbeFailureTest : public CopyRoadTest, public ::testing::WithParamInterface<ProbeFailureCase> {};

TEST_P(ProbeFailureTest, ReturnsToTheTargetPromptSilently) {
    StartWith("a:\\report.txt");
    Type("\r");
    h.Then([&] {
        if (GetParam().Eject) {
            h.Eject(driveA);
        } else {
            h.Insert(driveA, disk2);
            hostcontrol::FailOperation(hostcontrol::Op::AbsoluteRead, 0, 0x0408);
        }
    });
    int disk = Type("\r");
    int again = Type("\r");
    h.Then([&] { h.Insert(driveA, disk2); });
    Type("\r");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    // The key after the disk prompt is the target prompt's own.
    EXPECT_EQ(Row(At(disk), 5), Centred("Place TARGET disk in drive A:"));
    EXPECT_EQ(Row(At(again), 3), ToPrompt);
    for (int row : {5, 7, 9, 11}) EXPECT_EQ(Row(At(again), row), "") << row;
    EXPECT_EQ(h.Bells(), 0);
    EXPECT_EQ(h.Read(disk2 + "/report.txt"), Content);
}

INSTANTIATE_TEST_SUITE_P(Probes, ProbeFailureTest,
                         ::testing::Values(ProbeFailureCase{"NoDisk", true}, ProbeFailureCase{"Unreadable", false}),
                         [](const ::testing::TestParamInfo<ProbeFailureCase>& info) { return info.param.Name; });

TEST_F(CopyRoadTest, ProtectedDiskIsAskedToBeChanged) {
    StartWith("a:\\report.txt");
    Type("\r");
    // The write-back of sector 0 after the disk prompt is refused once.
    h.Then([&] {
        h.Insert(driveA, disk2);
        hostcontrol::FailOperation(hostcontrol::Op::AbsoluteWrite, 0, 0x0300);
    });
    Type("\r");
    int asked = Type("k");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(asked), 7), Centred("Disk is protected.", true));
    EXPECT_EQ(Row(At(asked), 9), Centred("Remove protection or replace disk."));
    EXPECT_EQ(Row(At(asked), 11), Centred("Press a key when ready. [Esc] to Quit"));
    EXPECT_EQ(h.Read(disk2 + "/report.txt"), Content);
}

TEST_F(CopyRoadTest, ProtectedDiskOnAReadOnlyMount) {
    std::string locked = h.Dir("locked");
    if (mount(disk3.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, locked.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        umount(locked.c_str());
        GTEST_SKIP() << "cannot make a read-only bind mount here";
    }
    StartWith("a:\\report.txt");
    Type("\r");
    h.Then([&] { h.Insert(driveA, locked); });
    Type("\r");
    h.Then([&] { h.Insert(driveA, disk2); });
    int asked = Type("k");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    umount(locked.c_str());
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(asked), 7), Centred("Disk is protected.", true));
    EXPECT_EQ(h.Read(disk3 + "/report.txt"), "");
    EXPECT_EQ(h.Read(disk2 + "/report.txt"), Content);
}

// The file in the way is read-only: a Y replaces it all the same.
TEST_F(CopyRoadTest, ExistingTargetAnsweredNoThenYes) {
    h.File("disk2/REPORT.TXT", "old contents");
    chmod((disk2 + "/REPORT.TXT").c_str(), 0444);
    StartWith("a:\\report.txt");
    Type("\r");
    h.Then([&] { h.Insert(driveA, disk2); });
    Type("\r");
    int question = Type("n"); // keep it: back to the target prompt
    int again = Type("\r");
    Type("\r");
    Type("y"); // this time replace it
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(question), 5), Centred("A:\\REPORT.TXT exists.", true));
    EXPECT_EQ(Row(At(question), 7), Centred("Do you wish to REPLACE it [Y/N] [Esc]: "));
    EXPECT_EQ(Row(At(again), 3), ToPrompt);
    // The copy takes the place of the file asked about, in its spelling.
    EXPECT_EQ(h.Read(disk2 + "/REPORT.TXT"), Content);
    EXPECT_FALSE(platformExists(disk2 + "/report.txt"));
}

// A copy into A:\X\Y\ on a disk that has neither: one question, both levels.
TEST_F(CopyRoadTest, MissingDirectoriesAreCreatedAfterOneQuestion) {
    StartWith("a:\\report.txt");
    Type("a:\\x\\y\\\r");
    h.Then([&] { h.Insert(driveA, disk2); });
    Type("\r");
    int question = Type("y");
    int menu = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(question), 8), Centred("A:\\X\\Y\\ does not exist.", true));
    EXPECT_EQ(Row(At(question), 10), Centred("Create it? [Y/N] [Esc]"));
    EXPECT_EQ(Row(At(menu), 3), steps::At(20, "Make another copy: [M] \\"));
    EXPECT_EQ(h.Read(disk2 + "/X/Y/report.txt"), Content);
}

TEST_F(CopyRoadTest, MissingDirectoryRefusedGoesBackToTheTarget) {
    StartWith("a:\\report.txt");
    Type("a:\\x\\\r");
    Type("\r");
    Type("n");
    int again = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(again), 3), ToPrompt);
    EXPECT_EQ(h.Read(disk1 + "/X/report.txt"), "");
}

TEST_F(CopyRoadTest, TooLittleRoomThenALargerDisk) {
    std::string small = h.Dir("small");
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string big(200 * 1024, 'b');
    h.File("disk1/big.dat", big);
    StartWith("a:\\big.dat");
    Type("\r");
    h.Then([&] { h.Insert(driveA, small); });
    Type("\r");
    h.Then([&] { h.Insert(driveA, disk2); });
    int room = Type("k");
    Type("\x1b");
    RunResult r = h.Run(RunCopies);
    umount(small.c_str());
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(room), 9), Centred("Not enough room to copy A:\\BIG.DAT", true));
    EXPECT_EQ(Row(At(room), 11), Centred("Insert another disk. Press a key when ready."));
    EXPECT_EQ(h.Read(disk2 + "/big.dat"), big);
}

// A disk with exactly the room the copy needs takes it without a question.
TEST_F(CopyRoadTest, ExactlyEnoughRoomIsEnough) {
    std::string exact = h.Dir("exact");
    platformtest::ScopedMount disk("tmpfs", exact, "tmpfs", 0, "size=64k");
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    h.Fixed('D', exact);
    ASSERT_EQ(FreeSpace(3), 64 * 1024);
    std::string data(64 * 1024, 'e');
    h.File("disk1/exact.dat", data);
    StartWith("a:\\exact.dat");
    Type("d:\r");
    int menu = Type("\x1b");
    // A room check repeated with nothing to answer would never end: after a
    // few checks the disk reports no room, and the question that follows
    // takes the key meant for the menu.
    hostcontrol::FailOperation(hostcontrol::Op::FreeSpace, 3, 0, -1);
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(At(menu), 3), steps::At(20, "Make another copy: [M] \\"));
    EXPECT_EQ(h.Read(exact + "/exact.dat"), data);
}

}  // namespace
}  // namespace steps
