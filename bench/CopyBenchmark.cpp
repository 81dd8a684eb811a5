// Copies a 256 MiB file through the program's own steps (ReadSource, then
// WriteTarget) on the real platform code, and the same file with cp, and
// prints the times, their ratio and the peak memory of this process.
//
// Both copies are flushed to the disk before their time stops: DiskHop
// flushes every copy before it reports it, so cp is timed with a sync of
// its copy too.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/CopyState.h"
#include "engine/ReadSource.h"
#include "engine/WriteCopy.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

constexpr uint64_t FileBytes = 256ull << 20;

struct ProcessEnded {
    int Code;
};

// No terminal: keys are never asked for on the way of a good copy, waits
// take no time.
class QuietHost : public hostcontrol::TestHost {
  public:
    uint8_t NextKey() override { return 27; }
    [[noreturn]] void Ended(int code) override { throw ProcessEnded{code}; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void MakeSource(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    for (uint64_t written = 0; written < FileBytes; written += 1 << 20) {
        for (auto& word : chunk) word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), 1 << 20);
    }
    out.flush();
    if (!out) throw std::runtime_error("cannot write the source file");
}

int Run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/diskhop-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = made;
    MakeSource(dir + "/source.bin");
    Run("sync");
    // Read the source once so both copies start from a warm cache.
    Run("cat '" + dir + "/source.bin' > /dev/null");

    QuietHost quiet;
    hostcontrol::InstallTestHost(&quiet);
    hostcontrol::ResetConsole();
    hostcontrol::ResetDrives();
    hostcontrol::MapFixedDrive('C', dir);
    hostcontrol::SetCurrentDrive('C');
    hostcontrol::ResetPool(FileBytes + (FileBytes / 64) + (1 << 20));

    State = CopyState{};
    State.SourcePath.Set("C:\\SOURCE.BIN");
    State.SourceSize = static_cast<int32_t>(FileBytes);
    State.SourceAttributes = AttrArchive;
    State.SourceStampFields = StampFields{2026, 12, 20, 10, 30, 0};
    State.TargetPath.Set("C:\\COPY.BIN");
    State.TargetDir.Set("C:\\");
    State.TargetDriveLetter = 'C';

    double readSeconds = 0;
    auto start = std::chrono::steady_clock::now();
    try {
        ReadSource();
        readSeconds = Seconds(start);
        WriteTarget();
    } catch (const ProcessEnded& ended) {
        std::fprintf(stderr, "the copy ended the program (exit code %d)\n", ended.Code);
        return 1;
    }
    double diskhopSeconds = Seconds(start);
    if (State.ImageComplete != 1) {
        std::fprintf(stderr, "the source was not read whole\n");
        return 1;
    }

    start = std::chrono::steady_clock::now();
    int cpResult = Run("cp '" + dir + "/source.bin' '" + dir + "/cp.bin' && sync '" + dir + "/cp.bin'");
    double cpSeconds = Seconds(start);
    if (cpResult != 0) {
        std::fprintf(stderr, "cp failed\n");
        return 1;
    }
    bool same = Run("cmp -s '" + dir + "/source.bin' '" + dir + "/COPY.BIN'") == 0;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double peakMib = usage.ru_maxrss / 1024.0;

    std::printf("diskhop_s: %.3f\n", diskhopSeconds);
    std::printf("cp_s: %.3f\n", cpSeconds);
    std::printf("ratio: %.2f\n", diskhopSeconds / cpSeconds);
    std::printf("peak_rss_mib: %.1f\n", peakMib);
    // Where the time went, for whoever tunes it.
    std::fprintf(stderr, "(reading %.3f s, writing %.3f s)\n", readSeconds, diskhopSeconds - readSeconds);
    Run("rm -rf '" + dir + "'");
    if (!same) {
        std::fprintf(stderr, "the copy differs from the source\n");
        return 1;
    }
    return 0;
}
