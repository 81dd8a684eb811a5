// File attributes. On a FAT file system (vfat, msdos) the kernel keeps all
// four bits and they go through its FAT attribute calls. Elsewhere:
// - read-only is "no write permission bit": setting it clears every w bit;
//   clearing it adds the owner's w bit only when no w bit is set, so that a
//   mode such as 0644 comes back exactly;
// - hidden, system and archive live in the extended attribute
//   user.DOSATTRIB, in the text form "0x" + hex word that Samba and Wine
//   read ("0x22"); a word without those bits removes the extended attribute.
//   Without it (or without support for it) they read as 0.
//
// The value read is kept exactly as it stood (other bits, "0x2020", the
// binary form file servers write after a NUL): setting the same word again
// on that file, or on the copy of the image's source, writes that value
// byte for byte rather than a value of our own.
//
// No attribute change follows a symbolic link: the file is opened without
// following one, and a link is refused (error 5) with nothing changed.
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/files/Files.h"
#include "platform/linux/commit/Commit.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

constexpr const char* AttributeXattr = "user.DOSATTRIB";
constexpr uint16_t XattrBits = AttrHidden | AttrSystem | AttrArchive;
constexpr uint16_t DirectoryBit = 16;

// Only files and directories are opened to read or set attributes: opening
// a FIFO would let its writer go on and lose its data to nobody, and opening
// a device may act on the device. Anything else fails as access denied.
// `info` is what stands at the path (a link itself when not followed).
int OpenFileOrDirectory(const std::string& path, const struct stat& info, int flags) {
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
        errno = EACCES;
        return -1;
    }
    return open(path.c_str(), flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool OnFat(int fd) {
    struct statfs info;
    return fstatfs(fd, &info) == 0 && info.f_type == MSDOS_SUPER_MAGIC;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x22", "0X22" or "0x22" and a NUL (and whatever Samba puts behind it).
uint16_t WordOfValue(const std::string& value) {
    if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    uint32_t word = 0;
    int digits = 0;
    for (size_t i = 2; i < value.size() && value[i] != '\0'; ++i) {
        int digit = HexDigit(value[i]);
        if (digit < 0 || ++digits > 8) return 0;
        word = word * 16 + static_cast<uint32_t>(digit);
    }
    return digits == 0 ? 0 : static_cast<uint16_t>(word & XattrBits);
}

// The raw value of the extended attribute; false when there is none.
bool ReadXattr(int fd, std::string& value) {
    char buffer[256];
    ssize_t length = fgetxattr(fd, AttributeXattr, buffer, sizeof buffer);
    if (length < 0) return false;
    value.assign(buffer, static_cast<size_t>(length));
    return true;
}

// The value last read from a file (by device and inode), to put back
// exactly what a clearing took away; forgotten once that file is erased, so
// a new file given its inode number never takes it.
struct ValueRead {
    bool Held = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Value;
};
ValueRead LastRead;

void KeepValueRead(const struct stat& info, bool stored, const std::string& value) {
    LastRead = ValueRead{};
    if (!stored) return;
    LastRead.Held = true;
    LastRead.Device = info.st_dev;
    LastRead.Inode = info.st_ino;
    LastRead.Value = value;
}

// The value to write for these bits: the one read from this file, else the
// source's, when it stands for the same bits.
bool ValueReadFor(const struct stat& info, uint16_t bits, std::string& value) {
    if (LastRead.Held && LastRead.Device == info.st_dev && LastRead.Inode == info.st_ino) {
        if (WordOfValue(LastRead.Value) != bits) return false;
        value = LastRead.Value;
        return true;
    }
    const ImageSourceRecord& source = ImageSource();
    if (source.ValueHeld && WordOfValue(source.Value) == bits) {
        value = source.Value;
        return true;
    }
    return false;
}

uint16_t StoreXattr(int fd, const struct stat& info, uint16_t word) {
    uint16_t bits = word & XattrBits;
    std::string value;
    if (!ValueReadFor(info, bits, value)) {
        if (bits == 0) {
            if (fremovexattr(fd, AttributeXattr) != 0 && errno != ENODATA && errno != ENOTSUP)
                return DosErrorOf(errno, IoKind::Write);
            return 0;
        }
        char text[16];
        int length = std::snprintf(text, sizeof text, "0x%x", bits);
        value.assign(text, static_cast<size_t>(length));
    }
    std::string now;
    if (ReadXattr(fd, now) && now == value) return 0;
    if (fsetxattr(fd, AttributeXattr, value.data(), value.size(), 0) != 0)
        return errno == ENOTSUP ? DosAccessDenied : DosErrorOf(errno, IoKind::Write);
    return 0;
}

uint16_t StoreReadOnly(int fd, mode_t mode, bool readOnly) {
    mode_t wanted = mode & 07777;
    if (readOnly)
        wanted &= ~static_cast<mode_t>(0222);
    else if (ReadOnlyMode(wanted))
        wanted |= 0200;
    if (wanted == (mode & 07777)) return 0;
    if (fchmod(fd, wanted) != 0) return DosErrorOf(errno, IoKind::Write);
    return 0;
}

// The file itself, never what a link points to: -1 with errno (ELOOP for
// a link).
int OpenNoFollow(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return -1;
    return OpenFileOrDirectory(path, info, O_NOFOLLOW);
}

}  // namespace

bool ReadAttributeValue(int fd, std::string& value) { return ReadXattr(fd, value); }

void ForgetValuesRead() { LastRead = ValueRead{}; }

void FileErased(const struct stat& info) {
    if (LastRead.Device == info.st_dev && LastRead.Inode == info.st_ino) LastRead = ValueRead{};
}

namespace {

// The attributes of the open file fd (info: its fstat). keep: remember the
// value read, to write it back exactly later.
uint16_t ReadAttributesOfFd(int fd, const struct stat& info, uint16_t& attributes, bool keep) {
    attributes = 0;
    if (OnFat(fd)) {
        uint32_t fat = 0;
        if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) != 0) return DosErrorOf(errno, IoKind::Read);
        attributes = static_cast<uint16_t>(fat & (AttrReadOnly | XattrBits | DirectoryBit));
        return 0;
    }
    if (ReadOnlyMode(info.st_mode)) attributes |= AttrReadOnly;
    if (S_ISDIR(info.st_mode)) attributes |= DirectoryBit;
    std::string value;
    bool stored = ReadXattr(fd, value);
    if (stored) attributes |= WordOfValue(value);
    if (keep) KeepValueRead(info, stored, value);
    return 0;
}

uint16_t ReadAttributesOf(const std::string& path, uint16_t& attributes, bool keep) {
    attributes = 0;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return DosErrorOf(errno, IoKind::Other);
    // Read through a link, as every read is.
    int fd = OpenFileOrDirectory(path, info, 0);
    if (fd >= 0) {
        uint16_t result = ReadAttributesOfFd(fd, info, attributes, keep);
        close(fd);
        return result;
    }
    // A file that cannot be opened (no read permission): by its path.
    if (ReadOnlyMode(info.st_mode)) attributes |= AttrReadOnly;
    if (S_ISDIR(info.st_mode)) attributes |= DirectoryBit;
    std::string value;
    char buffer[256];
    ssize_t length = getxattr(path.c_str(), AttributeXattr, buffer, sizeof buffer);
    bool stored = length >= 0;
    if (stored) value.assign(buffer, static_cast<size_t>(length));
    if (stored) attributes |= WordOfValue(value);
    if (keep) KeepValueRead(info, stored, value);
    return 0;
}

// Gives the open file fd the attributes, and notes what took: every call
// on the descriptor, none on a name.
uint16_t WriteAttributesOfFd(int fd, uint16_t attributes) {
    struct stat info;
    if (fstat(fd, &info) != 0) return DosErrorOf(errno, IoKind::Other);
    bool lasting = !AttributesGuarded(info);
    if (OnFat(fd)) {
        // The kernel keeps the directory and volume bits itself.
        uint32_t fat = attributes & (AttrReadOnly | XattrBits);
        int result = ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat);
        int error = errno;
        if (result == 0 && lasting) (void)fsync(fd);
        uint16_t now = 0;
        struct stat after;
        bool took = result == 0 && fstat(fd, &after) == 0 && ReadAttributesOfFd(fd, after, now, false) == 0 &&
                    AttributesMatch(now, attributes, 0);
        NoteAttributesSet(info, attributes, 0, took, true);
        return result == 0 ? 0 : DosErrorOf(error, IoKind::Write);
    }
    bool readOnly = (attributes & AttrReadOnly) != 0;
    bool wasReadOnly = ReadOnlyMode(info.st_mode);
    // The copy being written gets its source's permission bits here, its
    // last step before it takes its name; any other file keeps its own.
    bool copy = IsCurrentTemporary(info);
    mode_t copyMode = copy ? CopyMode(readOnly) : 0;
    if (copy) TempModeChosen(); // its mode is the source's, not a new file's
    uint16_t result;
    // The extended attribute is written while the file is writable: a user's
    // own read-only file takes no user.* attribute.
    if (copy || (wasReadOnly && !readOnly)) {
        result = wasReadOnly ? StoreReadOnly(fd, info.st_mode, false) : 0;
        uint16_t word = StoreXattr(fd, info, attributes);
        if (result == 0) result = word;
        // Said while the file can still take it: a leftover made read-only by us is still ours.
        if (copy && readOnly) MarkTemporaryReadOnly(fd);
        if (copy && fchmod(fd, copyMode) != 0 && result == 0) result = DosErrorOf(errno, IoKind::Write);
    } else {
        result = StoreXattr(fd, info, attributes);
        uint16_t mode = StoreReadOnly(fd, info.st_mode, readOnly);
        if (result == 0) result = mode;
    }
    if (lasting) (void)fsync(fd);
    // Read back: a file system may accept a change and drop it.
    struct stat after;
    bool readBack = fstat(fd, &after) == 0;
    bool modeTook = !copy || (readBack && (after.st_mode & 07777) == copyMode);
    uint16_t now = 0;
    bool took = readBack && ReadAttributesOfFd(fd, after, now, false) == 0 && AttributesMatch(now, attributes, copyMode);
    NoteAttributesSet(info, attributes, copyMode, took, modeTook);
    return result;
}

}  // namespace

uint16_t ReadHostAttributes(const std::string& path, uint16_t& attributes) {
    return ReadAttributesOf(path, attributes, true);
}

uint16_t ReadHostAttributesQuietly(const std::string& path, uint16_t& attributes) {
    return ReadAttributesOf(path, attributes, false);
}

uint16_t WriteHostAttributes(const std::string& path, uint16_t attributes) {
    int fd = OpenNoFollow(path);
    if (fd < 0) return errno == ELOOP ? DosAccessDenied : DosErrorOf(errno, IoKind::Other);
    uint16_t result = WriteAttributesOfFd(fd, attributes);
    close(fd);
    return result;
}

}  // namespace host

namespace {

// A path for the variable's name that goes through the directory it was
// found in (held by `name` while the path is used), or the error that stops
// it. Reading follows a link inside the drive (`reached` holds what it
// reaches then); setting never follows one.
uint16_t PathOf(FileVar& file, host::ResolvedName& name, int& reached, bool follow, std::string& path) {
    name = host::ResolveDosName(file.Name);
    if (name.Error != 0) return name.Error;
    if (name.NullDevice || !name.ValidLast || !name.Exists) return DosFileNotFound;
    if (name.Root) {
        path = host::AtPath(name.DirFd());
        return 0;
    }
    if (follow) {
        reached = host::OpenReached(name, O_PATH);
        if (reached < 0) return errno == EXDEV ? DosPathNotFound : host::DosErrorOf(errno, host::IoKind::Other);
        path = host::AtPath(reached);
        return 0;
    }
    path = host::AtPath(name.DirFd(), name.HostName);
    return 0;
}

}  // namespace

uint16_t GetAttributes(FileVar& file, uint16_t& attributes) {
    attributes = 0;
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(hostcontrol::Op::GetAttributes, error)) return error;
    host::ResolvedName name;
    int reached = -1;
    std::string path;
    if ((error = PathOf(file, name, reached, true, path)) == 0) error = host::ReadHostAttributes(path, attributes);
    if (reached >= 0) close(reached);
    return error;
}

uint16_t SetAttributes(FileVar& file, uint16_t attributes) {
    uint16_t error;
    host::ResolvedName name;
    int reached = -1;
    std::string path;
    host::CheckPendingSignal();
    if (host::TestFault(hostcontrol::Op::SetAttributes, error)) {
        // Attributes that fail to be set did not take.
        struct stat info;
        if (PathOf(file, name, reached, false, path) == 0 && lstat(path.c_str(), &info) == 0)
            host::NoteAttributesSet(info, attributes, 0, false, true);
        return error;
    }
    if ((error = PathOf(file, name, reached, false, path)) != 0 && error != DosFileNotFound) return error;
    // The copy being written: through its own descriptor, whatever its
    // name holds by now.
    if (host::TemporaryNameOf(name) != host::TemporaryName::Not)
        return host::WriteAttributesOfFd(host::TemporaryFd(), attributes);
    if (error != 0) return error;
    return host::WriteHostAttributes(path, attributes);
}
