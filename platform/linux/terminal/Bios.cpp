// The BIOS data bytes the program reads and the cursor type it sets.
#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

// 0x20: initial video mode 80 x 25 colour (bits 4 and 5 = 10).
constexpr uint8_t ColourEquipment = 0x20;
constexpr uint16_t NormalColourCursor = 0x0607;

uint8_t Equipment = ColourEquipment;
uint8_t VideoMode = 3;
uint16_t CursorType = NormalColourCursor;

}  // namespace

void ResetBios() {
    Equipment = ColourEquipment;
    VideoMode = 3;
    CursorType = NormalColourCursor;
}

// As on the adapter: bit 5 of the start value switches the cursor off.
bool CursorTypeHides() { return (CursorType & 0x2000) != 0; }

void SetVideoMode(uint8_t mode) { VideoMode = mode; }

}  // namespace host

uint8_t BiosEquipmentByte() { return host::Equipment; }
uint8_t BiosVideoMode() { return host::VideoMode; }

void SetCursorType(uint8_t startLine, uint8_t endLine) {
    host::CursorType = static_cast<uint16_t>(startLine << 8 | endLine);
    host::MarkScreenChanged();
}

namespace hostcontrol {

bool CursorVisible() { return !host::CursorTypeHides(); }
uint16_t CursorTypeValue() { return host::CursorType; }

void SetBiosBytes(uint8_t equipment, uint8_t videoMode) {
    host::Equipment = equipment;
    host::VideoMode = videoMode;
    host::MarkScreenChanged();
}

}  // namespace hostcontrol
