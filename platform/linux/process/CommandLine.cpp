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

std::string ToCp437(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t ch = 0;
        uint8_t code = '?';
        if (!host::NextUtf8Character(utf8, i, ch) || !host::UnicodeToCp437(ch, code)) code = '?';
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
