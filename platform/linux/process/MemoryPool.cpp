// The memory pool: one reserved region handed out from the bottom up.
// A mark is the current offset; releasing to a mark gives the pages above it
// back to the system, so copying one file after another does not grow the
// process. Memory from the pool is zero when handed out.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/linux/HostControl.h"
#include "platform/Platform.h"
#include "platform/linux/process/Process.h"

namespace host {
namespace {

unsigned char* Base = nullptr;
uint64_t Size = 0;      // bytes that may be handed out
uint64_t Offset = 0;    // next free byte, a multiple of 8
uint64_t HighWater = 0; // bytes that may have been touched since the last release
bool Ready = false;

uint64_t PageSize() {
    static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Below this a mapping is not tried again smaller.
constexpr uint64_t SmallestPool = 64u << 10;

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// ---- putting pages in place ahead of use
//
// The first touch of a fresh page costs a fault and the clearing of the page;
// for a 256 MiB image that is most of the time spent reading. Helper
// threads therefore put the pages in place (MADV_POPULATE_WRITE) a little
// ahead of the allocations, while the reader is busy with the file: up to
// four where the processors allow it, since the reader, which copies the file
// straight into its blocks, outruns one or two on a virtual machine (at
// 1 GiB, four halved the time of the read that two took). They keep at most PopulateAhead bytes ready beyond the last allocation, so
// the process never holds much more than the image, and they end when
// allocations have stopped for a while (the read is over) or when the pool is
// released or replaced. Populating never changes what a page holds (a page
// already in place is left alone, a new one is zero), so the program may
// write into memory that a helper is still working on. Small pages: huge
// ones are far slower to get on a machine whose memory is not yet backed.
//
// On a single processor, or when no thread can be started, the allocating
// thread puts the pages in place itself, a step at a time; where the kernel
// cannot populate (before Linux 5.14) the pages simply come by fault.
constexpr uint64_t PopulateAhead = 8u << 20;
constexpr uint64_t PopulateStep = 1u << 20;
constexpr int MostHelpers = 4;
constexpr int IdleMilliseconds = 200;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Guarded by Lock. Plain pthread objects: nothing to destroy at exit, when a
// helper may still be waiting.
pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t Wake = PTHREAD_COND_INITIALIZER; // there is work, or the helpers must stop
uint64_t Claimed = 0;      // bytes from Base that helpers have put, or are putting, in place
uint64_t Wanted = 0;       // the helpers work until Claimed reaches this
int HelpersRunning = 0;
bool StopHelpers = false;
bool PopulateWorks = true; // false once the kernel refused
bool UseHelpers = true;    // false when no helper could be started
// Only the allocating thread uses these.
pthread_t Helpers[MostHelpers];
bool Joinable[MostHelpers] = {};
// The helpers are asked for more once the allocations reach this offset:
// once a step, not at every block.
uint64_t AskAgainAt = 0;

uint64_t PoolEnd() { return RoundUp(Size, PageSize()); }

// One helper fewer than the processors this process may run on, at most four:
// on a single processor a helper would only take turns with the reader.
int HelperCount() {
    static const int count = [] {
        cpu_set_t cpus;
        int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        return std::clamp(usable - 1, 0, MostHelpers);
    }();
    return count;
}

// Waits for work with Lock held; false when there is none for a while or
// the helpers must stop.
bool AwaitWork() {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += IdleMilliseconds * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    int waited = 0;
    while (!StopHelpers && Claimed >= Wanted && waited != ETIMEDOUT)
        waited = pthread_cond_timedwait(&Wake, &Lock, &until);
    return !StopHelpers && Claimed < Wanted;
}

void* PopulateLoop(void*) {
    pthread_mutex_lock(&Lock);
    while (AwaitWork()) {
        uint64_t from = Claimed;
        uint64_t to = Wanted - from > PopulateStep ? from + PopulateStep : Wanted;
        Claimed = to;
        pthread_mutex_unlock(&Lock);
        int result = madvise(Base + from, to - from, MADV_POPULATE_WRITE);
        int error = errno;
        pthread_mutex_lock(&Lock);
        if (result != 0) {
            // EINVAL: a kernel without it; anything else (no memory): leave
            // the rest to faults.
            if (error == EINVAL) PopulateWorks = false;
            Wanted = Claimed;
            break;
        }
    }
    --HelpersRunning;
    pthread_mutex_unlock(&Lock);
    return nullptr;
}

void JoinHelpers() {
    for (int i = 0; i < MostHelpers; ++i)
        if (Joinable[i]) {
            pthread_join(Helpers[i], nullptr);
            Joinable[i] = false;
        }
}

// Starts the helpers once every earlier one has ended. They never take a
// signal: those belong to the thread that reads keys, so that a hang-up
// still wakes it.
void StartHelpers() {
    JoinHelpers();
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    StopHelpers = false;
    for (int i = 0; i < HelperCount(); ++i) {
        pthread_mutex_lock(&Lock);
        ++HelpersRunning; // before it starts, so that it counts itself out after
        pthread_mutex_unlock(&Lock);
        Joinable[i] = pthread_create(&Helpers[i], nullptr, PopulateLoop, nullptr) == 0;
        if (!Joinable[i]) {
            pthread_mutex_lock(&Lock);
            --HelpersRunning;
            pthread_mutex_unlock(&Lock);
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!Joinable[0]) UseHelpers = false;
}

// Asks for pages to be in place through end + PopulateAhead.
void PopulateAheadOf(uint64_t end) {
    if (end < AskAgainAt || !PopulateWorks || Base == nullptr) return;
    AskAgainAt = end + PopulateStep;
    uint64_t want = RoundUp(end + PopulateAhead, PageSize());
    if (want > PoolEnd()) want = PoolEnd();
    if (HelperCount() == 0 || !UseHelpers) {
        // No helper: this thread puts a step's pages in place at a time,
        // which still costs much less than a fault for each page.
        if (want > Claimed && madvise(Base + Claimed, want - Claimed, MADV_POPULATE_WRITE) != 0) {
            if (errno == EINVAL) PopulateWorks = false;
            return;
        }
        if (want > Claimed) Claimed = Wanted = want;
        return;
    }
    pthread_mutex_lock(&Lock);
    if (want > Wanted) Wanted = want;
    bool work = Wanted > Claimed;
    bool start = work && HelpersRunning == 0;
    if (work) pthread_cond_broadcast(&Wake);
    pthread_mutex_unlock(&Lock);
    if (start) StartHelpers();
}

// Stops the helpers and waits for them to end; afterwards nothing touches
// the pool but this thread, and every page up to Claimed is in place.
void StopPopulating() {
    pthread_mutex_lock(&Lock);
    StopHelpers = true;
    pthread_cond_broadcast(&Wake);
    pthread_mutex_unlock(&Lock);
    JoinHelpers();
    StopHelpers = false;
    Wanted = Claimed;
    AskAgainAt = 0;
}

void Unmap() {
    StopPopulating();
    if (Base != nullptr) munmap(Base, PoolEnd());
    Base = nullptr;
    Size = Offset = HighWater = 0;
    Claimed = Wanted = 0;
}

void Reserve(uint64_t bytes) {
    Unmap();
    Ready = true;
    bytes = bytes > LargestPool ? LargestPool : bytes;
    bytes -= bytes % 8;
    if (bytes == 0) return;
    // A mapping the process's limits refuse is tried again smaller, each
    // time by an eighth, down to a pool too small for any file.
    void* region;
    while (true) {
        region = mmap(nullptr, RoundUp(bytes, PageSize()), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region != MAP_FAILED || bytes < SmallestPool) break;
        bytes -= bytes / 8;
        bytes -= bytes % 8;
    }
    if (region == MAP_FAILED) return; // an empty pool: every allocation fails
    Base = static_cast<unsigned char*>(region);
    Size = bytes;
#ifdef MADV_NOHUGEPAGE
    madvise(Base, RoundUp(bytes, PageSize()), MADV_NOHUGEPAGE);
#endif
}

// Tests and the start-up set the size; a pool used before that gets the
// default size.
void EnsurePool() {
    if (!Ready) Reserve(DefaultPoolBytes());
}

}  // namespace

}  // namespace host

PoolMark MarkPool() {
    host::EnsurePool();
    return host::Offset;
}

void ReleasePool(PoolMark mark) {
    host::EnsurePool();
    if (mark > host::Offset) return; // not a mark of the pool as it stands
    host::StopPopulating();
    host::Offset = mark;
    uint64_t page = host::PageSize();
    uint64_t kept = host::RoundUp(mark, page);
    // Pages above the mark go back to the system, those handed out and
    // those only put in place ahead; the part page the mark lies in stays
    // mapped and is cleared by hand.
    uint64_t touched = std::max(host::HighWater, host::Claimed);
    if (touched > mark) {
        uint64_t partEnd = std::min(kept, touched);
        if (partEnd > mark) std::memset(host::Base + mark, 0, partEnd - mark);
        uint64_t end = host::RoundUp(touched, page);
        if (end > kept) madvise(host::Base + kept, end - kept, MADV_DONTNEED);
    }
    host::HighWater = mark;
    if (host::Claimed > kept) host::Claimed = kept;
    host::Wanted = host::Claimed;
}

void* AllocatePool(uint32_t bytes) {
    host::EnsurePool();
    if (bytes > host::Size - host::Offset) RuntimeError(DosOutOfMemory, "AllocatePool");
    void* block = host::Base + host::Offset;
    host::Offset = host::RoundUp(host::Offset + bytes, 8);
    if (host::Offset > host::Size) host::Offset = host::Size;
    if (host::Offset > host::HighWater) host::HighWater = host::Offset;
    host::PopulateAheadOf(host::Offset);
    return block;
}

int32_t LargestFreeBlock() {
    host::EnsurePool();
    return static_cast<int32_t>(host::Size - host::Offset);
}

namespace hostcontrol {

void ResetPool(uint64_t bytes) { host::Reserve(bytes); }

}  // namespace hostcontrol
