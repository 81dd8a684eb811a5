// The console's window, cursor and colours, and writing with wrap and scroll,
// over the cells that each platform keeps.
#include "platform/common/ConsoleWindow.h"

#include "platform/Platform.h"

namespace consolewindow {

// Turns characters into cell writes and cursor moves inside a rectangular window. The procedures
// share this one state, whose corners and cursor are screen coordinates, while PlaceCursor,
// CursorColumn and CursorRow speak in window positions. Text passes through Emit, which stores
// cells with the platform's PutCell and scrolls when a line feed meets the bottom row. The public
// procedures call Written or CursorMoved once, after the state is final, so the platform sees the
// finished cursor position.
State Console;

namespace {

// The window's rows move up by one; the new last row is blank.
void ScrollUp() {
    State& s = Console;
    // Top to bottom, so each row is read before it is overwritten; a window of one row skips this
    // and is only blanked.
    for (int row = s.Top; row < s.Bottom; ++row)
        for (int column = s.Left; column <= s.Right; ++column)
            PutCell(column, row, CellCharacter(column, row + 1), CellAttribute(column, row + 1));
    for (int column = s.Left; column <= s.Right; ++column) PutCell(column, s.Bottom, ' ', s.Attribute);
}

void LineFeed() {
    if (Console.Row < Console.Bottom)
        ++Console.Row;
    else
        ScrollUp();
}

void Emit(unsigned char c) {
    State& s = Console;
    switch (c) {
        case 7: Bell(); return;
        case 8:
            // Backspace erases nothing and stops at the window's left edge.
            if (s.Column > s.Left) --s.Column;
            return;
        case 10: LineFeed(); return;
        case 13: s.Column = s.Left; return;
        default:
            PutCell(s.Column, s.Row, c, s.Attribute);
            CharacterWritten(s.Column, s.Row, c);
            // Writing the last column wraps at once, as the PC's console does.
            if (++s.Column > s.Right) {
                // With Right at 80, a character in column 80 gives 81, so the cursor returns to
                // Left; in the bottom right cell this also scrolls the window.
                s.Column = s.Left;
                LineFeed();
            }
    }
}

}  // namespace
}  // namespace consolewindow

using consolewindow::Console;

void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    // A rejected rectangle leaves the old window and cursor untouched.
    if (left < 1 || top < 1 || right > consolewindow::Columns || bottom > consolewindow::Rows) return;
    if (left > right || top > bottom) return;
    Console.Left = left;
    Console.Top = top;
    Console.Right = right;
    Console.Bottom = bottom;
    Console.Column = left;
    Console.Row = top;
    consolewindow::CursorMoved();
}

void ClearWindow() {
    for (int row = Console.Top; row <= Console.Bottom; ++row)
        for (int column = Console.Left; column <= Console.Right; ++column)
            consolewindow::PutCell(column, row, ' ', Console.Attribute);
    Console.Column = Console.Left;
    Console.Row = Console.Top;
    consolewindow::Written();
}

void ClearToLineEnd() {
    for (int column = Console.Column; column <= Console.Right; ++column)
        consolewindow::PutCell(column, Console.Row, ' ', Console.Attribute);
    consolewindow::Written();
}

void PlaceCursor(uint8_t column, uint8_t row) {
    // Left 10 and column 3 give 12; a position outside the window is ignored, not clamped.
    int x = Console.Left + column - 1;
    int y = Console.Top + row - 1;
    if (column < 1 || row < 1 || x > Console.Right || y > Console.Bottom) return;
    Console.Column = x;
    Console.Row = y;
    consolewindow::CursorMoved();
}

uint8_t CursorColumn() { return static_cast<uint8_t>(Console.Column - Console.Left + 1); }
uint8_t CursorRow() { return static_cast<uint8_t>(Console.Row - Console.Top + 1); }

void SetTextColour(uint8_t colour) {
    // Colours above 15 set the blink bit: 20 over attribute 0x17 gives 0x94, and a later colour of
    // 0 to 15 clears it.
    uint8_t blink = colour > 15 ? 0x80 : 0x00;
    Console.Attribute = static_cast<uint8_t>((Console.Attribute & 0x70) | blink | (colour & 0x0F));
}

void SetBackgroundColour(uint8_t colour) {
    // Keeps blink and text colour; only three bits count, so 9 acts as 1.
    Console.Attribute = static_cast<uint8_t>((Console.Attribute & 0x8F) | ((colour & 0x07) << 4));
}

void RestoreStartupAttribute() { Console.Attribute = Console.StartupAttribute; }
uint8_t TextAttribute() { return Console.Attribute; }

void WriteChar(unsigned char c) {
    consolewindow::Emit(c);
    consolewindow::Written();
}

void WriteText(TextRef text) {
    for (int i = 0; i < text.Length; ++i) consolewindow::Emit(text.Chars[i]);
    consolewindow::Written();
}

void WriteLineEnd() {
    consolewindow::Emit(13);
    consolewindow::Emit(10);
    consolewindow::Written();
}
