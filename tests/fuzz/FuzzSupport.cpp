/*
 * Prepares the platform for each fuzz input and turns failed checks into an abort. ResetPlatform
 * loads the input into the single feed, which the platform then asks for keys through NextKey; the
 * remaining helpers make scratch directories and readable report text.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/CopyState.h"

namespace fuzz {

// Keeps only the pointer, so the bytes must outlive the run. OnKey is cleared too, so a target
// sets its hook after ResetPlatform.
void KeyFeed::Load(const uint8_t* keys, size_t count) {
    keys_ = keys;
    count_ = count;
    Read = 0;
    Bells = 0;
    OnKey = nullptr;
}

uint8_t KeyFeed::NextKey() {
    if (OnKey != nullptr) OnKey();
    size_t index = Read++;
    if (index < count_) return keys_[index];
    // Two Enters always suffice (one may be taken as the scan code of an
    // extended key); a few more leave room for a step that reads one more.
    if (index > count_ + 8) Broken("keys are still asked for after Enter was given " + std::to_string(index - count_) + " times");
    return 13;
}

KeyFeed& Feed() {
    static KeyFeed feed;
    return feed;
}

void ResetPlatform(const uint8_t* keys, size_t count) {
    hostcontrol::InstallTestHost(&Feed());
    Feed().Load(keys, count);
    hostcontrol::ResetConsole();
    hostcontrol::ResetFiles();
    hostcontrol::ClearFaults();
    hostcontrol::ResetExitGuards();
    hostcontrol::SetProgramArguments({});
    State = CopyState{};
}

void Broken(const std::string& what) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    // abort runs no atexit handlers, so a target's scratch directory stays behind after a report.
    std::abort();
}

std::string MakeTempDir(const char* target) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/diskhop-fuzz-" + target + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) Broken("cannot make a temporary directory from " + pattern);
    return pattern;
}

std::string Shown(const void* bytes, size_t count) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = b[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            // Always two digits: byte 10 becomes \x0a.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string ScreenRowCodes(int row) {
    std::string out;
    for (int column = 1; column <= 80; ++column) out += static_cast<char>(hostcontrol::ScreenCell(column, row).Char);
    return out;
}

}  // namespace fuzz
