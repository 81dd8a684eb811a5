// The terminal of the Linux platform: the console's state, the video
// memories and BIOS bytes, the keyboard, the clock and the real terminal
// through ncursesw. The door of terminal/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/ConsoleWindow.h"
#include "platform/linux/HostControl.h"

namespace host {

// ------------------------------------------------------------ the console's state

// The console's state, shared by the console, keyboard, BIOS and terminal
// files: the two text-mode video memories, the BIOS bytes, the window, the
// cursor and the attributes.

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

// ------------------------------------------------------------ keys

// Terminal keys as DOS key codes: a pure mapping, so that it can be tested
// without a terminal.

struct DosKey {
    uint8_t Count;    // 0: no key (ignored), 1: a character, 2: 0 and a scan code
    uint8_t Codes[2];
};

// A character the terminal sent (get_wch returned OK).
DosKey DosKeyOfCharacter(char32_t ch);
// A curses function-key code (get_wch returned KEY_CODE_YES). KEY_RESIZE and
// keys the PC keyboard does not have give no key.
DosKey DosKeyOfFunctionKey(int cursesKey);

// ------------------------------------------------------------ the real terminal

// What the keyboard and the clock need of the terminal (Terminal.cpp).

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

// ------------------------------------------------------------ a terminal too small

// The notice shown instead of the screen while the terminal is smaller than
// 80 x 25: a pure function, so that it can be tested without a terminal.

// The notice for a terminal of this size, as lines that fit it: none longer
// than width, no more than height. The longest wording that fits is taken;
// words wrap, and "80 x 25" and the size now are never split.
std::vector<std::string> SmallTerminalNotice(int width, int height);

// ------------------------------------------------------------ the terminal's start and end

// Checks that standard input and output are a terminal of at least 80 x 25;
// false with a one-line reason.
bool TerminalUsable(std::string& why);
void StartTerminal();
// The console's start-up: a graphics video mode becomes mode 3, the attribute
// under the cursor (blink cleared) becomes the current and the start-up
// attribute, the window is the whole screen, break checking is on.
void InitialiseConsole();
// Gives the terminal its modes back, with the last screen left on it and the
// cursor where the program's cursor stood.
void StopTerminal();
// Brings the terminal up to date now (at waits) or when due (at most about
// 30 times a second).
void PresentNow();
void PresentIfDue();
// Shows the screen anew when the terminal's size changed (during a wait).
void PresentIfResized();

// ------------------------------------------------------------ the title (Title.cpp)

// The terminal's title while a long work goes on: "DiskHop: ", the work, the
// file and the share done ("DiskHop: Reading A:\X 42%").
std::string ProgressTitle(const std::string& work, const std::string& path, int percent);
// Gives the terminal back the title it had, where a progress title stands
// (at every wait and at the end).
void EndProgressTitle();

}  // namespace host
