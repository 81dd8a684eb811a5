// The MS-DOS date and time of a file: the modification time in local time,
// seconds in units of two, from 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
// A file given the stamp of the image's source gets the source's exact time
// (see CopyMetadata.cpp).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/linux/files/Files.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace {

constexpr StampFields Earliest{1980, 1, 1, 0, 0, 0};
constexpr StampFields Latest{2107, 12, 31, 23, 59, 58};

StampFields FieldsOfTime(time_t when) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return Earliest;
    int year = local.tm_year + 1900;
    if (year < 1980) return Earliest;
    if (year > 2107) return Latest;
    int second = local.tm_sec > 59 ? 59 : local.tm_sec; // a leap second
    return StampFields{static_cast<uint16_t>(year), static_cast<uint16_t>(local.tm_mon + 1),
                       static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
                       static_cast<uint16_t>(local.tm_min), static_cast<uint16_t>(second - second % 2)};
}


}  // namespace

FileStamp host::StampOfTime(time_t when) { return PackStamp(FieldsOfTime(when)); }

uint16_t GetStamp(FileVar& file, FileStamp& stamp) {
    stamp = 0;
    uint16_t error;
    host::CheckPendingSignal();
    if (host::TestFault(hostcontrol::Op::GetStamp, error)) return error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    if (open == nullptr) return DosFileNotOpen;
    // Writes still in the buffer would move the time once they reach the file.
    if ((error = host::SettleFile(*open)) != 0) return error;
    struct stat info;
    if (fstat(open->Fd, &info) != 0) return host::DosErrorOf(errno, host::IoKind::Other);
    stamp = PackStamp(FieldsOfTime(info.st_mtime));
    return 0;
}

uint16_t SetStamp(FileVar& file, FileStamp stamp) {
    uint16_t error;
    host::OpenHostFile* open = host::OpenFileOf(file);
    struct stat before;
    // A stamp that fails is one that did not take.
    auto failed = [&](uint16_t result) {
        if (open != nullptr && fstat(open->Fd, &before) == 0) host::NoteStampSet(before, {}, stamp, false);
        return result;
    };
    host::CheckPendingSignal();
    if (host::TestFault(hostcontrol::Op::SetStamp, error)) return failed(error);
    if (open == nullptr) return DosFileNotOpen;
    // Pending writes first, or they would move the time again afterwards.
    if ((error = host::SettleFile(*open)) != 0) return failed(error);
    if (open->Device) return 0;
    if (fstat(open->Fd, &before) != 0) return failed(host::DosErrorOf(errno, host::IoKind::Other));
    struct timespec wanted = host::ImageSource().Modified;
    if (!host::ImageSource().Known || host::StampOfTime(wanted.tv_sec) != stamp) {
        StampFields fields = UnpackStamp(stamp);
        struct tm local = {};
        local.tm_year = fields.Year - 1900;
        local.tm_mon = fields.Month - 1;
        local.tm_mday = fields.Day;
        local.tm_hour = fields.Hour;
        local.tm_min = fields.Minute;
        local.tm_sec = fields.Second;
        local.tm_isdst = -1;
        wanted.tv_sec = mktime(&local);
        wanted.tv_nsec = 0;
    }
    // Both times given: the access time as it stands. A high-level FUSE file
    // system drops a change whose access time is left out (UTIME_OMIT).
    struct timespec times[2] = {before.st_atim, wanted};
    int result = futimens(open->Fd, times);
    int cause = errno;
    open->Written = true;
    struct stat after;
    bool took = result == 0 && fstat(open->Fd, &after) == 0 && host::TimeKept(after.st_mtim, wanted, stamp);
    host::NoteStampSet(before, wanted, stamp, took);
    if (result != 0) return host::DosErrorOf(cause, host::IoKind::Write);
    return 0;
}
