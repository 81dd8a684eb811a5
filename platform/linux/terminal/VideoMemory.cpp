// The two text-mode video memories. The adapter shows one of them, chosen by
// the BIOS equipment byte; the console writes into the shown one, PokeVideo
// into whichever segment it is given.
#include <cstring>

#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

struct Memory {
    uint8_t Bytes[VideoBytes];
};

// Power-on state: blank cells in light grey on black.
constexpr Memory BlankMemory() {
    Memory m{};
    for (int i = 0; i < VideoBytes; i += 2) {
        m.Bytes[i] = ' ';
        m.Bytes[i + 1] = 0x07;
    }
    return m;
}

Memory ColourCells = BlankMemory();
Memory MonoCells = BlankMemory();
uint8_t* const Colour = ColourCells.Bytes;
uint8_t* const Mono = MonoCells.Bytes;


bool Monochrome() { return (BiosEquipmentByte() & 0x30) == 0x30; }

}  // namespace

uint8_t* MemoryOfSegment(uint16_t segment) {
    if (segment == ColourSegment) return Colour;
    if (segment == MonoSegment) return Mono;
    return nullptr;
}

uint8_t* ShownMemory() { return Monochrome() ? Mono : Colour; }
uint8_t* HiddenMemory() { return Monochrome() ? Colour : Mono; }

void ClearVideoMemories() {
    ColourCells = BlankMemory();
    MonoCells = BlankMemory();
    MarkScreenChanged();
}

}  // namespace host

void PokeVideo(uint16_t segment, uint16_t offset, uint8_t value) {
    uint8_t* memory = host::MemoryOfSegment(segment);
    if (memory == nullptr || offset >= host::VideoBytes) return;
    memory[offset] = value;
    if (memory == host::ShownMemory()) {
        host::MarkScreenChanged();
        host::PresentIfDue();
    }
}

namespace hostcontrol {

namespace {
Cell CellOf(const uint8_t* memory, int column, int row) {
    if (column < 1 || column > host::ScreenColumns || row < 1 || row > host::ScreenRows) return Cell{0, 0};
    int offset = (row - 1) * host::ScreenColumns * 2 + (column - 1) * 2;
    return Cell{memory[offset], memory[offset + 1]};
}
}  // namespace

Cell ScreenCell(int column, int row) { return CellOf(host::ShownMemory(), column, row); }
Cell HiddenCell(int column, int row) { return CellOf(host::HiddenMemory(), column, row); }

}  // namespace hostcontrol
