// Terminal keys as DOS key codes: a pure mapping, so that it can be tested
// without a terminal.
#pragma once

#include <cstdint>

namespace host {

struct DosKey {
    uint8_t Count;    // 0: no key (ignored), 1: a character, 2: 0 and a scan code
    uint8_t Codes[2];
};

// A character the terminal sent (get_wch returned OK).
DosKey DosKeyOfCharacter(char32_t ch);
// A curses function-key code (get_wch returned KEY_CODE_YES). KEY_RESIZE and
// keys the PC keyboard does not have give no key.
DosKey DosKeyOfFunctionKey(int cursesKey);

}  // namespace host
