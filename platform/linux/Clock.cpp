// Waiting: a real sleep on the terminal, a step of the virtual clock under a
// test host.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/linux/ConsoleState.h"
#include "platform/linux/HostInternals.h"
#include "platform/Platform.h"

void Delay(uint16_t milliseconds) {
    host::PresentNow();
    host::CheckPendingSignal();
    if (hostcontrol::TestHost* test = host::CurrentTestHost()) {
        test->Waited(milliseconds);
        return;
    }
    // Short slices, so that a signal or a resized terminal is dealt with
    // while the wait lasts.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        auto slice = std::min<Clock::duration>(end - now, std::chrono::milliseconds(50));
        std::this_thread::sleep_for(slice);
        host::CheckPendingSignal();
        host::PresentIfDue();
    }
}
