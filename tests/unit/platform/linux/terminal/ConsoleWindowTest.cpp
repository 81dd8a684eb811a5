// Windows, clearing and cursor placement.
#include <gtest/gtest.h>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"
#include "CaseNames.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

// Sets windows and places the cursor, then compares window coordinates (CursorColumn, CursorRow)
// with screen coordinates from hostcontrol; both count from 1. Tables of rectangles and cursor
// places run as parameterised tests, which first set a good state and expect a refused call to
// leave it alone. The clearing tests fill the screen through this helper. It also resets the
// window to the full screen, so they set their own window after it.
void FillScreen(char c) {
    SetWindow(1, 1, 80, 25);
    // Only the even offsets, the characters, are poked, so the attributes stay as they were.
    // Writing 2000 characters through the console would wrap after the last cell and scroll.
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            PokeVideo(0xB800, static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2), static_cast<uint8_t>(c));
}

TEST(ConsoleWindow, SettingAWindowMovesTheCursorToItsTopLeft) {
    Harness h;
    PlaceCursor(40, 20);
    SetWindow(1, 8, 80, 25);
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 1);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 8);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    PlaceCursor(30, 2);
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 30);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 9);
    EXPECT_EQ(CursorRow(), 2);
}

struct Rectangle {
    uint8_t Left, Top, Right, Bottom;
};

// googletest finds PrintTo by the parameter's type, and the suite below builds its case names from
// this text.
void PrintTo(const Rectangle& r, std::ostream* out) {
    *out << int(r.Left) << "," << int(r.Top) << " to " << int(r.Right) << "," << int(r.Bottom);
}

// Edges of 0, edges past 80 or 25, and right or bottom edges before the left or top. The last two
// have their edges in order but lie wholly off the screen.
const Rectangle BadRectangles[] = {
    {0, 1, 80, 25},  {1, 0, 80, 25},  {1, 1, 81, 25}, {1, 1, 80, 26},
    {10, 5, 9, 20},  {10, 5, 20, 4},  {81, 1, 81, 1}, {1, 26, 80, 26},
};

class ConsoleBadWindow : public testing::TestWithParam<Rectangle> {};

TEST_P(ConsoleBadWindow, IsIgnoredAndTheCursorStays) {
    const Rectangle r = GetParam();
    Harness h;
    SetWindow(5, 5, 60, 20);
    PlaceCursor(3, 4);
    SetWindow(r.Left, r.Top, r.Right, r.Bottom);
    // Column 5 + 3 - 1 = 7 and row 5 + 4 - 1 = 8: the cursor is where it was before the bad call.
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 7);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 8);
    ClearWindow();  // still the old window
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 5);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 5);
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleBadWindow, testing::ValuesIn(BadRectangles), [](const auto& info) {
    return casenames::CaseName(info.index, testing::PrintToString(info.param));
});

TEST(ConsoleWindow, AOneCellWindowIsAccepted) {
    Harness h;
    SetWindow(80, 25, 80, 25);
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 80);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 25);
    WriteText("ab");  // each character scrolls the one-cell window
    // The wrap comes as soon as the cell is filled, so the scroll has already blanked it.
    EXPECT_EQ(hostcontrol::ScreenCell(80, 25).Char, ' ');
    EXPECT_EQ(hostcontrol::ScreenCell(79, 25).Char, ' ');
}

struct Place {
    uint8_t Column, Row;
    bool Taken;
};

void PrintTo(const Place& p, std::ostream* out) {
    *out << int(p.Column) << "," << int(p.Row) << (p.Taken ? " taken" : " ignored");
}

// Window of columns 11 to 30, rows 8 to 12 (20 x 5).
const Place Places[] = {
    {1, 1, true},   {20, 5, true},  {20, 1, true}, {1, 5, true},  {0, 1, false},
    {1, 0, false},  {21, 1, false}, {1, 6, false}, {0, 0, false}, {255, 255, false},
};

class ConsolePlaceCursor : public testing::TestWithParam<Place> {};

TEST_P(ConsolePlaceCursor, InsideTheWindowOnly) {
    const Place p = GetParam();
    Harness h;
    SetWindow(11, 8, 30, 12);
    // This place isn't in the table, so an ignored move can be told from a taken one.
    PlaceCursor(4, 3);
    PlaceCursor(p.Column, p.Row);
    if (p.Taken) {
        EXPECT_EQ(CursorColumn(), p.Column);
        EXPECT_EQ(CursorRow(), p.Row);
        EXPECT_EQ(hostcontrol::CursorScreenColumn(), 10 + p.Column);
    } else {
        EXPECT_EQ(CursorColumn(), 4);
        EXPECT_EQ(CursorRow(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConsolePlaceCursor, testing::ValuesIn(Places), [](const auto& info) {
    return casenames::CaseName(info.index, testing::PrintToString(info.param));
});

TEST(ConsoleWindow, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
    Harness h;
    FillScreen('#');
    SetWindow(3, 2, 6, 4);
    SetBackgroundColour(2);
    PlaceCursor(2, 2);
    ClearWindow();
    for (int row = 1; row <= 5; ++row)
        for (int column = 1; column <= 8; ++column) {
            bool inside = column >= 3 && column <= 6 && row >= 2 && row <= 4;
            hostcontrol::Cell cell = hostcontrol::ScreenCell(column, row);
            EXPECT_EQ(cell.Char, inside ? ' ' : '#') << column << "," << row;
            // Background 2 goes in the high four bits above the default text colour 7, giving
            // 0x27.
            EXPECT_EQ(cell.Attr, inside ? 0x27 : 0x07) << column << "," << row;
        }
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 3);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 2);
}

TEST(ConsoleWindow, ClearToLineEndStopsAtTheWindowsRightEdgeAndKeepsTheCursor) {
    Harness h;
    FillScreen('#');
    SetWindow(1, 8, 40, 25);
    SetTextColour(15);
    PlaceCursor(30, 3);
    ClearToLineEnd();
    Harness::Screen s = h.Now();
    // Window row 3 is screen row 8 + 3 - 1 = 10. Columns 30 to 40 are 11 cleared cells, with 29
    // kept before them and 40 after.
    EXPECT_EQ(s.Row(10), std::string(29, '#') + std::string(11, ' ') + std::string(40, '#'));
    EXPECT_EQ(s.Attr(30, 10), 0x0F);
    EXPECT_EQ(s.Attr(29, 10), 0x07);
    EXPECT_EQ(s.Attr(41, 10), 0x07);
    EXPECT_EQ(s.Row(9), std::string(80, '#'));
    EXPECT_EQ(CursorColumn(), 30);
    EXPECT_EQ(CursorRow(), 3);
}

}  // namespace
