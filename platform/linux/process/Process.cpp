// The end of the process and the signals that end the program (the runtime
// error report that ends it is platform/common/RuntimeError.cpp).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

hostcontrol::TestHost* Test = nullptr;
volatile std::sig_atomic_t PendingSignal = 0;
// Set while the exit guards run: a signal then does not start the end again.
bool Ending = false;

// The self-pipe that wakes a wait when a signal arrives: both ends
// non-blocking, so neither a handler nor a drain can block.
int WakeRead = -1;
int WakeWrite = -1;

void Wake() {
    if (WakeWrite < 0) return;
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(WakeWrite, &byte, 1); // a full pipe already wakes
    (void)ignored;
    errno = saved;
}

// Async-signal-safe: only records the signal and wakes a wait;
// CheckPendingSignal acts on it.
extern "C" void OnSignal(int signal) {
    if (PendingSignal == 0) PendingSignal = signal;
    Wake();
}

// The terminal changed its size: a wait wakes and the screen is shown anew.
extern "C" void OnResize(int) { Wake(); }

}  // namespace

hostcontrol::TestHost* CurrentTestHost() { return Test; }

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleep or a read returns early
    // Every signal whose default would end the process ends the program
    // through its own way out, guards run and terminal restored.
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
                       SIGPROF, SIGXCPU})
        sigaction(signal, &action, nullptr);
    // A file-size limit then shows as a full disk (the write fails with
    // EFBIG) instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    if (WakeRead < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            WakeRead = ends[0];
            WakeWrite = ends[1];
        }
    }
    // Ours before the terminal starts, so that curses leaves SIGWINCH to us.
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
}

WakeReason WaitForWake(int keyboard, int timeoutMs) {
    struct pollfd fds[2] = {{keyboard, POLLIN, 0}, {WakeRead, POLLIN, 0}};
    int ready = poll(fds, 2, timeoutMs); // negative descriptors are left out
    if (WakeRead >= 0 && ready > 0 && (fds[1].revents & POLLIN) != 0) {
        char bytes[64];
        while (read(WakeRead, bytes, sizeof(bytes)) > 0) {
        }
    }
    if (ready <= 0 || keyboard < 0) return WakeReason::Other;
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return WakeReason::KeyboardGone;
    return (fds[0].revents & POLLIN) != 0 ? WakeReason::Input : WakeReason::Other;
}

void CheckPendingSignal() {
    if (Ending || PendingSignal == 0) return;
    int signal = PendingSignal;
    PendingSignal = 0;
    EndProcess(static_cast<uint8_t>(128 + signal));
}

}  // namespace host

void EndProcess(uint8_t code) {
    host::PresentNow();
    host::Ending = true;
    host::RunExitGuards();
    host::Ending = false;
    if (hostcontrol::TestHost* test = host::CurrentTestHost()) {
        test->Ended(code);
        std::abort();  // Ended must not return
    }
    host::StopTerminal();
    std::exit(code);
}

namespace hostcontrol {

void InstallTestHost(TestHost* testHost) { host::Test = testHost; }

}  // namespace hostcontrol
