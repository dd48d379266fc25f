// Distance measures, the rough code and the heap selection of the classifiers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GlyvonRec.h"

CityBlockFn city_block_dist = rec_kernels().cityBlock;
ProjectionFn projection_dist = modified_projection_distance;

namespace {
constexpr int kAxisBlock = 64;
const ProjectionSumsFn projection_sums_fast = rec_kernels().projectionSums;

// The sums of x - m against the axes, a block of axes at a time; each block's sums go to `axis`.
template <typename Axis>
int32_t projectionSums(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n, int32_t* work,
                       Axis axis) {
    uint32_t sums[kAxisBlock + 1];
    uint32_t squares = 0;
    for (int first = 0; first < k || first == 0; first += kAxisBlock) {
        const int count = k - first < kAxisBlock ? k - first : kAxisBlock;
        const int16_t* block = axes + size_t(first) * size_t(n);
        if (!rec_kernels().projectionSums(x, m, block, count, n, work, sums))
            projection_sums_portable(x, m, block, count, n, work, sums);
        squares = sums[0];
        for (int j = 0; j < count; ++j) axis(first + j, int32_t(sums[j + 1]) / 1024);
    }
    return int32_t(squares);
}
} // namespace

int32_t modified_projection_distance(const int16_t* x, const int16_t* m, const int16_t* axes,
                                     const int16_t* weights, int k, int n, int32_t* work) {
    uint32_t b = 0;
    const int32_t squares = projectionSums(x, m, axes, k, n, work, [&](int j, int32_t tj) {
        const uint32_t u = (uint32_t(tj) * uint32_t(tj)) >> 10;
        b += uint32_t(int32_t(weights[j])) * u;
    });
    return (squares >> 10) - (int32_t(b) >> 10);
}

int32_t projection_distance_first(const int16_t* x, const int16_t* ref, const int16_t* axes, int k, int n,
                                  int32_t* work) {
    uint32_t projected = 0;
    if (k <= kAxisBlock) {
        // One block of axes: the sums in one call of the processor's form.
        uint32_t sums[kAxisBlock + 1];
        if (!projection_sums_fast(x, ref, axes, k, n, work, sums)) projection_sums_portable(x, ref, axes, k, n, work, sums);
        for (int j = 0; j < k; ++j) {
            const int32_t tj = int32_t(sums[j + 1]) / 1024;
            projected += uint32_t(tj) * uint32_t(tj);
        }
        return int32_t(sums[0]) / 1024 - int32_t(projected) / 1600;
    }
    const int32_t squares =
        projectionSums(x, ref, axes, k, n, work, [&](int, int32_t tj) { projected += uint32_t(tj) * uint32_t(tj); });
    return squares / 1024 - int32_t(projected) / 1600;
}

float mqdf_distance(const float* x, const float* mean, const float* axes, const float*, int k, int n, float a,
                    float b, float c) {
    double r1 = 0;
    for (int i = n - 1; i >= 0; --i) {
        double d = double(x[i] - mean[i]);
        r1 += d * d;
    }
    double r2 = 0;
    for (int j = 0; j < k; ++j) {
        double p = 0;
        for (int i = 0; i < n; ++i) p += double((x[i] - mean[i]) * axes[j * n + i]);
        r2 += p * p;
    }
    return float(double(c) + double(a) * std::log((r1 - r2) * double(b) + 1.0));
}

float mqdf_distance_V4(const float* x, const float* mean, const float* lambda, const float* axes, int n,
                       int k, float sigma, float a, float b) {
    const double s = double(b) * double(sigma), h = s / double(a);
    double L = 0;
    for (int i = 0; i < k; ++i) L += std::log(double(lambda[i]) + h);
    double r1 = 0;
    for (int i = 0; i < n; ++i) {
        const double d = double(x[i] - mean[i]);
        r1 += d * d;
    }
    double r2 = 0;
    for (int j = 0; j < k; ++j) {
        double p = 0;
        const float* axis = axes + size_t(j) * size_t(n);
        for (int i = 0; i < n; ++i) p += double(x[i] - mean[i]) * double(axis[i]);
        r2 += double(lambda[j]) / (h + double(lambda[j])) * p * p;
    }
    return float(L + std::log((r1 - r2) / s + 1.0) * (double(a) + double(n) + double(b) - 1.0));
}

uint16_t numrecog_distance(const uint16_t* x, const int16_t* block, const int16_t*, const uint16_t*, int16_t scale,
                           int16_t offset, int k, int n) {
    int32_t diff[64];
    int64_t e0 = 0;
    for (int i = 0; i < n && i < 64; ++i) {
        diff[i] = int32_t(x[i] >> 2) - block[i];
        e0 += int64_t(diff[i]) * diff[i];
    }
    const int16_t* axis = block + n;
    auto weights = reinterpret_cast<const uint16_t*>(block + n + k * n);
    int64_t s = 0;
    for (int j = 0; j < k; ++j, axis += n) {
        int64_t dot = 0;
        for (int i = 0; i < n; ++i) dot += int64_t(axis[i]) * diff[i];
        uint32_t e = uint32_t(std::llabs(int64_t(int32_t(uint32_t(dot)))));
        uint64_t h = e >> 11, l = e & 2047;
        auto ep = uint32_t(h * h + ((h * l) >> 10));
        uint32_t w = weights[j];
        s += int64_t(((ep & 65535u) * w) >> 16) + int64_t(((ep >> 16) & 32767u) * w);
    }
    int32_t sum = int32_t(uint32_t(s)) >> 2;
    int32_t d = int32_t(uint32_t(e0) - uint32_t(sum)); // 32-bit arithmetic, wrapping
    int64_t scaled = ((int64_t(d & 65535) * scale) >> 16) + int64_t((d >> 16) & 32767) * scale;
    auto sc = int32_t(uint32_t(scaled)) >> 4;
    return uint16_t((uint32_t(sc + offset) >> 4) + 32768u);
}

uint32_t ocr_get_code(const int16_t* x, const int16_t* reference) {
    uint32_t code = 0;
    for (int f = 0; f < 8; ++f) {
        int level = (int32_t(x[f]) - reference[f] + 1600) / 800;
        level = level < 0 ? 0 : level > 3 ? 3 : level;
        code |= 1u << (4 * f + level);
    }
    return code;
}

namespace {
// Heap stored back to front: node q (from 1) is position m - q.
void siftMin(RecCandidate* list, int m, int size, int q, RecCandidate elem) {
    auto node = [&](int n) -> RecCandidate& { return list[m - n]; };
    while (2 * q <= size) {
        int c = 2 * q;
        // The smaller child, chosen without a branch; a missing right child compares with itself.
        const int right = c + 1 <= size ? c + 1 : c;
        c += int(node(right).distance < node(c).distance);
        if (node(c).distance < elem.distance) {
            node(q) = node(c);
            q = c;
        } else {
            break;
        }
    }
    node(q) = elem;
}
} // namespace

void hsort_min_select(RecCandidate* list, int m, int k) {
    if (m < 1) return;
    for (int q = m / 2; q >= 1; --q) siftMin(list, m, m, q, list[m - q]);
    for (int p = 0; p < k && p < m; ++p) {
        RecCandidate saved = list[p];
        list[p] = list[m - 1];
        if (m - p - 1 >= 1) siftMin(list, m, m - p - 1, 1, saved);
    }
}

namespace {
void siftMax(float* scores, RecCandidate* list, int m, int size, int q, float score, RecCandidate elem) {
    auto at = [&](int n) { return m - n; };
    while (2 * q <= size) {
        int c = 2 * q;
        if (c + 1 <= size && scores[at(c + 1)] > scores[at(c)]) ++c;
        if (scores[at(c)] > score) {
            scores[at(q)] = scores[at(c)];
            list[at(q)] = list[at(c)];
            q = c;
        } else {
            break;
        }
    }
    scores[at(q)] = score;
    list[at(q)] = elem;
}
} // namespace

void hsort_mn(RecObj* rec, int m, int k) {
    if (!rec) return;
    const int held = int(std::min(rec->hw_keys.size() / 3, rec->candidates.size()));
    hsort_mn_EX(rec->hw_keys.data(), rec->candidates.data(), std::min(m, held), k);
}

void hsort_mn_EX(float* scores, RecCandidate* list, int m, int k) {
    if (m < 1) return;
    for (int q = m / 2; q >= 1; --q) siftMax(scores, list, m, m, q, scores[m - q], list[m - q]);
    for (int p = 0; p < k && p < m; ++p) {
        const float savedScore = scores[p];
        const RecCandidate saved = list[p];
        scores[p] = scores[m - 1];
        list[p] = list[m - 1];
        if (m - p - 1 >= 1) siftMax(scores, list, m, m - p - 1, 1, savedScore, saved);
    }
}
