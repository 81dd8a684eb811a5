// The platform's sleep: it ends for keyboard input, a keyboard that has gone,
// or a signal such as a resize, and otherwise when its time is up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/linux/process/Process.h"

namespace {

using host::WakeReason;

struct Pipe {
    int Ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(Ends), 0); }
    ~Pipe() {
        for (int end : Ends)
            if (end >= 0) close(end);
    }
    void CloseWriter() {
        close(Ends[1]);
        Ends[1] = -1;
    }
};

TEST(ConsoleWait, KeyboardInputWakesIt) {
    Pipe keyboard;
    ASSERT_EQ(write(keyboard.Ends[1], "k", 1), 1);
    EXPECT_EQ(host::WaitForWake(keyboard.Ends[0], 20000), WakeReason::Input);
}

// A keyboard that has gone would wake every wait at once, for ever: it is
// told apart from input.
TEST(ConsoleWait, AKeyboardThatHasGoneIsToldApart) {
    Pipe keyboard;
    keyboard.CloseWriter();
    EXPECT_EQ(host::WaitForWake(keyboard.Ends[0], 20000), WakeReason::KeyboardGone);
}

TEST(ConsoleWait, WithNothingToWakeItTheTimeRunsOut) {
    Pipe keyboard;
    EXPECT_EQ(host::WaitForWake(keyboard.Ends[0], 1), WakeReason::Other);
}

// A resize that comes just before the wait begins still ends it: the signal
// leaves a mark that the wait finds.
TEST(ConsoleWait, ASignalBeforeTheWaitStillWakesIt) {
    struct sigaction saved[4] {};
    const int signals[4] = {SIGWINCH, SIGHUP, SIGINT, SIGTERM};
    for (int i = 0; i < 4; ++i) sigaction(signals[i], nullptr, &saved[i]);
    host::InstallSignalHandlers();
    Pipe keyboard;
    std::raise(SIGWINCH);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host::WaitForWake(keyboard.Ends[0], 20000), WakeReason::Other);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
