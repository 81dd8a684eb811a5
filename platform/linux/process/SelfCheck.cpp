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
namespace {

// Appends the file's bytes to `image` until it holds `bytes` of them or the
// file ends; false on a read error.
bool ReadUpTo(int fd, size_t bytes, std::vector<unsigned char>& image) {
    size_t length = image.size();
    image.resize(bytes);
    while (length < bytes) {
        ssize_t n = pread(fd, image.data() + length, bytes - length, static_cast<off_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    image.resize(length);
    return true;
}

// Where the last segment the loader maps ends in the file, from the ELF and
// program headers at the image's start; 0 when they are not all there.
size_t LoadedEnd(const std::vector<unsigned char>& image) {
    if (image.size() < 64) return 0;
    uint64_t phoff = programseal::Read(image, 0x20, 8);
    uint64_t phentsize = programseal::Read(image, 0x36, 2);
    uint64_t phnum = programseal::Read(image, 0x38, 2);
    if (phentsize < 56 || phoff > image.size() || phnum * phentsize > image.size() - phoff) return 0;
    uint64_t end = 0;
    for (uint64_t i = 0; i < phnum; ++i) {
        size_t header = static_cast<size_t>(phoff + i * phentsize);
        if (programseal::Read(image, header, 4) != 1) continue; // PT_LOAD only
        uint64_t segmentEnd = programseal::Read(image, header + 8, 8) + programseal::Read(image, header + 32, 8);
        if (segmentEnd > end) end = segmentEnd;
    }
    return end > (uint64_t{1} << 31) ? 0 : static_cast<size_t>(end);
}

}  // namespace

ProgramFileState CheckProgramFile(const char* path) {
    // The seal covers what the loader maps, and the seal field lies there:
    // the file is read through its last loaded segment only, not the
    // debugging information after it (most of the file), since this is part
    // of every start-up. Headers that do not say where that is: all of it.
    std::vector<unsigned char> image;
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return ProgramFileState::Unreadable;
        bool read = ReadUpTo(fd, 64 << 10, image);
        size_t end = read ? LoadedEnd(image) : 0;
        if (read && end == 0) {
            struct stat info;
            read = fstat(fd, &info) == 0 && ReadUpTo(fd, static_cast<size_t>(info.st_size) + 1, image);
        } else if (read && end > image.size()) {
            read = ReadUpTo(fd, end, image);
        }
        close(fd);
        if (!read) return ProgramFileState::Unreadable;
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
