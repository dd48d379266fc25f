#pragma once
// Bit order within bytes: a vector movemask gives pixel i in bit i, a bilevel line holds pixel i in
// bit 7 - i.
#include <cstdint>

namespace Mrl::detail {

struct ReversedBits {
    unsigned char v[256];
    constexpr ReversedBits() : v() {
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    v[i] = static_cast<unsigned char>(v[i] | (0x80 >> b));
    }
};
inline constexpr ReversedBits kReversedBits;

// Sixteen pixels of a movemask as two bytes of a bilevel line.
inline void storeMaskBits(unsigned char* out, unsigned mask) {
    out[0] = kReversedBits.v[mask & 0xFF];
    out[1] = kReversedBits.v[(mask >> 8) & 0xFF];
}

} // namespace Mrl::detail
