// The blank-page test: the share of dark pixels, or the density of black/white transitions, inside
// an area, accumulated in the caller's record and compared with a percentage or a ratio.
#include "MrlIp/Binalize.h"
#include "MrlIp/DetectWidth.h"
#include "MrlIp/PageMeasures.h"

#include "ImageInfo.h"
#include "ImageServicesInternal.h"
#include "PageCheck.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// Set bits of each byte value, the k top bits of a byte, and bit k of a byte.
extern const unsigned char bBitCnt[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};
extern const unsigned char bBitMaskF[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
extern const unsigned char bBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

uint32_t GetBitNumByte(const unsigned char* bytes, long n) {
    uint32_t sum = 0;
    for (long i = 0; i < n; ++i)
        sum += bBitCnt[bytes[i]];
    return sum;
}

// Set bits among n bits of a row from a bit offset.
uint32_t GetBitNumBit(const unsigned char* row, long first, long n) {
    if (n <= 0)
        return 0;
    const unsigned char* p = row + first / 8;
    const long off = first % 8;
    if (off == 0 && n % 8 == 0)
        return GetBitNumByte(p, n / 8);
    if (off + n <= 8)
        return bBitCnt[*p & bBitMaskF[off + n] & static_cast<unsigned char>(~bBitMaskF[off])];
    uint32_t sum = bBitCnt[*p & static_cast<unsigned char>(~bBitMaskF[off])];
    long left = n - (8 - off);
    ++p;
    sum += GetBitNumByte(p, left / 8);
    p += left / 8;
    if (left % 8)
        sum += bBitCnt[*p & bBitMaskF[left % 8]];
    return sum;
}

// Set bits at one bit position in n rows step bytes apart.
uint32_t GetBitNumBit(const unsigned char* row, long bit, long n, long step) {
    uint32_t sum = 0;
    for (long i = 0; i < n; ++i)
        sum += (row[i * step + bit / 8] & bBitMask[bit % 8]) != 0;
    return sum;
}

namespace {

inline int bitAt(const unsigned char* row, long i) { return (row[i >> 3] & bBitMask[i & 7]) != 0; }

} // namespace

// Set bits outside the row's frame: its leading and trailing runs of pixels equal to value.
uint32_t GetBitNumFrame(const unsigned char* row, long first, long n, int value, long* frame) {
    const int b = value ? 1 : 0;
    long lead = 0;
    while (lead < n && bitAt(row, first + lead) == b)
        ++lead;
    long trail = 0;
    if (lead < n)
        while (trail < n - lead && bitAt(row, first + n - 1 - trail) == b)
            ++trail;
    *frame = lead + trail;
    return GetBitNumBit(row, first + lead, n - lead - trail);
}

namespace {

struct Area {
    long a, b, c, d; // left, top, then right/bottom or width/height by mode
};

const unsigned char* firstRow(const tagMRLIMAGEINFO* image, long top) { return image->lpImage + top * image->lSync; }

// Bits every row holds in the buffer (the last row may be shorter than the row length).
long rowBits(const tagMRLIMAGEINFO* image) {
    const uint64_t before = static_cast<uint64_t>(image->lHeight - 1) * static_cast<uint64_t>(image->lSync);
    return 8 * static_cast<long>(std::min<uint64_t>(static_cast<uint64_t>(image->lSync), image->tImageSize - before));
}

void GetBitNum(const tagMRLIMAGEINFO* image, tagISBLANKINFO& info, Area area, int value, bool frame) {
    const long W = image->lWidth, H = image->lHeight;
    const long left = std::max(area.a, 0L), top = std::max(area.b, 0L);
    const long start = left + std::max<long>(image->lXpos, 0);
    long bits = std::min({area.c, W - left, rowBits(image) - start});
    long rows = std::min(area.d, H - top);
    bits = std::max(bits, 0L);
    rows = std::max(rows, 0L);
    uint32_t counted = 0;
    int64_t frameTotal = 0;
    for (long r = 0; r < rows; ++r) {
        const unsigned char* row = firstRow(image, top + r);
        if (!frame) {
            counted += GetBitNumBit(row, start, bits);
        } else {
            long f = 0;
            counted += GetBitNumFrame(row, start, bits, value, &f);
            frameTotal += f;
        }
    }
    info.ratMeasured[0] += counted;
    info.ratMeasured[1] += static_cast<int64_t>(bits) * rows - frameTotal;
}

void GetEdgeNum(const tagMRLIMAGEINFO* image, tagISBLANKINFO& info, Area area, bool frame) {
    const long W = image->lWidth, H = image->lHeight;
    const long left = std::max(area.a, 0L), top = std::max(area.b, 0L);
    const long start = left + std::max<long>(image->lXpos, 0);
    long cols = std::max(std::min({area.c - left, W - start, rowBits(image) - start}), 0L);
    long rows = std::max(std::min(area.d - top, H - top), 0L);
    struct Column {
        bool inTop = true;
        long topRun = 0, run = 0;
    };
    std::vector<Column> columns(static_cast<size_t>(cols));
    uint32_t edgesH = 0, edgesV = 0;
    int64_t rowFrames = 0, colFrames = 0;
    for (long r = 0; r < rows; ++r) {
        const unsigned char* row = firstRow(image, top + r);
        bool inLead = frame;
        long lead = 0, run = 0;
        for (long x = 0; x < cols; ++x) {
            Column& c = columns[x];
            if (bitAt(row, start + x)) {
                if (inLead)
                    ++lead;
                else
                    ++run;
                if (frame && c.inTop)
                    ++c.topRun;
                else
                    ++c.run;
            } else {
                inLead = false;
                if (run > 0)
                    ++edgesH;
                run = 0;
                if (frame && c.inTop)
                    c.inTop = false;
                else if (c.run > 0)
                    ++edgesV;
                c.run = 0;
            }
        }
        if (frame)
            rowFrames += lead + run;
    }
    if (frame)
        for (const Column& c : columns)
            colFrames += c.topRun + c.run;
    info.dwEdgeCountH = edgesH;
    info.dwEdgeCountV = edgesV;
    info.ratMeasured[0] += static_cast<uint32_t>(edgesH + edgesV);
    if (rows > 0)
        info.ratMeasured[1] += 2 * static_cast<int64_t>(rows) * cols - rowFrames - colFrames;
}

int IsBlankResult(tagISBLANKINFO& info) {
    uint64_t t = 0;
    std::memcpy(&t, info.ratThreshold, 8);
    const tagLONGRAT measured{info.ratMeasured[0], info.ratMeasured[1]};
    if (t <= 100) {
        const uint64_t num = static_cast<uint64_t>(measured.numerator);
        const uint64_t den = static_cast<uint64_t>(measured.denominator);
        const uint64_t p = den == 0 ? 0 : (num * 100 + den / 2) / den;
        std::memcpy(info.ratResult, &p, 8);
        return (info.bInvert ? 100 - p : p) > t;
    }
    const tagSHORTRAT shortMeasured = ToSHORTRAT(measured);
    tagSHORTRAT threshold{};
    std::memcpy(&threshold, info.ratThreshold, 4);
    std::memcpy(info.ratResult, &shortMeasured, 4);
    return info.bInvert ? shortMeasured < threshold : shortMeasured > threshold;
}

int IsBlankPageEx2Binary(const tagMRLIMAGEINFO* image, tagISBLANKINFO& info) {
    const long W = image->lWidth, H = image->lHeight;
    Area area{0, 0, W, H};
    const Mrl::tagRECT& r = info.rcArea;
    if (info.dwSize >= 88 && r.right > r.left && r.bottom > r.top && r.left <= W && r.top <= H)
        area = {r.left, r.top, r.right, r.bottom};
    const bool frame = info.byFrame == 1;
    if (info.byMode == 1) {
        const long xres = image->lXResolution, yres = image->lYResolution;
        if (50 * yres >= 254 && 50 * xres >= 254) {
            const int32_t mx = static_cast<int32_t>(50 * xres / 254), my = static_cast<int32_t>(50 * yres / 254);
            if (area.c - area.a > 2L * mx) {
                area.a += mx;
                area.c -= mx;
            }
            if (area.d - area.b > 2L * my) {
                area.b += my;
                area.d -= my;
            }
        }
        GetEdgeNum(image, info, area, frame);
    } else {
        GetBitNum(image, info, area, info.bInvert, frame);
    }
    return IsBlankResult(info);
}

// Binarises src into dst with set bits for dark pixels; false when the binarisation failed.
bool Binarize(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, bool peaks, int32_t level) {
    tagBINFUNCINFO bin{};
    bin.dwSize = sizeof bin;
    if (src->lSpp == 3) {
        bin.dwMethod = 4;
        bin.lSliceFirst = bin.lSlice = level >= 1 && level <= 255 ? level : 75;
    } else {
        bin.dwMethod = 0;
        int32_t slice = level >= 1 && level <= 255 ? level : 90;
        if (peaks) {
            uint32_t bins[256] = {};
            CHist hist(bins, 0);
            hist.Add(src);
            int p1 = 0, p2 = 0;
            hist.GetPeek(&p1, &p2);
            slice = (p1 + p2) / 2;
        }
        bin.lSliceFirst = bin.lSlice = slice;
    }
    const int32_t result = BinalizeRectEx(dst, src, &bin);
    ReleaseBinalizeHandle(&bin);
    return result == 0;
}

int IsBlankPageEx2GrayScale(tagMRLIMAGEINFO* image, tagISBLANKINFO& info) {
    if (info.byMode == 1 || info.byFrame == 1) {
        tagMRLIMAGEINFO bilevel{};
        bilevel.dwSize = sizeof bilevel;
        bilevel.lWidth = image->lWidth;
        bilevel.lHeight = image->lHeight;
        bilevel.lSync = (image->lWidth + 7) / 8;
        bilevel.lBps = 1;
        bilevel.lSpp = 1;
        bilevel.lXResolution = image->lXResolution;
        bilevel.lYResolution = image->lYResolution;
        std::vector<unsigned char> pixels;
        try {
            pixels.assign(static_cast<size_t>(bilevel.lSync) * static_cast<size_t>(bilevel.lHeight), 0);
        } catch (const std::bad_alloc&) {
            IpSetLastError(Mrl::MRL_NOMEM);
            return 0;
        }
        bilevel.lpImage = pixels.data();
        bilevel.tImageSize = pixels.size();
        if (!Binarize(&bilevel, image, false, info.lLevel)) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return 0;
        }
        return IsBlankPageEx2Binary(&bilevel, info);
    }
    tagHISTOGRAMINFO hist{};
    hist.dwSize = sizeof hist;
    const uint32_t total = GetHistogram(image, &hist);
    const int32_t level = std::clamp<int32_t>(info.lLevel, 0, 256);
    uint32_t dark = 0;
    for (int32_t i = 0; i < level; ++i)
        dark += hist.dwBins[i];
    info.ratMeasured[0] += dark;
    info.ratMeasured[1] += total;
    return IsBlankResult(info);
}

int isBlank(tagMRLIMAGEINFO* image, tagISBLANKINFO* info) {
    if (info == nullptr) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return 0;
    }
    if (info->dwSize == 128)
        info->dwSize = sizeof(tagISBLANKINFO);
    IpSetLastError(0);
    // The results reach byte 40; shorter records have no room for them.
    if (info->dwSize < 48) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return 0;
    }
    // Wrapped as it stands: the image size is the rows times the height.
    const CImageInfo wrapped(image);
    if (image == nullptr || image->lpImage == nullptr || image->lWidth < 1 || image->lHeight < 1) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return 0;
    }
    unsigned char raw[128] = {};
    std::memcpy(raw, info, std::min<uint32_t>(info->dwSize, 128));
    tagISBLANKINFO local{};
    std::memcpy(&local, raw, sizeof local);
    if (local.dwSize <= 107)
        local.byMode = local.byFrame = 0;
    const long W = image->lWidth, H = image->lHeight;
    if (local.bDetectArea) {
        tagDETWAKUINFO waku{};
        waku.dwSize = sizeof waku;
        waku.dwEraseLen1 = static_cast<uint32_t>(local.lAreaLength1);
        waku.dwEraseLen2 = static_cast<uint32_t>(local.lAreaLength2);
        waku.dwLevel = local.dwSize >= 104 ? static_cast<uint32_t>(local.lAreaLevel) : 0;
        long x = 0, y = 0, w = W, h = H;
        if (DetectWidth(image, &waku) != nullptr) {
            x = waku.lX;
            y = waku.lY;
            w = waku.lCx;
            h = waku.lCy;
        }
        if (!local.byFrame) {
            const int32_t dx = static_cast<int32_t>(w / 10), dy = static_cast<int32_t>(h / 10);
            x += dx;
            y += dy;
            w -= 2L * dx;
            h -= 2L * dy;
            if (w < 0 || h < 0) {
                x = y = 0;
                w = W;
                h = H;
            }
        }
        local.rcArea = {x, y, w, h};
    }
    const bool bilevel = image->lBps == 1 && image->lSpp == 1;
    const bool grayOrColour = image->lBps == 8 && (image->lSpp == 1 || image->lSpp == 3);
    int result = 0;
    if (bilevel || grayOrColour) {
        if (!Mrl::detail::pageReadable(image)) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return 0;
        }
        result = bilevel ? IsBlankPageEx2Binary(image, local) : IsBlankPageEx2GrayScale(image, local);
    }
    std::memcpy(info->ratMeasured, local.ratMeasured, sizeof local.ratMeasured);
    std::memcpy(info->ratResult, local.ratResult, sizeof local.ratResult);
    if (info->dwSize >= 88)
        info->rcArea = local.rcArea;
    if (info->dwSize >= 116) {
        info->dwEdgeCountH = local.dwEdgeCountH;
        info->dwEdgeCountV = local.dwEdgeCountV;
    }
    return result;
}

} // namespace

extern "C" int32_t IsBlankPageEx2(tagMRLIMAGEINFO* image, tagISBLANKINFO* info) {
    try {
        return isBlank(image, info);
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
    } catch (...) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
    }
    return 0;
}
