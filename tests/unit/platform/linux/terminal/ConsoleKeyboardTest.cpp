// The type-ahead buffer, the flush and Ctrl-C with break checking on and off.
#include <gtest/gtest.h>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

TEST(ConsoleKeyboard, TheTypeAheadIsReadBeforeTheKeyboard) {
    Harness h;
    h.Keys("k");
    hostcontrol::PushTypeAhead('t');
    hostcontrol::PushTypeAhead('u');
    std::string got;
    h.Run([&] {
        for (int i = 0; i < 3; ++i) got += static_cast<char>(ReadKey());
    });
    EXPECT_EQ(got, "tuk");
    EXPECT_EQ(h.AtKey().size(), 1u);  // only the last one was asked of the keyboard
}

TEST(ConsoleKeyboard, FlushEmptiesTheTypeAheadAndReadsNoKey) {
    Harness h;
    h.Keys("k");
    hostcontrol::PushTypeAhead('t');
    std::string got;
    h.Run([&] {
        FlushTypeAhead();
        got += static_cast<char>(ReadKey());
    });
    EXPECT_EQ(got, "k");
    EXPECT_EQ(h.Flushes(), 1);
}

// The scan code of an extended key whose 0 was read waits in the keyboard: a
// read gets it at once, a flush drops it with the rest of the type-ahead, from
// the terminal, the test host and the type-ahead alike.
TEST(ConsoleKeyboard, TheScanCodeOfAnExtendedKeyIsReadNextOrFlushed) {
    Harness h;
    h.Extended(77).Extended(72).Keys("k");
    hostcontrol::PushTypeAhead(0);
    hostcontrol::PushTypeAhead(67);
    std::string got;
    h.Run([&] {
        got += static_cast<char>(ReadKey()); // 0 of the typed-ahead F9
        FlushTypeAhead();                    // drops its 67
        got += static_cast<char>(ReadKey()); // 0 of the right arrow
        FlushTypeAhead();                    // drops its 77
        got += static_cast<char>(ReadKey()); // the up arrow, whole
        got += static_cast<char>(ReadKey());
        got += static_cast<char>(ReadKey());
    });
    EXPECT_EQ(got, std::string("\0\0\0Hk", 5));
}

// A 0 whose scan code was flushed leaves nothing behind: the next read is an
// ordinary key, and a Ctrl-C then is a Ctrl-C again.
TEST(ConsoleKeyboard, AfterAFlushedScanCodeCtrlCCountsAgain) {
    Harness h;
    h.Extended(3).Key(3);
    Harness::RunResult r = h.Run([&] {
        (void)ReadKey();
        FlushTypeAhead();
        (void)ReadKey();
    });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 130);
}

TEST(ConsoleKeyboard, CtrlCWithBreakCheckingOnEndsTheProgramAsAnInterrupt) {
    Harness h;
    h.Keys("a\x03" "b");
    std::string got;
    Harness::RunResult r = h.Run([&] {
        for (;;) got += static_cast<char>(ReadKey());
    });
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.ExitCode, 130);
    EXPECT_EQ(got, "a");
}

TEST(ConsoleKeyboard, CtrlCWithBreakCheckingOffIsCode3) {
    Harness h;
    h.Keys("\x03");
    SetBreakChecking(false);
    unsigned char key = 0;
    Harness::RunResult r = h.Run([&] { key = ReadKey(); });
    EXPECT_FALSE(r.Ended);
    EXPECT_EQ(key, 3);
}

TEST(ConsoleKeyboard, AScanCode3IsNoCtrlC) {
    Harness h;
    h.Extended(3).Key('x');
    std::string got;
    Harness::RunResult r = h.Run([&] {
        for (int i = 0; i < 3; ++i) got += static_cast<char>(ReadKey());
    });
    EXPECT_FALSE(r.Ended);
    EXPECT_EQ(got, std::string("\0\3x", 3));
}

}  // namespace
