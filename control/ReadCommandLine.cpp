#include "common/CopyState.h"
#include "control/MainDriver.h"
#include "platform/Platform.h"
#include "source/SourceSelection.h"

void ReadCommandLine() {
    // Ctrl-C and Ctrl-Break become the key 3 instead of ending the program.
    SetBreakChecking(false);
    State.SourcePreset = 0;
    SetTextColour(7);
    SetBackgroundColour(0);
    if (ArgumentCount() == 1) {
        Text255 full = ExpandPath(ArgumentText(1));
        if (PathFits(full) == 0) {
            // Never cut to another name: the source prompt says so and asks.
            State.EditBuffer.Set(full);
            State.PresetTooLong = 1;
            return;
        }
        State.SourcePath.Set(full);
        SplitPath(State.SourcePath, State.SourceDir, State.SourceName, State.SourceExt);
        State.SourcePreset = 1;
    }
}
