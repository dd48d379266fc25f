#pragma once
// Small packed 1-bit images for the filter tests.
#include "MrlIp/MrlIp.h"

#include <string>
#include <vector>

struct Bits {
    long w = 0, h = 0, sync = 0;
    std::vector<unsigned char> px;
    Bits() = default;
    Bits(long width, long height, long padding = 0) : w(width), h(height), sync((width + 7) / 8 + padding) {
        px.assign(static_cast<size_t>(sync * h), 0);
    }
    // Rows of 'X' (set) and '.' (clear).
    static Bits from(const std::vector<std::string>& rows) {
        Bits b(static_cast<long>(rows[0].size()), static_cast<long>(rows.size()));
        for (long y = 0; y < b.h; ++y)
            for (long x = 0; x < b.w; ++x)
                b.set(x, y, rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == 'X');
        return b;
    }
    bool get(long x, long y) const { return (px[static_cast<size_t>(y * sync + x / 8)] >> (7 - x % 8)) & 1; }
    void set(long x, long y, bool v) {
        unsigned char& b = px[static_cast<size_t>(y * sync + x / 8)];
        const unsigned char m = static_cast<unsigned char>(0x80 >> (x % 8));
        b = v ? static_cast<unsigned char>(b | m) : static_cast<unsigned char>(b & ~m);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> r;
        for (long y = 0; y < h; ++y) {
            std::string s;
            for (long x = 0; x < w; ++x)
                s += get(x, y) ? 'X' : '.';
            r.push_back(s);
        }
        return r;
    }
    tagMRLIMAGEINFO desc(long firstLine = 0, long lines = -1) {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = px.data() + firstLine * sync;
        d.lWidth = w;
        d.lHeight = lines < 0 ? h - firstLine : lines;
        d.lSync = sync;
        d.tImageSize = static_cast<uint64_t>(d.lHeight * sync);
        d.lBps = 1;
        d.lSpp = 1;
        d.lXResolution = d.lYResolution = 300;
        return d;
    }
};
