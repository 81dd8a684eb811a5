// The seal of the program file: a checksum of the executable stored in the
// executable itself. A step after linking (seal/SealProgram.cpp) writes it;
// at start-up the program sums its own file again and compares.
//
// The seal field is 16 marker bytes followed by the 8-byte sum (little
// endian). The sum is FNV-1a (64 bit) over every byte that the loader maps
// (the file ranges of the PT_LOAD segments, in program-header order), with
// the sum field itself and the ELF header's section-table fields counted as
// zero. Section tables, symbols and debug information are not loaded, so
// strip leaves the seal valid; any change to code or data breaks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// 16 bytes; they stand exactly once in a sealed executable.
#define DISKHOP_SEAL_MARKER "\x7f" "DiskHopSealV1\x01\x02"

namespace programseal {

constexpr size_t MarkerSize = 16;
constexpr size_t SumSize = 8;
constexpr size_t FieldSize = MarkerSize + SumSize;

inline uint64_t Read(const std::vector<unsigned char>& image, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = value << 8 | image[at + i];
    return value;
}

// Whether a whole seal field, marker first, starts at `at`.
inline bool MarkerAt(const std::vector<unsigned char>& image, size_t at, const unsigned char* marker) {
    return at + FieldSize <= image.size() && image[at] == marker[0] && std::memcmp(&image[at], marker, MarkerSize) == 0;
}

// Offset of the first marker in the image, or -1.
inline long FindMarker(const std::vector<unsigned char>& image, const unsigned char* marker) {
    if (image.size() < FieldSize) return -1;
    // memmem: the program file is searched at every start-up.
    const void* found = memmem(image.data(), image.size() - SumSize, marker, MarkerSize);
    return found == nullptr ? -1 : static_cast<long>(static_cast<const unsigned char*>(found) - image.data());
}

// How many markers the image holds (the sealing step wants exactly one).
inline int CountMarkers(const std::vector<unsigned char>& image, const unsigned char* marker) {
    int count = 0;
    for (size_t at = 0; at + FieldSize <= image.size(); ++at)
        if (MarkerAt(image, at, marker)) ++count;
    return count;
}

// The sum of a 64-bit little-endian ELF image whose seal field starts at
// fieldAt; false when the image is not such a file or a segment lies outside
// it. Never 0, so that an unsealed field (all zero) never matches.
inline bool SumImage(const std::vector<unsigned char>& image, size_t fieldAt, uint64_t& sum) {
    if (image.size() < 64 || std::memcmp(image.data(), "\x7f" "ELF", 4) != 0 || image[4] != 2 || image[5] != 1)
        return false;
    uint64_t phoff = Read(image, 0x20, 8);
    uint64_t phentsize = Read(image, 0x36, 2);
    uint64_t phnum = Read(image, 0x38, 2);
    if (phentsize < 56 || phoff > image.size() || phnum * phentsize > image.size() - phoff) return false;
    size_t sumAt = fieldAt + MarkerSize;
    uint64_t hash = 0xcbf29ce484222325ULL;
    bool anyLoad = false;
    for (uint64_t i = 0; i < phnum; ++i) {
        size_t header = static_cast<size_t>(phoff + i * phentsize);
        if (Read(image, header, 4) != 1) continue;  // PT_LOAD only
        uint64_t offset = Read(image, header + 8, 8);
        uint64_t size = Read(image, header + 32, 8);
        if (offset > image.size() || size > image.size() - offset) return false;
        anyLoad = true;
        for (size_t at = static_cast<size_t>(offset); at < offset + size; ++at) {
            bool zero = (at >= sumAt && at < sumAt + SumSize) || (at >= 0x28 && at < 0x30) || (at >= 0x3A && at < 0x40);
            hash = (hash ^ (zero ? 0 : image[at])) * 0x100000001b3ULL;
        }
    }
    if (!anyLoad) return false;
    sum = hash == 0 ? 1 : hash;
    return true;
}

}  // namespace programseal
