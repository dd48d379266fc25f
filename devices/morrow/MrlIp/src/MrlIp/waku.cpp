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

// Reduced bilevel image, one byte per block (1 = light), with the narrowing search.
class CImageInfoDetect {
public:
    CImageInfoDetect(int64_t w, int64_t h) : m_w(w), m_h(h), m_px(static_cast<size_t>(w * h), 0) {}
    uint8_t& at(int64_t x, int64_t y) { return m_px[static_cast<size_t>(y * m_w + x)]; }
    int64_t Width() const { return m_w; }
    int64_t Height() const { return m_h; }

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
        for (int64_t y = 0; y < m_h; ++y)
            rows += HFilter(y, n, mode) != 0;
        return rows;
    }
    long VFilter(int n, int mode) {
        long cols = 0;
        for (int64_t x = 0; x < m_w; ++x)
            cols += VFilter(x, n, mode) != 0;
        return cols;
    }
    long HFilter(int64_t row, int n, int mode) { return line(&at(0, row), 1, m_w, n, mode); }
    long VFilter(int64_t column, int n, int mode) { return line(&at(column, 0), m_w, m_h, n, mode); }

private:
    // Pixels read into the window are never changed before they are read, so the window sees the
    // line as it was.
    long line(uint8_t* p, int64_t step, int64_t len, int n, int mode) {
        std::vector<uint8_t> was(static_cast<size_t>(len));
        for (int64_t i = 0; i < len; ++i)
            was[i] = p[i * step];
        auto get = [&](int64_t i) { return i < len ? was[i] : uint8_t(0); };
        long changes = 0;
        const uint8_t end = mode == 0 ? 1 : 0;
        for (int64_t j = 0; j < len; ++j) {
            if (get(j) != end || get(j + n) != end)
                continue;
            bool all = true;
            for (int k = 1; k < n; ++k)
                all = all && get(j + k) == end;
            if (all)
                continue;
            for (int k = 1; k < n; ++k)
                if (j + k < len)
                    p[(j + k) * step] = end;
            ++changes;
        }
        return changes;
    }

    void blockList(CBlockLen* list, long count, const Mrl::tagRECT& r, bool rows) {
        std::fill(list, list + count, CBlockLen{});
        const int64_t from = rows ? r.top : r.left, n = rows ? r.bottom : r.right;
        for (int64_t k = from; k < from + n; ++k) {
            int64_t set = 0;
            if (rows)
                for (int64_t x = r.left; x < r.left + r.right; ++x)
                    set += at(x, k);
            else
                for (int64_t y = r.top; y < r.top + r.bottom; ++y)
                    set += at(k, y);
            CBlockLen& work = list[count - 1];
            if (set >= 6) {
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

    int64_t m_w, m_h;
    std::vector<uint8_t> m_px;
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
        std::vector<unsigned char> bits;
        tagMRLIMAGEINFO b{};
        if (!Binalise(bits, b, &r, false, level, false))
            throw WakuError{Mrl::MRL_NOMEM};
        CImageInfoDetect detect(rw, rh);
        for (int64_t y = 0; y < rh; ++y)
            for (int64_t x = 0; x < rw; ++x)
                detect.at(x, y) = (bits[y * b.lSync + x / 8] >> (7 - x % 8)) & 1;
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
