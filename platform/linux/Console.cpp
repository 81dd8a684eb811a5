// The text console: window, cursor, colours and writing with wrap and scroll,
// all on the video memory that the adapter shows.
#include <vector>

#include "platform/linux/ConsoleState.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/HostInternals.h"
#include "platform/Platform.h"

namespace host {
namespace {

// Window edges and cursor are both held in screen coordinates counted from 1; the public cursor
// calls translate to and from the window.
ConsoleState State;
bool Changed = true;

// The cell whose writes a test follows, and what was written there in turn.
int TracedColumn = 0, TracedRow = 0;
std::vector<uint8_t> Traced;

// A cell is two bytes, character then attribute. With 80 columns, column 3 of row 2 is at offset
// 160 + 4 = 164. Nothing is range-checked, so callers must pass a position on the screen.
uint8_t* CellAt(int column, int row) {
    return ShownMemory() + (row - 1) * ScreenColumns * 2 + (column - 1) * 2;
}

void Put(int column, int row, uint8_t c, uint8_t attribute) {
    uint8_t* cell = CellAt(column, row);
    cell[0] = c;
    cell[1] = attribute;
}

// The window's rows move up by one; the new last row is blank.
void ScrollUp() {
    ConsoleState& s = State;
    // Going from the top down, each row is read before it is overwritten. Columns outside the
    // window stay put.
    for (int row = s.Top; row < s.Bottom; ++row)
        for (int column = s.Left; column <= s.Right; ++column) {
            const uint8_t* below = CellAt(column, row + 1);
            Put(column, row, below[0], below[1]);
        }
    for (int column = s.Left; column <= s.Right; ++column) Put(column, s.Bottom, ' ', s.Attribute);
}

// The column is kept; on the window's last row the text moves instead of the cursor.
void LineFeed() {
    if (State.Row < State.Bottom)
        ++State.Row;
    else
        ScrollUp();
}

void Bell() {
    if (hostcontrol::TestHost* test = CurrentTestHost())
        test->Bell();
    else
        TerminalBell();
}

// Changes memory and cursor without marking the screen changed; callers follow a run of these with
// Written.
void Emit(unsigned char c) {
    ConsoleState& s = State;
    switch (c) {
        case 7: Bell(); return;
        case 8:
            // Backspace only moves the cursor: it erases nothing and stops at the window's left
            // edge.
            if (s.Column > s.Left) --s.Column;
            return;
        case 10: LineFeed(); return;
        case 13: s.Column = s.Left; return;
        default:
            Put(s.Column, s.Row, c, s.Attribute);
            // Recorded here and not in Put, so that scrolling and clearing leave no trace.
            if (s.Column == TracedColumn && s.Row == TracedRow) Traced.push_back(c);
            // Writing the last column wraps at once, as the PC's console does.
            if (++s.Column > s.Right) {
                // After the bottom right cell this scrolls at once, so in a window of several rows
                // the character just written ends up one row higher.
                s.Column = s.Left;
                LineFeed();
            }
    }
}

void Written() {
    MarkScreenChanged();
    PresentIfDue();
}

}  // namespace

ConsoleState& Console() { return State; }
void MarkScreenChanged() { Changed = true; }
bool ScreenChanged() { return Changed; }
void ClearScreenChanged() { Changed = false; }

void InitialiseConsole() {
    uint8_t mode = BiosVideoMode();
    // Text modes 0 to 3 and 7 are kept; the switch comes before the attribute is read from the
    // shown memory.
    if (mode > 3 && mode != 7) SetVideoMode(3);
    ConsoleState& s = State;
    s.Left = 1;
    s.Top = 1;
    s.Right = ScreenColumns;
    s.Bottom = ScreenRows;
    // Takes over the colours found under the cursor without the blink bit: 0x87 becomes 0x07.
    s.Attribute = CellAt(s.Column, s.Row)[1] & 0x7F;
    s.StartupAttribute = s.Attribute;
    s.BreakChecking = true;
    MarkScreenChanged();
}

}  // namespace host

// Edges that are off the screen or crossed are ignored as a whole, leaving window and cursor
// alone. Otherwise the cursor goes to the new top left corner and the cells keep their contents.
void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left < 1 || top < 1 || right > host::ScreenColumns || bottom > host::ScreenRows) return;
    if (left > right || top > bottom) return;
    host::ConsoleState& s = host::Console();
    s.Left = left;
    s.Top = top;
    s.Right = right;
    s.Bottom = bottom;
    s.Column = left;
    s.Row = top;
    host::MarkScreenChanged();
}

void ClearWindow() {
    host::ConsoleState& s = host::Console();
    for (int row = s.Top; row <= s.Bottom; ++row)
        for (int column = s.Left; column <= s.Right; ++column) host::Put(column, row, ' ', s.Attribute);
    s.Column = s.Left;
    s.Row = s.Top;
    host::Written();
}

// Writes cells directly rather than through Emit, so the cursor stays and filling the last column
// neither wraps nor scrolls.
void ClearToLineEnd() {
    host::ConsoleState& s = host::Console();
    for (int column = s.Column; column <= s.Right; ++column) host::Put(column, s.Row, ' ', s.Attribute);
    host::Written();
}

// Positions count from 1 inside the window: with the left edge at 10, column 5 is screen column
// 14. One outside the window leaves the cursor where it was.
void PlaceCursor(uint8_t column, uint8_t row) {
    host::ConsoleState& s = host::Console();
    int x = s.Left + column - 1;
    int y = s.Top + row - 1;
    if (column < 1 || row < 1 || x > s.Right || y > s.Bottom) return;
    s.Column = x;
    s.Row = y;
    host::MarkScreenChanged();
}

uint8_t CursorColumn() {
    const host::ConsoleState& s = host::Console();
    return static_cast<uint8_t>(s.Column - s.Left + 1);
}

uint8_t CursorRow() {
    const host::ConsoleState& s = host::Console();
    return static_cast<uint8_t>(s.Row - s.Top + 1);
}

void SetTextColour(uint8_t colour) {
    host::ConsoleState& s = host::Console();
    uint8_t blink = colour > 15 ? 0x80 : 0x00;
    // Keeps the background. Colour 20 over attribute 0x17 gives 0x10 | 0x80 | 0x04 = 0x94,
    // blinking.
    s.Attribute = static_cast<uint8_t>((s.Attribute & 0x70) | blink | (colour & 0x0F));
}

void SetBackgroundColour(uint8_t colour) {
    host::ConsoleState& s = host::Console();
    // Keeps blink and text colour; only three bits fit, so 9 acts as 1.
    s.Attribute = static_cast<uint8_t>((s.Attribute & 0x8F) | ((colour & 0x07) << 4));
}

void RestoreStartupAttribute() {
    host::ConsoleState& s = host::Console();
    s.Attribute = s.StartupAttribute;
}

uint8_t TextAttribute() { return host::Console().Attribute; }

void WriteChar(unsigned char c) {
    host::Emit(c);
    host::Written();
}

// The screen is marked and presented once, after the whole text.
void WriteText(TextRef text) {
    for (int i = 0; i < text.Length; ++i) host::Emit(text.Chars[i]);
    host::Written();
}

void WriteLineEnd() {
    // Both codes are needed, as a line feed alone keeps the column.
    host::Emit(13);
    host::Emit(10);
    host::Written();
}

void SetBreakChecking(bool on) { host::Console().BreakChecking = on; }

namespace hostcontrol {

// The fresh state discards window, cursor and colours; InitialiseConsole sets up the full-screen
// window and start-up attribute again.
void ResetConsole() {
    host::ResetBios();
    host::ClearVideoMemories();
    host::Console() = host::ConsoleState{};
    host::ResetKeyboard();
    host::MarkScreenChanged();
    TraceCell(0, 0);
}

// Cells count from 1, so 0, 0 matches none and turns tracing off. Each call drops what was
// recorded before.
void TraceCell(int column, int row) {
    host::TracedColumn = column;
    host::TracedRow = row;
    host::Traced.clear();
}

std::vector<uint8_t> TracedCell() { return host::Traced; }

// Screen coordinates, unlike CursorColumn and CursorRow, which count from the window's corner.
int CursorScreenColumn() { return host::Console().Column; }
int CursorScreenRow() { return host::Console().Row; }
uint8_t CurrentAttribute() { return host::Console().Attribute; }

}  // namespace hostcontrol
