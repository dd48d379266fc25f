#pragma once
// One-bit bitmap files as a client hands them to the endorser: a 40- or 12-byte header, a two-entry
// palette, rows padded to 4 bytes, bottom row first.

#include <cstdint>
#include <cstring>
#include <vector>

namespace keldb {

inline void Put(std::vector<uint8_t>& data, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        data[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// `ink(row, column)` marks the dots; ink is a clear bit.
template <typename Ink>
std::vector<uint8_t> OneBitBmp(int width, int height, bool coreHeader, Ink ink) {
    const size_t stride = (size_t(width) + 31) / 32 * 4;
    const size_t rows = coreHeader ? 32 : 62;
    std::vector<uint8_t> data(rows + stride * size_t(height), 0xFF);
    std::memset(data.data(), 0, rows);
    data[0] = 'B';
    data[1] = 'M';
    Put(data, 2, uint32_t(data.size()), 4);
    Put(data, 10, uint32_t(rows), 4);
    if (coreHeader) {
        Put(data, 14, 12, 4);
        Put(data, 18, uint32_t(width), 2);
        Put(data, 20, uint32_t(height), 2);
        Put(data, 22, 1, 2);
        Put(data, 24, 1, 2);
    } else {
        Put(data, 14, 40, 4);
        Put(data, 18, uint32_t(width), 4);
        Put(data, 22, uint32_t(height), 4);
        Put(data, 26, 1, 2);
        Put(data, 28, 1, 2);
    }
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (ink(r, c))
                data[rows + size_t(r) * stride + size_t(c / 8)] &= uint8_t(~(0x80u >> (c % 8)));
    return data;
}

} // namespace keldb
