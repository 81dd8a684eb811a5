// Whether terminfo knows the terminal well enough to draw the screen.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <string>

#include "platform/linux/TerminalIo.h"

namespace host {

bool TerminalTypeKnown(std::string& why) {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        why = "the terminal type (TERM) is not known to terminfo";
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
