// The size of the memory pool: what the machine and the process's limits
// leave room for.
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr uint64_t LargestPool = 0x7FFFFFFF; // 2 GiB - 1: sizes are signed 32-bit
constexpr uint64_t NoLimit = UINT64_MAX;

// Where the limits are read from: the process's own files and resource
// limits, or (in tests) files of a scratch directory and chosen limits.
struct MemorySources {
    std::string Meminfo = "/proc/meminfo";       // MemAvailable
    std::string Status = "/proc/self/status";    // VmSize and VmData
    std::string Cgroup = "/proc/self/cgroup";    // the process's cgroups
    std::string Mountinfo = "/proc/self/mountinfo"; // where the cgroup file systems are
    uint64_t AddressLimit = NoLimit;             // RLIMIT_AS, bytes
    uint64_t DataLimit = NoLimit;                // RLIMIT_DATA, bytes
};

// The process's own sources (the resource limits read now).
MemorySources ProcessMemorySources();

// Bytes the process may still take beyond what it holds: under RLIMIT_AS
// and RLIMIT_DATA, and in its memory cgroup and every cgroup above it (the
// limit less the usage, page cache that can be dropped not counted as used;
// cgroup v2 memory.max and memory.current, v1 memory.limit_in_bytes and
// memory.usage_in_bytes), less a margin for the rest of the process.
// NoLimit when nothing limits it. A file that is missing, short or not in
// the expected form limits nothing.
uint64_t ProcessMemoryRoom(const MemorySources& sources);

// The pool's default size: the machine's available memory (MemAvailable;
// 64 MiB when it cannot be read), within the process's room, at most
// LargestPool.
uint64_t DefaultPoolBytes(const MemorySources& sources);
uint64_t DefaultPoolBytes();

// A pool size asked for (--memory), within the process's room.
uint64_t PoolBytesWithinLimits(uint64_t asked);

}  // namespace host
