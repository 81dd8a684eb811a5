#include "platform/linux/terminal/Terminal.h"

#include <curses.h>

#include "platform/linux/CodePage.h"

namespace host {
namespace {

constexpr DosKey None{0, {0, 0}};
constexpr DosKey Char(uint8_t code) { return DosKey{1, {code, 0}}; }
constexpr DosKey Extended(uint8_t scan) { return DosKey{2, {0, scan}}; }

struct FunctionKey {
    int Curses;
    uint8_t Scan;
};

// PC scan codes of the keys without a character code.
constexpr FunctionKey FunctionKeys[] = {
    {KEY_UP, 72},    {KEY_DOWN, 80},  {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79},   {KEY_PPAGE, 73}, {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
    {KEY_BTAB, 15},  {KEY_F(11), 133}, {KEY_F(12), 134},
};

}  // namespace

DosKey DosKeyOfCharacter(char32_t ch) {
    switch (ch) {
        case 0: return Extended(3);  // Ctrl-@, as on the PC
        case '\r':
        case '\n': return Char(13);
        case 8:
        case 127: return Char(8);
        default: break;
    }
    // Other control characters (Tab 9, Esc 27, Ctrl-C 3, Ctrl-letters) are
    // the PC's codes already; printable ASCII is itself.
    uint8_t code = 0;
    if (!UnicodeToCp437(ch, code)) return None;
    return Char(code);
}

DosKey DosKeyOfFunctionKey(int cursesKey) {
    if (cursesKey == KEY_ENTER) return Char(13);
    if (cursesKey == KEY_BACKSPACE) return Char(8);
    if (cursesKey >= KEY_F(1) && cursesKey <= KEY_F(10))
        return Extended(static_cast<uint8_t>(59 + cursesKey - KEY_F(1)));
    for (const FunctionKey& key : FunctionKeys)
        if (key.Curses == cursesKey) return Extended(key.Scan);
    return None;
}

}  // namespace host
