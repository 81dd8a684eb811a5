// File variables: binding a name, opening, creating, closing and erasing,
// making directories, and the direct open probe that stands outside the file
// layer. A variable's Handle is its slot in the table below plus 1.
//
// The read-only attribute is honoured as MS-DOS honours it, also for a user
// whom the host would let write (root): a file without write permission bits
// is not opened for writing, not created over and not erased (error 5).
//
// Only regular files open (and the NUL device): a FIFO, a device or a socket
// is refused (error 5) before anything of it is opened, so a FIFO's data
// stays with its reader. Nothing is created or emptied through a symbolic
// link; erasing a link removes the link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/DeviceNames.h"
#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

constexpr int FileSlots = 32;
OpenHostFile Slots[FileSlots];
uint8_t ProcessOpenMode = OpenReadOnly;

constexpr uint16_t DosTooManyOpenFiles = 4;
constexpr uint16_t DosInvalidAccessCode = 12;

// A name that ends in a backslash, or the root, names a directory: error 5
// when that directory is there, 3 when it is not.
uint16_t DirectoryNameError(const ResolvedName& name) {
    struct stat info;
    return name.Exists && ReachedStat(name, info) == 0 && S_ISDIR(info.st_mode) ? DosAccessDenied : DosPathNotFound;
}

// A link that leads out of the drive reaches nothing: "path not found".
uint16_t ReachError(int error) {
    return error == EXDEV ? DosPathNotFound : DosErrorOf(error, IoKind::Other);
}

// Opens what the name reaches (links followed inside the drive only), or,
// with O_NOFOLLOW in flags, the entry itself; the null device by its path.
int OpenHost(const ResolvedName& name, int flags) {
    int fd;
    int all = (flags & ~O_NOFOLLOW) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    do {
        if (name.NullDevice)
            fd = open("/dev/null", all);
        else if ((flags & O_NOFOLLOW) != 0)
            fd = OpenEntry(name, all);
        else
            fd = OpenReached(name, all);
    } while (fd < 0 && errno == EINTR);
    // Reading need not even touch the access time, where the system lets us.
    if (fd < 0 && errno == EPERM && (flags & O_NOATIME) != 0) return OpenHost(name, flags & ~O_NOATIME);
    if (fd < 0) return fd;
    // O_NONBLOCK only keeps a FIFO from stopping the open.
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

void Release(OpenHostFile& open) {
    EndWriteBehind(open);
    if (open.Fd >= 0) close(open.Fd);
    open = OpenHostFile{};
}

}  // namespace

uint16_t AttachHostFile(FileVar& file, uint16_t recordSize, int fd, int flags, const ResolvedName& name) {
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return DosAccessDenied;
    }
    for (int slot = 0; slot < FileSlots; ++slot) {
        OpenHostFile& open = Slots[slot];
        if (open.InUse) continue;
        open = OpenHostFile{};
        open.InUse = true;
        open.Fd = fd;
        int access = flags & O_ACCMODE;
        open.CanRead = access != O_WRONLY;
        open.CanWrite = access != O_RDONLY;
        open.Device = name.NullDevice;
        if (!name.NullDevice) {
            open.ParentDir = name.Dir;
            open.HostName = name.HostName;
        }
        open.Opened = info;
        file.Handle = slot + 1;
        file.RecordSize = recordSize == 0 ? 128 : recordSize;
        return 0;
    }
    close(fd);
    return DosTooManyOpenFiles;
}

namespace {

// Flushes a directory opened for reading (fd, closed here; -1 for none).
bool FlushOpenedDirectory(int fd) {
    if (fd < 0) return true;
    // Some file systems cannot flush a directory (EINVAL); only a medium
    // that failed counts.
    bool ok = fsync(fd) == 0 || errno != EIO;
    close(fd);
    return ok;
}

}  // namespace

bool FlushDirectory(const HostDir& dir) {
    return FlushOpenedDirectory(openat(dir.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool FlushDirectory(const HostDir& dir, int fileOnIt) {
    int fd = openat(dir.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || fileOnIt < 0 || (errno != EACCES && errno != EPERM)) return FlushOpenedDirectory(fd);
    // A folder that may not be read (a drop-box) cannot be opened to flush:
    // its whole file system is flushed instead.
    return syncfs(fileOnIt) == 0 || errno != EIO;
}

namespace {

// Closes the variable's host file: pending writes out, and a file that was
// changed flushed to its medium with its directory before this returns.
uint16_t Finish(FileVar& file, OpenHostFile& open) {
    uint16_t result = SettleFile(open);
    if (open.Written && !open.Device) {
        if (fsync(open.Fd) != 0 && result == 0) {
            int error = errno;
            NoteCopyTrouble(TroubleOf(error, open.Fd, CopyStep::Write));
            result = DosErrorOf(error, IoKind::Write);
        }
        if (open.ParentDir) FlushDirectory(*open.ParentDir);
    }
    if (close(open.Fd) != 0 && result == 0 && errno != EINTR) result = DosErrorOf(errno, IoKind::Write);
    open.Fd = -1;
    Release(open);
    file.Handle = 0;
    return result;
}

void CloseIfOpen(FileVar& file) {
    if (OpenHostFile* open = OpenFileOf(file)) (void)Finish(file, *open);
    file.Handle = 0;
}

}  // namespace

OpenHostFile* OpenFileOf(const FileVar& file) {
    if (file.Handle < 1 || file.Handle > FileSlots) return nullptr;
    OpenHostFile& open = Slots[file.Handle - 1];
    return open.InUse ? &open : nullptr;
}

}  // namespace host

using hostcontrol::Op;

void SetOpenMode(uint8_t mode) { host::ProcessOpenMode = mode; }

uint8_t OpenMode() { return host::ProcessOpenMode; }

void BindName(FileVar& file, TextRef name) { file.Name.Set(name); }

uint16_t OpenFile(FileVar& file, uint16_t recordSize) {
    return host::OpenExisting(file, recordSize, host::ProcessOpenMode, true);
}

uint16_t host::OpenExisting(FileVar& file, uint16_t recordSize, uint8_t mode, bool asSource) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Open, error)) return error;
    host::CloseIfOpen(file);
    if (mode > 2) return host::DosInvalidAccessCode;
    int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;

    host::ResolvedName name = host::ResolveDosName(file.Name);
    if (name.Error != 0) return name.Error;
    if (name.Root || name.TrailingBackslash) return host::DirectoryNameError(name);
    // The copy being written is opened again through its own descriptor,
    // never through its name, which may hold another file by now.
    int own = host::TemporaryNameOf(name) != host::TemporaryName::Not ? host::TemporaryFd() : -1;
    if (!name.ValidLast || (!name.Exists && own < 0)) return DosFileNotFound;
    // Refused before anything is opened: writing a read-only file, and a
    // FIFO, a device or a socket.
    // Read through a link inside the drive; written only as the entry itself.
    struct stat info;
    if (own >= 0) {
        if (fstat(own, &info) != 0) return host::DosErrorOf(errno, host::IoKind::Other);
        if (mode != 0 && host::ReadOnlyMode(info.st_mode)) return DosAccessDenied;
    } else if (!name.NullDevice) {
        int found = mode == 0 ? host::ReachedStat(name, info) : host::EntryStat(name, info);
        if (found != 0) return host::ReachError(errno);
        if (mode != 0 && host::ReadOnlyMode(info.st_mode)) return DosAccessDenied;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return DosAccessDenied;
    }

    int openFlags = mode == 0 ? flags | O_NOATIME : flags | O_NOFOLLOW;
    int fd = own >= 0 ? fcntl(own, F_DUPFD_CLOEXEC, 0) : host::OpenHost(name, openFlags);
    if (fd < 0) return host::ReachError(errno == ELOOP ? EACCES : errno);
    if (!name.NullDevice && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd); // replaced by something else since the look above
        return DosAccessDenied;
    }
    uint16_t result = host::AttachHostFile(file, recordSize, fd, flags, name);
    // A file opened for reading has its reading watched for changes. The
    // source is the file the program opens for reading: a copy of it keeps
    // its spelling and its attribute value.
    if (result == 0 && mode == 0 && !name.NullDevice) {
        if (asSource) {
            host::RememberImageSource(fd, name.HostName, info);
        }
        host::OpenHostFile* open = host::OpenFileOf(file);
        open->WatchChanges = true;
        open->Opened = info;
    }
    return result;
}

uint16_t CreateFile(FileVar& file, uint16_t recordSize) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Create, error)) return error;
    host::CloseIfOpen(file);

    host::ResolvedName name = host::ResolveDosName(file.Name);
    if (name.Error != 0) return name.Error;
    if (name.Root || name.TrailingBackslash) return host::DirectoryNameError(name);
    if (!name.ValidLast) return DosPathNotFound;
    int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
    if (name.NullDevice) {
        flags = O_RDWR;
    } else if (name.Exists) {
        struct stat info;
        if (host::EntryStat(name, info) == 0 && (S_ISDIR(info.st_mode) || host::ReadOnlyMode(info.st_mode)))
            return DosAccessDenied;
    }
    int fd = host::OpenHost(name, flags);
    if (fd < 0) return host::DosErrorOf(errno == ELOOP ? EACCES : errno, host::IoKind::Other);
    uint16_t result = host::AttachHostFile(file, recordSize, fd, flags, name);
    // Created or emptied: its directory entry goes to the medium at close.
    if (result == 0) host::OpenFileOf(file)->Written = true;
    return result;
}

uint16_t CloseFile(FileVar& file) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Close, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    return host::Finish(file, *open);
}

uint16_t EraseFile(FileVar& file) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Erase, error)) return error;
    host::ResolvedName name = host::ResolveDosName(file.Name);
    if (name.Error != 0) return name.Error;
    if (name.Root || name.TrailingBackslash || name.NullDevice) return DosAccessDenied;
    if (!name.ValidLast || !name.Exists) return DosFileNotFound;
    // A link is an entry of its own: erasing it removes the link, whatever
    // it points to.
    struct stat entry;
    if (host::EntryStat(name, entry) != 0) return host::DosErrorOf(errno, host::IoKind::Other);
    // The copy being written is ours to remove whatever attributes it was
    // given; what someone else put at its name is not, nor what its name
    // reaches through a folder moved since.
    host::TemporaryName temporary = host::TemporaryNameOf(name);
    bool copy = temporary == host::TemporaryName::Entry;
    if (temporary == host::TemporaryName::Elsewhere ||
        (copy && host::TemporaryNameHoldsAnother(name.DirFd(), name.HostName)))
        return DosAccessDenied;
    if (!S_ISLNK(entry.st_mode) && (S_ISDIR(entry.st_mode) || (!copy && host::ReadOnlyMode(entry.st_mode))))
        return DosAccessDenied;
    if (unlinkat(name.DirFd(), name.HostName.c_str(), 0) != 0) return host::DosErrorOf(errno, host::IoKind::Other);
    host::TemporaryErased(entry);
    if (!S_ISLNK(entry.st_mode)) host::FileErased(entry);
    // This DOS name now stands for the erased spelling, not for another case
    // variant of it: a copy written next takes that spelling.
    host::RememberErasedEntry(name, file.Name);
    host::FlushDirectory(*name.Dir);
    return 0;
}

uint16_t MakeDirectory(TextRef path) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::MakeDirectory, error)) return error;
    host::ResolvedName name = host::ResolveDosName(path);
    if (name.Error != 0) return name.Error;
    if (name.Root || name.Exists) return DosAccessDenied; // the NUL device too
    if (!name.ValidLast) return DosPathNotFound;
    if (mkdirat(name.DirFd(), name.HostName.c_str(), 0777) != 0)
        return host::DosErrorOf(errno, host::IoKind::Directory);
    host::FlushDirectory(*name.Dir);
    return 0;
}

// Only NUL is a device here: name resolution gives it to every directory.
// CON, AUX, PRN, COMn and LPTn are names of host files like any other.
uint8_t IsDeviceName(TextRef path) { return NamesNullDevice(path) ? 1 : 0; }

bool DirectOpenProbe(const unsigned char* asciizName) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Exists, error)) return false;
    unsigned char length = 0;
    while (length < 255 && asciizName[length] != 0) ++length;
    if (length == 0) return false;
    host::ResolvedName name = host::ResolveDosName(TextRef(asciizName, length));
    if (name.Error != 0 || name.Root || name.TrailingBackslash || !name.Exists) return false;
    if (name.NullDevice) return true;
    // Looked at, never opened: a file that this user may not read is there
    // all the same (a rename can still replace it, and a source of it is
    // one that cannot be read), and opening a FIFO would let its writer go
    // on and lose its data to nobody. The file layer refuses a FIFO, a
    // device or a socket as no regular file.
    struct stat info;
    return host::ReachedStat(name, info) == 0 && !S_ISDIR(info.st_mode);
}

namespace hostcontrol {

void ResetFiles() {
    // Closed without flushing: whatever a test left behind is dropped.
    for (host::OpenHostFile& open : host::Slots) host::Release(open);
    host::ProcessOpenMode = OpenReadOnly;
    host::ForgetImageSource();
    host::ForgetCommit();
    host::ForgetErasedEntry();
    host::ForgetValuesRead();
    host::ForgetMetadataGiven();
}

}  // namespace hostcontrol
