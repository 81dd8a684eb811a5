// errno values as the MS-DOS error numbers the program knows.
#include <cerrno>

#include "platform/linux/files/Files.h"

namespace host {

// The kind matters only for ENOENT and EIO: ENOSPC gives 101 whatever the call was doing. An errno
// not listed becomes 162, even while reading, so a failure is never returned as 0.
uint16_t DosErrorOf(int error, IoKind kind) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return kind == IoKind::Directory ? 3 : 2;
    // ELOOP also comes from an O_NOFOLLOW open that meets a link.
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return 5;
    case EBADF: return 103;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    case EROFS: return 150;
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case ENOTCONN:
    case ESHUTDOWN: return 152;
    case EIO:
        if (kind == IoKind::Read) return 161;
        if (kind == IoKind::Write) return 160;
        return 162;
    default: return 162;
    }
}

}  // namespace host
