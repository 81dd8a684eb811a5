// Key reading: the type-ahead buffer first, then the terminal or the test host.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/linux/drives/Drives.h"
#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

std::deque<uint8_t> TypeAhead;
// The scan code of an extended key whose 0 has been read. A flush drops it
// with the rest of the type-ahead: the half of a key that answered one
// prompt (or was ignored by it) never answers the next one.
int PendingScanCode = -1;
// The last code returned was the 0 of an extended key: the next one is its
// scan code, never a Ctrl-C.
bool ScanCodeNext = false;

uint8_t NextCode() {
    if (PendingScanCode >= 0) {
        uint8_t code = static_cast<uint8_t>(PendingScanCode);
        PendingScanCode = -1;
        return code;
    }
    if (!TypeAhead.empty()) {
        uint8_t code = TypeAhead.front();
        TypeAhead.pop_front();
        if (code == 0 && !TypeAhead.empty()) {
            PendingScanCode = TypeAhead.front();
            TypeAhead.pop_front();
        }
        return code;
    }
    if (hostcontrol::TestHost* test = CurrentTestHost()) {
        uint8_t code = test->NextKey();
        if (code == 0) PendingScanCode = test->ScanCodeAfterZero();
        return code;
    }
    if (!TerminalRunning()) {
        std::fputs("diskhop: a key was read with neither a terminal nor a test host\n", stderr);
        std::abort();
    }
    DosKey key = TerminalKey();
    if (key.Count == 2) PendingScanCode = key.Codes[1];
    return key.Codes[0];
}

}  // namespace

void ResetKeyboard() {
    TypeAhead.clear();
    PendingScanCode = -1;
    ScanCodeNext = false;
}

}  // namespace host

unsigned char ReadKey() {
    host::PresentNow();
    host::CheckPendingSignal();
    // The program waits for the user: a medium it mounted may be pulled now.
    if (host::TypeAhead.empty() && host::PendingScanCode < 0) host::LetGoOfMedia();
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
