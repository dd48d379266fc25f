// Run-length width detection: bit rows become black/white run pairs, short runs are erased, and the
// first and last remaining light pixel give the extent of the light content.
#include "DetectWidthInternal.h"

#include "MrlIp/Binalize.h"

#include "ImageServicesInternal.h"
#include "PageCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::array<tagBWLENTABLE, 256> makeTable() {
    std::array<tagBWLENTABLE, 256> t{};
    for (int v = 0; v < 256; ++v) {
        tagBWLENTABLE e{};
        int k = 0;
        int bit = 7;
        while (bit >= 0) {
            uint16_t black = 0, white = 0;
            while (bit >= 0 && ((v >> bit) & 1))
                ++black, --bit;
            while (bit >= 0 && !((v >> bit) & 1))
                ++white, --bit;
            e.runs[k++] = black;
            e.runs[k++] = white;
        }
        e.count = k;
        t[v] = e;
    }
    return t;
}

constexpr std::array<tagBWLENTABLE, 256> kTable = makeTable();

int32_t xres(const tagMRLIMAGEINFO* image) {
    return static_cast<int32_t>(std::clamp<int64_t>(image->lXResolution, 0, 1 << 20));
}

void eraseLengths(const tagMRLIMAGEINFO* image, const tagDETWAKUINFO* info, uint32_t& t1, uint32_t& t2) {
    const uint32_t res = static_cast<uint32_t>(xres(image));
    if (info->dwSize >= 56) {
        auto length = [res](uint32_t l) {
            const uint64_t L = l ? l : 2000;
            return static_cast<uint32_t>(std::max<uint64_t>(L / 254, L * res / 25400));
        };
        t1 = length(info->dwEraseLen1);
        t2 = length(info->dwEraseLen2);
    } else {
        t1 = t2 = std::max<uint32_t>(7, res * 20 / 254);
    }
}

bool refuse(tagDETWAKUINFO* info) {
    if (info == nullptr || info->dwSize < 48) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return true;
    }
    return false;
}

} // namespace

extern "C" const tagBWLENTABLE BWLenTable[256] = {
#define E(i) kTable[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

long MakeBWLenData(tagBWT* pairs, const unsigned char* row, int64_t n) {
    long count = 0;
    const int64_t whole = n / 8;
    for (int64_t i = 0; i < whole; ++i) {
        const tagBWLENTABLE& e = kTable[row[i]];
        for (int k = 0; k < e.count; k += 2)
            pairs[count++] = {e.runs[k], e.runs[k + 1]};
    }
    if (n % 8) {
        const unsigned char masked = static_cast<unsigned char>(row[whole] & (0xFF << (8 - n % 8)));
        const tagBWLENTABLE& e = kTable[masked];
        uint32_t runs[10] = {};
        for (int k = 0; k < e.count; ++k)
            runs[k] = e.runs[k];
        int64_t left = n % 8;
        for (int k = 0; k < 10; ++k) {
            if (left <= 0) {
                runs[k] = 0;
                continue;
            }
            if (runs[k] >= left) {
                runs[k] = static_cast<uint32_t>(left);
                left = 0;
            } else {
                left -= runs[k];
            }
        }
        for (int k = 0; k < 10; k += 2)
            pairs[count++] = {runs[k], runs[k + 1]};
    }
    return count;
}

long CheckBWLenData(tagBWT* pairs, long count) {
    if (count < 2)
        return 1;
    long cur = 0;
    for (long i = 1; i < count; ++i) {
        const tagBWT p = pairs[i];
        if (p.black == 0 && p.white == 0)
            continue;
        if (pairs[cur].white != 0 && p.black != 0) {
            pairs[++cur] = p;
        } else {
            pairs[cur].black += p.black;
            pairs[cur].white += p.white;
        }
    }
    return cur + 1;
}

long BWTDotErase(tagBWT* pairs, long count, uint32_t a, uint32_t b) {
    const uint32_t t = std::max(a, b);
    for (long i = 0; i < count; ++i)
        if (pairs[i].white < t) {
            pairs[i].black += pairs[i].white;
            pairs[i].white = 0;
        }
    count = CheckBWLenData(pairs, count);
    if (count >= 3)
        for (long i = 1; i + 1 < count; ++i)
            if (pairs[i].black < t) {
                pairs[i].white += pairs[i].black;
                pairs[i].black = 0;
            }
    return CheckBWLenData(pairs, count);
}

void BWTDotEraseCore(tagBWT* pairs, long count, uint32_t length, bool black) {
    for (long i = 0; i < count; ++i) {
        if (black && pairs[i].black < length) {
            pairs[i].white += pairs[i].black;
            pairs[i].black = 0;
        } else if (!black && pairs[i].white < length) {
            pairs[i].black += pairs[i].white;
            pairs[i].white = 0;
        }
    }
}

int64_t* DetectWidthBin(tagBWT* pairs, const unsigned char* row, int64_t n, tagDETWAKUINFO* info, uint32_t a,
                        uint32_t b) {
    info->lX = info->lCx = 0;
    if (n <= 0)
        return &info->lX;
    long count = CheckBWLenData(pairs, MakeBWLenData(pairs, row, n));
    count = BWTDotErase(pairs, count, a, b);
    int64_t left = 0;
    for (long i = 0; i < count && left < n; ++i) {
        left += pairs[i].black;
        if (pairs[i].white != 0)
            break;
    }
    int64_t right = n - 1;
    if (pairs[count - 1].white == 0) {
        for (long k = count - 1; k >= 0; --k) {
            if (right - int64_t(pairs[k].black) < 0)
                break;
            right -= pairs[k].black;
            if (k == 0 || pairs[k - 1].white != 0)
                break;
        }
    }
    if (right > left) {
        info->lX = left;
        info->lCx = right - left + 1;
    }
    return &info->lX;
}

int64_t* DetectWidthBin(const unsigned char* row, int64_t n, tagDETWAKUINFO* info, uint32_t a, uint32_t b) {
    std::vector<tagBWT> pairs(BWTCapacity(n));
    return DetectWidthBin(pairs.data(), row, n, info, a, b);
}

void Gray2Bin(unsigned char* out, const unsigned char* gray, int64_t n, unsigned level) {
    if (n <= 0)
        return;
    const int64_t bytes = (n + 7) / 8;
    for (int64_t k = 0; k < bytes; ++k) {
        unsigned char v = 0;
        for (int j = 0; j < 8 && 8 * k + j < n; ++j)
            if (gray[8 * k + j] < level)
                v |= static_cast<unsigned char>(0x80 >> j);
        out[k] = v;
    }
}

void MemLLarge2Bin(unsigned char* out, const int64_t* values, int64_t n, int64_t threshold) {
    std::memset(out, 0, static_cast<size_t>((n + 7) / 8));
    for (int64_t i = 0; i < n; ++i)
        if (values[i] >= threshold)
            out[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
}

void MemLSmall2Bin(unsigned char* out, const int64_t* values, int64_t n, int64_t threshold) {
    std::memset(out, 0, static_cast<size_t>((n + 7) / 8));
    for (int64_t i = 0; i < n; ++i)
        if (values[i] <= threshold)
            out[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
}

bool Binalise(std::vector<unsigned char>& bits, tagMRLIMAGEINFO& out, tagMRLIMAGEINFO* src, bool autoLevel,
              int32_t level, bool dark) {
    if (src->lBps != 8 || (src->lSpp != 1 && src->lSpp != 3))
        return false;
    out = tagMRLIMAGEINFO{};
    out.dwSize = sizeof out;
    out.lWidth = src->lWidth;
    out.lHeight = src->lHeight;
    out.lSync = (src->lWidth + 7) / 8;
    out.lBps = out.lSpp = 1;
    out.lXResolution = src->lXResolution;
    out.lYResolution = src->lYResolution;
    bits.assign(static_cast<size_t>(out.lSync * out.lHeight), 0);
    out.lpImage = bits.data();
    out.tImageSize = bits.size();
    tagBINFUNCINFO bin{};
    bin.dwSize = sizeof bin;
    if (src->lSpp == 1) {
        int32_t slice = level >= 1 && level <= 255 ? level : 90;
        if (autoLevel) {
            uint32_t bins[256] = {};
            CHist hist(bins, 0);
            hist.Add(src);
            int p1 = 0, p2 = 0;
            hist.GetPeek(&p1, &p2);
            slice = (p1 + p2) / 2;
        }
        bin.dwMethod = 0;
        bin.lSliceFirst = bin.lSlice = slice;
    } else {
        bin.dwMethod = 6;
        bin.lSliceFirst = bin.lSlice = level >= 1 && level <= 255 ? level : 75;
    }
    const int32_t r = BinalizeRectEx(&out, src, &bin);
    ReleaseBinalizeHandle(&bin);
    if (r != 0)
        return false;
    if (!dark)
        for (auto& v : bits)
            v = static_cast<unsigned char>(~v);
    return true;
}

namespace {

int64_t* detectWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    IpSetLastError(0);
    if (refuse(info))
        return nullptr;
    const int32_t level = info->dwSize >= 60 ? static_cast<int32_t>(info->dwLevel) : 0;
    if (image == nullptr) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return nullptr;
    }
    const bool bilevel = image->lBps == 1 && image->lSpp == 1;
    const bool gray = image->lBps == 8 && (image->lSpp == 1 || image->lSpp == 3);
    if (!bilevel && !gray)
        return nullptr;
    // No pixels, rows or columns to measure: the buffers cannot be had.
    if (image->lpImage == nullptr || image->lWidth < 1 || image->lHeight < 1) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return nullptr;
    }
    if (!Mrl::detail::pageReadable(image)) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return nullptr;
    }
    std::vector<unsigned char> own;
    tagMRLIMAGEINFO work = *image;
    if (gray && !Binalise(own, work, image, false, level, true)) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return nullptr;
    }
    const int64_t W = work.lWidth, H = work.lHeight;
    uint32_t t1 = 0, t2 = 0;
    eraseLengths(image, info, t1, t2);
    std::vector<tagBWT> pairs(BWTCapacity(std::max(W, H)));
    std::vector<unsigned char> marks(static_cast<size_t>((H + 7) / 8), 0xFF);
    std::vector<unsigned char> column(static_cast<size_t>((H + 7) / 8));
    std::vector<int32_t> first(static_cast<size_t>(H), 0x07FFFFFF), last(static_cast<size_t>(H), 0);
    tagDETWAKUINFO local{};
    for (int64_t i = 0; i < H; ++i) {
        DetectWidthBin(pairs.data(), work.lpImage + i * work.lSync, W, &local, t1, t2);
        if (local.lCx > 0) {
            first[i] = static_cast<int32_t>(local.lX);
            last[i] = static_cast<int32_t>(local.lX + local.lCx - 1);
            marks[i / 8] &= static_cast<unsigned char>(~(0x80 >> (i % 8)));
        }
    }
    auto edge = [&](int64_t x, bool leftSide) {
        std::fill(column.begin(), column.end(), 0xFF);
        for (int64_t i = 0; i < H; ++i)
            if (leftSide ? first[i] <= x : last[i] >= x)
                column[i / 8] &= static_cast<unsigned char>(~(0x80 >> (i % 8)));
        DetectWidthBin(pairs.data(), column.data(), H, &local, t1, t2);
        return local.lCx > 0;
    };
    int64_t left = 0, right = 0;
    for (int64_t x = 0; x < W; ++x)
        if (edge(x, true)) {
            left = x;
            break;
        }
    for (int64_t x = W - 1; x >= 0; --x)
        if (edge(x, false)) {
            right = x;
            break;
        }
    if (right > left && left < W) {
        info->lX = left;
        info->lCx = right - left + 1;
    } else {
        info->lX = info->lCx = 0;
    }
    DetectWidthBin(pairs.data(), marks.data(), H, &local, t1, t2);
    info->lY = local.lX;
    info->lCy = local.lCx;
    return &info->lX;
}

// The first row of a one-sample image as a bit row (dark set), or null.
const unsigned char* bitRow(const tagMRLIMAGEINFO* image, int64_t y, uint32_t level, std::vector<unsigned char>& tmp) {
    const unsigned char* row = image->lpImage + y * image->lSync;
    if (image->lBps == 1)
        return row;
    tmp.resize(static_cast<size_t>((image->lWidth + 7) / 8));
    Gray2Bin(tmp.data(), row, image->lWidth, level >= 1 && level <= 255 ? level : 80);
    return tmp.data();
}

bool oneSample(const tagMRLIMAGEINFO* image) {
    return image != nullptr && image->lSpp == 1 && (image->lBps == 1 || image->lBps == 8) &&
           Mrl::detail::pageReadable(image);
}

int64_t* detectLineWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    if (refuse(info))
        return nullptr;
    if (!oneSample(image))
        return nullptr;
    uint32_t t1 = 0, t2 = 0;
    eraseLengths(image, info, t1, t2);
    std::vector<unsigned char> tmp;
    const unsigned char* row = bitRow(image, 0, info->dwSize >= 60 ? info->dwLevel : 0, tmp);
    tagDETWAKUINFO local{};
    DetectWidthBin(row, image->lWidth, &local, t1, t2);
    if (local.lCx > 0) {
        info->lX = local.lX;
        info->lCx = local.lX + local.lCx - 1;
    }
    return &info->lX;
}

int64_t* detectLinesWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    if (refuse(info))
        return nullptr;
    if (!oneSample(image))
        return nullptr;
    uint32_t t1 = 0, t2 = 0;
    eraseLengths(image, info, t1, t2);
    const int64_t H = image->lHeight, W = image->lWidth;
    int64_t smallest = INT64_MAX, greatest = INT64_MIN;
    std::vector<unsigned char> tmp;
    for (int64_t k : {1, 3, 5}) {
        const unsigned char* row = bitRow(image, H * k / 6, info->dwSize >= 60 ? info->dwLevel : 0, tmp);
        tagDETWAKUINFO local{};
        DetectWidthBin(row, W, &local, t1, t2);
        const int64_t a = local.lX, b = local.lX + local.lCx - 1;
        if (local.lCx > 0 && b > a) {
            smallest = std::min(smallest, a);
            greatest = std::max(greatest, b);
        }
    }
    if (smallest == INT64_MAX || greatest - smallest <= 0)
        return nullptr;
    info->lX = std::max<int64_t>(smallest, 0);
    info->lCx = std::min(greatest - smallest + 1, W - 1);
    return &info->lX;
}

template <class F> int64_t* guarded(F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
    } catch (...) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
    }
    return nullptr;
}

} // namespace

extern "C" {

int64_t* DetectWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    return guarded([&] { return detectWidth(image, info); });
}

int64_t* DetectLineWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    return guarded([&] { return detectLineWidth(image, info); });
}

int64_t* DetectLinesWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    return guarded([&] { return detectLinesWidth(image, info); });
}

} // extern "C"
