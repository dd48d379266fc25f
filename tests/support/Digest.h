#pragma once
// The 64-bit FNV-1a-style digest the recorded output tables of the image tests were taken with
// (their offset is this one, not the usual basis: recorded digests depend on it).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellix::test {

inline uint64_t Digest(const uint8_t *data, size_t size) {
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ULL;
    return h;
}

inline uint64_t Digest(const std::vector<uint8_t> &bytes) { return Digest(bytes.data(), bytes.size()); }

} // namespace pellix::test
