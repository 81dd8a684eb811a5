// DOS names resolved against a scratch drive whose entries differ only in
// case, carry UTF-8 names with and without a code page 437 form, and include
// links (to a file, to a directory, dangling, looping, and two that point out
// of the drive). Input: one byte choosing the current drive and directory,
// then the name.
//
// Checked: the host path is the drive's directory joined with real entry
// names only (never "." or ".."), and stays inside the drive: a link on the
// way that points out of it reaches nothing (3); every component is the one entry the rule
// picks (the exact spelling, else the single case-insensitive match, else the
// first in byte order), worked out here from the directory listing; the same
// name resolves the same way every time; and a file opened by that name is
// that very entry.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tests/unit/TextHelpers.h"
#include "platform/Platform.h"
#include "platform/linux/CodePage.h"
#include "platform/linux/drives/Drives.h"
#include "platform/linux/files/Files.h"

namespace {

std::string Scratch, DriveRoot, DiskRoot;

const char* const CurrentDirs[] = {"", "\\SUB", "\\SUB\\DEEPER", "\\TOSUB"};

void Put(const std::string& rel) {
    std::ofstream(Scratch + "/" + rel, std::ios::binary) << rel; // each file holds its own path
}

void Link(const char* target, const std::string& rel) {
    if (symlink(target, (Scratch + "/" + rel).c_str()) != 0) fuzz::Broken("cannot make the link " + rel);
}

void MakeFixture() {
    Scratch = fuzz::MakeTempDir("names");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Scratch, ignored);
    });
    for (const char* dir : {"outside", "drive", "drive/Sub", "drive/Sub/Deeper", "drive/Data", "disk"})
        mkdir((Scratch + "/" + dir).c_str(), 0755);
    for (const char* file : {"outside/secret.txt", "drive/REPORT.TXT", "drive/Report.txt", "drive/report.txt",
                             "drive/Mixed.Dat", "drive/\xc3\xbcn\xc3\xaf.txt", "drive/\xc3\x9cN\xc3\x8f.TXT",
                             "drive/\xe6\x97\xa5\xe6\x9c\xac.txt", "drive/\xff\xfe.bin", "drive/a b.txt", "drive/DATA",
                             "drive/nul.txt", "drive/~DH00001.TMP", "drive/Sub/Inner.TXT", "drive/Sub/inner.txt",
                             "drive/Sub/Deeper/x", "drive/Data/inside.txt", "disk/FILE.TXT"})
        Put(file);
    Link("Sub", "drive/ToSub");
    Link("REPORT.TXT", "drive/ToReport");
    Link("nowhere", "drive/Dangling");
    Link("Loop", "drive/Loop");
    Link("..", "drive/Up");
    Link("../outside", "drive/Out");
    Link("disk", "floppy");
    char real[PATH_MAX];
    if (realpath((Scratch + "/drive").c_str(), real) == nullptr) fuzz::Broken("no drive directory");
    DriveRoot = real;
    if (realpath((Scratch + "/disk").c_str(), real) == nullptr) fuzz::Broken("no disk directory");
    DiskRoot = real;
}

void SetDrives(uint8_t choice) {
    hostcontrol::ResetDrives();
    hostcontrol::MapFixedDrive('C', DriveRoot);
    hostcontrol::MapFloppyDrive('A', Scratch + "/floppy");
    hostcontrol::MapFloppyDrive('B', Scratch + "/nodisk");
    hostcontrol::SetCurrentDirectory('C', CurrentDirs[choice % 4]);
    hostcontrol::SetCurrentDrive((choice / 4) % 4 == 3 ? 'A' : 'C');
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The entry of dir that the DOS component names, from the listing: the
// exact spelling, else the first in byte order of the case-insensitive
// matches. False when there is none.
bool Pick(const std::string& dir, const std::string& dos, std::string& picked) {
    const std::string exact = host::Cp437ToUtf8(dos);
    std::vector<std::string> matches;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return false;
    bool exactThere = false;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name == exact) exactThere = true;
        std::string asDos;
        if (host::Utf8ToCp437(name, asDos) && SameIgnoringCase(asDos, dos)) matches.push_back(name);
    }
    closedir(listing);
    if (exactThere) {
        picked = exact;
        return true;
    }
    if (matches.empty()) return false;
    picked = matches[0];
    for (const std::string& m : matches)
        if (m < picked) picked = m;
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Inside(const std::string& path, const std::string& root) {
    return path == root || path.rfind(root + "/", 0) == 0;
}

std::string HostBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using testtext::Plain;
using testtext::Ref;

// dir + "/" + name, without doubling the slash of the root.
std::string Join(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Whether the descriptor holds the directory at path.
bool Holds(int fd, const std::string& path) {
    struct stat held, named;
    return fd >= 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Where the descriptor's directory really is.
std::string HeldPath(int fd) {
    char real[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    return realpath(link.c_str(), real) != nullptr ? real : "";
}

bool NullDeviceName(const std::string& dos) { return SameIgnoringCase(dos.substr(0, dos.find('.')), "NUL"); }

void CheckResolution(const std::string& name) {
    auto at = [&] { return " for " + fuzz::Shown(name.data(), name.size()); };
    const std::string full = Plain(ExpandPath(Ref(name)));
    const host::ResolvedName r = host::ResolveDosName(Ref(name));
    // The direct probe of the existence checks, which takes the name up to a
    // NUL: it must open the very entry resolved (-1: not asked).
    const int probe = name.find('\0') != std::string::npos
                          ? -1
                          : DirectOpenProbe(reinterpret_cast<const unsigned char*>(name.c_str())) ? 1 : 0;
    FUZZ_CHECK(r.Drive == full[0] - 'A', "drive differs from the expanded name" + at());
    FUZZ_CHECK(r.Error == 0 || probe != 1, "the probe opens a name that leads nowhere" + at());
    if (full[0] == 'B') {
        FUZZ_CHECK(r.Error == DosDriveNotReady, "a drive without a disk resolved" + at());
        return;
    }
    if (full[0] != 'A' && full[0] != 'C') {
        FUZZ_CHECK(r.Error == DosInvalidDrive, "an unknown drive resolved" + at());
        return;
    }
    const std::string root = full[0] == 'A' ? DiskRoot : DriveRoot;

    // The walk the rule makes, from the listings.
    std::vector<std::string> parts;
    for (size_t start = 3; start < full.size();) {
        size_t end = full.find('\\', start);
        if (end == std::string::npos) end = full.size();
        parts.push_back(full.substr(start, end - start));
        start = end + 1;
    }
    std::string dir = root;
    bool walked = true;
    for (size_t i = 0; i + 1 < parts.size() && walked; ++i) {
        std::string picked;
        // A link that leads out of the drive (Up, Out) reaches nothing.
        walked = parts[i].find('\0') == std::string::npos && Pick(dir, parts[i], picked) &&
                 IsDirectory(Join(dir, picked)) && picked != "Up" && picked != "Out";
        dir = Join(dir, picked);
        // A link on the way that leads out of the drive leads nowhere, even
        // where a later component would come back in.
        char realDir[PATH_MAX], realRoot[PATH_MAX];
        if (walked && realpath(dir.c_str(), realDir) != nullptr && realpath(root.c_str(), realRoot) != nullptr &&
            !Inside(realDir, realRoot)) {
            FUZZ_CHECK(r.Error == DosPathNotFound,
                       "a directory outside the drive on the way gives " + std::to_string(r.Error) + at());
            return;
        }
    }
    if (!walked) {
        FUZZ_CHECK(r.Error == DosPathNotFound, "a missing directory on the way gives " + std::to_string(r.Error) + at());
        return;
    }
    FUZZ_CHECK(r.Error == 0, "error " + std::to_string(r.Error) + " on a name whose directories exist" + at());
    if (parts.empty()) {
        FUZZ_CHECK(r.Root && r.Exists && Holds(r.DirFd(), root), "the root is not the drive's directory" + at());
        return;
    }
    FUZZ_CHECK(Holds(r.DirFd(), dir), "the directory held is not " + dir + at());
    char realRoot[PATH_MAX];
    const std::string held = HeldPath(r.DirFd());
    if (realpath(root.c_str(), realRoot) != nullptr)
        FUZZ_CHECK(Inside(held, realRoot), "the directory held, " + held + ", is outside the drive" + at());
    const std::string& last = parts.back();
    if (last.find('\0') != std::string::npos) {
        FUZZ_CHECK(!r.ValidLast && !r.Exists, "a name with a NUL in it resolved" + at());
        return;
    }
    if (!r.TrailingBackslash && NullDeviceName(last)) {
        FUZZ_CHECK(r.NullDevice, "NUL is not the null device" + at());
        FUZZ_CHECK(probe != 0, "the probe misses NUL" + at());
        return;
    }
    FUZZ_CHECK(!r.NullDevice, "the null device for another name" + at());
    std::string picked;
    const bool exists = Pick(dir, last, picked);
    FUZZ_CHECK(r.Exists == exists, std::string(exists ? "an existing entry not found" : "an entry found that is not there") + at());
    if (exists) FUZZ_CHECK(r.HostName == picked, "reached " + r.HostName + ", the rule picks " + picked + at());
    FUZZ_CHECK(!r.HostName.empty() && r.HostName != "." && r.HostName != ".." && r.HostName.find('/') == std::string::npos,
               "host name " + fuzz::Shown(r.HostName.data(), r.HostName.size()) + " is no entry name" + at());

    // The same name, and its lower-case spelling, reach the same entry.
    std::string lowered = name;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (const std::string& again : {name, lowered}) {
        const host::ResolvedName s = host::ResolveDosName(Ref(again));
        FUZZ_CHECK(s.Error == r.Error && s.Exists == r.Exists && s.HostName == r.HostName && Holds(s.DirFd(), dir),
                   "resolved differently the next time" + at());
    }

    // The probe answers for a file, not for a directory or a link that leads nowhere.
    struct stat info;
    const bool isFile = stat(Join(dir, r.HostName).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    if (probe >= 0)
        FUZZ_CHECK((probe == 1) == (exists && !r.TrailingBackslash && isFile),
                   std::string(probe == 1 ? "the probe opens what is no file" : "the probe misses a file") + at());

    // A file opened by the name is that entry: the same bytes as the host file.
    if (!exists || r.TrailingBackslash || name.size() > 79 || stat(Join(dir, r.HostName).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return; // a file variable holds 79 characters of a name
    FileVar file{};
    BindName(file, Ref(name));
    uint16_t attributes = 0;
    FUZZ_CHECK(GetAttributes(file, attributes) == 0, "no attributes for an existing file" + at());
    FUZZ_CHECK(OpenFile(file, 1) == 0, "an existing file does not open" + at());
    unsigned char buffer[256];
    uint16_t done = 0;
    uint32_t bytes = 0;
    const uint16_t read = ReadRecords(file, buffer, sizeof buffer, done, bytes);
    (void)CloseFile(file);
    FUZZ_CHECK(read == 0 && std::string(reinterpret_cast<char*>(buffer), bytes) == HostBytes(Join(dir, r.HostName)),
               "the file opened is not the entry resolved" + at());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFixture();
    fuzz::ResetPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::ResetPlatform();
    host::ForgetImageSource(); // no source spelling for the names created
    SetDrives(data[0]);
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1 > 255 ? 255 : size - 1);
    CheckResolution(name);
    return 0;
}
