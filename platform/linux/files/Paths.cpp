// Full DOS paths and their parts.
#include <string>
#include <vector>

#include "platform/linux/drives/Drives.h"
#include "platform/Platform.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned char UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

// A letter and a colon name the drive, otherwise the current drive is meant
// (C: when none was set). A rest that does not start with a backslash gets
// the drive's current directory in front. Letters a to z become upper case
// (others stay as they are); "." is dropped, ".." takes away the directory
// before it and stops at the root; empty components (doubled backslashes)
// vanish; a trailing backslash stays, and a bare root is "X:\". Every other
// character, a carriage return included, is an ordinary part of a name.
//
// A slash counts as a backslash: a Linux user types docs/x.txt on the
// command line as readily as docs\x.txt.
Text255 ExpandPath(TextRef path) {
    std::string text(reinterpret_cast<const char*>(path.Chars), path.Length);
    for (char& c : text)
        if (c == '/') c = '\\';

    int drive = host::CurrentDriveIndex();
    if (drive < 0) drive = 'C' - 'A';
    std::string rest = text;
    if (text.size() >= 2 && text[1] == ':' && IsAsciiLetter(static_cast<unsigned char>(text[0]))) {
        drive = UpperAscii(static_cast<unsigned char>(text[0])) - 'A';
        rest = text.substr(2);
    }
    if (rest.empty() || rest[0] != '\\') rest = host::DriveCurrentDirectory(drive) + "\\" + rest;
    bool trailingBackslash = rest.back() == '\\';

    std::vector<std::string> components;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        std::string component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }

    std::string full(1, static_cast<char>('A' + drive));
    full += ":\\";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) full += '\\';
        full += components[i];
    }
    if (trailingBackslash && !components.empty()) full += '\\';
    for (char& c : full) c = static_cast<char>(UpperAscii(static_cast<unsigned char>(c)));

    Text255 result;
    result.Clear();
    result.Set(TextRef(reinterpret_cast<const unsigned char*>(full.data()),
                       static_cast<uint8_t>(full.size() > 255 ? 255 : full.size())));
    return result;
}

