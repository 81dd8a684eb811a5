// The one door between the program and the machine: every MS-DOS and BIOS
// service the program uses, and the text console. Nothing above platform/
// calls the operating system, the terminal or the C++ library's heap; it calls
// these procedures only.
//
// Results: a file operation returns the MS-DOS error number of its outcome
// (0 for success). A step that decides for itself what a failure means keeps
// that number (in IoStatus); every other call is wrapped in Watch(), which ends
// the program with the runtime error report when the number is not 0.
#pragma once

#include <cstdint>

#include "platform/ShortText.h"

// ---------------------------------------------------------------- types

// MS-DOS packed date and time: date word in the high 16 bits, time word low.
using FileStamp = uint32_t;

// A FileStamp unpacked.
struct StampFields {
    uint16_t Year, Month, Day, Hour, Minute, Second;
};

// Result of an absolute sector access: 0, or the error word (high byte the
// BIOS disk status, low byte the MS-DOS critical-error code).
using ProbeStatus = uint16_t;
constexpr ProbeStatus ProbeOk = 0x0000;
constexpr ProbeStatus ProbeUnknownDrive = 0x0201;
constexpr ProbeStatus ProbeWriteProtected = 0x0300;
constexpr ProbeStatus ProbeNotReady = 0x8002;

// A mark of the memory pool; releasing to it frees everything allocated after.
using PoolMark = uint64_t;

// A file variable: the name it is bound to and, while open, the open file.
// All zero is a variable bound to nothing and not open.
struct FileVar {
    ShortText<79> Name;
    int32_t Handle;      // platform's own number of the open file; 0 when closed
    uint16_t RecordSize; // unit of counts, sizes and positions while open
};

// MS-DOS file attribute bits.
constexpr uint16_t AttrReadOnly = 1;
constexpr uint16_t AttrHidden = 2;
constexpr uint16_t AttrSystem = 4;
constexpr uint16_t AttrArchive = 32;

// Open modes of the process-wide open mode byte.
constexpr uint8_t OpenReadOnly = 0;
constexpr uint8_t OpenReadWrite = 2;

// MS-DOS error numbers the program names.
constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInvalidDrive = 15;
constexpr uint16_t DosDiskFull = 101;
constexpr uint16_t DosFileNotOpen = 103;
constexpr uint16_t DosWriteProtected = 150;
constexpr uint16_t DosDriveNotReady = 152;
constexpr uint16_t DosReadFault = 161;
constexpr uint16_t DosOutOfMemory = 203;

// ---------------------------------------------------------------- process

// The program's own command line, after the platform took its options:
// arguments are runs of characters above code 32.
uint8_t ArgumentCount();
Text255 ArgumentText(uint8_t index); // 1-based; empty when there is none

// Ends the process with the exit code, after putting back what the program
// asked to be put back (see the exit guards below) and restoring the terminal
// with the last screen left on it.
[[noreturn]] void EndProcess(uint8_t code);

// Writes "Runtime error N at PLACE." on the console and ends the process with N.
[[noreturn]] void RuntimeError(uint16_t code, const char* place);

// Ends the program with the runtime error report unless result is 0.
void Watch(uint16_t result, const char* place);

// Exit guards: what the platform puts back however the process ends (an
// ordinary end, a runtime error, a hang-up, interrupt or termination signal).
// At most one of each kind is held; a new one replaces the old.
void GuardAttributes(TextRef name, uint16_t attributes); // set these attributes again
void ReleaseAttributesGuard();
// Sets the guarded attributes again now and drops the guard; nothing when no
// attributes guard is held.
void RestoreGuardedAttributes();
// Deletes the unfinished file at name: that very file, where its name still
// holds it, never another file that came to the name since (Linux).
void GuardPartialFile(TextRef name);
void ReleasePartialFileGuard();

// ---------------------------------------------------------------- memory pool

PoolMark MarkPool();
void ReleasePool(PoolMark mark);
// Never fails: an allocation the pool cannot satisfy is runtime error 203.
void* AllocatePool(uint32_t bytes);
int32_t LargestFreeBlock();

// ---------------------------------------------------------------- paths

// Full upper-case path: drive letter, colon and the directory from the root;
// "." dropped, ".." never past the root, a bare drive gets a backslash.
Text255 ExpandPath(TextRef path);
// Directory through the last backslash or colon (67), name up to the first
// period after it (8), extension with its period (4).
void SplitPath(TextRef path, ShortText<67>& dir, ShortText<8>& name, ShortText<4>& ext);

// ---------------------------------------------------------------- files

void SetOpenMode(uint8_t mode);
uint8_t OpenMode();

void BindName(FileVar& file, TextRef name); // keeps the first 79 characters
// An existing regular file (or NUL), in the open mode; anything else is 5.
// A file opened in mode 0 is watched: if it changed by the time a read meets
// its end (another file at its name, its size or times moved), that read
// fails with 161.
uint16_t OpenFile(FileVar& file, uint16_t recordSize);
uint16_t CreateFile(FileVar& file, uint16_t recordSize); // new and empty; an existing one is emptied
// Reads up to count records; done counts whole records, bytes every byte read.
// A short last record is no error.
uint16_t ReadRecords(FileVar& file, void* buffer, uint16_t count, uint16_t& done, uint32_t& bytes);
// Writes up to count records; done counts whole records written. A full disk
// is no error: done is then below count.
uint16_t WriteRecords(FileVar& file, const void* buffer, uint16_t count, uint16_t& done);
// As ReadRecords and WriteRecords, for records that lie `stride` bytes
// apart from `first` on (the image's blocks, each followed by its link): in
// one call where the platform can.
uint16_t ReadRecordRun(FileVar& file, void* first, uint16_t count, uint32_t stride, uint16_t& done,
                       uint32_t& bytes);
uint16_t WriteRecordRun(FileVar& file, const void* first, uint16_t count, uint32_t stride, uint16_t& done);
uint16_t SeekRecord(FileVar& file, int64_t record);
uint16_t TruncateFile(FileVar& file); // at the current position
uint16_t FileSizeOf(FileVar& file, int64_t& records);
// As FileSizeOf, but only the room its erasing surely gives back: a file
// with holes (a sparse file) counts only what its disk holds of it, and
// nothing counts of a file whose blocks would stay (another name, another
// program holding it open, an overlay's lower layer, blocks shared with
// another file). MS-DOS: its size.
uint16_t FileHeldOf(FileVar& file, int64_t& records);
uint16_t AtEndOfFile(FileVar& file, uint8_t& atEnd);
uint16_t CloseFile(FileVar& file);
// The bound name; the file must not be open. Until the next erase or
// rename, that name then stands for the entry erased: a copy renamed to it
// takes that entry's spelling, never reaching another spelling of the name.
uint16_t EraseFile(FileVar& file);
// Attributes of the bound name (the file need not be open). Setting the
// word last read from a file on it again, or the source's word on its copy,
// restores what the medium held exactly (every stored bit); on Linux the
// copy being written (the temporary) also gets its source's permission bits
// under the umask then. Nothing is set through a symbolic link (5).
uint16_t GetAttributes(FileVar& file, uint16_t& attributes);
uint16_t SetAttributes(FileVar& file, uint16_t attributes);
// Date and time of an open file. A file given the stamp that the image's
// source has gets the source's exact time, where the host keeps finer times
// than the stamp (as far as its medium holds them).
uint16_t GetStamp(FileVar& file, FileStamp& stamp);
uint16_t SetStamp(FileVar& file, FileStamp stamp);

// What of the date and time and the attributes last given to the file
// bound to `file` did not take, as read back from the medium: 0 when all of
// it did, else the bits below (Linux also names the permission bits that a
// copy takes from its source).
constexpr uint8_t MetadataStamp = 1;
constexpr uint8_t MetadataAttributes = 2;
constexpr uint8_t MetadataPermissions = 4;
uint8_t MetadataNotKept(FileVar& file);

StampFields UnpackStamp(FileStamp stamp);
FileStamp PackStamp(const StampFields& fields);

uint16_t MakeDirectory(TextRef path); // 0 created, else the error number

// Safe replacement of a target: the copy is written under a temporary name
// and takes its own name only when it is whole.
//
// Creates a new, empty file under a name of its own (of the form
// ~DHnnnnn.TMP) in the directory dir (a full DOS directory ending with a
// backslash) and opens it for writing with the record size; file is bound to
// that name. Temporaries that an interrupted run left in dir are removed
// first. (MS-DOS: int 21h, AH 5Bh, with names of its own that a later run
// can tell as leftovers.)
uint16_t CreateTempFile(FileVar& file, TextRef dir, uint16_t recordSize);
// Gives the closed file bound to `file` the name newName (same directory);
// when it returns 0 the copy has that name (RenameConfirmed says whether the
// medium confirmed it), and file is bound to newName. A file at newName is
// replaced only when it is the file the image was read from (IsImageSource:
// the user agreed to replace it, and it was kept until now) or the file of
// the last AgreeToReplace; anything else there makes it fail with 5 and
// stay untouched.
// (MS-DOS: int 21h, AH 56h, after deleting the image's source.)
uint16_t RenameFile(FileVar& file, TextRef newName);
// After a RenameFile that returned 0 (the copy has its name: nothing may undo
// that now): 1 when the medium confirmed the new directory entry, 0 when the
// flush of the directory failed, so the entry may not survive a power loss.
uint8_t RenameConfirmed();
// Why the copy last tried could not be made, as the platform saw it (from
// the CreateTempFile that began it to its RenameFile): one line of at most
// 76 characters, in words a user understands ("The disk is full."); empty
// when the platform has nothing to add.
Text255 CopyTrouble();
// 1 when the user may make a new file in the directory dir (a full DOS
// directory ending with a backslash), or, while it is missing, in the
// nearest directory above it that exists; 0 when the folder refuses new
// files (no permission, an immutable folder). A disk without writes at all,
// or no disk in the drive, is left to the sector probe: 1. (MS-DOS: 1, where
// a folder has no permissions.)
uint8_t FolderTakesFiles(TextRef dir);
// 1 when the last CreateTempFile found a temporary left by an earlier run
// that it could not remove (it stays in that directory), or the RenameFile
// after it could not remove the file the copy replaced (it stays under the
// temporary's name); 0 otherwise.
uint8_t TemporaryLeftBehind();
// 1 when name reaches the very file that the image in memory was read from
// (the last file opened in open mode 0), 0 otherwise. A file is known by
// more than its name: on another disk in the same drive, a file of the same
// name (even of the same inode number) is another file.
uint8_t IsImageSource(TextRef name);
// The user agreed to replace the file that name reaches now: RenameFile may
// replace that very file (and no other) with the copy, so it can be kept
// until then. 1 when there is such a file. ForgetReplaceAgreement drops it.
uint8_t AgreeToReplace(TextRef name);
void ForgetReplaceAgreement();
// 1 when name reaches the file of the last AgreeToReplace, unchanged.
uint8_t IsAgreedFile(TextRef name);

// Read-back of a copy: 1 when the user asked for every copy to be verified.
uint8_t VerifyWanted();
// Opens the existing file bound to `file` for reading, whatever the open
// mode, to read a copy back. Unlike OpenFile in open mode 0 it does not take
// the file for the image's source.
uint16_t OpenReadBack(FileVar& file, uint16_t recordSize);
// Drops what the system holds in memory of an open file's data, so that the
// next read comes from the medium where the system allows it.
uint16_t DropCachedData(FileVar& file);

// 1 when the last component of path names a device of this system, in any
// directory, rather than a file (any case, any extension): on MS-DOS NUL,
// CON, AUX, PRN, COM1 to COM9 and LPT1 to LPT9; on Linux NUL alone, the null
// device the platform gives every directory (a host file named con.txt is a
// file there like any other).
uint8_t IsDeviceName(TextRef path);

// Whether a file is there, outside the file layer: true when the name (a
// NUL-terminated text) is a file, whether or not this user may read it, or
// a FIFO, device or socket; none is opened to find out (MS-DOS: a direct
// open for reading and close). Touches no result and no open mode.
bool DirectOpenProbe(const unsigned char* asciizName);

// ---------------------------------------------------------------- disks

// Every drive below is numbered from 0 (0 = A, 1 = B, ...).
//
// Only sector 0 exists: a synthetic boot sector whose byte 21 is the drive's
// media descriptor. bufferBytes guards the buffer.
ProbeStatus AbsoluteRead(uint8_t drive, uint16_t firstSector, uint16_t count, void* buffer,
                         uint32_t bufferBytes);
ProbeStatus AbsoluteWrite(uint8_t drive, uint16_t firstSector, uint16_t count, const void* buffer,
                          uint32_t bufferBytes);
// The bytes free on the drive's disk; -1 for no drive or no disk.
int32_t FreeSpace(uint8_t drive);
// The bytes of one allocation unit (a FAT cluster), of which every file
// takes whole ones; 0 when not known.
int32_t ClusterBytes(uint8_t drive);
// The allocation units a file of `clusters` units of
// data takes beyond them for its own index (ext2's and ext3's indirect
// blocks); 0 where the file system needs none (FAT, ext4's extents).
int32_t IndexClusters(uint8_t drive, int32_t clusters);
// The user is asked now to put another disk in the drive: the platform
// lets go of the disk in it and ejects it where the drive can. Nothing on
// MS-DOS, whose drives need no letting go.
void DiskMayChange(uint8_t drive);
// Why the last access of the drive could not reach the medium in it,
// naming the device and what the user can do: one row of at most 76
// characters, or two with a line feed (10) between; empty when the
// platform has nothing to add.
Text255 DriveTrouble(uint8_t drive);
// Asked at the prompt for another disk in the drive: why the disk in
// it must not be changed now (it stays mounted: by someone else, in use, or
// left by a run that ended), in one row of at most 76 characters; empty when
// it may be changed. Nothing on MS-DOS.
Text255 DriveHeld(uint8_t drive);

// ---------------------------------------------------------------- BIOS

uint8_t BiosEquipmentByte(); // 0040:0010
uint8_t BiosVideoMode();     // 0040:0049
void SetCursorType(uint8_t startLine, uint8_t endLine); // int 10h, AH 01h
// Text-mode video memory: one byte at segment:offset (cells of two bytes,
// character then attribute, from the top-left cell).
void PokeVideo(uint16_t segment, uint16_t offset, uint8_t value);

// ---------------------------------------------------------------- console

// Positions are 1-based and relative to the current window; the window's
// corners are screen coordinates.
void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void ClearWindow();
void ClearToLineEnd();
void PlaceCursor(uint8_t column, uint8_t row);
uint8_t CursorColumn();
uint8_t CursorRow();
void SetTextColour(uint8_t colour);
void SetBackgroundColour(uint8_t colour);
void RestoreStartupAttribute();
uint8_t TextAttribute();
void WriteChar(unsigned char c);
void WriteText(TextRef text);
void WriteLineEnd();
// One character per call; an extended key gives 0, then its scan code.
unsigned char ReadKey();
void FlushTypeAhead(); // int 21h, AH 0Ch, AL 0
void SetBreakChecking(bool on);
void Delay(uint16_t milliseconds);
// A long read, write or read-back of the file at `path` (its full path)
// goes on, `size` bytes in all: called at every block, after its record
// call. Where the machine has a place beside the 80 x 25 screen for it (a
// terminal's title on Linux, once the work has taken about a second), the
// platform shows how far the work is, and puts back what was there at the
// next wait. The screen's cells never change. Nothing on MS-DOS.
void ShowProgress(const ShortText<79>& path, int32_t size);
