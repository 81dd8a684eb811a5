// The end of the process: the runtime error report, Watch and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

// Writing "partly" from column 5 leaves the cursor at column 11, so the report must break the line
// before it starts. It lands on row 4, and its own line end leaves the cursor at column 1 of row
// 5.
TEST(ConsoleProcess, RuntimeErrorReportsOnANewLineAndEndsWithTheNumber) {
    Harness h;
    SetWindow(1, 8, 80, 25);
    PlaceCursor(5, 3);
    WriteText("partly");
    Harness::RunResult r = h.Run([] { RuntimeError(101, "WriteTarget"); });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 101);
    Harness::Screen s = h.Now();
    EXPECT_EQ(Trimmed(s.WorkRow(3)), "    partly");
    EXPECT_EQ(Trimmed(s.WorkRow(4)), "Runtime error 101 at WriteTarget.");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 5);
}

// The cursor already stands at column 1, so no break comes first: one would push the report down
// to row 11.
TEST(ConsoleProcess, RuntimeErrorAtColumnOneWritesNoEmptyLine) {
    Harness h;
    PlaceCursor(1, 10);
    Harness::RunResult r = h.Run([] { RuntimeError(2, "X"); });
    EXPECT_EQ(Trimmed(h.Now().Row(10)), "Runtime error 2 at X.");
    EXPECT_EQ(r.ExitCode, 2);
}

TEST(ConsoleProcess, TheExitCodeOfARuntimeErrorIsItsLowByte) {
    Harness h;
    // 0x1FF is 511: the text shows the whole number, while the exit code keeps only 511 & 0xFF =
    // 255.
    Harness::RunResult r = h.Run([] { RuntimeError(0x1FF, "X"); });
    EXPECT_TRUE(h.Now().Shows("Runtime error 511 at X."));
    EXPECT_EQ(r.ExitCode, 0xFF);
}

TEST(ConsoleProcess, WatchEndsOnlyOnANonZeroResult) {
    Harness h;
    // A zero result lets Watch return, so the function runs to its end and does not count as
    // ended.
    Harness::RunResult r = h.Run([] { Watch(0, "A"); });
    EXPECT_FALSE(r.Ended);
    r = h.Run([] { Watch(152, "ReadSource"); });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 152);
    EXPECT_TRUE(h.Now().Shows("Runtime error 152 at ReadSource."));
}

TEST(ConsoleProcess, EveryEndRunsTheExitGuardsFirst) {
    for (int way = 0; way < 3; ++way) {
        Harness h;
        h.Fixed('C', h.Dir("c"));
        std::string partial = h.File("c/PART.DAT", "half");
        // Only the third way gets as far as reading this key; the first two end before ReadKey.
        h.Key(3);
        GuardPartialFile("C:\\PART.DAT");
        Harness::RunResult r = h.Run([way] {
            if (way == 0) EndProcess(0);
            if (way == 1) RuntimeError(101, "WriteTarget");
            ReadKey();  // Ctrl-C with break checking on
        });
        EXPECT_TRUE(r.Ended) << way;
        EXPECT_FALSE(std::filesystem::exists(partial)) << way;
    }
}

// A signal only marks itself; the next check (here: a key wait) ends the
// program with 128 + the signal number.
TEST(ConsoleProcess, ASignalEndsTheProgramAtTheNextCheck) {
    // Handlers belong to the whole process: the old ones are kept here and put back at the end, or
    // later tests would run with the installed ones.
    struct sigaction saved[3];
    const int signals[3] = {SIGHUP, SIGINT, SIGTERM};
    for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &saved[i]);
    host::InstallSignalHandlers();
    for (int signal : signals) {
        Harness h;
        h.Keys("ab");
        // raise returns only after the handler has run, so the mark is set before the run begins.
        std::raise(signal);
        int read = 0;
        Harness::RunResult r = h.Run([&] {
            for (;;) {
                ReadKey();
                ++read;
            }
        });
        EXPECT_TRUE(r.Ended);
        EXPECT_EQ(r.ExitCode, 128 + signal);
        // Two keys were waiting, yet none is handed out: the signal is looked at before the
        // keyboard.
        EXPECT_EQ(read, 0);
    }
    {
        Harness h;
        std::raise(SIGTERM);
        Harness::RunResult r = h.Run([] { Delay(10); });
        EXPECT_EQ(r.ExitCode, 128 + SIGTERM);
        // Delay also checks before it waits, so no wait is recorded.
        EXPECT_TRUE(h.Waits().empty());
    }
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
