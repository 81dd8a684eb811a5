/*
 * Cuts the last component out of a path, drops everything from its first period on, and compares
 * what is left with a fixed set of words.
 */
#include "source/DeviceNames.h"

namespace {

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The word must be given in capitals, since only chars is folded. Both must end together: "NU" and
// "NULL" each fail against "NUL".
bool Is(const unsigned char* chars, int length, const char* word) {
    int i = 0;
    for (; i < length && word[i] != 0; ++i)
        if (Upper(chars[i]) != static_cast<unsigned char>(word[i])) return false;
    return i == length && word[i] == 0;
}

}  // namespace

bool IsDeviceName(TextRef path) {
    // The last component: after the last backslash or colon.
    int start = 0;
    for (int i = 0; i < path.Length; ++i)
        if (path.Chars[i] == '\\' || path.Chars[i] == ':' || path.Chars[i] == '/') start = i + 1;
    // Its name part, up to the first period.
    int end = start;
    while (end < path.Length && path.Chars[end] != '.') ++end;
    const unsigned char* name = path.Chars + start;
    int length = end - start;
    if (Is(name, length, "NUL") || Is(name, length, "CON") || Is(name, length, "AUX") || Is(name, length, "PRN"))
        return true;
    if (length == 4 && (Is(name, 3, "COM") || Is(name, 3, "LPT")) && name[3] >= '1' && name[3] <= '9') return true;
    return false;
}
