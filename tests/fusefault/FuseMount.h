// A diskhop_fusefault mount for a test: a scratch directory passed through
// at a scratch mount point, with the faults the test asks for. Unmounted and
// removed when the object goes. SkipReason() says in one line why it cannot
// run here (no FUSE device, no fusermount3, the tool not built).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fusefault {

#ifdef DISKHOP_FUSEFAULT
inline const char* ToolPath() { return DISKHOP_FUSEFAULT; }
#else
inline const char* ToolPath() { return ""; }
#endif

inline bool OnPath(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// Empty when a mount can be made here; otherwise why not.
inline std::string SkipReason() {
    if (!*ToolPath()) return "diskhop_fusefault was not built (no libfuse3-dev)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here";
    if (!OnPath("fusermount3")) return "no fusermount3 here (Debian package fuse3)";
    return "";
}

class Mount {
public:
    // Mounts a new scratch directory (Dir()) at a new mount point (Point())
    // with the tool's options (--fail=..., --drop-times, ...). Ok() says
    // whether the mount came up.
    explicit Mount(const std::vector<std::string>& options) {
        char dirTemplate[] = "/tmp/diskhop-fuse-dir-XXXXXX";
        char pointTemplate[] = "/tmp/diskhop-fuse-mnt-XXXXXX";
        char* dir = mkdtemp(dirTemplate);
        char* point = mkdtemp(pointTemplate);
        if (!dir || !point) return;
        dir_ = dir;
        point_ = point;
        log_ = dir_ + ".log";
        std::vector<std::string> args = {ToolPath(), "--log=" + log_};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir_);
        args.push_back(point_);
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int tries = 0; tries < 500 && pid_ > 0; ++tries) {
            struct statfs info;
            if (statfs(point_.c_str(), &info) == 0 && info.f_type == 0x65735546) {
                ok_ = true;
                break;
            }
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(10000);
        }
    }

    ~Mount() {
        if (ok_) {
            std::string command = "fusermount3 -u -z '" + point_ + "' >/dev/null 2>&1";
            if (system(command.c_str()) != 0) umount2(point_.c_str(), MNT_DETACH);
        }
        if (pid_ > 0) {
            int status;
            for (int tries = 0; tries < 300; ++tries) {
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                usleep(10000);
            }
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (!point_.empty()) rmdir(point_.c_str());
        if (!dir_.empty()) {
            std::string command = "rm -rf '" + dir_ + "' '" + log_ + "'";
            (void)!system(command.c_str());
        }
    }

    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Dir() const { return dir_; }      // the directory behind the mount
    const std::string& Point() const { return point_; }  // where it is mounted

    // The calls made so far, one "OP PATH RESULT" a line.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // How many calls of OP were made so far (failed ones included).
    long Count(const std::string& op) const {
        long count = 0;
        for (const std::string& line : Calls())
            if (line.compare(0, op.size() + 1, op + " ") == 0) ++count;
        return count;
    }

private:
    std::string dir_, point_, log_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

}  // namespace fusefault
