#include "target/TargetSelection.h"

#include "console/LineEditor.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"
#include "source/SourceSelection.h"

void PromptTarget() {
    // A new target: nothing has been agreed about a file at its name yet.
    State.ReplaceWanted = 0;
    Text255 full;
    for (;;) {
        if (State.SameFileAgain == 0) ClearRow(3);
        ClearRow(8);
        ClearRow(10);
        ClearRow(12);
        if (State.SameFileAgain == 1) {
            ClearRow(2);
            ShowSourceLine(State.SourcePath);
        }
        PlaceCursor(1, 3);
        SetCursorShape(1);
        WriteText("Enter the file to copy   TO:  [Esc to quit]");
        PlaceCursor(30, 3);
        FlushKeyboard();
        EditLine();
        if (State.LastKey == EscKey) QuitProgram();
        SetCursorShape(0);

        if (State.EditBuffer.At(1) == EnterKey)
            full.Set(State.SourcePath); // Enter alone: the very path of the source
        else
            full.Set(ExpandPath(State.EditBuffer));
        // A bare drive or a directory ending with a backslash means the
        // source's name in that place.
        if ((full.Last() == '\\' && full.At(2) == ':') || full.Last() == ':') {
            full.Append(State.SourceName);
            full.Append(State.SourceExt);
        }
        full.Set(ExpandPath(full));
        PlaceCursor(30, 3);
        ClearToLineEnd();
        WriteToRowEnd(full);
        if (PathFits(full) == 1) break;
        // Never cut to another name: said, and asked again.
        ReportNameTooLong(full);
        ClearRow(3);
    }
    State.TargetPath.Set(full);
    ShortText<8> name;
    ShortText<4> ext;
    SplitPath(State.TargetPath, State.TargetDir, name, ext);
    State.TargetDriveLetter = State.TargetPath.At(1);

    State.TargetDrive = static_cast<uint8_t>(State.TargetDriveLetter - 65);
    ProbeMedia();
}

void ProbeMedia() {
    State.FixedDisk = 0;
    // The buffer holds one 512-byte sector and the platform is told so: a
    // drive with larger sectors fails the read instead of overrunning it,
    // and counts as removable (the disk prompt is shown, nothing is lost).
    State.MediaStatus = AbsoluteRead(State.TargetDrive, 0, 1, State.BootSectorBuffer,
                                     sizeof(State.BootSectorBuffer));
    if (State.MediaStatus == 0) ClassifyMedia(State.BootSectorBuffer[21]);
}

void ClassifyMedia(uint8_t mediaDescriptor) {
    State.FixedDisk = mediaDescriptor == 0xF8 ? 1 : 0;
}
