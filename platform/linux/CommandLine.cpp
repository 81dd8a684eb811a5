// The program's own command line: what the platform's options left, joined
// by one blank and turned from UTF-8 into code page 437 (a character without
// a code, or a byte that is not UTF-8, becomes '?'); its arguments are the
// runs of characters above code 32.
#include <string>
#include <vector>

#include "platform/linux/CodePage.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

std::vector<std::string> Arguments; // code page 437

// One UTF-8 character at `i`; advances `i`. False for a malformed sequence
// (then one byte is skipped).
bool NextCharacter(const std::string& text, size_t& i, char32_t& ch) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return false;
    }
    ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        ch = (ch << 6) | (next & 0x3F);
    }
    i += extra + 1;
    return true;
}

std::string ToCp437(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t ch = 0;
        uint8_t code = '?';
        if (!NextCharacter(utf8, i, ch) || !host::UnicodeToCp437(ch, code)) code = '?';
        out += static_cast<char>(code);
    }
    return out;
}

}  // namespace

uint8_t ArgumentCount() { return static_cast<uint8_t>(Arguments.size() > 255 ? 255 : Arguments.size()); }

Text255 ArgumentText(uint8_t index) {
    Text255 text;
    text.Clear();
    if (index < 1 || index > Arguments.size()) return text;
    const std::string& argument = Arguments[index - 1];
    text.Set(TextRef(reinterpret_cast<const unsigned char*>(argument.data()),
                     static_cast<uint8_t>(argument.size() > 255 ? 255 : argument.size())));
    return text;
}

namespace hostcontrol {

void SetProgramArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    line = ToCp437(line);
    Arguments.clear();
    std::string run;
    for (char c : line) {
        if (static_cast<unsigned char>(c) > 32) {
            run += c;
        } else if (!run.empty()) {
            Arguments.push_back(run);
            run.clear();
        }
    }
    if (!run.empty()) Arguments.push_back(run);
}

}  // namespace hostcontrol
