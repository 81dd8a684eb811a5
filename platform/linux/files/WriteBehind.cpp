// Handing a copy to its disk behind the writer.
//
// What runs of records write to a file is handed to the disk a MiB at a time
// (sync_file_range) and, once the disk has it and it lies more than
// WindowBytes behind the writer, dropped from the system's cache
// (POSIX_FADV_DONTNEED), so that the cache holds a window of the copy, not
// all of it: the pages it gives back are taken again for the next MiB
// written. A copy whose whole size stays in the cache needs as much fresh
// memory again as the image, and on a virtual machine fresh memory is often
// memory the host has taken back, whose first touch costs the host a fault
// for every page (a second and more at 1 GiB, bench/README.md).
//
// Nothing is lost by dropping: only a range the disk has confirmed is
// dropped, and the kernel never drops a page that is dirty or still being
// written. A failure the disk reports for a range stays with the file as its
// error, since the wait that saw it took it from the flush at the close.
//
// A helper thread does this beside the writer, so that the writer only
// copies; the writer waits for it when the disk falls more than MostAhead
// behind. Where no thread can be started, the writer does it itself after
// each run. One file at a time is served: a run on another file, or any
// other step on the file (seek, truncate, size, stamp, close), ends the
// serving first.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/commit/Commit.h"
#include "platform/linux/files/Files.h"

namespace host {
namespace {

constexpr int64_t Mib = int64_t{1} << 20;
// Dropped once this far behind the end written, a chunk at a time.
constexpr int64_t WindowBytes = 32 * Mib;
constexpr int64_t SettleChunk = 8 * Mib;
// The writer waits while more than this is written and not yet dropped.
constexpr int64_t MostAhead = 64 * Mib;

// Guarded by Lock. Plain pthread objects: nothing to destroy at exit.
pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Wake = PTHREAD_COND_INITIALIZER; // work for the helper, or a chunk dropped for the writer
struct Serving {
    OpenHostFile* File = nullptr; // the file served; nullptr when none
    int Fd = -1;
    int64_t Written = 0; // the end of what runs wrote
    int64_t Started = 0; // handed to the disk up to here (whole MiBs)
    int64_t Settled = 0; // on the disk and out of the cache up to here
    int Error = 0;       // what the disk reported, for the writer to take
    bool Unsupported = false; // the file system has no such ranges: the close flushes it all
    bool Stop = false;
    bool Threaded = false; // a helper serves the file
    bool Tried = false;    // a helper was asked for (once there was work)
} Now;
pthread_t Helper;

// The file system does not do ranges; that is no failure of the disk.
bool NotSupported(int error) { return error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP; }

// sync_file_range over [from, to); 0 or the errno.
int SyncRange(int fd, int64_t from, int64_t to, unsigned int flags) {
    while (sync_file_range(fd, from, to - from, flags) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// The next piece of work, with Lock held: the disk started on the whole
// MiBs written, or the oldest chunk far enough behind dropped. False when
// there is none.
enum class Work { None, Start, Settle };
Work NextWork(int64_t& from, int64_t& to) {
    if (Now.Error != 0 || Now.Unsupported) return Work::None;
    int64_t whole = Now.Written / Mib * Mib;
    if (whole > Now.Started) {
        from = Now.Started;
        to = whole;
        return Work::Start;
    }
    if (Now.Written - WindowBytes >= Now.Settled + SettleChunk && Now.Settled + SettleChunk <= Now.Started) {
        from = Now.Settled;
        to = from + SettleChunk;
        return Work::Settle;
    }
    return Work::None;
}

// Does one piece of work without Lock, then records it with Lock held.
void DoWork(Work work, int fd, int64_t from, int64_t to) {
    int error = 0;
    if (work == Work::Start) {
        error = SyncRange(fd, from, to, SYNC_FILE_RANGE_WRITE);
    } else {
        error = SyncRange(fd, from, to,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (error == 0) (void)posix_fadvise(fd, from, to - from, POSIX_FADV_DONTNEED);
    }
    pthread_mutex_lock(&Lock);
    if (error == 0) {
        if (work == Work::Start) Now.Started = to;
        else Now.Settled = to;
    } else if (NotSupported(error)) {
        Now.Unsupported = true;
    } else if (Now.Error == 0) {
        Now.Error = error;
    }
    pthread_cond_broadcast(&Wake);
    pthread_mutex_unlock(&Lock);
}

void* HelperLoop(void*) {
    pthread_mutex_lock(&Lock);
    for (;;) {
        int64_t from = 0, to = 0;
        Work work = NextWork(from, to);
        if (work != Work::None) {
            int fd = Now.Fd;
            pthread_mutex_unlock(&Lock);
            DoWork(work, fd, from, to);
            pthread_mutex_lock(&Lock);
            continue;
        }
        if (Now.Stop) break;
        pthread_cond_wait(&Wake, &Lock);
    }
    pthread_mutex_unlock(&Lock);
    return nullptr;
}

// The helper, started with every signal blocked: signals belong to the
// thread that reads keys.
bool StartHelper() {
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    bool started = pthread_create(&Helper, nullptr, HelperLoop, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
}

// A failure the disk reported becomes the file's error, for every later
// step on it; with Lock held.
void TakeError(OpenHostFile& open) {
    if (Now.Error == 0) return;
    if (open.StickyError == 0) {
        NoteCopyTrouble(TroubleOf(Now.Error, open.Fd, CopyStep::Write));
        open.StickyError = DosErrorOf(Now.Error, IoKind::Write);
    }
    Now.Error = 0;
    Now.Unsupported = true; // nothing more is handed on for this file
}

}  // namespace

void EndWriteBehind(OpenHostFile& open) {
    if (Now.File != &open) return;
    pthread_mutex_lock(&Lock);
    Now.Stop = true;
    pthread_cond_broadcast(&Wake);
    pthread_mutex_unlock(&Lock);
    if (Now.Threaded) pthread_join(Helper, nullptr);
    pthread_mutex_lock(&Lock);
    TakeError(open);
    Now = Serving{};
    pthread_mutex_unlock(&Lock);
}

void WroteRun(OpenHostFile& open, int64_t from, int64_t to) {
    if (open.Device || to <= from) return;
    if (Now.File != nullptr && (Now.File != &open || from != Now.Written)) EndWriteBehind(*Now.File);
    if (Now.File == nullptr) {
        Now = Serving{};
        Now.File = &open;
        Now.Fd = open.Fd;
        // What lies before the run, in the MiB it starts in, is handed on
        // with that MiB.
        Now.Started = Now.Settled = Now.Written = from / Mib * Mib;
    }
    pthread_mutex_lock(&Lock);
    Now.Written = to;
    int64_t workFrom = 0, workTo = 0;
    if (!Now.Tried && NextWork(workFrom, workTo) != Work::None) {
        // A helper only once there is work: a small file needs none.
        Now.Tried = true;
        Now.Threaded = StartHelper();
    }
    if (Now.Threaded) {
        pthread_cond_broadcast(&Wake);
        while (Now.Error == 0 && !Now.Unsupported && Now.Written - Now.Settled > MostAhead)
            pthread_cond_wait(&Wake, &Lock);
    } else {
        for (Work work; (work = NextWork(workFrom, workTo)) != Work::None;) {
            pthread_mutex_unlock(&Lock);
            DoWork(work, Now.Fd, workFrom, workTo);
            pthread_mutex_lock(&Lock);
        }
    }
    TakeError(open);
    pthread_mutex_unlock(&Lock);
}

}  // namespace host
