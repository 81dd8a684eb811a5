#include "source/ExistenceProbes.h"

#include "platform/Platform.h"

namespace {

// DirExists's own file variable.
FileVar DirProbeFile;

// Longest name the file layer binds; FileExists answers for all of them.
constexpr int LongestName = 79;

}  // namespace

bool FileExists(TextRef name) {
    // The name followed by a 0, in a buffer large enough for every path the
    // program holds (79 characters), so long paths are answered correctly.
    unsigned char buffer[LongestName + 1];
    if (name.Length == 0 || name.Length > LongestName) return false;
    for (int i = 0; i < name.Length; ++i) {
        if (name.Chars[i] == 0) return false; // would end the name early
        buffer[i] = name.Chars[i];
    }
    buffer[name.Length] = 0;
    return DirectOpenProbe(buffer);
}

bool DirExists(TextRef directory) {
    if (directory.Length == 0) return false;
    // Every existing directory answers to the device name NUL.
    Text255 probe = Join(directory);
    probe.Append(probe.Last() == '\\' ? TextRef("nul") : TextRef("\\nul"));

    uint8_t savedMode = OpenMode();
    SetOpenMode(OpenReadOnly);
    BindName(DirProbeFile, probe);
    uint16_t result = OpenFile(DirProbeFile, 128);
    SetOpenMode(savedMode);
    if (result != 0) return false;
    Watch(CloseFile(DirProbeFile), "DirExists");
    return true;
}
