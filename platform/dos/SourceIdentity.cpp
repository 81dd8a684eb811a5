// The file the image in memory was read from, known by more than its name.
// Disks swapped in one drive reach their files by the same names, so a
// name alone never makes a file the source: its canonical name (TRUENAME),
// the disk's volume serial number and label (IOCTL 440Dh, 0866h: get media
// ID) and the directory entry's attributes, size, date and time (find first)
// and its first cluster (from the system's file table entry of the file
// opened, int 2Fh AX 1220h and 1216h) must all be those found when the
// source was opened. A disk that has no serial number (made before DOS 4),
// or a system that cannot tell it, gives 0 and a blank label on both sides:
// the entry must then match alone. So does a first cluster the system does
// not give (an emulator without those calls), seen as 0 on both sides.
#include "platform/dos/Dos.h"

namespace dos {
namespace {

struct Identity {
    char Name[128]; // TRUENAME; empty when nothing is known
    uint32_t Serial;
    char Label[11];
    uint8_t Attributes;
    uint16_t Time, Date;
    uint32_t Size;
    uint16_t Cluster; // 0: not known
};

Identity Source;

unsigned char UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool SameBytes(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Serial number and label of the disk in the drive of a canonical name.
void ReadMediaId(Identity& id) {
    id.Serial = 0;
    for (char& c : id.Label) c = ' ';
    unsigned char letter = UpperAscii(static_cast<unsigned char>(id.Name[0]));
    if (id.Name[1] != ':' || letter < 'A' || letter > 'Z') return;
    struct {
        uint16_t Level;
        uint32_t Serial;
        char Label[11];
        char FileSystem[8];
    } __attribute__((packed)) media{};
    Registers r = Fresh();
    r.ax = 0x440D;
    r.bx = static_cast<uint16_t>(letter - 'A' + 1);
    r.cx = 0x0866;
    r.dx = Near(&media);
    if (Dos(r) != 0) return;
    id.Serial = media.Serial;
    for (int i = 0; i < 11; ++i) id.Label[i] = media.Label[i];
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(PeekFar(segment, offset) | PeekFar(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The first cluster of the open file: its job file table entry (AX 1220h)
// names its system file table entry (AX 1216h), where the word at 0Bh is
// the first cluster (DOS 3.1 on). Trusted only when the entry's date, time
// and size there are those of the directory entry; else 0.
uint16_t FirstCluster(uint16_t handle, const Identity& id) {
    Registers r = Fresh();
    r.ax = 0x1220;
    r.bx = handle;
    r.es = 0;
    r.di = 0;
    CallMultiplex(&r);
    if ((r.flags & CarryFlag) != 0 || (r.es == 0 && r.di == 0)) return 0;
    uint8_t entry = PeekFar(r.es, r.di);
    if (entry == 0xFF) return 0;
    r = Fresh();
    r.ax = 0x1216;
    r.bx = entry;
    r.es = 0;
    r.di = 0;
    CallMultiplex(&r);
    if ((r.flags & CarryFlag) != 0 || (r.es == 0 && r.di == 0)) return 0;
    uint16_t at = r.di;
    uint32_t size = PeekWord(r.es, static_cast<uint16_t>(at + 0x11)) |
                    static_cast<uint32_t>(PeekWord(r.es, static_cast<uint16_t>(at + 0x13))) << 16;
    if (PeekWord(r.es, static_cast<uint16_t>(at + 0x0D)) != id.Time ||
        PeekWord(r.es, static_cast<uint16_t>(at + 0x0F)) != id.Date || size != id.Size)
        return 0;
    return PeekWord(r.es, static_cast<uint16_t>(at + 0x0B));
}

}  // namespace

// The entry of a name found by AH 4Eh (hidden, system and read-only files
// included; no wildcard matches more than itself here: a name with one is
// never known). `dta` is the find's 43-byte result.
bool EntryOf(TextRef name, unsigned char* dta) {
    for (int i = 0; i < name.Length; ++i)
        if (name.Chars[i] == '?' || name.Chars[i] == '*') return false;
    Registers r = Fresh();
    r.ax = 0x1A00;
    r.dx = Near(dta);
    CallDos(&r);
    Registers find;
    bool found = NameCall(0x4E00, name, AttrReadOnly | AttrHidden | AttrSystem, find) == 0;
    // The DTA back to the PSP's, not left on the caller's stack.
    r = Fresh();
    r.ax = 0x1A00;
    r.dx = 0x80;
    CallDos(&r);
    return found;
}

namespace {

bool Identify(TextRef name, Identity& id) {
    id.Name[0] = 0;
    unsigned char dta[43];
    if (!EntryOf(name, dta)) return false;
    Asciiz z;
    MakeAsciiz(z, name);
    Registers r = Fresh();
    r.ax = 0x6000;
    r.si = Near(z.Chars);
    r.di = Near(id.Name);
    if (Dos(r) != 0) {
        id.Name[0] = 0;
        return false;
    }
    id.Attributes = dta[21];
    id.Time = static_cast<uint16_t>(dta[22] | dta[23] << 8);
    id.Date = static_cast<uint16_t>(dta[24] | dta[25] << 8);
    id.Size = static_cast<uint32_t>(dta[26] | dta[27] << 8) | static_cast<uint32_t>(dta[28] | dta[29] << 8) << 16;
    ReadMediaId(id);
    id.Cluster = 0;
    Registers open;
    if (NameCall(0x3D00, name, 0, open) == 0) {
        id.Cluster = FirstCluster(open.ax, id);
        Registers r = Fresh();
        r.ax = 0x3E00;
        r.bx = open.ax;
        (void)Dos(r);
    }
    return true;
}

bool SameCanonicalName(const char* a, const char* b) {
    for (int i = 0; i < 128; ++i) {
        if (UpperAscii(static_cast<unsigned char>(a[i])) != UpperAscii(static_cast<unsigned char>(b[i]))) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

}  // namespace

// A device (NUL, which the directory probe opens) is no source: the source
// read before stays the one known.
void RememberImageSource(TextRef name, uint16_t handle) {
    Registers r = Fresh();
    r.ax = 0x4400;
    r.bx = handle;
    if (Dos(r) == 0 && (r.dx & 0x80) != 0) return;
    if (!Identify(name, Source)) Source.Name[0] = 0;
}

void ForgetImageSource() { Source.Name[0] = 0; }

}  // namespace dos

uint8_t IsImageSource(TextRef name) {
    using dos::Source;
    if (Source.Name[0] == 0) return 0;
    dos::Identity now;
    if (!dos::Identify(name, now)) return 0;
    bool same = dos::SameCanonicalName(now.Name, Source.Name) && now.Serial == Source.Serial &&
                dos::SameBytes(now.Label, Source.Label, 11) && now.Attributes == Source.Attributes &&
                now.Time == Source.Time && now.Date == Source.Date && now.Size == Source.Size &&
                now.Cluster == Source.Cluster;
    return same ? 1 : 0;
}
