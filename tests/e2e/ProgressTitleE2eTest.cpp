// A long read, write or read-back shows how far it is in the terminal's
// title (here tmux's pane title, as the program's terminal set it), and the
// title the terminal had comes back at the next prompt; the 80 x 25 screen
// is the same as for a copy too short to show anything.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Tmux.h"
#include "fusefault/FuseMount.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program with A: in the session's folder and B: at `b`, after setting
// the title to "before" as a shell would.
void StartCopying(e2e::TmuxSession& t, const std::string& file, const std::string& b) {
    e2e::Launch launch;
    launch.Program = "sh";
    launch.Arguments = {"-c", "printf '\\033]2;before\\007'; exec \"$0\" \"$@\"", e2e::Binary(), "--verify",
                        "--drive", "A=" + t.Dir() + "/a", "--drive", "B=" + b, "a:" + file};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", 60000)) << t.Screen();
}

TEST(ProgressTitle, ALongCopyShowsItsShareInTheTitleAndGivesTheTitleBack) {
    // The screen of a copy too short to show anything, to hold the long one against.
    e2e::TmuxSession small;
    e2e::ProcessResult made = e2e::RunProgram(
        {"sh", "-c", "mkdir -p \"$0/a\" \"$0/b\" && echo small > \"$0/a/big.bin\"", small.Dir()});
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    ASSERT_NO_FATAL_FAILURE(StartCopying(small, "big.bin", small.Dir() + "/b"));
    small.Type("b:");
    small.Press("Enter");
    ASSERT_TRUE(small.WaitForText("Make another copy: [M]")) << small.Screen();
    std::string shortScreen = small.Screen();
    EXPECT_EQ(small.Title(), "before");

    // The long copy goes to a slow disk, so that its writing takes seconds
    // on any machine: 32 MiB at 8 MiB a second.
    if (std::string why = fusefault::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    fusefault::Mount slow({"--write-rate=8388608"});
    ASSERT_TRUE(slow.Ok()) << "the slow disk was not mounted";
    e2e::TmuxSession t;
    made = e2e::RunProgram({"sh", "-c", "mkdir -p \"$0/a\" && head -c 33554432 /dev/urandom > \"$0/a/big.bin\"",
                            t.Dir()});
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    ASSERT_NO_FATAL_FAILURE(StartCopying(t, "big.bin", slow.Point()));
    // The read is over: its title, if it had one, is gone at the prompt.
    EXPECT_EQ(t.Title(), "before");
    // Every byte the program sends to its terminal from here on goes to a
    // file as well: the titles it sets are read there, so a title shown
    // only between two looks at the pane is not missed on a busy machine.
    std::string stream = t.Dir() + "/terminal.out";
    ASSERT_TRUE(t.CopyOutputTo(stream)) << "tmux pipe-pane failed";
    t.Type("b:");
    Clock::time_point start = Clock::now();
    t.Press("Enter");
    std::vector<std::string> titles;
    bool menu = false;
    while (!menu && Clock::now() - start < std::chrono::seconds(240)) {
        std::string title = t.Title();
        if (titles.empty() || titles.back() != title) titles.push_back(title);
        menu = t.Screen().find("Make another copy: [M]") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(menu) << t.Screen();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The titles the pane showed are progress or the old title, nothing else.
    const std::regex progress("DiskHop: (Writing|Verifying) B:\\\\BIG\\.BIN ([0-9]+)%");
    std::string seen;
    for (const std::string& title : titles) {
        seen += "  " + title + "\n";
        std::smatch m;
        if (title == "before") continue;
        EXPECT_TRUE(std::regex_match(title, m, progress)) << "a title that is no progress:\n" << seen;
    }

    // The progress the program wrote, in the order written: each share at
    // most 100 and never going back within one kind of work. The menu is
    // on the screen, so all of it was written; the stream is read once it
    // has stopped growing for half a second.
    std::string bytes = e2e::ReadFile(stream);
    for (Clock::time_point until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string now = e2e::ReadFile(stream);
        if (now.size() == bytes.size()) break;
        bytes = now;
    }
    std::string lastWork, shares;
    int shown = 0, lastPercent = -1;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), progress); it != std::sregex_iterator(); ++it) {
        int percent = std::stoi((*it)[2]);
        shares += " " + (*it)[1].str() + " " + std::to_string(percent);
        EXPECT_LE(percent, 100) << shares;
        if ((*it)[1] == lastWork) {
            EXPECT_GE(percent, lastPercent) << shares;
        }
        lastWork = (*it)[1];
        lastPercent = percent;
        ++shown;
    }
    EXPECT_GT(shown, 0) << "no progress written to the terminal during " << seconds << " s; the pane showed:\n"
                        << seen;
    // Back at a prompt, the title the terminal had is back, and the screen
    // is the screen of any copy.
    EXPECT_EQ(t.Title(), "before") << seen;
    EXPECT_EQ(t.Screen(), shortScreen);
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
    EXPECT_EQ(t.Title(), "before");
}

}  // namespace
