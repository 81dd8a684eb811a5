#include "console/LineEditor.h"

#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "console/ScreenPrimitives.h"
#include "platform/Platform.h"

const unsigned char RefusedChars[42] = {
    1,  2,  3,  4,  5,  6,  7,                                  // control characters
    9,  10, 11, 12,                                             // tab, line feed, vertical tab, form feed
    14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,         // control characters
    28, 29, 30, 31,                                             // control characters
    32,                                                         // blank
    34,                                                         // quotation mark
    42, 43, 44,                                                 // * + ,
    47,                                                         // slash
    59, 60, 61, 62, 63,                                         // ; < = > ?
    91, 93,                                                     // [ ]
    124,                                                        // |
};

namespace {

// The path fields that take the result hold 79 characters; a longer name is
// not taken, so the text and its echo always agree.
constexpr int LongestName = 79;
// The echo never reaches column 80, where a written character would wrap
// onto the next row of the dialogue.
constexpr int LastEchoColumn = 79;

bool Refused(unsigned char key) {
    for (unsigned char refused : RefusedChars)
        if (refused == key) return true;
    return false;
}

// Characters the field shows in front of the cursor: from the first column
// up to the one before the last echo column, where the cursor then stands.
int FieldWidth(int firstColumn) {
    int width = LastEchoColumn - firstColumn;
    return width > 0 ? width : 0;
}

// Writes the end of the text that fits in front of the cursor, from the
// field's first column, and blanks the rest of the row. A name longer than
// the field scrolls: its first characters go out on the left.
void ShowField(uint8_t firstColumn, uint8_t row) {
    const int count = State.EditBuffer.Length();
    int width = FieldWidth(firstColumn);
    int first = count > width ? count - width : 0;
    PlaceCursor(firstColumn, row);
    for (int i = first + 1; i <= count; ++i) WriteChar(State.EditBuffer.At(i));
    ClearToLineEnd();
}

}  // namespace

void EditLine() {
    State.EditBuffer.Clear();
    const uint8_t firstColumn = CursorColumn();
    const uint8_t row = CursorRow();
    for (;;) {
        State.LastKey = ReadKey();
        // A cursor or function key arrives as 0 and then its scan code; the
        // editor has no use for either, so both are dropped.
        if (State.LastKey == 0) {
            (void)ReadKey();
            continue;
        }
        if (Refused(State.LastKey)) continue;
        if (State.LastKey == EscKey) QuitProgram();
        ClearToLineEnd();
        if (State.LastKey == BackspaceKey) {
            if (!State.EditBuffer.Empty()) {
                State.EditBuffer.Pop();
                if (State.EditBuffer.Length() >= FieldWidth(firstColumn)) {
                    ShowField(firstColumn, row); // still scrolled: the hidden part comes back
                } else {
                    WriteChar(8);
                    WriteChar(' ');
                    WriteChar(8);
                }
            }
            continue;
        }
        if (State.LastKey != EnterKey && State.EditBuffer.Length() >= LongestName) continue;
        State.EditBuffer.Push(State.LastKey);
        if (State.LastKey == EnterKey) {
            WriteChar(EnterKey);
            break;
        }
        if (State.EditBuffer.Length() > FieldWidth(firstColumn))
            ShowField(firstColumn, row);
        else
            WriteChar(State.LastKey);
    }
    // The Enter was stored like any key; it goes again unless it is all there
    // is, the lone carriage return that stands for Enter on an empty line.
    if (State.EditBuffer.Length() > 1) State.EditBuffer.Pop();
}
