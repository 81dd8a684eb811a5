// Whether terminfo knows the terminal well enough to draw the screen.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/terminal/Terminal.h"

namespace host {
namespace {

// A value from the environment as one safe line: control bytes become '?'.
std::string Printable(const char* value) {
    std::string out;
    for (const char* c = value; *c != '\0' && out.size() < 64; ++c)
        out += (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) ? '?' : *c;
    return out;
}

}  // namespace

bool TerminalTypeKnown(std::string& why) {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        // The value is quoted as it stands; it is only ever written to stderr
        // after the terminal check, as one line.
        const char* term = std::getenv("TERM");
        if (term == nullptr || *term == '\0')
            why = "TERM is not set, so the terminal type is not known";
        else
            why = "the terminal type '" + Printable(term) + "' (TERM) is not known to terminfo";
        return false;
    }
    char* cup = tigetstr("cup");
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        why = "the terminal cannot place its cursor";
        return false;
    }
    return true;
}

}  // namespace host
