#include "platform/common/DeviceNames.h"

namespace {

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool Is(const unsigned char* chars, int length, const char* word) {
    int i = 0;
    for (; i < length && word[i] != 0; ++i)
        if (Upper(chars[i]) != static_cast<unsigned char>(word[i])) return false;
    return i == length && word[i] == 0;
}

// The name part of the last component: its characters and their number.
const unsigned char* NamePart(TextRef path, int& length) {
    int start = 0;
    for (int i = 0; i < path.Length; ++i)
        if (path.Chars[i] == '\\' || path.Chars[i] == ':' || path.Chars[i] == '/') start = i + 1;
    int end = start;
    while (end < path.Length && path.Chars[end] != '.') ++end;
    length = end - start;
    return path.Chars + start;
}

}  // namespace

bool NamesNullDevice(TextRef path) {
    int length = 0;
    const unsigned char* name = NamePart(path, length);
    return Is(name, length, "NUL");
}

bool NamesDosDevice(TextRef path) {
    int length = 0;
    const unsigned char* name = NamePart(path, length);
    if (Is(name, length, "NUL") || Is(name, length, "CON") || Is(name, length, "AUX") || Is(name, length, "PRN"))
        return true;
    return length == 4 && (Is(name, 3, "COM") || Is(name, 3, "LPT")) && name[3] >= '1' && name[3] <= '9';
}
