// Reading the engine's little-endian result buffer back into records.
#pragma once

#include <cstdint>
#include <vector>

namespace glyvontest {

inline int u16(const uint8_t* p, size_t at) { return p[at] | (p[at + 1] << 8); }
inline int s16(const uint8_t* p, size_t at) { return int16_t(uint16_t(u16(p, at))); }

struct ResultChar {
    int x, y, width, height, size, doubt;
    uint16_t codes[8];
    uint16_t values[8];
};

struct ResultLine {
    int elements, indentation, spacing, feed;
};

struct Result {
    int lines = 0, distance = 0, left = 0, top = 0, width = 0, height = 0;
    std::vector<ResultLine> lineRecords;
    std::vector<ResultChar> chars;
};

inline Result parseResult(const uint8_t* b) {
    Result r;
    r.lines = u16(b, 2);
    r.distance = s16(b, 4);
    r.left = s16(b, 6);
    r.top = s16(b, 8);
    r.width = s16(b, 10);
    r.height = s16(b, 12);
    size_t total = 0;
    for (int i = 0; i < r.lines; ++i) {
        const uint8_t* l = b + 24 + 16 * size_t(i);
        r.lineRecords.push_back({u16(l, 0), s16(l, 2), s16(l, 4), l[7]});
        total += size_t(u16(l, 0));
    }
    const uint8_t* c = b + 24 + 16 * size_t(r.lines);
    for (size_t i = 0; i < total; ++i, c += 56) {
        ResultChar ch{s16(c, 0), s16(c, 2), s16(c, 4), s16(c, 6), s16(c, 12), u16(c, 16), {}, {}};
        for (int k = 0; k < 8; ++k) {
            ch.codes[k] = uint16_t(u16(c, 24 + 4 * size_t(k)));
            ch.values[k] = uint16_t(u16(c, 26 + 4 * size_t(k)));
        }
        r.chars.push_back(ch);
    }
    return r;
}

}  // namespace glyvontest
