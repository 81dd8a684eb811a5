// The line editor fed arbitrary key streams. Input: the row of the working
// window (first byte) and the column (second byte) where the name starts,
// how many of the keys were typed ahead (third byte), then the keys; Enter
// follows the input. Checked at every key request and at the end: the echo
// on the screen is exactly the text held, the cursor stands just behind it,
// nothing outside the edit row (and nothing left of the name) is written, and
// the result is what the keys should make of it, whether they were typed
// ahead or while the editor waited.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/CopyState.h"
#include "console/LineEditor.h"
#include "platform/Platform.h"

namespace {

constexpr int WindowTop = 8; // the working window: screen rows 8 to 25

int EditRow = 0;    // screen row of the edit
int StartColumn = 0;

hostcontrol::Cell Before[25][80];

// The characters a file name cannot hold: control characters other than
// Backspace, Enter and Esc, the blank, and " * + , / ; < = > ? [ ] |.
bool IsRefused(uint8_t key) {
    if (key >= 1 && key <= 31) return key != 8 && key != 13 && key != 27;
    switch (key) {
    case ' ': case '"': case '*': case '+': case ',': case '/': case ';': case '<':
    case '=': case '>': case '?': case '[': case ']': case '|': return true;
    default: return false;
    }
}

// The field shows the end of the name in front of the cursor, from the
// start column up to column 78, so that the cursor never passes column 79
// and nothing is ever written into column 80.
int FieldWidth() { return StartColumn < 79 ? 79 - StartColumn : 0; }
std::string Visible(const std::string& text) {
    size_t width = static_cast<size_t>(FieldWidth());
    return text.size() > width ? text.substr(text.size() - width) : text;
}

std::string Held() { return std::string(reinterpret_cast<const char*>(State.EditBuffer.Chars), State.EditBuffer.Len); }

// A pattern in every cell, so that any write shows.
void FillScreen() {
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            uint16_t offset = static_cast<uint16_t>((row * 80 + column) * 2);
            uint8_t ch = static_cast<uint8_t>('A' + (row * 7 + column) % 26);
            uint8_t attr = static_cast<uint8_t>(0x10 + (row + column) % 0x60);
            PokeVideo(0xB800, offset, ch);
            PokeVideo(0xB800, static_cast<uint16_t>(offset + 1), attr);
        }
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) Before[row - 1][column - 1] = hostcontrol::ScreenCell(column, row);
}

// The screen against the text held: called at every key request and at the end.
// Every row but the edit row is checked at the end only: a stray write
// there stays to be seen.
void CheckScreen(const char* when, bool everyRow) {
    auto at = [when] {
        const std::string held = Held();
        return std::string(when) + " (held " + fuzz::Shown(held.data(), held.size()) + ")";
    };
    for (int row = 1; row <= 25 && everyRow; ++row) {
        if (row == EditRow) continue;
        for (int column = 1; column <= 80; ++column) {
            hostcontrol::Cell now = hostcontrol::ScreenCell(column, row);
            const hostcontrol::Cell& was = Before[row - 1][column - 1];
            FUZZ_CHECK(now.Char == was.Char && now.Attr == was.Attr,
                        "cell " + std::to_string(column) + "," + std::to_string(row) + " outside the edit row written " + at());
        }
    }
    for (int column = 1; column < StartColumn; ++column)
        FUZZ_CHECK(hostcontrol::ScreenCell(column, EditRow).Char == Before[EditRow - 1][column - 1].Char,
                    "cell left of the name written " + at());
    FUZZ_CHECK(hostcontrol::CursorScreenRow() == EditRow, "cursor left the edit row " + at());
}

void CheckWhileEditing() {
    CheckScreen("at a key request", false);
    std::string held = Held();
    FUZZ_CHECK(held.size() <= 79, "more than a path holds was taken");
    const std::string shown = Visible(held);
    const int cursor = hostcontrol::CursorScreenColumn();
    FUZZ_CHECK(cursor == StartColumn + static_cast<int>(shown.size()),
                "cursor at column " + std::to_string(cursor) + " does not stand behind the text held " +
                    fuzz::Shown(held.data(), held.size()));
    for (size_t i = 0; i < shown.size(); ++i)
        FUZZ_CHECK(hostcontrol::ScreenCell(StartColumn + static_cast<int>(i), EditRow).Char == static_cast<uint8_t>(shown[i]),
                    "echo differs from the end of the text held " + fuzz::Shown(held.data(), held.size()));
    // Right of the cursor: the row as it was (nothing taken yet) or blank.
    bool allBlank = true, allBefore = true;
    for (int column = cursor; column <= 80; ++column) {
        uint8_t c = hostcontrol::ScreenCell(column, EditRow).Char;
        allBlank = allBlank && c == ' ';
        allBefore = allBefore && c == Before[EditRow - 1][column - 1].Char;
    }
    FUZZ_CHECK(allBlank || allBefore, "the row right of the cursor is neither cleared nor untouched");
}

// What the keys should give: extended keys (0 and the code after it) and
// refused characters are dropped, Backspace takes back the last character, a
// character beyond the 79 a path holds is not taken. Empty means Esc.
struct Expected {
    bool Quit = false;
    std::string Text;
};

Expected Model(const std::vector<uint8_t>& keys) {
    Expected e;
    for (size_t i = 0; i < keys.size(); ++i) {
        uint8_t k = keys[i];
        if (k == 0) {
            ++i;
            continue;
        }
        if (IsRefused(k)) continue;
        if (k == 27) {
            e.Quit = true;
            return e;
        }
        if (k == 8) {
            if (!e.Text.empty()) e.Text.pop_back();
            continue;
        }
        if (k == 13) break;
        if (e.Text.size() < 79) e.Text += static_cast<char>(k); // what a path field holds
    }
    if (e.Text.empty()) e.Text = "\r";
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    EditRow = WindowTop + data[0] % 18;
    StartColumn = 1 + data[1] % 80;
    const uint8_t* keys = data + 3;
    const size_t count = size - 3;
    const size_t ahead = data[2] < count ? data[2] : count;

    fuzz::ResetPlatform(keys + ahead, count - ahead);
    for (size_t i = 0; i < ahead; ++i) hostcontrol::PushTypeAhead(keys[i]);
    SetBreakChecking(false); // as the program's start-up leaves it: Ctrl-C is a key
    SetWindow(1, WindowTop, 80, 25);
    FillScreen();
    PlaceCursor(static_cast<uint8_t>(StartColumn), static_cast<uint8_t>(EditRow - WindowTop + 1));

    std::vector<uint8_t> all(keys, keys + count);
    all.insert(all.end(), 9, 13); // the Enters the feed gives after the input
    const Expected expected = Model(all);

    fuzz::Feed().OnKey = CheckWhileEditing;
    bool quit = false;
    try {
        EditLine();
    } catch (const fuzz::ProcessEnded& end) {
        FUZZ_CHECK(end.Code == 0, "the editor ended the process with code " + std::to_string(end.Code));
        quit = true;
    }
    fuzz::Feed().OnKey = nullptr;
    FUZZ_CHECK(quit == expected.Quit, quit ? "ended without an Esc" : "an Esc did not end the program");
    if (quit) return 0; // the credits screen is drawn over everything

    CheckScreen("after Enter", true);
    const std::string held = Held();
    FUZZ_CHECK(held == expected.Text, "held " + fuzz::Shown(held.data(), held.size()) + ", expected " +
                                           fuzz::Shown(expected.Text.data(), expected.Text.size()));
    FUZZ_CHECK(State.LastKey == 13, "LastKey is not Enter on return");
    FUZZ_CHECK(hostcontrol::CursorScreenColumn() == 1, "Enter did not move the cursor to column 1");
    const std::string shown = held == "\r" ? std::string() : Visible(held);
    for (size_t i = 0; i < shown.size(); ++i)
        FUZZ_CHECK(hostcontrol::ScreenCell(StartColumn + static_cast<int>(i), EditRow).Char == static_cast<uint8_t>(shown[i]),
                    "echo differs from the end of the result");
    for (int column = StartColumn + static_cast<int>(shown.size()); column <= 80; ++column)
        FUZZ_CHECK(hostcontrol::ScreenCell(column, EditRow).Char == ' ', "the row behind the name is not blank");
    for (char c : held) {
        uint8_t k = static_cast<uint8_t>(c);
        FUZZ_CHECK(held == "\r" || (k != 0 && k != 8 && k != 13 && k != 27 && !IsRefused(k)),
                    "a key that is not part of a name was stored");
    }
    return 0;
}
