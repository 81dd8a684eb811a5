#include "target/TargetSelection.h"

#include "console/LineEditor.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"

void PromptTarget() {
    if (State.SameFileAgain == 0 && State.QuitChosen == 0) ClearRow(3);
    ClearRow(8);
    ClearRow(10);
    ClearRow(12);
    if (State.SameFileAgain == 1) {
        ClearRow(2);
        WriteText("Enter the file to copy FROM: ");
        WriteToRowEnd(State.SourcePath);
    }
    PlaceCursor(1, 3);
    SetCursorShape(1);
    WriteText("Enter the file to copy   TO:  [Esc to quit]");
    PlaceCursor(30, 3);
    FlushKeyboard();
    EditLine();
    if (State.LastKey == EscKey) QuitProgram();
    State.TargetPath.Set(State.EditBuffer);
    SetCursorShape(0);

    if (State.EditBuffer.At(1) == EnterKey)
        State.TargetPath.Set(State.SourcePath); // Enter alone: the very path of the source
    else
        State.TargetPath.Set(ExpandPath(State.TargetPath));
    // A bare drive or a directory ending with a backslash means the source's
    // name in that place.
    if ((State.TargetPath.Last() == '\\' && State.TargetPath.At(2) == ':') || State.TargetPath.Last() == ':') {
        State.TargetPath.Append(State.SourceName);
        State.TargetPath.Append(State.SourceExt);
    }
    State.TargetPath.Set(ExpandPath(State.TargetPath));
    ShortText<8> name;
    ShortText<4> ext;
    SplitPath(State.TargetPath, State.TargetDir, name, ext);
    State.TargetDriveLetter = State.TargetPath.At(1);

    PlaceCursor(30, 3);
    ClearToLineEnd();
    WriteToRowEnd(State.TargetPath);

    State.TargetDrive = static_cast<uint8_t>(State.TargetDriveLetter - 65);
    ProbeMedia();
    State.TargetDrive = static_cast<uint8_t>(State.TargetDrive + 1);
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
