// Waiting: a real sleep on the terminal, a step of the virtual clock under a
// test host.
#include <chrono>

#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

void Delay(uint16_t milliseconds) {
    host::PresentNow();
    host::CheckPendingSignal();
    if (hostcontrol::TestHost* test = host::CurrentTestHost()) {
        test->Waited(milliseconds);
        return;
    }
    // A real sleep that a signal or a resized terminal cuts short; the wait
    // then goes on for the rest of its time.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
        host::WaitForWake(-1, static_cast<int>(left));
        host::CheckPendingSignal();
        host::PresentIfResized();
    }
}
