// Writing through the console: wrap, scroll, control characters, all inside
// the current window.
#include <gtest/gtest.h>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

// Writes text through the console and reads back the cells, the cursor and the bell count. An
// ordinary character fills the cell at the cursor and moves the cursor right; filling the window's
// last column goes on to the next row at once, and on the last row that scrolls the window alone.
// Codes 7, 8, 10 and 13 ring the bell or move the cursor and take no cell. Rows are compared with
// their trailing blanks trimmed, while leading blanks count.
std::string ScreenRow(int row) {
    Harness::Screen s = CaptureScreen();
    return Trimmed(s.Row(row));
}

TEST(ConsoleWrite, TextGoesIntoCellsInTheCurrentAttributeAndMovesTheCursor) {
    Harness h;
    SetTextColour(14);
    SetBackgroundColour(1);
    PlaceCursor(5, 3);
    WriteText("abc");
    EXPECT_EQ(ScreenRow(3), "    abc");
    // Background 1 in the high four bits and text colour 14 in the low four make 0x1E.
    EXPECT_EQ(hostcontrol::ScreenCell(5, 3).Attr, 0x1E);
    EXPECT_EQ(hostcontrol::ScreenCell(8, 3).Attr, 0x07);  // untouched
    EXPECT_EQ(CursorColumn(), 8);
    EXPECT_EQ(CursorRow(), 3);
}

TEST(ConsoleWrite, WritingTheLastColumnWrapsToTheNextRowAtOnce) {
    Harness h;
    SetWindow(11, 5, 20, 9);
    PlaceCursor(8, 1);
    // Window columns 8 to 10 are screen columns 18 to 20, so the c fills the right edge.
    WriteText("abc");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 2);
    WriteText("d");
    EXPECT_EQ(ScreenRow(5), std::string(17, ' ') + "abc");
    EXPECT_EQ(ScreenRow(6), std::string(10, ' ') + "d");
}

TEST(ConsoleWrite, WrappingPastTheLastRowScrollsOnlyTheWindow) {
    Harness h;
    PlaceCursor(1, 25);
    WriteText("outside");
    SetWindow(1, 8, 10, 10);
    // Two lines padded to the window's width of 10 and one of 9 characters fill 29 of its 30
    // cells, which leaves the cursor on the last one.
    WriteText("row one   row two   row three");
    SetBackgroundColour(4);
    WriteText("!");  // wraps at the bottom right: scrolls, new row in the current attribute
    EXPECT_EQ(ScreenRow(8), "row two");
    EXPECT_EQ(ScreenRow(9), "row three!");
    EXPECT_EQ(ScreenRow(10), "");
    EXPECT_EQ(hostcontrol::ScreenCell(1, 10).Attr, 0x47);
    EXPECT_EQ(hostcontrol::ScreenCell(11, 10).Attr, 0x07);
    EXPECT_EQ(ScreenRow(25), "outside");
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 1);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 10);
}

TEST(ConsoleWrite, ScrollingKeepsTheCellsBesideTheWindow) {
    Harness h;
    for (int row = 1; row <= 3; ++row) {
        PlaceCursor(1, static_cast<uint8_t>(row));
        WriteText("0123456789");
    }
    SetWindow(3, 1, 5, 3);
    PlaceCursor(1, 3);
    WriteLineEnd();
    // All three rows held the same digits, so the cells that moved up look unchanged; the scroll
    // shows only in row 3, blank in columns 3 to 5.
    EXPECT_EQ(ScreenRow(1), "0123456789");
    EXPECT_EQ(ScreenRow(2), "0123456789");
    EXPECT_EQ(ScreenRow(3), "01   56789");
}

struct ControlCase {
    const char* Name;
    uint8_t StartColumn, StartRow;
    const char* Text;
    uint8_t Column, Row; // cursor after, window coordinates
    const char* Row1;    // window row 1 afterwards (trimmed, window columns)
    const char* Row2;
};

// Window of columns 21 to 30, rows 11 to 13, for every case.
const ControlCase ControlCases[] = {
    {"BellTakesNoCell", 1, 1, "a\x07" "b", 3, 1, "ab", ""},
    {"BackspaceMovesLeftWithoutErasing", 1, 1, "abc\b\b", 2, 1, "abc", ""},
    {"BackspaceStopsAtTheLeftEdge", 2, 1, "\b\b\bx", 2, 1, "x", ""},
    {"BackspaceThenOverwrite", 1, 1, "ab\bX", 3, 1, "aX", ""},
    {"CarriageReturnGoesToTheLeftEdge", 5, 1, "\rz", 2, 1, "z", ""},
    {"LineFeedKeepsTheColumn", 3, 1, "\nq", 4, 2, "", "  q"},
    {"LineEndIsReturnAndFeed", 4, 1, "a\r\nb", 2, 2, "   a", "b"},
    {"LineFeedAtTheBottomScrolls", 1, 3, "x\ny", 3, 3, "", "x"},
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.Name; }

class ConsoleControlChars : public testing::TestWithParam<ControlCase> {};

// LineFeedAtTheBottomScrolls, traced: x in column 1 of row 3 leaves the cursor at column 2, the
// line feed moves x up to row 2 and keeps that column, and y then leaves the cursor at column 3 of
// row 3.
TEST_P(ConsoleControlChars, MoveTheCursorAsOnThePc) {
    const ControlCase& c = GetParam();
    Harness h;
    SetWindow(21, 11, 30, 13);
    PlaceCursor(c.StartColumn, c.StartRow);
    WriteText(c.Text);
    EXPECT_EQ(CursorColumn(), c.Column);
    EXPECT_EQ(CursorRow(), c.Row);
    Harness::Screen s = h.Now();
    EXPECT_EQ(Trimmed(s.Row(11).substr(20, 10)), c.Row1);
    EXPECT_EQ(Trimmed(s.Row(12).substr(20, 10)), c.Row2);
}

// googletest needs these names to be unique and made of letters, digits and underscores, which
// binds the Name of a new case.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleControlChars, testing::ValuesIn(ControlCases),
                         [](const testing::TestParamInfo<ControlCase>& info) { return info.param.Name; });

TEST(ConsoleWrite, LineFeedAtTheBottomScrollsTheRowsUp) {
    Harness h;
    SetWindow(1, 1, 80, 3);
    // No line end follows the last word, so the window scrolls once and loses only its first line.
    WriteText("one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(ScreenRow(1), "two");
    EXPECT_EQ(ScreenRow(2), "three");
    EXPECT_EQ(ScreenRow(3), "four");
    EXPECT_EQ(h.Bells(), 0);
}

TEST(ConsoleWrite, TheBellRingsOncePerCharacter7) {
    Harness h;
    WriteChar(7);
    WriteText("\x07\x07");
    EXPECT_EQ(h.Bells(), 3);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(ScreenRow(1), "");
}

TEST(ConsoleWrite, OtherControlCodesAndZeroAreCharacters) {
    Harness h;
    WriteChar(0);
    WriteChar(1);
    // Code 9 takes one cell like the others and jumps to no tab stop, so four codes end at column
    // 5.
    WriteChar(9);
    WriteChar(27);
    EXPECT_EQ(hostcontrol::ScreenCell(1, 1).Char, 0);
    EXPECT_EQ(hostcontrol::ScreenCell(2, 1).Char, 1);
    EXPECT_EQ(hostcontrol::ScreenCell(3, 1).Char, 9);
    EXPECT_EQ(hostcontrol::ScreenCell(4, 1).Char, 27);
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(Trimmed(h.Now().Row(1)), " ☺○←");  // 0 shows as a blank
}

TEST(ConsoleWrite, TheFullScreenScrollsWhenTheBottomRightCellIsWritten) {
    Harness h;
    PlaceCursor(1, 1);
    WriteText("top");
    PlaceCursor(80, 25);
    // Filling the last cell scrolls at once: the z ends up in row 24, the text in row 1 is lost
    // and the cursor goes to column 1 of row 25.
    WriteChar('z');
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(ScreenRow(24), std::string(79, ' ') + "z");
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 25);
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 1);
}

}  // namespace
