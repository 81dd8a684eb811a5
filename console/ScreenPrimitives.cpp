#include "console/ScreenPrimitives.h"

#include "common/ImageBlock.h"
#include "platform/Platform.h"

namespace {

// Cells a text takes on the screen: the bell takes none.
int CellsOf(unsigned char c) { return c == BellChar ? 0 : 1; }

// Writes the text from the cursor, keeping to the cells before the right
// edge (column 80): writing into the last column would move the cursor to
// the next row, and on the window's last row scroll the whole dialogue.
void WriteWithin(TextRef text, int cellsLeft) {
    for (int i = 0; i < text.Length; ++i) {
        unsigned char c = text.Chars[i];
        int cells = CellsOf(c);
        if (cells > cellsLeft) break;
        cellsLeft -= cells;
        WriteChar(c);
    }
}

}  // namespace

void ClearRow(uint8_t row) {
    PlaceCursor(1, row);
    ClearToLineEnd();
}

void SetCursorShape(uint8_t mode) {
    uint16_t value;
    if (mode == 1)
        value = BiosVideoMode() == 7 ? 0x0C0D : 0x0607;
    else
        value = 0x2000; // bit 5 of the start line: no cursor
    SetCursorType(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF));
}

void FlushKeyboard() { FlushTypeAhead(); }

void ShowCentred(TextRef t1, TextRef t2, TextRef t3, uint8_t row) {
    Text255 all = Join(t1, t2, t3);
    int column = 40 - all.Length() / 2;
    if (column >= 1) {
        PlaceCursor(static_cast<uint8_t>(column), row);
        WriteText(all);
        return;
    }
    // A line of 80 characters or more: it stands from column 1 of its row,
    // cut to the 79 cells that keep the cursor on that row.
    PlaceCursor(1, row);
    WriteWithin(all, 79);
}

void ShowCentredLine(TextRef t1, TextRef t2, TextRef t3, uint8_t row) {
    ShowCentred(t1, t2, t3, row);
    WriteLineEnd();
}

Spinner StartSpinner(TextRef text) {
    ShowCentred(text, "", "", 9);
    return Spinner{CursorColumn(), CursorRow(), 1};
}

void TurnSpinner(Spinner& spinner) {
    PlaceCursor(spinner.Column, spinner.Row);
    WriteChar(SpinnerChars[spinner.Index]);
    spinner.Index = spinner.Index == 1 ? 2 : 1;
}

// Up to and with the row's last column: the cursor then stands at the start
// of the next row, and nothing is written there.
void WriteToRowEnd(TextRef text) { WriteWithin(text, 81 - CursorColumn()); }

void SlideInText(TextRef text, uint8_t row) {
    // Cut to 78 characters: the last one then lands at most in column 79, so
    // no write reaches the last column and wraps. An empty text draws nothing.
    ShortText<78> t;
    t.Len = 0;
    t.Set(text);
    int length = t.Length();
    int gap = 80 - length;
    for (int i = length; i >= 1; --i) {
        int k = (gap - 1) / 2 + i;
        ShortText<80> s;
        s.Len = 0;
        s.Push(t.At(i));
        for (int step = 0; step < k; ++step) {
            ShortText<80> widened;
            widened.Len = 0;
            widened.Push(' ');
            widened.Append(s);
            s = widened;
            PlaceCursor(1, row);
            WriteText(s);
        }
    }
}
