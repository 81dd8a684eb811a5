// The memory pool: allocation from the bottom, marks, release, the largest
// free block, pages given back, and runtime error 203.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

// Sizes a fresh pool in each test with ResetPool, so offsets and free space have exact expected
// values whatever ran before. The tests then allocate, write to the memory and release to a mark,
// checking addresses, LargestFreeBlock, the bytes themselves and, through mincore, the pages
// resident in memory. The allocation that cannot fit runs inside the harness, which hands back the
// program's end as a result to inspect.
TEST(PlatformPool, AllocationsAreAlignedAndCountAgainstTheLargestBlock) {
    hostcontrol::ResetPool(1 << 20);
    EXPECT_EQ(LargestFreeBlock(), 1 << 20);
    uint8_t* first = static_cast<uint8_t*>(AllocatePool(10));
    uint8_t* second = static_cast<uint8_t*>(AllocatePool(1032));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    // 10 bytes take 16, the next multiple of 8; 1032 is already a multiple and gets no padding.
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
    // Dirties the image, so that the zero check after the release fails if old bytes remain.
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
    // mincore takes only a page-aligned address, so the image must start on a page boundary;
    // nothing is allocated before it.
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
    // The shift needs 64 bits: 8 << 30 is 8589934592, past the range of int.
    hostcontrol::ResetPool(uint64_t{8} << 30);
    EXPECT_EQ(LargestFreeBlock(), 0x7FFFFFF8); // 2 GiB - 1, in whole 8-byte units
}

TEST(PlatformPool, AnAllocationThatDoesNotFitIsRuntimeError203) {
    harness::Harness h;
    hostcontrol::ResetPool(4096);
    AllocatePool(4000);
    // 4000 of the 4096 bytes are taken, so at most 96 remain for these 200.
    harness::RunResult result = h.Run([] { AllocatePool(200); });
    EXPECT_TRUE(result.Ended);
    EXPECT_EQ(result.ExitCode, 203);
    EXPECT_TRUE(h.Now().Shows("Runtime error 203 at AllocatePool."));
}

}  // namespace
