#include "control/AfterCopyMenu.h"

#include "console/CreditsScreen.h"
#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "engine/ReadSource.h"
#include "platform/Platform.h"

namespace {

constexpr KeySet MenuKeys{"\x1b" "CMcm"};

void MenuItem(int16_t column, int16_t row, TextRef text) {
    WriteChar(PlaceCursorClamped(column, row));
    WriteText(text);
}

}  // namespace

unsigned char PlaceCursorClamped(int16_t column, int16_t row) {
    if (column > 79) column = 79;
    if (column < 1) column = 1;
    if (row > 25) row = 25;
    if (row < 1) row = 1;
    PlaceCursor(static_cast<uint8_t>(column + 1), static_cast<uint8_t>(row));
    return 8;
}

void AfterCopyMenu() {
    State.SameFileAgain = 0;
    State.ReplaceWanted = 0;
    ClearWindow();
    SetCursorShape(1);
    MenuItem(20, 3, "Make another copy: [M] \\");
    MenuItem(37, 4, "[Esc]");
    MenuItem(44, 4, ">");
    MenuItem(20, 5, "Copy another file: [C] /");
    PlaceCursor(45, 4);
    // A key that arrives as two codes is judged code by code: its 0 is
    // passed over and its scan code counts when it is a menu key, so Right
    // arrow (77, "M") makes another copy and F9 (67, "C") copies another file.
    const unsigned char key = AskKey(MenuKeys, true);
    if (key == 'M' || key == 'm') {
        State.SameFileAgain = 1;
        ClearWindow();
        return;
    }
    ReleaseImage();
    if (key == 'C' || key == 'c') {
        State.SourcePreset = 0;
        ClearWindow();
        return;
    }
    ShowCredits();
    EndProcess(0);
}
