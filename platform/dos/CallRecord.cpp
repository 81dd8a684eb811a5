// The test build's record of the DOS calls that change a disk. DHTEST.COM
// appends one line per call to CALLS.TXT in the current directory, after the
// call returned:
//
//   AX BX CX DX CF RESULT "NAME" "NAME2"
//
// the registers as given (four hex digits each), the carry flag (0 or 1)
// and AX as DOS returned it, then the ASCIIZ name at DS:DX and, for a
// rename, the new name at ES:DI ("" where the call takes none). Recorded are
// disk reset (0Dh), make directory (39h), create (3Ch, 5Ah, 5Bh), open (3Dh, so that a handle
// can be followed to its name), close (3Eh), write (40h), delete (41h), set
// attributes (4301h), rename (56h), set date and time (5701h) and commit
// (68h). An emulator that answers a call with success and does nothing is
// seen here all the same. The test build also writes how deep its stack
// went (STACK.TXT). DISKHOP.COM records nothing.
#include "platform/dos/Dos.h"

extern "C" char __bss_end[];
extern "C" char __stack_top[];

namespace dos {

#ifdef DISKHOP_TEST_BUILD
namespace {

bool Recorded(uint16_t ax) {
    switch (ax >> 8) {
    case 0x0D: case 0x39: case 0x3C: case 0x3D: case 0x3E: case 0x40: case 0x41:
    case 0x56: case 0x5A: case 0x5B: case 0x68:
        return true;
    case 0x43: case 0x57:
        return (ax & 0xFF) == 1;
    default:
        return false;
    }
}

bool NamesAt(uint16_t ax) {
    uint8_t ah = static_cast<uint8_t>(ax >> 8);
    return ah == 0x39 || ah == 0x3C || ah == 0x3D || ah == 0x41 || ah == 0x43 || ah == 0x56 || ah == 0x5A ||
           ah == 0x5B;
}

struct Line {
    char Chars[320];
    uint16_t Length;
    void Put(char c) {
        if (Length < sizeof(Chars)) Chars[Length++] = c;
    }
    void Hex(uint16_t value) {
        for (int shift = 12; shift >= 0; shift -= 4) Put("0123456789ABCDEF"[(value >> shift) & 15]);
        Put(' ');
    }
    void Name(uint16_t segment, uint16_t offset, bool present) {
        Put('"');
        for (int i = 0; present && i < 127; ++i) {
            uint8_t c = PeekFar(segment, static_cast<uint16_t>(offset + i));
            if (c == 0) break;
            Put(static_cast<char>(c));
        }
        Put('"');
    }
};

}  // namespace

uint16_t UnrecordedDos(Registers& r) {
    CallDos(&r);
    return (r.flags & CarryFlag) != 0 ? (r.ax == 0 ? 1 : r.ax) : 0;
}

void RecordCall(const Registers& before, const Registers& after) {
    if (!Recorded(before.ax)) return;
    Line line;
    line.Length = 0;
    line.Hex(before.ax);
    line.Hex(before.bx);
    line.Hex(before.cx);
    line.Hex(before.dx);
    line.Put((after.flags & CarryFlag) != 0 ? '1' : '0');
    line.Put(' ');
    line.Hex(after.ax);
    bool named = NamesAt(before.ax);
    line.Name(before.ds, before.dx, named);
    line.Put(' ');
    line.Name(before.es, before.di, (before.ax >> 8) == 0x56);
    line.Put('\r');
    line.Put('\n');

    static const char File[] = "CALLS.TXT";
    Registers r = Fresh();
    r.ax = 0x3D01;
    r.dx = Near(File);
    if (UnrecordedDos(r) != 0) {
        r = Fresh();
        r.ax = 0x3C00;
        r.dx = Near(File);
        if (UnrecordedDos(r) != 0) return;
    }
    uint16_t handle = r.ax;
    r = Fresh();
    r.ax = 0x4202;
    r.bx = handle;
    (void)UnrecordedDos(r);
    r = Fresh();
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = line.Length;
    r.dx = Near(line.Chars);
    (void)UnrecordedDos(r);
    r = Fresh();
    r.ax = 0x3E00;
    r.bx = handle;
    (void)UnrecordedDos(r);
}

namespace {
constexpr uint8_t StackPattern = 0x5A;
// Where the stack's room starts: above the bottom mark after the data.
unsigned char* StackRoom() { return reinterpret_cast<unsigned char*>(__bss_end) + 16; }
}  // namespace

// The stack's room, from its bottom to a little below where the start-up
// left the stack pointer, is filled with a pattern; at the end the bytes
// still holding it tell how deep the stack ever went (interrupts that ran
// on it included).
void MarkStack() {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    for (unsigned char* p = StackRoom(); reinterpret_cast<uintptr_t>(p) + 64 < sp; ++p) *p = StackPattern;
}

// STACK.TXT: the deepest use of the stack in bytes, in decimal.
void RecordStackUse() {
    unsigned char* p = StackRoom();
    while (p < reinterpret_cast<unsigned char*>(__stack_top) && *p == StackPattern) ++p;
    uint32_t used = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__stack_top) - reinterpret_cast<uintptr_t>(p));
    char text[12];
    int n = 0;
    char digits[10];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + used % 10);
        used /= 10;
    } while (used != 0);
    while (d > 0) text[n++] = digits[--d];
    text[n++] = '\r';
    text[n++] = '\n';
    static const char File[] = "STACK.TXT";
    Registers r = Fresh();
    r.ax = 0x3C00;
    r.dx = Near(File);
    if (UnrecordedDos(r) != 0) return;
    uint16_t handle = r.ax;
    r = Fresh();
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(n);
    r.dx = Near(text);
    (void)UnrecordedDos(r);
    r = Fresh();
    r.ax = 0x3E00;
    r.bx = handle;
    (void)UnrecordedDos(r);
}

#endif

}  // namespace dos
