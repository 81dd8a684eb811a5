#include "common/CopyState.h"
#include "control/MainDriver.h"
#include "platform/Platform.h"

void ReadCommandLine() {
    State.QuitChosen = 0;
    // Ctrl-C and Ctrl-Break become the key 3 instead of ending the program.
    SetBreakChecking(false);
    State.SourcePreset = 0;
    SetTextColour(7);
    SetBackgroundColour(0);
    if (ArgumentCount() == 1) {
        State.SourcePath.Set(ExpandPath(ArgumentText(1)));
        SplitPath(State.SourcePath, State.SourceDir, State.SourceName, State.SourceExt);
        State.SourcePreset = 1;
    }
}
