/*
 * Maps between code page 437 and Unicode through one table for the codes from 128 up, indexed in
 * one direction and searched in the other. Codes below 128 stand for themselves, except where a
 * screen glyph is wanted. The string conversions go one character at a time through UTF-8: towards
 * code page 437 the first failure ends the conversion, while towards UTF-8 every byte has a
 * character, so nothing can fail.
 */
#include "platform/linux/CodePage.h"

namespace host {
namespace {

// Codes 128 to 255.
constexpr char32_t UpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The PC's symbols for codes 0 to 31.
constexpr char32_t ControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

}  // namespace

char32_t Cp437Glyph(uint8_t code) {
    if (code < 32) return ControlGlyphs[code];
    if (code == 127) return 0x2302;
    if (code < 128) return code;
    return UpperHalf[code - 128];
}

char32_t Cp437ToUnicode(uint8_t code) {
    return code < 128 ? code : UpperHalf[code - 128];
}

// The glyphs of codes 0 to 31 and 127 are not searched, so 0x263A gives false although
// Cp437Glyph(1) returns it. On false, `code` is left as it was.
bool UnicodeToCp437(char32_t ch, uint8_t& code) {
    if (ch < 128) {
        code = static_cast<uint8_t>(ch);
        return true;
    }
    // The index of the match is the code less 128: 0x00E9 stands at index 2 and gives 130.
    for (int i = 0; i < 128; ++i) {
        if (UpperHalf[i] == ch) {
            code = static_cast<uint8_t>(128 + i);
            return true;
        }
    }
    return false;
}

std::string Utf8Of(char32_t ch) {
    std::string out;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        // 0x00E9 becomes C3 A9: the top bits, 3, go into the lead byte and the low six, 0x29, into
        // the next.
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

// The caller must make sure that `i` is inside the text, since the lead byte is read unchecked.
bool NextUtf8Character(const std::string& text, size_t& i, char32_t& ch) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // A stray continuation byte, or a sequence cut off by the end of the text, is refused before
    // any byte past the end is read.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return false;
    }
    // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three further bytes.
    ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        // Only the lead is skipped, so the byte that broke the sequence can still start a
        // character of its own. `ch` may hold a partial value here.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        ch = (ch << 6) | (next & 0x3F);
    }
    i += extra + 1;
    return true;
}

// On false, `cp437` holds just the characters before the failure. It is cleared first, so it must
// not be the same string as `utf8`.
bool Utf8ToCp437(const std::string& utf8, std::string& cp437) {
    cp437.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t ch = 0;
        uint8_t code = 0;
        if (!NextUtf8Character(utf8, i, ch) || !UnicodeToCp437(ch, code)) return false;
        cp437 += static_cast<char>(code);
    }
    return true;
}

std::string Cp437ToUtf8(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) out += Utf8Of(Cp437ToUnicode(c));
    return out;
}

}  // namespace host
