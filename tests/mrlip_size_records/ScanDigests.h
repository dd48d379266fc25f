#pragma once
// What the size detectors' digest tests share: an FNV-1a digest of values, the vector levels this
// processor offers, and a guard that forces one for a scope. PELLIX_PRINT_SIZE_DIGESTS=1 asks the
// tests to print the digests they find.
#include "SizeScan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace sizedigests {

// FNV-1a over the values' bytes.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void add(int64_t v) { bytes(&v, sizeof v); }
    void add(const int64_t* v, int64_t n) { bytes(v, static_cast<size_t>(n) * sizeof *v); }
    void add(const std::vector<int64_t>& v) {
        add(static_cast<int64_t>(v.size()));
        bytes(v.data(), v.size() * sizeof(int64_t));
    }
};

inline bool printing() {
    const char* e = std::getenv("PELLIX_PRINT_SIZE_DIGESTS");
    return e != nullptr && *e == '1';
}

// The vector levels this processor offers: plain, then SSE2, then AVX2.
inline std::vector<int> levels() {
    std::vector<int> l{0};
    for (int level : {1, 2})
        if (Mrl::Ip::sizeScanLevelOffered(level))
            l.push_back(level);
    return l;
}

struct LevelGuard {
    explicit LevelGuard(int level) { Mrl::Ip::forceSizeScanLevelForTesting(level); }
    ~LevelGuard() { Mrl::Ip::forceSizeScanLevelForTesting(-1); }
};

} // namespace sizedigests
