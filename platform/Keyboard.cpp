// Key reading: the type-ahead buffer first, then the terminal or the test host.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/ConsoleState.h"
#include "platform/HostControl.h"
#include "platform/HostInternals.h"
#include "platform/Platform.h"
#include "platform/TerminalIo.h"

namespace host {
namespace {

std::deque<uint8_t> TypeAhead;
// The last code returned was the 0 of an extended key: the next one is its
// scan code, never a Ctrl-C.
bool ScanCodeNext = false;

uint8_t NextCode() {
    if (!TypeAhead.empty()) {
        uint8_t code = TypeAhead.front();
        TypeAhead.pop_front();
        return code;
    }
    if (hostcontrol::TestHost* test = CurrentTestHost()) return test->NextKey();
    if (!TerminalRunning()) {
        std::fputs("diskhop: a key was read with neither a terminal nor a test host\n", stderr);
        std::abort();
    }
    DosKey key = TerminalKey();
    if (key.Count == 2) TypeAhead.push_front(key.Codes[1]);
    return key.Codes[0];
}

}  // namespace

void ResetKeyboard() {
    TypeAhead.clear();
    ScanCodeNext = false;
}

}  // namespace host

unsigned char ReadKey() {
    host::PresentNow();
    host::CheckPendingSignal();
    uint8_t code = host::NextCode();
    bool scanCode = host::ScanCodeNext;
    host::ScanCodeNext = !scanCode && code == 0;
    // With break checking on, Ctrl-C ends the program as an interrupt would.
    if (!scanCode && code == 3 && host::Console().BreakChecking) EndProcess(130);
    return code;
}

void FlushTypeAhead() {
    host::PresentNow();
    host::CheckPendingSignal();
    if (hostcontrol::TestHost* test = host::CurrentTestHost())
        test->BeforeFlush();
    else if (host::TerminalRunning())
        host::DrainTerminalInput();
    host::ResetKeyboard();
}

namespace hostcontrol {

void PushTypeAhead(uint8_t code) { host::TypeAhead.push_back(code); }

}  // namespace hostcontrol
