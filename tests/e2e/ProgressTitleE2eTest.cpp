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

namespace {

using Clock = std::chrono::steady_clock;

// The program with A: and B: in the session's folder, after setting the
// title to "before" as a shell would.
void StartCopying(e2e::TmuxSession& t, const std::string& file) {
    e2e::Launch launch;
    launch.Program = "sh";
    launch.Arguments = {"-c", "printf '\\033]2;before\\007'; exec \"$0\" \"$@\"", e2e::Binary(), "--verify",
                        "--drive", "A=" + t.Dir() + "/a", "--drive", "B=" + t.Dir() + "/b", "a:" + file};
    ASSERT_TRUE(t.Start(launch));
    ASSERT_TRUE(t.WaitForText("TO:  [Esc to quit]", 60000)) << t.Screen();
}

TEST(ProgressTitle, ALongCopyShowsItsShareInTheTitleAndGivesTheTitleBack) {
    // The screen of a copy too short to show anything, to hold the long one against.
    e2e::TmuxSession small;
    e2e::ProcessResult made = e2e::RunProgram(
        {"sh", "-c", "mkdir -p \"$0/a\" \"$0/b\" && echo small > \"$0/a/big.bin\"", small.Dir()});
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    ASSERT_NO_FATAL_FAILURE(StartCopying(small, "big.bin"));
    small.Type("b:");
    small.Press("Enter");
    ASSERT_TRUE(small.WaitForText("Make another copy: [M]")) << small.Screen();
    std::string shortScreen = small.Screen();
    EXPECT_EQ(small.Title(), "before");

    e2e::TmuxSession t;
    made = e2e::RunProgram({"sh", "-c",
                            "mkdir -p \"$0/a\" \"$0/b\" && head -c 1073741824 /dev/zero > \"$0/a/big.bin\"", t.Dir()});
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    ASSERT_NO_FATAL_FAILURE(StartCopying(t, "big.bin"));
    // The read is over: its title, if it had one, is gone at the prompt.
    EXPECT_EQ(t.Title(), "before");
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

    const std::regex progress("DiskHop: (Writing|Verifying) B:\\\\BIG\\.BIN ([0-9]+)%");
    std::string seen, lastWork;
    int shown = 0, lastPercent = -1;
    for (const std::string& title : titles) {
        seen += "  " + title + "\n";
        std::smatch m;
        if (title == "before") continue;
        ASSERT_TRUE(std::regex_match(title, m, progress)) << "a title that is no progress:\n" << seen;
        int percent = std::stoi(m[2]);
        EXPECT_LE(percent, 100);
        if (m[1] == lastWork) {
            EXPECT_GE(percent, lastPercent) << seen;
        }
        lastWork = m[1];
        lastPercent = percent;
        ++shown;
    }
    if (shown == 0 && seconds < 1.5)
        GTEST_SKIP() << "the copy and its read-back took " << seconds << " s here: too short to show its progress";
    EXPECT_GT(shown, 0) << "no progress in the title during " << seconds << " s:\n" << seen;
    // Back at a prompt, the title the terminal had is back, and the screen
    // is the screen of any copy.
    EXPECT_EQ(t.Title(), "before") << seen;
    EXPECT_EQ(t.Screen(), shortScreen);
    t.Press("Escape");
    e2e::ExpectEndedWith(t, 0);
    EXPECT_EQ(t.Title(), "before");
}

}  // namespace
