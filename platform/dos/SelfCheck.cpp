// The start-up self-check: a CRC-32 of DISKHOP.COM as it stands on the disk,
// compared with the one a step after linking stored in it. The stored field
// (four bytes after the marker "DCHK") counts as zero in the sum.
#include "platform/dos/Dos.h"

extern "C" char __checksum_slot[];

namespace dos {

uint32_t Crc32(uint32_t crc, const unsigned char* data, uint16_t bytes) {
    for (uint16_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

namespace {

// The program's own file name, after the environment's strings (DOS 3+).
bool ProgramName(char* name) {
    uint16_t env = static_cast<uint16_t>(PeekFar(ProgramSegment, 0x2C) | PeekFar(ProgramSegment, 0x2D) << 8);
    if (env == 0) return false;
    uint16_t i = 0;
    while (i < 32000 && !(PeekFar(env, i) == 0 && PeekFar(env, static_cast<uint16_t>(i + 1)) == 0)) ++i;
    if (i >= 32000) return false;
    i = static_cast<uint16_t>(i + 2);
    if (PeekFar(env, i) == 0 && PeekFar(env, static_cast<uint16_t>(i + 1)) == 0) return false; // no name follows
    i = static_cast<uint16_t>(i + 2);
    int n = 0;
    while (n < 127 && (name[n] = static_cast<char>(PeekFar(env, static_cast<uint16_t>(i + n)))) != 0) ++n;
    name[n] = 0;
    return n > 0;
}

}  // namespace

// A file that cannot be read counts as intact: the check is for a changed
// program, and a DOS that does not name it (before 3.0) cannot be asked.
bool ProgramIntact() {
    char name[128];
    if (!ProgramName(name)) return true;
    Registers r = Fresh();
    r.ax = 0x3D00;
    r.dx = Near(name);
    if (Dos(r) != 0) return true;
    uint16_t handle = r.ax;
    uint32_t field = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__checksum_slot)) - 0x100 + 4;
    unsigned char* chunk = Scratch; // nothing else uses it this early
    uint32_t offset = 0;
    uint32_t stored = 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        r = Fresh();
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = sizeof(Scratch);
        r.dx = Near(chunk);
        if (Dos(r) != 0 || r.ax == 0) break;
        uint16_t got = r.ax;
        for (uint16_t i = 0; i < got; ++i) {
            uint32_t at = offset + i;
            if (at >= field && at < field + 4) {
                stored |= static_cast<uint32_t>(chunk[i]) << (8 * (at - field));
                chunk[i] = 0;
            }
        }
        crc = Crc32(crc, chunk, got);
        offset += got;
    }
    r = Fresh();
    r.ax = 0x3E00;
    r.bx = handle;
    (void)Dos(r);
    return (crc ^ 0xFFFFFFFFu) == stored;
}

}  // namespace dos
