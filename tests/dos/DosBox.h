// Runs DHTEST.COM under dosbox, headless, on FAT floppy images made with
// mkfs.fat and filled with mtools, and reads back what it did: the screens
// at each key request, the exit code, and the images' directory entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dostest {

// Empty when dosbox, mkfs.fat and mtools are all there, else what is missing.
std::string MissingTools();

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
    uint32_t Size = 0;
};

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
    DosBox();  // a fresh temporary directory, drive C: of the emulator
    ~DosBox(); // removes it
    DosBox(const DosBox&) = delete;
    DosBox& operator=(const DosBox&) = delete;

    const std::string& Dir() const { return dir_; }
    // A blank 1.44 MB image (or `kilobytes`) in Dir(); its path.
    std::string Image(const std::string& name, int kilobytes = 1440);
    // mcopy of a host file's bytes into an image, with its modification time.
    void Put(const std::string& image, const std::string& dosPath, const std::string& bytes,
             const std::string& touchDate = "2024-03-05 13:24:38");
    void Mount(char letter, const std::string& image); // imgmount ... -t floppy
    // The image that goes into drive A: when the script's FFh byte asks for a
    // disk swap (its bytes are written over drive A:'s image, whose bytes as
    // they were then are kept as IMAGE.out1, .out2 and so on).
    void SwapInto(const std::string& image) { swaps_.push_back(image); }

    // Whether the emulator offers extended memory (XMS); on by default.
    void Xms(bool on) { xms_ = on; }

    // Runs DHTEST.COM with these key codes (KEYS.TXT) and arguments, for at
    // most `seconds` (then the emulator is killed and TimedOut() is true).
    void Run(const std::string& keys, const std::string& arguments = "", int seconds = 90);
    // Runs DISKHOP.COM itself, which reads the real (empty) keyboard.
    void RunProgram(int seconds);

    int ExitCode() const { return exitCode_; }
    bool TimedOut() const { return timedOut_; }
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
    std::string dir_;
    std::vector<std::string> mounts_;
    std::vector<std::string> swaps_;
    bool xms_ = true;
    std::string program_ = "DHTEST.COM";
    int exitCode_ = -1;
    bool timedOut_ = false;
};

}  // namespace dostest
