#pragma once
// Small helpers over edge arrays and their arithmetic for the size detectors.
#include <cstdint>
#include <limits>
#include <vector>

namespace Mrl::Ip::edge_arrays {

// First and last non-negative entry; -1 when there is none.
inline long firstValid(const std::vector<long>& e) {
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i] >= 0)
            return static_cast<long>(i);
    return -1;
}

inline long lastValid(const std::vector<long>& e) {
    for (size_t i = e.size(); i-- > 0;)
        if (e[i] >= 0)
            return static_cast<long>(i);
    return -1;
}

// A 128-bit value clamped to 64 bits.
inline long clamp64(__int128 v) {
    if (v > std::numeric_limits<long>::max())
        return std::numeric_limits<long>::max();
    if (v < std::numeric_limits<long>::min())
        return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

// a × b in 128 bits.
inline __int128 m128(long a, long b) { return static_cast<__int128>(a) * b; }

// a × b / c in 128 bits, clamped to 64; 0 for c = 0.
inline long mulDiv(long a, long b, long c) {
    if (c == 0)
        return 0;
    return clamp64(m128(a, b) / c);
}

} // namespace Mrl::Ip::edge_arrays
