// Text slant: black pixels summed along families of parallel slanted paths, one from every row;
// the slope whose neighbouring path sums step most sharply runs along the text lines.
#include "MrlIp/Binalize.h"
#include "MrlIp/ImageServices.h"
#include "MrlIp/PageMeasures.h"

#include "PageCheck.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// Per row, the black pixels of its first k whole bytes, k = 0..W/8: a path's sum is then one
// difference per row it passes through.
struct RowSums {
    int64_t n = 0, rows = 0;
    std::vector<uint32_t> p;
    explicit RowSums(const tagMRLIMAGEINFO& image) : n(image.lWidth / 8), rows(image.lHeight) {
        p.resize(static_cast<size_t>((n + 1) * rows));
        for (int64_t r = 0; r < rows; ++r) {
            const unsigned char* row = image.lpImage + r * image.lSync;
            uint32_t* out = p.data() + r * (n + 1);
            out[0] = 0;
            for (int64_t k = 0; k < n; ++k)
                out[k + 1] = out[k] + pixelcounttable.v[row[k]];
        }
    }
    uint32_t span(int64_t row, int64_t a, int64_t b) const {
        const uint32_t* q = p.data() + row * (n + 1);
        return q[b] - q[a];
    }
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

// Black pixels along the path from a row: whole bytes, moving a row down (Dir 1) or up (Dir -1)
// every dx pixels; a path that would leave the image ends there.
template <int Dir>
uint32_t CountBlackPixels(const RowSums& sums, const std::vector<int64_t>& seg, int64_t row) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < seg.size(); ++i, row += Dir) {
        if (row < 0 || row >= sums.rows)
            break;
        sum += sums.span(row, seg[i], seg[i + 1]);
    }
    return sum;
}

template <int Dir>
double GetAccuracy(const tagMRLIMAGEINFO& image, const RowSums& sums, int32_t dx, std::vector<uint32_t>& work) {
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
    uint32_t prev = CountBlackPixels<Dir>(sums, seg, from - 1), S = 0;
    for (int64_t r = from; r <= to; ++r) {
        const uint32_t s = CountBlackPixels<Dir>(sums, seg, r);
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
    std::vector<uint32_t> work(static_cast<size_t>(image.lHeight));
    const RowSums sums(image);
    const double level = GetAccuracy<1>(image, sums, kLevel, work);
    if (level > best.accuracy)
        best = {level, kLevel};
    if (level == 0.0)
        return 1;
    for (int32_t dx : dx_table) {
        const double down = GetAccuracy<1>(image, sums, dx, work);
        if (down > best.accuracy)
            best = {down, dx};
        const double up = GetAccuracy<-1>(image, sums, dx, work);
        if (up > best.accuracy)
            best = {up, -dx};
    }
    return 0;
}

// The image turned a quarter turn clockwise: column x becomes row x, read from the bottom row up.
bool rotate90R(BitImage& out, const tagMRLIMAGEINFO& in) {
    const long W = in.lHeight, H = in.lWidth;
    if (!out.make(W, H, (W + 31) / 32 * 4, in.lYResolution, in.lXResolution))
        return false;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            const long sx = y, sy = in.lHeight - 1 - x;
            if ((in.lpImage[sy * in.lSync + sx / 8] >> (7 - sx % 8)) & 1)
                out.pixels[y * out.d.lSync + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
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
