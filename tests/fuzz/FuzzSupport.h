// Shared ground of the fuzz targets: the platform's test host fed from the
// fuzz input, a clean platform for every input, and the way a broken
// invariant is reported (a message and abort, which libFuzzer records as a
// crash with the input that caused it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/HostControl.h"

namespace fuzz {

// Thrown out of the program when it would end the process.
struct ProcessEnded {
    int Code;
};

// Keys come from a byte string; after it, Enter, so that a line editor ends.
// A program that keeps asking for keys long after the input is used up does
// not end on Enter: that is reported as a fault.
class KeyFeed : public hostcontrol::TestHost {
  public:
    void Load(const uint8_t* keys, size_t count);
    uint8_t NextKey() override;
    void Bell() override { ++Bells; }
    [[noreturn]] void Ended(int code) override { throw ProcessEnded{code}; }

    // Called at every key request, before the key is handed out.
    void (*OnKey)() = nullptr;
    int Bells = 0;
    size_t Read = 0; // keys handed out, the trailing Enters included

  private:
    const uint8_t* keys_ = nullptr;
    size_t count_ = 0;
};

// The one feed, installed as the platform's test host.
KeyFeed& Feed();

// Console, files, faults, exit guards, the copy state and the keys back to
// their start; the drive table is left as it is.
void ResetPlatform(const uint8_t* keys = nullptr, size_t count = 0);

// Reports a broken invariant with the detail given and aborts.
[[noreturn]] void Broken(const std::string& what);

}  // namespace fuzz

// The report is only put together when the invariant does not hold.
#define FUZZ_CHECK(holds, what)                  \
    do {                                         \
        if (!(holds)) ::fuzz::Broken(what);      \
    } while (0)

namespace fuzz {

// A new directory under $TMPDIR (or /tmp), named after the target.
std::string MakeTempDir(const char* target);

// A byte string as a readable C-like literal, for reports.
std::string Shown(const void* bytes, size_t count);

// The text of screen row (1-based) as raw code page 437 codes.
std::string ScreenRowCodes(int row);

}  // namespace fuzz
