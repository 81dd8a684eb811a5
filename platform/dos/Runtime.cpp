// What a freestanding build asks of a runtime library: block moves and fills,
// the length of a text that is no literal (TextRef), 64-bit division for the
// 32-bit code, and the pure-virtual trap.
#include <cstddef>
#include <cstdint>

#include "platform/dos/Dos.h"

namespace {

// Shift-and-subtract division; the divisor is not 0.
uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder) {
    // RuntimeError does not return, so the loop below runs only with a real divisor.
    if (d == 0) RuntimeError(200, "division");
    uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // Brings down the next bit of n, as in long division. For 7 / 2 the last three steps make
        // r 1, 3 and 3; the two 3s each give up a 2, leaving q = 3 and r = 1.
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = r;
    return q;
}

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < n; ++i) t[i] = f[i];
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    unsigned char* t = static_cast<unsigned char*>(to);
    const unsigned char* f = static_cast<const unsigned char*>(from);
    // With overlapping blocks, each byte must be read before it is overwritten: moving down copies
    // from the front, moving up from the back.
    if (t < f) {
        for (size_t i = 0; i < n; ++i) t[i] = f[i];
    } else {
        // Counts from n to 1 and indexes with i - 1, because an unsigned i could never drop below
        // 0 to end the loop.
        for (size_t i = n; i > 0; --i) t[i - 1] = f[i - 1];
    }
    return to;
}

void* memset(void* to, int value, size_t n) {
    unsigned char* t = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<unsigned char>(value);
    return to;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

// The compiler calls this and the three functions below for 64-bit / and % in 32-bit code, so
// their names and signatures are fixed.
uint64_t __udivdi3(uint64_t n, uint64_t d) { return DivideUnsigned(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    DivideUnsigned(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
    bool negative = (n < 0) != (d < 0);
    // Negating in unsigned arithmetic keeps the most negative value valid: its magnitude, 2^63,
    // does not fit in int64_t. The quotient rounds toward zero: -7 / 2 divides 7 by 2 and negates
    // the 3.
    uint64_t q = DivideUnsigned(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
                                d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), nullptr);
    return negative ? static_cast<int64_t>(0 - q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r;
    DivideUnsigned(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
                   d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), &r);
    // The remainder takes the dividend's sign, whatever the divisor's: -7 % 2 is -1 and 7 % -2 is
    // 1.
    return n < 0 ? static_cast<int64_t>(0 - r) : static_cast<int64_t>(r);
}

void __cxa_pure_virtual() { RuntimeError(211, "pure virtual call"); }

}  // extern "C"
