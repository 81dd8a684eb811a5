#include "source/SourceSelection.h"

#include "console/LineEditor.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "platform/Platform.h"
#include "console/KeyPrompt.h"
#include "source/ExistenceProbes.h"
#include "source/SourceInspection.h"

namespace {

// The source's drive, 0-based (A = 0), from its full path ("A:\...").
uint8_t SourceDriveIndex() {
    unsigned char letter = State.SourcePath.At(1);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<unsigned char>(letter - 32);
    return static_cast<uint8_t>(letter - 'A');
}

}  // namespace

uint8_t PathFits(TextRef path) {
    if (path.Length > State.SourcePath.Cap()) return 0;
    int dir = 0;
    for (int i = 0; i < path.Length; ++i)
        if (path.Chars[i] == '\\' || path.Chars[i] == ':') dir = i + 1;
    // dir counts the characters up to and including the last separator: 5 for C:\A\B.TXT, so the
    // separator needs room in SourceDir too.
    return dir <= State.SourceDir.Cap() ? 1 : 0;
}

void ShowSourceLine(TextRef path) {
    WriteText("Enter the file to copy FROM: ");
    WriteToRowEnd(path);
}

void ReportNameTooLong(TextRef path) {
    SetCursorShape(0);
    ClearRow(9);
    ReportAndWait("Name too long: ", path);
}

void PromptSource() {
    for (;;) {
        ClearWindow();
        PlaceCursor(1, 2);
        // A preset is neither expanded nor split here, so State.SourceDir must already match it:
        // CheckSourcePath reads both.
        if (State.SourcePreset == 1) {
            ShowSourceLine(State.SourcePath);
            break;
        }
        if (State.PresetTooLong == 1) {
            // The name from the command line did not fit: said once, then asked.
            State.PresetTooLong = 0;
            ShowSourceLine(State.EditBuffer);
            ReportNameTooLong(State.EditBuffer);
            continue;
        }
        WriteText("Enter the file to copy FROM:  [Esc to quit]");
        PlaceCursor(30, 2);
        FlushKeyboard();
        SetCursorShape(1);
        EditLine();
        WriteLineEnd();
        Text255 full = ExpandPath(State.EditBuffer);
        PlaceCursor(30, 2);
        ClearToLineEnd();
        WriteToRowEnd(full);
        // Measured before anything is stored, so a refused name leaves State.SourcePath and its
        // parts as they were.
        if (PathFits(full) == 0) {
            ReportNameTooLong(full);
            continue;
        }
        State.SourcePath.Set(full);
        SplitPath(State.SourcePath, State.SourceDir, State.SourceName, State.SourceExt);
        break;
    }
    SetCursorShape(0);
}

void CheckSourcePath() {
    SetCursorShape(0);
    if (IsDeviceName(State.SourcePath) == 1) {
        // A device has no bytes of a file to copy (NUL would read as an
        // empty file): never a source.
        ReportUnreadableSource();
    } else if (!DirExists(State.SourceDir)) {
        // A medium the platform could not reach is named with its reason,
        // as on the target side.
        Text255 trouble = DriveTrouble(SourceDriveIndex());
        if (!trouble.Empty()) {
            ReportLinesAndWait(trouble, 9);
            State.SourcePreset = 0;
            SetCursorShape(1);
            return;
        }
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
