// What the keyboard and the clock need of the terminal (Terminal.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/terminal/KeyMap.h"

namespace host {

bool TerminalRunning();
// TERM names a terminal that terminfo knows and that can address its cursor;
// false with a reason (TerminalType.cpp).
bool TerminalTypeKnown(std::string& why);
// Waits for the next key, asleep until the terminal sends something, a signal
// or a resize arrives, and returns its DOS codes (Count 1 or 2). Alt or Meta
// combinations, and keys pressed while the terminal is too small, are
// dropped.
DosKey TerminalKey();
// Throws away whatever the terminal has sent and nobody read, without waiting.
void DrainTerminalInput();
// How colours were shown while curses ran.
bool TerminalHasColours();
bool TerminalHasSixteenColours();
// Writes the last screen on the terminal's normal screen after curses ended
// (TerminalRepaint.cpp).
void RepaintAfterEnd();
// The last screen row (1 to 25) on which a cell shows a character or a
// background colour; 0 for a blank screen.
int LastShownRow(const uint8_t* memory);

}  // namespace host
