// The file the image in memory was read from, known by more than its name.
// Disks swapped in one drive reach their files by the same names, so a
// name alone never makes a file the source: its canonical name (TRUENAME),
// the disk's volume serial number and label (IOCTL 440Dh, 0866h: get media
// ID, and the boot sector itself), the directory entry's attributes, size,
// date and time (find first), its first cluster (from the system's file
// table entry of the file opened, int 2Fh AX 1220h and 1216h) and a sum of
// its first and last bytes must all be those found when the source was
// opened. A disk that has no serial number (made before DOS 4), or a system
// that cannot tell it, gives 0 and a blank label on both sides: the entry
// and the bytes must then match alone. So does a first cluster the system
// does not give (an emulator without those calls), seen as 0 on both sides.
#include "platform/dos/Dos.h"

namespace dos {
namespace {

// What is compared beyond the name, byte by byte: the volume serial number
// and label as the media ID gives them (15 bytes), the entry's attributes,
// time, date and size as find first gives them (9 bytes), the first cluster
// (2), the serial number and label in the disk's boot sector as read now
// (15), and a CRC-32 of the file's first and last 4 KiB (4).
constexpr int MediaAt = 0, EntryAt = 15, ClusterAt = 24, BootAt = 26, SampleAt = 41;
constexpr int FactBytes = 45;

struct Identity {
    char Name[128]; // TRUENAME; empty when nothing is known
    unsigned char Facts[FactBytes];
};

Identity Source;
// The file the user agreed to replace, known the same way.
Identity Agreed;

unsigned char UpperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Serial number and label of the disk in the drive of a canonical name, or
// zeros: as the media ID gives them, and as the boot sector holds them now
// (read by int 25h, where its extended signature 29h says they are there).
// The media ID alone is not enough: a system may answer the serial number
// of the disk it first saw after another was put in (DOSBox-X does).
void ReadMediaId(Identity& id) {
    unsigned char media[25] = {};
    unsigned char boot[64] = {};
    unsigned char letter = UpperAscii(static_cast<unsigned char>(id.Name[0]));
    if (id.Name[1] == ':' && letter >= 'A' && letter <= 'Z') {
        Registers r = Fresh();
        r.ax = 0x440D;
        r.bx = static_cast<uint16_t>(letter - 'A' + 1);
        r.cx = 0x0866;
        r.dx = Near(media);
        if (Dos(r) != 0)
            for (unsigned char& b : media) b = 0;
        if (AbsoluteRead(static_cast<uint8_t>(letter - 'A'), 0, 1, boot, sizeof(boot)) != ProbeOk || boot[0x26] != 0x29)
            for (unsigned char& b : boot) b = 0;
    }
    for (int i = 0; i < 15; ++i) {
        id.Facts[MediaAt + i] = media[2 + i];
        id.Facts[BootAt + i] = boot[0x27 + i];
    }
}

// A CRC-32 of the open file's first 4 KiB and of its last 4 KiB (both of a
// smaller file), from the file's start: what the directory entry does not
// carry, for disks whose serial numbers cannot tell them apart (none, or
// the same on two copies of one disk). 0 when the file cannot be read.
uint32_t SampleOf(uint16_t handle, uint32_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (int part = 0; part < 2; ++part) {
        uint32_t from = part == 0 || size <= sizeof(Scratch) ? 0 : size - sizeof(Scratch);
        Registers r = Fresh();
        r.ax = 0x4200;
        r.bx = handle;
        r.cx = static_cast<uint16_t>(from >> 16);
        r.dx = static_cast<uint16_t>(from);
        if (Dos(r) != 0) return 0;
        r = Fresh();
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = sizeof(Scratch);
        r.dx = Near(Scratch);
        if (Dos(r) != 0) return 0;
        crc = Crc32(crc, Scratch, r.ax);
    }
    return crc;
}

// The first cluster of the open file: its job file table entry (AX 1220h)
// names its system file table entry (AX 1216h), where the word at 0Bh is
// the first cluster (DOS 3.1 on), followed by the time, date and size.
// Trusted only when those are the directory entry's (`entry`: time, date,
// size as find first gives them); else 0.
void ReadFirstCluster(uint16_t handle, Identity& id) {
    id.Facts[ClusterAt] = id.Facts[ClusterAt + 1] = 0;
    Registers r = Fresh();
    r.ax = 0x1220;
    r.bx = handle;
    for (int call = 0; call < 2; ++call) {
        r.es = 0;
        r.di = 0;
        CallMultiplex(&r);
        if ((r.flags & CarryFlag) != 0 || (r.es == 0 && r.di == 0)) return;
        if (call == 1) break;
        uint8_t entry = PeekFar(r.es, r.di);
        if (entry == 0xFF) return;
        r = Fresh();
        r.ax = 0x1216;
        r.bx = entry;
    }
    unsigned char sft[10];
    for (int i = 0; i < 10; ++i) sft[i] = PeekFar(r.es, static_cast<uint16_t>(r.di + 0x0B + i));
    for (int i = 0; i < 8; ++i)
        if (sft[2 + i] != id.Facts[EntryAt + 1 + i]) return;
    id.Facts[ClusterAt] = sft[0];
    id.Facts[ClusterAt + 1] = sft[1];
}

}  // namespace

bool EntryOf(TextRef name, unsigned char* dta) {
    for (int i = 0; i < name.Length; ++i)
        if (name.Chars[i] == '?' || name.Chars[i] == '*') return false;
    SetTransferArea(Near(dta));
    Registers find;
    bool found = NameCall(0x4E00, name, AttrReadOnly | AttrHidden | AttrSystem, find) == 0;
    // The DTA back to the PSP's, not left on the caller's stack.
    SetTransferArea(0x80);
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
    ReadMediaId(id);
    for (int i = 0; i < 9; ++i) id.Facts[EntryAt + i] = dta[21 + i];
    Registers open;
    id.Facts[ClusterAt] = id.Facts[ClusterAt + 1] = 0;
    uint32_t sample = 0;
    if (NameCall(0x3D00, name, 0, open) == 0) {
        ReadFirstCluster(open.ax, id);
        uint32_t size = static_cast<uint32_t>(dta[26] | dta[27] << 8) | static_cast<uint32_t>(dta[28] | dta[29] << 8) << 16;
        sample = SampleOf(open.ax, size);
        r = Fresh();
        r.ax = 0x3E00;
        r.bx = open.ax;
        (void)Dos(r);
    }
    for (int i = 0; i < 4; ++i) id.Facts[SampleAt + i] = static_cast<unsigned char>(sample >> (8 * i));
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

namespace dos {
namespace {

// 1 when name reaches the very file `known` describes, unchanged.
uint8_t IsKnownFile(TextRef name, const Identity& known) {
    if (known.Name[0] == 0) return 0;
    Identity now;
    if (!Identify(name, now)) return 0;
    bool same = SameCanonicalName(now.Name, known.Name);
    for (int i = 0; i < FactBytes; ++i) same = same && now.Facts[i] == known.Facts[i];
    return same ? 1 : 0;
}

}  // namespace
}  // namespace dos

uint8_t IsImageSource(TextRef name) { return dos::IsKnownFile(name, dos::Source); }

uint8_t AgreeToReplace(TextRef name) {
    if (!dos::Identify(name, dos::Agreed)) dos::Agreed.Name[0] = 0;
    return dos::Agreed.Name[0] != 0 ? 1 : 0;
}

void ForgetReplaceAgreement() { dos::Agreed.Name[0] = 0; }

uint8_t IsAgreedFile(TextRef name) { return dos::IsKnownFile(name, dos::Agreed); }
