// Cutting a path into directory, name and extension: the same arithmetic on
// every platform, free of any library, so both builds share this file.
#include "platform/Platform.h"

void SplitPath(TextRef path, ShortText<67>& dir, ShortText<8>& name, ShortText<4>& ext) {
    int cut = 0; // characters of the directory part
    for (int i = 0; i < path.Length; ++i)
        if (path.Chars[i] == '\\' || path.Chars[i] == ':') cut = i + 1;
    int period = path.Length;
    for (int i = cut; i < path.Length; ++i)
        if (path.Chars[i] == '.') {
            period = i;
            break;
        }
    dir.Set(TextRef(path.Chars, static_cast<uint8_t>(cut)));
    name.Set(TextRef(path.Chars + cut, static_cast<uint8_t>(period - cut)));
    ext.Set(TextRef(path.Chars + period, static_cast<uint8_t>(path.Length - period)));
}
