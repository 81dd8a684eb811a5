// ExpandPath and SplitPath on arbitrary texts. Input: one byte choosing the
// current drive and the drives' current directories, then the path.
// ExpandPath must give a drive letter in upper case, a colon and a path from
// the root with no ".", ".." or empty component and no lower-case letter;
// expanding its result again, from anywhere, changes nothing; no number of
// ".." climbs above the root. SplitPath's parts, each within its capacity,
// are the path's own pieces and give the path back when they fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "tests/unit/TextHelpers.h"
#include "platform/Platform.h"

namespace {

std::string Root; // host directory of both drives

const char* const CurrentDirs[] = {"", "\\WORK", "\\A\\B\\C", "\\LONGNAME.EXT\\SECOND\\THIRD.DIR\\FOURTH\\FIFTH\\SIXTH"};

using testtext::Plain;

TextRef Ref(const std::string& s) {
    return TextRef(reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint8_t>(s.size() > 255 ? 255 : s.size()));
}

std::string Expand(const std::string& path) { return Plain(ExpandPath(Ref(path))); }

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void SetDrives(uint8_t choice) {
    hostcontrol::ResetDrives();
    hostcontrol::MapFixedDrive('C', Root);
    hostcontrol::MapFixedDrive('D', Root);
    hostcontrol::SetCurrentDirectory('C', CurrentDirs[choice % 4]);
    hostcontrol::SetCurrentDirectory('D', CurrentDirs[(choice / 4) % 4]);
    switch ((choice / 16) % 3) {
    case 0: hostcontrol::SetCurrentDrive('C'); break;
    case 1: hostcontrol::SetCurrentDrive('D'); break;
    default: break; // no current drive set
    }
}

// The parent of an expanded path, as "\.." after it must give.
std::string Parent(std::string full) {
    if (full.size() > 3 && full.back() == '\\') full.pop_back();
    size_t cut = full.rfind('\\');
    if (cut <= 2) return full.substr(0, 3);
    return full.substr(0, cut);
}

void CheckExpanded(const std::string& path, const std::string& full, char currentDrive) {
    auto at = [&] { return " for " + fuzz::Shown(path.data(), path.size()) + " -> " + fuzz::Shown(full.data(), full.size()); };
    FUZZ_CHECK(full.size() >= 3 && full[0] >= 'A' && full[0] <= 'Z' && full[1] == ':' && full[2] == '\\',
                "no drive, colon and root" + at());
    const bool named = path.size() >= 2 && path[1] == ':' && Letter(path[0]);
    FUZZ_CHECK(full[0] == (named ? Upper(path[0]) : currentDrive), "wrong drive" + at());
    if (full.size() >= 255) return; // cut: the callers refuse or cut it anyway
    for (char c : full) FUZZ_CHECK(!(c >= 'a' && c <= 'z') && c != '/', "lower-case letter or slash left" + at());
    size_t start = 3;
    while (start < full.size()) {
        size_t end = full.find('\\', start);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(start, end - start);
        FUZZ_CHECK(!part.empty() && part != "." && part != "..", "empty, \".\" or \"..\" component" + at());
        start = end + 1;
    }
    FUZZ_CHECK(Expand(full) == full, "expanding again changes it" + at());
}

void CheckSplit(const std::string& text) {
    ShortText<67> dir;
    ShortText<8> name;
    ShortText<4> ext;
    dir.Clear();
    name.Clear();
    ext.Clear();
    SplitPath(Ref(text), dir, name, ext);
    auto at = [&] { return " splitting " + fuzz::Shown(text.data(), text.size()); };
    size_t cut = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\\' || text[i] == ':') cut = i + 1;
    size_t period = text.find('.', cut);
    if (period == std::string::npos) period = text.size();
    const std::string wholeDir = text.substr(0, cut), wholeName = text.substr(cut, period - cut), wholeExt = text.substr(period);
    FUZZ_CHECK(Plain(dir) == wholeDir.substr(0, 67), "directory part" + at());
    FUZZ_CHECK(Plain(name) == wholeName.substr(0, 8), "name part" + at());
    FUZZ_CHECK(Plain(ext) == wholeExt.substr(0, 4), "extension part" + at());
    for (char c : Plain(name)) FUZZ_CHECK(c != '\\' && c != ':' && c != '.', "separator in the name" + at());
    for (char c : Plain(ext)) FUZZ_CHECK(c != '\\' && c != ':', "separator in the extension" + at());
    FUZZ_CHECK(ext.Empty() || ext.At(1) == '.', "extension without its period" + at());
    if (wholeDir.size() <= 67 && wholeName.size() <= 8 && wholeExt.size() <= 4)
        FUZZ_CHECK(Plain(dir) + Plain(name) + Plain(ext) == text, "parts do not give the path back" + at());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Root = fuzz::MakeTempDir("paths");
    std::atexit([] { rmdir(Root.c_str()); });
    fuzz::ResetPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1 > 255 ? 255 : size - 1);
    SetDrives(choice);
    const char currentDrive = (choice / 16) % 3 == 1 ? 'D' : 'C';

    const std::string full = Expand(path);
    CheckExpanded(path, full, currentDrive);
    CheckSplit(path);
    CheckSplit(full);
    CheckSplit(full.substr(0, 79)); // as the path fields hold it

    // Slashes are backslashes, and letters of either case are the same.
    std::string backslashed = path, lowered = path;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    FUZZ_CHECK(Expand(backslashed) == full, "a slash is not a backslash for " + fuzz::Shown(path.data(), path.size()));
    FUZZ_CHECK(Expand(lowered) == full, "lower case expands differently for " + fuzz::Shown(path.data(), path.size()));
    // No drive named: the current one.
    const bool named = path.size() >= 2 && path[1] == ':' && Letter(path[0]);
    if (!named && path.size() <= 253)
        FUZZ_CHECK(Expand(std::string(1, currentDrive) + ":" + path) == full,
                    "the current drive named expands differently for " + fuzz::Shown(path.data(), path.size()));

    if (full.size() >= 250) return 0;
    // Nothing above the root, and ".." is the parent.
    FUZZ_CHECK(Expand(full.substr(0, 3) + "..\\..\\" + full.substr(3)) == full, "\"..\" climbed above the root of " + full);
    FUZZ_CHECK(Expand(full + "\\..") == Parent(full), "\"..\" is not the parent of " + full);
    // An expanded path means the same from every current drive and directory.
    SetDrives(static_cast<uint8_t>(choice + 16 + 5));
    FUZZ_CHECK(Expand(full) == full, "expanded path depends on the current directory: " + full);
    return 0;
}
