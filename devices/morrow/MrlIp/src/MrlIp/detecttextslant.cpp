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

uint32_t binarize(BitImage& dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* bin) {
    tagMRLIMAGEINFO source = *src;
    std::vector<unsigned char> gray;
    if (src->lBps * src->lSpp == 24) {
        try {
            gray.assign(static_cast<size_t>(src->lWidth * src->lHeight), 0);
        } catch (const std::bad_alloc&) {
            return Mrl::MRL_NOMEM;
        }
        source = tagMRLIMAGEINFO{};
        source.dwSize = sizeof source;
        source.lpImage = gray.data();
        source.lWidth = src->lWidth;
        source.lHeight = src->lHeight;
        source.lSync = src->lWidth;
        source.tImageSize = gray.size();
        source.lBps = 8;
        source.lSpp = 1;
        source.lXResolution = src->lXResolution;
        source.lYResolution = src->lYResolution;
        tagTOGRAYFUNCINFO record{};
        record.dwSize = sizeof record;
        ToGrayRect(&source, src, &record);
    }
    if (!dst.make(source.lWidth, source.lHeight, (source.lWidth + 7) / 8, source.lXResolution, source.lYResolution))
        return Mrl::MRL_NOMEM;
    const int32_t r = BinalizeRectEx(&dst.d, &source, bin);
    ReleaseBinalizeHandle(bin);
    // A failed binarisation leaves nothing to measure.
    return r == 0 ? 0u : uint32_t(Mrl::MRL_INVALID_PARAM);
}

uint32_t detect(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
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
    if (info->lHalveResolution != 0 && work.lXResolution / 2 >= info->lHalveResolution && work.lWidth >= 2 &&
        work.lHeight >= 2) {
        const long w = work.lWidth / 2, h = work.lHeight / 2;
        if (halved.make(w, h, (w + 7) / 8, work.lXResolution / 2, work.lYResolution / 2) &&
            HalveResolution(&halved.d, &work) == 0)
            work = halved.d;
    }
    ACCURACYINFO best;
    if (GetMaxAccuracy(work, best) == 0) {
        BitImage turned;
        if (rotate90R(turned, work))
            GetMaxAccuracy(turned.d, best);
    }
    info->dAngle = best.dx != 0 && best.dx != kLevel ? std::atan(1.0 / best.dx) : 0.0;
    return 0;
}

} // namespace

extern "C" uint32_t DetectTextSlant(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
    try {
        return detect(image, info);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_NOMEM;
    } catch (...) {
        return Mrl::MRL_INVALID_PARAM;
    }
}
