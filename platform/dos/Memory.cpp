// The memory pool: the conventional memory the .COM owns above its stack
// and, where an XMS driver lends it, one block of extended memory beyond
// 1 MiB. Both are handed out from the bottom up through flat pointers (an
// offset from the program segment's base), which needs the 4 GiB limits of
// unreal mode; under a virtual-8086 monitor the pool is what is left of the
// program's own segment.
//
// A mark holds the region in its high 32 bits and the offset in that region
// in its low 32 bits. An allocation that does not fit what is left of the
// current region goes to the start of the next one; LargestFreeBlock is the
// largest allocation that would succeed now.
#include "platform/dos/Dos.h"

extern "C" char __stack_top[];

namespace dos {
namespace {

struct Region {
    uint32_t Base; // flat pointer value
    uint32_t Size;
};

Region Regions[2];
int RegionCount;
int Current;       // region of the next allocation
uint32_t Offset;   // next free byte in it, a multiple of 8
uint16_t XmsHandle;
uint8_t XmsLocked;

uint32_t SegmentBase() { return static_cast<uint32_t>(ProgramSegment) << 4; }

void AddRegion(uint32_t base, uint32_t size) {
    size &= ~uint32_t{7};
    if (size == 0 || RegionCount == 2) return;
    Regions[RegionCount].Base = base;
    Regions[RegionCount].Size = size;
    ++RegionCount;
}

// Extended memory: the largest free XMS block, locked for its physical
// address, with the A20 line on.
void TakeExtendedMemory() {
    Registers r = Fresh();
    r.ax = 0x4300;
    CallMultiplex(&r);
    if ((r.ax & 0xFF) != 0x80) return;
    r = Fresh();
    r.ax = 0x4310;
    CallMultiplex(&r);
    XmsEntry = static_cast<uint32_t>(r.es) << 16 | r.bx;
    r = Fresh();
    r.ax = 0x0800; // largest free block in KiB
    CallXms(&r);
    uint16_t kilobytes = r.ax;
    if (kilobytes == 0) return;
    r = Fresh();
    r.ax = 0x0900;
    r.dx = kilobytes;
    CallXms(&r);
    if (r.ax != 1) return;
    XmsHandle = r.dx;
    r = Fresh();
    r.ax = 0x0C00;
    r.dx = XmsHandle;
    CallXms(&r);
    if (r.ax != 1) {
        EndPool();
        return;
    }
    XmsLocked = 1;
    uint32_t physical = static_cast<uint32_t>(r.dx) << 16 | r.bx;
    r = Fresh();
    r.ax = 0x0500; // local enable A20
    CallXms(&r);
    if (r.ax != 1) {
        EndPool();
        return;
    }
    AddRegion(physical - SegmentBase(), static_cast<uint32_t>(kilobytes) * 1024);
}

}  // namespace

void StartPool() {
    uint32_t stackTop = (reinterpret_cast<uintptr_t>(__stack_top) + 15) & ~uintptr_t{15};
    // The paragraph after the memory the program owns (PSP offset 2).
    uint32_t owned = static_cast<uint32_t>(PeekFar(ProgramSegment, 2) | PeekFar(ProgramSegment, 3) << 8);
    uint32_t end = (owned - ProgramSegment) << 4;
    if (!UnrealMode && end > 0xFFF0) end = 0xFFF0;
    if (end > stackTop) AddRegion(stackTop, end - stackTop);
    if (UnrealMode) TakeExtendedMemory();
}

void EndPool() {
    if (XmsHandle == 0) return;
    Registers r = Fresh();
    if (XmsLocked) {
        r.ax = 0x0600; // local disable A20
        CallXms(&r);
        r = Fresh();
        r.ax = 0x0D00;
        r.dx = XmsHandle;
        CallXms(&r);
        XmsLocked = 0;
    }
    r = Fresh();
    r.ax = 0x0A00;
    r.dx = XmsHandle;
    CallXms(&r);
    XmsHandle = 0;
}

}  // namespace dos

PoolMark MarkPool() { return static_cast<PoolMark>(dos::Current) << 32 | dos::Offset; }

void ReleasePool(PoolMark mark) {
    int region = static_cast<int>(mark >> 32);
    uint32_t offset = static_cast<uint32_t>(mark);
    // Not a mark of the pool as it stands: nothing to free.
    if (region > dos::Current || (region == dos::Current && offset > dos::Offset)) return;
    dos::Current = region;
    dos::Offset = offset;
}

void* AllocatePool(uint32_t bytes) {
    uint32_t rounded = (bytes + 7) & ~uint32_t{7};
    if (rounded < bytes) RuntimeError(DosOutOfMemory, "AllocatePool");
    while (dos::Current < dos::RegionCount) {
        dos::Region& region = dos::Regions[dos::Current];
        if (rounded <= region.Size - dos::Offset) {
            unsigned char* block = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(region.Base + dos::Offset));
            dos::Offset += rounded;
            for (uint32_t i = 0; i < bytes; ++i) block[i] = 0;
            return block;
        }
        if (dos::Current + 1 >= dos::RegionCount) break;
        ++dos::Current;
        dos::Offset = 0;
    }
    RuntimeError(DosOutOfMemory, "AllocatePool");
}

int32_t LargestFreeBlock() {
    uint32_t largest = 0;
    for (int i = dos::Current; i < dos::RegionCount; ++i) {
        uint32_t free = dos::Regions[i].Size - (i == dos::Current ? dos::Offset : 0);
        if (free > largest) largest = free;
    }
    return static_cast<int32_t>(largest > 0x7FFFFFFF ? 0x7FFFFFFF : largest);
}
