// A fuzz target's input, read front to back; past its end every byte reads as zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;

    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Copies up to `n` of the next bytes to `to`; how many there were.
    size_t Take(uint8_t* to, size_t n) {
        const size_t k = std::min(n, size - std::min(at, size));
        if (k > 0)
            std::memcpy(to, data + at, k);
        at += k;
        return k;
    }
};
