// Records of an open file: read, write, seek, truncate, size and end test.
//
// Reads come through a large buffer, except that a read of a buffer's worth
// or more goes straight into the caller's memory when nothing is buffered at
// the position. A read error is reported at the record whose bytes could not
// be read, since a refill that meets an error keeps the bytes before it and
// the next refill starts at the failing offset.
//
// Writes go through a large buffer only while the file system has plenty of
// room (at least twice the buffer plus 1 MiB free when a buffer starts to
// fill), and a write of a buffer's worth or more goes straight to the file
// when nothing waits in the buffer. Otherwise every record goes straight
// through, so a full disk shows as a short count (a record written in part
// counts as not written, its bytes stay) and never as an error. Should a
// buffered flush fail all the same (someone else took the space meanwhile),
// that file answers every later write, seek, truncate, size, stamp and close
// with the error, so nothing is ever reported as written that is not on the
// disk.
//
// Runs of records that lie apart in memory (the image's blocks, each
// followed by its link) go between the file and that memory in one preadv
// or pwritev each, with no buffer between; what runs write is handed to the
// disk a MiB at a time behind the writer, and dropped from the cache once
// the disk has it (WriteBehind.cpp).
//
// A source (a file opened for reading only) is looked at again when a read
// meets its end: if its name now reaches another file, or the file's size,
// modification or change time moved since the open, that read fails (161),
// so a copy is never made of a file that changed while it was read.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace host {
namespace {

RecordProgress LastRecord;

constexpr uint16_t DosSeekError = 25;
constexpr uint64_t RoomForBuffering = 2 * FileBufferBytes + (uint64_t{1} << 20);


void EnsureBuffer(OpenHostFile& open) {
    if (!open.Buffer) open.Buffer.reset(new unsigned char[FileBufferBytes]);
}

bool RoomyFileSystem(const OpenHostFile& open) {
    // A file-size limit is a disk that ends there: writes go straight
    // through near it, so it shows as a short count.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(open.Position) + RoomForBuffering > limit.rlim_cur)
        return false;
    struct statvfs info;
    if (fstatvfs(open.Fd, &info) != 0) return false;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize >= RoomForBuffering;
}

bool FullDiskError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A write that the disk took only in part, or refused: why, for the copy's
// report (a write of 0 bytes is a full disk).
void NoteWriteTrouble(ssize_t written, int error, int fd) {
    NoteCopyTrouble(TroubleOf(written == 0 ? ENOSPC : error, fd, CopyStep::Write));
}

// Writes straight to the file; `written` tells how many bytes went. A full
// disk ends the write without an error.
uint16_t WriteThrough(OpenHostFile& open, const unsigned char* data, size_t bytes, size_t& written) {
    written = 0;
    while (written < bytes) {
        ssize_t n = pwrite(open.Fd, data + written, bytes - written, open.Position + written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = errno;
            NoteWriteTrouble(n, error, open.Fd);
            if (n == 0 || FullDiskError(error)) return 0;
            return DosErrorOf(error, IoKind::Write);
        }
        written += static_cast<size_t>(n);
    }
    return 0;
}

uint16_t FlushWrites(OpenHostFile& open) {
    if (open.Use != BufferUse::Writing) return 0;
    size_t done = 0;
    while (done < open.BufferLength) {
        ssize_t n = pwrite(open.Fd, open.Buffer.get() + done, open.BufferLength - done, open.BufferStart + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = errno;
            NoteWriteTrouble(n, error, open.Fd);
            open.StickyError = n == 0 || FullDiskError(error) ? DosDiskFull : DosErrorOf(error, IoKind::Write);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The medium can start on what was written while the next buffer fills:
    // the flush at the close then has little left to wait for.
    if (done > 0 && !open.Device)
        (void)sync_file_range(open.Fd, open.BufferStart, static_cast<off_t>(done), SYNC_FILE_RANGE_WRITE);
    open.Use = BufferUse::None;
    open.BufferLength = 0;
    return open.StickyError;
}

// A run's memory from byte `at` of its records on, as at most VectorsMost
// pieces; how many.
constexpr int VectorsMost = 1024; // the kernel's IOV_MAX
int RunVectors(unsigned char* first, size_t record, size_t stride, size_t wanted, size_t at, iovec* vectors) {
    int n = 0;
    for (; at < wanted && n < VectorsMost; ++n) {
        size_t within = at % record;
        vectors[n].iov_base = first + at / record * stride + within;
        vectors[n].iov_len = record - within;
        at += record - within;
    }
    return n;
}

uint16_t FileBytes(OpenHostFile& open, int64_t& bytes) {
    struct stat info;
    if (fstat(open.Fd, &info) != 0) return DosErrorOf(errno, IoKind::Other);
    bytes = info.st_size;
    return 0;
}

// True when a and b describe the same file as it stood (device, inode,
// size, modification and change time).
bool SameFileState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

bool UnchangedSinceOpen(const OpenHostFile& open) {
    struct stat now, named;
    if (fstat(open.Fd, &now) != 0) return false;
    // At its name, in the directory it was found in.
    if (!open.ParentDir || fstatat(open.ParentDir->Fd, open.HostName.c_str(), &named, 0) != 0) return false;
    return SameFileState(open.Opened, now) && SameFileState(open.Opened, named);
}

uint16_t SettleFile(OpenHostFile& open) {
    EndWriteBehind(open);
    return SettleBuffers(open);
}

uint16_t SettleBuffers(OpenHostFile& open) {
    if (open.StickyError != 0) return open.StickyError;
    uint16_t result = FlushWrites(open);
    if (open.Use == BufferUse::Reading) {
        open.Use = BufferUse::None;
        open.BufferLength = 0;
    }
    return result;
}

RecordProgress LastRecordProgress() { return LastRecord; }

}  // namespace host

using hostcontrol::Op;

namespace {

// The open file to read: nullptr with the error when it cannot be read.
host::OpenHostFile* ReadableFile(FileVar& file, uint16_t& error) {
    host::OpenHostFile* open = host::OpenFileOf(file);
    error = open == nullptr ? DosFileNotOpen : !open->CanRead ? DosAccessDenied : 0;
    if (error == 0 && open->Use == host::BufferUse::Writing) error = host::SettleFile(*open);
    if (error != 0) return nullptr;
    host::LastRecord = {open->ReadBack ? host::RecordWork::ReadBack : host::RecordWork::Read, open->Position};
    return open;
}

// ReadRecords once the operation is under way.
uint16_t ReadInto(FileVar& file, host::OpenHostFile* open, void* buffer, uint16_t count, uint16_t& done,
                  uint32_t& bytes) {
    host::EnsureBuffer(*open);
    int64_t record = host::RecordBytes(file);
    uint64_t wanted = static_cast<uint64_t>(count) * record;
    uint64_t got = 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int64_t from = open->Position;
    uint16_t result = 0;
    while (got < wanted) {
        int64_t offset = open->Position - open->BufferStart;
        if (open->Use == host::BufferUse::Reading && offset >= 0 &&
            static_cast<uint64_t>(offset) < open->BufferLength) {
            uint64_t n = std::min<uint64_t>(open->BufferLength - offset, wanted - got);
            std::memcpy(out + got, open->Buffer.get() + offset, n);
            got += n;
            open->Position += static_cast<int64_t>(n);
            continue;
        }
        // Nothing buffered here and a buffer's worth or more still wanted:
        // straight into the caller's memory, without a copy in between.
        if (wanted - got >= host::FileBufferBytes) {
            ssize_t n = pread(open->Fd, out + got, wanted - got, open->Position);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = host::DosErrorOf(errno, host::IoKind::Read);
                break;
            }
            if (n == 0) break; // the end of the file
            got += static_cast<uint64_t>(n);
            open->Position += n;
            continue;
        }
        ssize_t n = pread(open->Fd, open->Buffer.get(), host::FileBufferBytes, open->Position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            open->Use = host::BufferUse::None;
            result = host::DosErrorOf(errno, host::IoKind::Read);
            break;
        }
        if (n == 0) {
            // The end of the file.
            if (open->WatchChanges && !host::UnchangedSinceOpen(*open)) result = DosReadFault;
            break;
        }
        open->Use = host::BufferUse::Reading;
        open->BufferStart = open->Position;
        open->BufferLength = static_cast<size_t>(n);
    }
    if (open->ReadBack) host::TestChangeReadBack(from, out, got);
    done = static_cast<uint16_t>(got / record);
    bytes = static_cast<uint32_t>(got);
    return result;
}

}  // namespace

uint16_t ReadRecords(FileVar& file, void* buffer, uint16_t count, uint16_t& done, uint32_t& bytes) {
    done = 0;
    bytes = 0;
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Read, error)) return error;
    host::OpenHostFile* open = ReadableFile(file, error);
    return open == nullptr ? error : ReadInto(file, open, buffer, count, done, bytes);
}

uint16_t ReadRecordRun(FileVar& file, void* first, uint16_t count, uint32_t stride, uint16_t& done,
                       uint32_t& bytes) {
    done = 0;
    bytes = 0;
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Read, error)) return error;
    host::OpenHostFile* open = ReadableFile(file, error);
    if (open == nullptr) return error;
    size_t record = static_cast<size_t>(host::RecordBytes(file));
    unsigned char* out = static_cast<unsigned char*>(first);
    // A copy read back has its bytes looked at record by record, and
    // records that are not apart need no run: as ReadRecords does.
    if (open->ReadBack || stride <= record) {
        uint16_t result = 0;
        for (uint16_t i = 0; i < count && result == 0; ++i) {
            uint16_t one = 0;
            uint32_t got = 0;
            result = ReadInto(file, open, out + static_cast<size_t>(i) * stride, 1, one, got);
            done = static_cast<uint16_t>(done + one);
            bytes += got;
            if (one != 1) break;
        }
        return result;
    }
    // What is read ahead is dropped: the run comes straight from the file.
    open->Use = host::BufferUse::None;
    open->BufferLength = 0;
    size_t wanted = static_cast<size_t>(count) * record;
    size_t got = 0;
    uint16_t result = 0;
    iovec vectors[host::VectorsMost];
    while (got < wanted) {
        int pieces = host::RunVectors(out, record, stride, wanted, got, vectors);
        ssize_t n = preadv(open->Fd, vectors, pieces, open->Position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = host::DosErrorOf(errno, host::IoKind::Read);
            break;
        }
        if (n == 0) {
            // The end of the file.
            if (open->WatchChanges && !host::UnchangedSinceOpen(*open)) result = DosReadFault;
            break;
        }
        got += static_cast<size_t>(n);
        open->Position += n;
    }
    done = static_cast<uint16_t>(got / record);
    bytes = static_cast<uint32_t>(got);
    return result;
}

uint16_t WriteRecords(FileVar& file, const void* buffer, uint16_t count, uint16_t& done) {
    done = 0;
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Write, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    if (!open->CanWrite) return DosAccessDenied;
    host::LastRecord = {host::RecordWork::Write, open->Position};
    if (open->StickyError != 0) return open->StickyError;
    if (open->Use == host::BufferUse::Reading) host::SettleFile(*open);
    open->Written = true;

    int64_t record = host::RecordBytes(file);
    const unsigned char* data = static_cast<const unsigned char*>(buffer);
    size_t wanted = static_cast<size_t>(count) * record;
    size_t accepted = 0;
    while (accepted < wanted) {
        if (open->Use == host::BufferUse::None) {
            // A buffer's worth or more goes straight from the caller's
            // memory; so does everything on a device or a nearly full disk.
            if (open->Device || wanted - accepted >= host::FileBufferBytes || !host::RoomyFileSystem(*open)) {
                size_t written = 0;
                uint16_t result = host::WriteThrough(*open, data + accepted, wanted - accepted, written);
                accepted += written;
                open->Position += static_cast<int64_t>(written);
                done = static_cast<uint16_t>(accepted / record);
                return result;
            }
            host::EnsureBuffer(*open);
            open->Use = host::BufferUse::Writing;
            open->BufferStart = open->Position;
            open->BufferLength = 0;
        }
        size_t n = std::min(host::FileBufferBytes - open->BufferLength, wanted - accepted);
        std::memcpy(open->Buffer.get() + open->BufferLength, data + accepted, n);
        open->BufferLength += n;
        accepted += n;
        open->Position += static_cast<int64_t>(n);
        if (open->BufferLength == host::FileBufferBytes && host::FlushWrites(*open) != 0)
            return open->StickyError; // nothing of this call counts as written
    }
    done = count;
    return 0;
}

uint16_t WriteRecordRun(FileVar& file, const void* first, uint16_t count, uint32_t stride, uint16_t& done) {
    done = 0;
    size_t record = static_cast<size_t>(host::RecordBytes(file));
    if (stride <= record) return WriteRecords(file, first, count, done);
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Write, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    if (!open->CanWrite) return DosAccessDenied;
    host::LastRecord = {host::RecordWork::Write, open->Position};
    // Whatever waits in the buffer goes first, so that a failure of it is
    // this call's; the write-behind of the runs before goes on.
    if ((error = host::SettleBuffers(*open)) != 0) return error;
    open->Written = true;

    // Straight from the caller's memory, as WriteThrough writes: a full disk
    // ends the run with a short count, never an error.
    unsigned char* data = const_cast<unsigned char*>(static_cast<const unsigned char*>(first));
    size_t wanted = static_cast<size_t>(count) * record;
    size_t written = 0;
    int64_t from = open->Position;
    uint16_t result = 0;
    iovec vectors[host::VectorsMost];
    while (written < wanted) {
        int pieces = host::RunVectors(data, record, stride, wanted, written, vectors);
        ssize_t n = pwritev(open->Fd, vectors, pieces, open->Position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = errno;
            host::NoteWriteTrouble(n, error, open->Fd);
            if (n != 0 && !host::FullDiskError(error)) result = host::DosErrorOf(error, host::IoKind::Write);
            break;
        }
        written += static_cast<size_t>(n);
        open->Position += n;
    }
    host::WroteRun(*open, from, open->Position);
    done = static_cast<uint16_t>(written / record);
    // A failure the disk reported for what went before counts here.
    if (result == 0 && open->StickyError != 0) result = open->StickyError;
    return result;
}

uint16_t SeekRecord(FileVar& file, int64_t record) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Seek, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    if ((error = host::SettleFile(*open)) != 0) return error;
    if (record < 0) return host::DosSeekError;
    open->Position = record * host::RecordBytes(file);
    return 0;
}

uint16_t TruncateFile(FileVar& file) {
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Truncate, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    if (!open->CanWrite) return DosAccessDenied;
    if ((error = host::SettleFile(*open)) != 0) return error;
    if (open->Device) return 0;
    open->Written = true;
    int result;
    do {
        result = ftruncate(open->Fd, open->Position);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : host::DosErrorOf(errno, host::IoKind::Write);
}

uint16_t FileSizeOf(FileVar& file, int64_t& records) {
    records = 0;
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::Size, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    if ((error = host::SettleFile(*open)) != 0) return error;
    int64_t bytes = 0;
    if ((error = host::FileBytes(*open, bytes)) != 0) return error;
    records = bytes / host::RecordBytes(file);
    return 0;
}

uint16_t FileHeldOf(FileVar& file, int64_t& records) {
    uint16_t error = FileSizeOf(file, records);
    if (error != 0) return error;
    // The blocks the file system gave the file (its index included; fewer
    // than its size where it has holes), as far as erasing it surely frees
    // them: nothing of a file with another name, held open elsewhere, on an
    // overlay, or of the blocks it shares (ErasedRoom.cpp).
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return 0;
    int64_t held = host::BytesAnEraseFrees(open->Fd) / host::RecordBytes(file);
    if (held < records) records = held;
    return 0;
}

uint16_t AtEndOfFile(FileVar& file, uint8_t& atEnd) {
    atEnd = 1; // so that a loop over a failing file ends
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(Op::AtEnd, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    if (open->Use == host::BufferUse::Writing && (error = host::SettleFile(*open)) != 0) return error;
    // Bytes read ahead beyond the position were in the file: no need to ask
    // the host for the size at every record.
    if (open->Use == host::BufferUse::Reading && open->Position >= open->BufferStart &&
        open->Position < open->BufferStart + static_cast<int64_t>(open->BufferLength)) {
        atEnd = 0;
        return 0;
    }
    int64_t bytes = 0;
    if ((error = host::FileBytes(*open, bytes)) != 0) return error;
    atEnd = open->Position >= bytes ? 1 : 0;
    return 0;
}
