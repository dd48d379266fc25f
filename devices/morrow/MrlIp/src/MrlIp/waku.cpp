// Frame of the light region of a grey page: blocks of the page averaged and binarised, small gaps
// closed and specks removed, then rows and columns narrowed in turn to the longest runs of lines
// that hold light blocks.
#include "DetectWidthInternal.h"
#include "ImageInfo.h"

#include "MrlIp/ImageServices.h"
#include "MrlIp/SlantAndSize.h"

#include "PageCheck.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

struct WakuError {
    int32_t code;
};

} // namespace

int64_t ReductionSize(int64_t resolution) {
    static const int64_t table[][2] = {{0, 48},    {75, 12},   {100, 16},  {150, 24},  {200, 32},
                                       {240, 40},  {300, 48},  {400, 64},  {600, 96},  {1200, 192}};
    for (const auto& e : table)
        if (e[0] == resolution)
            return e[1];
    throw WakuError{2};
}

bool Reduct(tagMRLIMAGEINFO* out, const tagMRLIMAGEINFO* src, int64_t s) {
    if (out == nullptr || src == nullptr || out->lpImage == nullptr || src->lpImage == nullptr || s < 1)
        return false;
    // A description of its own: wrapping rewrites the image size.
    tagMRLIMAGEINFO desc = *src;
    const CImageInfo source(&desc);
    for (int64_t y = 0; y < out->lHeight; ++y) {
        unsigned char* row = out->lpImage + y * out->lSync;
        for (int64_t x = 0; x < out->lWidth; ++x)
            row[x] = source.RectAve(tagMRLRECT{x * s, y * s, s, s});
    }
    return true;
}

int32_t Clip(tagMRLIMAGEINFO* first, tagMRLIMAGEINFO* second, const Mrl::tagRECT& rect) {
    tagCLIPVIEWINFO view{};
    view.dwSize = sizeof view;
    view.lSrcX = rect.left;
    view.lSrcY = rect.top;
    view.lClipWidth = rect.right;
    view.lClipHeight = rect.bottom;
    return ClipView(first, second, &view);
}

long GetCustomizedOption(const char*, const char*, long) { return -1; }

struct CBlockLen {
    int64_t first = 0, length = 0;
};

void SortBlockLen(CBlockLen* list, long count) {
    for (long i = count - 1; i > 0 && list[i].length > list[i - 1].length; --i)
        std::swap(list[i], list[i - 1]);
}

// Reduced bilevel image (set bits are light blocks) with the narrowing search.
class CImageInfoDetect : public CImageInfo {
public:
    CImageInfoDetect(long width, long height) : CImageInfo(width, height, 1, 1, Mrl::PIXEL_ORDER) {}

    void GetHBlockList(CBlockLen* list, long count, const Mrl::tagRECT& r) { blockList(list, count, r, true); }
    void GetVBlockList(CBlockLen* list, long count, const Mrl::tagRECT& r) { blockList(list, count, r, false); }

    void MargeBlockList(CBlockLen* list, long count) {
        if (count < 3)
            return;
        auto merge = [&](int k) {
            int64_t first = list[0].first, end = list[0].first + list[0].length;
            for (int i = 1; i < k; ++i) {
                first = std::min(first, list[i].first);
                end = std::max(end, list[i].first + list[i].length);
                list[i] = CBlockLen{};
            }
            list[0] = {first, end - first};
        };
        const int64_t q = 3 * list[0].length / 4;
        if (q < list[2].length)
            merge(3);
        else if (q < list[1].length)
            merge(2);
    }

    int DetectH(Mrl::tagRECT& r) { return narrow(r, true); }
    int DetectV(Mrl::tagRECT& r) { return narrow(r, false); }
    Mrl::tagRECT GetRect(Mrl::tagRECT r) {
        DetectH(r);
        return r;
    }

    long Filter() {
        long v = 0;
        for (int n : {2, 3})
            for (int mode : {0, 1}) {
                long h = 0;
                do {
                    h = HFilter(n, mode);
                    v = VFilter(n, mode);
                } while (h != 0 || v != 0);
            }
        return v;
    }
    long HFilter(int n, int mode) {
        long rows = 0;
        for (long y = 0; y < Height(); ++y)
            rows += HFilter(y, n, mode) != 0;
        return rows;
    }
    long VFilter(int n, int mode) {
        long cols = 0;
        for (long x = 0; x < Width(); ++x)
            cols += VFilter(x, n, mode) != 0;
        return cols;
    }
    long HFilter(long row, int n, int mode) { return line(row, true, n, mode); }
    long VFilter(long column, int n, int mode) { return line(column, false, n, mode); }

private:
    // Pixel i of the row (or column) k; clear outside the image.
    int pixel(long k, long i, bool row) const { return (row ? PGET2(i, k) : PGET2(k, i)) != 0; }
    void setPixel(long k, long i, bool row, int v) { row ? PSET2(i, k, v) : PSET2(k, i, v); }

    // A window of n + 1 pixels slides along the line in a shift register (pixel j highest). Pixels
    // are shifted in before any change reaches them, so the register holds the line as it was.
    long line(long k, bool row, int n, int mode) {
        const long len = row ? Width() : Height();
        const uint32_t full = (uint32_t(1) << (n + 1)) - 1, ends = (uint32_t(1) << n) | 1;
        uint32_t reg = 0;
        for (long i = 0; i < n; ++i)
            reg = (reg << 1) | static_cast<uint32_t>(pixel(k, i, row));
        long changes = 0;
        for (long j = 0; j < len; ++j) {
            reg = ((reg << 1) | static_cast<uint32_t>(pixel(k, j + n, row))) & full;
            const bool hit = mode == 0 ? (reg & ends) == ends && reg != full : (reg & ends) == 0 && reg != 0;
            if (!hit)
                continue;
            for (long i = j + 1; i < j + n; ++i)
                setPixel(k, i, row, mode == 0);
            ++changes;
        }
        return changes;
    }

    // Set bits of row k over the rectangle's columns, or of column k over its rows.
    uint32_t lineCount(const Mrl::tagRECT& r, int64_t k, bool rows) const {
        const tagMRLIMAGEINFO& d = *Info();
        if (rows)
            return GetBitNumBit(d.lpImage + k * d.lSync, r.left, r.right);
        if (r.bottom <= 0)
            return 0;
        return GetBitNumBit(d.lpImage + r.top * d.lSync, k, r.bottom, d.lSync);
    }

    void blockList(CBlockLen* list, long count, const Mrl::tagRECT& r, bool rows) {
        std::fill(list, list + count, CBlockLen{});
        const int64_t from = rows ? r.top : r.left, n = rows ? r.bottom : r.right;
        for (int64_t k = from; k < from + n; ++k) {
            CBlockLen& work = list[count - 1];
            if (lineCount(r, k, rows) >= 6) {
                if (work.length == 0)
                    work.first = k;
                ++work.length;
            } else if (work.length > 0) {
                SortBlockLen(list, count);
                list[count - 1] = CBlockLen{};
            }
        }
        SortBlockLen(list, count);
        list[count - 1] = CBlockLen{};
    }

    // The rectangle is held as x, y, width, height.
    int narrow(Mrl::tagRECT& r, bool rows) {
        ++m_depth;
        CBlockLen list[4];
        blockList(list, 4, r, rows);
        MargeBlockList(list, 4);
        const int64_t size = rows ? r.bottom : r.right;
        if (!(m_depth > 1 && list[0].length >= size)) {
            (rows ? r.top : r.left) = list[0].first;
            (rows ? r.bottom : r.right) = list[0].length;
            narrow(r, !rows);
        }
        --m_depth;
        return 0;
    }

    int64_t m_depth = 0;
};

namespace {

int64_t* detectWaku(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->dwSize < 48) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return nullptr;
    }
    const int32_t level = info->dwSize >= 60 ? static_cast<int32_t>(info->dwLevel) : 0;
    try {
        if (image == nullptr)
            throw WakuError{Mrl::MRL_INVALID_PARAM};
        const int64_t s = ReductionSize(image->lXResolution);
        if (image->lBps != 8 || image->lSpp != 1)
            throw WakuError{-1};
        if (!Mrl::detail::pageReadable(image))
            throw WakuError{Mrl::MRL_INVALID_PARAM};
        const int64_t W = image->lWidth, H = image->lHeight;
        const int64_t rw = (W + s - 1) / s, rh = (H + s - 1) / s;
        std::vector<unsigned char> reduced(static_cast<size_t>(rw * rh));
        tagMRLIMAGEINFO r{};
        r.dwSize = sizeof r;
        r.lpImage = reduced.data();
        r.lWidth = rw;
        r.lHeight = rh;
        r.lSync = rw;
        r.tImageSize = reduced.size();
        r.lBps = 8;
        r.lSpp = 1;
        r.lXResolution = image->lXResolution;
        r.lYResolution = image->lYResolution;
        if (!Reduct(&r, image, s))
            throw WakuError{Mrl::MRL_NOMEM};
        CImageInfoDetect detect(rw, rh);
        if (detect.Pixels() == nullptr)
            throw WakuError{Mrl::MRL_NOMEM};
        std::vector<unsigned char> bits;
        tagMRLIMAGEINFO b{};
        if (!Binalise(bits, b, &r, false, level, false))
            throw WakuError{Mrl::MRL_NOMEM};
        for (int64_t y = 0; y < rh; ++y)
            std::memcpy(detect.GetPtr(0, y), bits.data() + y * b.lSync, static_cast<size_t>(b.lSync));
        detect.Filter();
        Mrl::tagRECT rect{0, 0, rw, rh};
        detect.DetectH(rect);
        if (rect.right > 0 && rect.bottom > 0) {
            info->lX = std::max<int64_t>(rect.left * s + s / 2, 0);
            info->lY = std::max<int64_t>(rect.top * s + s / 2, 0);
            info->lCx = std::min((rect.right - 1) * s, W);
            info->lCy = std::min((rect.bottom - 1) * s, H);
            info->lReserved = 0;
            return &info->lX;
        }
        info->lX = info->lY = info->lCx = info->lCy = info->lReserved = 0;
        return nullptr;
    } catch (const WakuError& e) {
        IpSetLastError(e.code);
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
    }
    return nullptr;
}

} // namespace

extern "C" int64_t* DetectWaku(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info) {
    try {
        return detectWaku(image, info);
    } catch (...) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return nullptr;
    }
}
