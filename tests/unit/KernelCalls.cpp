// The calls are defined here, in the test program itself: the platform's
// objects are linked into it, so their calls of these names come here first
// (whichever form they use, the path one or the *at one), and each goes on
// to the next definition (libc, or a sanitizer's) found with RTLD_NEXT.
#include "KernelCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace kernelcalls {
namespace {

// Wraps the C library's file calls so that a test can see which ones the program makes, act just
// before one, or make one appear to succeed or fail. A wrapper first runs whatever action is
// armed, then makes the real call, and ends by handing the result to a Keep function, which adds
// it to one shared list while recording is on. Arming is one-shot: what a test sets is taken out
// when it is used, or by ClearAction. The armed state and the list are shared by the whole
// process. The wrappers restore errno around their own work, so the program sees only the real
// call's error.
std::atomic<bool> On{false};
// Not recursive, so it must be released before an action or a real call runs: an action's own file
// calls come back through these wrappers and take it again.
std::mutex Guard;
// A function's static, so the list exists from its first use, whatever the order in which globals
// are built. Callers hold Guard.
std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}

// RTLD_NEXT searches after this program, so a wrapper never finds itself. The cast is unchecked:
// the type given must match the real function's signature exactly.
template <typename Function>
Function Next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) abort(); // the test program cannot pass the call on
    return reinterpret_cast<Function>(found);
}

// Names the file behind a handle as the kernel knows it at this moment, so after a rename it gives
// the new name. readlink writes no terminator, hence the explicit length. If the link cannot be
// read, handle 5 becomes "(fd 5)".
std::string TargetOfFd(int fd) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) return "(fd " + std::to_string(fd) + ")";
    return std::string(target, static_cast<size_t>(length));
}

// A handle that cannot be examined, such as a closed one, counts as no directory.
bool IsDirectoryFd(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// A name as an *at call reaches it: absolute, or under the directory handle
// (the current directory for AT_FDCWD). The name itself is not resolved: a
// call on a link acts on the link.
std::string NameAt(int dirFd, const char* name) {
    if (name == nullptr) return TargetOfFd(dirFd); // the kernel's futimens: the handle itself
    if (name[0] == '/') return name;
    std::string base;
    if (dirFd == AT_FDCWD) {
        char cwd[PATH_MAX];
        // With the current directory /tmp, "a.txt" is recorded as "/tmp/a.txt"; if the directory
        // cannot be told, as "./a.txt".
        base = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    } else {
        base = TargetOfFd(dirFd);
    }
    if (name[0] == '\0') return base; // AT_EMPTY_PATH: the handle itself
    return base + "/" + name;
}

// Means something only while Action is set; the value here is just a start.
Kind ActOn = Kind::Fsync;
bool DropArmed = false;
Kind DropKind = Kind::Fsync;

// True (once) when this call is to be dropped.
bool Dropped(Kind kind) {
    std::lock_guard<std::mutex> lock(Guard);
    // A call of another kind leaves the drop armed for a later one.
    if (!DropArmed || kind != DropKind) return false;
    DropArmed = false;
    return true;
}

// Empty when no action waits for a kind of call.
std::function<void()> Action;

bool FailArmed = false;
unsigned int FailFlags = 0;
int FailError = 0;

// True (once) when this sync_file_range is to fail.
bool Failed(unsigned int flags) {
    std::lock_guard<std::mutex> lock(Guard);
    // The call must carry all the flags asked for and may carry more: with FailFlags 4, a call
    // with flags 6 fails, while one with flags 2 passes and leaves the failure armed. FailFlags 0
    // matches any call.
    if (!FailArmed || (flags & FailFlags) != FailFlags) return false;
    FailArmed = false;
    return true;
}

// Moves only while ActAtCall is set; AtNthCall starts it again from 0.
long CallsCounted = 0;
long ActAtCall = -1;
std::function<void()> CallAction;

// Runs up to two actions ahead of a call: first the one set for a position in the sequence of
// calls, then the one set for this kind.
void Before(Kind kind) {
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(Guard);
        // The count is compared before it is raised, so position 0 is the very next call and
        // position 2 the third. Calls of all kinds that come through here count together.
        if (ActAtCall >= 0 && CallsCounted++ == ActAtCall) {
            // Disarmed before the action runs, so that file calls made by the action itself cannot
            // set it off again.
            ActAtCall = -1;
            action = std::move(CallAction);
        }
    }
    if (action) {
        // The action's own calls may change errno, which the program must find as it left it.
        int saved = errno;
        action();
        errno = saved;
        action = nullptr;
    }
    {
        // Looked at only after the counted action has run, so an action armed by that one for this
        // same kind still fires at this call.
        std::lock_guard<std::mutex> lock(Guard);
        if (!Action || kind != ActOn) return;
        // Taken out under the lock and run outside it: the action can then arm another with
        // BeforeNext, and its own calls of this kind do not start it again.
        action = std::move(Action);
        // A moved-from std::function may still hold something, so it is emptied explicitly; the
        // test above relies on that.
        Action = nullptr;
    }
    int saved = errno;
    action();
    errno = saved;
}

// The path of the create about to be made, set only around Before. An action should read it before
// creating a file itself, since that nested create sets and clears the same string.
std::string Pending;

// Before, with the file the call names, for the action to see.
void BeforeOn(Kind kind, const std::string& path) {
    {
        // The lock ends with this block because Before takes it again.
        std::lock_guard<std::mutex> lock(Guard);
        Pending = path;
    }
    Before(kind);
    std::lock_guard<std::mutex> lock(Guard);
    Pending.clear();
}

// The mode argument of an open that creates.
mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

void Keep(Call call) {
    std::lock_guard<std::mutex> lock(Guard);
    // On is looked at again under the lock, since recording may have stopped after the caller's
    // own test.
    if (On) Calls().push_back(std::move(call));
}

// Each Keep records a call that has been made and gives back its result, so
// that a wrapper can end in `return Keep...(..., next(...))`.
int KeepFd(Kind what, int fd, long value, int result, const char* note = nullptr) {
    // Leaves early so that no path is looked up when nothing is being recorded.
    if (!On) return result;
    // Looking up the path makes system calls of its own, which could overwrite the error of the
    // call being recorded.
    int saved = errno;
    // The note travels in To, so a listing shows a dropped call as "-> dropped".
    Keep(Call{what, TargetOfFd(fd), note != nullptr ? note : "", value, IsDirectoryFd(fd), result});
    errno = saved;
    return result;
}

// A call on a range of a file.
int KeepRange(Kind what, int fd, long long from, long long bytes, long value, int result,
              const char* note = nullptr) {
    if (!On) return result;
    int saved = errno;
    Call call{what, TargetOfFd(fd), note != nullptr ? note : "", value, IsDirectoryFd(fd), result};
    call.From = from;
    call.Bytes = bytes;
    Keep(std::move(call));
    errno = saved;
    return result;
}

int KeepPath(Kind what, int dirFd, const char* name, const char* to, int toDirFd, long value, int result,
             bool directory = false) {
    if (!On) return result;
    int saved = errno;
    // Runs after the real call, so the names are built from the text passed in and the file is not
    // examined: an unlinked name is already gone. That is why the caller must say whether it was a
    // directory.
    Keep(Call{what, NameAt(dirFd, name), to != nullptr ? NameAt(toDirFd, to) : "", value, directory, result});
    errno = saved;
    return result;
}

// A mount: the type and the options in To.
int KeepMount(const char* target, const std::string& options, long flags, int result) {
    if (!On) return result;
    int saved = errno;
    Keep(Call{Kind::Mount, NameAt(AT_FDCWD, target), options, flags, true, result});
    errno = saved;
    return result;
}

// A path's setxattr: the attribute's name in To.
int KeepAttribute(const char* name, const char* attribute, long flags, int result) {
    if (!On) return result;
    int saved = errno;
    Keep(Call{Kind::SetXattr, NameAt(AT_FDCWD, name), attribute, flags, false, result});
    errno = saved;
    return result;
}

// A call on a handle that a test may drop (DropNext): a dropped one reaches
// no kernel, is recorded as "dropped" and reports success.
template <typename Call>
int Droppable(Kind kind, int fd, long value, const char* note, Call call) {
    // The action comes first, so one that calls DropNext for this kind drops this very call.
    Before(kind);
    // The drop works whether or not recording is on; KeepFd returns the 0 either way.
    if (Dropped(kind)) return KeepFd(kind, fd, value, 0, "dropped");
    return KeepFd(kind, fd, value, call(), note);
}

// An open that creates is counted, recorded and open to an action; the
// others pass straight on.
template <typename Call>
int CountedOpen(int dirFd, const char* name, int flags, Call call) {
    if ((flags & O_CREAT) == 0) return call();
    // The path is worked out before the open, so that an action can learn through PendingPath
    // which name is about to be created and change what stands there.
    BeforeOn(Kind::Create, NameAt(dirFd, name));
    // A create that fails is recorded too, with its -1.
    return KeepPath(Kind::Create, dirFd, name, nullptr, AT_FDCWD, flags, call());
}

}  // namespace

// Starts an empty list; actions, drops and failures already armed stay as they are.
void Record() {
    std::lock_guard<std::mutex> lock(Guard);
    Calls().clear();
    On = true;
}

// The calls recorded so far stay readable until the next Record.
void Stop() { On = false; }

// Replaces an action still waiting, of whatever kind. It may be called from inside an action,
// because Guard is not held then.
void BeforeNext(Kind kind, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(Guard);
    ActOn = kind;
    Action = std::move(action);
}

// Disarms actions, drops and failures alike, so that one a test never reached cannot strike a
// later test. Recording and its list are not touched.
void ClearAction() {
    std::lock_guard<std::mutex> lock(Guard);
    Action = nullptr;
    DropArmed = false;
    ActAtCall = -1;
    CallAction = nullptr;
    FailArmed = false;
}

std::string PendingPath() {
    std::lock_guard<std::mutex> lock(Guard);
    return Pending;
}

// n counts from 0, and a negative n arms nothing. Opens count only when they may create, so plain
// opens for reading do not shift the position.
void AtNthCall(long n, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(Guard);
    CallsCounted = 0;
    ActAtCall = n;
    CallAction = std::move(action);
}

// The failing call returns -1 with errno set to error, and the real one is not made.
void FailNextSyncRange(unsigned int flags, int error) {
    std::lock_guard<std::mutex> lock(Guard);
    FailArmed = true;
    FailFlags = flags;
    FailError = error;
}

// Only calls on a handle that go through Droppable can use this up: after DropNext for Chmod, a
// chmod by path goes ahead and the drop waits for an fchmod. For a kind with no such call, such as
// Rename, it stays armed until it is cleared or replaced.
void DropNext(Kind kind) {
    std::lock_guard<std::mutex> lock(Guard);
    DropArmed = true;
    DropKind = kind;
}

// A copy, so the caller can walk it while further calls are being recorded.
std::vector<Call> Recorded() {
    std::lock_guard<std::mutex> lock(Guard);
    return Calls();
}

// Handles are recorded with the kernel's resolved path, so a test must resolve its own path before
// comparing the two. The file has to exist by then; otherwise the path comes back unchanged.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// "/tmp/a" gives "/tmp", "/a" gives "/" and a bare "a" gives ".".
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/tmp/a" gives "a"; a path that ends in a slash gives an empty name.
std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindName(Kind kind) {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a name here.
    switch (kind) {
        case Kind::Fsync: return "fsync";
        case Kind::Fdatasync: return "fdatasync";
        case Kind::Syncfs: return "syncfs";
        case Kind::SyncRange: return "sync_file_range";
        case Kind::Rename: return "rename";
        case Kind::Link: return "link";
        case Kind::Unlink: return "unlink";
        case Kind::Chmod: return "chmod";
        case Kind::Times: return "utimens";
        case Kind::Fadvise: return "fadvise";
        case Kind::SetXattr: return "setxattr";
        case Kind::Ioctl: return "ioctl";
        case Kind::Truncate: return "truncate";
        case Kind::Lock: return "flock";
        case Kind::Create: return "create";
        case Kind::Mount: return "mount";
    }
    return "?";
}

// One line for a call, as in "  fsync /tmp/a value 0 = 0", meant for a failed test's message.
std::string Listing(const std::vector<Call>& calls) {
    std::string text;
    for (const Call& call : calls) {
        text += std::string("  ") + KindName(call.What) + " " + call.Path;
        if (!call.To.empty()) text += " -> " + call.To;
        if (call.Directory) text += " (directory)";
        text += " value " + std::to_string(call.Value);
        // Only these two kinds are recorded with a range, written as start+length: "bytes 0+4096".
        if (call.What == Kind::SyncRange || call.What == Kind::Fadvise)
            text += " bytes " + std::to_string(call.From) + "+" + std::to_string(call.Bytes);
        text += " = " + std::to_string(call.Result) + "\n";
    }
    return text;
}

}  // namespace kernelcalls

using kernelcalls::Kind;
using kernelcalls::KeepFd;
using kernelcalls::KeepRange;
using kernelcalls::Before;
using kernelcalls::BeforeOn;
using kernelcalls::ModeOf;
using kernelcalls::NameAt;
using kernelcalls::Droppable;
using kernelcalls::CountedOpen;
using kernelcalls::KeepAttribute;
using kernelcalls::KeepPath;
using kernelcalls::Next;

extern "C" {

int fsync(int fd) {
    static auto next = Next<int (*)(int)>("fsync");
    // The real call is wrapped in a lambda so that Droppable can decide first whether to make it
    // at all.
    return Droppable(Kind::Fsync, fd, 0, nullptr, [&] { return next(fd); });
}

int fdatasync(int fd) {
    static auto next = Next<int (*)(int)>("fdatasync");
    return Droppable(Kind::Fdatasync, fd, 0, nullptr, [&] { return next(fd); });
}

// __THROW repeats the C library's own declaration, which promises no exception. An action that
// throws out of such a wrapper would therefore end the test program.
int syncfs(int fd) __THROW {
    static auto next = Next<int (*)(int)>("syncfs");
    Before(Kind::Syncfs);
    // The real call is an argument here, so it is made after Before and before KeepFd looks up the
    // path. The wrappers below use the same order.
    return KeepFd(Kind::Syncfs, fd, 0, next(fd));
}

int sync_file_range(int fd, off64_t from, off64_t bytes, unsigned int flags) {
    static auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    Before(Kind::SyncRange);
    // A call made to fail never reaches the kernel, but is recorded with -1 and the note "failed".
    if (kernelcalls::Failed(flags)) {
        int error = kernelcalls::FailError;
        KeepRange(Kind::SyncRange, fd, from, bytes, static_cast<long>(flags), -1, "failed");
        errno = error;
        return -1;
    }
    return KeepRange(Kind::SyncRange, fd, from, bytes, static_cast<long>(flags), next(fd, from, bytes, flags));
}

// The three forms of rename share one kind, so a test need not know which of them the program
// uses.
int rename(const char* from, const char* to) __THROW {
    static auto next = Next<int (*)(const char*, const char*)>("rename");
    Before(Kind::Rename);
    return KeepPath(Kind::Rename, AT_FDCWD, from, to, AT_FDCWD, 0, next(from, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) __THROW {
    static auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    Before(Kind::Rename);
    return KeepPath(Kind::Rename, fromDir, from, to, toDir, 0, next(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) __THROW {
    static auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    Before(Kind::Rename);
    // The flags go into the recorded value, which tells a rename that must not replace its target
    // from a plain one, recorded with 0.
    return KeepPath(Kind::Rename, fromDir, from, to, toDir, static_cast<long>(flags),
                    next(fromDir, from, toDir, to, flags));
}

int link(const char* from, const char* to) __THROW {
    static auto next = Next<int (*)(const char*, const char*)>("link");
    Before(Kind::Link);
    return KeepPath(Kind::Link, AT_FDCWD, from, to, AT_FDCWD, 0, next(from, to));
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) __THROW {
    static auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    Before(Kind::Link);
    return KeepPath(Kind::Link, fromDir, from, to, toDir, flags, next(fromDir, from, toDir, to, flags));
}

int unlink(const char* name) __THROW {
    static auto next = Next<int (*)(const char*)>("unlink");
    Before(Kind::Unlink);
    return KeepPath(Kind::Unlink, AT_FDCWD, name, nullptr, AT_FDCWD, 0, next(name));
}

int unlinkat(int dir, const char* name, int flags) __THROW {
    static auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    Before(Kind::Unlink);
    // With AT_REMOVEDIR this removes a directory, and the flag is the only sign of it once the
    // name is gone.
    return KeepPath(Kind::Unlink, dir, name, nullptr, AT_FDCWD, flags, next(dir, name, flags),
                    (flags & AT_REMOVEDIR) != 0);
}

int chmod(const char* name, mode_t mode) __THROW {
    static auto next = Next<int (*)(const char*, mode_t)>("chmod");
    Before(Kind::Chmod);
    // The value is listed in decimal: mode 0600 appears as 384.
    return KeepPath(Kind::Chmod, AT_FDCWD, name, nullptr, AT_FDCWD, static_cast<long>(mode), next(name, mode));
}

int fchmod(int fd, mode_t mode) __THROW {
    static auto next = Next<int (*)(int, mode_t)>("fchmod");
    return Droppable(Kind::Chmod, fd, static_cast<long>(mode), nullptr, [&] { return next(fd, mode); });
}

int fchmodat(int dir, const char* name, mode_t mode, int flags) __THROW {
    static auto next = Next<int (*)(int, const char*, mode_t, int)>("fchmodat");
    Before(Kind::Chmod);
    return KeepPath(Kind::Chmod, dir, name, nullptr, AT_FDCWD, static_cast<long>(mode),
                    next(dir, name, mode, flags));
}

int futimens(int fd, const struct timespec times[2]) __THROW {
    static auto next = Next<int (*)(int, const struct timespec*)>("futimens");
    // The times themselves are not recorded; the value is always 0.
    return Droppable(Kind::Times, fd, 0, nullptr, [&] { return next(fd, times); });
}

int utimensat(int dir, const char* name, const struct timespec times[2], int flags) __THROW {
    static auto next = Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    Before(Kind::Times);
    return KeepPath(Kind::Times, dir, name, nullptr, AT_FDCWD, 0, next(dir, name, times, flags));
}

int posix_fadvise(int fd, off_t from, off_t bytes, int advice) __THROW {
    static auto next = Next<int (*)(int, off_t, off_t, int)>("posix_fadvise");
    Before(Kind::Fadvise);
    // posix_fadvise returns the error number itself instead of -1 with errno, so a recorded result
    // other than 0 is that error. The value is the advice given.
    return KeepRange(Kind::Fadvise, fd, from, bytes, advice, next(fd, from, bytes, advice));
}

int posix_fadvise64(int fd, off64_t from, off64_t bytes, int advice) __THROW {
    static auto next = Next<int (*)(int, off64_t, off64_t, int)>("posix_fadvise64");
    Before(Kind::Fadvise);
    return KeepRange(Kind::Fadvise, fd, from, bytes, advice, next(fd, from, bytes, advice));
}

int setxattr(const char* name, const char* attribute, const void* value, size_t size, int flags) __THROW {
    static auto next = Next<int (*)(const char*, const char*, const void*, size_t, int)>("setxattr");
    Before(Kind::SetXattr);
    // The attribute's name and the flags are kept, but not the value written.
    return KeepAttribute(name, attribute, flags, next(name, attribute, value, size, flags));
}

int lsetxattr(const char* name, const char* attribute, const void* value, size_t size, int flags) __THROW {
    static auto next = Next<int (*)(const char*, const char*, const void*, size_t, int)>("lsetxattr");
    Before(Kind::SetXattr);
    return KeepAttribute(name, attribute, flags, next(name, attribute, value, size, flags));
}

int fsetxattr(int fd, const char* attribute, const void* value, size_t size, int flags) __THROW {
    static auto next = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    // The attribute's name is passed as the note; if the call is dropped, "dropped" stands in its
    // place.
    return Droppable(Kind::SetXattr, fd, flags, attribute,
                     [&] { return next(fd, attribute, value, size, flags); });
}

int ioctl(int fd, unsigned long request, ...) __THROW {
    static auto next = Next<int (*)(int, unsigned long, void*)>("ioctl");
    // Requests are not told apart here, so an action set for this kind fires at the first ioctl of
    // any sort. The request number is kept as the value.
    Before(Kind::Ioctl);
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return KeepFd(Kind::Ioctl, fd, static_cast<long>(request), next(fd, request, argument));
}

int ftruncate(int fd, off_t length) __THROW {
    static auto next = Next<int (*)(int, off_t)>("ftruncate");
    return Droppable(Kind::Truncate, fd, static_cast<long>(length), nullptr, [&] { return next(fd, length); });
}

int truncate(const char* name, off_t length) __THROW {
    static auto next = Next<int (*)(const char*, off_t)>("truncate");
    Before(Kind::Truncate);
    return KeepPath(Kind::Truncate, AT_FDCWD, name, nullptr, AT_FDCWD, static_cast<long>(length),
                    next(name, length));
}

int mount(const char* source, const char* target, const char* type, unsigned long flags, const void* data) __THROW {
    static auto next = Next<int (*)(const char*, const char*, const char*, unsigned long, const void*)>("mount");
    Before(Kind::Mount);
    // Type and options are joined by a space, and a null one counts as empty: "tmpfs" without
    // options gives "tmpfs ". The data is read as terminated text.
    std::string options = std::string(type != nullptr ? type : "") + " " +
                          (data != nullptr ? static_cast<const char*>(data) : "");
    return kernelcalls::KeepMount(target, options, static_cast<long>(flags), next(source, target, type, flags, data));
}

int flock(int fd, int operation) __THROW {
    static auto next = Next<int (*)(int, int)>("flock");
    // Runs before the lock is asked for, so an action can still take or release a competing lock
    // in time.
    Before(Kind::Lock);
    return KeepFd(Kind::Lock, fd, operation, next(fd, operation));
}

// The four opens, with and without a directory handle and in their 64-bit
// names; the mode is read only where the flags say one was passed.
#define DISKHOP_OPEN(function)                                                         \
    int function(const char* name, int flags, ...) {                                   \
        static auto next = Next<int (*)(const char*, int, ...)>(#function);           \
        va_list arguments;                                                             \
        va_start(arguments, flags);                                                    \
        mode_t mode = ModeOf(flags, arguments);                                        \
        va_end(arguments);                                                             \
        return CountedOpen(AT_FDCWD, name, flags, [&] { return next(name, flags, mode); });   \
    }
// Like the macro above, but a relative name is recorded under the directory handle it was opened
// from.
#define DISKHOP_OPENAT(function)                                                       \
    int function(int dir, const char* name, int flags, ...) {                          \
        static auto next = Next<int (*)(int, const char*, int, ...)>(#function);      \
        va_list arguments;                                                             \
        va_start(arguments, flags);                                                    \
        mode_t mode = ModeOf(flags, arguments);                                        \
        va_end(arguments);                                                             \
        return CountedOpen(dir, name, flags, [&] { return next(dir, name, flags, mode); });   \
    }

// The macro's argument is both the function defined and the name looked up, so open64 passes on to
// the library's open64 and not to open.
DISKHOP_OPEN(open)
DISKHOP_OPEN(open64)
DISKHOP_OPENAT(openat)
DISKHOP_OPENAT(openat64)

#undef DISKHOP_OPEN
#undef DISKHOP_OPENAT

}  // extern "C"
