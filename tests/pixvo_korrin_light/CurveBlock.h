#pragma once
// Builds light-curve blocks entry by entry, little-endian as the scanner stores them.
#include <algorithm>
#include <cstdint>
#include <vector>

struct CurveEntry {
    uint16_t headerSize = 34;
    uint16_t side = 0;
    uint16_t planes = 1;
    uint16_t bits = 16;
    uint32_t divisor = 1000;
    uint32_t planeBytes = 0; // 0: values x bytes per value
    uint16_t resolution = 300;
    uint16_t layout = 1;
    uint32_t flags = 1;
    uint8_t special = 0;
    uint8_t emphasis = 0;
    std::vector<uint32_t> values; // planes x K, plane by plane
    long totalBytes = -1;          // -1: what the values take
    long valueCount = -1;          // -1: values / planes
};

class CurveBlock {
public:
    explicit CurveBlock(uint32_t stamp = 1) : m_bytes(524288, 0) { put32(0, stamp); }
    void add(const CurveEntry& e) {
        const uint32_t step = e.bits / 8;
        const uint32_t K = e.valueCount >= 0 ? uint32_t(e.valueCount) : uint32_t(e.values.size() / std::max<uint16_t>(e.planes, 1));
        const uint32_t planeBytes = e.planeBytes ? e.planeBytes : K * step;
        const uint32_t stored = e.planes == 3 ? 3 * planeBytes : K * step;
        const uint32_t total = e.totalBytes >= 0 ? uint32_t(e.totalBytes) : stored;
        size_t h = m_at;
        put16(h, e.headerSize);
        put16(h + 2, e.side);
        put16(h + 4, e.planes);
        put16(h + 6, e.bits);
        put32(h + 8, e.divisor);
        put32(h + 12, K);
        put32(h + 16, planeBytes);
        put32(h + 20, total);
        put16(h + 24, e.resolution);
        put16(h + 26, e.layout);
        put32(h + 28, e.flags);
        if (e.headerSize > 32)
            m_bytes[h + 32] = e.special;
        if (e.headerSize > 33)
            m_bytes[h + 33] = e.emphasis;
        const size_t v = h + e.headerSize;
        const uint32_t planes = e.planes == 3 ? 3 : 1;
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t j = 0; j < K && p * K + j < e.values.size(); ++j) {
                const size_t at = v + p * planeBytes + j * step;
                if (at + step <= m_bytes.size())
                    putN(at, e.values[p * K + j], step);
            }
        m_at = v + total;
        ++m_count;
        put32(8, m_count);
    }
    void setCount(uint32_t count) { put32(8, count); }
    std::vector<unsigned char>& bytes() { return m_bytes; }

private:
    void put16(size_t at, uint32_t v) { putN(at, v, 2); }
    void put32(size_t at, uint32_t v) { putN(at, v, 4); }
    void putN(size_t at, uint32_t v, uint32_t n) {
        for (uint32_t i = 0; i < n && at + i < m_bytes.size(); ++i)
            m_bytes[at + i] = uint8_t(v >> (8 * i));
    }
    std::vector<unsigned char> m_bytes;
    size_t m_at = 12;
    uint32_t m_count = 0;
};
