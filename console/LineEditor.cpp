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

bool Refused(unsigned char key) {
    for (unsigned char refused : RefusedChars)
        if (refused == key) return true;
    return false;
}

}  // namespace

void EditLine() {
    int count = 0;
    State.EditBuffer.Clear();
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
            if (count > 0) {
                State.EditBuffer.Pop();
                --count;
                WriteChar(8);
                WriteChar(' ');
                WriteChar(8);
            }
            continue;
        }
        if (State.LastKey != EnterKey && CursorColumn() >= 80) {
            // The row is full: a character echoed into the last column would
            // push the cursor onto the next row of the dialogue. It is not
            // taken, so the count and the text always agree.
            continue;
        }
        if (count == 0)
            State.EditBuffer.Set(CharText(State.LastKey));
        else
            State.EditBuffer.Push(State.LastKey);
        ++count;
        WriteChar(State.LastKey);
        if (State.LastKey == EnterKey) break;
    }
    // The Enter was stored like any key; it goes again unless it is all there
    // is, the lone carriage return that stands for Enter on an empty line.
    if (State.EditBuffer.Length() > 1) State.EditBuffer.Pop();
}
