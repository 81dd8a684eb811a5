#include "source/SourceSelection.h"

#include "console/LineEditor.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"

void PromptSource() {
    ClearWindow();
    PlaceCursor(1, 2);
    if (State.SourcePreset == 1) {
        WriteText("Enter the file to copy FROM: ");
        WriteToRowEnd(State.SourcePath);
    } else {
        WriteText("Enter the file to copy FROM:  [Esc to quit]");
        PlaceCursor(30, 2);
        FlushKeyboard();
        SetCursorShape(1);
        EditLine();
        WriteLineEnd();
        State.SourcePath.Set(State.EditBuffer);
        State.SourcePath.Set(ExpandPath(State.SourcePath));
        SplitPath(State.SourcePath, State.SourceDir, State.SourceName, State.SourceExt);
        PlaceCursor(30, 2);
        ClearToLineEnd();
        WriteToRowEnd(State.SourcePath);
    }
    SetCursorShape(0);
}

void CheckSourcePath() {
    SetCursorShape(0);
    if (!DirExists(State.SourceDir)) {
        ShowCentred(BellText(), "Path not found: ", State.SourceDir, 9);
        Delay(3000);
        State.SourcePreset = 0;
        ClearRow(9);
    } else if (!FileExists(State.SourcePath)) {
        ShowCentred(BellText(), "Can't find ", State.SourcePath, 9);
        Delay(3000);
        State.SourcePreset = 0;
        ClearRow(9);
    }
    SetCursorShape(1);
}
