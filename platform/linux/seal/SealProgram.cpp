// The step after linking: writes the checksum of the executable into its
// seal field (see ProgramSeal.h).
//   diskhop_seal FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/linux/seal/ProgramSeal.h"

// Loads the whole executable, insists on a single marker, sums the image and overwrites just the
// eight bytes behind the marker, so a failed check leaves the file untouched.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: diskhop_seal FILE\n", stderr);
        return 2;
    }
    std::vector<unsigned char> image;
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "diskhop_seal: cannot read %s\n", argv[1]);
            return 1;
        }
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const unsigned char* marker = reinterpret_cast<const unsigned char*>(DISKHOP_SEAL_MARKER);
    int markers = programseal::CountMarkers(image, marker);
    // FindMarker takes the first match, so a second marker could put the sum in the wrong place.
    if (markers != 1) {
        std::fprintf(stderr, "diskhop_seal: %s holds %d seal fields, not one\n", argv[1], markers);
        return 1;
    }
    size_t fieldAt = static_cast<size_t>(programseal::FindMarker(image, marker));
    uint64_t sum = 0;
    // The sum field counts as zero here, so sealing a sealed file again gives the same sum.
    if (!programseal::SumImage(image, fieldAt, sum)) {
        std::fprintf(stderr, "diskhop_seal: %s is not a 64-bit ELF executable\n", argv[1]);
        return 1;
    }
    unsigned char bytes[programseal::SumSize];
    // Lowest byte first, as Read expects: 0x0102 becomes 02 01 and six zeros.
    for (size_t i = 0; i < programseal::SumSize; ++i) bytes[i] = static_cast<unsigned char>(sum >> (8 * i));
    // Without in, opening for out would truncate the executable.
    std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(fieldAt + programseal::MarkerSize));
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    out.close();
    // Tested after close, so a failed open, seek, write or flush all end here.
    if (!out) {
        std::fprintf(stderr, "diskhop_seal: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
