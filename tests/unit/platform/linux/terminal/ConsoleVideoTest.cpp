// The two video memories, the BIOS bytes and the cursor type.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

using harness::CaptureScreen;
using harness::Harness;
using harness::Trimmed;

// Pokes bytes at a segment and offset, then reads them back through hostcontrol as the shown or
// the hidden cell at a column and row. A cell takes two bytes, character first and attribute
// second, in rows of 160 bytes. Later tests change the BIOS equipment byte, which decides which
// segment is shown, and the cursor type. A new Harness starts each case from blank memories.
TEST(ConsoleVideo, PokeWritesIntoTheMemoryOfTheSegmentGiven) {
    Harness h;
    PokeVideo(0xB800, 0, 'A');
    PokeVideo(0xB800, 1, 0x1F);
    // Offset 3840 + 158 = 3998 is the character byte of the last cell.
    PokeVideo(0xB000, 160 * 24 + 79 * 2, 'Z');
    EXPECT_EQ(hostcontrol::ScreenCell(1, 1).Char, 'A');
    EXPECT_EQ(hostcontrol::ScreenCell(1, 1).Attr, 0x1F);
    EXPECT_EQ(hostcontrol::HiddenCell(80, 25).Char, 'Z');
    EXPECT_EQ(hostcontrol::ScreenCell(80, 25).Char, ' ');
    EXPECT_EQ(hostcontrol::HiddenCell(1, 1).Char, ' ');
}

TEST(ConsoleVideo, OffsetsPastTheScreenAndOtherSegmentsAreIgnored) {
    Harness h;
    Harness::Screen before = h.Now();
    // 25 rows of 160 bytes end at offset 3999, so 4000 is the first one outside.
    PokeVideo(0xB800, 4000, 'X');
    PokeVideo(0xB800, 0xFFFF, 'X');
    PokeVideo(0xA000, 0, 'X');
    PokeVideo(0xB900, 0, 'X');
    Harness::Screen after = h.Now();
    EXPECT_EQ(std::memcmp(before.Chars, after.Chars, sizeof before.Chars), 0);
    EXPECT_EQ(hostcontrol::HiddenCell(1, 1).Char, ' ');
}

struct EquipmentCase {
    uint8_t Equipment;
    bool Monochrome;
};

// Monochrome needs bits 4 and 5 both set: 0x30 and 0xF0 have them, 0xEF lacks bit 4.
const EquipmentCase Equipment[] = {
    {0x20, false}, {0x10, false}, {0x00, false}, {0x30, true}, {0x3F, true}, {0xF0, true}, {0xEF, false},
};

TEST(ConsoleVideo, TheEquipmentByteChoosesTheShownMemoryAndTheConsoleWritesThere) {
    for (const EquipmentCase& e : Equipment) {
        // Without a new Harness, the 'w' that the 0x00 case leaves in colour memory would turn up
        // in the hidden cell of the 0x30 case.
        Harness h;
        hostcontrol::SetBiosBytes(e.Equipment, e.Monochrome ? 7 : 3);
        EXPECT_EQ(BiosEquipmentByte(), e.Equipment);
        PokeVideo(0xB000, 0, 'm');
        PokeVideo(0xB800, 0, 'c');
        EXPECT_EQ(hostcontrol::ScreenCell(1, 1).Char, e.Monochrome ? 'm' : 'c') << int(e.Equipment);
        EXPECT_EQ(hostcontrol::HiddenCell(1, 1).Char, e.Monochrome ? 'c' : 'm') << int(e.Equipment);
        PlaceCursor(2, 1);
        WriteText("w");
        EXPECT_EQ(hostcontrol::ScreenCell(2, 1).Char, 'w');
        EXPECT_EQ(hostcontrol::HiddenCell(2, 1).Char, ' ');
    }
}

TEST(ConsoleBios, DefaultsAreAColourAdapterInMode3) {
    Harness h;
    EXPECT_EQ(BiosEquipmentByte(), 0x20);
    EXPECT_EQ(BiosVideoMode(), 3);
    EXPECT_EQ(hostcontrol::CursorTypeValue(), 0x0607);
    EXPECT_TRUE(hostcontrol::CursorVisible());
    hostcontrol::SetBiosBytes(0x30, 7);
    EXPECT_EQ(BiosVideoMode(), 7);
}

struct CursorCase {
    uint8_t Start, End;
    bool Visible;
};

const CursorCase CursorTypes[] = {
    {0x06, 0x07, true}, {0x0C, 0x0D, true}, {0x20, 0x00, false}, {0x2C, 0x0D, false},
    {0x00, 0x07, true}, {0x1F, 0x1F, true}, {0x3F, 0x00, false},
};

TEST(ConsoleBios, CursorTypeHidesTheCursorWhenBit5OfTheStartIsSet) {
    for (const CursorCase& c : CursorTypes) {
        Harness h;
        SetCursorType(c.Start, c.End);
        // The start goes in the high byte: 0x0C and 0x0D give 0x0C0D.
        EXPECT_EQ(hostcontrol::CursorTypeValue(), c.Start << 8 | c.End);
        EXPECT_EQ(hostcontrol::CursorVisible(), c.Visible) << std::hex << int(c.Start);
        EXPECT_EQ(h.Now().CursorVisible, c.Visible);
    }
}

}  // namespace
