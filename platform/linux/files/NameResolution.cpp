// A DOS path becomes an entry in a host directory, found component by
// component beneath the drive's root. Each component is matched without
// regard to ASCII letter case: an exact match wins, else the single
// case-insensitive match, else the first of them in byte order. Host names
// are UTF-8; one that has no code page 437 form matches nothing. A component
// that is empty, "." or "..", or that holds a slash or a NUL, never resolves,
// so no name leaves the drive's host directory. Every directory on the way is
// opened beneath the descriptor of the drive's root: a link inside the drive
// that stays inside is followed, one that leads out of it is "path not found"
// (3). What the later steps do with the name goes through the descriptor of
// the directory that holds it (see DirHandles.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/CodePage.h"
#include "platform/linux/drives/Drives.h"
#include "platform/linux/files/Files.h"
#include "platform/Platform.h"

namespace host {
namespace {

struct ErasedEntry {
    bool Held = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Dos;      // the last component of the DOS name, upper case
    std::string HostName; // the spelling that was erased
};
ErasedEntry Erased;

// The erased spelling, when the DOS component in that directory is the one
// that was erased.
bool ErasedSpelling(int dirFd, const std::string& dos, std::string& hostName) {
    if (!Erased.Held || dos != Erased.Dos) return false;
    struct stat info;
    if (fstat(dirFd, &info) != 0 || info.st_dev != Erased.Device || info.st_ino != Erased.Inode) return false;
    hostName = Erased.HostName;
    return true;
}

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool UsableComponent(const std::string& dos) {
    if (dos.empty() || dos == "." || dos == "..") return false;
    return dos.find('/') == std::string::npos && dos.find('\0') == std::string::npos;
}

// NUL, NUL.TXT, nul.x: the name part before the first period is NUL.
bool IsNullDeviceName(const std::string& dos) {
    return SameIgnoringCase(dos.substr(0, dos.find('.')), "NUL");
}

// The name under which the directory dirFd lists the file `file` (by
// device and inode); "" when none does.
std::string ListedNameOf(int dirFd, const struct stat& file) {
    std::string found;
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0) close(listFd);
        return found;
    }
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        struct stat info;
        if (name == "." || name == ".." || fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
            found = name;
            break;
        }
    }
    closedir(listing);
    return found;
}

// Finds the entry of `dir` that the DOS component names. 0 with the host
// name, ENOENT when there is none, or the error of reading the directory.
// `scan` looks at every entry even when the exact spelling exists, which a
// case-insensitive host file system needs to tell its true spelling.
int MatchComponent(int dirFd, const std::string& dos, bool scan, std::string& hostName) {
    std::string exact = Cp437ToUtf8(dos);
    struct stat info;
    bool exactThere = fstatat(dirFd, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exactThere && !scan) {
        hostName = exact;
        return 0;
    }
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        int error = errno;
        if (listFd >= 0) close(listFd);
        if (exactThere) {
            hostName = exact;
            return 0;
        }
        // A folder that may be searched but not read (a drop-box): a name
        // is there only in the spelling asked for, as far as one can tell.
        if (error == EACCES) return ENOENT;
        return error;
    }
    std::vector<std::string> matches;
    bool exactListed = false;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name == exact) {
            exactListed = true;
            break;
        }
        std::string asDos;
        if (!Utf8ToCp437(name, asDos)) continue;
        if (SameIgnoringCase(asDos, dos)) matches.push_back(name);
    }
    closedir(listing);
    if (!exactListed && exactThere && matches.empty()) {
        // Reached but not listed: an alias, such as the 8.3 name of a long
        // name on vfat. The entry is the file's listed name, so that a
        // rename onto it keeps that name.
        hostName = ListedNameOf(dirFd, info);
        if (hostName.empty()) hostName = exact;
        return 0;
    }
    if (exactListed) {
        hostName = exact;
        return 0;
    }
    if (matches.empty()) return ENOENT;
    hostName = matches[0];
    for (const std::string& name : matches)
        if (name < hostName) hostName = name; // std::string compares bytes as unsigned
    return 0;
}

// The spelling a new entry of this DOS name gets: the name as the program
// wrote it, except that the source's DOS name keeps the source's spelling.
std::string CreatedSpelling(const std::string& dos) {
    const std::string& spelling = ImageSource().Spelling;
    if (!spelling.empty()) {
        std::string sourceDos;
        if (Utf8ToCp437(spelling, sourceDos) && SameIgnoringCase(sourceDos, dos)) return spelling;
    }
    return Cp437ToUtf8(dos);
}

// The last component of a name in the directory result.Dir.
void ResolveLast(ResolvedName& result, const std::string& last) {
    int dirFd = result.DirFd();
    if (!UsableComponent(last)) {
        result.ValidLast = false;
        return;
    }
    if (!result.TrailingBackslash && IsNullDeviceName(last)) {
        result.NullDevice = true;
        result.Exists = true;
        result.HostName = last;
        return;
    }
    std::string hostName;
    int error = 0;
    if (ErasedSpelling(dirFd, last, hostName)) {
        struct stat entry;
        error = fstatat(dirFd, hostName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : ENOENT;
        if (error == ENOENT) {
            result.HostName = hostName;
            return;
        }
    } else {
        error = MatchComponent(dirFd, last, true, hostName);
    }
    if (error == 0) {
        result.Exists = true;
        result.HostName = hostName;
    } else if (error == ENOENT) {
        result.HostName = CreatedSpelling(last);
    } else {
        result.Error = DosErrorOf(error, IoKind::Directory);
    }
}

}  // namespace

namespace {

// dir + "/" + name, without doubling the slash of the root: the path a
// directory handle keeps for messages.
std::string JoinHostPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

void RememberErasedEntry(const ResolvedName& name, TextRef dosName) {
    Erased = ErasedEntry{};
    Text255 full = ExpandPath(dosName);
    std::string text(reinterpret_cast<const char*>(full.Chars), full.Len);
    size_t cut = text.rfind('\\');
    struct stat info;
    const std::string& hostName = name.HostName;
    if (cut == std::string::npos || fstat(name.DirFd(), &info) != 0) return;
    Erased.Held = true;
    Erased.Device = info.st_dev;
    Erased.Inode = info.st_ino;
    Erased.Dos = text.substr(cut + 1);
    Erased.HostName = hostName;
}

void ForgetErasedEntry() { Erased = ErasedEntry{}; }

ResolvedName ResolveDosName(TextRef name) {
    ResolvedName result;
    Text255 full = ExpandPath(name);
    std::string text(reinterpret_cast<const char*>(full.Chars), full.Len);
    result.Drive = text[0] - 'A';

    DriveLocation where = LocateDrive(result.Drive);
    if (where.State == DriveState::Unknown) {
        result.Error = DosInvalidDrive;
        return result;
    }
    if (where.State != DriveState::Ready) { // no disk, or one that cannot be reached
        result.Error = DosDriveNotReady;
        return result;
    }
    result.RootDir = OpenDirectoryPath(where.Root);
    if (!result.RootDir) {
        result.Error = errno == ENOENT || errno == ENOTDIR ? DosDriveNotReady : DosErrorOf(errno, IoKind::Directory);
        return result;
    }
    result.Dir = result.RootDir;

    // ExpandPath leaves "X:\" followed by components and maybe a backslash.
    std::vector<std::string> components;
    std::string rest = text.substr(3);
    result.TrailingBackslash = !rest.empty() && rest.back() == '\\';
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        components.push_back(rest.substr(start, end - start));
        start = end + 1;
    }

    std::string dir = where.Root;
    if (components.empty()) {
        result.Root = true;
        result.Exists = true;
        return result;
    }
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        std::string hostName;
        if (!UsableComponent(components[i])) {
            result.Error = DosPathNotFound;
            return result;
        }
        // The usual case, the exact spelling of a directory, takes one look.
        std::string exact = Cp437ToUtf8(components[i]);
        DirHandle next = OpenDirBeneath(*result.RootDir, JoinRel(result.Rel, exact), JoinHostPath(dir, exact));
        if (next) {
            hostName = exact;
        } else {
            int error = MatchComponent(result.DirFd(), components[i], false, hostName);
            if (error != 0) {
                result.Error = DosErrorOf(error, IoKind::Directory);
                return result;
            }
            next = OpenDirBeneath(*result.RootDir, JoinRel(result.Rel, hostName), JoinHostPath(dir, hostName));
            if (!next) {
                // Missing, no directory, or a link that leads out of the drive.
                int why = errno;
                bool notThere = why == ENOENT || why == ENOTDIR || why == EXDEV || why == ELOOP;
                result.Error = notThere ? DosPathNotFound : DosErrorOf(why, IoKind::Directory);
                return result;
            }
        }
        result.Rel = JoinRel(result.Rel, hostName);
        result.Dir = next;
        dir = next->Path;
    }

    ResolveLast(result, components.back());
    return result;
}

int EntryStat(const ResolvedName& name, struct stat& info) {
    if (name.Root) return fstat(name.DirFd(), &info);
    return fstatat(name.DirFd(), name.HostName.c_str(), &info, AT_SYMLINK_NOFOLLOW);
}

int ReachedStat(const ResolvedName& name, struct stat& info) {
    if (name.Root) return fstat(name.DirFd(), &info);
    int fd = OpenReached(name, O_PATH);
    if (fd < 0) return -1;
    int result = fstat(fd, &info);
    close(fd);
    return result;
}

int OpenReached(const ResolvedName& name, int flags) {
    if (!name.RootDir) {
        errno = ENOENT;
        return -1;
    }
    return OpenBeneath(*name.RootDir, name.Root ? "." : JoinRel(name.Rel, name.HostName), flags);
}

int OpenEntry(const ResolvedName& name, int flags, mode_t mode) {
    int fd;
    do {
        fd = openat(name.DirFd(), name.HostName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace host
