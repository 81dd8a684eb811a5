// The memory pool: one reserved region handed out from the bottom up.
// A mark is the current offset; releasing to a mark gives the pages above it
// back to the system, so copying one file after another does not grow the
// process. Memory from the pool is zero when handed out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/HostControl.h"
#include "platform/Platform.h"
#include "platform/linux/PoolSize.h"

namespace host {
namespace {

unsigned char* Base = nullptr;
uint64_t Size = 0;      // bytes that may be handed out
uint64_t Offset = 0;    // next free byte, a multiple of 8
uint64_t HighWater = 0; // bytes that may have been touched since the last release
uint64_t Populated = 0; // bytes from Base whose pages are already in place
bool Ready = false;


uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Pages are put in place ahead of use, a few megabytes at a time: one call
// for many pages costs much less than a fault for each (a 256 MiB image is
// 65536 pages). Small pages: huge ones are far slower to get on a machine
// whose memory is not yet backed.
constexpr uint64_t PopulateStep = 8u << 20;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void PopulateThrough(uint64_t end) {
    if (end <= Populated) return;
    uint64_t until = Populated + PopulateStep;
    if (until < end) until = end;
    uint64_t limit = RoundUp(Size, PageSize());
    if (until > limit) until = limit;
    until = RoundUp(until, PageSize());
    // Where the kernel cannot do it, the pages simply come by fault.
    madvise(Base + Populated, until - Populated, MADV_POPULATE_WRITE);
    Populated = until;
}

void Unmap() {
    if (Base != nullptr) munmap(Base, RoundUp(Size, PageSize()));
    Base = nullptr;
    Size = Offset = HighWater = Populated = 0;
}

void Reserve(uint64_t bytes) {
    Unmap();
    Ready = true;
    bytes = bytes > LargestPool ? LargestPool : bytes;
    bytes -= bytes % 8;
    if (bytes == 0) return;
    void* region = mmap(nullptr, RoundUp(bytes, PageSize()), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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

uint64_t DefaultPoolBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kilobytes = 0;
        if (fields >> key >> kilobytes && key == "MemAvailable:") {
            uint64_t bytes = kilobytes * 1024;
            return bytes > LargestPool ? LargestPool : bytes;
        }
    }
    return 64u << 20; // no /proc: a modest pool
}

}  // namespace host

PoolMark MarkPool() {
    host::EnsurePool();
    return host::Offset;
}

void ReleasePool(PoolMark mark) {
    host::EnsurePool();
    if (mark > host::Offset) return; // not a mark of the pool as it stands
    host::Offset = mark;
    if (host::HighWater > mark) {
        uint64_t page = host::PageSize();
        uint64_t firstWholePage = host::RoundUp(mark, page);
        uint64_t end = host::RoundUp(host::HighWater, page);
        // The part page above the mark stays mapped; clear it by hand.
        uint64_t partEnd = firstWholePage < host::HighWater ? firstWholePage : host::HighWater;
        if (partEnd > mark) std::memset(host::Base + mark, 0, partEnd - mark);
        if (end > firstWholePage) madvise(host::Base + firstWholePage, end - firstWholePage, MADV_DONTNEED);
        host::HighWater = mark;
    }
    uint64_t kept = host::RoundUp(mark, host::PageSize());
    if (host::Populated > kept) {
        // Populated pages above the mark that were never handed out go too.
        madvise(host::Base + kept, host::Populated - kept, MADV_DONTNEED);
        host::Populated = kept;
    }
}

void* AllocatePool(uint32_t bytes) {
    host::EnsurePool();
    if (bytes > host::Size - host::Offset) RuntimeError(DosOutOfMemory, "AllocatePool");
    void* block = host::Base + host::Offset;
    host::Offset = host::RoundUp(host::Offset + bytes, 8);
    if (host::Offset > host::Size) host::Offset = host::Size;
    if (host::Offset > host::HighWater) host::HighWater = host::Offset;
    host::PopulateThrough(host::Offset);
    return block;
}

int32_t LargestFreeBlock() {
    host::EnsurePool();
    return static_cast<int32_t>(host::Size - host::Offset);
}

namespace hostcontrol {

void ResetPool(uint64_t bytes) { host::Reserve(bytes); }

}  // namespace hostcontrol
