// Files through int 21h: names, paths, record I/O, attributes, stamps,
// directories, the temporary copy, its sweep and its rename (the image's
// source is known in SourceIdentity.cpp).
// A file variable's Handle is the DOS handle (never 0 for a file the
// program opened: handles 0 to 4 are the standard devices).
#include "platform/common/CopyTroubleTexts.h"
#include "platform/common/DeviceNames.h"
#include "platform/common/PathExpansion.h"
#include "platform/dos/Dos.h"

namespace dos {

uint16_t NameCall(uint16_t ax, TextRef name, uint16_t cx, Registers& r) {
    Asciiz z;
    MakeAsciiz(z, name);
    r = Fresh();
    r.ax = ax;
    r.cx = cx;
    r.dx = Near(z.Chars);
    return Dos(r);
}

namespace {

constexpr uint16_t DosSeekError = 25;
constexpr uint16_t DosInvalidAccessCode = 12;
constexpr uint32_t FirstMegabyte = 0x100000;
// A temporary of ours carries both bits from its creation on.
constexpr uint16_t TemporaryMark = AttrHidden | AttrSystem;
// The last sweep met a temporary of ours it could not remove.
uint8_t LeftBehind = 0;

// Why the copy being written could not be made, for CopyTrouble: the first
// reason noted stands (later steps fail for its sake); a new temporary
// starts afresh.
const char* Trouble = nullptr;
void NoteTrouble(const char* why) {
    if (Trouble == nullptr) Trouble = why;
}

enum class Step : uint8_t { Create, Write, Erase, Rename };

// A DOS error of a step of the copy in a user's words, or nullptr where the
// number tells nothing a user can act on. Critical errors come as 150 + the
// int 24h code (Dos).
const char* TroubleOf(uint16_t error, Step step) {
    switch (error) {
    // A create or a rename in a directory with no free entry (the root's
    // are fixed in number): DOS answers 5, the emulators 2. A new name in
    // a folder that is there fails for no other reason on a local disk.
    case DosFileNotFound:
    case DosAccessDenied:
        if (step == Step::Create) return trouble::FolderFull;
        if (step == Step::Rename) return trouble::NoEntryForTheName;
        if (step == Step::Erase) return "The file there could not be erased.";
        return nullptr;
    case DosPathNotFound: return "The folder is no longer on this disk.";
    case DosDiskFull: return trouble::DiskFull;
    case DosWriteProtected: return trouble::WriteProtected;
    case DosDriveNotReady: return trouble::DiskGone;
    default: return error > 150 && error <= 162 ? trouble::NotWritten : nullptr;
    }
}

// A failed step's result, its reason noted.
uint16_t Failed(uint16_t error, Step step) {
    NoteTrouble(TroubleOf(error, step));
    return error;
}

uint8_t ProcessOpenMode = OpenReadOnly;

// Transfers to memory DOS cannot reach (beyond 1 MiB) go through Scratch.
unsigned char (&Bounce)[4096] = Scratch;

unsigned char UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

uint32_t Linear(const void* p) {
    return (static_cast<uint32_t>(ProgramSegment) << 4) + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint16_t RecordBytes(const FileVar& file) { return file.RecordSize == 0 ? 128 : file.RecordSize; }

// One read (AH 3Fh) or write (AH 40h) of up to 32 KiB; `moved` tells how
// many bytes went.
uint16_t Transfer(uint8_t function, uint16_t handle, void* data, uint16_t bytes, uint16_t& moved) {
    moved = 0;
    uint32_t linear = Linear(data);
    bool direct = linear + bytes <= FirstMegabyte;
    if (!direct) {
        if (bytes > sizeof(Bounce)) bytes = sizeof(Bounce);
        if (function == 0x40) memcpy(Bounce, data, bytes);
    }
    Registers r = Fresh();
    r.ax = static_cast<uint16_t>(function << 8);
    r.bx = handle;
    r.cx = bytes;
    if (direct) {
        r.ds = static_cast<uint16_t>(linear >> 4);
        r.dx = static_cast<uint16_t>(linear & 15);
    } else {
        r.dx = Near(Bounce);
    }
    uint16_t result = Dos(r);
    if (result != 0) return result;
    moved = r.ax;
    if (!direct && function == 0x3F) memcpy(data, Bounce, moved);
    return 0;
}

// Moves the file pointer (AH 42h) and gives its new place.
uint16_t MovePointer(uint16_t handle, uint8_t from, uint32_t distance, uint32_t& place) {
    Registers r = Fresh();
    r.ax = static_cast<uint16_t>(0x4200 | from);
    r.bx = handle;
    r.cx = static_cast<uint16_t>(distance >> 16);
    r.dx = static_cast<uint16_t>(distance);
    uint16_t result = Dos(r);
    place = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    return result;
}

uint16_t SizeAndPlace(FileVar& file, uint32_t& size, uint32_t& place) {
    uint16_t handle = static_cast<uint16_t>(file.Handle);
    uint16_t result = MovePointer(handle, 1, 0, place);
    if (result == 0) result = MovePointer(handle, 2, 0, size);
    uint32_t back;
    if (result == 0) result = MovePointer(handle, 0, place, back);
    return result;
}

uint16_t CloseHandle(FileVar& file) {
    Registers r = Fresh();
    r.ax = 0x6800; // commit: data and directory entry on the medium
    r.bx = static_cast<uint16_t>(file.Handle);
    (void)Dos(r); // DOS before 3.3 has no commit; the close still writes
    r = Fresh();
    r.ax = 0x3E00;
    r.bx = static_cast<uint16_t>(file.Handle);
    uint16_t result = Dos(r);
    ForgetOpen(static_cast<uint16_t>(file.Handle));
    file.Handle = 0;
    return result;
}

void CloseIfOpen(FileVar& file) {
    if (file.Handle != 0) (void)CloseHandle(file);
}

uint16_t Attach(FileVar& file, uint16_t handle, uint16_t recordSize) {
    file.Handle = handle;
    file.RecordSize = recordSize == 0 ? 128 : recordSize;
    RememberOpen(handle);
    return 0;
}

// The file variable's name opened or created by `ax` (AH 3Dh or 3Ch), after
// closing what it held.
uint16_t OpenAs(FileVar& file, uint16_t ax, uint16_t recordSize) {
    CloseIfOpen(file);
    Registers r;
    uint16_t result = NameCall(ax, file.Name, 0, r);
    if (result != 0) return result;
    return Attach(file, r.ax, recordSize);
}

// A disk reset (AH 0Dh) writes out and drops DOS's buffers.
void ResetDisks() {
    Registers r = Fresh();
    r.ax = 0x0D00;
    (void)Dos(r);
}

// AH 56h gives the closed file its new name, where no file is; the buffers
// go out, so that the new directory entry is on the medium before another
// disk can be put in. The success of AH 56h is not taken on trust: a
// system can answer it and lose the entry (DOSBox-X does, in a directory
// with no free entry; so can a faulty redirector or driver). The new name
// must hold a file of the size the old one had, and the old name none.
uint16_t RenameOver(FileVar& file, TextRef newName) {
    unsigned char before[43], after[43];
    if (!EntryOf(file.Name, before)) return DosFileNotFound;
    Asciiz oldZ, newZ;
    MakeAsciiz(oldZ, file.Name);
    MakeAsciiz(newZ, newName);
    Registers r = Fresh();
    r.ax = 0x5600;
    r.dx = Near(oldZ.Chars);
    r.di = Near(newZ.Chars);
    uint16_t result = Dos(r);
    ResetDisks();
    if (result != 0) return Failed(result, Step::Rename);
    bool sized = EntryOf(newName, after);
    for (int i = 26; sized && i < 30; ++i) sized = after[i] == before[i];
    if (!sized || EntryOf(file.Name, after)) {
        NoteTrouble("The disk did not keep the copy under the file's name.");
        return DosAccessDenied;
    }
    file.Name.Set(newName);
    return 0;
}

// TRUENAME (AH 60h) of a name; false when DOS cannot canonicalise it.
bool CanonicalName(TextRef name, char* out) {
    Asciiz z;
    MakeAsciiz(z, name);
    Registers r = Fresh();
    r.ax = 0x6000;
    r.si = Near(z.Chars);
    r.di = Near(out);
    return Dos(r) == 0;
}

bool SameName(const char* a, const char* b) {
    for (int i = 0; i < 128; ++i) {
        if (UpperAscii(static_cast<unsigned char>(a[i])) != UpperAscii(static_cast<unsigned char>(b[i]))) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool Exists(TextRef name) {
    Registers r;
    return NameCall(0x4300, name, 0, r) == 0;
}

}  // namespace
}  // namespace dos


// What ExpandPath (platform/common/PathExpansion.cpp) asks of DOS.
int pathexpansion::CurrentDrive() {
    Registers r = dos::Fresh();
    r.ax = 0x1900;
    CallDos(&r);
    return r.ax & 0xFF;
}

int pathexpansion::CurrentDirectory(int drive, unsigned char* into) {
    Registers r = dos::Fresh();
    r.ax = 0x4700;
    r.dx = static_cast<uint16_t>(drive + 1);
    r.si = dos::Near(into);
    if (dos::Dos(r) != 0) into[0] = 0;
    int length = 0;
    while (length < 64 && into[length] != 0) ++length;
    return length;
}

void SetOpenMode(uint8_t mode) { dos::ProcessOpenMode = mode; }
uint8_t OpenMode() { return dos::ProcessOpenMode; }

void BindName(FileVar& file, TextRef name) { file.Name.Set(name); }

uint16_t OpenFile(FileVar& file, uint16_t recordSize) {
    dos::CloseIfOpen(file);
    uint8_t mode = dos::ProcessOpenMode;
    if (mode > 2) return dos::DosInvalidAccessCode;
    uint16_t result = dos::OpenAs(file, static_cast<uint16_t>(0x3D00 | mode), recordSize);
    if (result != 0) return result;
    // The image is read from the file opened for reading.
    if (mode == 0) dos::RememberImageSource(file.Name, static_cast<uint16_t>(file.Handle));
    return 0;
}

// A copy read back: opened for reading whatever the open mode, and not taken
// for the image's source.
uint16_t OpenReadBack(FileVar& file, uint16_t recordSize) { return dos::OpenAs(file, 0x3D00, recordSize); }

uint16_t CreateFile(FileVar& file, uint16_t recordSize) { return dos::OpenAs(file, 0x3C00, recordSize); }

// Records `stride` bytes apart, each moved in chunks of at most 32 KiB.
uint16_t ReadRecordRun(FileVar& file, void* first, uint16_t count, uint32_t stride, uint16_t& done,
                       uint32_t& bytes) {
    done = 0;
    bytes = 0;
    if (file.Handle == 0) return DosFileNotOpen;
    uint32_t record = dos::RecordBytes(file);
    uint32_t wanted = count * record;
    unsigned char* out = static_cast<unsigned char*>(first);
    uint16_t result = 0;
    while (bytes < wanted) {
        uint32_t left = record - bytes % record; // of this record
        uint16_t chunk = static_cast<uint16_t>(left > 0x8000 ? 0x8000 : left);
        uint16_t moved = 0;
        result = dos::Transfer(0x3F, static_cast<uint16_t>(file.Handle), out + bytes / record * stride + bytes % record,
                               chunk, moved);
        bytes += moved;
        if (result != 0 || moved == 0) break; // an error, or the end of the file
    }
    done = static_cast<uint16_t>(bytes / record);
    return result;
}

uint16_t ReadRecords(FileVar& file, void* buffer, uint16_t count, uint16_t& done, uint32_t& bytes) {
    return ReadRecordRun(file, buffer, count, dos::RecordBytes(file), done, bytes);
}

uint16_t WriteRecordRun(FileVar& file, const void* first, uint16_t count, uint32_t stride, uint16_t& done) {
    done = 0;
    if (file.Handle == 0) return DosFileNotOpen;
    uint32_t record = dos::RecordBytes(file);
    uint32_t wanted = count * record;
    uint32_t written = 0;
    unsigned char* data = const_cast<unsigned char*>(static_cast<const unsigned char*>(first));
    uint16_t result = 0;
    while (written < wanted) {
        uint32_t left = record - written % record; // of this record
        uint16_t chunk = static_cast<uint16_t>(left > 0x8000 ? 0x8000 : left);
        uint16_t moved = 0;
        result = dos::Transfer(0x40, static_cast<uint16_t>(file.Handle),
                               data + written / record * stride + written % record, chunk, moved);
        written += moved;
        // A short count is a full disk: no error, fewer records done.
        if (result != 0 || moved < chunk) {
            dos::NoteTrouble(result != 0 ? dos::TroubleOf(result, dos::Step::Write) : trouble::DiskFull);
            break;
        }
    }
    done = static_cast<uint16_t>(written / record);
    return result;
}

uint16_t WriteRecords(FileVar& file, const void* buffer, uint16_t count, uint16_t& done) {
    return WriteRecordRun(file, buffer, count, dos::RecordBytes(file), done);
}

uint16_t SeekRecord(FileVar& file, int64_t record) {
    if (file.Handle == 0) return DosFileNotOpen;
    if (record < 0) return dos::DosSeekError;
    uint64_t offset = static_cast<uint64_t>(record) * dos::RecordBytes(file);
    if (offset > 0xFFFFFFFFu) return dos::DosSeekError;
    uint32_t place;
    return dos::MovePointer(static_cast<uint16_t>(file.Handle), 0, static_cast<uint32_t>(offset), place);
}

namespace dos {
namespace {

uint16_t MakeTemporary(FileVar& file, TextRef dir, uint16_t recordSize);

// Moves `bytes` bytes between an open file and memory, in chunks.
uint16_t MoveAll(uint8_t function, uint16_t handle, unsigned char* memory, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t left = bytes - done;
        uint16_t chunk = static_cast<uint16_t>(left > 0x8000 ? 0x8000 : left);
        uint16_t moved = 0;
        uint16_t result = Transfer(function, handle, memory + done, chunk, moved);
        if (result != 0) return result;
        if (moved == 0) return function == 0x40 ? DosDiskFull : DosReadFault;
        done += moved;
    }
    return 0;
}

// The file cut to `place` bytes by writing them anew: held in the free part
// of the memory pool where it has room, else copied through a temporary file
// in the same directory that then takes the file's name. The variable is
// open on the result at `place`.
uint16_t RewriteShorter(FileVar& file, uint32_t place) {
    uint16_t handle = static_cast<uint16_t>(file.Handle);
    uint16_t recordSize = file.RecordSize;
    uint32_t at = 0;
    uint16_t result = MovePointer(handle, 0, 0, at);
    if (result != 0) return result;
    if (LargestFreeBlock() >= static_cast<int32_t>(place)) {
        PoolMark mark = MarkPool();
        unsigned char* held = static_cast<unsigned char*>(AllocatePool(place == 0 ? 1 : place));
        result = MoveAll(0x3F, handle, held, place);
        // Erased rather than emptied by a create: a system that cannot cut a
        // file may not free its clusters on a create over it either. Made
        // again with the attributes it had (a temporary keeps its mark).
        Registers r;
        uint16_t attributes = 0;
        if (result == 0) {
            CloseHandle(file);
            if (NameCall(0x4300, file.Name, 0, r) == 0) attributes = r.cx & (AttrHidden | AttrSystem | AttrArchive);
            result = NameCall(0x4100, file.Name, 0, r);
        }
        if (result == 0 && (result = NameCall(0x3C00, file.Name, attributes, r)) == 0)
            result = Attach(file, r.ax, recordSize);
        if (result == 0) result = MoveAll(0x40, static_cast<uint16_t>(file.Handle), held, place);
        ReleasePool(mark);
        return result;
    }
    Text255 full = ExpandPath(file.Name);
    ShortText<67> dir;
    ShortText<8> name;
    ShortText<4> ext;
    SplitPath(full, dir, name, ext);
    FileVar copy{};
    // No leftovers removed here: the file being cut may be a temporary itself.
    if ((result = MakeTemporary(copy, dir, 1)) != 0) return result;
    while (result == 0 && at < place) {
        uint32_t left = place - at;
        uint16_t chunk = static_cast<uint16_t>(left > sizeof(Bounce) ? sizeof(Bounce) : left);
        uint16_t got = 0, put = 0;
        if ((result = Transfer(0x3F, handle, Bounce, chunk, got)) != 0) break;
        if (got == 0) result = DosReadFault;
        else if ((result = Transfer(0x40, static_cast<uint16_t>(copy.Handle), Bounce, got, put)) == 0 && put < got)
            result = DosDiskFull;
        at += got;
    }
    uint16_t closed = CloseHandle(copy);
    if (result == 0) result = closed;
    if (result != 0) {
        Registers r;
        (void)NameCall(0x4100, copy.Name, 0, r);
        return result;
    }
    CloseHandle(file);
    Registers r;
    if ((result = NameCall(0x4100, full, 0, r)) != 0 || (result = RenameOver(copy, full)) != 0) return result;
    uint8_t mode = ProcessOpenMode;
    ProcessOpenMode = OpenReadWrite;
    result = OpenFile(file, recordSize);
    ProcessOpenMode = mode;
    if (result != 0) return result;
    return MovePointer(static_cast<uint16_t>(file.Handle), 0, place, at);
}

}  // namespace
}  // namespace dos

// A write of no bytes cuts the file at the current position. Where the
// system accepts that write but leaves the file as it was (the FAT image
// drives of dosbox 0.74 do), the file is written anew with its first bytes.
uint16_t TruncateFile(FileVar& file) {
    if (file.Handle == 0) return DosFileNotOpen;
    uint16_t moved;
    uint16_t result = dos::Transfer(0x40, static_cast<uint16_t>(file.Handle), dos::Bounce, 0, moved);
    if (result != 0) return result;
    uint32_t size, place;
    if ((result = dos::SizeAndPlace(file, size, place)) != 0) return result;
    if (size <= place) return 0;
    return dos::RewriteShorter(file, place);
}

uint16_t FileSizeOf(FileVar& file, int64_t& records) {
    records = 0;
    if (file.Handle == 0) return DosFileNotOpen;
    uint32_t size, place;
    uint16_t result = dos::SizeAndPlace(file, size, place);
    if (result == 0) records = size / dos::RecordBytes(file);
    return result;
}

// FAT stores no holes: a file holds its whole size.
uint16_t FileHeldOf(FileVar& file, int64_t& records) { return FileSizeOf(file, records); }

uint16_t AtEndOfFile(FileVar& file, uint8_t& atEnd) {
    atEnd = 1;
    if (file.Handle == 0) return DosFileNotOpen;
    uint32_t size, place;
    uint16_t result = dos::SizeAndPlace(file, size, place);
    if (result == 0) atEnd = place >= size ? 1 : 0;
    return result;
}

uint16_t CloseFile(FileVar& file) {
    if (file.Handle == 0) return DosFileNotOpen;
    return dos::CloseHandle(file);
}

uint16_t EraseFile(FileVar& file) {
    Registers r;
    return dos::NameCall(0x4100, file.Name, 0, r);
}

uint16_t GetAttributes(FileVar& file, uint16_t& attributes) {
    attributes = 0;
    Registers r;
    uint16_t result = dos::NameCall(0x4300, file.Name, 0, r);
    if (result == 0) attributes = r.cx;
    return result;
}

namespace dos {
namespace {

// What of the last date and time and attributes given did not take, as
// read back at once.
uint8_t NotKept = 0;

void NoteKept(uint8_t what, bool kept) {
    if (kept)
        NotKept = static_cast<uint8_t>(NotKept & ~what);
    else
        NotKept = static_cast<uint8_t>(NotKept | what);
}

}  // namespace
}  // namespace dos

uint16_t SetAttributes(FileVar& file, uint16_t attributes) {
    Registers r;
    uint16_t result = dos::NameCall(0x4301, file.Name, attributes, r);
    uint16_t now = 0;
    constexpr uint16_t Bits = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;
    dos::NoteKept(MetadataAttributes,
                  result == 0 && GetAttributes(file, now) == 0 && (now & Bits) == (attributes & Bits));
    return result;
}

uint8_t MetadataNotKept(FileVar&) { return dos::NotKept; }

uint16_t GetStamp(FileVar& file, FileStamp& stamp) {
    stamp = 0;
    if (file.Handle == 0) return DosFileNotOpen;
    Registers r = dos::Fresh();
    r.ax = 0x5700;
    r.bx = static_cast<uint16_t>(file.Handle);
    uint16_t result = dos::Dos(r);
    if (result == 0) stamp = static_cast<uint32_t>(r.dx) << 16 | r.cx;
    return result;
}

uint16_t SetStamp(FileVar& file, FileStamp stamp) {
    if (file.Handle == 0) return DosFileNotOpen;
    Registers r = dos::Fresh();
    r.ax = 0x5701;
    r.bx = static_cast<uint16_t>(file.Handle);
    r.cx = static_cast<uint16_t>(stamp);
    r.dx = static_cast<uint16_t>(stamp >> 16);
    uint16_t result = dos::Dos(r);
    FileStamp now = 0;
    dos::NoteKept(MetadataStamp, result == 0 && GetStamp(file, now) == 0 && now == stamp);
    return result;
}

uint16_t MakeDirectory(TextRef path) {
    Registers r;
    return dos::NameCall(0x3900, path, 0, r);
}

Text255 CopyTrouble() {
    Text255 why;
    why.Clear();
    if (dos::Trouble != nullptr) why.Set(dos::Trouble);
    return why;
}

// A folder has no permissions on DOS: write protection is the disk's.
uint8_t FolderTakesFiles(TextRef) { return 1; }

// Every DOS device name is a device in every directory.
uint8_t IsDeviceName(TextRef path) { return NamesDosDevice(path) ? 1 : 0; }

bool DirectOpenProbe(const unsigned char* asciizName) {
    Registers r = dos::Fresh();
    r.ax = 0x3D00;
    r.dx = dos::Near(asciizName);
    if (dos::Dos(r) != 0) return false;
    uint16_t handle = r.ax;
    r = dos::Fresh();
    r.ax = 0x3E00;
    r.bx = handle;
    (void)dos::Dos(r);
    return true;
}

namespace dos {
namespace {

// A found entry (the 43-byte result of find first/next) that is a temporary
// of ours: ~DH, five digits, .TMP, with the mark (hidden and system), not
// read-only, not a directory or a label.
bool IsOurLeftover(const unsigned char* dta) {
    uint8_t attributes = dta[21];
    if ((attributes & TemporaryMark) != TemporaryMark || (attributes & (AttrReadOnly | 0x18)) != 0) return false;
    const char* pattern = "~DH?????.TMP";
    for (int i = 0; i < 12; ++i) {
        unsigned char c = UpperAscii(dta[30 + i]);
        if (pattern[i] == '?' ? c < '0' || c > '9' : c != static_cast<unsigned char>(pattern[i])) return false;
    }
    return dta[42] == 0;
}

// Removes the temporaries of ours that an interrupted run left in dir,
// never the image's source. The names are gathered first (find first/next
// with the DTA in the segment, eight at a time) and removed after, so that
// no other call comes between two finds.
void RemoveLeftovers(TextRef dir) {
    // dir and the pattern; each name found takes the pattern's 12 places.
    ShortText<127> path;
    path.Set(dir);
    path.Append("~DH?????.TMP");
    const int at = path.Length() - 12;
    if (at != dir.Length) return; // no room for the whole name
    for (int pass = 0; pass < 50; ++pass) {
        char names[8][12];
        int count = 0;
        unsigned char dta[64];
        SetTransferArea(Near(dta));
        Registers find;
        uint16_t found = NameCall(0x4E00, path, TemporaryMark, find);
        while (found == 0 && count < 8) {
            if (IsOurLeftover(dta)) {
                for (int i = 0; i < 12; ++i) names[count][i] = static_cast<char>(dta[30 + i]);
                ++count;
            }
            find = Fresh();
            find.ax = 0x4F00;
            found = Dos(find);
        }
        // The DTA back to the PSP's, not left on this stack frame.
        SetTransferArea(0x80);
        int removed = 0;
        for (int n = 0; n < count; ++n) {
            ShortText<127> old = path;
            for (int i = 0; i < 12; ++i) old.Chars[at + i] = static_cast<unsigned char>(names[n][i]);
            if (IsImageSource(old) == 1) continue;
            (void)NameCall(0x4301, old, 0, find);
            if (NameCall(0x4100, old, 0, find) == 0)
                ++removed;
            else
                LeftBehind = 1;
        }
        if (count < 8 || removed == 0) return;
    }
}

// A new file ~DHnnnnn.TMP in dir, made with AH 5Bh (create new, never over
// an existing file); the number starts from the BIOS tick count. It is made
// with the mark of ours, hidden and system, which it keeps until the copy's
// own attributes are set. Where the attributes of a file cannot be set (an
// emulator that answers AX 4301h and does nothing, or a system that refuses
// it on an open file), the mark could never come off the copy: the file is
// then made again without it (a leftover of it is never swept). The test:
// the archive bit given by AX 4301h must read back.
uint16_t MakeTemporary(FileVar& file, TextRef dir, uint16_t recordSize) {
    uint16_t number = static_cast<uint16_t>(PeekFar(0x40, 0x6C) | PeekFar(0x40, 0x6D) << 8);
    ShortText<127> name;
    name.Set(dir);
    name.Append("~DH00000.TMP");
    const int digits = name.Length() - 9; // where the five digits go
    if (digits != dir.Length + 3) return DosPathNotFound; // no room for the whole name
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint32_t n = (number + attempt) % 100000u;
        for (int i = 4; i >= 0; --i) {
            name.Chars[digits + i] = static_cast<unsigned char>('0' + n % 10);
            n /= 10;
        }
        Registers c;
        uint16_t result = NameCall(0x5B00, name, TemporaryMark, c);
        if (result == 80) continue; // the name is taken
        if (result != 0) return Failed(result, Step::Create);
        Registers t;
        (void)NameCall(0x4301, name, TemporaryMark | AttrArchive, t);
        if (NameCall(0x4300, name, 0, t) != 0 || (t.cx & AttrArchive) == 0) {
            t = Fresh();
            t.ax = 0x3E00;
            t.bx = c.ax;
            (void)Dos(t);
            (void)NameCall(0x4100, name, 0, t);
            if ((result = NameCall(0x5B00, name, 0, c)) != 0) return Failed(result, Step::Create);
        }
        file.Name.Set(name);
        return Attach(file, c.ax, recordSize);
    }
    NoteTrouble(trouble::NoFreeTemporaryName);
    return DosAccessDenied;
}

}  // namespace
}  // namespace dos

// The temporary copy is ~DHnnnnn.TMP: AH 5Ah would choose a name of its own
// that a later run could not tell from the user's files. Temporaries left in
// dir by an interrupted run (marked as ours) are removed first.
uint16_t CreateTempFile(FileVar& file, TextRef dir, uint16_t recordSize) {
    dos::CloseIfOpen(file);
    dos::LeftBehind = 0;
    dos::Trouble = nullptr;
    dos::RemoveLeftovers(dir);
    return dos::MakeTemporary(file, dir, recordSize);
}

// A file at newName is replaced only when it is the file the user agreed to
// replace, or the image's own source, each known by its disk and its entry
// and kept until now: its read-only bit is cleared and it is erased, then AH
// 56h gives the copy its name. Anything else there (another disk's file of
// that name put in at a prompt) makes the rename fail with 5, untouched.
uint16_t RenameFile(FileVar& file, TextRef newName) {
    if (file.Handle != 0) return DosAccessDenied;
    char from[128], to[128];
    if (dos::CanonicalName(file.Name, from) && dos::CanonicalName(newName, to) && dos::SameName(from, to)) return 0;
    if (dos::Exists(newName)) {
        uint8_t source = IsImageSource(newName);
        if (source == 0 && IsAgreedFile(newName) == 0) {
            dos::NoteTrouble(trouble::NameTakenMeanwhile);
            return DosAccessDenied;
        }
        Registers r;
        (void)dos::NameCall(0x4301, newName, 0, r);
        uint16_t result = dos::NameCall(0x4100, newName, 0, r);
        if (result != 0) return dos::Failed(result, dos::Step::Erase);
        // Gone: a file that later stands at its name is another one.
        if (source == 1) dos::ForgetImageSource();
        ForgetReplaceAgreement();
    }
    return dos::RenameOver(file, newName);
}

// DOS has no flush of its own to fail after AH 56h: the disk reset after it
// writes the entry out, and RenameFile has read it back.
uint8_t RenameConfirmed() { return 1; }

uint8_t TemporaryLeftBehind() { return dos::LeftBehind; }

// A disk reset (AH 0Dh) writes and drops DOS's buffers, so the next read of
// the file comes from the medium.
uint16_t DropCachedData(FileVar&) {
    dos::ResetDisks();
    return 0;
}
