/*
 * Runs the program under test in a private tmux server and lets the tests type keys, read the
 * screen and send signals. Each session method that talks to tmux starts one tmux command through
 * Spawn, which collects its output and exit code. Start writes a shell script that runs the
 * program and leaves its process id and exit code as files in the session's scratch directory;
 * ProgramPid, Ended and ExitCode read these without asking tmux. Keys and resizes take effect some
 * time after the call returns, so tests follow them with one of the WaitFor methods, which poll
 * until a condition holds or time runs out.
 */
#include "e2e/Tmux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
// The pause between two checks; the checks themselves, which may start tmux processes, come on top
// of it.
constexpr auto PollInterval = std::chrono::milliseconds(20);

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so the
// quoting is closed, an escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool Utf8(const char* value) {
    if (value == nullptr) return false;
    std::string v = value;
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
}

// The caller's environment, in a UTF-8 locale, not inside another tmux, and
// with SHELL=/bin/sh: without SHELL the server runs the command through the
// user's login shell, which for a system user such as nobody is nologin.
std::vector<std::string> TmuxEnvironment() {
    std::vector<std::string> env;
    const char* all = std::getenv("LC_ALL");
    const char* ctype = std::getenv("LC_CTYPE");
    const char* lang = std::getenv("LANG");
    // The same precedence as the C library: LC_ALL, then LC_CTYPE, then LANG, with an empty value
    // counting as unset. LC_ALL=C with LANG=en_US.UTF-8 is therefore not UTF-8.
    bool utf8 = (all && *all) ? Utf8(all) : (ctype && *ctype) ? Utf8(ctype) : Utf8(lang);
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("TMUX=", 0) == 0 || entry.rfind("TMUX_PANE=", 0) == 0 || entry.rfind("SHELL=", 0) == 0)
            continue;
        // All three must go, since a remaining LC_ALL or LC_CTYPE would override the LANG added
        // below.
        if (!utf8 && (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_CTYPE=", 0) == 0 ||
                      entry.rfind("LANG=", 0) == 0))
            continue;
        env.push_back(entry);
    }
    if (!utf8) env.push_back("LANG=C.UTF-8");
    env.push_back("SHELL=/bin/sh");
    return env;
}

// Runs argv with the given environment; collects both outputs.
ProcessResult Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& stdinPath) {
    ProcessResult result;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes as
    // 1 and 2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args, envp;
    // The pointers refer to the strings of argv and env, which must stay unchanged until the spawn
    // call returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number instead of setting errno, which is why strerror gets this value
    // below.
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, its own reads would never see the end of the output.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        result.Stderr = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    // Both pipes are drained together. Reading one to its end first could block the child on the
    // other once that pipe is full.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Stdout, &result.Stderr};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll passes over. Any event leads to a read, because
            // a hang-up may come without POLLIN.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // End of output or a read error. The loop lasts until both pipes get here, so a
                // descendant that keeps an output open holds the caller too.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // A child killed by a signal has no exit code, so ExitCode keeps its initial value.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    return result;
}

// Tests the condition before the clock, so it is checked at least once even with a timeout of 0. A
// slow condition can overrun the limit, as it is not interrupted.
template <typename Condition>
bool PollUntil(int timeoutMs, Condition condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

// Together with the process id this gives each session of a test process its own server name.
std::atomic<int> SessionCount{0};

}  // namespace

std::string Binary() { return DISKHOP_BINARY; }

// Passes on the caller's environment unchanged, unlike the tmux commands, which get the adjusted
// one.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    return Spawn(argv, env, stdinPath);
}

// A file that cannot be opened reads as empty; ProgramPid relies on this while the pid file does
// not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

const char* const HelpLine = "copies all file attributes (A,H,S,R)";

// A failed ASSERT leaves this function but not the calling test, unless the caller checks for it.
void StartAtHelp(TmuxSession& t) {
    ASSERT_TRUE(t.Start({}));
    ASSERT_TRUE(t.WaitForText(HelpLine)) << t.Screen();
}

void ExpectEndedWith(TmuxSession& t, int code) {
    ASSERT_TRUE(t.WaitForExit()) << t.Screen();
    EXPECT_EQ(t.ExitCode(), code);
}

// Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TmuxSession::TmuxSession() {
    server_ = "diskhop-e2e-" + std::to_string(getpid()) + "-" + std::to_string(SessionCount++);
    // Where tmux puts the socket of a server named with -L.
    const char* tmuxTmp = std::getenv("TMUX_TMPDIR");
    std::string base = tmuxTmp != nullptr && *tmuxTmp != '\0' ? tmuxTmp : "/tmp";
    socket_ = base + "/tmux-" + std::to_string(getuid()) + "/" + server_;
    std::string pattern = (fs::temp_directory_path() / "diskhop-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer. If it fails,
    // dir_ stays empty and Start refuses to run.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) dir_ = name.data();
}

// Whether tmux can be run at all (looked up once on the PATH).
static bool TmuxOnPath() {
    // A static local, so the shell is started for this once per process.
    static const bool found = std::system("command -v tmux >/dev/null 2>&1") == 0;
    return found;
}

// The server goes first, so that the program and its shell are not left working in a directory
// being removed. The error_code overload keeps remove_all from reporting a failure by an
// exception, which must not leave a destructor.
TmuxSession::~TmuxSession() {
    if (started_) {
        Tmux({"kill-server"});
        // tmux leaves the socket of a killed server in its directory.
        if (!socket_.empty()) unlink(socket_.c_str());
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

std::string TmuxSession::Dir() const { return dir_; }

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* exitCode) const {
    // The server's own name keeps it apart from the user's tmux, and /dev/null as configuration
    // keeps personal settings out of the tests.
    std::vector<std::string> argv = {"tmux", "-L", server_, "-f", "/dev/null"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult r = Spawn(argv, TmuxEnvironment(), "/dev/null");
    if (exitCode != nullptr) *exitCode = r.ExitCode;
    return r.Stdout;
}

testing::AssertionResult TmuxSession::Start(const Launch& launch) {
    if (!TmuxOnPath())
        return testing::AssertionFailure() << "tmux is not on the PATH; install tmux to run the terminal tests";
    if (dir_.empty() || started_) return testing::AssertionFailure() << "no scratch directory, or started twice";
    std::string workDir = launch.WorkDir.empty() ? dir_ : launch.WorkDir;
    std::string program = launch.Program.empty() ? Binary() : launch.Program;
    // The inner sh gets the pid file as $0 and the program with its arguments as "$@". It writes
    // its own process id and then execs, which keeps that id, so the file names the program itself
    // and Signal reaches it directly.
    std::string command = "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + Quote(dir_ + "/pid") + " " + Quote(program);
    for (const std::string& a : launch.Arguments) command += " " + Quote(a);
    if (!launch.Stdin.empty()) command += " < " + Quote(launch.Stdin);
    std::ofstream script(dir_ + "/run.sh");
    // The exit code goes to a temporary name first and is then renamed in the same directory, so
    // Ended cannot see a file that is still being written. The closing exec sh keeps the pane
    // alive, which leaves the last screen readable. If cd fails, no exit file appears.
    script << "cd " << Quote(workDir) << " || exit 99\n"
           << command << "\n"
           << "echo $? > " << Quote(dir_ + "/exit.tmp") << " && mv " << Quote(dir_ + "/exit.tmp") << " "
           << Quote(dir_ + "/exit") << "\n"
           << "PS1='$ '; export PS1\n"
           << "exec sh\n";
    // Flushes the script to disk before tmux starts a shell that reads it.
    script.close();
    int rc = -1;
    Tmux({"new-session", "-d", "-s", "e2e", "-x", std::to_string(launch.Columns), "-y", std::to_string(launch.Rows),
          "-c", workDir, "sh " + Quote(dir_ + "/run.sh")},
         &rc);
    started_ = true;  // a server may be up even when the command failed
    if (rc != 0) return testing::AssertionFailure() << "tmux new-session failed (exit code " << rc << ")";
    return testing::AssertionSuccess();
}

// With -l tmux sends the text as it stands; without it a word such as "Enter" would be taken as
// the name of a key.
void TmuxSession::Type(const std::string& literal) { Tmux({"send-keys", "-t", "e2e", "-l", literal}); }
void TmuxSession::Press(const std::string& keyName) { Tmux({"send-keys", "-t", "e2e", keyName}); }

std::vector<std::string> TmuxSession::Rows() const {
    std::vector<std::string> rows = Lines(Tmux({"capture-pane", "-p", "-t", "e2e"}));
    int height = std::atoi(Tmux({"display-message", "-p", "-t", "e2e", "#{pane_height}"}).c_str());
    // Brings the list to the height of the pane, with missing rows as empty strings. Without an
    // answer from tmux the height is 0 and the list is left alone.
    if (height > 0) rows.resize(static_cast<size_t>(height));
    return rows;
}

// Rows count from 1; a number outside the screen gives an empty string.
std::string TmuxSession::Row(int row) const {
    std::vector<std::string> rows = Rows();
    if (row < 1 || row > static_cast<int>(rows.size())) return "";
    return rows[static_cast<size_t>(row - 1)];
}

std::string TmuxSession::Screen() const {
    std::string out;
    int n = 0;
    for (const std::string& row : Rows()) {
        ++n;
        out += (n < 10 ? " " : "") + std::to_string(n) + "|" + row + "\n";
    }
    return out;
}

std::string TmuxSession::Title() const {
    std::string title = Tmux({"display-message", "-p", "-t", "e2e", "#{pane_title}"});
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

// Appends what the pane prints from now on; output from before the call is not included.
bool TmuxSession::CopyOutputTo(const std::string& file) const {
    int code = -1;
    Tmux({"pipe-pane", "-O", "-t", "e2e", "cat >> '" + file + "'"}, &code);
    return code == 0;
}

int TmuxSession::CursorColumn() const {
    // tmux counts from 0 and the tests from 1, so cursor_x 0 is column 1.
    return std::atoi(Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_x}"}).c_str()) + 1;
}

int TmuxSession::CursorRow() const {
    return std::atoi(Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_y}"}).c_str()) + 1;
}

// Searches row by row, so a text that wraps onto the next row is not found.
bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) const {
    return PollUntil(timeoutMs, [&] {
        for (const std::string& row : Rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    });
}

// Each check takes a fresh capture, and the text must be missing from every row of it. A capture
// without rows counts as gone.
bool TmuxSession::WaitForGone(const std::string& text, int timeoutMs) const {
    return PollUntil(timeoutMs, [&] {
        for (const std::string& row : Rows())
            if (row.find(text) != std::string::npos) return false;
        return true;
    });
}

// Tells that the program has ended; the shell after it is still running in the pane.
bool TmuxSession::Ended() const { return fs::exists(dir_ + "/exit"); }

bool TmuxSession::WaitForExit(int timeoutMs) const {
    return PollUntil(timeoutMs, [&] { return Ended(); });
}

// Gives -1 while the program is still running.
int TmuxSession::ExitCode() const {
    if (!Ended()) return -1;
    return std::atoi(ReadFile(dir_ + "/exit").c_str());
}

int TmuxSession::ProgramPid(int timeoutMs) const {
    int pid = 0;
    PollUntil(timeoutMs, [&] {
        // A file that is missing or still empty converts to 0, so polling goes on; 0 is also the
        // result after a timeout.
        pid = std::atoi(ReadFile(dir_ + "/pid").c_str());
        return pid > 0;
    });
    return pid;
}

bool TmuxSession::Signal(int signal) const {
    int pid = ProgramPid();
    // The check on pid matters: kill with 0 would signal the whole process group of the tests.
    return pid > 0 && kill(pid, signal) == 0;
}

// Returns without waiting for the program to redraw.
void TmuxSession::Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

}  // namespace e2e
