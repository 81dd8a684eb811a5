// The console's state, shared by the console, keyboard, BIOS and terminal
// modules of the Linux platform: the two text-mode video memories, the BIOS
// bytes, the window, the cursor and the attributes.
#pragma once

#include <cstdint>

#include "platform/common/ConsoleWindow.h"
#include "platform/linux/HostControl.h"

namespace host {

constexpr int ScreenColumns = consolewindow::Columns;
constexpr int ScreenRows = consolewindow::Rows;
constexpr int VideoBytes = ScreenColumns * ScreenRows * 2;
constexpr uint16_t ColourSegment = 0xB800;
constexpr uint16_t MonoSegment = 0xB000;

// The memory of segment 0xB800 (colour adapter) or 0xB000 (monochrome
// adapter); nullptr for any other segment.
uint8_t* MemoryOfSegment(uint16_t segment);
// The memory the adapter shows: 0xB000 when the equipment byte says
// monochrome (bits 4 and 5 both set), else 0xB800.
uint8_t* ShownMemory();
uint8_t* HiddenMemory();
// Both memories blank (character 32, attribute 0x07).
void ClearVideoMemories();

// BIOS data bytes and the cursor type.
void ResetBios();
bool CursorTypeHides(); // start value with bit 5 set
void SetVideoMode(uint8_t mode);

// The console's window, cursor and attributes (the shared rules' state).
using ConsoleState = consolewindow::State;
ConsoleState& Console();

// The test host, when one is installed.
hostcontrol::TestHost* CurrentTestHost();

// The screen changed: the terminal needs a repaint.
void MarkScreenChanged();
bool ScreenChanged();
void ClearScreenChanged();

// Empties the type-ahead buffer.
void ResetKeyboard();

// The terminal's bell (nothing while no terminal is running).
void TerminalBell();

}  // namespace host
