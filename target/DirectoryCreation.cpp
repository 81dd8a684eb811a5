// Missing target directories: the question, then every missing level created
// from the root down, each shown for half a second.
#include "target/DirectoryCreation.h"

#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"
#include "source/ExistenceProbes.h"
#include "target/FieldFunctions.h"

namespace {

constexpr KeySet CreateAnswers{"\x1B" "NYny"};
constexpr unsigned char Backslash = '\\';

}  // namespace

void AskCreateDirs(TextRef directory) {
    State.CreateDirsWanted = 0;
    State.DirsCreated = 0;
    ShortText<67> dir{};
    dir.Set(directory);
    State.TargetDirExists = DirExists(directory) ? 1 : 0;
    if (State.TargetDirExists == 0) {
        ShowCentred(BellText(), dir, " does not exist.", 8);
        ShowCentred("Create it? [Y/N] [Esc]", "", "", 10);
        State.LastKey = AskKey(CreateAnswers);

        ShortText<80> message;
        message.Clear();
        if (State.LastKey == EscKey) QuitProgram();
        if (State.LastKey == 'Y' || State.LastKey == 'y') {
            if (dir.Last() == Backslash) dir.Pop();
            message.Set(Join("Creating ", dir));
            State.CreateDirsWanted = 1;
        }
        ShowCentred(message, "", "", 12);
    }
    // No pause: the "Creating " line shows only for a moment.
    ClearRow(8);
    ClearRow(10);
    ClearRow(12);
}

void CreateDirPath(uint8_t& createdFlag) {
    if (State.TargetDir.Last() == Backslash) State.TargetDir.Pop();
    ShortText<2> drive{};
    drive.Set(State.TargetDir);

    // Field 1 is the drive; fields 2 to N the directories from the root down.
    const uint8_t levels = static_cast<uint8_t>(STRCNTFN(State.TargetDir, "\\"));
    if (levels < 2) return; // the root: nothing to create

    ShortText<67> level{};
    level.Set(drive);
    for (int i = 2; i <= levels; ++i) {
        level.Set(Join(level, "\\", SPARTFN(State.TargetDir, "\\", static_cast<int16_t>(i))));
        State.TargetDirExists = DirExists(level) ? 1 : 0;
        if (State.TargetDirExists == 0) {
            State.IoStatus = MakeDirectory(level);
            if (State.IoStatus == 0) {
                createdFlag = 1;
                ShowCentred(level, " created", "", 8);
            } else {
                createdFlag = 0;
                ShowCentred(BellText(), "Could not create ", level, 8);
                ShowCentred("Aborting program now.", "", "", 10);
                State.CopyFailed = 1; // the run ends without the copy
                Delay(1000);
                QuitProgram();
            }
        }
        // Also for a level that was there already: row 8 then stays empty.
        Delay(500);
        ClearRow(8);
    }
}
