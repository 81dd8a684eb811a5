// The title banner on screen rows 1 to 7, the working window below it, and the
// help text shown when no source came on the command line.
#include "console/TitleScreen.h"

#include "console/BoxDrawing.h"
#include "console/IdentityTexts.h"
#include "console/KeyPrompt.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "common/QuitProgram.h"
#include "platform/Platform.h"

namespace {

constexpr const char* HelpIndent = "     ";

// Help lines 2 to 7 and 9 to 10 (window rows 3 to 8 and 10 to 11); lines 1
// and 8 carry the program's name and are put together in ShowHelp.
constexpr const char* HelpMiddle[6] = {
    "     the * SAME DRIVE *. By reading the whole file into RAM, if possible,",
    "     then copying it back out after changing disks, a lot of shuffling is",
    "     avoided. It can also be used as an  ordinary copy program, say  from",
    "     A: to B:, or C: to A:. When you are prompted for the file to copy TO",
    "     pressing [ Enter ] defaults to whatever you typed in as the file you",
    "     are  copying FROM. Use this when  copying a file to the same  drive.",
};
constexpr const char* HelpEnd[2] = {
    "     the option of making another copy of the  same file, copying another",
    "     file, or quitting. Pressing [Esc] at most prompts will quit as well.",
};

void WriteLine(TextRef text) {
    WriteText(text);
    WriteLineEnd();
}

void ShowHelp() {
    PlaceCursor(1, 2);
    WriteText(HelpIndent);
    WriteText(UnscrambleText(Identity.ProgramName));
    WriteLine(" was designed to copy a file from one disk to another disk in");
    for (const char* line : HelpMiddle) WriteLine(line);
    WriteText(HelpIndent);
    WriteText(UnscrambleText(Identity.ProgramName));
    WriteLine("  can create any # of nested directories.  You are then given");
    for (const char* line : HelpEnd) WriteLine(line);

    ShowCentred(UnscrambleText(Identity.ProgramName), " copies all file attributes (A,H,S,R)", "",
                14);
    ShowCentred("and duplicates the date and time stamp of the original file.", "", "", 15);
}

}  // namespace

void ShowTitle() {
    ClearWindow(); // still the whole screen
    SetWindow(1, 1, 80, 7);
    SetCursorShape(0);
    ShowCentred(UnscrambleText(Identity.ProgramName), "  ", UnscrambleText(Identity.VersionText), 3);
    ShowCentred(UnscrambleText(Identity.NoticeText), " ", UnscrambleText(Identity.YearText), 4);
    ShowCentred(UnscrambleText(Identity.ContactLine1B), "", "", 5);
    DrawBox(1, 1, 80, 7);

    SetWindow(1, 8, 80, 25);
    ClearWindow();
    if (State.SourcePreset == 1) return; // straight on, cursor still hidden

    ShowHelp();
    ReadAnswerKey();
    ClearWindow();
    SetCursorShape(1);
}
