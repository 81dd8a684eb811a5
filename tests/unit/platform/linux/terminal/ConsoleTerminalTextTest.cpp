// What the terminal shows besides the screen: the notice for a terminal too
// small for it, and the row below which the shell's prompt comes at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/terminal/Terminal.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

struct NoticeCase {
    int Columns, Rows;
    const char* Says; // found in the lines joined by blanks
};

const NoticeCase NoticeCases[] = {
    {79, 25, "This program needs a terminal of at least 80 x 25 (now 79 x 25)."},
    {80, 24, "This program needs a terminal of at least 80 x 25 (now 80 x 24)."},
    {60, 20, "This program needs a terminal of at least 80 x 25 (now 60 x 20)."},
    {30, 10, "This program needs a terminal of at least 80 x 25 (now 30 x 10)."},
    {40, 1, "Needs 80 x 25 (now 40 x 1)."},
    {20, 2, "Needs 80 x 25 (now 20 x 2)."},
    {10, 2, "Needs 80 x 25."},
    {12, 1, "80x25"},
    {3, 1, "80x"},
    {1, 1, "8"},
    {200, 10, "This program needs a terminal of at least 80 x 25 (now 200 x 10)."},
};

TEST(ConsoleSmallNotice, FitsTheTerminalItIsShownIn) {
    for (const NoticeCase& c : NoticeCases) {
        std::vector<std::string> lines = host::SmallTerminalNotice(c.Columns, c.Rows);
        SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + ": " + Joined(lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(static_cast<int>(lines.size()), c.Rows);
        for (const std::string& line : lines) {
            EXPECT_LE(static_cast<int>(line.size()), c.Columns);
            EXPECT_FALSE(line.empty());
        }
        EXPECT_NE(Joined(lines).find(c.Says), std::string::npos);
    }
}

// The sizes are never split over two lines while a line can hold them.
TEST(ConsoleSmallNotice, KeepsEachSizeOnOneLine) {
    std::vector<std::string> lines = host::SmallTerminalNotice(30, 10);
    bool need = false, now = false;
    for (const std::string& line : lines) {
        need = need || line.find("80 x 25") != std::string::npos;
        now = now || line.find("30 x 10") != std::string::npos;
    }
    EXPECT_TRUE(need && now) << Joined(lines);
}

// Cells of the 80 x 25 screen: character and attribute.
struct Memory {
    uint8_t Bytes[80 * 25 * 2];
    Memory() {
        for (int i = 0; i < 80 * 25; ++i) {
            Bytes[i * 2] = ' ';
            Bytes[i * 2 + 1] = 0x07;
        }
    }
    void Put(int column, int row, uint8_t c, uint8_t attribute = 0x07) {
        Bytes[((row - 1) * 80 + column - 1) * 2] = c;
        Bytes[((row - 1) * 80 + column - 1) * 2 + 1] = attribute;
    }
};

TEST(ConsoleLastShownRow, IsTheLowestRowWithACharacterOrABackground) {
    Memory blank;
    EXPECT_EQ(host::LastShownRow(blank.Bytes), 0);

    Memory text;
    text.Put(1, 3, 'x');
    text.Put(80, 22, 217); // the corner of a frame in the last column
    text.Put(5, 24, 0);    // NUL and blanks in other colours of text show nothing
    text.Put(6, 24, ' ', 0x0F);
    EXPECT_EQ(host::LastShownRow(text.Bytes), 22);

    Memory bar;
    bar.Put(40, 25, ' ', 0x17); // a blank on a blue background shows
    EXPECT_EQ(host::LastShownRow(bar.Bytes), 25);
}

}  // namespace
