// Adaptive-region binarisation: block classification, code correction, smoothing, mixing and the
// interpolated threshold surface; and the edge-extraction method over the same block measures.
#include "BinalizeMethods.h"
#include "BitOrder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace Mrl::detail {

namespace {

constexpr unsigned char kFlat = 0x0, kModerate = 0x7, kStrong = 0xF, kTextureContrast = 0xC, kTexture = 0xE,
                        kFlatNearEdge = 0x9, kTextureNearEdge = 0xB;

int32_t param(int64_t v, int64_t lowMul, int64_t lowAdd, int64_t highMul, int64_t highAdd) {
    return static_cast<int32_t>(v <= 128 ? lowMul * v / 127 + lowAdd : highMul * v / 127 + highAdd);
}

uint32_t limit(int32_t p) { return static_cast<uint32_t>(p) * 8u; }

// Extremes, and with the differences also sums, of one row of the 4 by 4 cells of a strip; a window
// of the block grid is four cells, two of this row and two of the next.
struct CellRow {
    long cols = 0;
    std::vector<uint32_t> sum, inner, right, below; // inner: the 24 differences inside the cell
    std::vector<unsigned char> mn, mx;

    void resize(long cx, bool diffs) {
        cols = cx;
        const size_t n = static_cast<size_t>(cx);
        mn.resize(n);
        mx.resize(n);
        if (diffs) {
            sum.resize(n);
            inner.resize(n);
            right.resize(n);
            below.resize(n);
        }
    }

    // Cell row j of the strip.
    void measure(const unsigned char* p, long sync, long width, long height, long j, bool diffs, bool vector) {
        long k = 0;
        if (vector)
            k = measureVector(p, sync, width, height, j, diffs);
        for (; k < cols; ++k) {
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
            const size_t i = static_cast<size_t>(k);
            mn[i] = lo;
            mx[i] = hi;
            if (diffs) {
                sum[i] = s;
                inner[i] = in;
                right[i] = r;
                below[i] = b;
            }
        }
    }
    // Four cells at a time, as long as the loads stay inside the lines; the cells done.
    long measureVector(const unsigned char* p, long sync, long width, long height, long j, bool diffs) {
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
        // The four group sums, in cell order.
        auto join = [](__m128i lo, __m128i hi) {
            return _mm_or_si128(lo, _mm_slli_epi64(hi, 32));
        };
        const bool nextRow = 4 * j + 4 < height;
        long k = 0;
        // A row's horizontal differences read one byte past the four cells.
        for (; 4 * k + 16 + (diffs ? 1 : 0) <= width && k + 4 <= cols; k += 4) {
            const unsigned char* base = p + 4 * j * sync + 4 * k;
            __m128i lo = _mm_set1_epi8(static_cast<char>(0xFF)), hi = zero;
            __m128i sumLo = zero, sumHi = zero, inLo = zero, inHi = zero, rLo = zero, rHi = zero, bLo = zero, bHi = zero;
            for (long y = 0; y < 4; ++y) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + y * sync));
                lo = _mm_min_epu8(lo, v);
                hi = _mm_max_epu8(hi, v);
                if (!diffs)
                    continue;
                sumLo = _mm_add_epi64(sumLo, sad(v, low4));
                sumHi = _mm_add_epi64(sumHi, sad(v, high4));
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
            lo = _mm_min_epu8(lo, _mm_srli_epi32(lo, 8));
            lo = _mm_min_epu8(lo, _mm_srli_epi32(lo, 16));
            hi = _mm_max_epu8(hi, _mm_srli_epi32(hi, 8));
            hi = _mm_max_epu8(hi, _mm_srli_epi32(hi, 16));
            // The low byte of each 32-bit lane holds the cell's extreme.
            const __m128i byteMask = _mm_set1_epi32(0xFF);
            __m128i l32 = _mm_and_si128(lo, byteMask), h32 = _mm_and_si128(hi, byteMask);
            l32 = _mm_packs_epi32(l32, l32);
            h32 = _mm_packs_epi32(h32, h32);
            l32 = _mm_packus_epi16(l32, l32);
            h32 = _mm_packus_epi16(h32, h32);
            const uint32_t los = static_cast<uint32_t>(_mm_cvtsi128_si32(l32)), his = static_cast<uint32_t>(_mm_cvtsi128_si32(h32));
            std::memcpy(mn.data() + k, &los, 4);
            std::memcpy(mx.data() + k, &his, 4);
            if (diffs) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sum.data() + k), join(sumLo, sumHi));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(inner.data() + k), join(inLo, inHi));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(right.data() + k), join(rLo, rHi));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(below.data() + k), join(bLo, bHi));
                // A cell at the line's end has no right neighbour.
                for (int i = 0; i < 4; ++i)
                    if (4 * (k + i) + 4 >= width)
                        right[static_cast<size_t>(k + i)] = 0;
            }
        }
        return k;
    }
};

// The window measures of one row of the block grid, from its two cell rows: edge strength E,
// texture S and the slice (the mean of the extremes) of windows 0 to n - 1.
void windowSlices(const CellRow& top, const CellRow& bottom, long n, unsigned char* slice, bool vector) {
    long k = 0;
    if (vector)
        for (; k + 16 <= n; k += 16) {
            auto at = [](const std::vector<unsigned char>& v, long i) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i));
            };
            const __m128i lo = _mm_min_epu8(_mm_min_epu8(at(top.mn, k), at(top.mn, k + 1)),
                                            _mm_min_epu8(at(bottom.mn, k), at(bottom.mn, k + 1)));
            const __m128i hi = _mm_max_epu8(_mm_max_epu8(at(top.mx, k), at(top.mx, k + 1)),
                                            _mm_max_epu8(at(bottom.mx, k), at(bottom.mx, k + 1)));
            // (lo + hi) >> 1 without the carry out of a byte.
            const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(lo, hi), 1), _mm_set1_epi8(0x7F));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slice + k), _mm_add_epi8(_mm_and_si128(lo, hi), half));
        }
    for (; k < n; ++k) {
        const int lo = std::min({top.mn[k], top.mn[k + 1], bottom.mn[k], bottom.mn[k + 1]});
        const int hi = std::max({top.mx[k], top.mx[k + 1], bottom.mx[k], bottom.mx[k + 1]});
        slice[k] = static_cast<unsigned char>((lo + hi) >> 1);
    }
}

void windowMeasures(const CellRow& top, const CellRow& bottom, long n, uint32_t* E, uint32_t* S, bool vector) {
    long k = 0;
    if (vector)
        for (; k + 4 <= n; k += 4) {
            auto at = [](const std::vector<uint32_t>& v, long i) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + i));
            };
            auto abs32 = [](__m128i x) {
                const __m128i sign = _mm_srai_epi32(x, 31);
                return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
            };
            const __m128i TL = at(top.sum, k), TR = at(top.sum, k + 1), BL = at(bottom.sum, k), BR = at(bottom.sum, k + 1);
            const __m128i e = _mm_add_epi32(abs32(_mm_sub_epi32(_mm_add_epi32(TL, TR), _mm_add_epi32(BL, BR))),
                                            abs32(_mm_sub_epi32(_mm_add_epi32(TL, BL), _mm_add_epi32(TR, BR))));
            __m128i t = _mm_add_epi32(_mm_add_epi32(at(top.inner, k), at(top.inner, k + 1)),
                                      _mm_add_epi32(at(bottom.inner, k), at(bottom.inner, k + 1)));
            t = _mm_add_epi32(t, _mm_add_epi32(at(top.right, k), at(bottom.right, k)));
            t = _mm_add_epi32(t, _mm_add_epi32(at(top.below, k), at(top.below, k + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(E + k), e);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(S + k), t);
        }
    for (; k < n; ++k) {
        const int64_t TL = top.sum[k], TR = top.sum[k + 1], BL = bottom.sum[k], BR = bottom.sum[k + 1];
        E[k] = static_cast<uint32_t>(std::llabs((TL + TR) - (BL + BR)) + std::llabs((TL + BL) - (TR + BR)));
        S[k] = top.inner[k] + top.inner[k + 1] + bottom.inner[k] + bottom.inner[k + 1] + top.right[k] +
               bottom.right[k] + top.below[k] + top.below[k + 1];
    }
}

// Walks the rows of the block grid of a strip: calls row(j, top, bottom) with the two cell rows of
// each window row j, 0 to f - 1.
template <class Row>
void forEachWindowRow(const unsigned char* p, long sync, long width, long height, long e, long f, bool diffs,
                      bool vector, Row&& row) {
    CellRow rows[2];
    rows[0].resize(e + 1, diffs);
    rows[1].resize(e + 1, diffs);
    rows[0].measure(p, sync, width, height, 0, diffs, vector);
    for (long j = 0; j < f; ++j) {
        CellRow& top = rows[j % 2];
        CellRow& bottom = rows[(j + 1) % 2];
        bottom.measure(p, sync, width, height, j + 1, diffs, vector);
        row(j, top, bottom);
    }
}

// Row of the interpolated slice line of one mixed-slice row.
void interpolate(unsigned char* out, const unsigned char* s, long e, long W) {
    const long n = std::min(e, (W + 2) / 4);
    if (n <= 1) {
        std::memset(out, n == 0 ? 128 : s[0], static_cast<size_t>(W));
        return;
    }
    for (long x = 0; x < std::min(4L, W); ++x)
        out[x] = s[0];
    // Between two slices a and b: (3a + j (b - a)) / 3 for j = 0 to 3, never negative.
    long i = 0;
    for (; i + 1 < n && 4 + 4 * i + 3 < W; ++i) {
        const unsigned a = s[i], b = s[i + 1];
        unsigned char* o = out + 4 + 4 * i;
        o[0] = static_cast<unsigned char>(a);
        o[1] = static_cast<unsigned char>((2 * a + b) / 3);
        o[2] = static_cast<unsigned char>((a + 2 * b) / 3);
        o[3] = static_cast<unsigned char>(b);
    }
    for (; i + 1 < n; ++i)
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
            storeMaskBits(out + x / 8, static_cast<unsigned>(below));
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

// The run-length filter on rows of packed bits, 64 cells a word, cell x at bit x % 64 of word x / 64.
// A pass flips every run of one value of at most t cells with the other value on both sides; such
// runs never touch, so all of one pass's runs are found at once. `is` holds a 1 for each cell of the
// value, padding cells past the row given as the value (a run reaching the end is never flipped).
struct PackedRows {
    long width = 0, height = 0, words = 0;
    std::vector<uint64_t> bits;

    uint64_t* row(long y) { return bits.data() + y * words; }
    uint64_t padding() const { return width % 64 == 0 ? 0 : ~0ull << (width % 64); }

    // Short runs along each column, of the cells set in `is` (rows of the value).
    void flipColumns(const std::vector<uint64_t>& is, long t) {
        std::vector<uint64_t> flips(bits.size());
        for (long w = 0; w < words; ++w) {
            for (long a = 1; a + 1 < height; ++a) {
                uint64_t run = ~is[(a - 1) * words + w] & is[a * words + w];
                for (long L = 1; L <= t && run != 0 && a + L < height; ++L) {
                    const uint64_t next = is[(a + L) * words + w];
                    const uint64_t ends = run & ~next;
                    if (ends != 0)
                        for (long r = a; r < a + L; ++r)
                            flips[r * words + w] |= ends;
                    run &= next;
                }
            }
        }
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] ^= flips[i];
    }

    // Short runs along each row.
    void flipRows(bool ofOnes, long t) {
        std::vector<uint64_t> is(static_cast<size_t>(words)), run(static_cast<size_t>(words)),
            shifted(static_cast<size_t>(words)), ends(static_cast<size_t>(words)), flips(static_cast<size_t>(words));
        const uint64_t pad = padding();
        // out[x] = in[x + k] (cells past the row read as the value).
        auto fromRight = [&](const std::vector<uint64_t>& in, long k, std::vector<uint64_t>& out) {
            for (long w = 0; w < words; ++w) {
                const uint64_t hi = w + 1 < words ? in[w + 1] : ~0ull;
                out[w] = (in[w] >> k) | (hi << (64 - k));
            }
        };
        for (long y = 0; y < height; ++y) {
            uint64_t* line = row(y);
            // A line of one value is one run, from its first cell to its last: never flipped.
            uint64_t ones = ~0ull, zeros = 0;
            for (long w = 0; w + 1 < words; ++w) {
                ones &= line[w];
                zeros |= line[w];
            }
            ones &= line[words - 1] | pad;
            zeros |= line[words - 1] & ~pad;
            if (ones == ~0ull || zeros == 0)
                continue;
            for (long w = 0; w < words; ++w)
                is[w] = ofOnes ? line[w] : ~line[w];
            is[words - 1] |= pad;
            // Run starts: the value after a cell of the other value; the line's first run never.
            for (long w = 0; w < words; ++w) {
                const uint64_t before = (is[w] << 1) | (w > 0 ? is[w - 1] >> 63 : 1);
                run[w] = is[w] & ~before;
                flips[w] = 0;
            }
            for (long L = 1; L <= t; ++L) {
                fromRight(is, L, shifted);
                bool any = false;
                for (long w = 0; w < words; ++w) {
                    ends[w] = run[w] & ~shifted[w];
                    run[w] &= shifted[w];
                    any = any || run[w] != 0;
                }
                // Each run of exactly L from its start: its L cells flip.
                for (long k = 0; k < L; ++k)
                    for (long w = 0; w < words; ++w)
                        flips[w] |= (ends[w] << k) | (k > 0 && w > 0 ? ends[w - 1] >> (64 - k) : 0);
                if (!any)
                    break;
            }
            for (long w = 0; w < words; ++w)
                line[w] ^= flips[w];
            line[words - 1] &= ~pad;
        }
    }

    // Rows of the cells of one value, padding clear.
    std::vector<uint64_t> cellsOf(bool ones) const {
        std::vector<uint64_t> is(bits.size());
        const uint64_t pad = padding();
        for (long y = 0; y < height; ++y)
            for (long w = 0; w < words; ++w) {
                const size_t i = static_cast<size_t>(y * words + w);
                is[i] = (ones ? bits[i] : ~bits[i]) & (w + 1 == words ? ~pad : ~0ull);
            }
        return is;
    }
};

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
        auto r16 = [r](long k) { return r + k; };
        if (n == 1) {
            r[0] = static_cast<uint16_t>(4 * q[0]);
            return;
        }
        r[0] = static_cast<uint16_t>(3 * q[0] + q[1]);
        long i = 1;
        if (vector) {
            const __m128i zero = _mm_setzero_si128();
            for (; i + 17 <= n; i += 16) {
                auto at = [&](long k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k)); };
                const __m128i l = at(i - 1), m = at(i), r = at(i + 1);
                const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero)),
                                                 _mm_slli_epi16(_mm_unpacklo_epi8(m, zero), 1));
                const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero)),
                                                 _mm_slli_epi16(_mm_unpackhi_epi8(m, zero), 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(r16(i)), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(r16(i + 8)), hi);
            }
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
        if (vector) {
            for (; i + 16 <= n; i += 16) {
                auto at = [&](const uint16_t* row, long k) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + k));
                };
                __m128i lo = _mm_add_epi16(_mm_add_epi16(at(above, 0), at(below, 0)), _mm_slli_epi16(at(mid, 0), 1));
                __m128i hi = _mm_add_epi16(_mm_add_epi16(at(above, 8), at(below, 8)), _mm_slli_epi16(at(mid, 8), 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                                 _mm_packus_epi16(_mm_srli_epi16(lo, 4), _mm_srli_epi16(hi, 4)));
            }
            for (; i + 8 <= n; i += 8) {
                auto at = [&](const uint16_t* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)); };
                __m128i v = _mm_add_epi16(_mm_add_epi16(at(above), at(below)), _mm_slli_epi16(at(mid), 1));
                v = _mm_srli_epi16(v, 4);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
            }
        }
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>((above[i] + 2 * mid[i] + below[i]) >> 4);
        std::swap(above, mid);
        std::swap(mid, below);
    }
}

void runLenFilter(std::vector<unsigned char>& bits, long width, long height) {
    if (width <= 0 || height <= 0)
        return;
    PackedRows p;
    p.width = width;
    p.height = height;
    p.words = (width + 63) / 64;
    p.bits.assign(static_cast<size_t>(p.words * height), 0);
    for (long y = 0; y < height; ++y) {
        const unsigned char* in = bits.data() + y * width;
        uint64_t* out = p.row(y);
        long x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const uint64_t set = static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & 0xFFFF);
            out[x / 64] |= set << (x % 64);
        }
        for (; x < width; ++x)
            if (in[x] != 0)
                out[x / 64] |= 1ull << (x % 64);
    }
    // Columns for ones then zeros, then rows likewise, twice at each length up to four.
    for (long t = 1; t <= 4; ++t)
        for (int twice = 0; twice < 2; ++twice) {
            p.flipColumns(p.cellsOf(true), t);
            p.flipColumns(p.cellsOf(false), t);
            p.flipRows(true, t);
            p.flipRows(false, t);
        }
    // Each byte of eight cells spread to eight bytes of 0 or 1.
    static const struct Spread {
        uint64_t v[256];
        Spread() : v() {
            for (int i = 0; i < 256; ++i)
                for (int b = 0; b < 8; ++b)
                    v[i] |= uint64_t((i >> b) & 1) << (8 * b);
        }
    } spread;
    for (long y = 0; y < height; ++y) {
        unsigned char* out = bits.data() + y * width;
        const uint64_t* in = p.row(y);
        long x = 0;
        for (; x + 8 <= width; x += 8)
            std::memcpy(out + x, &spread.v[(in[x / 64] >> (x % 64)) & 0xFF], 8);
        for (; x < width; ++x)
            out[x] = static_cast<unsigned char>((in[x / 64] >> (x % 64)) & 1);
    }
}

void edgeCorrection(std::vector<unsigned char>& codes, long e, long f) {
    // The rough image and its copy not obtained: the stage ends with the codes untouched. The
    // run-length filter raises its own out of memory.
    std::vector<unsigned char> rough, filtered;
    try {
        rough.resize(codes.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    const size_t n = codes.size();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes.data() + i));
        const __m128i textured = _mm_cmpeq_epi8(_mm_and_si128(c, _mm_set1_epi8(0xD)), _mm_set1_epi8(0xC));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rough.data() + i), _mm_andnot_si128(textured, _mm_set1_epi8(1)));
    }
    for (; i < n; ++i)
        rough[i] = (codes[i] & 0xD) == 0xC ? 0 : 1;
    try {
        filtered = rough;
    } catch (const std::bad_alloc&) {
        return;
    }
    runLenFilter(filtered, e, f);
    for (i = 0; i < n; ++i) {
        if (i % 16 == 0 && i + 16 <= n && std::memcmp(filtered.data() + i, rough.data() + i, 16) == 0) {
            i += 15;
            continue;
        }
        if (filtered[i] == rough[i])
            continue;
        unsigned char& c = codes[i];
        c = c == kFlat ? kTexture : c == kModerate || c == kStrong ? kTextureContrast : c == kTextureContrast ? kModerate : kFlat;
    }
}

namespace {

// The eight neighbours of a code in raster order, above left first, a byte each from the low end.
inline __attribute__((always_inline)) uint64_t neighbours(const unsigned char* c, long e) {
    const unsigned char* up = c - e;
    const unsigned char* down = c + e;
    return uint64_t(up[-1]) | uint64_t(up[0]) << 8 | uint64_t(up[1]) << 16 | uint64_t(c[-1]) << 24 |
           uint64_t(c[1]) << 32 | uint64_t(down[-1]) << 40 | uint64_t(down[0]) << 48 | uint64_t(down[1]) << 56;
}

// How many of the eight bytes are v.
inline __attribute__((always_inline)) int count(uint64_t w, unsigned char v) {
    const uint64_t t = w ^ (0x0101010101010101ull * v);
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t zero = ~(((t & low7) + low7) | t | low7);
    return static_cast<int>(((zero >> 7) * 0x0101010101010101ull) >> 56);
}

// Marks the codes k0 to k1 of row j whose 3 by 3 neighbourhood is not all flat, as the codes stand.
// Walking the row in order, a flat code among flat ones is never changed, and a flat code next to
// one can only take a code the rules for flat codes never count; so the marks hold for the row.
void busyCodes(const std::vector<unsigned char>& codes, long e, long j, long k0, long k1, std::vector<unsigned char>& busy) {
    const unsigned char* up = codes.data() + (j - 1) * e;
    const unsigned char* mid = up + e;
    const unsigned char* down = mid + e;
    long k = k0;
    const __m128i zero = _mm_setzero_si128();
    auto column = [&](long i) {
        auto at = [i](const unsigned char* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)); };
        return _mm_or_si128(_mm_or_si128(at(up), at(mid)), at(down));
    };
    for (; k + 15 <= k1 && k + 17 <= e; k += 16) {
        const __m128i any = _mm_or_si128(_mm_or_si128(column(k - 1), column(k)), column(k + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(busy.data() + k),
                         _mm_andnot_si128(_mm_cmpeq_epi8(any, zero), _mm_set1_epi8(1)));
    }
    for (; k <= k1; ++k)
        busy[static_cast<size_t>(k)] =
            (up[k - 1] | up[k] | up[k + 1] | mid[k - 1] | mid[k] | mid[k + 1] | down[k - 1] | down[k] | down[k + 1]) != 0;
}

} // namespace

void removeIsolateInfo(std::vector<unsigned char>& codes, long e, long f) {
    if (e < 5 || f < 5)
        return;
    std::vector<unsigned char> busy(static_cast<size_t>(e));
    for (long j = 2; j <= f - 3; ++j) {
        busyCodes(codes, e, j, 2, e - 3, busy);
        for (long k = 2; k <= e - 3; ++k) {
            // Flat paper all round: the first rule keeps the block flat.
            if (busy[static_cast<size_t>(k)] == 0)
                continue;
            unsigned char& c = codes[j * e + k];
            const uint64_t ring = neighbours(&c, e);
            auto n = [&](unsigned char v) { return count(ring, v); };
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
}

void strainEdge(std::vector<unsigned char>& codes, std::vector<unsigned char>& edgeSlice,
                std::vector<unsigned char>& mixedSlice, long e, long f) {
    if (f < 3)
        return;
    static constexpr long dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr long dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    std::vector<unsigned char> busy(static_cast<size_t>(e));
    for (long j = 1; j <= f - 2; ++j) {
        busyCodes(codes, e, j, 1, e - 2, busy);
        for (long k = 1; k <= e - 2; ++k) {
            // Among flat neighbours only, no rule changes a code.
            if (busy[static_cast<size_t>(k)] == 0)
                continue;
            const size_t at = static_cast<size_t>(j * e + k);
            unsigned char& c = codes[at];
            if (c != kStrong && c != kTexture && c != kFlat)
                continue;
            const uint64_t ring = neighbours(&c, e);
            // Among flat neighbours only, no rule changes a code.
            if (ring == 0)
                continue;
            const int texturedAround = count(ring, kTextureContrast) + count(ring, kTexture);
            if (c == kStrong) {
                if (texturedAround >= 5)
                    c = kTextureContrast;
            } else if (c == kTexture) {
                // The walk below finds the third edge neighbour; without three it changes nothing.
                if (count(ring, kModerate) + count(ring, kTextureContrast) + count(ring, kStrong) < 3)
                    continue;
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
                // Likewise a strong neighbour, a second moderate one or a fifth textured one.
                if (count(ring, kStrong) == 0 && count(ring, kModerate) < 2 && texturedAround < 5)
                    continue;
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
}

bool adaptRegionBin(const BitView& dst, const GrayView& src, const AdaptParams& p, bool vector, int32_t& error) {
    const long W = src.width, H = src.height;
    if (W < 8 || H < 8) {
        // Small strips: the fixed level into the caller's destination, black below it.
        fixedRows(dst, src);
        return true;
    }
    const long e = (W - 4) / 4, f = (H - 4) / 4;
    bool raised = false; // in a stage whose out of memory is raised as 8 rather than a failure
    try {
        // Classification.
        std::vector<unsigned char> codes(static_cast<size_t>(e * f)), edgeSlice(codes.size()), mixedSlice(codes.size());
        const uint32_t T1 = limit(p.P1), T2 = limit(p.P2), T3 = limit(p.P3), T4 = limit(p.P4);
        std::vector<uint32_t> E(static_cast<size_t>(e)), S(static_cast<size_t>(e));
        forEachWindowRow(src.pixels, src.sync, W, H, e, f, true, vector,
                         [&](long j, const CellRow& top, const CellRow& bottom) {
                             windowMeasures(top, bottom, e, E.data(), S.data(), vector);
                             windowSlices(top, bottom, e, edgeSlice.data() + j * e, vector);
                             unsigned char* row = codes.data() + j * e;
                             for (long k = 0; k < e; ++k)
                                 row[k] = E[k] > T1   ? kStrong
                                          : S[k] > T4 ? (E[k] > T3 ? kTextureContrast : kTexture)
                                          : E[k] > T2 ? kModerate
                                                      : kFlat;
                         });
        raised = true;
        edgeCorrection(codes, e, f);
        // Smoothed copy and its slices: the copy is a work image (a failure), the smoothing raises.
        raised = false;
        std::unique_ptr<unsigned char[]> mixedBuffer(new unsigned char[static_cast<size_t>(W * H)]);
        unsigned char* mixed = mixedBuffer.get();
        raised = true;
        // Smoothed straight from the source: the same as a copy smoothed in place.
        smooth121(mixed, W, src.pixels, src.sync, W, H, vector);
        forEachWindowRow(mixed, W, W, H, e, f, false, vector, [&](long j, const CellRow& top, const CellRow& bottom) {
            windowSlices(top, bottom, e, mixedSlice.data() + j * e, vector);
        });
        raised = false;
        removeIsolateInfo(codes, e, f);
        strainEdge(codes, edgeSlice, mixedSlice, e, f);
        // Mixing: blocks of flat or edge codes take the source's pixels, runs of them at a time.
        std::vector<unsigned char> copy(static_cast<size_t>(e) + 1);
        for (long j = 0; j < f; ++j) {
            for (long k = 0; k < e; ++k) {
                const size_t at = static_cast<size_t>(j * e + k);
                const unsigned char c = codes[at];
                copy[static_cast<size_t>(k)] = 0;
                if (c == kFlat) {
                    mixedSlice[at] = static_cast<unsigned char>(p.P5);
                    copy[static_cast<size_t>(k)] = 1;
                } else if (c == kModerate || c == kFlatNearEdge || c == kStrong) {
                    mixedSlice[at] = edgeSlice[at];
                    copy[static_cast<size_t>(k)] = 1;
                } else if (c == kTexture) {
                    mixedSlice[at] = static_cast<unsigned char>(p.P6);
                }
            }
            for (long k = 0; k < e;) {
                if (copy[static_cast<size_t>(k)] == 0) {
                    ++k;
                    continue;
                }
                long end = k + 1;
                while (end < e && copy[static_cast<size_t>(end)] != 0)
                    ++end;
                for (long y = 0; y < 4; ++y)
                    std::memcpy(mixed + (4 * j + y) * W + 4 * k, src.pixels + (4 * j + y) * src.sync + 4 * k,
                                static_cast<size_t>(4 * (end - k)));
                k = end;
            }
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
        error = raised ? Mrl::MRL_NOMEM : Mrl::MRL_OUTOFMEMORY;
        return false;
    }
    return true;
}

void extractEdgeMap(const BitView& dst, const GrayView& src, int32_t P1, int32_t P3, int32_t P4) {
    const long W = src.width, H = src.height;
    const long e = (W - 4) / 4, f = (H - 4) / 4;
    if (W < 12)
        return;
    const uint32_t T1 = limit(P1), T3 = limit(P3), T4 = limit(P4);
    const bool vector = IsSSE2FeatureAvailable();
    std::vector<uint32_t> E(static_cast<size_t>(e)), S(static_cast<size_t>(e));
    forEachWindowRow(src.pixels, src.sync, W, H, e, f, true, vector, [&](long j, const CellRow& top, const CellRow& bottom) {
        windowMeasures(top, bottom, e, E.data(), S.data(), vector);
        for (long k = 0; k < 2 * (e / 2); ++k) {
            if (!(E[k] > T1 || (E[k] > T3 && S[k] > T4)))
                continue;
            const unsigned char half = k % 2 == 0 ? 0xF0 : 0x0F;
            for (long y = 0; y < 4; ++y)
                dst.pixels[(4 * j + y) * dst.sync + k / 2] |= half;
        }
    });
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
