// Colours, the start-up attribute and the console's initialisation.
#include <gtest/gtest.h>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/linux/terminal/Terminal.h"
#include "platform/Platform.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

// Attributes hold the foreground in bits 0 to 3, the background in bits 4 to 6 and blink in bit 7.
struct ColourCase {
    uint8_t Before;
    uint8_t Colour;
    uint8_t After;
};

// For example 0x47 with colour 16: the foreground becomes 0, blink adds 0x80 and the background
// 0x40 stays, which gives 0xC0.
const ColourCase TextColours[] = {
    {0x07, 14, 0x0E}, {0x17, 0, 0x10},  {0x9F, 7, 0x17},  // blink cleared, background kept
    {0x07, 15, 0x0F}, {0x47, 16, 0xC0}, {0x07, 30, 0x8E}, // above 15: blink and colour mod 16
    {0x07, 255, 0x8F},
};

TEST(ConsoleColour, TextColourSetsTheForegroundAndTheBlinkBit) {
    for (const ColourCase& c : TextColours) {
        Harness h;
        SetBackgroundColour(static_cast<uint8_t>((c.Before >> 4) & 7));
        SetTextColour(static_cast<uint8_t>(c.Before & 0x0F));
        // Blink has no call of its own; a text colour raised by 16 sets it. 0x9F comes about as
        // 0x1F first and then colour 31.
        if (c.Before & 0x80) SetTextColour(static_cast<uint8_t>((c.Before & 0x0F) + 16));
        ASSERT_EQ(TextAttribute(), c.Before);
        SetTextColour(c.Colour);
        EXPECT_EQ(TextAttribute(), c.After) << "colour " << int(c.Colour);
    }
}

// In 0x8E with background 7 the blink bit and foreground 14 stay, so the result is 0xFE.
const ColourCase Backgrounds[] = {
    {0x07, 1, 0x17}, {0x8E, 7, 0xFE}, {0x7F, 0, 0x0F}, {0x07, 9, 0x17},  // 8 and up: mod 8
};

TEST(ConsoleColour, BackgroundColourSetsOnlyTheBackgroundBits) {
    for (const ColourCase& c : Backgrounds) {
        Harness h;
        SetTextColour(static_cast<uint8_t>((c.Before & 0x0F) + ((c.Before & 0x80) ? 16 : 0)));
        SetBackgroundColour(static_cast<uint8_t>((c.Before >> 4) & 7));
        ASSERT_EQ(TextAttribute(), c.Before);
        SetBackgroundColour(c.Colour);
        EXPECT_EQ(TextAttribute(), c.After) << "colour " << int(c.Colour);
    }
}

TEST(ConsoleColour, ABlinkingAttributeIsWrittenIntoTheCells) {
    Harness h;
    // Colour 28 is foreground 12 with blink, 0x8C; background 1 makes it 0x9C.
    SetTextColour(16 + 12);
    SetBackgroundColour(1);
    WriteText("!");
    EXPECT_EQ(hostcontrol::ScreenCell(1, 1).Attr, 0x9C);
}

TEST(ConsoleInitialisation, TakesTheAttributeUnderTheCursorWithoutBlink) {
    Harness h;
    PlaceCursor(10, 5);
    SetTextColour(16 + 14);
    SetBackgroundColour(1);
    // Leaves a cell of attribute 0x9E, which without its blink bit is the 0x1E expected below.
    WriteChar('x');
    PlaceCursor(10, 5);
    // Makes the current attribute differ from the cell's, so 0x1E can only come from the screen.
    SetTextColour(2);
    SetWindow(5, 5, 20, 20);
    // Relative to the window: column 5 + 6 - 1 = 10 and row 5, the cell written above.
    PlaceCursor(6, 1);
    host::InitialiseConsole();
    EXPECT_EQ(TextAttribute(), 0x1E);
    SetTextColour(4);
    RestoreStartupAttribute();
    EXPECT_EQ(TextAttribute(), 0x1E);
    // The window is the whole screen again; the cursor stays.
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 10);
    // Equal to the screen column only if the window begins at column 1 again.
    EXPECT_EQ(CursorColumn(), 10);
    PlaceCursor(80, 25);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 25);
}

TEST(ConsoleInitialisation, AGraphicsModeBecomesTextMode3) {
    // Modes 0, 2, 3 and 7 are text modes and stay; the others are graphics modes.
    const struct {
        uint8_t Before, After;
    } modes[] = {{0, 0}, {2, 2}, {3, 3}, {7, 7}, {4, 3}, {6, 3}, {0x13, 3}, {0x12, 3}};
    for (auto m : modes) {
        Harness h;
        hostcontrol::SetBiosBytes(0x20, m.Before);
        host::InitialiseConsole();
        EXPECT_EQ(BiosVideoMode(), m.After) << "mode " << int(m.Before);
    }
}

TEST(ConsoleInitialisation, TurnsBreakCheckingOn) {
    Harness h;
    // Turned off first, so that only the initialisation can have turned it on.
    SetBreakChecking(false);
    host::InitialiseConsole();
    h.Key(3);
    Harness::RunResult r = h.Run([] { ReadKey(); });
    EXPECT_TRUE(r.Ended);
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.ExitCode, 130);
}

}  // namespace
