#pragma once
// Packed 1-bit rows, the first pixel of a byte its highest bit.

#include <cstdint>
#include <cstring>

namespace brm {

// The first byte from `from` to `last` of `row` with a black pixel, or last + 1.
inline int64_t NextInkByte(const uint8_t* row, int64_t from, int64_t last) {
    while (from + 8 <= last + 1) {
        uint64_t word;
        std::memcpy(&word, row + from, sizeof word);
        if (word != 0)
            break;
        from += 8;
    }
    while (from <= last && row[from] == 0)
        ++from;
    return from;
}

} // namespace brm
