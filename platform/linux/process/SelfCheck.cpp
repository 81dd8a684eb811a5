// The start-up check that the program file is the one the build sealed.
#include <fstream>
#include <iterator>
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
    std::vector<unsigned char> image;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return ProgramFileState::Unreadable;
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return ProgramFileState::Unreadable;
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
