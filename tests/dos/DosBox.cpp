/*
 * Runs DOS programs in an emulator and turns the files they leave behind into C++ values. A box
 * owns a temporary directory that becomes its drive C:; input files go in and old results come out
 * before a run, then a batch file starts the program and stores its exit code. Under dosbox 0.74 a
 * polling loop watches one process per box and serves disk swaps, while DOSBox-X runs work on
 * copies of the directories in a shared boot, and the results are copied back. After that the
 * readers parse the recorded screens and calls from the box's directory. Disk images are checked
 * through mtools and fsck.fat, or decoded here straight from their FAT12 bytes.
 */
#include "DosBox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef DISKHOP_DOS_BUILD
#error "DISKHOP_DOS_BUILD names the directory of DHTEST.COM"
#endif
#ifndef DISKHOP_NPM_MODULES
#error "DISKHOP_NPM_MODULES names the node_modules folder that holds the package emulators"
#endif

extern char** environ;

namespace dostest {
namespace {

// Wraps a string in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The name goes into the command unquoted, so pass plain tool names. Going through Shell means the
// sbin directories count as well.
bool OnPath(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1").Status == 0; }

// A file that cannot be opened reads as "", the same as an empty one. The result readers rely on
// that: no EXIT.TXT or STACK.TXT becomes -1.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The image's own bytes replaced in place (same file, so the emulator's open
// handle on it sees the new disk).
void Overwrite(const std::string& target, const std::string& source) {
    std::string bytes = Slurp(source);
    // Opened without O_TRUNC, so the file keeps its length: the source must be as large as the
    // target, or the old tail stays behind it.
    int fd = open(target.c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + target);
    size_t done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    fsync(fd);
    close(fd);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryDirectory() {
    std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/dhdos-XXXXXX";
    // mkdtemp replaces the six X characters inside the string's own buffer, so afterwards the
    // pattern is the directory's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Starts a program with the environment given (and PATH), its output into
// `log`, its input /dev/null.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& log) {
    // argv holds pointers into the strings of args, a copy that lives until this function returns.
    // envp does the same with env, so PATH must be appended before the pointers are taken: a later
    // push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    env.push_back("PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions are carried out in the order they are added: standard output must be the log before
    // standard error is duplicated from it.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    // posix_spawnp returns the error number itself, and 0 on success. The child has to be reaped
    // by the caller with waitpid.
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// The [dos] section has to stay last, because both callers append an xms= line that belongs to it.
constexpr const char* Config =
    "[sdl]\nnosound=true\n"
    "[dosbox]\nmemsize=16\n"
    "[cpu]\ncore=normal\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\n"
    "[dos]\nems=false\n";

}  // namespace

const char* DosName(Dos dos) { return dos == Dos::DosBoxX ? "DosBoxX" : "DosBox074"; }

std::string MissingTools(Dos dos) {
    std::string missing;
    auto add = [&](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mattrib", "mdir"})
        if (!OnPath(tool)) add(tool);
    if (dos == Dos::DosBox074) {
        if (!OnPath("dosbox")) add("dosbox");
    } else {
        if (!OnPath("node")) add("node");
        if (!Exists(std::string(DISKHOP_NPM_MODULES) + "/emulators/dist/emulators.js"))
            add("npm package emulators in " + std::string(DISKHOP_NPM_MODULES) +
                " (make test installs it with npm where it can)");
    }
    return missing;
}

// Output gets standard error too if the command itself says 2>&1. Status stays -1 when the shell
// cannot be started or did not exit normally. The variables set in front apply to the first simple
// command alone: after an && the inherited environment is back.
Command Shell(const std::string& command) {
    Command result;
    // mkfs.fat lives in /usr/sbin, which a user's PATH may lack.
    FILE* pipe = popen(("PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + command).c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
    int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

DosBox::DosBox(Dos dos) : dos_(dos) {
    dir_ = TemporaryDirectory();
    Shell("cp " + Quote(std::string(DISKHOP_DOS_BUILD) + "/DHTEST.COM") + " " + Quote(dir_ + "/DHTEST.COM"));
}

// DHDOS_KEEP=1 keeps the directory of a run, to look at afterwards.
DosBox::~DosBox() {
    if (std::getenv("DHDOS_KEEP") == nullptr) Shell("rm -rf " + Quote(dir_));
}

std::string DosBox::Image(const std::string& name, int kilobytes) {
    std::string path = dir_ + "/" + name;
    // A 160 KB disk for DOSBox-X as DOS formats one (one side, 8 sectors a
    // track, one sector a cluster, 64 root entries): it refuses mkfs.fat's
    // own layout as a floppy. dosbox 0.74 gets mkfs.fat's: on DOS's it counts
    // the free room wrong and writes past the end of the disk.
    std::string layout = kilobytes == 160 && dos_ == Dos::DosBoxX ? "-g 1/8 -s 1 -r 64 -M 0xFE " : "";
    // mkfs.fat counts in blocks of 1024 bytes, so 1440 gives an image of 1,474,560 bytes.
    Shell("mkfs.fat -C " + layout + Quote(path) + " " + std::to_string(kilobytes) + " >/dev/null 2>&1");
    return path;
}

// The bytes take a detour through a host file because mcopy -m carries that file's modification
// time into the image; touch must therefore come after Spit and before mcopy. -o replaces an
// existing file without asking.
void DosBox::Put(const std::string& image, const std::string& dosPath, const std::string& bytes,
                 const std::string& touchDate) {
    std::string host = dir_ + "/put.tmp";
    Spit(host, bytes);
    Shell("touch -d " + Quote(touchDate) + " " + Quote(host));
    Command c = Shell("mcopy -o -m -i " + Quote(image) + " " + Quote(host) + " " + Quote("::" + dosPath) + " 2>&1");
    if (c.Status != 0) throw std::runtime_error("mcopy: " + c.Output);
    unlink(host.c_str());
}

// Images live in Dir(); the mount keeps the letter and the file's name.
void DosBox::Mount(char letter, const std::string& image) {
    // The letter is stored in lower case since the swap code looks for 'a'.
    mounts_.push_back({static_cast<char>(std::tolower(letter)), BaseName(image), false});
}

void DosBox::MountReadOnly(char letter, const std::string& image) {
    if (dos_ != Dos::DosBoxX) throw std::runtime_error("only DOSBox-X mounts an image read-only");
    mounts_.push_back({static_cast<char>(std::tolower(letter)), BaseName(image), true});
}

int DosBox::StackUsed() const {
    std::string text = Slurp(dir_ + "/STACK.TXT");
    return text.empty() ? -1 : std::atoi(text.c_str());
}

void DosBox::RunProgram(int seconds) {
    Shell("cp " + Quote(std::string(DISKHOP_DOS_BUILD) + "/DISKHOP.COM") + " " + Quote(dir_ + "/DISKHOP.COM"));
    // Batch takes the program's name from this field, so it is switched for one run and then set
    // back for later calls of Run.
    program_ = "DISKHOP.COM";
    Run("", "", seconds);
    program_ = "DHTEST.COM";
}

// Results of an earlier run are deleted first, since a leftover EXIT.TXT or STARTED.TXT would pass
// for the new run's. RunTogether does not call this itself, so each box handed to it needs its own
// call before.
void DosBox::Prepare(const std::string& keys, const std::string& arguments) {
    Spit(dir_ + "/KEYS.TXT", keys);
    for (const char* f : {"SCREENS.TXT", "EXIT.TXT", "CALLS.TXT", "STARTED.TXT", "STACK.TXT"}) unlink((dir_ + "/" + f).c_str());
    arguments_ = arguments;
    // The images to put into drive A:, for dosbox-x.js: drive A:'s image first.
    std::string swaps;
    for (const Mounted& m : mounts_)
        if (m.Letter == 'a') swaps = m.Image + "\r\n";
    for (const std::string& s : swaps_) swaps += BaseName(s) + "\r\n";
    // Without swaps no SWAPS.TXT may remain from an earlier run. With a.img in drive A: and b.img
    // to follow, the file holds a.img and b.img, one to a line.
    unlink((dir_ + "/SWAPS.TXT").c_str());
    if (!swaps_.empty()) Spit(dir_ + "/SWAPS.TXT", swaps);
}

void DosBox::Run(const std::string& keys, const std::string& arguments, int seconds) {
    Prepare(keys, arguments);
    RunTogether({this}, seconds);
}

bool DosBox::Started() const { return Exists(dir_ + "/STARTED.TXT"); }

// The batch file of one run: the program, its exit code through ERRORLEVEL
// into EXIT.TXT, and (`at`: its folder on drive C:, for DOSBox-X) the
// images mounted before and let go after. (A redirection on an IF line acts
// even when the test fails, so each code has a label of its own.)
std::string DosBox::Batch(const std::string& at) const {
    std::string batch = "@ECHO OFF\r\n";
    if (!at.empty())
        for (const Mounted& m : mounts_)
            batch += std::string("IMGMOUNT ") + m.Letter + " C:" + at + "\\" + m.Image + " -t floppy" +
                     (m.ReadOnly ? " -ro" : "") + "\r\n";
    // STARTED.TXT is written just before the program, so it exists even if the program hangs, and
    // tells that case from a batch that was never reached.
    batch += "ECHO started >STARTED.TXT\r\n" + program_ + " " + arguments_ + "\r\n";
    // IF ERRORLEVEL n holds for every exit code of n or more, so the tests must go downwards for
    // the first hit to be the exact code. For exit code 3 the tests 255 to 4 fail and the test for
    // 3 jumps to E3.
    for (int n = 255; n >= 0; --n) batch += "IF ERRORLEVEL " + std::to_string(n) + " GOTO E" + std::to_string(n) + "\r\n";
    // dosbox 0.74 ends with EXIT: a batch file run from its command line
    // never returns to it. Under DOSBox-X the batch is CALLed and returns.
    const std::string end = at.empty() ? "EXIT\r\n" : "GOTO END\r\n";
    // Each label's block must leave at once: running on from E3 would reach E2, E1 and E0 and
    // overwrite EXIT.TXT until it said 0.
    for (int n = 255; n >= 0; --n)
        batch += ":E" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + " >EXIT.TXT\r\n" + end;
    batch += ":END\r\n";
    // The next box of the same boot may use the same letters, so they are released here.
    if (!at.empty())
        for (const Mounted& m : mounts_) batch += std::string("IMGMOUNT -u ") + m.Letter + "\r\n";
    return batch;
}

void DosBox::RunDosBox074(int seconds) {
    Spit(dir_ + "/RUN.BAT", Batch(""));
    Spit(dir_ + "/dosbox.conf", std::string(Config) + (xms_ ? "xms=true\n" : "xms=false\n"));

    std::vector<std::string> args = {"dosbox", "-conf", dir_ + "/dosbox.conf", "-c", "mount c " + dir_};
    for (const Mounted& m : mounts_) {
        args.push_back("-c");
        args.push_back(std::string("imgmount ") + m.Letter + " " + dir_ + "/" + m.Image + " -t floppy");
    }
    for (const char* c : {"c:", "RUN.BAT", "exit"}) {
        args.push_back("-c");
        args.push_back(c);
    }
    // The dummy SDL drivers let it run without a display or sound device, and HOME keeps what it
    // looks up there inside the box's directory.
    pid_t pid = Spawn(args, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir_}, dir_ + "/dosbox.log");

    // Serve disk swaps while it runs.
    size_t swap = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    timedOut_ = false;
    for (;;) {
        // WNOHANG makes this a poll, so the loop can look after swaps and the deadline between
        // checks. After a SIGKILL the second waitpid blocks, which reaps the child before its
        // files are read.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut_ = true;
            break;
        }
        // The request is removed before the work and SWAP.OK is written after it, so the answer
        // appears once the new disk is in place. It comes even when the list of swaps is used up;
        // drive A: then keeps its disk.
        if (Exists(dir_ + "/SWAP.REQ")) {
            unlink((dir_ + "/SWAP.REQ").c_str());
            if (swap < swaps_.size()) {
                // Drive A:'s image is the first mount of letter A.
                for (const Mounted& m : mounts_)
                    if (m.Letter == 'a') {
                        std::string image = dir_ + "/" + m.Image;
                        // The outgoing disk is saved before it is overwritten, as this is the last
                        // moment its contents exist. The first swap makes .out1.
                        Spit(image + ".out" + std::to_string(swap + 1), Slurp(image));
                        Overwrite(image, swaps_[swap]);
                        break;
                    }
                ++swap;
            }
            Spit(dir_ + "/SWAP.OK", "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string code = Slurp(dir_ + "/EXIT.TXT");
    exitCode_ = code.empty() ? -1 : std::atoi(code.c_str());
}

void RunTogether(const std::vector<DosBox*>& boxes, int seconds) {
    if (boxes.empty()) return;
    // The first box decides for all, so the boxes must be of one DOS. With dosbox 0.74 each gets
    // the full time for itself.
    if (boxes[0]->dos_ == Dos::DosBox074) {
        for (DosBox* box : boxes) box->RunDosBox074(seconds);
        return;
    }
    // One boot per setting of extended memory.
    for (bool xms : {true, false}) {
        std::vector<DosBox*> group;
        for (DosBox* box : boxes)
            if (box->xms_ == xms) group.push_back(box);
        if (group.empty()) continue;
        // Each run in a folder C:\R1, C:\R2 ... of the boot's own directory.
        std::string top = TemporaryDirectory(), boot = top + "/in", out = top + "/out";
        mkdir(boot.c_str(), 0700);
        std::string all = "@ECHO OFF\r\n";
        for (size_t i = 0; i < group.size(); ++i) {
            std::string folder = "R" + std::to_string(i + 1);
            // The folder does not exist yet, so cp gives the copy that name instead of placing the
            // directory inside it. The program works on this copy; the box's own directory stays
            // as it was until the results come back.
            Shell("cp -a " + Quote(group[i]->dir_) + " " + Quote(boot + "/" + folder));
            Spit(boot + "/" + folder + "/RUN.BAT", group[i]->Batch("\\" + folder));
            all += "CD \\" + folder + "\r\nCALL RUN.BAT\r\nCD \\\r\n";
        }
        Spit(boot + "/ALL.BAT", all);
        Spit(boot + "/dosbox-x.conf", std::string(Config) + (xms ? "xms=true\n" : "xms=false\n") +
                                          "[autoexec]\nmount c .\nc:\nCALL ALL.BAT\necho DHDOSBOXX-END\n");
        // The runs follow one another in a single boot, so their times add up: four boxes at 90
        // seconds get 360, and the deadline for node below is 480.
        const int limit = seconds * static_cast<int>(group.size());
        // The emulator itself sometimes stops with a WebAssembly trap
        // ("RuntimeError: unreachable"), more often on a busy machine: that
        // boot is made again from the same files, twice at most. A run
        // that merely does not end is not.
        int status = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Emptied before each attempt, so files of a boot that broke off cannot mix with those
            // of the next.
            Shell("rm -rf " + Quote(out) + " && mkdir " + Quote(out));
            pid_t pid = Spawn({"node", DISKHOP_DOSBOXX_RUNNER, std::string(DISKHOP_NPM_MODULES) + "/emulators", boot,
                               std::to_string(limit), out},
                              {"HOME=" + top}, top + "/node.log");
            // The runner ends by itself once the time is up; this is for a
            // node that hangs.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit + 120);
            for (;;) {
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Another attempt needs both a failed runner and RuntimeError in its log; success or a
            // different failure ends the loop.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
            std::string log = Slurp(top + "/node.log");
            if (log.find("RuntimeError") == std::string::npos) break;
            std::fprintf(stderr, "DOSBox-X stopped with a WebAssembly trap; booting it again\n");
        }
        bool ended = Slurp(out + "/STATUS.TXT") == "ended\n";
        bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ran) {
            std::string log = Slurp(top + "/node.log");
            std::fprintf(stderr, "dosbox-x.js failed (%s): %s\n",
                         WIFEXITED(status) ? ("exit status " + std::to_string(WEXITSTATUS(status))).c_str() : "killed",
                         log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
        }
        for (size_t i = 0; i < group.size(); ++i) {
            DosBox& box = *group[i];
            std::string folder = out + "/R" + std::to_string(i + 1);
            // The trailing /. copies the folder's contents over the box's directory, so changed
            // images and result files land where Read, Screens and Calls look for them.
            Shell("cp -a " + Quote(folder) + "/. " + Quote(box.dir_) + " 2>/dev/null");
            Shell("cp " + Quote(out + "/stdout.log") + " " + Quote(box.dir_ + "/dosbox-x.log") + " 2>/dev/null");
            Shell("cp " + Quote(top + "/node.log") + " " + Quote(box.dir_ + "/node.log") + " 2>/dev/null");
            std::string code = Slurp(box.dir_ + "/EXIT.TXT");
            box.exitCode_ = code.empty() ? -1 : std::atoi(code.c_str());
            // An exit code proves that this box finished, even if a later one held up the boot.
            // With three boxes and the second hanging, the first keeps its code while the second
            // and third count as timed out.
            box.timedOut_ = (!ended || !ran) && code.empty();
        }
        if (std::getenv("DHDOS_KEEP") == nullptr) Shell("rm -rf " + Quote(top));
    }
}

std::vector<std::string> DosBox::Screens() const {
    std::string all = Slurp(dir_ + "/SCREENS.TXT");
    std::vector<std::string> screens;
    // A recorded screen is 25 rows of 82 bytes, 2050 in all; the last two bytes of a row are
    // dropped to leave 80. The second screen starts at 2050, and an incomplete one at the end is
    // ignored.
    const size_t size = 25 * 82;
    for (size_t at = 0; at + size <= all.size(); at += size) {
        std::string screen;
        for (int row = 0; row < 25; ++row) screen += all.substr(at + row * 82, 80);
        screens.push_back(screen);
    }
    return screens;
}

std::vector<DosCall> DosBox::Calls() const {
    std::vector<DosCall> calls;
    std::map<uint16_t, std::string> handles;
    std::istringstream lines(Slurp(dir_ + "/CALLS.TXT"));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        DosCall c;
        unsigned ax, bx, cx, dx, carry, result;
        int used = 0;
        // %n is not counted in sscanf's result, so 6 means that all numbers were read. It stores
        // where the quoted names begin.
        if (std::sscanf(line.c_str(), "%4x %4x %4x %4x %1u %4x %n", &ax, &bx, &cx, &dx, &carry, &result, &used) < 6)
            throw std::runtime_error("CALLS.TXT: " + line);
        c.Ax = static_cast<uint16_t>(ax);
        c.Bx = static_cast<uint16_t>(bx);
        c.Cx = static_cast<uint16_t>(cx);
        c.Dx = static_cast<uint16_t>(dx);
        c.Carry = carry != 0;
        c.Result = static_cast<uint16_t>(result);
        std::string rest = line.substr(static_cast<size_t>(used));
        // The four quotes enclose the two names: in "A" "B" they stand at 0, 2, 4 and 6, which
        // gives Name A and NewName B.
        size_t a = rest.find('"'), b = rest.find('"', a + 1), d = rest.find('"', b + 1), e = rest.find('"', d + 1);
        if (e == std::string::npos) throw std::runtime_error("CALLS.TXT: " + line);
        c.Name = rest.substr(a + 1, b - a - 1);
        c.NewName = rest.substr(d + 1, e - d - 1);
        uint8_t f = c.Function();
        // Creating and opening calls return the handle in AX, and later calls pass it in BX, so
        // the map links the two. The lookup comes before the erase so that a close still gets its
        // name; a handle with no recorded opening gets "".
        if ((f == 0x3C || f == 0x3D || f == 0x5A || f == 0x5B) && !c.Carry) handles[c.Result] = c.Name;
        if (f == 0x3E || f == 0x40 || f == 0x57 || f == 0x68) c.Name = handles[c.Bx];
        if (f == 0x3E && !c.Carry) handles.erase(c.Bx);
        calls.push_back(c);
    }
    return calls;
}

std::string DosBox::Row(const std::string& screen, int row) {
    // Expects a screen from Screens, where rows follow each other without separators: row 1 starts
    // at 0 and row 25 at 1920.
    std::string text = screen.substr(static_cast<size_t>(row - 1) * 80, 80);
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// A file that is missing and one that is empty both give ""; Entry tells them apart through Found.
std::string DosBox::Read(const std::string& image, const std::string& dosPath) const {
    Command c = Shell("mcopy -n -i " + Quote(image) + " " + Quote("::" + dosPath) + " - 2>/dev/null");
    return c.Status == 0 ? c.Output : std::string();
}

namespace {

// A FAT12 image (the 1.44 MB and smaller layouts mkfs.fat makes) as its
// boot sector lays it out.
struct FatImage {
    std::string Disk;
    uint32_t Sector = 512, PerCluster = 1, Reserved = 1, RootEntries = 0;
    size_t RootStart = 0, DataStart = 0;
    bool Sound = false;

    explicit FatImage(const std::string& image) : Disk(Slurp(image)) {
        if (Disk.size() < 512) return;
        Sector = U16(11);
        PerCluster = U8(13);
        Reserved = U16(14);
        RootEntries = U16(17);
        // The root directory follows the reserved sectors and the FAT copies. On a usual 1.44 MB
        // disk that is (1 + 2 * 9) * 512 = 9728, and 224 entries of 32 bytes put the data at
        // 16896.
        RootStart = (Reserved + U8(16) * U16(22)) * Sector;
        DataStart = RootStart + RootEntries * 32;
        Sound = Sector >= 512 && PerCluster > 0 && DataStart < Disk.size();
    }
    // Reads beyond the end of the image give 0, which Walk takes as the end of a directory and
    // Chain as the end of a chain.
    uint8_t U8(size_t at) const { return at < Disk.size() ? static_cast<uint8_t>(Disk[at]) : 0; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
    uint32_t U32(size_t at) const { return static_cast<uint32_t>(U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16); }
    uint32_t Next(uint32_t cluster) const {
        // FAT12 packs two 12-bit links into three bytes. With 03 40 00 at offset 3 of the FAT,
        // cluster 2 reads 0x4003 and keeps the low 12 bits, 3; cluster 3 reads 0x0040 from offset
        // 4 and shifts it to 4.
        uint16_t v = U16(Reserved * Sector + cluster * 3 / 2);
        return cluster & 1 ? v >> 4 : v & 0xFFF;
    }
    // The clusters of a chain, in order (at most as many as the disk has).
    std::vector<uint32_t> Chain(uint32_t cluster) const {
        std::vector<uint32_t> chain;
        // Values from 0xFF8 up mark the end of a chain, and those below 2 name no data cluster. A
        // 12-bit link has 4096 values, so the guard stops a chain that runs in a circle.
        for (int guard = 0; cluster >= 2 && cluster < 0xFF8 && guard < 4096; ++guard) {
            chain.push_back(cluster);
            cluster = Next(cluster);
        }
        return chain;
    }
    // Data clusters are numbered from 2, so cluster 2 lies at DataStart itself. Smaller numbers
    // must be ruled out before the call, as the unsigned subtraction would wrap.
    size_t ClusterAt(uint32_t cluster) const { return DataStart + (cluster - 2) * PerCluster * Sector; }
    // The places of a directory's entries: the root, or a cluster chain.
    std::vector<size_t> Entries(uint32_t cluster) const {
        std::vector<size_t> at;
        // Cluster 0 stands for the root directory, which in FAT12 has a fixed area of its own and
        // no chain.
        if (cluster == 0) {
            for (uint32_t i = 0; i < RootEntries; ++i) at.push_back(RootStart + i * 32);
        } else {
            for (uint32_t c : Chain(cluster))
                for (uint32_t i = 0; i < PerCluster * Sector / 32; ++i) at.push_back(ClusterAt(c) + i * 32);
        }
        return at;
    }
    DirEntry EntryAt(size_t at) const {
        DirEntry e;
        e.Found = true;
        e.Attributes = U8(at + 11);
        // Time and date stay in FAT's packed form, with seconds in steps of two: 13:24:38 is 13 <<
        // 11 | 24 << 5 | 19 = 0x6B13, and 2024-03-05 is 44 << 9 | 3 << 5 | 5 = 0x5865.
        e.Time = U16(at + 22);
        e.Date = U16(at + 24);
        e.FirstCluster = U16(at + 26);
        e.Size = U32(at + 28);
        return e;
    }
    // The name of an entry as DOS shows it: "NAME.EXT".
    std::string NameAt(size_t at) const {
        std::string base = Disk.substr(at, 8), ext = Disk.substr(at + 8, 3);
        // For a name of blanks find_last_not_of gives npos, and adding 1 wraps to 0, so the base
        // becomes empty.
        base = base.substr(0, base.find_last_not_of(' ') + 1);
        ext = ext.find_last_not_of(' ') == std::string::npos ? "" : ext.substr(0, ext.find_last_not_of(' ') + 1);
        return ext.empty() ? base : base + "." + ext;
    }
    std::string BytesOf(const DirEntry& e) const {
        std::string bytes;
        for (uint32_t c : Chain(e.FirstCluster)) {
            if (bytes.size() >= e.Size) break;
            bytes += Disk.substr(ClusterAt(c), PerCluster * Sector);
        }
        // The last cluster is usually part full, so the bytes are cut to the entry's size: 700
        // bytes in 512-byte clusters are read as 1024 and trimmed. A chain too short for the size
        // gives fewer bytes.
        return bytes.size() > e.Size ? bytes.substr(0, e.Size) : bytes;
    }
    void Walk(uint32_t cluster, const std::string& prefix, ImageFiles& out, int depth) const {
        // Stops the descent on a damaged image whose directories lead back to themselves.
        if (depth > 16) return;
        for (size_t at : Entries(cluster)) {
            // A first byte of 0 means that no further entries are in use. The length check also
            // keeps NameAt's substr within the image.
            if (at + 32 > Disk.size() || U8(at) == 0) break;
            // Skips deleted entries (0xE5), long-name parts (0x0F), volume labels (0x08) and the
            // dot entries; following "." or ".." would walk the same directories again.
            if (U8(at) == 0xE5 || U8(at + 11) == 0x0F || (U8(at + 11) & 0x08) != 0 || U8(at) == '.') continue;
            FileFacts f;
            f.Entry = EntryAt(at);
            std::string path = prefix + NameAt(at);
            if ((f.Entry.Attributes & 0x10) != 0) {
                out[path] = f;
                Walk(f.Entry.FirstCluster, path + "/", out, depth + 1);
            } else {
                f.Bytes = BytesOf(f.Entry);
                out[path] = f;
            }
        }
    }
};

}  // namespace

ImageFiles FilesOf(const std::string& image) {
    ImageFiles files;
    FatImage fat(image);
    // An image whose boot sector makes no sense gives an empty map, just as a blank disk does.
    if (fat.Sound) fat.Walk(0, "", files, 0);
    return files;
}

void OverwriteFileBytes(const std::string& image, const std::string& path, size_t offset, const std::string& bytes) {
    FatImage fat(image);
    ImageFiles files = FilesOf(image);
    auto file = files.find(path);
    // An empty file has first cluster 0 and so no bytes to write over; it is refused like a
    // missing one.
    if (file == files.end() || file->second.Entry.FirstCluster < 2) throw std::runtime_error("no file " + path);
    int fd = open(image.c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + image);
    // The place is worked out from the first cluster alone, so offset plus length must stay within
    // it: the clusters of a file need not lie side by side.
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(),
                       static_cast<off_t>(fat.ClusterAt(file->second.Entry.FirstCluster) + offset));
    close(fd);
    if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + image);
}

std::string FsckProblems(const std::string& image) {
    // -n checks without changing the image, and exit status 0 means that no errors were found.
    Command c = Shell("fsck.fat -n " + Quote(image) + " 2>&1");
    return c.Status == 0 ? std::string() : c.Output;
}

DirEntry DosBox::Entry(const std::string& image, const std::string& dosPath) const {
    std::string upper;
    // Names lie in the image in upper case and the map's keys are compared exactly, so the path is
    // converted first. It needs forward slashes and no leading one, as Walk builds them.
    for (char c : dosPath) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ImageFiles files = FilesOf(image);
    auto found = files.find(upper);
    return found == files.end() ? DirEntry{} : found->second.Entry;
}

}  // namespace dostest
