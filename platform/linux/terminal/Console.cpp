// The text console on Linux: the window, cursor and colour rules are the
// shared ones (platform/common/ConsoleWindow.cpp); here they write into the
// video memory that the adapter shows, and the terminal follows.
#include <vector>

#include "platform/common/ConsoleWindow.h"
#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

bool Changed = true;

// The cell whose writes a test follows, and what was written there in turn.
int TracedColumn = 0, TracedRow = 0;
std::vector<uint8_t> Traced;

uint8_t* CellAt(int column, int row) {
    return ShownMemory() + (row - 1) * ScreenColumns * 2 + (column - 1) * 2;
}

}  // namespace

ConsoleState& Console() { return consolewindow::Console; }
void MarkScreenChanged() { Changed = true; }
bool ScreenChanged() { return Changed; }
void ClearScreenChanged() { Changed = false; }

void InitialiseConsole() {
    uint8_t mode = BiosVideoMode();
    if (mode > 3 && mode != 7) SetVideoMode(3);
    ConsoleState& s = Console();
    s.Left = 1;
    s.Top = 1;
    s.Right = ScreenColumns;
    s.Bottom = ScreenRows;
    s.Attribute = CellAt(s.Column, s.Row)[1] & 0x7F;
    s.StartupAttribute = s.Attribute;
    s.BreakChecking = 1;
    MarkScreenChanged();
}

}  // namespace host

namespace consolewindow {

uint8_t CellCharacter(int column, int row) { return host::CellAt(column, row)[0]; }
uint8_t CellAttribute(int column, int row) { return host::CellAt(column, row)[1]; }

void PutCell(int column, int row, uint8_t c, uint8_t attribute) {
    uint8_t* cell = host::CellAt(column, row);
    cell[0] = c;
    cell[1] = attribute;
}

void CharacterWritten(int column, int row, uint8_t c) {
    if (column == host::TracedColumn && row == host::TracedRow) host::Traced.push_back(c);
}

void Bell() {
    if (hostcontrol::TestHost* test = host::CurrentTestHost())
        test->Bell();
    else
        host::TerminalBell();
}

void Written() {
    host::MarkScreenChanged();
    host::PresentIfDue();
}

void CursorMoved() { host::MarkScreenChanged(); }

}  // namespace consolewindow

void SetBreakChecking(bool on) { host::Console().BreakChecking = on ? 1 : 0; }

namespace hostcontrol {

void ResetConsole() {
    host::ResetBios();
    host::ClearVideoMemories();
    host::Console() = host::ConsoleState{};
    host::ResetKeyboard();
    host::MarkScreenChanged();
    TraceCell(0, 0);
}

void TraceCell(int column, int row) {
    host::TracedColumn = column;
    host::TracedRow = row;
    host::Traced.clear();
}

std::vector<uint8_t> TracedCell() { return host::Traced; }

int CursorScreenColumn() { return host::Console().Column; }
int CursorScreenRow() { return host::Console().Row; }
uint8_t CurrentAttribute() { return host::Console().Attribute; }

}  // namespace hostcontrol
