// The files of the Linux platform: names resolved beneath a drive's root,
// the open files and their records, attributes, stamps, what a copy takes
// from its source, and reading a copy back. The door of files/.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/ShortText.h"

namespace host {

// ------------------------------------------------------------ directory handles

// A drive is a directory handle: every name is found beneath the descriptor
// of its drive's root, never through a link that leads out of it, and every
// step on the name is then made relative to the descriptor of the directory
// that holds it, so a tree changed between two steps cannot move a step out
// of the drive.

// An open directory (O_PATH), closed when the last holder lets it go.
struct HostDir {
    int Fd = -1;
    std::string Path; // the host path it was found by: for messages and the flush log only
    HostDir() = default;
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;
    ~HostDir();
};
using DirHandle = std::shared_ptr<HostDir>;

// The directory at this host path (a drive's root: links in it followed);
// nullptr with errno when it cannot be opened as a directory.
DirHandle OpenDirectoryPath(const std::string& path);

// Opens rel (a relative host path, "." for the root itself) beneath root:
// links are followed only while they stay beneath it. A way out fails with
// EXDEV. Where the kernel has no openat2, no link is followed at all
// (O_NOFOLLOW at every level). flags as for openat; -1 with errno.
int OpenBeneath(const HostDir& root, const std::string& rel, int flags);
// The directory rel beneath root, or nullptr with errno.
DirHandle OpenDirBeneath(const HostDir& root, const std::string& rel, const std::string& hostPath);

// A path that reaches `name` in the directory held by fd through the
// process's own descriptor, for the calls that take only a path (extended
// attributes): the directory is the one held, whatever its path leads to now.
std::string AtPath(int fd, const std::string& name);
std::string AtPath(int fd);

// rel + "/" + name, "." standing for the root.
std::string JoinRel(const std::string& rel, const std::string& name);

// ------------------------------------------------------------ names

// DOS names (code page 437) to entries (UTF-8 names) in host directories on
// the mapped drives.

struct ResolvedName {
    // 0, or why the name leads nowhere: 15 no such drive, 152 no disk in the
    // drive, 3 a directory on the way is missing (or is no directory), or
    // the error of a directory that cannot be read.
    uint16_t Error = 0;
    int Drive = -1;
    bool Root = false;              // the name is the drive's root directory
    bool TrailingBackslash = false; // the name ends with a backslash
    bool NullDevice = false;        // NUL (any case, any extension) in an existing directory
    bool ValidLast = true;          // the last component could be a name at all
    bool Exists = false;            // the last component matched an entry
    // The drive's root and the directory that holds the last component, as
    // found beneath it, and the last component's host name in it (the match,
    // or the spelling a new entry gets): every step on the name goes through
    // these. (A directory's Path is for messages only.)
    DirHandle RootDir;
    DirHandle Dir;
    std::string HostName;
    std::string Rel = "."; // Dir's path relative to the root ("." for the root)

    int DirFd() const { return Dir ? Dir->Fd : -1; }
};

// What stands at the name itself, a link not followed (the root for Root):
// 0, or -1 with errno.
int EntryStat(const ResolvedName& name, struct stat& info);
// What the name reaches, links followed only while they stay inside the
// drive: 0, or -1 with errno (EXDEV for a link that leads out of it).
int ReachedStat(const ResolvedName& name, struct stat& info);
// Opens what the name reaches, links followed only inside the drive.
int OpenReached(const ResolvedName& name, int flags);
// Opens (or creates) the entry itself in its directory, never through a
// link.
int OpenEntry(const ResolvedName& name, int flags, mode_t mode = 0666);

// Expands the name (ExpandPath) and walks it down from the drive's root.
ResolvedName ResolveDosName(TextRef name);

// An entry was erased under this DOS name: until forgotten, the name (in
// that host directory, found again by device and inode) stands for that
// spelling only, so a create or rename takes it and another case variant
// of the name is never reached instead.
void RememberErasedEntry(const ResolvedName& name, TextRef dosName);
void ForgetErasedEntry();


// ------------------------------------------------------------ a file's identity

// A file known by more than its name or its inode number: disks swapped in
// one drive share the device number, and fresh file systems give their
// first files the same inode numbers, so a file is the one meant only when
// its file system (fsid, from the UUID where the file system has one), its
// inode, its birth time (where the file system keeps one), its size and its
// modification and change times all match.
//
// FAT keeps no inode numbers: the kernel makes them up as it reads each
// entry, so the same file has another one once its disk has been mounted
// again (or its inode left the cache), and its fsid is the device's. There
// the disk is known by its volume serial number, and the file by its size,
// its modification time and its creation time (the change time the kernel
// reports for vfat), compared at the name the caller asks about.

struct FileIdentity {
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    int32_t FsId[2] = {0, 0};
    bool Fat = false;       // on FAT (vfat, msdos): Device, Inode and FsId mean nothing
    uint32_t VolumeId = 0;  // FAT: the volume serial number
    bool HasBirth = false;
    int64_t BirthSeconds = 0;
    uint32_t BirthNanoseconds = 0;
    int64_t Size = 0;
    timespec Modified{}, Changed{};
};

// The identity of the open file (an O_PATH descriptor will do); not Known
// when it cannot be read.
FileIdentity IdentityOf(int fd);
// The same identity of the entry `name` in the directory dirFd, the entry
// itself (a link is not followed).
FileIdentity IdentityOfEntry(int dirFd, const char* name);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);

// ------------------------------------------------------------ open files

// The host files behind the program's file variables, shared by the modules
// that open and close them (Opening.cpp), move their records (RecordIo.cpp)
// and stamp them (Stamps.cpp).

// Reads and writes go through a buffer of this size.
constexpr size_t FileBufferBytes = size_t{1} << 20;

enum class BufferUse { None, Reading, Writing };

struct OpenHostFile {
    bool InUse = false;
    int Fd = -1;
    bool CanRead = false;
    bool CanWrite = false;
    bool Device = false;      // the null device
    bool Written = false;     // written, truncated or stamped: flushed to its medium at close
    uint16_t StickyError = 0; // a buffered write that was acknowledged could not be flushed
    DirHandle ParentDir;      // the directory it was found in (flushed with it), but for the null device
    std::string HostName;     // the file's name in it
    // What the file was at the open. A source (opened for reading only) has
    // its reading watched: at its end, whether it changed meanwhile.
    bool WatchChanges = false;
    struct stat Opened {};
    int64_t Position = 0;     // in bytes
    bool ReadBack = false;    // opened by OpenReadBack: a copy read back from its medium

    std::unique_ptr<unsigned char[]> Buffer;
    BufferUse Use = BufferUse::None;
    int64_t BufferStart = 0; // file offset of Buffer[0]
    size_t BufferLength = 0; // bytes read ahead, or bytes waiting to be written
};

// The open host file of a variable, or nullptr when the variable is not open.
OpenHostFile* OpenFileOf(const FileVar& file);

struct ResolvedName;
// Puts a host file descriptor, just opened by the name, into a free slot of
// the variable (it is closed on failure), holding the name's directory for
// the flush at its close and for the look at its name. flags are the open
// flags (for the access mode).
uint16_t AttachHostFile(FileVar& file, uint16_t recordSize, int fd, int flags, const ResolvedName& name);

// Opens the existing file bound to the variable in the open mode given
// (OpenFile with the process's mode). An open for reading takes the file for
// the source only when asSource is set.
uint16_t OpenExisting(FileVar& file, uint16_t recordSize, uint8_t mode, bool asSource);

// Flushes a host directory (its entries) to the medium; false when the
// medium reported an error (a file system that cannot flush a directory is
// no error).
bool FlushDirectory(const HostDir& dir);
// The same, with a descriptor of a file on it for a directory that cannot
// be opened to be flushed (a drop-box folder): its file system is flushed.
bool FlushDirectory(const HostDir& dir, int fileOnIt);


// ------------------------------------------------------------ the image's source

// Everything the platform keeps of the file the image in memory was read
// from (the last file OpenFile opened in open mode 0), taken at that open,
// in one record (ImageSource.cpp).
struct ImageSourceRecord {
    bool Known = false;
    FileIdentity Id;          // which file it is (see FileIdentity.cpp)
    bool Replaceable = false; // still the file at its name: no copy has replaced it
    // Its host name: a new entry of the same DOS name gets this spelling.
    std::string Spelling;
    // Its exact modification time and its permission bits, for its copies.
    struct timespec Modified {};
    mode_t Mode = 0;
    // Its user.DOSATTRIB value, when it has one: a copy given the same bits
    // gets this value byte for byte.
    bool ValueHeld = false;
    std::string Value;
};
const ImageSourceRecord& ImageSource();
// The file just opened for reading (fd) as the image's source, found by
// hostName, as `info` shows it.
void RememberImageSource(int fd, const std::string& hostName, const struct stat& info);
// Whether fd (an O_PATH descriptor will do) is the image's source ...
bool IsImageSourceFile(int fd);
// ... and still standing at its name.
bool IsReplaceableImageSource(int fd);
// A copy took the source's name: the source no longer stands there.
void ImageSourceReplaced();
void ForgetImageSource();

// Writes out what waits in the buffer and drops what was read ahead. 0, or
// the error of this or an earlier flush (which stays with the file).
uint16_t SettleBuffers(OpenHostFile& open);
// SettleBuffers, once the file's write-behind (below) has ended.
uint16_t SettleFile(OpenHostFile& open);

// ------------------------------------------------------------ write-behind

// The bytes [from, to) of the file were just written by a run: the disk is
// started on each whole MiB, and what it has lies far enough behind is
// dropped from the cache, by a helper thread where one can start
// (WriteBehind.cpp). A failure the disk reported becomes the file's error.
void WroteRun(OpenHostFile& open, int64_t from, int64_t to);
// Waits for the write-behind of the file, if any, to end; a failure the
// disk reported becomes the file's error. Before any other step on it.
void EndWriteBehind(OpenHostFile& open);

// A watched source is still what it was at its open, at its name too.
bool UnchangedSinceOpen(const OpenHostFile& open);

// Record size 0 stands for the 128-byte record of an untyped file.
inline int64_t RecordBytes(const FileVar& file) { return file.RecordSize == 0 ? 128 : file.RecordSize; }

// The bytes that erasing the open file fd (its one name) surely frees on its
// disk, 0 where that cannot be counted on (ErasedRoom.cpp): a file with
// another name, held open elsewhere, on an overlay or a file system that is
// not known to free what it erases; blocks shared with other files are left
// out.
int64_t BytesAnEraseFrees(int fd);

// ------------------------------------------------------------ attributes

// MS-DOS attributes of a host file or directory, by host path.

// A file is read-only when no write permission bit is set.
inline bool ReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// 0 and the attribute word (1 read-only, 2 hidden, 4 system, 16 directory,
// 32 archive), or the error number.
uint16_t ReadHostAttributes(const std::string& path, uint16_t& attributes);
// The same, without keeping the value read for a later write.
uint16_t ReadHostAttributesQuietly(const std::string& path, uint16_t& attributes);
// Whether attributes read back show the word given; where permission bits
// were given too (mode not 0), read-only is what they say.
inline bool AttributesMatch(uint16_t read, uint16_t given, mode_t mode) {
    constexpr uint16_t Stored = 2 | 4 | 32; // hidden, system, archive
    bool readOnly = mode != 0 ? ReadOnlyMode(mode) : (given & 1) != 0;
    return (read & Stored) == (given & Stored) && ((read & 1) != 0) == readOnly;
}
// Sets read-only, hidden, system and archive; the change is flushed to the
// medium before this returns, except on a file whose attributes are guarded
// (GuardAttributes): that change is undone or followed by the file's
// erasure, and is not made to last on its own, so that a power cut before
// the erase leaves the file with the attributes it had.
uint16_t WriteHostAttributes(const std::string& path, uint16_t attributes);
// True when the attributes guard holds this very file.
bool AttributesGuarded(const struct stat& file);

// The raw user.DOSATTRIB value of the open file; false when it has none.
bool ReadAttributeValue(int fd, std::string& value);
// A file was erased: what was read from it is forgotten.
void FileErased(const struct stat& info);
void ForgetValuesRead();

// ------------------------------------------------------------ what a copy takes from its source

// What a copy takes from its source besides the bytes, beyond what the DOS
// forms hold: the source's exact modification time and its permission bits,
// and whether what was set on a copy took (read back from the file).

// Forgets what was given to a file and what its read-back showed.
void ForgetMetadataGiven();

// The permission bits of a copy: the source's under the process's umask
// (as cp gives them), without any w bit when readOnly. Without a known
// source, those of a new file (0666 under the umask).
mode_t CopyMode(bool readOnly);

// A date and time was given to the file (dev, ino): wanted is the exact
// time asked for, stamp its DOS form; took is what the read-back showed.
void NoteStampSet(const struct stat& file, const struct timespec& wanted, FileStamp stamp, bool took);
// Attributes (and, where mode is not 0, permission bits) were given to a
// file; the two flags are what the read-back showed.
void NoteAttributesSet(const struct stat& file, uint16_t attributes, mode_t mode, bool attributesTook,
                       bool modeTook);

// Whether a modification time read back holds the time wanted, as far as
// the file system can hold it (FAT: two seconds; before 1980 or after 2107
// a FAT disk keeps its limit, which the DOS stamp names too).
bool TimeKept(const struct timespec& got, const struct timespec& wanted, FileStamp stamp);

// The DOS date and time of a host time (clamped to 1980-2107).
FileStamp StampOfTime(time_t when);

// ------------------------------------------------------------ errors

// Host errors as MS-DOS error numbers.

// What the failing call was doing: an I/O error is a read fault (161) while
// reading, a write fault (160) while writing, another I/O error (162) else;
// a missing name is a missing file (2), except on the way to a name, where it
// is a missing directory (3).
enum class IoKind { Read, Write, Other, Directory };

uint16_t DosErrorOf(int error, IoKind kind);

// ------------------------------------------------------------ the work under way

// What the last record call did and where in its file it began, for the
// progress of a long work (the terminal's title, terminal/Title.cpp).
enum class RecordWork : uint8_t { None, Read, ReadBack, Write };
struct RecordProgress {
    RecordWork Work = RecordWork::None;
    int64_t Position = 0;
};
RecordProgress LastRecordProgress();

}  // namespace host
