#pragma once
// Raw MR-T4 rows made by the tests themselves, written from the layout alone: 12-bit samples as a
// bit stream filled from the least significant bit of each byte up, and duplex rows whose even
// samples are the front's and odd samples the back's, the back from its far end.
#include <cstdint>
#include <random>
#include <vector>

namespace rawtest {

inline std::vector<unsigned char> pack12(const std::vector<uint16_t>& samples) {
    std::vector<unsigned char> out((samples.size() * 12 + 7) / 8, 0);
    size_t bit = 0;
    for (uint16_t s : samples)
        for (int b = 0; b < 12; ++b, ++bit)
            if (s >> b & 1)
                out[bit / 8] = static_cast<unsigned char>(out[bit / 8] | 1 << (bit % 8));
    return out;
}

template <class T> std::vector<T> interleave(const std::vector<T>& front, const std::vector<T>& back) {
    std::vector<T> row;
    for (size_t i = 0; i < front.size(); ++i) {
        row.push_back(front[i]);
        row.push_back(back[back.size() - 1 - i]);
    }
    return row;
}

inline std::vector<uint16_t> randomSamples(size_t n, unsigned seed, uint16_t limit = 4096) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (auto& s : v)
        s = static_cast<uint16_t>(rng() % limit);
    return v;
}

} // namespace rawtest
