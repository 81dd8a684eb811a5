// The text console on the PC's own screen: the shared window, wrap and scroll
// rules (platform/common/ConsoleWindow.cpp) writing straight into the video
// memory that the adapter shows, with the BIOS cursor kept at the console's
// cursor. Keys come from the BIOS keyboard (int 16h), waits from the BIOS
// tick count.
//
// The test build (DHTEST.COM) differs only in its keyboard and its record of
// the screen: see "The test build's keyboard" below.
#include "platform/common/ConsoleWindow.h"
#include "platform/dos/Dos.h"

namespace dos {
namespace {

constexpr int Columns = consolewindow::Columns;
constexpr int Rows = consolewindow::Rows;

// The window, cursor and attributes are the shared console's; this side
// keeps where the cells are and the cursor type to give back at the end.
consolewindow::State& State = consolewindow::Console;
uint16_t Segment; // 0 before the console started: nowhere to write
uint16_t StartupCursorType;

uint8_t ScanCodeNext;

uint16_t CellOffset(int column, int row) { return static_cast<uint16_t>(((row - 1) * Columns + column - 1) * 2); }

uint16_t ShownSegment() { return (BiosEquipmentByte() & 0x30) == 0x30 ? 0xB000 : 0xB800; }

#ifdef DISKHOP_TEST_BUILD
// The test build's keyboard: each key request takes the next byte of
// KEYS.TXT (read whole at start-up), and first appends the screen to
// SCREENS.TXT as 25 rows of 80 characters, each row ended by CR LF. An
// extended key is a 0 byte and its scan code, one key request: the screen is
// recorded before the 0 only. A flush between the two drops the scan code,
// as the keyboard's own flush does; the script's other bytes are keys typed
// when asked for, so nothing else is ever waiting to be flushed. When the
// script is used up every request is Esc; should the
// program go on asking (it never should), it ends after 50 of them with exit
// code 98, so that a run never waits for ever.
//
// Byte FFh (not as the scan code after a 0) asks the host to change the disk
// in drive A: before the next byte is taken: the program creates SWAP.REQ and
// waits, up to a minute, for the host to create SWAP.OK, which it removes.
// Before and after, it reads a sector from the middle of the disk through
// the BIOS (int 13h): an emulator that keeps an image file buffered then
// writes out what it holds of the old disk and reads the new one afresh.
unsigned char Script[256]; // the scenarios' scripts are far shorter
uint16_t ScriptLength;
uint16_t ScriptNext;
uint16_t PastEnd;

uint16_t OpenName(const char* name, uint16_t ax, uint16_t& handle) {
    Registers r = Fresh();
    r.ax = ax;
    r.dx = Near(name);
    uint16_t result = UnrecordedDos(r);
    handle = r.ax;
    return result;
}

void CloseName(uint16_t handle) {
    Registers r = Fresh();
    r.ax = 0x3E00;
    r.bx = handle;
    (void)UnrecordedDos(r);
}

void LoadScript() {
    uint16_t handle;
    if (OpenName("KEYS.TXT", 0x3D00, handle) != 0) return;
    Registers r = Fresh();
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = sizeof(Script);
    r.dx = Near(Script);
    if (UnrecordedDos(r) == 0) ScriptLength = r.ax;
    CloseName(handle);
}

void RecordScreen() {
    unsigned char* rows = Scratch;
    int n = 0;
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column <= Columns; ++column) rows[n++] = PeekFar(Segment, CellOffset(column, row));
        rows[n++] = 13;
        rows[n++] = 10;
    }
    uint16_t handle;
    if (OpenName("SCREENS.TXT", 0x3D01, handle) != 0 && OpenName("SCREENS.TXT", 0x3C00, handle) != 0) return;
    Registers r = Fresh();
    r.ax = 0x4202;
    r.bx = handle;
    (void)UnrecordedDos(r);
    r = Fresh();
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(n);
    r.dx = Near(rows);
    (void)UnrecordedDos(r);
    CloseName(handle);
}

bool Present(const char* name) {
    uint16_t handle;
    if (OpenName(name, 0x3D00, handle) != 0) return false;
    CloseName(handle);
    return true;
}

void ReadMiddleSector() {
    Registers r = Fresh();
    r.ax = 0x0201;
    r.cx = 40 << 8 | 1; // cylinder 40, sector 1
    r.dx = 0x0000;      // head 0, drive A:
    r.bx = Near(Scratch);
    CallDiskBios(&r);
}

void WaitForDiskSwap() {
    ReadMiddleSector();
    uint16_t handle;
    if (OpenName("SWAP.REQ", 0x3C00, handle) == 0) CloseName(handle);
    for (int wait = 0; wait < 600 && !Present("SWAP.OK"); ++wait) Delay(100);
    Registers r = Fresh();
    r.ax = 0x4100;
    r.dx = Near("SWAP.OK");
    (void)UnrecordedDos(r);
    r = Fresh();
    r.ax = 0x0D00; // nothing of the old disk stays in DOS's buffers
    UnrecordedDos(r);
    ReadMiddleSector();
}

uint8_t NextCode() {
    if (!ScanCodeNext) RecordScreen();
    while (ScriptNext < ScriptLength) {
        uint8_t code = Script[ScriptNext++];
        if (code == 0xFF && !ScanCodeNext) {
            WaitForDiskSwap();
            continue;
        }
        return code;
    }
    if (++PastEnd > 50) EndProcess(98);
    return 27;
}

void FlushKeys() {
    if (ScanCodeNext && ScriptNext < ScriptLength) ++ScriptNext;
}

#else

// The scan code of an extended key whose 0 has been read. A flush drops it
// with the rest of the type-ahead: the half of a key that answered one
// prompt (or was ignored by it) never answers the next one.
int PendingScanCode = -1;

uint8_t Enhanced() { return (PeekFar(0x40, 0x96) & 0x10) != 0; }

void LoadScript() {}

uint8_t NextCode() {
    if (PendingScanCode >= 0) {
        uint8_t code = static_cast<uint8_t>(PendingScanCode);
        PendingScanCode = -1;
        return code;
    }
    for (;;) {
        Registers r = Fresh();
        r.ax = Enhanced() ? 0x1000 : 0x0000;
        CallKeyboard(&r);
        uint8_t ascii = static_cast<uint8_t>(r.ax & 0xFF);
        uint8_t scan = static_cast<uint8_t>(r.ax >> 8);
        if (r.ax == 0) return 3; // Ctrl-Break: as Ctrl-C
        // Grey keys of an enhanced keyboard come with E0h instead of 0.
        if (ascii == 0 || (ascii == 0xE0 && scan != 0)) {
            PendingScanCode = scan;
            return 0;
        }
        return ascii;
    }
}

void FlushKeys() {
    PendingScanCode = -1;
    Registers r = Fresh();
    r.ax = 0x0C00;
    CallDos(&r);
}

#endif

}  // namespace

void StartConsole() {
    uint8_t mode = BiosVideoMode();
    if (mode > 3 && mode != 7) {
        Registers r = Fresh();
        r.ax = 0x0003;
        CallVideo(&r);
    }
    Segment = ShownSegment();
    State.Left = 1;
    State.Top = 1;
    State.Right = Columns;
    State.Bottom = Rows;
    Registers r = Fresh();
    r.ax = 0x0300;
    CallVideo(&r);
    StartupCursorType = r.cx;
    int row = (r.dx >> 8) + 1, column = (r.dx & 0xFF) + 1;
    State.Row = row >= 1 && row <= Rows ? row : 1;
    State.Column = column >= 1 && column <= Columns ? column : 1;
    State.Attribute = PeekFar(Segment, static_cast<uint16_t>(CellOffset(State.Column, State.Row) + 1)) & 0x7F;
    State.StartupAttribute = State.Attribute;
    State.BreakChecking = 1;
    LoadScript();
}

// The cursor as it was at start, at the console's cursor on a line of its
// own, for the prompt that comes next.
void EndConsole() {
    if (Segment == 0) return;
    if (State.Column != 1)
        WriteLineEnd();
    else
        consolewindow::Written();
    Registers r = Fresh();
    r.ax = 0x0100;
    r.cx = StartupCursorType;
    CallVideo(&r);
}

}  // namespace dos

namespace consolewindow {

uint8_t CellCharacter(int column, int row) { return dos::PeekFar(dos::Segment, dos::CellOffset(column, row)); }
uint8_t CellAttribute(int column, int row) {
    return dos::PeekFar(dos::Segment, static_cast<uint16_t>(dos::CellOffset(column, row) + 1));
}

void PutCell(int column, int row, uint8_t c, uint8_t attribute) {
    if (dos::Segment == 0) return;
    uint16_t offset = dos::CellOffset(column, row);
    dos::PokeFar(dos::Segment, offset, c);
    dos::PokeFar(dos::Segment, static_cast<uint16_t>(offset + 1), attribute);
}

void CharacterWritten(int, int, uint8_t) {}

void Bell() {
    Registers r = dos::Fresh();
    r.ax = 0x0E07;
    CallVideo(&r);
}

// The BIOS cursor follows the console's.
void Written() {
    Registers r = dos::Fresh();
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = static_cast<uint16_t>((dos::State.Row - 1) << 8 | (dos::State.Column - 1));
    CallVideo(&r);
}

void CursorMoved() { Written(); }

}  // namespace consolewindow

unsigned char ReadKey() {
    uint8_t code = dos::NextCode();
    bool scanCode = dos::ScanCodeNext;
    dos::ScanCodeNext = !scanCode && code == 0;
    // With break checking on, Ctrl-C ends the program as an interrupt would.
    if (!scanCode && code == 3 && dos::State.BreakChecking) EndProcess(130);
    return code;
}

void FlushTypeAhead() {
    dos::FlushKeys();
    dos::ScanCodeNext = 0;
}

// Also the system's own setting (AX 3301h): with it off, DOS does not look
// for Ctrl-C during disk and file calls either. The setting found at start
// is put back at the end.
void SetBreakChecking(bool on) {
    dos::State.BreakChecking = on ? 1 : 0;
    Registers r = dos::Fresh();
    r.ax = 0x3301;
    r.dx = on ? 1 : 0;
    CallDos(&r);
}

// By the BIOS tick count at 0040:006C (18.2 a second), halting between
// ticks. int 15h AH 86h is not used: BIOSes differ in it, and under dosbox
// its wait disturbs memory while the data segments have 4 GiB limits.
void Delay(uint16_t milliseconds) {
    uint32_t ticks = (static_cast<uint32_t>(milliseconds) * 182 + 9999) / 10000;
    uint8_t last = dos::PeekFar(0x40, 0x6C);
    while (ticks > 0) {
        asm volatile("sti\n\thlt" ::: "memory");
        uint8_t now = dos::PeekFar(0x40, 0x6C);
        if (now != last) {
            last = now;
            --ticks;
        }
    }
}

// DOS has no place beside the screen for progress: the spinner on row 9 says it.
void ShowProgress(const ShortText<79>&, int32_t) {}
