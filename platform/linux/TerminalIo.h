// What the keyboard and the clock need of the terminal (Terminal.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/KeyMap.h"

namespace host {

bool TerminalRunning();
// TERM names a terminal that terminfo knows and that can address its cursor;
// false with a reason (TerminalType.cpp).
bool TerminalTypeKnown(std::string& why);
// Waits for the next key (polling, so that signals are noticed) and returns
// its DOS codes (Count 1 or 2).
DosKey TerminalKey();
// Throws away whatever the terminal has sent and nobody read, without waiting.
void DrainTerminalInput();
// How colours were shown while curses ran.
bool TerminalHasColours();
bool TerminalHasSixteenColours();
// Writes the last screen on the terminal's normal screen after curses ended
// (TerminalRepaint.cpp).
void RepaintAfterEnd();

}  // namespace host
