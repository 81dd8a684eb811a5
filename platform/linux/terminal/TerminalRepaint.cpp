// After curses has ended, the terminal is back on its normal screen (for
// terminals with an alternate screen, such as tmux-256color). The last screen
// of the program is written there again through terminfo, and the cursor is
// left at column 1 of the row below the last row that shows anything, so that
// the shell's prompt starts on a line of its own below the whole screen.
#include <curses.h>
#include <term.h>

#include <cstdio>
#include <string>

#include "platform/linux/CodePage.h"
#include "platform/linux/terminal/Terminal.h"

namespace host {
namespace {

constexpr int CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int PutByte(int c) { return std::putchar(c); }

// A capability, or nullptr when the terminal has none.
const char* Capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

void Emit(const char* sequence) {
    if (sequence != nullptr) tputs(sequence, 1, PutByte);
}

void MoveTo(int row, int column) {
    if (const char* cup = Capability("cup")) Emit(tiparm(cup, row, column));
}

void SetLook(uint8_t attribute) {
    Emit(Capability("sgr0"));
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    bool bold = (fg & 8) && !TerminalHasSixteenColours();
    if (TerminalHasColours()) {
        const char* setaf = Capability("setaf");
        const char* setab = Capability("setab");
        int foreground = CursesColour[fg & 7] + (TerminalHasSixteenColours() ? (fg & 8) : 0);
        if (setaf != nullptr) Emit(tiparm(setaf, foreground));
        if (setab != nullptr) Emit(tiparm(setab, CursesColour[bg]));
    } else if (bg != 0 && fg == 0) {
        Emit(Capability("rev"));
    }
    if (bold) Emit(Capability("bold"));
    if (attribute & 0x80) Emit(Capability("blink"));
}

}  // namespace

int LastShownRow(const uint8_t* memory) {
    for (int row = ScreenRows; row >= 1; --row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const uint8_t* cell = memory + ((row - 1) * ScreenColumns + column) * 2;
            bool blank = cell[0] == ' ' || cell[0] == 0 || cell[0] == 255;
            if (!blank || (cell[1] & 0x70) != 0) return row;
        }
    return 0;
}

void RepaintAfterEnd() {
    Emit(Capability("clear"));
    const uint8_t* memory = ShownMemory();
    for (int row = 0; row < ScreenRows; ++row) {
        MoveTo(row, 0);
        int look = -1;
        std::string glyphs;
        for (int column = 0; column < ScreenColumns; ++column) {
            const uint8_t* cell = memory + (row * ScreenColumns + column) * 2;
            if (cell[1] != look) {
                std::fputs(glyphs.c_str(), stdout);
                glyphs.clear();
                SetLook(cell[1]);
                look = cell[1];
            }
            glyphs += Utf8Of(Cp437Glyph(cell[0]));
        }
        std::fputs(glyphs.c_str(), stdout);
        Emit(Capability("sgr0"));
    }
    // A line end behind the last row shown: at the terminal's bottom it
    // scrolls, so the whole screen stays above the prompt.
    int last = LastShownRow(memory);
    if (last == 0) {
        MoveTo(0, 0);
    } else {
        MoveTo(last - 1, 0);
        std::fputs("\r\n", stdout);
    }
    Emit(Capability("cnorm"));
    std::fflush(stdout);
}

}  // namespace host
