// Runs DHTEST.COM on a DOS, headless, on FAT floppy images made with
// mkfs.fat and filled with mtools, and reads back what it did: the screens
// at each key request, the exit code, and the images' directory entries.
// Two DOSes: Debian's dosbox 0.74, and DOSBox-X (the npm package
// `emulators`, run by node through dosbox-x.js), which carries out the
// attribute and stamp calls that 0.74 ignores.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dostest {

enum class Dos { DosBox074, DosBoxX };
// "DosBox074" or "DosBoxX", for test names.
const char* DosName(Dos dos);

// Empty when that DOS, mkfs.fat and mtools are all there, else what is missing.
std::string MissingTools(Dos dos);

// The exit code of a command and its standard output.
struct Command {
    int Status = -1;
    std::string Output;
};
Command Shell(const std::string& command);

// One FAT directory entry as it stands in the image.
struct DirEntry {
    bool Found = false;
    uint8_t Attributes = 0;
    uint16_t Time = 0, Date = 0;
    uint16_t FirstCluster = 0;
    uint32_t Size = 0;
};

// Every file and directory of an image (FAT12, 8.3 names), by its path from
// the root ("ONE/TWO/REPORT.TXT"): its entry and, for a file, its bytes as
// its cluster chain holds them.
struct FileFacts {
    DirEntry Entry;
    std::string Bytes;
    bool operator==(const FileFacts& o) const {
        return Entry.Attributes == o.Entry.Attributes && Entry.Time == o.Entry.Time && Entry.Date == o.Entry.Date &&
               Entry.Size == o.Entry.Size && Bytes == o.Bytes;
    }
};
using ImageFiles = std::map<std::string, FileFacts>;
ImageFiles FilesOf(const std::string& image);
// Writes `bytes` over a file's own bytes from `offset` on (within its first
// cluster), straight into the image: its entry stays as it is.
void OverwriteFileBytes(const std::string& image, const std::string& path, size_t offset, const std::string& bytes);
// What fsck.fat -n finds wrong with an image (lost clusters, a bad chain, a
// size its chain does not hold); empty when it is sound.
std::string FsckProblems(const std::string& image);

// One DOS call DHTEST.COM recorded (CALLS.TXT): the registers given, the
// carry and AX returned, the names at DS:DX and (rename) ES:DI. For a call
// on a handle (close, write, set date and time, commit) Name is the name the
// handle was opened or created with.
struct DosCall {
    uint16_t Ax = 0, Bx = 0, Cx = 0, Dx = 0;
    bool Carry = false;
    uint16_t Result = 0;
    std::string Name, NewName;
    uint8_t Function() const { return static_cast<uint8_t>(Ax >> 8); }
};

class DosBox {
  public:
    explicit DosBox(Dos dos = Dos::DosBox074); // a fresh temporary directory, drive C:
    ~DosBox();                                 // removes it
    DosBox(const DosBox&) = delete;
    DosBox& operator=(const DosBox&) = delete;

    Dos Kind() const { return dos_; }
    const std::string& Dir() const { return dir_; }
    // A blank 1.44 MB image (or `kilobytes`) in Dir(); its path.
    std::string Image(const std::string& name, int kilobytes = 1440);
    // mcopy of a host file's bytes into an image, with its modification time.
    void Put(const std::string& image, const std::string& dosPath, const std::string& bytes,
             const std::string& touchDate = "2024-03-05 13:24:38");
    void Mount(char letter, const std::string& image); // imgmount ... -t floppy
    // A write-protected disk: DOSBox-X's read-only image (imgmount -ro).
    void MountReadOnly(char letter, const std::string& image);
    // The image that goes into drive A: when the script's FFh byte asks for a
    // disk swap (its bytes are written over drive A:'s image, whose bytes as
    // they were then are kept as IMAGE.out1, .out2 and so on).
    void SwapInto(const std::string& image) { swaps_.push_back(image); }

    // Whether the emulator offers extended memory (XMS); on by default.
    void Xms(bool on) { xms_ = on; }

    // Runs DHTEST.COM with these key codes (KEYS.TXT) and arguments, for at
    // most `seconds` (then the emulator is stopped and TimedOut() is true).
    void Run(const std::string& keys, const std::string& arguments = "", int seconds = 90);
    // The run to make, for RunTogether.
    void Prepare(const std::string& keys, const std::string& arguments = "");
    // Runs DISKHOP.COM itself, which reads the real (empty) keyboard.
    void RunProgram(int seconds);

    int ExitCode() const { return exitCode_; }
    bool TimedOut() const { return timedOut_; }
    // Whether the program was started at all (the batch reached it).
    bool Started() const;
    // How deep the test build's stack went (its STACK.TXT); -1 when unknown.
    int StackUsed() const;
    // The screens DHTEST recorded, one string of 25 x 80 bytes each.
    std::vector<std::string> Screens() const;
    // The disk-changing calls DHTEST made, in order.
    std::vector<DosCall> Calls() const;
    // A screen row, 1-based, without trailing blanks.
    static std::string Row(const std::string& screen, int row);

    // An image's file (mcopy) and its directory entry (read from the image).
    std::string Read(const std::string& image, const std::string& dosPath) const;
    DirEntry Entry(const std::string& image, const std::string& dosPath) const;

  private:
    friend void RunTogether(const std::vector<DosBox*>& boxes, int seconds);
    void RunDosBox074(int seconds);
    std::string Batch(const std::string& at) const;

    Dos dos_;
    std::string dir_;
    struct Mounted {
        char Letter; // a to z
        std::string Image; // the file's name in Dir()
        bool ReadOnly;
    };
    std::vector<Mounted> mounts_;
    std::vector<std::string> swaps_;
    bool xms_ = true;
    std::string program_ = "DHTEST.COM";
    std::string arguments_;
    int exitCode_ = -1;
    bool timedOut_ = false;
};

// The prepared runs of several boxes of one DOS: under DOSBox-X in one boot
// (each in a folder of its own, its images mounted in turn), under dosbox
// 0.74 one after the other; `seconds` for each run.
void RunTogether(const std::vector<DosBox*>& boxes, int seconds = 90);

}  // namespace dostest
