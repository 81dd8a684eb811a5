// Single-line frames written cell by cell into the text-mode video memory.
#include "console/BoxDrawing.h"

#include "platform/Platform.h"

uint16_t VideoSegment;

namespace {

constexpr uint8_t VerticalLine = 179;
constexpr uint8_t HorizontalLine = 196;
constexpr uint8_t TopLeft = 218;
constexpr uint8_t TopRight = 191;
constexpr uint8_t BottomLeft = 192;
constexpr uint8_t BottomRight = 217;

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr uint16_t BytesPerRow = ScreenColumns * 2;

// The coordinates reach PutCell as their low 8 bits.
void Put(int x, int y, uint8_t character) {
    PutCell(static_cast<uint8_t>(x), static_cast<uint8_t>(y), character);
}

}  // namespace

void SelectVideoSegment() {
    // Equipment bits 4 and 5 both set: initial video mode 80 x 25 monochrome.
    VideoSegment = (BiosEquipmentByte() & 0x30) == 0x30 ? 0xB000 : 0xB800;
}

void PutCell(uint8_t x, uint8_t y, uint8_t character) {
    // A cell off the 80 x 25 screen is ignored: the offset formula would land
    // on another cell (or past the first page), and no caller means that.
    if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows) return;
    const uint16_t offset = static_cast<uint16_t>((y - 1) * BytesPerRow + (x - 1) * 2);
    PokeVideo(VideoSegment, offset, character);
    PokeVideo(VideoSegment, static_cast<uint16_t>(offset + 1), TextAttribute());
}

void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (x1 == x2) {
        for (int y = y1; y <= y2; ++y) Put(x1, y, VerticalLine);
        return;
    }
    if (y1 == y2) {
        for (int x = x1; x <= x2; ++x) Put(x, y1, HorizontalLine);
        return;
    }
    // The box test compares the corners as unsigned 16-bit numbers, and its
    // sides run over the same unsigned ranges, so a negative coordinate counts
    // as a large one (its cells then fall off the screen and are ignored).
    const uint16_t left = static_cast<uint16_t>(x1), top = static_cast<uint16_t>(y1);
    const uint16_t right = static_cast<uint16_t>(x2), bottom = static_cast<uint16_t>(y2);
    if (!(left < right && top < bottom)) return; // corners given in reverse order

    Put(left, top, TopLeft);
    Put(left, bottom, BottomLeft);
    Put(right, bottom, BottomRight);
    Put(right, top, TopRight);
    for (int y = top + 1; y <= bottom - 1; ++y) Put(left, y, VerticalLine);
    for (int y = top + 1; y <= bottom - 1; ++y) Put(right, y, VerticalLine);
    for (int x = left + 1; x <= right - 1; ++x) {
        Put(x, top, HorizontalLine);
        Put(x, bottom, HorizontalLine);
    }
}
