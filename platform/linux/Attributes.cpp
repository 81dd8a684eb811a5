// File attributes. On a FAT file system (vfat, msdos) the kernel keeps all
// four bits and they go through its FAT attribute calls. Elsewhere:
// - read-only is "no write permission bit": setting it clears every w bit;
//   clearing it adds the owner's w bit only when no w bit is set, so that a
//   mode such as 0644 comes back exactly;
// - hidden, system and archive live in the extended attribute
//   user.DOSATTRIB, in the text form "0x" + hex word that Samba and Wine
//   read ("0x22"); a word without those bits removes the extended attribute.
//   Without it (or without support for it) they read as 0.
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

#include "platform/linux/ErrorNumbers.h"
#include "platform/linux/HostAttributes.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/HostInternals.h"
#include "platform/linux/NameResolution.h"
#include "platform/Platform.h"

namespace host {
namespace {

constexpr const char* AttributeXattr = "user.DOSATTRIB";
constexpr uint16_t XattrBits = AttrHidden | AttrSystem | AttrArchive;
constexpr uint16_t DirectoryBit = 16;

int OpenForAttributes(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
uint16_t XattrWord(const std::string& path) {
    char value[256];
    ssize_t length = getxattr(path.c_str(), AttributeXattr, value, sizeof value);
    if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    uint32_t word = 0;
    int digits = 0;
    for (ssize_t i = 2; i < length && value[i] != '\0'; ++i) {
        int digit = HexDigit(value[i]);
        if (digit < 0 || ++digits > 8) return 0;
        word = word * 16 + static_cast<uint32_t>(digit);
    }
    return digits == 0 ? 0 : static_cast<uint16_t>(word & XattrBits);
}

uint16_t StoreXattrWord(const std::string& path, uint16_t word) {
    if (word == 0) {
        if (removexattr(path.c_str(), AttributeXattr) != 0 && errno != ENODATA && errno != ENOTSUP)
            return DosErrorOf(errno, IoKind::Write);
        return 0;
    }
    char value[16];
    int length = std::snprintf(value, sizeof value, "0x%x", word);
    if (setxattr(path.c_str(), AttributeXattr, value, static_cast<size_t>(length), 0) != 0)
        return errno == ENOTSUP ? DosAccessDenied : DosErrorOf(errno, IoKind::Write);
    return 0;
}

uint16_t StoreReadOnly(const std::string& path, mode_t mode, bool readOnly) {
    mode_t wanted = mode & 07777;
    if (readOnly)
        wanted &= ~static_cast<mode_t>(0222);
    else if ((wanted & 0222) == 0)
        wanted |= 0200;
    if (wanted == (mode & 07777)) return 0;
    if (chmod(path.c_str(), wanted) != 0) return DosErrorOf(errno, IoKind::Write);
    return 0;
}

void FlushToMedium(int fd) {
    if (fd >= 0) fsync(fd);
}

}  // namespace

uint16_t ReadHostAttributes(const std::string& path, uint16_t& attributes) {
    attributes = 0;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return DosErrorOf(errno, IoKind::Other);
    int fd = OpenForAttributes(path);
    if (fd >= 0 && OnFat(fd)) {
        uint32_t fat = 0;
        int result = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat);
        int error = errno;
        close(fd);
        if (result != 0) return DosErrorOf(error, IoKind::Read);
        attributes = static_cast<uint16_t>(fat & (AttrReadOnly | XattrBits | DirectoryBit));
        return 0;
    }
    if (fd >= 0) close(fd);
    if ((info.st_mode & 0222) == 0) attributes |= AttrReadOnly;
    if (S_ISDIR(info.st_mode)) attributes |= DirectoryBit;
    attributes |= XattrWord(path);
    return 0;
}

uint16_t WriteHostAttributes(const std::string& path, uint16_t attributes) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return DosErrorOf(errno, IoKind::Other);
    int fd = OpenForAttributes(path);
    if (fd >= 0 && OnFat(fd)) {
        // The kernel keeps the directory and volume bits itself.
        uint32_t fat = attributes & (AttrReadOnly | XattrBits);
        int result = ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat);
        int error = errno;
        if (result == 0) FlushToMedium(fd);
        close(fd);
        return result == 0 ? 0 : DosErrorOf(error, IoKind::Write);
    }
    bool readOnly = (attributes & AttrReadOnly) != 0;
    bool wasReadOnly = (info.st_mode & 0222) == 0;
    uint16_t result;
    // The extended attribute is written while the file is writable: a user's
    // own read-only file takes no user.* attribute.
    if (wasReadOnly && !readOnly) {
        result = StoreReadOnly(path, info.st_mode, false);
        uint16_t word = StoreXattrWord(path, attributes & XattrBits);
        if (result == 0) result = word;
    } else {
        result = StoreXattrWord(path, attributes & XattrBits);
        uint16_t mode = StoreReadOnly(path, info.st_mode, readOnly);
        if (result == 0) result = mode;
    }
    FlushToMedium(fd);
    if (fd >= 0) close(fd);
    return result;
}

}  // namespace host

namespace {

// The host path of the variable's name, or the error that stops it.
uint16_t PathOf(FileVar& file, std::string& path) {
    host::ResolvedName name = host::ResolveDosName(file.Name);
    if (name.Error != 0) return name.Error;
    if (name.NullDevice || !name.ValidLast || !name.Exists) return DosFileNotFound;
    path = name.Path;
    return 0;
}

}  // namespace

uint16_t GetAttributes(FileVar& file, uint16_t& attributes) {
    attributes = 0;
    uint16_t error;
    if (host::OperationFaulted(hostcontrol::Op::GetAttributes, error)) return error;
    std::string path;
    if ((error = PathOf(file, path)) != 0) return error;
    return host::ReadHostAttributes(path, attributes);
}

uint16_t SetAttributes(FileVar& file, uint16_t attributes) {
    uint16_t error;
    if (host::OperationFaulted(hostcontrol::Op::SetAttributes, error)) return error;
    std::string path;
    if ((error = PathOf(file, path)) != 0) return error;
    return host::WriteHostAttributes(path, attributes);
}
