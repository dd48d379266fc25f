// Rectangle copies, histograms, gray conversion and bilevel halving.
#include "ImageServicesInternal.h"

#include "ImageInfo.h"
#include "Internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// Bytes a line needs for its pixels, or -1 for a layout these services do not take.
long pixelBytes(const tagMRLIMAGEINFO& d) {
    long out = -1;
    if (d.lWidth < 0 || d.lHeight < 0 || d.lBps <= 0 || d.lSpp <= 0 ||
        !Mrl::detail::minSync(d.lWidth, d.lBps, d.lSpp, d.dwRGBOrder, out))
        return -1;
    return out;
}

bool usable(const tagMRLIMAGEINFO* d) {
    if (d == nullptr || d->lpImage == nullptr)
        return false;
    const long need = pixelBytes(*d);
    return need >= 0 && d->lSync >= need;
}

std::mutex g_grayMutex;

} // namespace

// ---- bit copies ----

int GetBit(const unsigned char* row, int64_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

void PutBit(unsigned char* row, int64_t bit, int value) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit & 7));
    row[bit >> 3] = value ? (row[bit >> 3] | mask) : (row[bit >> 3] & ~mask);
}

void BitSet(unsigned char* row, int64_t bit, int value, int64_t count) {
    if (count <= 0)
        return;
    const int64_t end = bit + count; // exclusive
    const int64_t first = bit >> 3, last = (end - 1) >> 3;
    auto apply = [&](int64_t index, unsigned char mask) {
        row[index] = value ? (row[index] | mask) : (row[index] & ~mask);
    };
    const unsigned char head = static_cast<unsigned char>(0xFF >> (bit & 7));
    const unsigned char tail = static_cast<unsigned char>(0xFF00 >> (((end - 1) & 7) + 1));
    if (first == last) {
        apply(first, head & tail);
        return;
    }
    apply(first, head);
    if (last - first > 1)
        std::memset(row + first + 1, value ? 0xFF : 0x00, static_cast<size_t>(last - first - 1));
    apply(last, tail);
}

void MemStepCopy(unsigned char* dst, const unsigned char* src, int64_t len, int64_t count, int64_t dstStep,
                 int64_t srcStep) {
    if (len <= 0 || count <= 0)
        return;
    if (len == dstStep && len == srcStep) {
        std::memmove(dst, src, static_cast<size_t>(len * count));
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        std::memmove(dst + i * dstStep, src + i * srcStep, static_cast<size_t>(len));
}

void BitStepCopy(unsigned char* dst, int64_t dstBit, const unsigned char* src, int64_t srcBit, int64_t width,
                 int64_t height, int64_t dstStep, int64_t srcStep) {
    if (width <= 0 || height <= 0)
        return;
    if (dstBit % 8 == 0 && srcBit % 8 == 0 && width % 8 == 0) {
        MemStepCopy(dst + dstBit / 8, src + srcBit / 8, width / 8, height, dstStep, srcStep);
        return;
    }
    for (int64_t y = 0; y < height; ++y) {
        unsigned char* d = dst + y * dstStep;
        const unsigned char* s = src + y * srcStep;
        BitSet(d, dstBit, 0, width);
        for (int64_t i = 0; i < width; ++i)
            if (GetBit(s, srcBit + i))
                PutBit(d, dstBit + i, 1);
    }
}

int32_t ClipViewOwnBuffer(tagMRLIMAGEINFO* image, tagCLIPVIEWINFO* r) {
    if (image == nullptr || r == nullptr || image->lpImage == nullptr ||
        (image->lSpp == 3 && image->dwRGBOrder == Mrl::PLANE_ORDER) || r->lDstX != 0 || r->lDstY != 0)
        return -1;
    if (image->lWidth < 0 || image->lHeight < 0 || r->lSrcX < 0 || r->lSrcY < 0 || r->lClipWidth < 0 ||
        r->lClipHeight < 0)
        return -1;
    r->lClipWidth = std::min(r->lClipWidth, image->lWidth - r->lSrcX);
    r->lClipHeight = std::min(r->lClipHeight, image->lHeight - r->lSrcY);
    if (r->lClipWidth < 0 || r->lClipHeight < 0)
        return -1;
    const int64_t sync = (image->lSpp * image->lBps * r->lClipWidth + 31) / 32 * 4;
    if (image->lBps != 8 || sync > image->lSync || !usable(image))
        return -1;
    const int64_t b = image->lSpp;
    for (int64_t y = 0; y < r->lClipHeight; ++y)
        std::memmove(image->lpImage + y * sync, image->lpImage + (r->lSrcY + y) * image->lSync + r->lSrcX * b,
                     static_cast<size_t>(r->lClipWidth * b));
    image->lWidth = r->lDstX + r->lClipWidth;
    image->lSync = sync;
    image->lHeight = r->lClipHeight + r->lDstY;
    image->tImageSize = static_cast<uint64_t>(sync * image->lHeight);
    return 0;
}

// ---- histograms ----

CHist::CHist(uint32_t* bins, uint32_t count) : m_bins(bins), m_total(count) {
    if (m_bins == nullptr) {
        m_bins = new (std::nothrow) uint32_t[256]();
        m_own = m_bins != nullptr;
    }
}

CHist::~CHist() {
    if (m_own)
        delete[] m_bins;
}

void CHist::Init() {
    if (m_own)
        std::fill(m_bins, m_bins + 256, 0u);
}

uint32_t CHist::Add(const unsigned char* data, int64_t len) {
    m_total += static_cast<uint32_t>(len);
    if (m_bins != nullptr)
        for (int64_t i = 0; i < len; ++i)
            ++m_bins[data[i]];
    return m_total;
}

uint32_t CHist::Add(const unsigned char* data, int64_t width, int64_t height, int64_t step) {
    for (int64_t y = 0; y < height; ++y)
        Add(data + y * step, width);
    return m_total;
}

uint32_t CHist::Add(const tagMRLIMAGEINFO* d) { return Add(d->lpImage, d->lWidth, d->lHeight, d->lSync); }

int CHist::GetColorNum() const { return m_bins != nullptr && m_bins[0] != 0 ? 256 : 0; }

int CHist::GetPeek(int* first, int* second) {
    if (!m_computed && m_bins != nullptr) {
        double weighted = 0, count = 0;
        for (int v = 0; v < 256; ++v) {
            weighted += double(v) * m_bins[v];
            count += m_bins[v];
        }
        const int mean = count > 0 ? static_cast<int>(weighted / count) : 0;
        m_peak1 = 0;
        for (int v = 0; v <= mean; ++v)
            if (m_bins[v] > m_bins[m_peak1])
                m_peak1 = v;
        if (mean >= 254) {
            m_peak2 = mean + 1;
        } else {
            m_peak2 = mean + 1;
            for (int v = mean + 1; v < 256; ++v)
                if (m_bins[v] > m_bins[m_peak2])
                    m_peak2 = v;
        }
        m_computed = true;
    }
    if (first)
        *first = m_peak1;
    if (second)
        *second = m_peak2;
    return m_peak2;
}

// ---- gray conversion ----

namespace {
template <int W> constexpr std::array<unsigned char, 256> grayTable() {
    std::array<unsigned char, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[v] = static_cast<unsigned char>((W * v + 500) / 1000);
    return t;
}
} // namespace

namespace Mrl::detail {
const std::array<unsigned char, 256> RedToGray = grayTable<290>();
const std::array<unsigned char, 256> GreenToGray = grayTable<587>();
const std::array<unsigned char, 256> BlueToGray = grayTable<114>();
} // namespace Mrl::detail

CGFunc cGFunc;

int CGFunc::Start(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagTOGRAYFUNCINFO* record) {
    m_dst = dst;
    m_src = src;
    m_record = record;
    m_dstLine = dst->lpImage;
    m_srcLine = src->lpImage;
    return 1;
}

void CGFunc::Rect() {
    m_record->lLines += m_src->lHeight;
    for (int64_t y = 0; y < m_src->lHeight; ++y)
        Line();
}

void CGFunc::advance() {
    m_dstLine += m_dst->lSync;
    m_srcLine += m_src->dwRGBOrder == Mrl::PLANE_ORDER && m_src->lSpp == 3 ? 3 * m_src->lSync : m_src->lSync;
}

void CGFunc::Line() {
    switch (m_src->lBps * m_src->lSpp) {
    case 24:
        if (m_src->dwRGBOrder != Mrl::PIXEL_ORDER && m_src->dwRGBOrder != Mrl::PLANE_ORDER)
            return;
        LineColorToGray();
        break;
    case 8:
        LineGrayToGray();
        break;
    case 1:
        LineBinaryToGray();
        break;
    default:
        return;
    }
    advance();
}

void CGFunc::LineColorToGray() {
    using namespace Mrl::detail;
    const bool plane = m_src->dwRGBOrder == Mrl::PLANE_ORDER;
    const int64_t step = plane ? 1 : 3, gap = plane ? m_src->lSync : 1;
    const unsigned char* s = m_srcLine;
    for (int64_t x = 0; x < m_src->lWidth; ++x, s += step)
        m_dstLine[x] = static_cast<unsigned char>(RedToGray[s[0]] + GreenToGray[s[gap]] + BlueToGray[s[2 * gap]]);
}

void CGFunc::LineGrayToGray() { std::memcpy(m_dstLine, m_srcLine, static_cast<size_t>(m_src->lWidth)); }

void CGFunc::LineBinaryToGray() {
    for (int64_t x = 0; x < m_src->lWidth; ++x)
        m_dstLine[x] = (m_srcLine[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
}

// ---- halving ----

namespace {
constexpr std::array<unsigned char, 256> makeHalfTable() {
    std::array<unsigned char, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[v] = static_cast<unsigned char>(((v >> 4) & 8) | ((v >> 3) & 4) | ((v >> 2) & 2) | ((v >> 1) & 1));
    return t;
}
constexpr auto kHalf = makeHalfTable();
} // namespace

int HalveLine(unsigned char* dstLine, const unsigned char* srcLine, int64_t width) {
    const int64_t whole = width / 8;
    for (int64_t k = 0; k < whole; ++k)
        dstLine[k] = static_cast<unsigned char>(kHalf[srcLine[2 * k]] << 4 | kHalf[srcLine[2 * k + 1]]);
    if (width % 8) {
        unsigned char last = 0;
        for (int64_t x = whole * 8; x < width; ++x)
            if (srcLine[(2 * x) >> 3] & (0x80 >> ((2 * x) & 7)))
                last |= static_cast<unsigned char>(0x80 >> (x & 7));
        dstLine[whole] = last;
    }
    return 0;
}

extern "C" {

int32_t ClipView(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagCLIPVIEWINFO* r) {
    IpSetLastError(0);
    if (dst == nullptr || src == nullptr || r == nullptr)
        return 0;
    CImageInfo d(dst), s(src);
    // Same format: colour images also in the same sample order, so that each side's lines are
    // walked as they are stored.
    if (dst->lBps != src->lBps || dst->lSpp != src->lSpp || !usable(dst) || !usable(src) ||
        (src->lSpp == 3 && (dst->dwRGBOrder == Mrl::PLANE_ORDER) != (src->dwRGBOrder == Mrl::PLANE_ORDER)))
        return 0;
    if (r->lDstX < 0 || r->lDstY < 0 || r->lSrcX < 0 || r->lSrcY < 0)
        return 0;
    r->lClipWidth = std::min(r->lClipWidth, dst->lWidth - r->lDstX);
    r->lClipHeight = std::min(r->lClipHeight, dst->lHeight - r->lDstY);
    if (src->lWidth < r->lDstX || src->lHeight < r->lDstY)
        return 0;
    r->lClipWidth = std::min(r->lClipWidth, src->lWidth - r->lSrcX);
    r->lClipHeight = std::min(r->lClipHeight, src->lHeight - r->lSrcY);
    const int64_t w = r->lClipWidth, h = r->lClipHeight;
    if (w <= 0 || h <= 0)
        return 1;
    if (src->lBps == 1) {
        BitStepCopy(dst->lpImage + r->lDstY * dst->lSync, r->lDstX, src->lpImage + r->lSrcY * src->lSync, r->lSrcX, w,
                    h, dst->lSync, src->lSync);
        return 1;
    }
    if (src->lBps != 8)
        return 0;
    if (src->lSpp == 3 && src->dwRGBOrder == Mrl::PLANE_ORDER) {
        MemStepCopy(dst->lpImage + r->lDstY * 3 * dst->lSync + r->lDstX,
                    src->lpImage + r->lSrcY * 3 * src->lSync + r->lSrcX, w, 3 * h, dst->lSync, src->lSync);
        return 1;
    }
    const int64_t b = src->lSpp == 3 ? 3 : 1;
    if (src->lSpp != 1 && src->lSpp != 3)
        return 0;
    MemStepCopy(dst->lpImage + r->lDstY * dst->lSync + r->lDstX * b, src->lpImage + r->lSrcY * src->lSync + r->lSrcX * b,
                w * b, h, dst->lSync, src->lSync);
    return 1;
}

uint32_t GetHistogram(tagMRLIMAGEINFO* image, tagHISTOGRAMINFO* record) {
    IpSetLastError(0);
    if (image == nullptr || record == nullptr)
        return 0;
    CImageInfo wrap(image);
    CHist hist(record->dwBins, record->dwTotal);
    // Bytes are counted as 8-bit values whatever lBps says; lines that cannot hold the bytes
    // counted are not read.
    const int64_t w = image->lWidth, h = image->lHeight, sync = image->lSync;
    if (image->lpImage != nullptr && w >= 0 && h >= 0 && w <= (int64_t(1) << 40)) {
        if (image->lSpp == 3 && image->dwRGBOrder == Mrl::PLANE_ORDER && sync >= w)
            hist.Add(image->lpImage, w, 3 * h, sync);
        else if (image->lSpp == 3 && image->dwRGBOrder == Mrl::PIXEL_ORDER && sync >= 3 * w)
            hist.Add(image->lpImage, 3 * w, h, sync);
        else if (image->lSpp == 1 && sync >= w)
            hist.Add(image->lpImage, w, h, sync);
    }
    uint32_t total = 0;
    for (uint32_t v : record->dwBins)
        total += v;
    record->dwTotal = total;
    return total;
}

int32_t ToGrayRect(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagTOGRAYFUNCINFO* record) {
    IpSetLastError(0);
    if (record == nullptr || record->dwSize < 16)
        return 0;
    // A destination that cannot take the lines gets nothing.
    const int64_t bits = src != nullptr ? src->lBps * src->lSpp : 0;
    if (dst == nullptr || src == nullptr || !usable(dst) || !usable(src) || dst->lBps != 8 || dst->lSpp != 1 ||
        dst->lWidth < src->lWidth || dst->lHeight < src->lHeight || (bits != 1 && bits != 8 && bits != 24)) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return 0;
    }
    std::lock_guard lock(g_grayMutex);
    cGFunc.Start(dst, src, record);
    cGFunc.Rect();
    return 0;
}

int32_t HalveResolution(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src) {
    if (src == nullptr || dst == nullptr || src->lBps != 1 || src->lSpp != 1 || !usable(src))
        return -1;
    if (dst->lBps != 1 || dst->lSpp != 1 || dst->lWidth < src->lWidth / 2 || dst->lHeight < src->lHeight / 2 ||
        (dst->lHeight > 0 && !usable(dst)))
        return -1;
    const int64_t width = std::min(dst->lWidth, (src->lWidth + 1) / 2);
    const int64_t lines = std::min(dst->lHeight, (src->lHeight + 1) / 2);
    for (int64_t y = 0; y < lines; ++y)
        HalveLine(dst->lpImage + y * dst->lSync, src->lpImage + 2 * y * src->lSync, width);
    return 0;
}

} // extern "C"

bool CExtractRGBElementFromColor::extract(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src, int k) {
    if (dst == nullptr || src == nullptr || dst->lpImage == nullptr || src->lpImage == nullptr)
        return false;
    if (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight || dst->lBps != 8 || dst->lSpp != 1 ||
        src->lBps != 8 || src->lSpp != 3 || src->dwRGBOrder == Mrl::PLANE_ORDER)
        return false;
    const int64_t w = src->lWidth;
    for (int64_t y = 0; y < src->lHeight; ++y) {
        unsigned char* d = dst->lpImage + y * dst->lSync;
        const unsigned char* s = src->lpImage + y * src->lSync + k;
        for (int64_t x = 0; x < w; ++x)
            d[x] = s[3 * x];
    }
    return true;
}

bool CExtractRGBElementFromColor::ExtractRed(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    return extract(dst, src, 0);
}

bool CExtractRGBElementFromColor::ExtractGreen(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    return extract(dst, src, 1);
}

bool CExtractRGBElementFromColor::ExtractBlue(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    return extract(dst, src, 2);
}

bool CExtractRGBElementFromColor::Rect(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src, int element) {
    switch (element) {
    case 0:
        return ExtractRed(dst, src);
    case 1:
        return ExtractGreen(dst, src);
    case 2:
        return ExtractBlue(dst, src);
    default:
        return false;
    }
}
