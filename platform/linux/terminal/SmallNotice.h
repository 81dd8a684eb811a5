// The notice shown instead of the screen while the terminal is smaller than
// 80 x 25: a pure function, so that it can be tested without a terminal.
#pragma once

#include <string>
#include <vector>

namespace host {

// The notice for a terminal of this size, as lines that fit it: none longer
// than columns, no more than rows. The longest wording that fits is taken;
// words wrap, and "80 x 25" and the size now are never split.
std::vector<std::string> SmallTerminalNotice(int columns, int rows);

}  // namespace host
