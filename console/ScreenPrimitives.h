// The small primitives every message and question is built from.
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

constexpr unsigned char BellChar = 7;
constexpr unsigned char EnterKey = 13;
constexpr unsigned char EscKey = 27;
constexpr unsigned char BackspaceKey = 8;

// The text of the single bell character.
inline TextRef BellText() {
    static constexpr unsigned char bell[1] = {BellChar};
    return TextRef(bell, 1);
}

// A set of accepted key codes.
struct KeySet {
    const char* Keys; // the codes, as a NUL-terminated list; nullptr for every key
    bool Contains(unsigned char key) const {
        if (Keys == nullptr) return true;
        for (const char* k = Keys; *k != 0; ++k)
            if (static_cast<unsigned char>(*k) == key) return true;
        return false;
    }
};
constexpr KeySet AnyKey{nullptr};

void ClearRow(uint8_t row);
void SetCursorShape(uint8_t mode); // 1 normal, anything else hidden
void FlushKeyboard();
void ShowCentred(TextRef t1, TextRef t2, TextRef t3, uint8_t row);
void ShowCentredLine(TextRef t1, TextRef t2, TextRef t3, uint8_t row);
void SlideInText(TextRef text, uint8_t row);

// The progress spinner of a long read, write or read-back: the text centred
// on row 9, and the spinner's cell just behind it.
struct Spinner {
    uint8_t Column;
    uint8_t Row;
    uint8_t Index; // into SpinnerChars: 1 the slash, 2 the backslash
};
Spinner StartSpinner(TextRef text);
// Writes the spinner's character of the moment into its cell and turns it.
void TurnSpinner(Spinner& spinner);

// Writes a text at the cursor, cut at the window's right edge (its last
// column included): a long path never spills onto the next row of the
// dialogue.
void WriteToRowEnd(TextRef text);
