// The start-up check that the program file is the one the build sealed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/linux/process/Process.h"
#include "platform/linux/seal/ProgramSeal.h"

// The seal field: the marker, then the sum the build writes after linking.
// Volatile, so that the marker is read from this one place and never copied
// into the code, where a second copy would confuse the search for it.
extern const volatile unsigned char DiskHopSealField[programseal::FieldSize];
__attribute__((used)) const volatile unsigned char DiskHopSealField[programseal::FieldSize] = DISKHOP_SEAL_MARKER;

namespace host {

ProgramFileState CheckProgramFile(const char* path) {
    // Read whole in as few calls as the file allows: the file is several
    // megabytes with its debugging information, and this is part of every
    // start-up.
    std::vector<unsigned char> image;
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return ProgramFileState::Unreadable;
        struct stat info;
        size_t length = 0;
        bool failed = fstat(fd, &info) != 0;
        if (!failed) image.resize(static_cast<size_t>(info.st_size) + 1);
        while (!failed) {
            // One byte more room than the size said, so that the end is seen.
            if (length == image.size()) image.resize(image.size() * 2);
            ssize_t n = read(fd, image.data() + length, image.size() - length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            length += static_cast<size_t>(n);
        }
        close(fd);
        if (failed) return ProgramFileState::Unreadable;
        image.resize(length);
    }
    unsigned char marker[programseal::MarkerSize];
    for (size_t i = 0; i < programseal::MarkerSize; ++i) marker[i] = DiskHopSealField[i];
    long fieldAt = programseal::FindMarker(image, marker);
    if (fieldAt < 0) return ProgramFileState::Damaged;
    uint64_t sum = 0;
    if (!programseal::SumImage(image, static_cast<size_t>(fieldAt), sum)) return ProgramFileState::Damaged;
    uint64_t stored = programseal::Read(image, static_cast<size_t>(fieldAt) + programseal::MarkerSize, programseal::SumSize);
    return stored == sum ? ProgramFileState::Whole : ProgramFileState::Damaged;
}

}  // namespace host
