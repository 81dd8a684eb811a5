// The memory pool: allocation from the bottom, marks, release, the largest
// free block, pages given back, runtime error 203, and the pages put in
// place ahead of the allocations.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

TEST(PlatformPool, AllocationsAreAlignedAndCountAgainstTheLargestBlock) {
    hostcontrol::ResetPool(1 << 20);
    EXPECT_EQ(LargestFreeBlock(), 1 << 20);
    uint8_t* first = static_cast<uint8_t*>(AllocatePool(10));
    uint8_t* second = static_cast<uint8_t*>(AllocatePool(1032));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(second - first, 16);
    EXPECT_EQ(LargestFreeBlock(), (1 << 20) - 16 - 1032);
    std::memset(second, 0xAB, 1032); // the memory is there to use
}

TEST(PlatformPool, ReleaseFreesEverythingAfterTheMarkAtOnce) {
    hostcontrol::ResetPool(1 << 20);
    AllocatePool(100);
    PoolMark mark = MarkPool();
    int32_t before = LargestFreeBlock();
    uint8_t* image = static_cast<uint8_t*>(AllocatePool(5000));
    for (int i = 0; i < 50; ++i) std::memset(AllocatePool(1032), 0x5A, 1032);
    std::memset(image, 0x77, 5000);
    ReleasePool(mark);
    EXPECT_EQ(LargestFreeBlock(), before);
    EXPECT_EQ(MarkPool(), mark);
    // The next image starts at the mark again, on cleared memory.
    uint8_t* again = static_cast<uint8_t*>(AllocatePool(5000));
    EXPECT_EQ(again, image);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(again[i], 0) << i;
}

TEST(PlatformPool, AnExactFitLeavesNothing) {
    hostcontrol::ResetPool(4096);
    AllocatePool(4096);
    EXPECT_EQ(LargestFreeBlock(), 0);
}

TEST(PlatformPool, ReleasedPagesGoBackToTheSystem) {
    const size_t bytes = 64 << 20;
    hostcontrol::ResetPool(bytes + 4096);
    PoolMark mark = MarkPool();
    uint8_t* image = static_cast<uint8_t*>(AllocatePool(bytes));
    std::memset(image, 1, bytes);
    long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(mincore(image, bytes, resident.data()), 0);
    size_t before = 0;
    for (unsigned char r : resident) before += r & 1;
    EXPECT_EQ(before, resident.size());
    ReleasePool(mark);
    ASSERT_EQ(mincore(image, bytes, resident.data()), 0);
    size_t after = 0;
    for (unsigned char r : resident) after += r & 1;
    EXPECT_LE(after, 1u); // at most the page the mark lies in
}

TEST(PlatformPool, LargestFreeBlockNeverExceedsTwoGigabytes) {
    hostcontrol::ResetPool(uint64_t{8} << 30);
    EXPECT_EQ(LargestFreeBlock(), 0x7FFFFFF8); // 2 GiB - 1, in whole 8-byte units
}

TEST(PlatformPool, AnAllocationThatDoesNotFitIsRuntimeError203) {
    harness::Harness h;
    hostcontrol::ResetPool(4096);
    AllocatePool(4000);
    harness::RunResult result = h.Run([] { AllocatePool(200); });
    EXPECT_TRUE(result.Ended);
    EXPECT_EQ(result.ExitCode, 203);
    EXPECT_TRUE(h.Now().Shows("Runtime error 203 at AllocatePool."));
}

// ---- pages put in place ahead of use

bool KernelPopulates() {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    long page = sysconf(_SC_PAGESIZE);
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bool works = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return works;
}

size_t ResidentPages(const void* from, size_t bytes) {
    long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(from), bytes, resident.data()) != 0) return 0;
    size_t count = 0;
    for (unsigned char r : resident) count += r & 1;
    return count;
}

// Waits (at most 5 s) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> Threads() {
    std::vector<std::string> tids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return tids;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') tids.push_back(entry->d_name);
    closedir(dir);
    return tids;
}

// Pages come ahead of the allocations, but never more than a few megabytes
// ahead, and a release gives back those put in place but not handed out.
TEST(PlatformPool, PagesArePutInPlaceAheadButNotFarAhead) {
    if (!KernelPopulates()) GTEST_SKIP() << "the kernel cannot put pages in place (before Linux 5.14)";
    const size_t pool = 64 << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    hostcontrol::ResetPool(pool);
    PoolMark mark = MarkPool();
    uint8_t* first = static_cast<uint8_t*>(AllocatePool(1032));
    EXPECT_TRUE(Eventually([&] { return ResidentPages(first, pool) * page >= (4u << 20); }))
        << ResidentPages(first, pool) << " pages in place";
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // whatever is still coming
    EXPECT_LE(ResidentPages(first, pool) * page, (9u << 20) + 2 * page);
    ReleasePool(mark);
    EXPECT_LE(ResidentPages(first, pool), 1u);
    hostcontrol::ResetPool(1 << 20);
}

// The program writes into its blocks while the helper is still putting
// pages in place around them: every block is zero when handed out and keeps
// what was written.
TEST(PlatformPool, BlocksAreZeroAndKeepWhatIsWrittenWhilePagesArePutInPlace) {
    const int blocks = 40 * 1024;
    hostcontrol::ResetPool(static_cast<uint64_t>(blocks) * 1032 + 4096);
    std::vector<uint8_t*> handed;
    handed.reserve(blocks);
    for (int i = 0; i < blocks; ++i) {
        uint8_t* block = static_cast<uint8_t*>(AllocatePool(1032));
        for (int j = 0; j < 1032; j += 97) ASSERT_EQ(block[j], 0) << "block " << i;
        std::memset(block, static_cast<int>(i * 7 + 1) & 0xFF, 1032);
        handed.push_back(block);
    }
    for (int i = 0; i < blocks; ++i)
        for (int j = 0; j < 1032; j += 31)
            ASSERT_EQ(handed[i][j], static_cast<uint8_t>(i * 7 + 1)) << "block " << i << " byte " << j;
    hostcontrol::ResetPool(1 << 20);
}

// The helper thread takes no signal (a hang-up must reach the thread that
// waits for a key) and ends by itself when the allocations stop.
TEST(PlatformPool, TheHelperTakesNoSignalAndEndsWhenAllocationsStop) {
    if (!KernelPopulates()) GTEST_SKIP() << "the kernel cannot put pages in place (before Linux 5.14)";
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "one processor: the allocating thread puts the pages in place itself";
    hostcontrol::ResetPool(64 << 20);
    size_t before = Threads().size();
    std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    bool seen = false;
    // A megabyte at a time, looking for the helpers after each (a helper
    // that ended already, on a busy machine, is started again by the next).
    for (int round = 0; round < 40 && !seen; ++round) {
        for (int i = 0; i < 1024; ++i) AllocatePool(1024);
        for (const std::string& tid : Threads()) {
            if (tid == self) continue;
            std::ifstream status("/proc/self/task/" + tid + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigBlk:", 0) != 0) continue;
                unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
                for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM})
                    EXPECT_TRUE(blocked & (1ull << (signal - 1))) << "signal " << signal << " in thread " << tid;
                seen = true;
            }
        }
    }
    EXPECT_TRUE(seen) << "no helper thread while allocating";
    EXPECT_TRUE(Eventually([&] { return Threads().size() <= before; })) << Threads().size() << " threads";
    hostcontrol::ResetPool(1 << 20);
}

}  // namespace
