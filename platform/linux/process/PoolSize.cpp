// The memory pool's size within the machine's and the process's limits, so
// that a file too large gets "Not enough memory." rather than the kernel's
// kill: the address-space and data limits (ulimit -v, -d), and the memory
// cgroup of the process with every cgroup above it (a container's or a
// service's limit), v2 or v1.
//
// The files are read whole and parsed by hand; a file missing, cut short or
// in another form limits nothing rather than failing the start.
#include "platform/linux/process/Process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace host {
namespace {

// Kept free for the rest of the process: its code and libraries, the file
// buffers and the stacks of the pool's helper threads.
constexpr uint64_t AddressMargin = 64u << 20;
// What the process holds in memory besides the pool (its buffers, the
// terminal's screen): much less than the address space it reserves.
constexpr uint64_t CgroupMargin = 16u << 20;
constexpr uint64_t FallbackAvailable = 64u << 20;
constexpr size_t LargestFileRead = 4u << 20;

bool ReadWhole(const std::string& path, std::string& text) {
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t got;
    while (text.size() < LargestFileRead && ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The decimal number at text[at] after blanks; false when there are no
// digits or it does not fit.
bool NumberAt(const std::string& text, size_t at, uint64_t& value) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t digits = 0;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++at;
        ++digits;
    }
    return digits > 0;
}

// "Key: N kB" (or "key N") in the lines of text; the number as written.
bool KeyedNumber(const std::string& text, const std::string& key, uint64_t& value) {
    for (const std::string& line : Lines(text))
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            (line[key.size()] == ' ' || line[key.size()] == '\t' || key.back() == ':'))
            return NumberAt(line, key.size(), value);
    return false;
}

bool KilobytesOf(const std::string& path, const std::string& key, uint64_t& bytes) {
    std::string text;
    uint64_t kilobytes = 0;
    if (!ReadWhole(path, text) || !KeyedNumber(text, key, kilobytes) || kilobytes > UINT64_MAX / 1024) return false;
    bytes = kilobytes * 1024;
    return true;
}

// A cgroup file holding one number, or "max" (no limit).
bool LimitFile(const std::string& path, uint64_t& value) {
    std::string text;
    if (!ReadWhole(path, text)) return false;
    if (text.compare(0, 3, "max") == 0) {
        value = NoLimit;
        return true;
    }
    return NumberAt(text, 0, value);
}

uint64_t RoomUnder(uint64_t limit, uint64_t used, uint64_t margin) {
    if (limit == NoLimit) return NoLimit;
    return limit > used + margin ? limit - used - margin : 0;
}

// Mount points are written with \ooo escapes for blanks and the like.
std::string Unescaped(const std::string& field) {
    auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool Lists(const std::string& commaList, const std::string& item) {
    for (const std::string& part : Split(commaList, ','))
        if (part == item) return true;
    return false;
}

struct CgroupMount {
    std::string Root;  // the part of the hierarchy mounted there
    std::string Point; // where
};

// The mount of the cgroup2 hierarchy (v1: of the one with the memory
// controller).
bool FindCgroupMount(const std::string& mountinfo, bool v2, CgroupMount& mount) {
    for (const std::string& line : Lines(mountinfo)) {
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::vector<std::string> before = Split(line.substr(0, dash), ' ');
        std::vector<std::string> after = Split(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.empty()) continue;
        bool match = v2 ? after[0] == "cgroup2"
                        : after[0] == "cgroup" && after.size() >= 3 && Lists(after[2], "memory");
        if (!match) continue;
        mount.Root = Unescaped(before[3]);
        mount.Point = Unescaped(before[4]);
        return true;
    }
    return false;
}

// The room in the cgroup at path (relative to its hierarchy) and every one
// above it, up to the mount's root.
uint64_t CgroupRoom(const CgroupMount& mount, std::string path, bool v2) {
    bool below = path.compare(0, mount.Root.size(), mount.Root) == 0 &&
                 (path.size() == mount.Root.size() || path[mount.Root.size()] == '/');
    if (mount.Root != "/" && below) path = path.substr(mount.Root.size());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const char* limitName = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageName = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const char* cacheKey = v2 ? "inactive_file" : "total_inactive_file";
    uint64_t room = NoLimit;
    while (true) {
        std::string dir = mount.Point + (path == "/" ? "" : path);
        uint64_t limit = 0;
        if (LimitFile(dir + limitName, limit) && limit != NoLimit) {
            uint64_t usage = 0, cache = 0;
            if (!LimitFile(dir + usageName, usage) || usage == NoLimit) usage = 0;
            std::string stat;
            if (ReadWhole(dir + "/memory.stat", stat) && KeyedNumber(stat, cacheKey, cache))
                usage -= std::min(usage, cache); // page cache the kernel drops before it kills
            room = std::min(room, RoomUnder(limit, usage, CgroupMargin));
        }
        if (path.empty() || path == "/") break;
        size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return room;
}

uint64_t CgroupsRoom(const MemorySources& sources) {
    std::string cgroups, mountinfo;
    if (!ReadWhole(sources.Cgroup, cgroups) || !ReadWhole(sources.Mountinfo, mountinfo)) return NoLimit;
    uint64_t room = NoLimit;
    for (const std::string& line : Lines(cgroups)) {
        // "id:controllers:path"; the path may hold colons itself.
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos || second + 1 >= line.size() || line[second + 1] != '/') continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        if (!v2 && !Lists(controllers, "memory")) continue;
        CgroupMount mount;
        if (FindCgroupMount(mountinfo, v2, mount)) room = std::min(room, CgroupRoom(mount, line.substr(second + 1), v2));
    }
    return room;
}

uint64_t ResourceLimit(int resource) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return NoLimit;
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

MemorySources ProcessMemorySources() {
    MemorySources sources;
    sources.AddressLimit = ResourceLimit(RLIMIT_AS);
    sources.DataLimit = ResourceLimit(RLIMIT_DATA);
    return sources;
}

uint64_t ProcessMemoryRoom(const MemorySources& sources) {
    uint64_t room = NoLimit;
    uint64_t used = 0;
    if (sources.AddressLimit != NoLimit) {
        if (!KilobytesOf(sources.Status, "VmSize:", used)) used = 0;
        room = std::min(room, RoomUnder(sources.AddressLimit, used, AddressMargin));
    }
    if (sources.DataLimit != NoLimit) {
        if (!KilobytesOf(sources.Status, "VmData:", used)) used = 0;
        room = std::min(room, RoomUnder(sources.DataLimit, used, AddressMargin));
    }
    return std::min(room, CgroupsRoom(sources));
}

uint64_t DefaultPoolBytes(const MemorySources& sources) {
    uint64_t available = 0;
    if (!KilobytesOf(sources.Meminfo, "MemAvailable:", available)) available = FallbackAvailable;
    return std::min({available, ProcessMemoryRoom(sources), LargestPool});
}

uint64_t DefaultPoolBytes() { return DefaultPoolBytes(ProcessMemorySources()); }

uint64_t PoolBytesWithinLimits(uint64_t asked) {
    return std::min(asked, ProcessMemoryRoom(ProcessMemorySources()));
}

}  // namespace host
