// The real terminal, through ncursesw: the cell screen shown at its top-left
// corner, keys read as wide characters, and the terminal given back at the end
// with the last screen left on it.
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/CodePage.h"
#include "platform/linux/terminal/Terminal.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
// About 30 updates a second between waits.
constexpr auto PresentInterval = std::chrono::milliseconds(33);
// Once the keyboard has input, the rest of a character or of a key's
// sequence follows within this time.
constexpr int KeyRestMilliseconds = 50;

// DOS colour numbers 0 to 7 as curses colours.
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

SCREEN* Screen = nullptr;
bool Running = false;
bool HasColours = false;
bool SixteenColours = false;  // bright foregrounds as colours 8 to 15, not bold
int ShownCursor = -1;         // curs_set value in force
bool NoticeShown = false;
Clock::time_point LastPresent;

bool Utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The glyphs need a UTF-8 character type; the C locale gets C.UTF-8.
void ChooseLocale() {
    std::setlocale(LC_CTYPE, "");
    if (!Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool TerminalSize(int& columns, int& rows) {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

short PairOf(int foreground, int background) {
    return static_cast<short>(1 + foreground + background * (SixteenColours ? 16 : 8));
}

void MakePairs() {
    HasColours = has_colors();
    if (!HasColours) return;
    start_color();
    SixteenColours = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    if (!SixteenColours && COLOR_PAIRS <= 8 * 8) {
        HasColours = false;  // too few pairs for every combination: monochrome
        return;
    }
    int foregrounds = SixteenColours ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < foregrounds; ++fg) {
            short colour = static_cast<short>(CursesColour[fg & 7] + (fg & 8));
            init_pair(PairOf(fg, bg), colour, CursesColour[bg]);
        }
}

// A cell's curses attributes and colour pair.
void CellLook(uint8_t attribute, attr_t& attrs, short& pair) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    attrs = A_NORMAL;
    pair = 0;
    if (attribute & 0x80) attrs |= A_BLINK;
    if (HasColours) {
        if (!SixteenColours && (fg & 8)) attrs |= A_BOLD;
        pair = PairOf(SixteenColours ? fg : fg & 7, bg);
    } else {
        if (fg & 8) attrs |= A_BOLD;
        if (bg != 0 && fg == 0) attrs |= A_REVERSE;
    }
}

void SetCursorShown(int visibility) {
    if (visibility == ShownCursor) return;
    curs_set(visibility);
    ShownCursor = visibility;
}

// Follows the terminal's size; true when it changed.
bool FollowSize() {
    int columns = 0, rows = 0;
    if (!TerminalSize(columns, rows) || (columns == COLS && rows == LINES)) return false;
    resizeterm(rows, columns);
    return true;
}

bool TooSmall(int columns, int rows) { return columns < ScreenColumns || rows < ScreenRows; }

void PaintNotice() {
    erase();
    std::vector<std::string> lines = SmallTerminalNotice(COLS, LINES);
    for (size_t i = 0; i < lines.size(); ++i) mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), COLS);
    SetCursorShown(0);
    NoticeShown = true;
}

// Throws away input without waiting.
void DrainInput() {
    wint_t ch = 0;
    while (wget_wch(stdscr, &ch) != ERR) {
    }
}

void PaintScreen() {
    if (NoticeShown) {
        // Keys pressed while the screen could not be seen answer nothing.
        DrainInput();
        erase();
        NoticeShown = false;
    }
    const uint8_t* memory = ShownMemory();
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const uint8_t* cell = memory + (row * ScreenColumns + column) * 2;
            wchar_t glyph[2] = {static_cast<wchar_t>(Cp437Glyph(cell[0])), 0};
            attr_t attrs;
            short pair;
            CellLook(cell[1], attrs, pair);
            cchar_t c;
            setcchar(&c, glyph, attrs, pair, nullptr);
            mvadd_wch(row, column, &c);  // the bottom-right cell reports ERR but is written
        }
    const ConsoleState& console = Console();
    SetCursorShown(CursorTypeHides() ? 0 : 1);
    move(console.Row - 1, console.Column - 1);
}

void Paint() {
    bool resized = FollowSize();
    if (TooSmall(COLS, LINES))
        PaintNotice();
    else {
        if (resized) erase();
        PaintScreen();
    }
    refresh();
    ClearScreenChanged();
    LastPresent = Clock::now();
}

}  // namespace

bool TerminalUsable(std::string& why) {
    if (!isatty(STDIN_FILENO)) {
        why = "standard input is not a terminal";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal";
        return false;
    }
    int columns = 0, rows = 0;
    if (!TerminalSize(columns, rows)) {
        why = "cannot tell the size of the terminal";
        return false;
    }
    if (columns < ScreenColumns || rows < ScreenRows) {
        why = "the terminal is " + std::to_string(columns) + " x " + std::to_string(rows) +
              "; at least 80 x 25 is needed";
        return false;
    }
    return TerminalTypeKnown(why);
}

bool TerminalRunning() { return Running; }

void StartTerminal() {
    if (Running) return;
    ChooseLocale();
    Screen = newterm(nullptr, stdout, stdin);
    if (Screen == nullptr) {
        std::fputs("diskhop: cannot start the terminal\n", stderr);
        std::exit(2);
    }
    set_term(Screen);
    raw();  // Ctrl-C arrives as 3; no job control keys
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);  // a lone Esc is told from a key's sequence within 25 ms
    wtimeout(stdscr, 0);  // reads never wait: waits are made in WaitForWake
    MakePairs();
    ShownCursor = -1;
    NoticeShown = false;
    Running = true;
    Paint();
}

void StopTerminal() {
    if (!Running) return;
    Paint();
    EndProgressTitle();
    bool fits = !TooSmall(COLS, LINES);
    endwin();
    Running = false;
    // endwin left the alternate screen: write the last screen on the normal one.
    if (fits) RepaintAfterEnd();
}

// A wait: the work that showed its progress in the title is over.
void PresentNow() {
    if (!Running) return;
    Paint();
    EndProgressTitle();
}

bool Resized() {
    int columns = 0, rows = 0;
    return TerminalSize(columns, rows) && (columns != COLS || rows != LINES);
}

void PresentIfDue() {
    if (!Running) return;
    if (Clock::now() - LastPresent < PresentInterval) return;
    if (ScreenChanged() || Resized()) Paint();
}

void PresentIfResized() {
    if (Running && Resized()) Paint();
}

void TerminalBell() {
    if (Running) beep();
}

namespace {

// The next key the terminal sent, decoded; false when none is there.
bool NextTerminalKey(DosKey& key, bool& escape) {
    wint_t ch = 0;
    int result = wget_wch(stdscr, &ch);
    if (result == ERR) return false;
    escape = result != KEY_CODE_YES && ch == 27;
    if (result == KEY_CODE_YES)
        key = DosKeyOfFunctionKey(static_cast<int>(ch));
    else
        key = DosKeyOfCharacter(static_cast<char32_t>(ch));
    return true;
}

// The bytes of a control sequence that follow its introducer: parameters
// and intermediates (0x20 to 0x3F), then one final byte (0x40 to 0x7E).
bool SequenceFinal(wint_t ch) { return ch >= 0x40 && ch <= 0x7E; }
bool SequenceMiddle(wint_t ch) { return ch >= 0x20 && ch <= 0x3F; }

// After an Esc: false when nothing came at once behind it (a lone Esc).
// Otherwise the key behind it is dropped, and when that key opens a control
// sequence ("[" or "O") the rest of the sequence is dropped with it.
bool SkipEscapeTail() {
    wint_t ch = 0;
    int result = wget_wch(stdscr, &ch);
    if (result == ERR) return false;
    if (result == KEY_CODE_YES || (ch != '[' && ch != 'O')) return true;
    bool control = ch == '[';
    while ((result = wget_wch(stdscr, &ch)) != ERR) {
        if (SequenceFinal(ch) && result != KEY_CODE_YES) break;
        if (control && SequenceMiddle(ch) && result != KEY_CODE_YES) continue;
        // Not part of the sequence: a key of its own, read again next.
        if (result == KEY_CODE_YES)
            ungetch(static_cast<int>(ch));
        else
            unget_wch(static_cast<wchar_t>(ch));
        break;
    }
    return true;
}

}  // namespace

DosKey TerminalKey() {
    for (;;) {
        CheckPendingSignal();
        PresentIfResized();
        DosKey key{};
        bool escape = false;
        if (!NextTerminalKey(key, escape)) {
            // Nothing buffered: sleep until input, a signal or a resize.
            WakeReason woke = WaitForWake(STDIN_FILENO, -1);
            // A terminal that has gone sends no key again: the program ends
            // as on a hang-up instead of waiting for ever.
            if (woke == WakeReason::KeyboardGone) EndProcess(128 + SIGHUP);
            if (woke != WakeReason::Input) continue;
            wtimeout(stdscr, KeyRestMilliseconds);
            bool got = NextTerminalKey(key, escape);
            wtimeout(stdscr, 0);
            if (!got) continue;
        }
        // curses has waited for the rest of a sequence after the Esc; a key
        // that came at once behind it makes an Alt or Meta combination, or
        // starts a sequence curses does not know: either is ignored as a
        // whole, the Esc included.
        if (escape && SkipEscapeTail()) continue;
        // While the terminal is too small the screen cannot be seen, so a
        // key pressed then answers nothing.
        int columns = 0, rows = 0;
        if (TerminalSize(columns, rows) && TooSmall(columns, rows)) {
            if (!NoticeShown || columns != COLS || rows != LINES) Paint();
            continue;
        }
        if (key.Count > 0) return key;
    }
}

void DrainTerminalInput() { DrainInput(); }

// Colour capabilities for the repaint after the end.
bool TerminalHasSixteenColours() { return SixteenColours; }
bool TerminalHasColours() { return HasColours; }

}  // namespace host
