// Sectors by int 25h/26h, free space, the BIOS data bytes, the cursor type
// and video memory.
#include "platform/dos/Dos.h"

namespace dos {
namespace {

// Room for the largest sector DOS supports, whatever the caller's buffer.
unsigned char (&SectorBuffer)[4096] = Scratch;

struct LargeRequest {
    uint32_t Sector;
    uint16_t Count;
    uint16_t Offset, Segment;
} __attribute__((packed));

// AX 4408h: 0 removable, 1 fixed, -1 no such drive, -2 the call cannot tell.
int DriveKind(uint8_t drive) {
    Registers r = Fresh();
    r.ax = 0x4408;
    r.bx = static_cast<uint16_t>(drive + 1);
    uint16_t result = Dos(r);
    if (result == DosInvalidDrive) return -1;
    if (result != 0) return -2;
    return r.ax == 0 ? 0 : 1;
}

// One absolute access into SectorBuffer: the classic form first, then the
// form for partitions beyond 32 MiB (CX = FFFFh, DS:BX a request block).
ProbeStatus Access(bool write, uint8_t drive, uint16_t firstSector, uint16_t count) {
    Registers r = Fresh();
    r.ax = drive;
    r.cx = count;
    r.dx = firstSector;
    r.bx = Near(SectorBuffer);
    if (write)
        CallDiskWrite(&r);
    else
        CallDiskRead(&r);
    if ((r.flags & CarryFlag) == 0) return ProbeOk;
    ProbeStatus status = r.ax;
    uint8_t code = static_cast<uint8_t>(status & 0xFF);
    if (code == 0x00 || code == 0x01 || code == 0x02) return status; // protected, unknown unit, not ready
    LargeRequest request{firstSector, count, Near(SectorBuffer), ProgramSegment};
    r = Fresh();
    r.ax = drive;
    r.cx = 0xFFFF;
    r.bx = Near(&request);
    if (write)
        CallDiskWrite(&r);
    else
        CallDiskRead(&r);
    return (r.flags & CarryFlag) == 0 ? ProbeOk : r.ax;
}

// The drive is checked by IOCTL first, which touches no medium: a drive that
// does not exist is 0x0201 whatever the system's own int 25h says of it. The
// buffer is filled beforehand with a boot sector whose media descriptor says
// removable (F0h) or fixed (F8h): a real read replaces it, and a system whose
// int 25h transfers nothing (an emulator) still tells the drives apart.
ProbeStatus ReadInto(uint8_t drive, uint16_t firstSector, uint16_t count) {
    if (static_cast<uint32_t>(count) * 512 > sizeof(SectorBuffer)) return 0x0208;
    int kind = DriveKind(drive);
    if (kind == -1) return ProbeUnknownDrive;
    for (unsigned char& b : SectorBuffer) b = 0;
    SectorBuffer[21] = kind == 1 ? 0xF8 : 0xF0;
    return Access(false, drive, firstSector, count);
}

}  // namespace
}  // namespace dos

ProbeStatus AbsoluteRead(uint8_t drive, uint16_t firstSector, uint16_t count, void* buffer, uint32_t bufferBytes) {
    ProbeStatus status = dos::ReadInto(drive, firstSector, count);
    if (status != ProbeOk) return status;
    uint32_t bytes = static_cast<uint32_t>(count) * 512;
    if (bytes > bufferBytes) bytes = bufferBytes;
    memcpy(buffer, dos::SectorBuffer, bytes);
    return ProbeOk;
}

// The sectors are read first, so that a drive with sectors larger than 512
// bytes gets its own bytes back beyond those the caller holds.
ProbeStatus AbsoluteWrite(uint8_t drive, uint16_t firstSector, uint16_t count, const void* buffer,
                          uint32_t bufferBytes) {
    ProbeStatus status = dos::ReadInto(drive, firstSector, count);
    if (status != ProbeOk) return status;
    uint32_t bytes = static_cast<uint32_t>(count) * 512;
    if (bytes > bufferBytes) bytes = bufferBytes;
    memcpy(dos::SectorBuffer, buffer, bytes);
    return dos::Access(true, drive, firstSector, count);
}

int32_t FreeSpace(uint8_t drive) {
    Registers r = dos::Fresh();
    r.ax = 0x3600;
    r.dx = static_cast<uint16_t>(drive + 1); // int 21h 36h numbers from 1 (0 = current)
    CriticalSeen = 0;
    CallDos(&r);
    if (r.ax == 0xFFFF || CriticalSeen) return -1;
    uint32_t clusterBytes = static_cast<uint32_t>(r.ax) * r.cx;
    uint64_t bytes = static_cast<uint64_t>(clusterBytes) * r.bx;
    return static_cast<int32_t>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes);
}

int32_t ClusterBytes(uint8_t drive) {
    Registers r = dos::Fresh();
    r.ax = 0x3600;
    r.dx = static_cast<uint16_t>(drive + 1); // int 21h 36h numbers from 1 (0 = current)
    CriticalSeen = 0;
    CallDos(&r);
    if (r.ax == 0xFFFF || CriticalSeen) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(r.ax) * r.cx);
}

// FAT maps a file in its table, which takes no room of the free clusters.
int32_t IndexClusters(uint8_t, int32_t) { return 0; }

uint8_t BiosEquipmentByte() { return dos::PeekFar(0x40, 0x10); }
uint8_t BiosVideoMode() { return dos::PeekFar(0x40, 0x49); }

void SetCursorType(uint8_t startLine, uint8_t endLine) {
    Registers r = dos::Fresh();
    r.ax = 0x0100;
    r.cx = static_cast<uint16_t>(startLine << 8 | endLine);
    CallVideo(&r);
}

void PokeVideo(uint16_t segment, uint16_t offset, uint8_t value) { dos::PokeFar(segment, offset, value); }

// A DOS drive holds nothing of its disk between calls.
void DiskMayChange(uint8_t) {}

Text255 DriveTrouble(uint8_t) {
    Text255 none;
    none.Clear();
    return none;
}

Text255 DriveHeld(uint8_t) {
    Text255 none;
    none.Clear();
    return none;
}
