// Host tool run after linking DISKHOP.COM: stores the CRC-32 of the file in
// the four bytes after the marker "DCHK", counting those bytes as zero (the
// same sum the program makes of itself at start-up).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.COM\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "r+b");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    // The marker the link script puts last in the image.
    size_t field = 0;
    for (size_t i = bytes.size() >= 8 ? bytes.size() - 8 : 0; i + 8 <= bytes.size(); --i) {
        if (std::memcmp(&bytes[i], "DCHK", 4) == 0) {
            field = i + 4;
            break;
        }
        if (i == 0) break;
    }
    if (field == 0) {
        std::fprintf(stderr, "%s: no checksum field\n", argv[1]);
        return 1;
    }
    for (int k = 0; k < 4; ++k) bytes[field + k] = 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    unsigned char out[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
                            static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
    std::fseek(f, static_cast<long>(field), SEEK_SET);
    std::fwrite(out, 1, 4, f);
    return std::fclose(f) == 0 ? 0 : 1;
}
