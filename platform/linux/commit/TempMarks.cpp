/*
 * Keeps a temporary's state on the file itself, so a later run's sweep can read it with no memory
 * of this process. Each call asks the descriptor's file system which form applies, FAT attribute
 * bits or an xattr, and SweepableLeftover combines the mark with ownership and mode.
 */
#include "platform/linux/commit/Commit.h"

#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/files/Files.h"

namespace host {
namespace {

constexpr const char* MarkXattr = "user.diskhop.temporary";
constexpr uint32_t FatHidden = 2;
constexpr uint32_t FatSystem = 4;

bool OnFatFileSystem(int fd) {
    struct statfs info;
    return fstatfs(fd, &info) == 0 && info.f_type == MSDOS_SUPER_MAGIC;
}

}  // namespace

bool MarkTemporary(int fd) {
    if (OnFatFileSystem(fd)) {
        uint32_t bits = 0;
        if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &bits) != 0) return false;
        // The ioctl sets the whole attribute set, so the bits just read are kept: 32 becomes 38.
        bits |= FatHidden | FatSystem;
        return ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &bits) == 0;
    }
    return fsetxattr(fd, MarkXattr, "1", 1, 0) == 0;
}

void MarkTemporaryReadOnly(int fd) {
    // XATTR_REPLACE fails where no mark exists, so an unmarked file never gains one here.
    if (!OnFatFileSystem(fd)) (void)fsetxattr(fd, MarkXattr, "r", 1, XATTR_REPLACE);
}

int MarkedTemporary(int fd) {
    if (OnFatFileSystem(fd)) {
        uint32_t bits = 0;
        bool marked = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &bits) == 0 &&
                      (bits & (FatHidden | FatSystem)) == (FatHidden | FatSystem);
        return marked ? 1 : 0;
    }
    char value[4];
    // A value longer than the buffer fails with ERANGE and counts as unmarked.
    if (fgetxattr(fd, MarkXattr, value, sizeof value) != 1) return 0;
    return value[0] == '1' ? 1 : value[0] == 'r' ? 2 : 0;
}

void UnmarkTemporary(int fd) {
    if (!OnFatFileSystem(fd)) (void)fremovexattr(fd, MarkXattr);
}

bool SweepableLeftover(int fd, const struct stat& info) {
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != geteuid() || IsImageSourceFile(fd))
        return false;
    int mark = MarkedTemporary(fd);
    // Mark 1 with a read-only mode means someone else protected the file, so it stays.
    return mark == 2 || (mark == 1 && !ReadOnlyMode(info.st_mode));
}

}  // namespace host
