// Text slant: black pixels summed along families of parallel slanted paths, one from every row;
// the slope whose neighbouring path sums step most sharply runs along the text lines.
#include "MrlIp/Binalize.h"
#include "MrlIp/ImageServices.h"
#include "MrlIp/PageMeasures.h"

#include "PageCheck.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t kLevel = INT32_MAX;

const int32_t dx_table[29] = {565, 281, 192, 144, 114, 96, 82, 72, 64, 57, 52, 48, 44, 41, 38,
                              36,  34,  32,  30,  29,  27, 26, 25, 24, 23, 22, 21, 20, 19};

constexpr unsigned char makeCount(int v) { return v == 0 ? 0 : static_cast<unsigned char>((v & 1) + makeCount(v >> 1)); }
struct CountTable {
    unsigned char v[256];
    constexpr CountTable() : v() {
        for (int i = 0; i < 256; ++i)
            v[i] = makeCount(i);
    }
};
constexpr CountTable pixelcounttable;

struct ACCURACYINFO {
    double accuracy = 0.0;
    int32_t dx = kLevel;
};

// An owned bilevel image.
struct BitImage {
    tagMRLIMAGEINFO d{};
    std::vector<unsigned char> pixels;
    bool make(long w, long h, long sync, long xres, long yres) {
        d = tagMRLIMAGEINFO{};
        d.dwSize = sizeof d;
        d.lWidth = w;
        d.lHeight = h;
        d.lSync = sync;
        d.lBps = d.lSpp = 1;
        d.lXResolution = xres;
        d.lYResolution = yres;
        try {
            pixels.assign(static_cast<size_t>(sync * h), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        d.lpImage = pixels.data();
        d.tImageSize = pixels.size();
        return true;
    }
};

// Per row, the black pixels of its first k whole bytes, k = 0..W/8, kept by k (all rows of one k
// together): a path's sum is then one difference per row it passes through.
struct RowSums {
    int64_t n = 0, rows = 0;
    std::vector<uint32_t> p;
    explicit RowSums(const tagMRLIMAGEINFO& image) : n(image.lWidth / 8), rows(image.lHeight) {
        p.resize(static_cast<size_t>((n + 1) * rows));
        std::fill(p.begin(), p.begin() + rows, 0u);
        for (int64_t k = 0; k < n; ++k) {
            const uint32_t* before = p.data() + k * rows;
            uint32_t* after = p.data() + (k + 1) * rows;
            const unsigned char* column = image.lpImage + k;
            for (int64_t r = 0; r < rows; ++r)
                after[r] = before[r] + pixelcounttable.v[column[r * image.lSync]];
        }
    }
    const uint32_t* upTo(int64_t k) const { return p.data() + k * rows; }
};

// Where a path of slope dx moves to the next row: byte k is read on step floor(8k / dx), so step i
// covers the bytes from ceil(i dx / 8) on.
std::vector<int64_t> segments(int64_t n, int32_t dx) {
    std::vector<int64_t> b{0};
    if (dx != kLevel)
        for (int64_t i = 1;; ++i) {
            const int64_t k = (i * int64_t(dx) + 7) / 8;
            if (k >= n)
                break;
            b.push_back(k);
        }
    b.push_back(n);
    return b;
}

// Black pixels along the paths of slope dx from every row, whole bytes, moving a row down (Dir 1)
// or up (Dir -1) every dx pixels; a path that would leave the image ends there. The path from row
// r meets row r + i Dir on its step i: step by step, every path at once.
template <int Dir>
void CountBlackPixels(const RowSums& sums, const std::vector<int64_t>& seg, std::vector<uint32_t>& paths) {
    std::fill(paths.begin(), paths.end(), 0);
    const int64_t rows = sums.rows, steps = static_cast<int64_t>(seg.size()) - 1;
    for (int64_t i = 0; i < steps && i < rows; ++i) {
        const uint32_t* __restrict a = sums.upTo(seg[static_cast<size_t>(i)]);
        const uint32_t* __restrict b = sums.upTo(seg[static_cast<size_t>(i) + 1]);
        // Step i of the path from row r is in row r + i Dir, for the rows r whose step stays inside.
        const int64_t n = rows - i;
        uint32_t* __restrict to = paths.data() + (Dir == 1 ? 0 : i);
        const int64_t from = Dir == 1 ? i : 0;
        int64_t r = 0;
        for (; r + 4 <= n; r += 4) {
            auto at = [](const uint32_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
            const __m128i v = _mm_add_epi32(at(to + r), _mm_sub_epi32(at(b + from + r), at(a + from + r)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + r), v);
        }
        for (; r < n; ++r)
            to[r] += b[from + r] - a[from + r];
    }
}

template <int Dir>
double GetAccuracy(const tagMRLIMAGEINFO& image, const RowSums& sums, int32_t dx, std::vector<uint32_t>& work,
                   std::vector<uint32_t>& paths) {
    const int32_t W = static_cast<int32_t>(image.lWidth), H = static_cast<int32_t>(image.lHeight);
    const int64_t c = dx == kLevel ? 0 : int64_t(W) / dx;
    std::fill(work.begin(), work.end(), 0);
    int64_t from = 0, to = 0, m = 0;
    if (Dir == 1) {
        m = H - c;
        if (m <= 0)
            return 0.0;
        if (m == 1)
            return std::nan("");
        from = 1;
        to = m - 1;
    } else {
        if (c + 1 >= H)
            return std::nan("");
        m = H - c;
        from = c + 1;
        to = H - 1;
    }
    const std::vector<int64_t> seg = segments(sums.n, dx);
    CountBlackPixels<Dir>(sums, seg, paths);
    uint32_t prev = paths[static_cast<size_t>(from - 1)], S = 0;
    for (int64_t r = from; r <= to; ++r) {
        const uint32_t s = paths[static_cast<size_t>(r)];
        work[r] = s > prev ? s - prev : prev - s;
        S += work[r];
        prev = s;
    }
    const double mean = double(S) / double(m);
    uint64_t k = 0;
    double T = 0;
    for (int64_t r = from; r <= to; ++r)
        if (work[r] >= mean) {
            ++k;
            T += work[r];
        }
    return T / double(k);
}

int GetMaxAccuracy(const tagMRLIMAGEINFO& image, ACCURACYINFO& best) {
    std::vector<uint32_t> work(static_cast<size_t>(image.lHeight)), paths(work.size());
    const RowSums sums(image);
    const double level = GetAccuracy<1>(image, sums, kLevel, work, paths);
    if (level > best.accuracy)
        best = {level, kLevel};
    if (level == 0.0)
        return 1;
    for (int32_t dx : dx_table) {
        const double down = GetAccuracy<1>(image, sums, dx, work, paths);
        if (down > best.accuracy)
            best = {down, dx};
        const double up = GetAccuracy<-1>(image, sums, dx, work, paths);
        if (up > best.accuracy)
            best = {up, -dx};
    }
    return 0;
}

// Pages narrower and lower than 2^16 pixels: every path sum is below 2^16, so the sums are kept as
// 16-bit values modulo 2^16, and a path's sum is one value per row it passes. With P_k(q) the black
// pixels of the first k bytes of row q (0 outside the image), the path of slope dx from row r down
// (Dir 1) sums P_{s(i+1)}(r + i) - P_{s(i)}(r + i) over its steps i, which telescopes to
// P_n(r + steps - 1) + sum over i >= 1 of D_{s(i)}(r + i), D_k(q) = P_k(q - 1) - P_k(q); upwards
// P_n(r - steps + 1) - sum over i >= 1 of D_{s(i)}(r - i + 1).
// Wide: the 32-bit sums that sides of 2^16 pixels or more take.
enum class Path { Plain, Sse2, Avx2, Wide };

// D_k for 1 <= k < n, and P_n in place of D_0, each over rows -pad to rows + pad + 64.
// Rows 0 to `rows` of each column are written by fillColumns; the rows around them stay zero.
struct ColumnTable {
    int64_t n = 0, rows = 0, pad = 0, stride = 0;
    std::unique_ptr<uint16_t[]> v;
    ColumnTable(int64_t columns, int64_t height, int64_t maxSteps)
        : n(columns), rows(height), pad(maxSteps), stride(height + 2 * maxSteps + 64),
          v(new uint16_t[static_cast<size_t>(std::max<int64_t>(n, 1) * stride)]) {
        for (int64_t k = 0; k < std::max<int64_t>(n, 1); ++k) {
            uint16_t* c = v.get() + k * stride;
            std::fill(c, c + pad, uint16_t(0));
            std::fill(c + pad + rows, c + stride, uint16_t(0));
        }
    }
    uint16_t* col(int64_t k) { return v.get() + k * stride + pad; }
    const uint16_t* base() const { return v.get() + pad; }
};

// The most steps any candidate slope takes over n bytes and `rows` rows.
int64_t maxSteps(int64_t n, int64_t rows) {
    int64_t most = 1;
    for (int32_t dx : dx_table)
        most = std::max<int64_t>(most, static_cast<int64_t>(segments(n, dx).size()) - 1);
    return std::min(most, rows + 1);
}

// The table from per-byte black counts kept by column (pc[k * rows + q], byte k of row q).
// One column's step of fillColumns, 16 rows at a time: z[1 + q] += c[q], then d[q] = z[q] - z[q + 1]
// for q up to rows (d null: the last column, only added).
__attribute__((target("avx2"))) void fillColumnAvx2(uint16_t* z, const unsigned char* c, uint16_t* d, int64_t rows) {
    int64_t q = 0;
    for (; q + 16 <= rows; q += 16) {
        auto* at = reinterpret_cast<__m256i*>(z + 1 + q);
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + q)));
        _mm256_storeu_si256(at, _mm256_add_epi16(_mm256_loadu_si256(at), b));
    }
    for (; q < rows; ++q)
        z[1 + q] = static_cast<uint16_t>(z[1 + q] + c[q]);
    if (d == nullptr)
        return;
    q = 0;
    for (; q + 16 <= rows + 1; q += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + q + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + q), _mm256_sub_epi16(a, b));
    }
    for (; q <= rows; ++q)
        d[q] = static_cast<uint16_t>(z[q] - z[q + 1]);
}

void fillColumns(ColumnTable& t, const unsigned char* pc, Path path) {
    const int64_t rows = t.rows;
    // Z[q + 1] = P_k(q), with zeros before and after the rows.
    std::vector<uint16_t> Z(static_cast<size_t>(rows + 2), 0);
    uint16_t* z = Z.data();
    for (int64_t k = 0; k < t.n; ++k) {
        const unsigned char* c = pc + k * rows;
        if (path == Path::Avx2) {
            fillColumnAvx2(z, c, k + 1 < t.n ? t.col(k + 1) : nullptr, rows);
            continue;
        }
        int64_t q = 0;
        if (path != Path::Plain)
            for (; q + 16 <= rows; q += 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + q));
                const __m128i zero = _mm_setzero_si128();
                __m128i* at = reinterpret_cast<__m128i*>(z + 1 + q);
                _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_unpacklo_epi8(b, zero)));
                _mm_storeu_si128(at + 1, _mm_add_epi16(_mm_loadu_si128(at + 1), _mm_unpackhi_epi8(b, zero)));
            }
        for (; q < rows; ++q)
            z[1 + q] = static_cast<uint16_t>(z[1 + q] + c[q]);
        if (k + 1 >= t.n)
            break;
        uint16_t* d = t.col(k + 1);
        q = 0;
        if (path != Path::Plain)
            for (; q + 8 <= rows + 1; q += 8) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + q));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + q + 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + q), _mm_sub_epi16(a, b));
            }
        for (; q <= rows; ++q)
            d[q] = static_cast<uint16_t>(z[q] - z[q + 1]);
    }
    std::copy(z + 1, z + 1 + rows, t.col(0));
}

// Black pixels of each byte in SSE2: bit counts summed in pairs, nibbles, bytes.
inline __m128i byteCounts(__m128i x) {
    x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), _mm_set1_epi8(0x55)));
    x = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x33)), _mm_and_si128(_mm_srli_epi16(x, 2), _mm_set1_epi8(0x33)));
    return _mm_and_si128(_mm_add_epi8(x, _mm_srli_epi16(x, 4)), _mm_set1_epi8(0x0F));
}

// Per-byte counts of the image's rows by column: 16 rows by 16 bytes turned at a time.
void rowByteCounts(std::vector<unsigned char>& pc, const tagMRLIMAGEINFO& image, int64_t n, Path path) {
    const int64_t rows = image.lHeight, sync = image.lSync;
    pc.resize(static_cast<size_t>(std::max<int64_t>(n, 1) * rows));
    const unsigned char* img = image.lpImage;
    int64_t q0 = 0, k16 = 0;
    if (path != Path::Plain) {
        k16 = n / 16 * 16;
        for (; q0 + 16 <= rows; q0 += 16)
            for (int64_t k0 = 0; k0 < k16; k0 += 16) {
                __m128i r[16];
                for (int i = 0; i < 16; ++i)
                    r[i] = byteCounts(_mm_loadu_si128(reinterpret_cast<const __m128i*>(img + (q0 + i) * sync + k0)));
                // Four rounds of pairwise interleaving turn the block about its diagonal.
                for (int round = 0; round < 4; ++round) {
                    __m128i t[16];
                    for (int i = 0; i < 8; ++i) {
                        t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
                        t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
                    }
                    std::copy(t, t + 16, r);
                }
                for (int i = 0; i < 16; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&pc[(k0 + i) * rows + q0]), r[i]);
            }
        // The rows below the last whole block of 16.
        for (int64_t q = q0; q < rows; ++q)
            for (int64_t k = 0; k < k16; ++k)
                pc[k * rows + q] = pixelcounttable.v[img[q * sync + k]];
    }
    for (int64_t k = k16; k < n; ++k)
        for (int64_t q = 0; q < rows; ++q)
            pc[k * rows + q] = pixelcounttable.v[img[q * sync + k]];
}

// Per-byte counts of the image turned a quarter turn clockwise, by column: byte m of turned row x
// holds column x of source rows H - 1 - 8m down to H - 8 - 8m, so its count is that column's black
// pixels there.
__attribute__((target("avx2"))) void turnedCountsAvx2(unsigned char* out, const unsigned char* const* src, int64_t W) {
    const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                          3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(static_cast<int64_t>(0x0102040810204080ull));
    for (int64_t x = 0; x + 32 <= W; x += 32) {
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0; t < 8; ++t) {
            int32_t four = 0;
            std::memcpy(&four, src[t] + x / 8, 4);
            const __m256i b = _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(four), pick), bits);
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(b, bits));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), acc);
    }
}

void turnedCounts(std::vector<unsigned char>& pc, const tagMRLIMAGEINFO& image, int64_t n, Path path) {
    const int64_t W = image.lWidth, H = image.lHeight;
    pc.resize(static_cast<size_t>(std::max<int64_t>(n, 1) * W));
    for (int64_t m = 0; m < n; ++m) {
        unsigned char* out = &pc[m * W];
        const unsigned char* src[8];
        for (int t = 0; t < 8; ++t)
            src[t] = image.lpImage + (H - 1 - 8 * m - t) * image.lSync;
        int64_t x = 0;
        if (path == Path::Avx2) {
            turnedCountsAvx2(out, src, W);
            x = W / 32 * 32;
        } else if (path == Path::Sse2) {
            const __m128i bits = _mm_set1_epi64x(static_cast<int64_t>(0x0102040810204080ull));
            for (; x + 16 <= W; x += 16) {
                __m128i acc = _mm_setzero_si128();
                for (int t = 0; t < 8; ++t) {
                    __m128i b = _mm_cvtsi32_si128(src[t][x / 8] | src[t][x / 8 + 1] << 8);
                    b = _mm_unpacklo_epi8(b, b);
                    b = _mm_unpacklo_epi16(b, b);
                    b = _mm_unpacklo_epi32(b, b);
                    b = _mm_and_si128(b, bits);
                    acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(b, bits));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), acc);
            }
        }
        for (; x < W; ++x) {
            unsigned char count = 0;
            for (int t = 0; t < 8; ++t)
                count = static_cast<unsigned char>(count + ((src[t][x / 8] >> (7 - x % 8)) & 1));
            out[x] = count;
        }
    }
}

// Path sums of rows [r0, r1) (and up to 63 rows more) from the column offsets of the steps after
// the first, added (Dir 1) or taken away (Dir -1), onto the totals read at offset tot.
__attribute__((target("avx2"))) inline __m256i load256(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void sumPathsAvx2(const uint16_t* base, const int64_t* off, size_t count, int64_t tot,
                                                  bool down, int64_t r0, int64_t r1, uint16_t* out) {
    for (int64_t r = r0; r < r1; r += 64) {
        const auto at = load256;
        __m256i a0 = at(base + tot + r), a1 = at(base + tot + r + 16), a2 = at(base + tot + r + 32),
                a3 = at(base + tot + r + 48);
        if (down)
            for (size_t i = 0; i < count; ++i) {
                const uint16_t* c = base + off[i] + r;
                a0 = _mm256_add_epi16(a0, at(c));
                a1 = _mm256_add_epi16(a1, at(c + 16));
                a2 = _mm256_add_epi16(a2, at(c + 32));
                a3 = _mm256_add_epi16(a3, at(c + 48));
            }
        else
            for (size_t i = 0; i < count; ++i) {
                const uint16_t* c = base + off[i] + r;
                a0 = _mm256_sub_epi16(a0, at(c));
                a1 = _mm256_sub_epi16(a1, at(c + 16));
                a2 = _mm256_sub_epi16(a2, at(c + 32));
                a3 = _mm256_sub_epi16(a3, at(c + 48));
            }
        auto* o = reinterpret_cast<__m256i*>(out + r);
        _mm256_storeu_si256(o, a0);
        _mm256_storeu_si256(o + 1, a1);
        _mm256_storeu_si256(o + 2, a2);
        _mm256_storeu_si256(o + 3, a3);
    }
}

void sumPathsSse2(const uint16_t* base, const int64_t* off, size_t count, int64_t tot, bool down, int64_t r0,
                  int64_t r1, uint16_t* out) {
    for (int64_t r = r0; r < r1; r += 32) {
        auto at = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        __m128i a0 = at(base + tot + r), a1 = at(base + tot + r + 8), a2 = at(base + tot + r + 16),
                a3 = at(base + tot + r + 24);
        if (down)
            for (size_t i = 0; i < count; ++i) {
                const uint16_t* c = base + off[i] + r;
                a0 = _mm_add_epi16(a0, at(c));
                a1 = _mm_add_epi16(a1, at(c + 8));
                a2 = _mm_add_epi16(a2, at(c + 16));
                a3 = _mm_add_epi16(a3, at(c + 24));
            }
        else
            for (size_t i = 0; i < count; ++i) {
                const uint16_t* c = base + off[i] + r;
                a0 = _mm_sub_epi16(a0, at(c));
                a1 = _mm_sub_epi16(a1, at(c + 8));
                a2 = _mm_sub_epi16(a2, at(c + 16));
                a3 = _mm_sub_epi16(a3, at(c + 24));
            }
        auto* o = reinterpret_cast<__m128i*>(out + r);
        _mm_storeu_si128(o, a0);
        _mm_storeu_si128(o + 1, a1);
        _mm_storeu_si128(o + 2, a2);
        _mm_storeu_si128(o + 3, a3);
    }
}

void sumPathsPlain(const uint16_t* base, const int64_t* off, size_t count, int64_t tot, bool down, int64_t r0,
                   int64_t r1, uint16_t* out) {
    for (int64_t r = r0; r < r1; ++r)
        out[r] = base[tot + r];
    for (size_t i = 0; i < count; ++i) {
        const uint16_t* c = base + off[i];
        for (int64_t r = r0; r < r1; ++r)
            out[r] = static_cast<uint16_t>(down ? out[r] + c[r] : out[r] - c[r]);
    }
}

// Sum of the steps |p[r] - p[r - 1]| over rows from to to, and the count and sum of the steps of at
// least `level` (vector forms take the rows 16 or 8 at a time, the rest one by one).
uint32_t stepSumPlain(const uint16_t* p, int64_t from, int64_t to) {
    uint32_t S = 0;
    for (int64_t r = from; r <= to; ++r)
        S += static_cast<uint32_t>(std::abs(int32_t(p[r]) - int32_t(p[r - 1])));
    return S;
}

void stepsFromPlain(const uint16_t* p, int64_t from, int64_t to, uint16_t level, uint64_t& k, uint64_t& T) {
    for (int64_t r = from; r <= to; ++r) {
        const uint32_t d = static_cast<uint32_t>(std::abs(int32_t(p[r]) - int32_t(p[r - 1])));
        if (d >= level) {
            ++k;
            T += d;
        }
    }
}

inline uint32_t lanesSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

inline __m128i absStep(const uint16_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
}

inline __m128i widenedSum(__m128i d) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero));
}

uint32_t stepSumSse2(const uint16_t* p, int64_t from, int64_t to) {
    __m128i acc = _mm_setzero_si128();
    int64_t r = from;
    for (; r + 8 <= to + 1; r += 8)
        acc = _mm_add_epi32(acc, widenedSum(absStep(p + r)));
    return lanesSum(acc) + stepSumPlain(p, r, to);
}

void stepsFromSse2(const uint16_t* p, int64_t from, int64_t to, uint16_t level, uint64_t& k, uint64_t& T) {
    const __m128i l = _mm_set1_epi16(static_cast<int16_t>(level));
    __m128i sum = _mm_setzero_si128(), count = _mm_setzero_si128();
    int64_t r = from;
    for (; r + 8 <= to + 1; r += 8) {
        const __m128i d = absStep(p + r);
        const __m128i reach = _mm_cmpeq_epi16(_mm_subs_epu16(l, d), _mm_setzero_si128());
        sum = _mm_add_epi32(sum, widenedSum(_mm_and_si128(d, reach)));
        count = _mm_add_epi32(count, widenedSum(_mm_srli_epi16(reach, 15)));
    }
    k += lanesSum(count);
    T += lanesSum(sum);
    stepsFromPlain(p, r, to, level, k, T);
}

__attribute__((target("avx2"))) inline __m256i absStep256(const uint16_t* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
}

__attribute__((target("avx2"))) inline __m256i widenedSum256(__m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero));
}

__attribute__((target("avx2"))) inline uint32_t lanesSum256(__m256i v) {
    const __m128i h = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    __m128i x = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

__attribute__((target("avx2"))) uint32_t stepSumAvx2(const uint16_t* p, int64_t from, int64_t to) {
    __m256i acc = _mm256_setzero_si256();
    int64_t r = from;
    for (; r + 16 <= to + 1; r += 16)
        acc = _mm256_add_epi32(acc, widenedSum256(absStep256(p + r)));
    return lanesSum256(acc) + stepSumPlain(p, r, to);
}

__attribute__((target("avx2"))) void stepsFromAvx2(const uint16_t* p, int64_t from, int64_t to, uint16_t level,
                                                   uint64_t& k, uint64_t& T) {
    const __m256i l = _mm256_set1_epi16(static_cast<int16_t>(level));
    __m256i sum = _mm256_setzero_si256(), count = _mm256_setzero_si256();
    int64_t r = from;
    for (; r + 16 <= to + 1; r += 16) {
        const __m256i d = absStep256(p + r);
        const __m256i reach = _mm256_cmpeq_epi16(_mm256_subs_epu16(l, d), _mm256_setzero_si256());
        sum = _mm256_add_epi32(sum, widenedSum256(_mm256_and_si256(d, reach)));
        count = _mm256_add_epi32(count, widenedSum256(_mm256_srli_epi16(reach, 15)));
    }
    k += lanesSum256(count);
    T += lanesSum256(sum);
    stepsFromPlain(p, r, to, level, k, T);
}

struct SlantWork {
    std::vector<uint16_t> paths;
    std::vector<int64_t> offsets;
};

template <int Dir>
double GetAccuracy16(const ColumnTable& t, int32_t W, int32_t H, int32_t dx, SlantWork& w, Path path) {
    const int64_t c = dx == kLevel ? 0 : int64_t(W) / dx;
    int64_t from = 0, to = 0, m = 0;
    if (Dir == 1) {
        m = H - c;
        if (m <= 0)
            return 0.0;
        if (m == 1)
            return std::nan("");
        from = 1;
        to = m - 1;
    } else {
        if (c + 1 >= H)
            return std::nan("");
        m = H - c;
        from = c + 1;
        to = H - 1;
    }
    const std::vector<int64_t> seg = segments(t.n, dx);
    // Steps past the row count fall outside the image from every row: the last step kept may
    // take the rest of the row.
    const int64_t steps = std::min<int64_t>(static_cast<int64_t>(seg.size()) - 1, t.rows + 1);
    w.offsets.clear();
    for (int64_t i = 1; i < steps; ++i)
        w.offsets.push_back(seg[static_cast<size_t>(i)] * t.stride + (Dir == 1 ? i : 1 - i));
    const int64_t tot = Dir == 1 ? steps - 1 : 1 - steps;
    uint16_t* p = w.paths.data();
    const int64_t lo = from - 1, hi = to + 1;
    if (path == Path::Avx2)
        sumPathsAvx2(t.base(), w.offsets.data(), w.offsets.size(), tot, Dir == 1, lo, hi, p);
    else if (path == Path::Sse2)
        sumPathsSse2(t.base(), w.offsets.data(), w.offsets.size(), tot, Dir == 1, lo, hi, p);
    else
        sumPathsPlain(t.base(), w.offsets.data(), w.offsets.size(), tot, Dir == 1, lo, hi, p);
    const uint32_t S = path == Path::Avx2   ? stepSumAvx2(p, from, to)
                       : path == Path::Sse2 ? stepSumSse2(p, from, to)
                                            : stepSumPlain(p, from, to);
    const double mean = double(S) / double(m);
    // Steps are whole numbers: a step reaches the mean when it reaches the mean rounded up.
    const double up = std::ceil(mean);
    uint64_t k = 0, T = 0;
    if (up <= 65535.0 && path != Path::Plain) {
        const uint16_t level = static_cast<uint16_t>(up);
        if (path == Path::Avx2)
            stepsFromAvx2(p, from, to, level, k, T);
        else
            stepsFromSse2(p, from, to, level, k, T);
    } else {
        for (int64_t r = from; r <= to; ++r) {
            const uint32_t d = static_cast<uint32_t>(std::abs(int32_t(p[r]) - int32_t(p[r - 1])));
            if (d >= mean) {
                ++k;
                T += d;
            }
        }
    }
    return double(T) / double(k);
}

// The candidate slopes over one orientation's table, in the order and with the ties of
// GetMaxAccuracy.
int GetMaxAccuracy16(const ColumnTable& t, int32_t W, int32_t H, ACCURACYINFO& best, Path path) {
    SlantWork w;
    w.paths.assign(static_cast<size_t>(H + 64), 0);
    const double level = GetAccuracy16<1>(t, W, H, kLevel, w, path);
    if (level > best.accuracy)
        best = {level, kLevel};
    if (level == 0.0)
        return 1;
    for (int32_t dx : dx_table) {
        const double down = GetAccuracy16<1>(t, W, H, dx, w, path);
        if (down > best.accuracy)
            best = {down, dx};
        const double up = GetAccuracy16<-1>(t, W, H, dx, w, path);
        if (up > best.accuracy)
            best = {up, -dx};
    }
    return 0;
}

void MeasureBothTurns16(const tagMRLIMAGEINFO& image, ACCURACYINFO& best, Path path) {
    const int32_t W = static_cast<int32_t>(image.lWidth), H = static_cast<int32_t>(image.lHeight);
    std::vector<unsigned char> pc;
    {
        const int64_t n = W / 8;
        rowByteCounts(pc, image, n, path);
        ColumnTable t(n, H, maxSteps(n, H));
        fillColumns(t, pc.data(), path);
        if (GetMaxAccuracy16(t, W, H, best, path) != 0)
            return;
    }
    // The turned image: W' = H, H' = W.
    const int64_t n = H / 8;
    turnedCounts(pc, image, n, path);
    ColumnTable t(n, W, maxSteps(n, W));
    fillColumns(t, pc.data(), path);
    GetMaxAccuracy16(t, H, W, best, path);
}

// The 8 by 8 bit block of eight bytes (first byte highest, first pixel the top bit) turned about its
// diagonal.
uint64_t transpose8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// The image turned a quarter turn clockwise: column x becomes row x, read from the bottom row up;
// eight rows by eight columns at a time.
bool rotate90R(BitImage& out, const tagMRLIMAGEINFO& in) {
    const long W = in.lHeight, H = in.lWidth;
    if (!out.make(W, H, (W + 31) / 32 * 4, in.lYResolution, in.lXResolution))
        return false;
    const long inBytes = (in.lWidth + 7) / 8, outBytes = (W + 7) / 8;
    for (long m = 0; m < outBytes; ++m)
        for (long bx = 0; bx < inBytes; ++bx) {
            // Output pixels 8m to 8m + 7 of rows 8bx to 8bx + 7 come from source rows H' - 1 - 8m
            // upwards, columns 8bx to 8bx + 7.
            uint64_t block = 0;
            for (long t = 0; t < 8; ++t) {
                const long sy = in.lHeight - 1 - 8 * m - t;
                const uint64_t b = sy >= 0 ? in.lpImage[sy * in.lSync + bx] : 0;
                block |= b << (56 - 8 * t);
            }
            if (block == 0)
                continue;
            const uint64_t turned = transpose8(block);
            for (long j = 0; j < 8 && 8 * bx + j < H; ++j)
                out.pixels[(8 * bx + j) * out.d.lSync + m] = static_cast<unsigned char>(turned >> (56 - 8 * j));
        }
    return true;
}

// An 8-bit copy of a 24-bit image, its pixels in `pixels`; 8 without memory.
uint32_t togray(tagMRLIMAGEINFO& dst, std::vector<unsigned char>& pixels, tagMRLIMAGEINFO* src) {
    try {
        pixels.assign(static_cast<size_t>(src->lWidth * src->lHeight), 0);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_NOMEM;
    }
    dst = tagMRLIMAGEINFO{};
    dst.dwSize = sizeof dst;
    dst.lpImage = pixels.data();
    dst.lWidth = src->lWidth;
    dst.lHeight = src->lHeight;
    dst.lSync = src->lWidth;
    dst.tImageSize = pixels.size();
    dst.lBps = 8;
    dst.lSpp = 1;
    dst.lXResolution = src->lXResolution;
    dst.lYResolution = src->lYResolution;
    tagTOGRAYFUNCINFO record{};
    record.dwSize = sizeof record;
    ToGrayRect(&dst, src, &record);
    return 0;
}

uint32_t binarize(BitImage& dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* bin) {
    tagMRLIMAGEINFO source = *src;
    std::vector<unsigned char> gray;
    if (src->lBps * src->lSpp == 24)
        if (const uint32_t r = togray(source, gray, src); r != 0)
            return r;
    if (!dst.make(source.lWidth, source.lHeight, (source.lWidth + 7) / 8, source.lXResolution, source.lYResolution))
        return Mrl::MRL_NOMEM;
    const int32_t r = BinalizeRectEx(&dst.d, &source, bin);
    ReleaseBinalizeHandle(bin);
    // A failed binarisation leaves nothing to measure.
    return r == 0 ? 0u : uint32_t(Mrl::MRL_INVALID_PARAM);
}

uint32_t detect(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info, Path path) {
    if (info == nullptr || info->dwSize < 40)
        return Mrl::MRL_INVALID_PARAM;
    if (image == nullptr || image->lpImage == nullptr || image->lWidth < 1 || image->lHeight < 1 ||
        image->lWidth > INT32_MAX || image->lHeight > INT32_MAX || !Mrl::detail::pageReadable(image))
        return Mrl::MRL_INVALID_PARAM;
    BitImage binarised;
    tagMRLIMAGEINFO work = *image;
    if (image->lBps != 1 || image->lSpp != 1) {
        if (info->pBinInfo == nullptr)
            return Mrl::MRL_INVALID_PARAM;
        if (image->lBps != 8 || (image->lSpp != 1 && image->lSpp != 3) ||
            (image->lSpp == 3 && image->dwRGBOrder != Mrl::PIXEL_ORDER))
            return Mrl::MRL_INVALID_PARAM;
        if (const uint32_t r = binarize(binarised, image, info->pBinInfo); r != 0)
            return r;
        work = binarised.d;
    }
    BitImage halved;
    if (info->lHalveResolution != 0 && __int128(work.lXResolution) >= 2 * __int128(info->lHalveResolution) &&
        work.lWidth >= 2 && work.lHeight >= 2) {
        const long w = work.lWidth / 2, h = work.lHeight / 2;
        if (halved.make(w, h, (w + 7) / 8, work.lXResolution / 2, work.lYResolution / 2) &&
            HalveResolution(&halved.d, &work) == 0)
            work = halved.d;
    }
    ACCURACYINFO best;
    if (path != Path::Wide && work.lWidth < 65536 && work.lHeight < 65536) {
        MeasureBothTurns16(work, best, path);
    } else if (GetMaxAccuracy(work, best) == 0) {
        BitImage turned;
        if (rotate90R(turned, work))
            GetMaxAccuracy(turned.d, best);
    }
    info->dAngle = best.dx != 0 && best.dx != kLevel ? std::atan(1.0 / best.dx) : 0.0;
    return 0;
}

} // namespace

// A debug picture of the measured image: nothing is written.
void write_debug_bitmap(const tagMRLIMAGEINFO*) {}

// The text slant on the plain path (0), SSE2 (1), AVX2 (2, SSE2 where the processor lacks it) or
// with the 32-bit sums of the widest sides (3).
uint32_t DetectTextSlantOn(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info, int path) {
    Path p = path == 0 ? Path::Plain : path == 3 ? Path::Wide : Path::Sse2;
    if (path == 2 && __builtin_cpu_supports("avx2"))
        p = Path::Avx2;
    try {
        return detect(image, info, p);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_NOMEM;
    } catch (...) {
        return Mrl::MRL_INVALID_PARAM;
    }
}

extern "C" uint32_t DetectTextSlant(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const Path path = !IsSSE2FeatureAvailable() ? Path::Plain : avx2 ? Path::Avx2 : Path::Sse2;
    try {
        return detect(image, info, path);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_NOMEM;
    } catch (...) {
        return Mrl::MRL_INVALID_PARAM;
    }
}
