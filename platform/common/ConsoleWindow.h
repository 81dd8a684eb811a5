// The console's rules, the same on every platform: the window, the cursor in
// it, the colours, and writing with wrap and scroll (ConsoleWindow.cpp). Each
// platform keeps the cells and gives the few hooks below.
#pragma once

#include <cstdint>

namespace consolewindow {

constexpr int Columns = 80;
constexpr int Rows = 25;

struct State {
    // Window corners, screen coordinates, 1-based and inclusive.
    int Left = 1, Top = 1, Right = Columns, Bottom = Rows;
    // Cursor, screen coordinates.
    int Column = 1, Row = 1;
    uint8_t Attribute = 0x07;
    uint8_t StartupAttribute = 0x07;
    uint8_t BreakChecking = 1;
};

// The one console (ConsoleWindow.cpp).
extern State Console;

// What each platform gives.
// A cell of the shown screen: its character and attribute.
uint8_t CellCharacter(int column, int row);
uint8_t CellAttribute(int column, int row);
void PutCell(int column, int row, uint8_t c, uint8_t attribute);
// A character written at the cursor (not a clear or a scroll).
void CharacterWritten(int column, int row, uint8_t c);
void Bell();
// Cells were written (and the cursor may have moved).
void Written();
// Only the cursor or the window moved.
void CursorMoved();

}  // namespace consolewindow
