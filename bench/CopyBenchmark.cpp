// Copies a 256 MiB file five times through the program's own steps
// (ReadSource, then WriteTarget) on the real platform code, alternating with
// cp of the same file, and prints each pair, the medians, the read-back that
// --verify adds, and the peak memory of this process.
//
// Both copies are flushed to the disk before their time stops: DiskHop
// flushes every copy before it reports it, so cp is timed with a sync of its
// copy too. Each copy starts with nothing left to write back from the one
// before.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/CopyState.h"
#include "engine/ReadSource.h"
#include "engine/VerifyCopy.h"
#include "engine/WriteCopy.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"

namespace {

constexpr uint64_t FileBytes = 256ull << 20;
constexpr int Runs = 5;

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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool MakeSource(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    for (uint64_t written = 0; written < FileBytes; written += 1 << 20) {
        for (auto& word : chunk) word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), 1 << 20);
    }
    out.flush();
    return static_cast<bool>(out);
}

int Run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct DiskHopRun {
    double Read = 0, Write = 0, Verify = 0;
    bool Ok = false;
};

// One copy through the program's steps, then its read-back as --verify
// makes it, timed on its own.
DiskHopRun CopyWithDiskHop() {
    DiskHopRun run;
    State = CopyState{};
    State.SourcePath.Set("C:\\SOURCE.BIN");
    State.SourceSize = static_cast<int32_t>(FileBytes);
    State.SourceAttributes = AttrArchive;
    State.SourceStampFields = StampFields{2026, 12, 20, 10, 30, 0};
    State.TargetPath.Set("C:\\COPY.BIN");
    State.TargetDir.Set("C:\\");
    State.TargetDriveLetter = 'C';
    try {
        auto start = Clock::now();
        ReadSource();
        run.Read = Seconds(start);
        if (State.ImageComplete != 1) {
            std::fprintf(stderr, "the source was not read whole\n");
            return run;
        }
        start = Clock::now();
        WriteTarget();
        run.Write = Seconds(start);
        hostcontrol::SetVerifyWanted(true);
        start = Clock::now();
        VerifyCopy();
        run.Verify = Seconds(start);
        hostcontrol::SetVerifyWanted(false);
        if (State.CopyVerified != 1) {
            std::fprintf(stderr, "the copy did not read back as the image\n");
            return run;
        }
    } catch (const ProcessEnded& ended) {
        std::fprintf(stderr, "the copy ended the program (exit code %d)\n", ended.Code);
        return run;
    }
    ReleaseImage();
    run.Ok = true;
    return run;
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
    std::string quoted = "'" + dir + "'";
    // The scratch directory holds two or three copies of the file: it goes
    // on every way out.
    struct RemovedAtEnd {
        std::string Quoted;
        ~RemovedAtEnd() { Run("rm -rf " + Quoted); }
    } removed{quoted};
    if (!MakeSource(dir + "/source.bin")) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }
    Run("sync -f " + quoted);
    // Read the source once so that every copy starts from a warm cache.
    Run("cat " + quoted + "/source.bin > /dev/null");

    QuietHost quiet;
    hostcontrol::InstallTestHost(&quiet);
    hostcontrol::ResetConsole();
    hostcontrol::ResetDrives();
    hostcontrol::MapFixedDrive('C', dir);
    hostcontrol::SetCurrentDrive('C');
    hostcontrol::ResetPool(FileBytes + (FileBytes / 64) + (1 << 20));

    std::vector<double> diskhop, cp, ratio, verify;
    bool same = true;
    for (int i = 1; i <= Runs; ++i) {
        Run("rm -f " + quoted + "/COPY.BIN && sync -f " + quoted);
        DiskHopRun run = CopyWithDiskHop();
        if (!run.Ok) return 1;
        if (i == 1) same = Run("cmp -s " + quoted + "/source.bin " + quoted + "/COPY.BIN") == 0;

        Run("rm -f " + quoted + "/cp.bin && sync -f " + quoted);
        auto start = Clock::now();
        int cpResult = Run("cp " + quoted + "/source.bin " + quoted + "/cp.bin && sync " + quoted + "/cp.bin");
        double cpSeconds = Seconds(start);
        if (cpResult != 0) {
            std::fprintf(stderr, "cp failed\n");
            return 1;
        }

        double seconds = run.Read + run.Write;
        diskhop.push_back(seconds);
        cp.push_back(cpSeconds);
        ratio.push_back(seconds / cpSeconds);
        verify.push_back(run.Verify);
        std::printf("run %d: diskhop %.3f s (reading %.3f, writing %.3f), cp %.3f s, ratio %.2f, verify %.3f s\n", i,
                    seconds, run.Read, run.Write, cpSeconds, seconds / cpSeconds, run.Verify);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double peakMib = usage.ru_maxrss / 1024.0;

    std::printf("diskhop_s: %.3f\n", Median(diskhop));
    std::printf("cp_s: %.3f\n", Median(cp));
    std::printf("ratio: %.2f\n", Median(ratio));
    std::printf("verify_s: %.3f\n", Median(verify));
    std::printf("peak_rss_mib: %.1f\n", peakMib);
    if (!same) {
        std::fprintf(stderr, "the copy differs from the source\n");
        return 1;
    }
    return 0;
}
