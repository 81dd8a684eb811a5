/*
 * Runs a DOS program inside the dosbox emulator and reads back the files it leaves. Everything
 * passes through one temporary directory per DosBox object, which the emulated machine sees as
 * drive C:. Images are made, filled and mounted first; Run then writes the keys and a batch file,
 * starts dosbox and serves disk swaps until it ends or its time is up. The screens, DOS calls and
 * exit code come from files in that directory, which the next Run deletes, so they must be fetched
 * before it.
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

extern char** environ;

namespace dostest {
namespace {

// Inside single quotes the shell leaves every character alone except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Asked through Shell, so the lookup also covers the sbin directories that Shell adds to PATH.
bool OnPath(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1").Status == 0; }

// A file that cannot be opened reads as an empty string; Run depends on this to notice that
// EXIT.TXT was not written.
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
    // Neither O_CREAT nor O_TRUNC: the image must exist already, and it keeps its length when the
    // new bytes are fewer.
    int fd = open(target.c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + target);
    size_t done = 0;
    // write may take fewer bytes than offered, so it goes on from where the last call stopped.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    fsync(fd);
    close(fd);
}

// The [dos] section has to stay last, because Run appends its xms line to the end of this text.
constexpr const char* Config =
    "[sdl]\nnosound=true\n"
    "[dosbox]\nmemsize=16\n"
    "[cpu]\ncore=normal\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\n"
    "[dos]\nems=false\n";

}  // namespace

std::string MissingTools() {
    std::string missing;
    for (const char* tool : {"dosbox", "mkfs.fat", "mcopy", "mattrib", "mdir"})
        if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing;
}

// Output holds standard output only, unless the command redirects its errors there. The
// assignments put in front reach just the first simple command of the text, so a second one after
// a semicolon would run without them.
Command Shell(const std::string& command) {
    Command result;
    // mkfs.fat lives in /usr/sbin, which a user's PATH may lack.
    FILE* pipe = popen(("PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + command).c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
    int status = pclose(pipe);
    // A shell ended by a signal has no exit code and is given -1.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

DosBox::DosBox() {
    std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/dhdos-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so afterwards pattern is the
    // directory itself.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    Shell("cp " + Quote(std::string(DISKHOP_DOS_BUILD) + "/DHTEST.COM") + " " + Quote(dir_ + "/DHTEST.COM"));
}

// DHDOS_KEEP=1 keeps the directory of a run, to look at afterwards.
DosBox::~DosBox() {
    if (std::getenv("DHDOS_KEEP") == nullptr) Shell("rm -rf " + Quote(dir_));
}

// The size counts blocks of 1024 bytes: 1440 makes an image of 1474560 bytes, that is 1.44 MB.
std::string DosBox::Image(const std::string& name, int kilobytes) {
    std::string path = dir_ + "/" + name;
    Shell("mkfs.fat -C " + Quote(path) + " " + std::to_string(kilobytes) + " >/dev/null 2>&1");
    return path;
}

// The bytes take a detour through a host file because mcopy -m carries over that file's
// modification time, which touch has just set. An existing file of the same name is replaced
// without a question (-o).
void DosBox::Put(const std::string& image, const std::string& dosPath, const std::string& bytes,
                 const std::string& touchDate) {
    std::string host = dir_ + "/put.tmp";
    Spit(host, bytes);
    Shell("touch -d " + Quote(touchDate) + " " + Quote(host));
    Command c = Shell("mcopy -o -m -i " + Quote(image) + " " + Quote(host) + " " + Quote("::" + dosPath) + " 2>&1");
    if (c.Status != 0) throw std::runtime_error("mcopy: " + c.Output);
    unlink(host.c_str());
}

// Only noted here; dosbox carries out the command at each later Run. Run also cuts the image path
// back out of this text, so the wording and the lower-case letter must match what it searches for.
void DosBox::Mount(char letter, const std::string& image) {
    mounts_.push_back(std::string("imgmount ") + static_cast<char>(std::tolower(letter)) + " " + image + " -t floppy");
}

void DosBox::RunProgram(int seconds) {
    Shell("cp " + Quote(std::string(DISKHOP_DOS_BUILD) + "/DISKHOP.COM") + " " + Quote(dir_ + "/DISKHOP.COM"));
    // Set for this one run; later calls of Run start DHTEST.COM again.
    program_ = "DISKHOP.COM";
    Run("", "", seconds);
    program_ = "DHTEST.COM";
}

void DosBox::Run(const std::string& keys, const std::string& arguments, int seconds) {
    Spit(dir_ + "/KEYS.TXT", keys);
    // Results of an earlier run must go, or a run that dies early would seem to have produced
    // them.
    unlink((dir_ + "/SCREENS.TXT").c_str());
    unlink((dir_ + "/EXIT.TXT").c_str());
    unlink((dir_ + "/CALLS.TXT").c_str());
    // The exit code through ERRORLEVEL.
    std::string batch = "@ECHO OFF\r\n" + program_ + " " + arguments + "\r\n";
    // EXIT ends dosbox: a batch file run from the command line never returns to it.
    // (A redirection on an IF line acts even when the test fails, so each
    // code has a label of its own.)
    for (int n = 255; n >= 0; --n) batch += "IF ERRORLEVEL " + std::to_string(n) + " GOTO E" + std::to_string(n) + "\r\n";
    // IF ERRORLEVEL n holds for n and every higher code, hence the countdown above: with code 3
    // the tests from 255 to 4 fail, the one for 3 jumps to E3, and 3 lands in EXIT.TXT.
    for (int n = 255; n >= 0; --n)
        batch += ":E" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + " >EXIT.TXT\r\nEXIT\r\n";
    Spit(dir_ + "/RUN.BAT", batch);
    Spit(dir_ + "/dosbox.conf", std::string(Config) + (xms_ ? "xms=true\n" : "xms=false\n"));

    // dosbox executes the -c commands in order: C: is mounted first, then the images, and only
    // then does the batch file start.
    std::vector<std::string> args = {"dosbox", "-conf", dir_ + "/dosbox.conf", "-c", "mount c " + dir_};
    for (const std::string& m : mounts_) {
        args.push_back("-c");
        args.push_back(m);
    }
    for (const char* c : {"c:", "RUN.BAT", "exit"}) {
        args.push_back("-c");
        args.push_back(c);
    }
    // These pointers lead into the strings of args, which must not change until the process has
    // been spawned.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // This replaces the inherited environment. The dummy drivers let SDL run without a display or
    // sound device, and HOME keeps the user's own dosbox settings out of the run.
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir_,
                                    "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = dir_ + "/dosbox.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of descriptor 1, so that errors join the output in dosbox.log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int spawned = posix_spawnp(&pid, "dosbox", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start dosbox");

    // Serve disk swaps while it runs.
    size_t swap = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    timedOut_ = false;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits for the killed process, which would otherwise remain as a zombie.
            waitpid(pid, &status, 0);
            timedOut_ = true;
            break;
        }
        if (Exists(dir_ + "/SWAP.REQ")) {
            // The request is removed before it is answered, so one request is not served twice.
            // When no swaps are left the image stays as it is, but the answer still comes.
            unlink((dir_ + "/SWAP.REQ").c_str());
            if (swap < swaps_.size()) {
                // Drive A:'s image is the first mount of letter A.
                for (const std::string& m : mounts_)
                    if (m.rfind("imgmount a ", 0) == 0) {
                        std::string image = m.substr(11, m.find(" -t") - 11);
                        // The outgoing disk is saved before it is overwritten, so a test can
                        // inspect it later: the first swap of a.img leaves a.img.out1.
                        Spit(image + ".out" + std::to_string(swap + 1), Slurp(image));
                        Overwrite(image, swaps_[swap]);
                    }
                ++swap;
            }
            // Created only after the image is replaced, since it signals that the swap is done.
            Spit(dir_ + "/SWAP.OK", "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string code = Slurp(dir_ + "/EXIT.TXT");
    exitCode_ = code.empty() ? -1 : std::atoi(code.c_str());
}

std::vector<std::string> DosBox::Screens() const {
    std::string all = Slurp(dir_ + "/SCREENS.TXT");
    std::vector<std::string> screens;
    // One record is 25 rows of 82 bytes, 2050 in all; the last two bytes of each row are dropped,
    // leaving 2000 characters without line breaks. An incomplete record at the end is ignored.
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
        // The %n conversion does not count towards the result, so six means all numbers were read;
        // used then tells where the quoted names begin.
        if (std::sscanf(line.c_str(), "%4x %4x %4x %4x %1u %4x %n", &ax, &bx, &cx, &dx, &carry, &result, &used) < 6)
            throw std::runtime_error("CALLS.TXT: " + line);
        c.Ax = static_cast<uint16_t>(ax);
        c.Bx = static_cast<uint16_t>(bx);
        c.Cx = static_cast<uint16_t>(cx);
        c.Dx = static_cast<uint16_t>(dx);
        c.Carry = carry != 0;
        c.Result = static_cast<uint16_t>(result);
        std::string rest = line.substr(static_cast<size_t>(used));
        size_t a = rest.find('"'), b = rest.find('"', a + 1), d = rest.find('"', b + 1), e = rest.find('"', d + 1);
        if (e == std::string::npos) throw std::runtime_error("CALLS.TXT: " + line);
        c.Name = rest.substr(a + 1, b - a - 1);
        c.NewName = rest.substr(d + 1, e - d - 1);
        uint8_t f = c.Function();
        // Creating and opening calls return a handle, which is remembered with its name. Calls
        // that carry only a handle in BX get the name from there: after an open of A.TXT returns
        // 5, a write with BX 5 is listed under A.TXT.
        if ((f == 0x3C || f == 0x3D || f == 0x5A || f == 0x5B) && !c.Carry) handles[c.Result] = c.Name;
        if (f == 0x3E || f == 0x40 || f == 0x57 || f == 0x68) c.Name = handles[c.Bx];
        if (f == 0x3E && !c.Carry) handles.erase(c.Bx);
        calls.push_back(c);
    }
    return calls;
}

// Rows count from 1, so row 2 starts at character 80; a blank row gives an empty string.
std::string DosBox::Row(const std::string& screen, int row) {
    std::string text = screen.substr(static_cast<size_t>(row - 1) * 80, 80);
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// A missing file and an empty one both give an empty string; Entry tells them apart.
std::string DosBox::Read(const std::string& image, const std::string& dosPath) const {
    Command c = Shell("mcopy -n -i " + Quote(image) + " " + Quote("::" + dosPath) + " - 2>/dev/null");
    return c.Status == 0 ? c.Output : std::string();
}

// Walks the path from the root directory of a FAT12 image (the 1.44 MB and
// smaller layouts mkfs.fat makes): 8.3 entries only.
DirEntry DosBox::Entry(const std::string& image, const std::string& dosPath) const {
    DirEntry result;
    std::string disk = Slurp(image);
    if (disk.size() < 512) return result;
    auto u8 = [&](size_t at) { return static_cast<uint8_t>(disk[at]); };
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
    uint32_t sector = u16(11), perCluster = u8(13), reserved = u16(14), fats = u8(16), rootEntries = u16(17),
             perFat = u16(22);
    // On a usual 1.44 MB disk with 1 reserved sector, 2 FATs of 9 sectors and 224 root entries,
    // the root starts at 19 * 512 = 9728 and the data at 9728 + 7168 = 16896.
    size_t rootStart = (reserved + fats * perFat) * sector;
    size_t dataStart = rootStart + rootEntries * 32;
    auto fatEntry = [&](uint32_t cluster) -> uint32_t {
        // Entries are 12 bits wide, two in three bytes. Cluster 2 is the low 12 bits of the word
        // at offset 3, cluster 3 the high 12 bits of the word at offset 4.
        size_t at = reserved * sector + cluster * 3 / 2;
        uint16_t v = u16(at);
        return cluster & 1 ? v >> 4 : v & 0xFFF;
    };
    // The entries of a directory: the root, or a cluster chain.
    auto entries = [&](uint32_t cluster) {
        std::vector<size_t> at;
        if (cluster == 0) {
            for (uint32_t i = 0; i < rootEntries; ++i) at.push_back(rootStart + i * 32);
        } else {
            // Values from 0xFF8 up end a chain; the guard stops one that loops.
            for (int guard = 0; cluster >= 2 && cluster < 0xFF8 && guard < 4096; ++guard) {
                // Cluster numbers start at 2, which is the first cluster of the data area.
                size_t base = dataStart + (cluster - 2) * perCluster * sector;
                for (uint32_t i = 0; i < perCluster * sector / 32; ++i) at.push_back(base + i * 32);
                cluster = fatEntry(cluster);
            }
        }
        return at;
    };
    // Builds the padded 11-byte form stored on disk, without the dot: read.me becomes READ, four
    // blanks, ME and one blank.
    auto shortName = [](const std::string& part) {
        std::string name(11, ' ');
        size_t dot = part.find('.');
        std::string base = part.substr(0, dot), ext = dot == std::string::npos ? "" : part.substr(dot + 1);
        for (size_t i = 0; i < base.size() && i < 8; ++i) name[i] = static_cast<char>(std::toupper(base[i]));
        for (size_t i = 0; i < ext.size() && i < 3; ++i) name[8 + i] = static_cast<char>(std::toupper(ext[i]));
        return name;
    };
    uint32_t cluster = 0;
    std::stringstream parts(dosPath);
    std::string part;
    std::vector<std::string> names;
    while (std::getline(parts, part, '/'))
        if (!part.empty()) names.push_back(part);
    for (size_t level = 0; level < names.size(); ++level) {
        bool found = false;
        for (size_t at : entries(cluster)) {
            // A first byte of 0 means no entries follow. Below, 0xE5 marks a deleted entry and
            // attribute 0x0F a piece of a long name.
            if (at + 32 > disk.size() || u8(at) == 0) break;
            if (u8(at) == 0xE5 || u8(at + 11) == 0x0F) continue;
            if (disk.compare(at, 11, shortName(names[level])) != 0) continue;
            found = true;
            if (level + 1 == names.size()) {
                result.Found = true;
                result.Attributes = u8(at + 11);
                result.Time = u16(at + 22);
                result.Date = u16(at + 24);
                result.Size = u32(at + 28);
            }
            // The entry's first cluster is where the next level of the path is searched.
            cluster = u16(at + 26);
            break;
        }
        if (!found) break;
    }
    return result;
}

}  // namespace dostest
