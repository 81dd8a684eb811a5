// The copy benchmark: the program as shipped (build/diskhop, the binary
// `make` builds), one copy per fresh process, timed as a user waits for it,
// against cp followed by a sync of the same file.
//
//   diskhop_bench PROGRAM DIR PAIRS SIZE_MIB...
//
// For each size: a source file of random bytes in DIR/source, read once so
// that both copiers start from the system's cache, then one warm-up pair that
// is not counted and PAIRS counted ones, the order within a pair alternating.
// A DiskHop copy is the program started on its own pseudo-terminal (80 x 25)
// with the source on its command line; the target is typed at its prompt,
// and the time runs from the start of the process until "File copied." is
// on the screen (start-up, the read and the write with its flushes). cp is
// `cp SOURCE COPY && sync COPY`, timed until sync returns. Before each copy
// the copy of the one before is removed and the file system synced, so
// nothing of it is left to write back.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long TmpfsMagic = 0x01021994;
constexpr uint64_t Mib = uint64_t{1} << 20;
// A copy that has not ended by then has gone wrong.
constexpr int CopyTimeoutSeconds = 600;

double SecondsSince(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Runs argv to its end; its exit code, -1 when it did not exit.
int Run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SyncFileSystem(const std::string& dir) { (void)Run({"sync", "-f", dir}); }

bool MakeSource(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(42);
    std::vector<uint64_t> chunk(Mib / sizeof(uint64_t));
    for (uint64_t written = 0; written < bytes && out; written += Mib) {
        for (auto& word : chunk) word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(std::min(Mib, bytes - written)));
    }
    out.close();
    return static_cast<bool>(out);
}

// Reads the file once, so that it is in the system's cache.
void ReadThrough(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> buffer(Mib);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

uint64_t FreeBytes(const std::string& dir) {
    struct statvfs info;
    if (statvfs(dir.c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return 0;
}

struct DiskHopCopy {
    bool Ok = false;
    double Seconds = 0;    // from the start of the process until "File copied."
    double Prompt = 0;     // until the target prompt: start-up and the read
    double PeakMib = 0;    // the process's largest resident set
    std::string Trouble;   // why it failed
};

// Reads the terminal until `text` has come (true), the process closes it,
// or the deadline passes. `seen` keeps the tail of what came, so that a text
// split between two reads is still found.
bool AwaitText(int master, const std::string& text, std::string& seen, Clock::time_point deadline) {
    char buffer[65536];
    for (;;) {
        if (seen.find(text) != std::string::npos) {
            seen.erase(0, seen.find(text) + text.size());
            return true;
        }
        if (seen.size() > 4096) seen.erase(0, seen.size() - 256);
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // the program closed its terminal
        seen.append(buffer, static_cast<size_t>(n));
    }
}

// Returns once the program's main thread sleeps in poll, where it waits
// for a key (or after two seconds, should that never show).
void AwaitKeyWait(pid_t pid) {
    std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until) {
        std::ifstream stat(task + "/stat"), wchan(task + "/wchan");
        std::string line, where;
        std::getline(stat, line);
        std::getline(wchan, where);
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S' && where == "do_sys_poll")
            return;
        usleep(100);
    }
}

// Reads what the terminal holds now.
void Drain(int master) {
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(master, buffer, sizeof buffer) > 0) {
    }
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// One copy by a fresh DiskHop: C: is the source's folder, D: the copy's;
// the target D:\COPY.BIN is typed at the prompt, Esc ends the program after
// the copy.
DiskHopCopy CopyWithDiskHop(const std::string& program, const std::string& sourceDir, const std::string& copyDir) {
    DiskHopCopy copy;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    auto start = Clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        copy.Trouble = std::string("forkpty: ") + std::strerror(errno);
        return copy;
    }
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        std::string c = "C=" + sourceDir, d = "D=" + copyDir;
        execl(program.c_str(), program.c_str(), "--drive", c.c_str(), "--drive", d.c_str(), "c:SOURCE.BIN",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = start + std::chrono::seconds(CopyTimeoutSeconds);
    std::string seen;
    if (!AwaitText(master, "TO:  [Esc to quit]", seen, deadline)) {
        copy.Trouble = "no target prompt (the read did not end well)";
    } else {
        copy.Prompt = SecondsSince(start);
        // The prompt drops whatever was typed before it waits for a key, so
        // the name is typed once it waits; its echo shows that it came.
        bool echoed = false;
        for (int tries = 0; tries < 5 && !echoed; ++tries) {
            AwaitKeyWait(pid);
            Drain(master);
            seen.clear();
            WriteAll(master, "D");
            echoed = AwaitText(master, "D", seen, Clock::now() + std::chrono::seconds(1));
        }
        WriteAll(master, ":\\COPY.BIN\r");
        if (echoed && AwaitText(master, "File copied.", seen, deadline)) {
            copy.Seconds = SecondsSince(start);
            copy.Ok = true;
        } else {
            copy.Trouble = "no \"File copied.\"";
        }
    }
    if (!copy.Ok) {
        std::string tail;
        for (char c : seen.substr(seen.size() > 400 ? seen.size() - 400 : 0))
            if (c >= 32 && c < 127) tail += c;
        copy.Trouble += "; the screen's last text: " + tail;
    }
    // Esc at the after-copy menu, then at the credits, until it ends.
    rusage usage{};
    int status = 0;
    for (int tries = 0;; ++tries) {
        pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) break;
        if (tries == 100) kill(pid, SIGKILL);
        if (tries < 100) WriteAll(master, "\033");
        std::string ignored;
        (void)AwaitText(master, "\x01", ignored, Clock::now() + std::chrono::milliseconds(100));
    }
    close(master);
    copy.PeakMib = usage.ru_maxrss / 1024.0;
    if (copy.Ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        copy.Ok = false;
        copy.Trouble = "the program did not end with exit code 0";
    }
    return copy;
}

// cp and a sync of its copy; -1 when either failed.
double CopyWithCp(const std::string& source, const std::string& copy) {
    auto start = Clock::now();
    if (Run({"cp", source, copy}) != 0 || Run({"sync", copy}) != 0) return -1;
    return SecondsSince(start);
}

struct Spread {
    double Min, Median, Max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// One size: false when a copy failed.
bool Measure(const std::string& program, const std::string& dir, int pairs, uint64_t mib) {
    uint64_t bytes = mib * Mib;
    std::string sourceDir = dir + "/source", copyDir = dir + "/copy";
    std::string source = sourceDir + "/SOURCE.BIN";
    std::string diskhopCopy = copyDir + "/COPY.BIN", cpCopy = copyDir + "/cp.bin";
    (void)Run({"rm", "-rf", sourceDir, copyDir});
    SyncFileSystem(dir);
    // The source and two copies, and room to spare.
    uint64_t free = FreeBytes(dir);
    if (free < 2 * bytes + 256 * Mib) {
        std::printf("%llu MiB: skipped, %llu MiB free in %s\n", static_cast<unsigned long long>(mib),
                    static_cast<unsigned long long>(free / Mib), dir.c_str());
        return true;
    }
    // The image, the source and its copies in the system's cache.
    uint64_t memory = AvailableMemory();
    if (memory < 3 * bytes + 256 * Mib) {
        std::printf("%llu MiB: skipped, %llu MiB of memory available\n", static_cast<unsigned long long>(mib),
                    static_cast<unsigned long long>(memory / Mib));
        return true;
    }
    mkdir(sourceDir.c_str(), 0755);
    mkdir(copyDir.c_str(), 0755);
    if (!MakeSource(source, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return false;
    }
    SyncFileSystem(dir);
    ReadThrough(source);

    std::printf("%llu MiB, %d pairs after one warm-up pair:\n", static_cast<unsigned long long>(mib), pairs);
    std::vector<double> diskhop, prompt, cp, ratio;
    double peak = 0;
    bool checked = false;
    for (int pair = 0; pair <= pairs; ++pair) {
        DiskHopCopy d;
        double c = 0;
        for (int turn = 0; turn < 2; ++turn) {
            bool diskhopTurn = (turn == 0) == (pair % 2 == 0);
            (void)Run({"rm", "-f", diskhopCopy, cpCopy});
            SyncFileSystem(dir);
            if (!diskhopTurn) {
                c = CopyWithCp(source, cpCopy);
                if (c < 0) {
                    std::fprintf(stderr, "cp failed\n");
                    return false;
                }
                continue;
            }
            d = CopyWithDiskHop(program, sourceDir, copyDir);
            if (!d.Ok) {
                std::fprintf(stderr, "the DiskHop copy failed: %s\n", d.Trouble.c_str());
                return false;
            }
            if (!checked && Run({"cmp", "-s", source, diskhopCopy}) != 0) {
                std::fprintf(stderr, "DiskHop's copy differs from the source\n");
                return false;
            }
            checked = true;
        }
        peak = std::max(peak, d.PeakMib);
        if (pair == 0) {
            std::printf("  warm-up: diskhop %.3f s (prompt at %.3f s), cp %.3f s, ratio %.2f (not counted)\n",
                        d.Seconds, d.Prompt, c, d.Seconds / c);
        } else {
            std::printf("  pair %d: diskhop %.3f s (prompt at %.3f s), cp %.3f s, ratio %.2f\n", pair, d.Seconds,
                        d.Prompt, c, d.Seconds / c);
            diskhop.push_back(d.Seconds);
            prompt.push_back(d.Prompt);
            cp.push_back(c);
            ratio.push_back(d.Seconds / c);
        }
        std::fflush(stdout);
    }
    (void)Run({"rm", "-rf", sourceDir, copyDir});
    Spread r = SpreadOf(ratio), ds = SpreadOf(diskhop), ps = SpreadOf(prompt), cs = SpreadOf(cp);
    double limit = static_cast<double>(bytes) * 1.01 / Mib + 16;
    std::printf("  diskhop_s: min %.3f median %.3f max %.3f\n", ds.Min, ds.Median, ds.Max);
    std::printf("  prompt_s:  min %.3f median %.3f max %.3f\n", ps.Min, ps.Median, ps.Max);
    std::printf("  cp_s:      min %.3f median %.3f max %.3f\n", cs.Min, cs.Median, cs.Max);
    std::printf("  ratio:     min %.2f median %.2f max %.2f\n", r.Min, r.Median, r.Max);
    std::printf("  peak_rss_mib: %.1f (file size + 1 %% + 16 MiB: %.1f)\n", peak, limit);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PROGRAM DIR PAIRS SIZE_MIB...\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string program = argv[1];
    std::string dir = argv[2];
    int pairs = std::atoi(argv[3]);
    if (access(program.c_str(), X_OK) != 0 || pairs < 1) {
        std::fprintf(stderr, "%s: no program to measure, or no pairs\n", argv[0]);
        return 2;
    }
    (void)Run({"mkdir", "-p", dir});
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) {
        std::fprintf(stderr, "%s: cannot use %s\n", argv[0], dir.c_str());
        return 2;
    }
    dir = resolved;
    struct statfs fs;
    bool tmpfs = statfs(dir.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == TmpfsMagic;
    std::printf("program: %s\nfiles in: %s\n", program.c_str(), dir.c_str());
    if (tmpfs) std::printf("warning: %s is on tmpfs: this measures memory, not a disk\n", dir.c_str());
    if (pairs < 7) std::printf("note: %d pairs, fewer than the 7 a figure needs\n", pairs);
    std::fflush(stdout);
    bool ok = true;
    for (int i = 4; i < argc && ok; ++i) ok = Measure(program, dir, pairs, std::strtoull(argv[i], nullptr, 10));
    return ok ? 0 : 1;
}
