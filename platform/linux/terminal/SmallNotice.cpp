/*
 * Tries wordings of the notice from longest to shortest, wrapping each to the width, and returns
 * the first whose line count fits the rows. Sizes go through the wrapping as single words, and
 * their blanks come back only once the lines stand.
 */
#include "platform/linux/terminal/Terminal.h"

#include <algorithm>

namespace host {
namespace {

// Stands for a blank that no line break may take.
constexpr char Glue = '\x01';

std::string Size(int columns, int rows) {
    return std::to_string(columns) + Glue + 'x' + Glue + std::to_string(rows);
}

// Greedy word wrap; a word longer than the width is cut into pieces.
std::vector<std::string> Wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t blank = text.find(' ', at);
        std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        // Ends only for a width of at least 1: at 0 the erase would remove nothing.
        while (static_cast<int>(word.size()) > width) {
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, static_cast<size_t>(width)));
            word.erase(0, static_cast<size_t>(width));
        }
        if (word.empty()) continue;
        if (line.empty())
            line = word;
        else if (static_cast<int>(line.size() + 1 + word.size()) <= width)
            line += ' ' + word;
        else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    // One byte replaces one byte, so the widths measured above still hold.
    for (std::string& l : lines) std::replace(l.begin(), l.end(), Glue, ' ');
    return lines;
}

}  // namespace

std::vector<std::string> SmallTerminalNotice(int columns, int rows) {
    if (columns < 1 || rows < 1) return {};
    const std::string need = Size(80, 25);
    const std::string now = Size(columns, rows);
    const std::string wordings[] = {
        "This program needs a terminal of at least " + need + " (now " + now + ").",
        "Needs a terminal of at least " + need + " (now " + now + ").",
        "Needs " + need + " (now " + now + ").",
        "Needs " + need + ".",
        "80x25",
    };
    // At 40 columns and 1 row the first two wordings take two lines each; the third, 27
    // characters, fits.
    for (const std::string& wording : wordings) {
        std::vector<std::string> lines = Wrap(wording, columns);
        if (static_cast<int>(lines.size()) <= rows) return lines;
    }
    // Reached only when even the shortest wording has too many lines, so the resize always cuts: 2
    // columns and 1 row keep just "80".
    std::vector<std::string> lines = Wrap("80x25", columns);
    lines.resize(static_cast<size_t>(rows));
    return lines;
}

}  // namespace host
