// Keys and the terminal in a real terminal: the halves of extended keys, Alt
// combinations, keys pressed while the terminal is too small, a long name,
// the wait for a key, and where the shell's prompt comes after a signal.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/Tmux.h"

namespace {

const char* const SourcePrompt = "Enter the file to copy FROM:  [Esc to quit]";
const char* const TargetPrompt = "Enter the file to copy   TO:  [Esc to quit]";

using e2e::ExpectEndedWith;
using e2e::HelpLine;
using e2e::ReadFile;
using e2e::ScreenRow;
using e2e::StartAtHelp;
using e2e::WriteFile;

// The right arrow answers the help screen with its 0; its scan code, the
// code of "M", does not reach the source field.
TEST(Keys, AnArrowAtTheHelpScreenTypesNothingIntoTheSourceField) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("Right");
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    t.Type("q");
    ASSERT_TRUE(t.WaitForText("FROM: q")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: q");
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

// Alt-a arrives as Esc and "a" at once: neither quits nor is typed. A lone
// Esc still quits.
TEST(Keys, AnAltCombinationIsIgnoredAsAWhole) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("M-a"); // the help screen takes any key, but not this one
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    t.Press("M-a");
    t.Press("M-x");
    t.Type("b");
    ASSERT_TRUE(t.WaitForText("FROM: b")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: b");
    // In one burst with the keys behind it: only the combination goes, and
    // so does a whole control sequence that no key of the terminal sends.
    t.Type("\x1b" "c" "d" "\x1b" "[1;99~" "e");
    ASSERT_TRUE(t.WaitForText("FROM: bde")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: bde");
    EXPECT_FALSE(t.Ended());
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

// A name of 79 characters is taken whole; the field scrolls within columns
// 30 to 79 and the row below stays empty.
TEST(Keys, ALongNameScrollsWithinItsRow) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    std::string name = "x\\";
    while (name.size() < 79) name += static_cast<char>('a' + name.size() % 26);
    t.Type(name + "tail");
    std::string shown = name.substr(name.size() - 49);
    ASSERT_TRUE(t.WaitForText(shown)) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(2)), "Enter the file to copy FROM: " + shown) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(3)), "") << t.Screen();
    EXPECT_EQ(t.CursorColumn(), 79);
    EXPECT_EQ(t.CursorRow(), ScreenRow(2));
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

long VoluntarySwitches(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

// Waiting for a key, the program sleeps: it does not wake by itself.
TEST(Keys, AKeyWaitSleepsUntilSomethingHappens) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    int pid = t.ProgramPid();
    ASSERT_GT(pid, 0);
    long before = VoluntarySwitches(pid);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long after = VoluntarySwitches(pid);
    EXPECT_LE(after - before, 2) << "woke " << after - before << " times in half a second";
    // A resize and then a key still wake it.
    t.Resize(90, 30);
    t.Resize(80, 25);
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

// A signal during the three-second report ends the program at once, and the
// shell's prompt starts at column 1 of the row below the report.
TEST(Keys, ASignalDuringAReportLeavesThePromptBelowIt) {
    e2e::TmuxSession t;
    StartAtHelp(t);
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    t.Type("missing.txt");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Can't find C:\\MISSING.TXT")) << t.Screen();
    ASSERT_TRUE(t.Signal(SIGTERM));
    ExpectEndedWith(t, 128 + SIGTERM);
    ASSERT_TRUE(t.WaitForText("$")) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(10)), "$") << t.Screen();
    EXPECT_NE(t.Row(ScreenRow(9)).find("Can't find C:\\MISSING.TXT"), std::string::npos) << t.Screen();
}

// While the terminal is too small, its notice fits it, and a key pressed then
// does not answer the hidden question: the file is not replaced.
TEST(Keys, KeysPressedWhileTheTerminalIsTooSmallAnswerNothing) {
    e2e::TmuxSession t;
    WriteFile(t.Dir() + "/src.txt", "new");
    WriteFile(t.Dir() + "/old.txt", "old");
    e2e::Launch launch;
    launch.Arguments = {"src.txt"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText(TargetPrompt)) << t.Screen();
    t.Type("old.txt");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("REPLACE")) << t.Screen();

    for (auto size : {std::pair<int, int>{60, 20}, {24, 6}}) {
        t.Resize(size.first, size.second);
        std::string now = std::to_string(size.first) + " x " + std::to_string(size.second);
        ASSERT_TRUE(t.WaitForText(now)) << t.Screen();
        EXPECT_TRUE(t.WaitForText("80 x 25")) << t.Screen();
        for (const std::string& row : t.Rows())
            EXPECT_LE(static_cast<int>(row.size()), size.first) << t.Screen();
        t.Type("y");
    }
    // Give the program time to read the key while the screen is hidden.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.Resize(80, 25);
    ASSERT_TRUE(t.WaitForText("REPLACE")) << t.Screen();
    EXPECT_EQ(ReadFile(t.Dir() + "/old.txt"), "old");
    t.Type("n");
    ASSERT_TRUE(t.WaitForText(TargetPrompt)) << t.Screen();
    EXPECT_EQ(ReadFile(t.Dir() + "/old.txt"), "old");
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

// A small tmpfs mounted for one test, unmounted however the test ends.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& dir) : dir_(dir) {
        mkdir(dir.c_str(), 0755);
        mounted_ = mount("diskhop-e2e", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    bool Grow() { return mount("diskhop-e2e", dir_.c_str(), "tmpfs", MS_REMOUNT, "size=1m") == 0; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

// The right arrow answers the room prompt; its scan code does not choose
// "Make another copy" in the menu that follows.
TEST(Keys, AnArrowAtTheRoomPromptChoosesNothingInTheMenu) {
    e2e::TmuxSession t;
    SmallDisk disk(t.Dir() + "/small");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    WriteFile(t.Dir() + "/big.dat", std::string(100000, 'b'));
    e2e::Launch launch;
    launch.Arguments = {"--drive", "A=" + t.Dir() + "/small", "big.dat"};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText(TargetPrompt)) << t.Screen();
    t.Type("a:big.dat");
    t.Press("Enter");
    ASSERT_TRUE(t.WaitForText("Not enough room to copy A:\\BIG.DAT")) << t.Screen();
    ASSERT_TRUE(disk.Grow());
    t.Press("Right");
    ASSERT_TRUE(t.WaitForText("Make another copy: [M]")) << t.Screen();
    EXPECT_EQ(ReadFile(t.Dir() + "/small/big.dat").size(), 100000u);
    // Still the menu: "c" asks for another source.
    t.Type("c");
    ASSERT_TRUE(t.WaitForText(SourcePrompt)) << t.Screen();
    EXPECT_EQ(t.Row(ScreenRow(3)), "") << t.Screen();
    t.Press("Escape");
    ExpectEndedWith(t, 0);
}

}  // namespace
