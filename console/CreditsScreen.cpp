// The credits screen that every ordinary end of the program shows: a thank-you
// line, a short paragraph and the framed contact block.
#include "console/CreditsScreen.h"

#include "console/BoxDrawing.h"
#include "console/IdentityTexts.h"
#include "console/ScreenPrimitives.h"
#include "common/CopyState.h"
#include "engine/ReadSource.h"
#include "platform/Platform.h"

namespace {

// Follows the program's name on row 3 (65 characters).
constexpr const char* HowItIsMade = " was written in C++ and is given away free to all who can use it.";

// Rows 5 to 9, from column 1: four lines of 79 characters and one of 66, so
// that none reaches the last column and wraps.
constexpr const char* Paragraph[5] = {
    "Our thanks go to a friend of the project, who has kindly allowed us to use some",
    "of that friend's own code in this program. If you like the program, and find it",
    "of use, please support it: share it, pass it on, and tell us what you think. Do",
    "send us your questions, reports of problems and suggestions for later versions,",
    "we shall always be glad to hear from you. Here is how to reach us:",
};

}  // namespace

void ShowCredits() {
    SetWindow(1, 1, 80, 25);
    ReleaseImage();
    ClearWindow();

    ShowCentredLine("Thank you for using ", UnscrambleText(Identity.ProgramName), "", 2);
    ShowCentredLine(UnscrambleText(Identity.ProgramName), HowItIsMade, "", 3);
    WriteLineEnd(); // to column 1 of row 5
    for (const char* line : Paragraph) {
        WriteText(line);
        WriteLineEnd();
    }

    SlideInText(Join(UnscrambleText(Identity.ContactLine1A), UnscrambleText(Identity.ContactLine1B)),
                11);
    SlideInText(UnscrambleText(Identity.ContactLine2), 13);
    SlideInText(Join(UnscrambleText(Identity.ContactLine3A), " ",
                     UnscrambleText(Identity.ContactLine3B)),
                15);
    SlideInText(UnscrambleText(Identity.ContactLine4), 17);
    SlideInText(Join(UnscrambleText(Identity.ProgramName), " ", UnscrambleText(Identity.VersionText)),
                19);
    SlideInText(Join(UnscrambleText(Identity.NoticeText), " ", UnscrambleText(Identity.YearText)), 21);
    DrawBox(26, 10, 55, 22);

    WriteLineEnd(); // to column 1 of row 22, where the shell's prompt will stand
    SetCursorShape(1);
    RestoreStartupAttribute();
}
