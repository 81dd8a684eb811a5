// Box drawing straight into the video memory: the shapes cell by cell, the
// colour, the segment of the adapter, and what a frame leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/BoxDrawing.h"
#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using harness::Harness;

// A pattern in every cell, so that a stray write shows: letters in 0x07.
char PatternAt(int column, int row) { return static_cast<char>('a' + (column + 3 * row) % 26); }

void FillScreen(uint16_t segment) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
            PokeVideo(segment, offset, static_cast<uint8_t>(PatternAt(column, row)));
            PokeVideo(segment, static_cast<uint16_t>(offset + 1), 0x07);
        }
}

// The cells a shape should have drawn, as a picture of the top-left corner
// of the screen: a blank means "pattern left alone".
struct BoxCase {
    const char* Name;
    int16_t X1, Y1, X2, Y2;
    std::vector<std::string> Picture; // UTF-8; rows 1 onwards, columns 1 onwards
};

const std::vector<BoxCase> Shapes = {
    {"closed box", 2, 2, 6, 5, {"", " ┌───┐", " │   │", " │   │", " └───┘"}},
    {"box two columns wide has no horizontal side cells", 2, 2, 3, 4, {"", " ┌┐", " ││", " └┘"}},
    {"box two rows high has no vertical side cells", 2, 2, 5, 3, {"", " ┌──┐", " └──┘"}},
    {"single cell is a vertical bar", 3, 3, 3, 3, {"", "", "  │"}},
    {"vertical line", 3, 2, 3, 5, {"", "  │", "  │", "  │", "  │"}},
    {"horizontal line", 2, 3, 6, 3, {"", "", " ─────"}},
    {"reversed vertical line", 3, 5, 3, 2, {}},
    {"reversed horizontal line", 6, 3, 2, 3, {}},
    {"reversed columns", 6, 2, 2, 5, {}},
    {"reversed rows", 2, 5, 6, 2, {}},
    {"both reversed", 6, 5, 2, 2, {}},
    // The box test is unsigned: -1 is 65535, so these corners are reversed.
    {"negative first column counts as a large one", -1, 2, 4, 5, {}},
    // Cells off the screen are ignored; the rest of the line is drawn.
    {"vertical line starting above the screen", 4, -3, 4, 2, {"   │", "   │"}},
    {"vertical line running past the bottom", 4, 24, 4, 30,
     {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "   │", "   │"}},
};

// Code page 437 code of a box glyph, or 0 for a blank.
uint8_t CodeOf(const std::string& glyph) {
    if (glyph == "┌") return 218;
    if (glyph == "┐") return 191;
    if (glyph == "└") return 192;
    if (glyph == "┘") return 217;
    if (glyph == "│") return 179;
    if (glyph == "─") return 196;
    return 0;
}

// The picture's rows as cells: 0 where the pattern must stand.
std::vector<std::vector<uint8_t>> Cells(const std::vector<std::string>& picture) {
    std::vector<std::vector<uint8_t>> rows;
    for (const std::string& line : picture) {
        std::vector<uint8_t> cells;
        for (size_t i = 0; i < line.size();) {
            size_t n = (static_cast<unsigned char>(line[i]) < 0x80) ? 1 : 3;
            cells.push_back(CodeOf(line.substr(i, n)));
            i += n;
        }
        rows.push_back(cells);
    }
    return rows;
}

class BoxesTest : public ::testing::Test {
  protected:
    Harness h;
};

TEST_F(BoxesTest, ShapesAreDrawnCellByCellInTheCurrentColour) {
    SelectVideoSegment();
    for (const BoxCase& c : Shapes) {
        SCOPED_TRACE(c.Name);
        FillScreen(VideoSegment);
        SetTextColour(14);
        SetBackgroundColour(1); // attribute 0x1E for the frame
        DrawBox(c.X1, c.Y1, c.X2, c.Y2);
        SetTextColour(7);
        SetBackgroundColour(0);

        auto expected = Cells(c.Picture);
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                uint8_t want = 0;
                if (row <= static_cast<int>(expected.size()) && column <= static_cast<int>(expected[row - 1].size()))
                    want = expected[row - 1][column - 1];
                hostcontrol::Cell cell = hostcontrol::ScreenCell(column, row);
                if (want != 0) {
                    EXPECT_EQ(cell.Char, want) << "cell " << column << "," << row;
                    EXPECT_EQ(cell.Attr, 0x1E) << "cell " << column << "," << row;
                } else {
                    EXPECT_EQ(cell.Char, static_cast<uint8_t>(PatternAt(column, row)))
                        << "cell " << column << "," << row << " was touched";
                    EXPECT_EQ(cell.Attr, 0x07) << "cell " << column << "," << row;
                }
            }
    }
}

TEST_F(BoxesTest, ScreenSizedFrameReachesEveryBorderCell) {
    SelectVideoSegment();
    FillScreen(VideoSegment);
    DrawBox(1, 1, 80, 25);
    EXPECT_EQ(hostcontrol::ScreenCell(1, 1).Char, 218);
    EXPECT_EQ(hostcontrol::ScreenCell(80, 1).Char, 191);
    EXPECT_EQ(hostcontrol::ScreenCell(1, 25).Char, 192);
    EXPECT_EQ(hostcontrol::ScreenCell(80, 25).Char, 217);
    for (int column = 2; column <= 79; ++column) {
        EXPECT_EQ(hostcontrol::ScreenCell(column, 1).Char, 196);
        EXPECT_EQ(hostcontrol::ScreenCell(column, 25).Char, 196);
    }
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(hostcontrol::ScreenCell(1, row).Char, 179);
        EXPECT_EQ(hostcontrol::ScreenCell(80, row).Char, 179);
        EXPECT_EQ(hostcontrol::ScreenCell(2, row).Char, static_cast<uint8_t>(PatternAt(2, row)));
    }
}

TEST_F(BoxesTest, CellsOffTheScreenAreIgnored) {
    SelectVideoSegment();
    FillScreen(0xB800);
    FillScreen(0xB000);
    struct Off {
        uint8_t X, Y;
    };
    for (Off off : {Off{0, 1}, Off{81, 1}, Off{255, 25}, Off{1, 0}, Off{1, 26}, Off{80, 26}, Off{0, 0}})
        PutCell(off.X, off.Y, 'X');
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(hostcontrol::ScreenCell(column, row).Char, static_cast<uint8_t>(PatternAt(column, row)));
            ASSERT_EQ(hostcontrol::HiddenCell(column, row).Char, static_cast<uint8_t>(PatternAt(column, row)));
        }
    PutCell(80, 25, 'X'); // the last cell of the screen is a cell like any other
    EXPECT_EQ(hostcontrol::ScreenCell(80, 25).Char, 'X');
}

TEST_F(BoxesTest, DrawingLeavesCursorAndWindowAlone) {
    SelectVideoSegment();
    SetWindow(10, 5, 60, 20);
    PlaceCursor(3, 4);
    DrawBox(1, 1, 80, 25); // mostly outside the window
    DrawBox(12, 6, 20, 9); // inside it
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 12);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 8);
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 4);
    PlaceCursor(1, 1); // still relative to the same window
    EXPECT_EQ(hostcontrol::CursorScreenColumn(), 10);
    EXPECT_EQ(hostcontrol::CursorScreenRow(), 5);
}

struct SegmentCase {
    uint8_t Equipment;
    uint8_t VideoMode;
    uint16_t Segment;
};

TEST_F(BoxesTest, FrameGoesToTheSegmentTheEquipmentByteNames) {
    const SegmentCase cases[] = {
        {0x00, 3, 0xB800}, {0x10, 3, 0xB800}, {0x20, 3, 0xB800}, {0x2F, 3, 0xB800},
        {0x30, 7, 0xB000}, {0x3F, 7, 0xB000}, {0xF0, 7, 0xB000},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "equipment byte 0x" << std::hex << int(c.Equipment));
        hostcontrol::SetBiosBytes(c.Equipment, c.VideoMode);
        SelectVideoSegment();
        EXPECT_EQ(VideoSegment, c.Segment);
        FillScreen(0xB800);
        FillScreen(0xB000);
        DrawBox(26, 10, 55, 22);
        // The adapter shows the segment drawn into; the other one is untouched.
        EXPECT_EQ(hostcontrol::ScreenCell(26, 10).Char, 218);
        EXPECT_EQ(hostcontrol::ScreenCell(55, 22).Char, 217);
        EXPECT_EQ(hostcontrol::HiddenCell(26, 10).Char, static_cast<uint8_t>(PatternAt(26, 10)));
        EXPECT_EQ(hostcontrol::HiddenCell(55, 22).Char, static_cast<uint8_t>(PatternAt(55, 22)));
    }
}

}  // namespace
