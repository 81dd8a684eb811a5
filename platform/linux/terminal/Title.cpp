// The terminal's title while a long read, write or read-back goes on: the
// work (the kind of the last record call), the file and the share done
// ("DiskHop: Reading A:\BIG.BIN 42%"), once the work has taken a second, at
// most four times a second. Only a terminal that terminfo gives a title has
// one written: a status line (hs with tsl and fsl, as tmux's) or the XT
// flag (xterm's kind). The title
// the terminal had is pushed on its title stack first (CSI 22;0t) and
// popped at the next wait (CSI 23;0t); a terminal without that stack gets
// its status line disabled (dsl) where it can. The 80 x 25 cells are never
// written here.
#include <curses.h>
#include <term.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/ImageBlock.h"
#include "platform/linux/CodePage.h"
#include "platform/linux/files/Files.h"
#include "platform/linux/terminal/Terminal.h"
#include "platform/Platform.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto ShowAfter = std::chrono::milliseconds(1000);
constexpr auto UpdateEvery = std::chrono::milliseconds(250);

// The work under way: a new one begins when the record calls change their
// kind or go back to the start of a file.
RecordWork Work = RecordWork::None;
int64_t LastPosition = -1;
Clock::time_point Started;
Clock::time_point LastShown;
int ShownPercent = -1;
bool TitleShown = false;

int PutByte(int c) { return std::putchar(c); }

const char* Capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

bool StatusLine() { return tigetflag("hs") > 0 && Capability("tsl") != nullptr && Capability("fsl") != nullptr; }
bool HasTitle() { return StatusLine() || tigetflag("XT") > 0; }

void PutTitle(const std::string& text) {
    if (StatusLine()) {
        tputs(tiparm(Capability("tsl"), 0), 1, PutByte);
        std::fputs(text.c_str(), stdout);
        tputs(Capability("fsl"), 1, PutByte);
    } else {
        std::fputs(("\033]2;" + text + "\a").c_str(), stdout);
    }
}

std::string TextUtf8(const ShortText<79>& text) {
    std::string out;
    for (uint8_t i = 0; i < text.Len; ++i) out += Utf8Of(Cp437Glyph(text.Chars[i]));
    return out;
}

const char* WorkName(RecordWork work) {
    return work == RecordWork::Read ? "Reading" : work == RecordWork::ReadBack ? "Verifying" : "Writing";
}

}  // namespace

std::string ProgressTitle(const std::string& work, const std::string& path, int percent) {
    return "DiskHop: " + work + " " + path + " " + std::to_string(percent) + "%";
}

void EndProgressTitle() {
    Work = RecordWork::None;
    LastPosition = -1;
    if (!TitleShown) return;
    TitleShown = false;
    if (const char* dsl = Capability("dsl")) tputs(dsl, 1, PutByte);
    std::fputs("\033[23;0t", stdout);
    std::fflush(stdout);
}

}  // namespace host

void ShowProgress(const ShortText<79>& path, int32_t size) {
    using namespace host;
    if (!TerminalRunning() || size <= 0) return;
    RecordProgress record = LastRecordProgress();
    if (record.Work == RecordWork::None) return;
    Clock::time_point now = Clock::now();
    if (record.Work != Work || record.Position <= LastPosition) {
        // A title that stands already names the new work at once.
        Work = record.Work;
        Started = TitleShown ? now - ShowAfter : now;
        ShownPercent = -1;
        LastShown = now - UpdateEvery;
    }
    LastPosition = record.Position;
    if (now - Started < ShowAfter || (TitleShown && now - LastShown < UpdateEvery)) return;
    // The record call began at Position; it has done its block since.
    int64_t done = record.Position + ImageBlockBytes;
    int percent = done >= size ? 100 : static_cast<int>(done * 100 / size);
    if (percent == ShownPercent || !HasTitle()) return;
    if (!TitleShown) std::fputs("\033[22;0t", stdout);
    TitleShown = true;
    PutTitle(ProgressTitle(WorkName(Work), TextUtf8(path), percent));
    std::fflush(stdout);
    ShownPercent = percent;
    LastShown = now;
}
