// The process: service calls, the command line from the PSP, the end of the
// process with its exit guards, break checking, the start-up.
#include "control/MainDriver.h"
#include "platform/dos/Dos.h"

// Takes the program from start-up to exit and carries its DOS calls. DosMain marks the stack,
// saves the break setting and checks the program file before it starts the pool, the command line
// and the console and enters RunCopies. A service call starts from Fresh, and Dos turns its
// outcome into 0 or an error number, which Watch passes on to RuntimeError. That ends in
// EndProcess, where the remembered handles are closed before the guards touch their files.
extern "C" char __bss_end[];

namespace dos {

unsigned char Scratch[4096];

namespace {

// The command line as the PSP holds it (at most 127 characters), with the
// platform's own switches blanked out.
unsigned char Line[128];
uint8_t LineLength;
uint8_t Verify;

uint8_t SavedBreak;
uint8_t Ending;

// A mark at the bottom of the stack: found changed at the end, the stack
// ran into the program's data, and the end says so (runtime error 202).
constexpr uint32_t StackMark = 0x5AC3A55Cu;
uint32_t* StackBottom() { return reinterpret_cast<uint32_t*>(__bss_end); }

struct Guard {
    // 1 while the guard is armed; Name and Attributes count only then.
    uint8_t Held;
    ShortText<127> Name;
    uint16_t Attributes;
};
Guard AttributesGuard;
Guard PartialFileGuard;

// Handles the program opened and has not closed: closed before the guards
// act on their files, and by DOS anyway at the end.
uint16_t OpenHandles[20];

// The result is dropped, so a failure here goes unnoticed by the callers.
void SetAttributesOf(TextRef name, uint16_t attributes) {
    Registers r;
    (void)NameCall(0x4301, name, attributes, r);
}

void DeleteName(TextRef name) {
    Registers r;
    (void)NameCall(0x4100, name, 0, r);
}

bool IsBlank(unsigned char c) { return c <= 32; }

}  // namespace

// DS and ES both start at the program's segment, so a near offset put in a register reaches the
// program's own data; all other registers are zero.
Registers Fresh() {
    Registers r{};
    r.ds = ProgramSegment;
    r.es = ProgramSegment;
    return r;
}

uint16_t Dos(Registers& r) {
    const Registers before = r;
    // Cleared before each call, so a critical error seen during an earlier one is not taken for
    // this one's.
    CriticalSeen = 0;
    CallDos(&r);
    RecordCall(before, r);
    if ((r.flags & CarryFlag) == 0) return 0;
    // A critical error takes precedence over the code in AX: CriticalCode 2 gives 152.
    if (CriticalSeen) return static_cast<uint16_t>(150 + (CriticalCode & 0xFF));
    // Carry with AX 0 still has to read as a failure, since 0 means success to callers such as
    // Watch.
    return r.ax == 0 ? 1 : r.ax;
}

void SetTransferArea(uint16_t offset) {
    Registers r = Fresh();
    r.ax = 0x1A00;
    r.dx = offset;
    CallDos(&r);
}

uint8_t PeekFar(uint16_t segment, uint16_t offset) {
    uint8_t value;
    // ES is borrowed for the one access and put back, because the compiled code counts on it. The
    // offset goes in BX, one of the few registers that 16-bit addressing accepts.
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

void PokeFar(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb %2, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "r"(segment), "b"(offset), "q"(value)
                 : "memory");
}

void MakeAsciiz(Asciiz& out, TextRef name) {
    // Longer names are cut at 127 characters, which leaves room for the closing zero.
    int n = name.Length < 127 ? name.Length : 127;
    for (int i = 0; i < n; ++i) out.Chars[i] = static_cast<char>(name.Chars[i]);
    out.Chars[n] = 0;
}

// The PSP's command tail. /V (either case) anywhere on the line asks for
// every copy to be read back; it is the platform's switch, not an argument.
void ReadProgramLine() {
    uint8_t length = PeekFar(ProgramSegment, 0x80);
    // Keeps the copy inside Line and the reads inside the PSP, whose last byte is at 0xFF.
    if (length > 127) length = 127;
    for (int i = 0; i < length; ++i) {
        unsigned char c = PeekFar(ProgramSegment, static_cast<uint16_t>(0x81 + i));
        if (c == 13) {
            length = static_cast<uint8_t>(i);
            break;
        }
        Line[i] = c;
    }
    LineLength = length;
    // The switch must be a word of its own: in "A /v B" both characters become blanks and two
    // arguments remain, while "A/v" and "/vx" stay as they are.
    for (int i = 0; i + 1 < LineLength; ++i) {
        bool starts = i == 0 || IsBlank(Line[i - 1]);
        bool ends = i + 2 >= LineLength || IsBlank(Line[i + 2]);
        if (starts && ends && Line[i] == '/' && (Line[i + 1] == 'V' || Line[i + 1] == 'v')) {
            Verify = 1;
            Line[i] = ' ';
            Line[i + 1] = ' ';
        }
    }
}

void RememberOpen(uint16_t handle) {
    // 0 marks a free slot. With all 20 taken, the handle is not recorded and its closing is left
    // to DOS.
    for (uint16_t& slot : OpenHandles)
        if (slot == 0) {
            slot = handle;
            return;
        }
}

void ForgetOpen(uint16_t handle) {
    for (uint16_t& slot : OpenHandles)
        if (slot == handle) slot = 0;
}

void CloseAllFiles() {
    for (uint16_t& slot : OpenHandles) {
        if (slot == 0) continue;
        Registers r = Fresh();
        r.ax = 0x3E00;
        r.bx = slot;
        (void)Dos(r);
        slot = 0;
    }
}

void RunExitGuards() {
    Guard partial = PartialFileGuard;
    Guard attributes = AttributesGuard;
    // Both guards are disarmed before any call is made, so a second run finds nothing to do.
    PartialFileGuard.Held = 0;
    AttributesGuard.Held = 0;
    if (partial.Held) {
        // DOS refuses to delete a read-only file, so the attributes are cleared first.
        SetAttributesOf(partial.Name, 0);
        DeleteName(partial.Name);
    }
    if (attributes.Held) SetAttributesOf(attributes.Name, attributes.Attributes);
}

void SaveBreakSetting() {
    Registers r = Fresh();
    r.ax = 0x3300;
    CallDos(&r);
    SavedBreak = static_cast<uint8_t>(r.dx & 0xFF);
}

void RestoreBreakSetting() {
    Registers r = Fresh();
    r.ax = 0x3301;
    r.dx = SavedBreak;
    CallDos(&r);
}

}  // namespace dos

uint8_t ArgumentCount() {
    uint8_t count = 0;
    bool inRun = false;
    for (int i = 0; i < dos::LineLength; ++i) {
        bool blank = dos::IsBlank(dos::Line[i]);
        // An argument is counted at its first character, where a blank or the start of the line
        // comes before it.
        if (!blank && !inRun) ++count;
        inRun = !blank;
    }
    return count;
}

Text255 ArgumentText(uint8_t index) {
    Text255 text;
    text.Clear();
    uint8_t count = 0;
    bool inRun = false;
    for (int i = 0; i < dos::LineLength; ++i) {
        bool blank = dos::IsBlank(dos::Line[i]);
        if (!blank && !inRun) ++count;
        inRun = !blank;
        // Arguments are numbered from 1; index 0 or one past the last gives an empty text.
        if (!blank && count == index) text.Push(dos::Line[i]);
    }
    return text;
}

uint8_t VerifyWanted() { return dos::Verify; }

void EndProcess(uint8_t code) {
    if (!dos::Ending && *dos::StackBottom() != dos::StackMark) {
        *dos::StackBottom() = dos::StackMark;
        RuntimeError(202, "the stack");
    }
    if (!dos::Ending) {
        dos::Ending = 1;
        dos::CloseAllFiles();
        dos::RunExitGuards();
        dos::EndPool();
        dos::RestoreBreakSetting();
        dos::EndConsole();
        dos::RecordStackUse();
    }
    Registers r = dos::Fresh();
    r.ax = static_cast<uint16_t>(0x4C00 | code);
    CallDos(&r);
    for (;;) {
    }
}

void GuardAttributes(TextRef name, uint16_t attributes) {
    dos::AttributesGuard.Name.Set(name);
    dos::AttributesGuard.Attributes = attributes;
    // Armed last, once the name and attributes are in place.
    dos::AttributesGuard.Held = 1;
}

void ReleaseAttributesGuard() { dos::AttributesGuard.Held = 0; }

void RestoreGuardedAttributes() {
    if (!dos::AttributesGuard.Held) return;
    dos::AttributesGuard.Held = 0;
    dos::SetAttributesOf(dos::AttributesGuard.Name, dos::AttributesGuard.Attributes);
}

void GuardPartialFile(TextRef name) {
    dos::PartialFileGuard.Name.Set(name);
    dos::PartialFileGuard.Held = 1;
}

void ReleasePartialFileGuard() { dos::PartialFileGuard.Held = 0; }


// The program's entry, called by the start-up code.
extern "C" [[noreturn]] void DosMain() {
    *dos::StackBottom() = dos::StackMark;
    dos::MarkStack();
    dos::SaveBreakSetting();
    if (!dos::ProgramIntact()) {
        Registers r = dos::Fresh();
        static const char message[] = "DISKHOP.COM: the program file is damaged; reinstall it.\r\n$";
        r.ax = 0x0900;
        r.dx = dos::Near(message);
        CallDos(&r);
        r = dos::Fresh();
        r.ax = 0x4C78; // exit code 120, as on Linux
        CallDos(&r);
    }
    dos::StartPool();
    dos::ReadProgramLine();
    dos::StartConsole();
    RunCopies();
}
