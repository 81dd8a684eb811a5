// A memory cgroup made for a test (we are root), v1 or v2, below this
// process's own where the machine allows it, else below the hierarchy's
// root. The test removes it (rmdir) once its processes have ended.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace memorycgroup {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WriteTo(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A new memory cgroup below this process's own (or below the hierarchy's
// root), v2 or v1; its directory and the name of its limit file, or "" with
// the reason.
struct MadeCgroup {
    std::string Dir, LimitFile, Why;
};

inline MadeCgroup MakeMemoryCgroup() {
    std::string cgroups = ReadAll("/proc/self/cgroup"), mountinfo = ReadAll("/proc/self/mountinfo");
    std::istringstream lines(mountinfo);
    std::string line, v1Point, v2Point;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, word;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> word && word != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        if (type == "cgroup2" && v2Point.empty()) v2Point = point;
        if (type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos) v1Point = point;
    }
    std::istringstream own(cgroups);
    std::string v1Path = "/", v2Path = "/";
    while (std::getline(own, line)) {
        size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        if (controllers.empty()) v2Path = line.substr(second + 1);
        if (("," + controllers + ",").find(",memory,") != std::string::npos) v1Path = line.substr(second + 1);
    }
    struct Try {
        std::string Base, LimitFile;
    };
    std::vector<Try> tries;
    if (!v1Point.empty()) {
        tries.push_back({v1Point + (v1Path == "/" ? "" : v1Path), "memory.limit_in_bytes"});
        tries.push_back({v1Point, "memory.limit_in_bytes"});
    }
    if (!v2Point.empty()) {
        tries.push_back({v2Point + (v2Path == "/" ? "" : v2Path), "memory.max"});
        tries.push_back({v2Point, "memory.max"});
    }
    for (const Try& t : tries) {
        std::string name = t.Base + "/diskhop-test-XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) continue;
        std::string dir = buffer.data();
        if (access((dir + "/" + t.LimitFile).c_str(), W_OK) == 0) return {dir, t.LimitFile, ""};
        rmdir(dir.c_str()); // no memory controller there
    }
    return {"", "", "no memory cgroup can be made here"};
}

}  // namespace memorycgroup
