// The pool's size within the process's limits: the machine's available
// memory, RLIMIT_AS and RLIMIT_DATA, and the memory cgroups (v2 and v1),
// read from files a test points elsewhere, cut short ones included; a
// mapping the limits refuse tried again smaller; and, where the machine lets
// us make one, a real memory cgroup whose room the pool never exceeds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "MemoryCgroup.h"
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"
#include "platform/Platform.h"

namespace {

constexpr uint64_t MiB = 1u << 20;
// An example of the sum, in kB: in the AddressLimit row a limit of 1000000 less the 20000 of
// VmSize and the 65536 of this margin leaves 914464 for the pool.
constexpr uint64_t Margin = 64 * MiB;       // kept for the rest of the process's address space
// In the CgroupV2 row 50 MiB are in use, but 10 MiB of them are inactive file pages and count as
// free; the limit of 200 MiB less the remaining 40 and this 16 leaves 144 MiB.
constexpr uint64_t CgroupMargin = 16 * MiB; // kept for its memory beside the pool
constexpr uint64_t Fallback = 64 * MiB;     // no MemAvailable to be read

// Owns one new directory under /tmp and removes it with all it holds at the end of its scope. The
// path is empty when no directory could be made, which the user must check before writing.
class ScratchDir {
  public:
    ScratchDir() {
        // A writable array, because mkdtemp puts the chosen name in place of the X's.
        char name[] = "/tmp/diskhop-poolsize-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~ScratchDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Writes text at dir/rel, making the directories; "@" in text stands for dir.
void Put(const std::string& dir, const std::string& rel, std::string text) {
    // The text is taken by value, so the table's strings keep their "@". The loop ends because the
    // directory's name holds none itself.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    std::string path = dir + "/" + rel;
    // The quotes around the whole dirname result as well as the path keep names with a blank in
    // one piece, as "cg dir/job" needs.
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anyone reads it. No newline is added, which keeps the cut-short cases cut short.
    std::ofstream(path, std::ios::binary) << text;
}

// One process as the pool's sizing sees it. A file not named in Files is not created, so a row
// also says what happens without it. The limits and the expected size are in bytes.
struct SizeCase {
    const char* Name;
    std::map<std::string, std::string> Files; // meminfo, status, cgroup, mountinfo and cgroup files
    uint64_t AddressLimit;
    uint64_t DataLimit;
    uint64_t Expected;
};

constexpr uint64_t None = host::NoLimit;
// More than the largest pool, so that in the rows using it some other limit, or the largest pool
// itself, decides the result. These strings must stay above SizeCases, which copies them while it
// is initialised.
const std::string Plenty = "MemTotal: 99999999 kB\nMemAvailable:   9999999 kB\n"; // about 9.5 GiB
// The "/" before the mount point is the part of the hierarchy mounted there: with it, /app/job
// lies in unified/app/job. A row mounting /outer at ns finds /outer/job in ns/job instead.
const std::string V2Mount = "42 32 0:39 / @/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The cpuset mount comes first, so the memory hierarchy has to be found by its controller and not
// by its place in the file.
const std::string V1Mount = "35 32 0:32 / @/cpuset rw - cgroup cgroup rw,cpuset\n"
                            "36 32 0:33 / @/memory rw,relatime - cgroup cgroup rw,memory\n";

// In the last row the candidates are 200 MiB available, 400 - 10 - 64 = 326 by address space, 300
// - 10 - 64 = 226 by data and 150 - 16 = 134 by cgroup, so 134 MiB is expected. A parent cgroup
// counts too: 150 - 60 leaves less than the child's 200. Usage that cannot be read counts as 0, a
// limit that cannot be read as no limit, and usage beyond a limit gives 0 instead of wrapping
// round. In v1 it is total_inactive_file that is taken off the usage, not inactive_file.
const SizeCase SizeCases[] = {
    {"AvailableMemory", {{"meminfo", "MemTotal: 5000 kB\nMemAvailable:   1000 kB\n"}}, None, None, 1000 * 1024},
    {"AvailableWithoutNewlineOrUnit", {{"meminfo", "MemAvailable: 2"}}, None, None, 2048},
    {"NoAvailableLine", {{"meminfo", "MemTotal: 5000 kB\n"}}, None, None, Fallback},
    {"AvailableLineCutShort", {{"meminfo", "MemTotal: 5000 kB\nMemAvailable:"}}, None, None, Fallback},
    {"AvailableKeyCutShort", {{"meminfo", "MemTotal: 5000 kB\nMemAvail"}}, None, None, Fallback},
    {"EmptyMeminfo", {{"meminfo", ""}}, None, None, Fallback},
    {"AtMostTwoGigabytes", {{"meminfo", Plenty}}, None, None, host::LargestPool},
    {"AddressLimit", {{"meminfo", Plenty}, {"status", "Name:\tx\nVmSize:\t   20000 kB\nVmData:\t 5 kB\n"}},
     1000000 * 1024ull, None, 1000000 * 1024ull - 20000 * 1024ull - Margin},
    {"AddressLimitWithStatusCutShort", {{"meminfo", Plenty}, {"status", "Name:\tx\nVmSize:"}}, 1000000 * 1024ull,
     None, 1000000 * 1024ull - Margin},
    {"AddressLimitWithoutStatus", {{"meminfo", Plenty}}, 500 * MiB, None, 500 * MiB - Margin},
    {"AddressLimitAlreadyReached", {{"meminfo", Plenty}, {"status", "VmSize:\t 1000 kB\n"}}, 1000 * 1024 + MiB,
     None, 0},
    {"DataLimit", {{"meminfo", Plenty}, {"status", "VmSize:\t 9000000 kB\nVmData:\t 10240 kB\n"}}, None, 300 * MiB,
     300 * MiB - 10 * MiB - Margin},
    {"AddressLimitBelowDataLimit", {{"meminfo", Plenty}, {"status", "VmSize:\t 10240 kB\nVmData:\t 10240 kB\n"}},
     200 * MiB, 300 * MiB, 200 * MiB - 10 * MiB - Margin},
    {"CgroupV2",
     {{"meminfo", Plenty},
      {"cgroup", "0::/app/job\n"},
      {"mountinfo", V2Mount},
      {"unified/app/job/memory.max", "209715200\n"},
      {"unified/app/job/memory.current", "52428800\n"},
      {"unified/app/job/memory.stat", "anon 1000\nactive_file 4096\ninactive_file 10485760\n"},
      {"unified/app/memory.max", "max\n"},
      {"unified/app/memory.current", "999999999\n"}},
     None, None, 200 * MiB - 40 * MiB - CgroupMargin},
    {"CgroupV2ParentLimitsMore",
     {{"meminfo", Plenty},
      {"cgroup", "0::/app/job\n"},
      {"mountinfo", V2Mount},
      {"unified/app/job/memory.max", "209715200\n"},
      {"unified/app/job/memory.current", "0\n"},
      {"unified/app/memory.max", "157286400\n"},
      {"unified/app/memory.current", "62914560\n"}},
     None, None, 150 * MiB - 60 * MiB - CgroupMargin},
    {"CgroupV2MountedFromASubtree",
     {{"meminfo", Plenty},
      {"cgroup", "0::/outer/job\n"},
      {"mountinfo", "42 32 0:39 /outer @/ns rw - cgroup2 cgroup2 rw\n"},
      {"ns/job/memory.max", "104857600\n"},
      {"ns/job/memory.current", "0\n"}},
     None, None, 100 * MiB - CgroupMargin},
    {"CgroupV2MountPointWithABlank",
     {{"meminfo", Plenty},
      {"cgroup", "0::/job\n"},
      {"mountinfo", "42 32 0:39 / @/cg\\040dir rw - cgroup2 cgroup2 rw\n"},
      {"cg dir/job/memory.max", "104857600"},
      {"cg dir/job/memory.current", "1048576"}},
     None, None, 99 * MiB - CgroupMargin},
    {"CgroupV2FilesCutShort",
     {{"meminfo", Plenty},
      {"cgroup", "0::/job\n"},
      {"mountinfo", V2Mount},
      {"unified/job/memory.max", "104857600"},
      {"unified/job/memory.current", ""},
      {"unified/job/memory.stat", "inactive_file"}},
     None, None, 100 * MiB - CgroupMargin},
    {"CgroupV2EmptyLimit",
     {{"meminfo", Plenty}, {"cgroup", "0::/job\n"}, {"mountinfo", V2Mount}, {"unified/job/memory.max", ""}},
     None, None, host::LargestPool},
    {"CgroupV2UsageOverLimit",
     {{"meminfo", Plenty},
      {"cgroup", "0::/job\n"},
      {"mountinfo", V2Mount},
      {"unified/job/memory.max", "104857600\n"},
      {"unified/job/memory.current", "209715200\n"}},
     None, None, 0},
    {"CgroupLinesAndMountsCutShort",
     {{"meminfo", Plenty},
      {"cgroup", "0::\n4:memory\n5:memory:"},
      {"mountinfo", "42 32 0:39 /\n43 32 0:40 / @/unified rw - \n"},
      {"unified/memory.max", "1\n"}},
     None, None, host::LargestPool},
    {"CgroupV1",
     {{"meminfo", Plenty},
      {"cgroup", "5:devices:/\n4:memory:/process_api/x\n0::/\n"},
      {"mountinfo", V1Mount},
      {"memory/process_api/x/memory.limit_in_bytes", "314572800\n"},
      {"memory/process_api/x/memory.usage_in_bytes", "104857600\n"},
      {"memory/process_api/x/memory.stat", "cache 5\ninactive_file 1\ntotal_inactive_file 20971520\n"},
      {"memory/process_api/memory.limit_in_bytes", "9223372036854771712\n"},
      {"memory/memory.limit_in_bytes", "9223372036854771712\n"}},
     None, None, 300 * MiB - 80 * MiB - CgroupMargin},
    {"CgroupV1WithOtherControllers",
     {{"meminfo", Plenty},
      {"cgroup", "3:cpu,memory:/x\n"},
      {"mountinfo", "36 32 0:33 / @/cm rw - cgroup cgroup rw,cpu,memory\n"},
      {"cm/x/memory.limit_in_bytes", "104857600\n"},
      {"cm/x/memory.usage_in_bytes", "0\n"}},
     None, None, 100 * MiB - CgroupMargin},
    {"EveryLimitTheSmallestWins",
     {{"meminfo", "MemAvailable: 204800 kB\n"},
      {"status", "VmSize: 10240 kB\nVmData: 10240 kB\n"},
      {"cgroup", "0::/job\n"},
      {"mountinfo", V2Mount},
      {"unified/job/memory.max", "157286400\n"},
      {"unified/job/memory.current", "0\n"}},
     400 * MiB, 300 * MiB, 150 * MiB - CgroupMargin},
};

TEST(PlatformPoolSize, ThePoolFitsWithinEveryLimitReadFromItsFiles) {
    for (const SizeCase& c : SizeCases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each row, so no file of an earlier row can supply a limit this one
        // leaves out.
        ScratchDir dir;
        ASSERT_FALSE(dir.Path().empty());
        for (const auto& [rel, text] : c.Files) Put(dir.Path(), rel, text);
        host::MemorySources sources;
        sources.Meminfo = dir.Path() + "/meminfo";
        sources.Status = dir.Path() + "/status";
        sources.Cgroup = dir.Path() + "/cgroup";
        sources.Mountinfo = dir.Path() + "/mountinfo";
        sources.AddressLimit = c.AddressLimit;
        sources.DataLimit = c.DataLimit;
        EXPECT_EQ(host::DefaultPoolBytes(sources), c.Expected);
    }
}

// The result is in bytes: the kB figure of the line times 1024, or 0 when no line begins with key.
// The key includes its colon; stoull skips the blanks before the number and stops at the unit.
uint64_t StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
    return 0;
}

// Runs check in a child process under a resource limit of `room` bytes
// above what the process holds now; the child's exit code (0 when every
// check held).
int InChildUnderLimit(int resource, const char* usedKey, uint64_t room, int (*check)(uint64_t room)) {
    // The limit is set in a child because it would otherwise stay in force for the tests that
    // follow.
    pid_t child = fork();
    if (child == 0) {
        hostcontrol::ResetPool(0); // what an earlier test mapped would be room once unmapped
        struct rlimit limit;
        // Usage is read only after the pool is gone, so room is counted from what really remains
        // mapped.
        limit.rlim_cur = limit.rlim_max = StatusKilobytes(usedKey) + room;
        // _exit leaves without running the test program's exit handlers a second time; 90 marks a
        // limit that could not be set.
        if (setrlimit(resource, &limit) != 0) _exit(90);
        _exit(check(room));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives 128 plus its number, 137 for a kill, so a crash never looks
    // like the 0 of success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The pool's size leaves the margin free; it is usable to its end; a pool
// asked larger than the limit allows is mapped smaller instead of not at all.
int PoolFitsTheLimit(uint64_t room) {
    hostcontrol::ResetPool(host::DefaultPoolBytes());
    uint64_t size = static_cast<uint64_t>(LargestFreeBlock());
    // With 400 MiB of room the pool must lie between 200 and 337 MiB. The extra MiB allows for
    // usage that differs a little from what the limit was set by.
    if (size > room - Margin + MiB || size < room / 2) return 1;
    // Volatile, so the compiler keeps writes that nothing reads back.
    auto* block = static_cast<volatile unsigned char*>(AllocatePool(MiB));
    block[0] = 1;
    block[MiB - 1] = 2;
    hostcontrol::ResetPool(host::LargestPool);
    size = static_cast<uint64_t>(LargestFreeBlock());
    // No margin is asked for here: the size was requested outright, so any pool that is not empty
    // and lies within the room will do.
    if (size == 0 || size > room) return 2;
    block = static_cast<volatile unsigned char*>(AllocatePool(MiB));
    block[MiB - 1] = 3;
    return 0;
}

TEST(PlatformPoolSize, UnderAnAddressSpaceLimitThePoolIsSmallerNotEmpty) {
    // The key must name the figure the kernel holds against this limit: VmSize for RLIMIT_AS,
    // VmData for RLIMIT_DATA.
    EXPECT_EQ(InChildUnderLimit(RLIMIT_AS, "VmSize:", 400 * MiB, PoolFitsTheLimit), 0);
}

TEST(PlatformPoolSize, UnderADataLimitThePoolIsSmallerNotEmpty) {
    EXPECT_EQ(InChildUnderLimit(RLIMIT_DATA, "VmData:", 400 * MiB, PoolFitsTheLimit), 0);
}

// ---- a real memory cgroup

TEST(PlatformPoolSize, InAMemoryCgroupThePoolFitsItsRoomAndCanBeFilled) {
    using memorycgroup::MadeCgroup;
    using memorycgroup::WriteTo;
    MadeCgroup cgroup = memorycgroup::MakeMemoryCgroup();
    if (cgroup.Dir.empty()) GTEST_SKIP() << cgroup.Why;
    const uint64_t limit = 200 * MiB;
    if (!WriteTo(cgroup.Dir + "/" + cgroup.LimitFile, std::to_string(limit))) {
        // The directory is removed before the skip, which returns from the test and would leave it
        // behind.
        rmdir(cgroup.Dir.c_str());
        GTEST_SKIP() << "the memory cgroup takes no limit here";
    }
    // Holds the child back until it is in the cgroup: memory is charged to the group a process is
    // in when it touches the pages, so the pool must not be made earlier.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        char go = 0;
        // With its own copy of the write end open, the child would wait for ever if the parent
        // ended without writing.
        close(ready[1]);
        if (read(ready[0], &go, 1) != 1 || go != 'g') _exit(90);
        hostcontrol::ResetPool(host::DefaultPoolBytes());
        uint64_t size = static_cast<uint64_t>(LargestFreeBlock());
        // At most 200 - 16 = 184 MiB.
        if (size > limit - CgroupMargin || size == 0) _exit(1);
        // Every page of the pool in use: a pool beyond the cgroup's room
        // would bring the kernel's kill here.
        auto* pool = static_cast<volatile unsigned char*>(AllocatePool(static_cast<uint32_t>(size)));
        for (uint64_t at = 0; at < size; at += 4096) pool[at] = 1;
        _exit(0);
    }
    close(ready[0]);
    bool moved = WriteTo(cgroup.Dir + "/cgroup.procs", std::to_string(child));
    char go = moved ? 'g' : 'n';
    (void)!write(ready[1], &go, 1);
    close(ready[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // Only after waitpid, since a cgroup that still holds a process cannot be removed.
    rmdir(cgroup.Dir.c_str());
    // Skipped only now, when the child has been told to leave and waited for and the directory is
    // gone.
    if (!moved) GTEST_SKIP() << "no process can be moved into the new memory cgroup";
    // The kernel's kill for want of memory shows here as signal 9, not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
