// Adaptive-region binarisation: block classification, code correction, smoothing, mixing and the
// interpolated threshold surface; and the edge-extraction method over the same block measures.
#include "BinalizeMethods.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace Mrl::detail {

namespace {

constexpr unsigned char kFlat = 0x0, kModerate = 0x7, kStrong = 0xF, kTextureContrast = 0xC, kTexture = 0xE,
                        kFlatNearEdge = 0x9, kTextureNearEdge = 0xB;

// Bit order of a byte reversed: the vector compare gives pixel i in bit i, the line wants bit 7 - i.
struct ReversedBits {
    unsigned char v[256];
    constexpr ReversedBits() : v() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            v[i] = static_cast<unsigned char>(r);
        }
    }
};
constexpr ReversedBits kReversed;

int32_t param(int64_t v, int64_t lowMul, int64_t lowAdd, int64_t highMul, int64_t highAdd) {
    return static_cast<int32_t>(v <= 128 ? lowMul * v / 127 + lowAdd : highMul * v / 127 + highAdd);
}

uint32_t limit(int32_t p) { return static_cast<uint32_t>(p) * 8u; }

// Sums and extremes of the 4 by 4 cells of a strip; a window of the block grid is four cells.
struct Cells {
    long cols = 0, rows = 0;
    std::vector<uint32_t> sum, inner, right, below; // inner: the 24 differences inside the cell
    std::vector<unsigned char> mn, mx;

    void measure(const unsigned char* p, long sync, long width, long height, long cx, long cy, bool diffs,
                 bool vector) {
        cols = cx;
        rows = cy;
        const size_t n = static_cast<size_t>(cx * cy);
        sum.resize(n);
        mn.resize(n);
        mx.resize(n);
        if (diffs) {
            inner.resize(n);
            right.resize(n);
            below.resize(n);
        }
        for (long j = 0; j < cy; ++j) {
            long k = 0;
            if (vector)
                k = measureRow(p, sync, width, height, j, cx, diffs);
            for (; k < cx; ++k) {
                const size_t i = static_cast<size_t>(j * cx + k);
                uint32_t s = 0, in = 0, r = 0, b = 0;
                unsigned char lo = 255, hi = 0;
                for (long y = 0; y < 4; ++y) {
                    const unsigned char* row = p + (4 * j + y) * sync + 4 * k;
                    for (long x = 0; x < 4; ++x) {
                        s += row[x];
                        lo = std::min(lo, row[x]);
                        hi = std::max(hi, row[x]);
                    }
                    if (diffs) {
                        for (long x = 0; x < 3; ++x)
                            in += static_cast<uint32_t>(std::abs(row[x + 1] - row[x]));
                        if (4 * k + 4 < width)
                            r += static_cast<uint32_t>(std::abs(row[4] - row[3]));
                        if (y < 3)
                            for (long x = 0; x < 4; ++x)
                                in += static_cast<uint32_t>(std::abs(row[sync + x] - row[x]));
                        else if (4 * j + 4 < height)
                            for (long x = 0; x < 4; ++x)
                                b += static_cast<uint32_t>(std::abs(row[sync + x] - row[x]));
                    }
                }
                sum[i] = s;
                mn[i] = lo;
                mx[i] = hi;
                if (diffs) {
                    inner[i] = in;
                    right[i] = r;
                    below[i] = b;
                }
            }
        }
    }
    // Four cells at a time, as long as the loads stay inside the lines; the cells done.
    long measureRow(const unsigned char* p, long sync, long width, long height, long j, long cx, bool diffs) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low4 = _mm_set1_epi64x(0x00000000FFFFFFFFLL);
        const __m128i high4 = _mm_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ULL));
        const __m128i first3 = _mm_set1_epi32(0x00FFFFFF);
        const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        auto absdiff = [](__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); };
        const __m128i innerLow = _mm_and_si128(first3, low4), innerHigh = _mm_and_si128(first3, high4);
        const __m128i rightLow = _mm_and_si128(fourth, low4), rightHigh = _mm_and_si128(fourth, high4);
        // Sums of the 4-byte groups: the low-mask sums hold groups 0 and 2, the high-mask ones 1 and 3.
        auto sad = [&](__m128i v, __m128i mask) { return _mm_sad_epu8(_mm_and_si128(v, mask), zero); };
        auto unpack = [](__m128i lo, __m128i hi, uint32_t out[4]) {
            out[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(lo));
            out[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(hi));
            out[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(lo, 8)));
            out[3] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(hi, 8)));
        };
        const bool nextRow = 4 * j + 4 < height;
        long k = 0;
        // A row's horizontal differences read one byte past the four cells.
        for (; 4 * k + 16 + (diffs ? 1 : 0) <= width && k + 4 <= cx; k += 4) {
            const unsigned char* base = p + 4 * j * sync + 4 * k;
            __m128i lo = _mm_set1_epi8(static_cast<char>(0xFF)), hi = zero;
            __m128i sumLo = zero, sumHi = zero, inLo = zero, inHi = zero, rLo = zero, rHi = zero, bLo = zero, bHi = zero;
            for (long y = 0; y < 4; ++y) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + y * sync));
                lo = _mm_min_epu8(lo, v);
                hi = _mm_max_epu8(hi, v);
                sumLo = _mm_add_epi64(sumLo, sad(v, low4));
                sumHi = _mm_add_epi64(sumHi, sad(v, high4));
                if (!diffs)
                    continue;
                const __m128i h = absdiff(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + y * sync + 1)));
                inLo = _mm_add_epi64(inLo, sad(h, innerLow));
                inHi = _mm_add_epi64(inHi, sad(h, innerHigh));
                rLo = _mm_add_epi64(rLo, sad(h, rightLow));
                rHi = _mm_add_epi64(rHi, sad(h, rightHigh));
                if (y < 3 || nextRow) {
                    const __m128i d = absdiff(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (y + 1) * sync)));
                    if (y < 3) {
                        inLo = _mm_add_epi64(inLo, sad(d, low4));
                        inHi = _mm_add_epi64(inHi, sad(d, high4));
                    } else {
                        bLo = sad(d, low4);
                        bHi = sad(d, high4);
                    }
                }
            }
            uint32_t total[4], in[4], r[4], b[4];
            unpack(sumLo, sumHi, total);
            unpack(inLo, inHi, in);
            unpack(rLo, rHi, r);
            unpack(bLo, bHi, b);
            lo = _mm_min_epu8(lo, _mm_srli_epi32(lo, 8));
            lo = _mm_min_epu8(lo, _mm_srli_epi32(lo, 16));
            hi = _mm_max_epu8(hi, _mm_srli_epi32(hi, 8));
            hi = _mm_max_epu8(hi, _mm_srli_epi32(hi, 16));
            alignas(16) uint32_t los[4], his[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
            for (int i = 0; i < 4; ++i) {
                const size_t c = at(k + i, j);
                sum[c] = total[i];
                mn[c] = static_cast<unsigned char>(los[i]);
                mx[c] = static_cast<unsigned char>(his[i]);
                if (diffs) {
                    inner[c] = in[i];
                    right[c] = 4 * (k + i) + 4 < width ? r[i] : 0;
                    below[c] = b[i];
                }
            }
        }
        return k;
    }
    size_t at(long k, long j) const { return static_cast<size_t>(j * cols + k); }
    BlockMeasure window(long k, long j) const {
        const size_t tl = at(k, j), tr = at(k + 1, j), bl = at(k, j + 1), br = at(k + 1, j + 1);
        const int64_t TL = sum[tl], TR = sum[tr], BL = sum[bl], BR = sum[br];
        BlockMeasure m{};
        m.E = static_cast<uint32_t>(std::llabs((TL + TR) - (BL + BR)) + std::llabs((TL + BL) - (TR + BR)));
        m.S = inner[tl] + inner[tr] + inner[bl] + inner[br] + right[tl] + right[bl] + below[tl] + below[tr];
        m.slice = static_cast<uint32_t>((extreme(k, j, true) + extreme(k, j, false)) >> 1);
        return m;
    }
    int extreme(long k, long j, bool low) const {
        const size_t c[4] = {at(k, j), at(k + 1, j), at(k, j + 1), at(k + 1, j + 1)};
        int v = low ? 255 : 0;
        for (size_t i : c)
            v = low ? std::min<int>(v, mn[i]) : std::max<int>(v, mx[i]);
        return v;
    }
};

// Row of the interpolated slice line of one mixed-slice row.
void interpolate(unsigned char* out, const unsigned char* s, long e, long W) {
    const long n = std::min(e, (W + 2) / 4);
    if (n <= 1) {
        std::memset(out, n == 0 ? 128 : s[0], static_cast<size_t>(W));
        return;
    }
    for (long x = 0; x < std::min(4L, W); ++x)
        out[x] = s[0];
    for (long i = 0; i + 1 < n; ++i)
        for (long j = 0; j < 4; ++j) {
            const long x = 4 + 4 * i + j;
            if (x < W)
                out[x] = static_cast<unsigned char>((3 * s[i] + j * (s[i + 1] - s[i])) / 3);
        }
    for (long x = 4 + 4 * (n - 1); x < W; ++x)
        out[x] = s[n - 1];
}

// One destination row after the final inversion: a bit is set where the mixed pixel lies below its
// threshold; padding bits and bytes of the row come out set.
void binaliseRow(unsigned char* out, long sync, const unsigned char* mixed, const unsigned char* A,
                 const unsigned char* B, long phase, long W, bool vector) {
    auto thresholdAt = [&](long x) -> int {
        const int a = A[x], b = B[x], avg = (a + b + 1) >> 1;
        switch (phase) {
        case 0: return a;
        case 1: return (a + avg + 1) >> 1;
        case 2: return avg;
        default: return (b + avg + 1) >> 1;
        }
    };
    const long whole = W / 8;
    long x = 0;
    if (vector) {
        for (; x + 16 <= whole * 8; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + x));
            const __m128i avg = _mm_avg_epu8(a, b);
            const __m128i t = phase == 0 ? a : phase == 1 ? _mm_avg_epu8(a, avg) : phase == 2 ? avg : _mm_avg_epu8(b, avg);
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + x));
            const int atLeast = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(m, t), m));
            const int below = ~atLeast & 0xFFFF;
            out[x / 8] = kReversed.v[below & 0xFF];
            out[x / 8 + 1] = kReversed.v[below >> 8];
        }
    }
    for (; x < W; x += 8) {
        unsigned bits = 0;
        for (long i = 0; i < 8; ++i) {
            const long p = x + i;
            const bool black = p >= W || mixed[p] < thresholdAt(p);
            bits |= static_cast<unsigned>(black) << (7 - i);
        }
        out[x / 8] = static_cast<unsigned char>(bits);
    }
    const long used = (W + 7) / 8;
    if (sync > used)
        std::memset(out + used, 0xFF, static_cast<size_t>(sync - used));
}

void fixedRows(const BitView& dst, const GrayView& src) {
    for (long y = 0; y < src.height; ++y)
        fixedSliceLine(dst.pixels + y * dst.sync, src.pixels + y * src.sync, src.width, 128);
}

// Line filter of the run-length filter: short runs of ones, then of zeros, away from the line's
// first and last run. Each run is decided when it ends; a flip never changes another run.
void filterLine(unsigned char* line, long n, long t) {
    for (unsigned char value : {static_cast<unsigned char>(1), static_cast<unsigned char>(0)}) {
        long start = 0;
        unsigned char current = n > 0 ? line[0] : 0;
        for (long i = 1; i <= n; ++i) {
            if (i < n && line[i] == current)
                continue;
            if (start != 0 && i != n && current == value && i - start <= t)
                std::memset(line + start, 1 - value, static_cast<size_t>(i - start));
            if (i < n) {
                start = i;
                current = line[i];
            }
        }
    }
}

} // namespace

AdaptParams adaptRegionParams(int32_t sliceFirst, int32_t slice) {
    const int64_t c = 255 - int64_t(slice), o = 255 - int64_t(sliceFirst);
    return {param(c, 119, 1, 230, -111), param(c, 54, 1, 245, -191), param(c, 59, 1, 240, -181), 100,
            param(o, 79, 1, 175, -96),   param(o, 59, 1, 195, -136)};
}

BlockMeasure blockMeasure(const unsigned char* pixels, long sync, long x0, long y0) {
    uint32_t q[4] = {};
    uint32_t S = 0;
    int lo = 255, hi = 0;
    for (long y = 0; y < 8; ++y) {
        const unsigned char* row = pixels + (y0 + y) * sync + x0;
        for (long x = 0; x < 8; ++x) {
            q[(y / 4) * 2 + x / 4] += row[x];
            lo = std::min<int>(lo, row[x]);
            hi = std::max<int>(hi, row[x]);
            if (x < 7)
                S += static_cast<uint32_t>(std::abs(row[x + 1] - row[x]));
            if (y < 7)
                S += static_cast<uint32_t>(std::abs(row[sync + x] - row[x]));
        }
    }
    const int64_t TL = q[0], TR = q[1], BL = q[2], BR = q[3];
    return {static_cast<uint32_t>(std::llabs((TL + TR) - (BL + BR)) + std::llabs((TL + BL) - (TR + BR))), S,
            static_cast<uint32_t>((lo + hi) >> 1)};
}

void smooth121(unsigned char* p, long sync, long n, long h) {
    smooth121(p, sync, p, sync, n, h, IsSSE2FeatureAvailable());
}

void smooth121(unsigned char* out0, long outSync, const unsigned char* p, long sync, long n, long h, bool vector) {
    if (n <= 0 || h <= 0)
        return;
    std::vector<uint16_t> rows(static_cast<size_t>(3 * n));
    auto filterRow = [&](long y, uint16_t* r) {
        const unsigned char* q = p + y * sync;
        if (n == 1) {
            r[0] = static_cast<uint16_t>(4 * q[0]);
            return;
        }
        r[0] = static_cast<uint16_t>(3 * q[0] + q[1]);
        long i = 1;
        if (vector) {
            const __m128i zero = _mm_setzero_si128();
            for (; i + 9 <= n; i += 8) {
                auto at = [&](long k) {
                    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + k)), zero);
                };
                const __m128i v = _mm_add_epi16(_mm_add_epi16(at(i - 1), at(i + 1)), _mm_slli_epi16(at(i), 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), v);
            }
        }
        for (; i + 1 < n; ++i)
            r[i] = static_cast<uint16_t>(q[i - 1] + 2 * q[i] + q[i + 1]);
        r[n - 1] = static_cast<uint16_t>(q[n - 2] + 3 * q[n - 1]);
    };
    uint16_t* above = rows.data();
    uint16_t* mid = above + n;
    uint16_t* below = mid + n;
    filterRow(0, mid);
    std::copy(mid, mid + n, above);
    for (long y = 0; y < h; ++y) {
        if (y + 1 < h)
            filterRow(y + 1, below);
        else
            std::copy(mid, mid + n, below);
        unsigned char* out = out0 + y * outSync;
        long i = 0;
        if (vector)
            for (; i + 8 <= n; i += 8) {
                auto at = [&](const uint16_t* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)); };
                __m128i v = _mm_add_epi16(_mm_add_epi16(at(above), at(below)), _mm_slli_epi16(at(mid), 1));
                v = _mm_srli_epi16(v, 4);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
            }
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>((above[i] + 2 * mid[i] + below[i]) >> 4);
        std::swap(above, mid);
        std::swap(mid, below);
    }
}

void runLenFilter(std::vector<unsigned char>& bits, long width, long height) {
    // Columns are walked row by row, each with its own run state; a run is decided when it ends.
    std::vector<long> start(static_cast<size_t>(width));
    std::vector<unsigned char> current(static_cast<size_t>(width));
    auto columns = [&](long t) {
        for (unsigned char value : {static_cast<unsigned char>(1), static_cast<unsigned char>(0)}) {
            if (height == 0)
                return;
            std::fill(start.begin(), start.end(), 0);
            std::copy(bits.begin(), bits.begin() + width, current.begin());
            for (long y = 1; y < height; ++y) {
                const unsigned char* row = bits.data() + y * width;
                for (long x = 0; x < width; ++x) {
                    if (row[x] == current[x])
                        continue;
                    const long s0 = start[x];
                    if (s0 != 0 && current[x] == value && y - s0 <= t)
                        for (long k = s0; k < y; ++k)
                            bits[static_cast<size_t>(k * width + x)] = static_cast<unsigned char>(1 - value);
                    start[x] = y;
                    current[x] = row[x];
                }
            }
        }
    };
    for (long t = 1; t <= 4; ++t)
        for (int twice = 0; twice < 2; ++twice) {
            columns(t);
            for (long y = 0; y < height; ++y)
                filterLine(bits.data() + y * width, width, t);
        }
}

void edgeCorrection(std::vector<unsigned char>& codes, long e, long f) {
    std::vector<unsigned char> rough(codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        rough[i] = (codes[i] & 0xD) == 0xC ? 0 : 1;
    std::vector<unsigned char> filtered = rough;
    runLenFilter(filtered, e, f);
    for (size_t i = 0; i < codes.size(); ++i) {
        if (filtered[i] == rough[i])
            continue;
        unsigned char& c = codes[i];
        c = c == kFlat ? kTexture : c == kModerate || c == kStrong ? kTextureContrast : c == kTextureContrast ? kModerate : kFlat;
    }
}

void removeIsolateInfo(std::vector<unsigned char>& codes, long e, long f) {
    if (e < 5 || f < 5)
        return;
    for (long j = 2; j <= f - 3; ++j)
        for (long k = 2; k <= e - 3; ++k) {
            const unsigned char* up = codes.data() + (j - 1) * e + k - 1;
            // Flat paper all round: the first rule keeps the block flat.
            if ((up[0] | up[1] | up[2] | up[e] | up[e + 1] | up[e + 2] | up[2 * e] | up[2 * e + 1] | up[2 * e + 2]) == 0)
                continue;
            int n8[16] = {};
            for (long dy = -1; dy <= 1; ++dy) {
                const unsigned char* row = codes.data() + (j + dy) * e + k;
                for (long dx = -1; dx <= 1; ++dx)
                    ++n8[row[dx] & 0xF];
            }
            unsigned char& c = codes[j * e + k];
            --n8[c & 0xF];
            auto n = [&](unsigned char v) { return n8[v]; };
            // The 24-ring is counted only where a rule asks for it.
            auto m = [&](unsigned char v) {
                int count = 0;
                for (long dy = -2; dy <= 2; ++dy) {
                    const unsigned char* row = codes.data() + (j + dy) * e + k;
                    for (long dx = -2; dx <= 2; ++dx)
                        count += (dx != 0 || dy != 0) && row[dx] == v;
                }
                return count;
            };
            const int n0 = n(kFlat), nE = n(kTexture), nF = n(kStrong), n7 = n(kModerate), nC = n(kTextureContrast);
            if (n0 > 7) {
                c = kFlat;
            } else if (nE > 7) {
                c = kTexture;
            } else if (c == kFlat) {
                if (n0 + nE > 7 && nE > 3)
                    c = kTexture;
            } else if (c == kModerate) {
                if (n0 + nE > 7 || m(kFlat) > 22)
                    c = kFlat;
                else if (n0 + nF + n7 < 8) {
                    if (nE + n7 + nC > 6)
                        c = kTextureContrast;
                } else if (nF == 0)
                    c = kStrong;
            } else if (c == kTextureContrast) {
                if (nE > 6 || m(kTexture) > 20)
                    c = kTexture;
                else if (n0 + n7 + nF < 7) {
                } else
                    c = n7 + nF <= 2 ? kFlat : kModerate;
            } else if (c == kTexture) {
                if (n0 + nE + nF + n7 > 6 && nE < 2)
                    c = kFlat;
            } else if (c == kStrong) {
                if (nE + nC > 7)
                    c = kTextureContrast;
            }
        }
}

void strainEdge(std::vector<unsigned char>& codes, std::vector<unsigned char>& edgeSlice,
                std::vector<unsigned char>& mixedSlice, long e, long f) {
    if (f < 3)
        return;
    static constexpr long dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr long dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    for (long j = 1; j <= f - 2; ++j)
        for (long k = 1; k <= e - 2; ++k) {
            const size_t at = static_cast<size_t>(j * e + k);
            unsigned char& c = codes[at];
            if (c == kStrong) {
                int textured = 0;
                for (int i = 0; i < 8; ++i) {
                    const unsigned char n = codes[(j + dy[i]) * e + k + dx[i]];
                    textured += n == kTextureContrast || n == kTexture;
                }
                if (textured >= 5)
                    c = kTextureContrast;
            } else if (c == kTexture) {
                int edges = 0;
                for (int i = 0; i < 8; ++i) {
                    const size_t n = static_cast<size_t>((j + dy[i]) * e + k + dx[i]);
                    if ((codes[n] == kModerate || codes[n] == kTextureContrast || codes[n] == kStrong) && ++edges == 3) {
                        c = kTextureNearEdge;
                        mixedSlice[at] = mixedSlice[n];
                        break;
                    }
                }
            } else if (c == kFlat) {
                int moderate = 0, textured = 0;
                for (int i = 0; i < 8; ++i) {
                    const size_t n = static_cast<size_t>((j + dy[i]) * e + k + dx[i]);
                    const unsigned char v = codes[n];
                    if (v == kStrong || (v == kModerate && ++moderate == 2)) {
                        c = kFlatNearEdge;
                        edgeSlice[at] = edgeSlice[n];
                        break;
                    }
                    if ((v == kTextureContrast || v == kTexture) && ++textured == 5) {
                        c = kTexture;
                        break;
                    }
                }
            }
        }
}

bool adaptRegionBin(const BitView& dst, const GrayView& src, const AdaptParams& p, bool vector, int32_t& error) {
    const long W = src.width, H = src.height;
    if (W < 8 || H < 8) {
        // Small strips: the fixed level into the caller's destination, black below it.
        fixedRows(dst, src);
        return true;
    }
    const long e = (W - 4) / 4, f = (H - 4) / 4;
    bool smoothing = false;
    try {
        // Classification.
        Cells cells;
        cells.measure(src.pixels, src.sync, W, H, e + 1, f + 1, true, vector);
        std::vector<unsigned char> codes(static_cast<size_t>(e * f)), edgeSlice(codes.size()), mixedSlice(codes.size());
        const uint32_t T1 = limit(p.P1), T2 = limit(p.P2), T3 = limit(p.P3), T4 = limit(p.P4);
        for (long j = 0; j < f; ++j)
            for (long k = 0; k < e; ++k) {
                const BlockMeasure m = cells.window(k, j);
                unsigned char code = m.E > T1 ? kStrong : m.S > T4 ? (m.E > T3 ? kTextureContrast : kTexture) : m.E > T2 ? kModerate : kFlat;
                codes[j * e + k] = code;
                edgeSlice[j * e + k] = static_cast<unsigned char>(m.slice);
            }
        edgeCorrection(codes, e, f);
        // Smoothed copy and its slices.
        smoothing = true;
        std::unique_ptr<unsigned char[]> mixedBuffer(new unsigned char[static_cast<size_t>(W * H)]);
        unsigned char* mixed = mixedBuffer.get();
        // Smoothed straight from the source: the same as a copy smoothed in place.
        smooth121(mixed, W, src.pixels, src.sync, W, H, vector);
        smoothing = false;
        Cells smooth;
        smooth.measure(mixed, W, W, H, e + 1, f + 1, false, vector);
        for (long j = 0; j < f; ++j)
            for (long k = 0; k < e; ++k)
                mixedSlice[j * e + k] = static_cast<unsigned char>((smooth.extreme(k, j, true) + smooth.extreme(k, j, false)) >> 1);
        removeIsolateInfo(codes, e, f);
        strainEdge(codes, edgeSlice, mixedSlice, e, f);
        // Mixing.
        for (long j = 0; j < f; ++j)
            for (long k = 0; k < e; ++k) {
                const size_t at = static_cast<size_t>(j * e + k);
                const unsigned char c = codes[at];
                bool copy = false;
                if (c == kFlat) {
                    mixedSlice[at] = static_cast<unsigned char>(p.P5);
                    copy = true;
                } else if (c == kModerate || c == kFlatNearEdge || c == kStrong) {
                    mixedSlice[at] = edgeSlice[at];
                    copy = true;
                } else if (c == kTexture) {
                    mixedSlice[at] = static_cast<unsigned char>(p.P6);
                }
                if (copy)
                    for (long y = 0; y < 4; ++y)
                        std::memcpy(mixed + (4 * j + y) * W + 4 * k, src.pixels + (4 * j + y) * src.sync + 4 * k, 4);
            }
        // The threshold surface, each mixed-slice row interpolated once.
        std::vector<unsigned char> lines(static_cast<size_t>(2 * W));
        unsigned char* A = lines.data();
        unsigned char* B = A + W;
        long heldA = -1, heldB = -1;
        auto rowLine = [&](long m, unsigned char*& slot, long& held) {
            if (held != m) {
                interpolate(slot, mixedSlice.data() + m * e, e, W);
                held = m;
            }
        };
        for (long r = 0; r < H; ++r) {
            long a, b, phase;
            if (r < 4) {
                a = b = 0;
                phase = 0;
            } else {
                const long j = r / 4;
                a = std::min(j - 1, f - 1);
                b = std::min(j, f - 1);
                phase = r % 4;
            }
            if (heldB == a && heldA != a) {
                std::swap(A, B);
                std::swap(heldA, heldB);
            }
            rowLine(a, A, heldA);
            rowLine(b, B, heldB);
            binaliseRow(dst.pixels + r * dst.sync, dst.sync, mixed + r * W, A, B, phase, W, vector);
        }
    } catch (const std::bad_alloc&) {
        error = smoothing ? Mrl::MRL_NOMEM : Mrl::MRL_OUTOFMEMORY;
        return false;
    }
    return true;
}

void extractEdgeMap(const BitView& dst, const GrayView& src, int32_t P1, int32_t P3, int32_t P4) {
    const long W = src.width, H = src.height;
    const long e = (W - 4) / 4, f = (H - 4) / 4;
    if (W < 12)
        return;
    Cells cells;
    cells.measure(src.pixels, src.sync, W, H, e + 1, f + 1, true, IsSSE2FeatureAvailable());
    const uint32_t T1 = limit(P1), T3 = limit(P3), T4 = limit(P4);
    for (long j = 0; j < f; ++j)
        for (long k = 0; k < 2 * (e / 2); ++k) {
            const BlockMeasure m = cells.window(k, j);
            if (!(m.E > T1 || (m.E > T3 && m.S > T4)))
                continue;
            const unsigned char half = k % 2 == 0 ? 0xF0 : 0x0F;
            for (long y = 0; y < 4; ++y)
                dst.pixels[(4 * j + y) * dst.sync + k / 2] |= half;
        }
}

} // namespace Mrl::detail

using namespace Mrl::detail;

void CBFuncAdaptRegion::Rect() {
    const AdaptParams p = adaptRegionParams(m_lSliceFirst, m_lSlice);
    const GrayView src{m_pSrc, static_cast<long>(m_lSrcSync), static_cast<long>(m_lWidth), static_cast<long>(m_lLines)};
    const BitView dst{m_pDst, static_cast<long>(m_lDstSync), m_lLines * static_cast<uint64_t>(m_lDstSync)};
    int32_t error = 0;
    if (!adaptRegionBin(dst, src, p, IsSSE2FeatureAvailable(), error))
        IpSetLastError(error);
}

void CBFuncExtractEdge::Rect() {
    const int64_t a = 255 - int64_t(m_lSlice);
    const int32_t P1 = param(a, 119, 1, 230, -111), P3 = param(a, 59, 1, 240, -181);
    const GrayView src{m_pSrc, static_cast<long>(m_lSrcSync), static_cast<long>(m_lWidth), static_cast<long>(m_lLines)};
    const BitView dst{m_pDst, static_cast<long>(m_lDstSync), m_lLines * static_cast<uint64_t>(m_lDstSync)};
    try {
        if (src.width < 8 || src.height < 8)
            fixedRows(dst, src);
        else
            extractEdgeMap(dst, src, P1, P3, 100);
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_OUTOFMEMORY);
    }
}
