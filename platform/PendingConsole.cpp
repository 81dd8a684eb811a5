// Temporary stand-ins for the console, terminal and process services while
// they are being written. Each one goes when its real definition comes.
#include <cstdio>
#include <cstdlib>

#include "platform/HostControl.h"
#include "platform/HostInternals.h"
#include "platform/Platform.h"

// std::exit flushes the stdio streams and does not come back, as the [[noreturn]] declaration in
// Platform.h demands.
void EndProcess(uint8_t code) { std::exit(code); }
void RuntimeError(uint16_t code, const char* place) {
    std::fprintf(stderr, "Runtime error %u at %s.\n", code, place);
    // The mask keeps the status within the eight bits that a POSIX parent sees: 103 and 203 pass
    // unchanged, 300 comes out as 44.
    std::exit(code & 0xFF);
}
void Watch(uint16_t result, const char* place) {
    // A nonzero result never returns from here, so the statement after a Watch call may rely on
    // success.
    if (result != 0) RuntimeError(result, place);
}
uint8_t BiosEquipmentByte() { return 0; }
uint8_t BiosVideoMode() { return 3; }
void SetCursorType(uint8_t, uint8_t) {}
void PokeVideo(uint16_t, uint16_t, uint8_t) {}
void SetWindow(uint8_t, uint8_t, uint8_t, uint8_t) {}
void ClearWindow() {}
void ClearToLineEnd() {}
void PlaceCursor(uint8_t, uint8_t) {}
// Positions count from 1, so column 1 and row 1 together are the window's top-left corner,
// wherever PlaceCursor was sent.
uint8_t CursorColumn() { return 1; }
uint8_t CursorRow() { return 1; }
void SetTextColour(uint8_t) {}
void SetBackgroundColour(uint8_t) {}
void RestoreStartupAttribute() {}
uint8_t TextAttribute() { return 7; }
void WriteChar(unsigned char) {}
void WriteText(TextRef) {}
void WriteLineEnd() {}
// Returns at once with a nonzero code, so a caller never takes it for the 0 that announces a scan
// code.
unsigned char ReadKey() { return 27; }
void FlushTypeAhead() {}
void SetBreakChecking(bool) {}
void Delay(uint16_t) {}

namespace hostcontrol {
void ResetConsole() {}
// A space in the attribute that TextAttribute and CurrentAttribute report too: a blank screen,
// whatever was written.
Cell ScreenCell(int, int) { return Cell{32, 7}; }
Cell HiddenCell(int, int) { return Cell{0, 0}; }
int CursorScreenColumn() { return 1; }
int CursorScreenRow() { return 1; }
bool CursorVisible() { return true; }
uint16_t CursorTypeValue() { return 0x0607; }
uint8_t CurrentAttribute() { return 7; }
void SetBiosBytes(uint8_t, uint8_t) {}
void InstallTestHost(TestHost*) {}
void PushTypeAhead(uint8_t) {}
}  // namespace hostcontrol

namespace host {
void CheckPendingSignal() {}
void InstallSignalHandlers() {}
// True lets main go on to start the terminal; the error text stays untouched, since main prints it
// only on false.
bool TerminalUsable(std::string&) { return true; }
void StartTerminal() {}
void StopTerminal() {}
void PresentNow() {}
void PresentIfDue() {}
}  // namespace host
