// The full form of a DOS path: the same arithmetic on every platform, free
// of any library; each platform says only which drive is current and what a
// drive's current directory is (PathExpansion.h).
#include "platform/common/PathExpansion.h"
#include "platform/Platform.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned char UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

}  // namespace

// A letter and a colon name the drive, otherwise the current drive is meant.
// A rest that does not start with a backslash gets the drive's current
// directory in front. Letters a to z become upper case (others stay as they
// are); "." is dropped, ".." takes away the directory before it and stops at
// the root; empty components (doubled backslashes) vanish; a trailing
// backslash stays, and a bare root is "X:\". Every other character, a
// carriage return included, is an ordinary part of a name. A slash counts
// as a backslash, as DOS itself takes it (and a Linux user types docs/x.txt
// as readily as docs\x.txt). What is longer than 255 characters is cut.
Text255 ExpandPath(TextRef path) {
    int drive = pathexpansion::CurrentDrive();
    int start = 0;
    if (path.Length >= 2 && path.Chars[1] == ':' && IsAsciiLetter(path.Chars[0])) {
        drive = UpperAscii(path.Chars[0]) - 'A';
        start = 2;
    }
    // The whole path before normalising: [\current\directory\]rest.
    unsigned char whole[2 + 255 + 255];
    int n = 0;
    if (start >= path.Length || (path.Chars[start] != '\\' && path.Chars[start] != '/')) {
        whole[n++] = '\\';
        n += pathexpansion::CurrentDirectory(drive, whole + n);
        whole[n++] = '\\';
    }
    for (int i = start; i < path.Length; ++i) whole[n++] = path.Chars[i] == '/' ? '\\' : path.Chars[i];
    bool trailingBackslash = n > 0 && whole[n - 1] == '\\';

    // Component by component into the full form, ".." taking back the last.
    unsigned char full[3 + sizeof whole];
    full[0] = static_cast<unsigned char>('A' + drive);
    full[1] = ':';
    full[2] = '\\';
    int length = 3;
    int count = 0;
    int i = 0;
    while (i <= n) {
        int j = i;
        while (j < n && whole[j] != '\\') ++j;
        int len = j - i;
        bool dot = len == 1 && whole[i] == '.';
        bool dotdot = len == 2 && whole[i] == '.' && whole[i + 1] == '.';
        if (dotdot) {
            if (count > 0) {
                --count;
                while (length > 3 && full[length - 1] != '\\') --length;
                if (length > 3) --length; // the backslash before it
            }
        } else if (len > 0 && !dot) {
            if (count > 0) full[length++] = '\\';
            for (int k = 0; k < len; ++k) full[length++] = UpperAscii(whole[i + k]);
            ++count;
        }
        i = j + 1;
    }
    if (trailingBackslash && count > 0) full[length++] = '\\';

    Text255 result;
    result.Set(TextRef(full, static_cast<uint8_t>(length > 255 ? 255 : length)));
    return result;
}
