// The carrier-sheet mode of the one-radiate Ex detector and its image and geometry helpers.
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"

#include "CarrierSheetMode.h"
#include "EdgePointsInternal.h"
#include "RotateEngine.h"
#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using Mrl::tagPOINT;
using Mrl::tagRECT;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t saturate(__int128 v) {
    return v > kMax ? kMax : (v < kMin ? kMin : static_cast<int64_t>(v));
}

// v × num ÷ den in 128 bits, truncating; den is non-zero.
int64_t scale(int64_t v, int64_t num, int64_t den) {
    return saturate(static_cast<__int128>(v) * num / den);
}

int64_t truncated(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return kMax;
    if (v <= -9.2e18)
        return kMin;
    return static_cast<int64_t>(v);
}

// Bytes per row that hold width pixels of the description's depth, 0 for other depths.
int64_t rowBytes(int64_t width, int64_t bpp) {
    switch (bpp) {
    case 1: return (width + 7) / 8;
    case 8: return width;
    case 24: return width * 3;
    default: return 0;
    }
}

// An 8-bit pixel-order source whose rows hold width × samples bytes.
bool readableBytes(const tagMRLIMAGEINFO* image) {
    return image->lpImage != nullptr && image->lWidth > 0 && image->lHeight > 0 && image->lSpp > 0 &&
           image->lWidth <= kMax / image->lSpp && image->lSync >= image->lWidth * image->lSpp;
}

void freePixels(tagMRLIMAGEINFO* image) {
    delete[] image->lpImage;
    image->lpImage = nullptr;
}

void rotatePoints(tagPOINT* p, const tagPOINT& slant) {
    if (slant.x == 0 || slant.y == 0)
        return;
    const double c = static_cast<double>(slant.x >= slant.y ? slant.x : slant.y);
    const double s = slant.x >= slant.y ? static_cast<double>(slant.y) : -static_cast<double>(slant.x);
    const double n = std::sqrt(c * c + s * s);
    for (int i = 0; i < 4; ++i) {
        const double x = static_cast<double>(p[i].x), y = static_cast<double>(p[i].y);
        p[i] = {truncated((x * c - y * s) / n), truncated((x * s + y * c) / n)};
    }
    CheckFourPoint(p);
}

void rectCorners(const tagRECT& r, tagPOINT* p) {
    p[0] = {r.left, r.top};
    p[1] = {r.left, r.bottom};
    p[2] = {r.right, r.top};
    p[3] = {r.right, r.bottom};
}

// Edges of a four-point area as index pairs.
constexpr int kEdges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};

bool meetsNoEdge(const tagPOINT& from, const tagPOINT& to, const tagPOINT* area) {
    for (const auto& e : kEdges)
        if (is_cross_line(from, to, area[e[0]], area[e[1]], nullptr))
            return false;
    return true;
}

tagPOINT centre(const tagPOINT* p) {
    const __int128 x = static_cast<__int128>(p[0].x) + p[1].x + p[2].x + p[3].x;
    const __int128 y = static_cast<__int128>(p[0].y) + p[1].y + p[2].y + p[3].y;
    return {saturate(x / 4), saturate(y / 4)};
}

} // namespace

extern "C" {

int32_t alloc_image(tagMRLIMAGEINFO* image, uint8_t fill) {
    if (image == nullptr || image->lWidth <= 0 || image->lHeight <= 0)
        return -1;
    const int64_t bpp = image->lSpp * image->lBps;
    if (image->lSpp < 1 || image->lBps < 1 || (bpp != 1 && bpp != 8 && bpp != 24) || image->lWidth > kMax / 4)
        return -1;
    if (image->lSync == 0)
        image->lSync = rowBytes(image->lWidth, bpp);
    if (image->lSync < 0)
        return -1;
    int64_t size = 0;
    if (__builtin_mul_overflow(image->lHeight, image->lSync, &size))
        return -1;
    image->tImageSize = static_cast<uint64_t>(size);
    auto* pixels = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (pixels == nullptr)
        return -1;
    std::memset(pixels, fill, static_cast<size_t>(size));
    image->lpImage = pixels;
    return 0;
}

void release_image(tagMRLIMAGEINFO* image) {
    if (image != nullptr)
        freePixels(image);
}

void copy_image_info(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    if (dst == nullptr || src == nullptr)
        return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>({dst->dwSize, src->dwSize, sizeof(tagMRLIMAGEINFO)}));
    std::memmove(dst, src, n);
    dst->dwSize = sizeof(tagMRLIMAGEINFO);
    dst->lpImage = nullptr;
}

int32_t to_gray_image(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src) {
    if (dst == nullptr || src == nullptr || src->lpImage == nullptr || src->lSpp <= 1 || dst->lpImage != nullptr)
        return -1;
    const bool planes = src->dwRGBOrder != 0;
    // Rows must hold what is read of them.
    if (src->lWidth <= 0 || src->lHeight <= 0 || src->lSpp > 64 ||
        src->lSync < (planes ? src->lWidth : src->lWidth * src->lSpp))
        return -1;
    tagMRLIMAGEINFO out{};
    out.dwSize = sizeof out;
    copy_image_info(&out, src);
    out.lSync = 0;
    out.lBps = 8;
    out.lSpp = 1;
    if (alloc_image(&out, 0) != 0)
        return -1;
    const int64_t line = planes ? src->lSpp * src->lSync : src->lSync;
    for (int64_t y = 0; y < src->lHeight; ++y) {
        const unsigned char* s = src->lpImage + y * line;
        unsigned char* d = out.lpImage + y * out.lSync;
        if (planes)
            std::memcpy(d, s + src->lSync, static_cast<size_t>(src->lWidth));
        else
            for (int64_t x = 0; x < src->lWidth; ++x)
                d[x] = s[x * src->lSpp + 1];
    }
    *dst = out;
    return 0;
}

int32_t to_lineorder_color_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst) {
    if (src == nullptr || dst == nullptr || dst->lpImage != nullptr || src->lpImage == nullptr ||
        src->lSpp * src->lBps != 24 || src->lSpp != 3 || src->dwRGBOrder == 0 || src->lWidth <= 0 ||
        src->lHeight <= 0 || src->lSync < src->lWidth)
        return -1;
    tagMRLIMAGEINFO out{};
    out.dwSize = sizeof out;
    copy_image_info(&out, src);
    out.tImageSize = 0;
    out.lSync = 0;
    if (alloc_image(&out, 0) != 0)
        return -1;
    for (int64_t y = 0; y < src->lHeight; ++y) {
        const unsigned char* s = src->lpImage + y * 3 * src->lSync;
        unsigned char* d = out.lpImage + y * out.lSync;
        for (int64_t x = 0; x < src->lWidth; ++x)
            for (int c = 0; c < 3; ++c)
                d[3 * x + c] = s[c * src->lSync + x];
    }
    out.dwRGBOrder = 0;
    *dst = out;
    return 0;
}

int32_t cutout_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, int64_t x, int64_t y, int64_t width,
                      int64_t height) {
    if (src == nullptr || dst == nullptr || src->lBps != 8 || width == 0 || height == 0)
        return Mrl::MRL_INVALID_PARAM;
    // The offsets lie inside a source whose rows hold what is copied.
    if (!readableBytes(src) || x < 0 || y < 0 || x >= src->lWidth || y >= src->lHeight)
        return Mrl::MRL_INVALID_PARAM;
    freePixels(dst);
    copy_image_info(dst, src);
    dst->lWidth = static_cast<int64_t>(std::min(static_cast<uint64_t>(src->lWidth - x), static_cast<uint64_t>(width)));
    dst->lHeight =
        static_cast<int64_t>(std::min(static_cast<uint64_t>(src->lHeight - y), static_cast<uint64_t>(height)));
    dst->lSync = dst->lWidth * src->lSpp;
    if (alloc_image(dst, 0) != 0)
        return Mrl::MRL_OUTOFMEMORY;
    for (int64_t i = 0; i < dst->lHeight; ++i)
        std::memcpy(dst->lpImage + i * dst->lSync, src->lpImage + (y + i) * src->lSync + x * src->lSpp,
                    static_cast<size_t>(dst->lSync));
    return 0;
}

int32_t to_rescn_x_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, int64_t target, int64_t source,
                          int64_t first, int64_t limit) {
    if (src == nullptr || dst == nullptr || target > source || source == 0)
        return Mrl::MRL_INVALID_PARAM;
    if (target == source)
        return cutout_bitmap(src, dst, first, 0, limit, src->lHeight);
    // Weights must be positive, and at most three 8-bit samples sit side by side in a row.
    if (target < 1 || src->lBps != 8 || src->lSpp > 3 || !readableBytes(src) || first < 0 || first >= src->lWidth ||
        source > (int64_t(1) << 20))
        return Mrl::MRL_INVALID_PARAM;
    const int64_t width = std::min(scale(src->lWidth - first, target, source), limit);
    if (width <= 0)
        return Mrl::MRL_INVALID_PARAM;
    freePixels(dst);
    copy_image_info(dst, src);
    const int64_t spp = src->lSpp;
    dst->lWidth = width;
    dst->lXResolution = scale(src->lXResolution, target, source);
    dst->lSync = width * spp;
    if (alloc_image(dst, 0) != 0)
        return Mrl::MRL_OUTOFMEMORY;
    dst->tImageSize = static_cast<uint64_t>(dst->lSync * dst->lHeight);
    const int64_t k = (target / 2 + 2048) / source;
    for (int64_t y = 0; y < src->lHeight; ++y) {
        const unsigned char* s = src->lpImage + y * src->lSync;
        unsigned char* d = dst->lpImage + y * dst->lSync;
        int64_t sx = first, rest = target;
        for (int64_t dx = 0; dx < width; ++dx) {
            int64_t sum[3] = {0, 0, 0};
            int64_t need = source;
            while (need > 0) {
                const int64_t take = std::min(rest, need);
                for (int64_t c = 0; c < spp; ++c)
                    sum[c] += s[sx * spp + c] * take;
                rest -= take;
                need -= take;
                if (rest == 0) {
                    ++sx;
                    rest = target;
                }
            }
            for (int64_t c = 0; c < spp; ++c) {
                const int64_t v = sum[c] * k;
                d[dx * spp + c] = static_cast<unsigned char>(v > 524287 ? 255 : v >> 11);
            }
        }
    }
    return 0;
}

int32_t to_rescn_y_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, int64_t target, int64_t source,
                          int64_t first, int64_t limit) {
    if (src == nullptr || dst == nullptr)
        return Mrl::MRL_INVALID_PARAM;
    if (target == source && source > 0)
        return cutout_bitmap(src, dst, 0, first, src->lWidth, limit);
    // Positive weights, a first row inside a source whose rows hold width × samples bytes.
    if (source < 1 || target < 1 || source > (int64_t(1) << 20) || target > (int64_t(1) << 20) || src->lBps != 8 ||
        !readableBytes(src) || first < 0 || first >= src->lHeight)
        return Mrl::MRL_INVALID_PARAM;
    const int64_t rows = scale(src->lHeight - first, target, source);
    const int64_t height =
        static_cast<int64_t>(std::min(static_cast<uint64_t>(rows), static_cast<uint64_t>(limit)));
    if (height <= 0)
        return Mrl::MRL_INVALID_PARAM;
    freePixels(dst);
    copy_image_info(dst, src);
    dst->lHeight = height;
    dst->lYResolution = scale(src->lYResolution, target, source);
    dst->lSync = src->lSpp * src->lWidth;
    if (alloc_image(dst, 0) != 0)
        return Mrl::MRL_OUTOFMEMORY;
    const size_t n = static_cast<size_t>(dst->lSync);
    int64_t* sum = new (std::nothrow) int64_t[n];
    if (sum == nullptr) {
        freePixels(dst);
        return Mrl::MRL_OUTOFMEMORY;
    }
    int64_t sy = first, rest = target;
    for (int64_t dy = 0; dy < height; ++dy) {
        std::fill(sum, sum + n, 0);
        int64_t need = source;
        while (need > 0) {
            const int64_t take = std::min(rest, need);
            const unsigned char* s = src->lpImage + sy * src->lSync;
            for (size_t i = 0; i < n; ++i)
                sum[i] += s[i] * take;
            rest -= take;
            need -= take;
            if (rest == 0) {
                ++sy;
                rest = target;
            }
        }
        unsigned char* d = dst->lpImage + dy * dst->lSync;
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<unsigned char>(sum[i] / source);
    }
    delete[] sum;
    return 0;
}

void FillImageUpside(tagMRLIMAGEINFO* image, int64_t lengthUm, uint8_t value, bool top) {
    if (image == nullptr || lengthUm <= 0 || image->lpImage == nullptr || image->lHeight <= 0 || image->lSync <= 0)
        return;
    const int64_t rows = std::min(scale(lengthUm, image->lYResolution, 25400), image->lHeight);
    if (rows <= 0)
        return;
    unsigned char* first = image->lpImage + (top ? 0 : (image->lHeight - rows) * image->lSync);
    std::memset(first, value, static_cast<size_t>(rows * image->lSync));
}

void CheckFourPoint(tagPOINT* p) {
    if (p == nullptr)
        return;
    // Upper and lower point of each pair (the first of a pair on equal y).
    tagPOINT upA = p[0], lowA = p[1], upB = p[2], lowB = p[3];
    if (lowA.y < upA.y)
        std::swap(upA, lowA);
    if (lowB.y < upB.y)
        std::swap(upB, lowB);
    if (upA.y > upB.y && upA.y > lowB.y)
        std::swap(upA, lowB);
    else if (upB.y > lowA.y)
        std::swap(upB, lowA);
    const bool firstLeftTop = upA.x <= upB.x;
    const bool firstLeftBottom = lowA.x <= lowB.x;
    p[0] = firstLeftTop ? upA : upB;
    p[2] = firstLeftTop ? upB : upA;
    p[1] = firstLeftBottom ? lowA : lowB;
    p[3] = firstLeftBottom ? lowB : lowA;
}

void RotateRect(tagRECT* rect, tagPOINT slant) {
    if (rect == nullptr || slant.x == 0 || slant.y == 0)
        return;
    tagPOINT p[4];
    rectCorners(*rect, p);
    rotatePoints(p, slant);
    get_rect_from_points(rect, p, 4);
}

void rot_info_rescon(tagROTATEINFO* rot, int32_t newX, int32_t oldX, int32_t newY, int32_t oldY) {
    if (rot == nullptr)
        return;
    tagPOINT* pts[5] = {&rot->ptLeftTop, &rot->ptLeftBottom, &rot->ptRightTop, &rot->ptRightBottom, &rot->ptSlant};
    if (newX != oldX && oldX != 0) {
        for (tagPOINT* p : pts)
            p->x = scale(p->x, newX, oldX);
        rot->lSrcWidth = static_cast<int32_t>(
            std::clamp<int64_t>(scale(rot->lSrcWidth, newX, oldX), INT32_MIN, INT32_MAX));
    }
    if (newY != oldY && oldY != 0)
        for (tagPOINT* p : pts)
            p->y = scale(p->y, newY, oldY);
    if (rot->ptSlant.x == 0 && rot->ptSlant.y == 0)
        rot->ptSlant = {1, 0};
}

tagPOINT BuildSlant(tagPOINT slant, int64_t xres, int64_t yres, int64_t lengthUm) {
    const int64_t r = std::min(xres, yres);
    if (r <= 0)
        return slant;
    const double x = static_cast<double>(scale(slant.x, r, xres));
    const double y = static_cast<double>(scale(slant.y, r, yres));
    const double n = std::sqrt(x * x + y * y);
    if (n == 0)
        return slant;
    const double length = static_cast<double>(r) * static_cast<double>(lengthUm) / 25400.0;
    int64_t bx = truncated(length * x / n), by = truncated(length * y / n);
    if (by == 0) {
        by = bx;
        bx = 0;
    }
    return {scale(bx, xres, r), scale(by, yres, r)};
}

void Result2RotInfo_Deskew(const tagDETECTSLANTSIZEEXBASIC* result, tagROTATEINFO* rot) {
    if (result == nullptr || rot == nullptr)
        return;
    std::memset(static_cast<void*>(rot), 0, sizeof *rot);
    rot->dwSize = sizeof *rot;
    rot->bLastData = 1;
    rot->ptLeftTop = result->leftTop;
    rot->ptLeftBottom = result->leftBottom;
    rot->ptRightTop = result->rightTop;
    rot->ptRightBottom = result->rightBottom;
    rot->ptSlant = result->slantVector;
}

void Result2RotInfo_CutOut(const tagDETECTSLANTSIZEEXBASIC* result, tagROTATEINFO* rot) {
    if (result == nullptr || rot == nullptr)
        return;
    std::memset(static_cast<void*>(rot), 0, sizeof *rot);
    rot->dwSize = sizeof *rot;
    rot->bLastData = 1;
    const int64_t x = result->rectXY.x, y = result->rectXY.y;
    const int64_t r = saturate(static_cast<__int128>(x) + result->rectSize.x);
    const int64_t b = saturate(static_cast<__int128>(y) + result->rectSize.y);
    rot->ptLeftTop = {x, y};
    rot->ptLeftBottom = {x, b};
    rot->ptRightTop = {r, y};
    rot->ptRightBottom = {r, b};
    rot->ptSlant = {result->rectSize.x, 0};
}

void rescon_four_point(tagDETECTSLANTSIZEEXBASIC* result, int64_t xNum, int64_t xDen, int64_t yNum, int64_t yDen) {
    if (result == nullptr)
        return;
    tagPOINT* pts[4] = {&result->leftTop, &result->rightTop, &result->leftBottom, &result->rightBottom};
    for (tagPOINT* p : pts) {
        if (xDen != 0 && xDen != xNum)
            p->x = scale(p->x, xNum, xDen);
        if (yDen != 0 && yDen != yNum)
            p->y = scale(p->y, yNum, yDen);
    }
}

void rescon_rect(tagRECT* rect, int64_t xNum, int64_t xDen, int64_t yNum, int64_t yDen) {
    if (rect == nullptr)
        return;
    if (xDen != 0 && xDen != xNum) {
        rect->left = scale(rect->left, xNum, xDen);
        rect->right = scale(rect->right, xNum, xDen);
    }
    if (yDen != 0 && yDen != yNum) {
        rect->top = scale(rect->top, yNum, yDen);
        rect->bottom = scale(rect->bottom, yNum, yDen);
    }
}

void get_rect_from_points(tagRECT* rect, const tagPOINT* points, int64_t count) {
    if (rect == nullptr)
        return;
    *rect = {};
    if (points == nullptr || count <= 0)
        return;
    *rect = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (int64_t i = 1; i < count; ++i) {
        rect->left = std::min(rect->left, points[i].x);
        rect->top = std::min(rect->top, points[i].y);
        rect->right = std::max(rect->right, points[i].x);
        rect->bottom = std::max(rect->bottom, points[i].y);
    }
}

bool is_cross_line(tagPOINT a, tagPOINT b, tagPOINT c, tagPOINT d, tagPOINT* crossing) {
    using W = __int128;
    const W px = W(b.x) - a.x, py = W(b.y) - a.y;
    const W qx = W(d.x) - c.x, qy = W(d.y) - c.y;
    // Differences beyond 2^40 pixels stand for no real page; within them every product fits.
    const W lim = W(1) << 40;
    auto fits = [&](W v) { return v < lim && v > -lim; };
    if (!fits(px) || !fits(py) || !fits(qx) || !fits(qy) || !fits(W(d.x) - a.x) || !fits(W(d.y) - a.y))
        return false;
    const W den = qy * px - qx * py;
    if (den == 0)
        return false;
    const W num = (W(d.x) - a.x) * qy - qx * (W(d.y) - a.y);
    const W an = num < 0 ? -num : num, ad = den < 0 ? -den : den;
    if (an > ad || ((num < 0) != (den < 0)))
        return false;
    if (crossing != nullptr)
        *crossing = {saturate(W(a.x) + px * num / den), saturate(W(a.y) + py * num / den)};
    return true;
}

void compare_rect_and_four_point(tagRECT* rect, tagPOINT slant, const tagPOINT* q) {
    if (rect == nullptr || q == nullptr)
        return;
    tagPOINT r[4];
    rectCorners(*rect, r);
    rotatePoints(r, slant);
    tagPOINT list[16];
    int count = 0;
    for (const auto& re : kEdges) {
        int found = 0;
        for (const auto& qe : kEdges) {
            tagPOINT at{};
            if (is_cross_line(r[re[0]], r[re[1]], q[qe[0]], q[qe[1]], &at)) {
                list[count++] = at;
                if (++found == 2)
                    break;
            }
        }
    }
    const tagPOINT qc = centre(q);
    for (int i = 0; i < 4; ++i)
        if (meetsNoEdge(qc, r[i], q))
            list[count++] = r[i];
    const tagPOINT rc = centre(r);
    for (int i = 0; i < 4; ++i)
        if (meetsNoEdge(rc, q[i], r))
            list[count++] = q[i];
    if (count == 0)
        get_rect_from_points(rect, r, 4);
    else
        get_rect_from_points(rect, list, count);
}

void calc_rect_core_for_carrier_sheet(tagDETECTSLANTSIZEEXBASIC* result, const tagROTATEINFO* rot, int64_t xNum,
                                      int64_t xDen, int64_t yNum, int64_t yDen) {
    if (result == nullptr || rot == nullptr)
        return;
    tagRECT rect{result->rectXY.x, result->rectXY.y,
                 saturate(static_cast<__int128>(result->rectXY.x) + result->rectSize.x),
                 saturate(static_cast<__int128>(result->rectXY.y) + result->rectSize.y)};
    const tagPOINT q[4] = {result->leftTop, result->leftBottom, result->rightTop, result->rightBottom};
    compare_rect_and_four_point(&rect, rot->ptSlant, q);
    rect.left = saturate(static_cast<__int128>(rect.left) + rot->ptLeftTop.x);
    rect.right = saturate(static_cast<__int128>(rect.right) + rot->ptLeftTop.x);
    rect.top = saturate(static_cast<__int128>(rect.top) + rot->ptLeftTop.y);
    rect.bottom = saturate(static_cast<__int128>(rect.bottom) + rot->ptLeftTop.y);
    rescon_rect(&rect, xNum, xDen, yNum, yDen);
    result->rectXY = {rect.left, rect.top};
    result->rectSize = {saturate(static_cast<__int128>(rect.right) - rect.left),
                        saturate(static_cast<__int128>(rect.bottom) - rect.top)};
}

} // extern "C"

void RotateFourPoint(tagPOINT* points, const tagPOINT& slant) {
    if (points != nullptr)
        rotatePoints(points, slant);
}

void RotateFourPoint(tagDETECTSLANTSIZEEXBASIC* record, const tagPOINT& slant) {
    if (record == nullptr)
        return;
    tagPOINT p[4] = {record->leftTop, record->leftBottom, record->rightTop, record->rightBottom};
    rotatePoints(p, slant);
    record->leftTop = p[0];
    record->leftBottom = p[1];
    record->rightTop = p[2];
    record->rightBottom = p[3];
}

// ---- the carrier-sheet mode ----

namespace Mrl::Ip {

namespace {

using carrier::SheetInfo;
constexpr long kBad = Mrl::MRL_INVALID_PARAM;

int64_t um2px(int64_t um, int64_t res) { return scale(um, res, 25400); }

// The image's samples as bytes: a line, a sample and a pixel step; false when its rows do not
// hold what is read.
bool steps(const tagMRLIMAGEINFO& image, int64_t& line, int64_t& sample, int64_t& pixel) {
    const int64_t spp = image.lSpp, sync = image.lSync;
    if (image.lpImage == nullptr || image.lBps != 8 || spp < 1 || spp > 4 || image.lWidth < 0 || image.lHeight < 0)
        return false;
    if (image.dwRGBOrder != 0 && spp > 1) {
        if (sync < image.lWidth)
            return false;
        line = spp * sync, sample = sync, pixel = 1;
    } else {
        if (sync < image.lWidth * spp)
            return false;
        line = sync, sample = 1, pixel = spp;
    }
    return true;
}

struct Images {
    tagMRLIMAGEINFO grey{}, reduced{};
    Images() { grey.dwSize = reduced.dwSize = sizeof(tagMRLIMAGEINFO); }
    ~Images() {
        release_image(&grey);
        release_image(&reduced);
    }
};

// The size detector's option for either pass, and the side's trim margins.
long InitializeCore(CDetectSizeWithDuplex2& detector, int64_t marginFront[4], int64_t marginBack[4],
                    const tagMRLIMAGEINFO& front, const tagDETECTSLANTSIZEEX_SCANNERINFO* scanner,
                    const tagDETECTSLANTSIZEEX_SCANINFO& scan, const tagDETECTSLANTSIZEEX_SETTINGINFO* set,
                    bool second) {
    if (set != nullptr && set->cbsize < 128)
        return Mrl::MRL_E_INVALIDARG;
    const bool shadowTop = scan.shadowID == 1;
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.dwSize = sizeof o;
    std::fill(o.lReserved0, o.lReserved0 + 4, -1);
    const int32_t edge[2] = {shadowTop ? 50 : 10, shadowTop ? 10 : 50};
    std::memcpy(&o.lReserved1, edge, sizeof edge);
    o.lShift = second || scanner == nullptr ? 0 : clamp32(scanner->duplex_offset);
    o.lContrastFront = o.lContrastBack = 40;
    o.lDarknessFront = o.lDarknessBack = 100;
    const uint32_t flags = set != nullptr && set->cbsize >= 152 ? set->dwProcessFlag : 0;
    if (set != nullptr) {
        const bool cs = set->cbsize >= 200;
        const int64_t* edgeTh = second ? (cs ? set->duplex_cs_edge_th : nullptr) : set->duplex_edge_th;
        const int64_t* brTh = second ? (cs ? set->duplex_cs_br_th : nullptr) : set->duplex_br_th;
        if (edgeTh != nullptr) {
            if (edgeTh[0] >= 0)
                o.lContrastFront = edgeTh[0];
            if (edgeTh[1] >= 0)
                o.lContrastBack = edgeTh[1];
        }
        if (brTh != nullptr) {
            if (brTh[0] >= 0)
                o.lDarknessFront = brTh[0];
            if (brTh[1] >= 0)
                o.lDarknessBack = brTh[1];
        }
        std::swap(o.lContrastFront, o.lContrastBack);
        std::swap(o.lDarknessFront, o.lDarknessBack);
        if (set->cbsize >= 130) {
            o.bUseSecondSlant0 = set->bIsBaseBack[0];
            o.bUseSecondSlant1 = set->bIsBaseBack[1];
        }
    }
    if (flags & 1)
        o.bReverseFeed = 1;
    if (second)
        o.dwFilterFlags = (flags & 4) ? 2 : 0;
    else if (flags & 2)
        o.dwFilterFlags = (flags & 4) ? 3 : 1;
    else
        o.dwFilterFlags = (flags & 4) ? 2 : 0;
    o.lMedianParam = second ? 5000 : 0;

    const int64_t my = clamp32(front.lYResolution) * 10 / 254, mx = clamp32(front.lXResolution) * 10 / 254;
    for (int64_t* m : {marginFront, marginBack}) {
        m[0] = m[3] = my;
        m[1] = m[2] = mx;
    }
    if (shadowTop) {
        marginFront[0] *= 2;
        marginBack[3] *= 2;
    } else {
        marginFront[3] *= 2;
        marginBack[0] *= 2;
    }
    if (set != nullptr)
        for (int i = 0; i < 4; ++i) {
            if (set->revise_margin_front[i] >= 0)
                marginFront[i] = clamp32(set->revise_margin_front[i]);
            if (set->revise_margin_back[i] >= 0)
                marginBack[i] = clamp32(set->revise_margin_back[i]);
        }
    CImg::tagIMGSET first{};
    Convert_MRLIMAGEINFOtoIMGSET(&front, first);
    return detector.Initialize(first, first, o, shadowTop);
}

// The back results of a scan-info record as a basic record's result fields.
void toBasic(const tagDETECTSLANTSIZEEX_SCANINFO& scan, tagDETECTSLANTSIZEEXBASIC& basic) {
    basic.rectXY = scan.rectXY;
    basic.rectSize = scan.rectSize;
    basic.leftTop = scan.leftTop;
    basic.rightTop = scan.rightTop;
    basic.leftBottom = scan.leftBottom;
    basic.rightBottom = scan.rightBottom;
    basic.slantVector = scan.slantVector;
}

// Corners of the cut-out's result turned and moved back into the scan, at its own resolutions.
void mapCorners(const Mrl::tagPOINT in[4], const tagROTATEINFO& rot, const tagMRLIMAGEINFO& img, Mrl::tagPOINT& lt,
                Mrl::tagPOINT& lb, Mrl::tagPOINT& rt, Mrl::tagPOINT& rb) {
    Mrl::tagPOINT p[4] = {in[0], in[1], in[2], in[3]};
    RotateFourPoint(p, rot.ptSlant);
    const int64_t xres = clamp32(img.lXResolution), yres = clamp32(img.lYResolution);
    const int64_t r = std::min(xres, yres);
    for (Mrl::tagPOINT& q : p) {
        q.x = saturate(static_cast<__int128>(q.x) + rot.ptLeftTop.x);
        q.y = saturate(static_cast<__int128>(q.y) + rot.ptLeftTop.y);
        if (r > 0 && r != xres)
            q.x = scale(q.x, xres, r);
        if (r > 0 && r != yres)
            q.y = scale(q.y, yres, r);
    }
    lt = p[0], lb = p[1], rt = p[2], rb = p[3];
}

Mrl::tagPOINT mapSlant(const Mrl::tagPOINT& local, const tagROTATEINFO& rot, const tagMRLIMAGEINFO& img) {
    Mrl::tagPOINT s{saturate(static_cast<__int128>(local.x) + rot.ptSlant.x),
                    saturate(static_cast<__int128>(local.y) + rot.ptSlant.y)};
    const int64_t xres = clamp32(img.lXResolution), yres = clamp32(img.lYResolution);
    if (xres != 0 && yres != 0) {
        if (xres > yres)
            s.x = scale(s.x, xres, yres);
        else
            s.y = scale(s.y, yres, xres);
    }
    return s;
}

} // namespace

namespace carrier {

long DetectBlackBelt(const tagMRLIMAGEINFO* image, Mrl::tagPOINT topLeft, Mrl::tagPOINT topRight, Mrl::tagPOINT slant,
                     const SheetInfo* sheet, bool front, int64_t offset) {
    if (image == nullptr || sheet == nullptr)
        return kBad;
    int64_t line = 0, sample = 0, pixel = 0;
    if (!steps(*image, line, sample, pixel))
        return kBad;
    const int64_t spp = image->lSpp, width = image->lWidth, height = image->lHeight;
    const int64_t xres = clamp32(image->lXResolution), yres = clamp32(image->lYResolution);
    const int64_t m = xres * 1000 / 25400;
    const int64_t c0 = saturate(static_cast<__int128>(topLeft.x) + m);
    const int64_t c1 = std::min(width, saturate(static_cast<__int128>(topRight.x) - m));
    const int64_t s = um2px(sheet->len_ignore, yres), e = um2px(sheet->len_belt, yres);
    const int64_t bandHeight = e - s > 0 ? e - s : 1;
    const int64_t shift = offset >= 0 ? (front ? 0 : offset) : (front ? -offset : 0);
    int64_t row = saturate(static_cast<__int128>(topLeft.y) + shift + s);
    // The band follows the top edge: a 16.16 slope carried column by column.
    int64_t slope = 0, dir = 1;
    if (slant.y != 0) {
        const int64_t lo = std::min(slant.x, slant.y), hi = std::max(slant.x, slant.y);
        slope = hi > 0 ? scale(lo, 65536, hi) : 0;
        dir = slant.x >= slant.y ? 1 : -1;
        // A rising edge's turned vector holds the rise along x and the run along y, each in that
        // axis's pixels: rows per column take the resolutions' ratio twice.
        if (dir < 0 && hi > 0 && xres > 0 && yres > 0 && xres != yres)
            slope = saturate(static_cast<__int128>(lo) * 65536 * yres * yres / (static_cast<__int128>(hi) * xres * xres));
    }
    __int128 acc = static_cast<__int128>(m) * slope;
    auto carry = [&] {
        if (acc >= 65537) {
            row = saturate(static_cast<__int128>(row) + dir * saturate(acc / 65536));
            acc &= 0xffff;
        }
    };
    carry();
    const uint32_t levels = front ? sheet->th_br[0] : sheet->th_br[1];
    uint8_t level[4] = {};
    for (int64_t k = 0; k < spp && k < 4; ++k)
        level[k] = static_cast<uint8_t>(k < 3 ? (levels >> (8 * k)) & 0xff : 0);
    int64_t black = 0, columns = 0;
    // Columns left of the image still carry the band's slope; only those inside are examined.
    for (int64_t x = c0; x < c1; ++x) {
        acc += slope;
        carry();
        if (x < 0)
            continue;
        ++columns;
        const int64_t top = std::max<int64_t>(row, 0);
        const int64_t bottom = std::min(saturate(static_cast<__int128>(row) + bandHeight), height);
        if (bottom <= top)
            continue;
        int64_t dark = 0;
        for (int64_t y = top; y < bottom; ++y) {
            const unsigned char* p = image->lpImage + y * line + x * pixel;
            bool all = true;
            for (int64_t k = 0; k < spp && all; ++k)
                all = p[k * sample] < level[k];
            dark += all ? 1 : 0;
        }
        if (dark > 3 * (bottom - top) / 4)
            black += dark;
    }
    const __int128 total = static_cast<__int128>(bandHeight) * columns;
    Mrl::MrlLogger::writeLog("Page:%s, black count = %d, Threashold = %d, total count = %d.", front ? "FRONT" : "BACK",
                             static_cast<int>(black), static_cast<int>(sheet->dwTh_black), static_cast<int>(total));
    // No columns between the margins, no belt.
    if (columns <= 0 || total <= 0)
        return 1;
    return static_cast<__int128>(black) * 65536 <= static_cast<__int128>(sheet->dwTh_black) * total ? 1 : 0;
}

int64_t DetectSheet(const tagDETECTSLANTSIZEEXBASIC* record, const tagMRLIMAGEINFO* frontImage, SheetInfo& found) {
    if (record == nullptr || record->dwSize < sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX))
        return -1;
    const auto& ex = *reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record);
    const auto* set = static_cast<const tagDETECTSLANTSIZEEX_SETTINGINFO*>(ex.pSettingInfo);
    const auto* scan = static_cast<const tagDETECTSLANTSIZEEX_SCANINFO*>(ex.pScanInfo);
    const auto* scanner = static_cast<const tagDETECTSLANTSIZEEX_SCANNERINFO*>(ex.pScannerInfo);
    if (set == nullptr || set->cbsize < 200 || set->pCSInfo == nullptr || set->csinfo_count <= 0)
        return -1;
    const int64_t offset = scanner != nullptr && scanner->cbsize >= 48 ? scanner->duplex_offset : 0;
    const auto* at = static_cast<const unsigned char*>(set->pCSInfo);
    for (int64_t i = 0; i < set->csinfo_count; ++i) {
        uint32_t size = 0;
        std::memcpy(&size, at, sizeof size);
        // A record too short for its tag and levels ends the list.
        if (size < 16) {
            Mrl::MrlLogger::writeLog("Carrier sheet list: record %d has size %u, the list ends there.",
                                     static_cast<int>(i), size);
            return -1;
        }
        SheetInfo d{};
        std::memcpy(&d, at, std::min<size_t>(size, sizeof d));
        if (d.dwTag == 0) {
            found = d;
            return i;
        }
        if (d.dwTag & 1) {
            const bool onFront = DetectBlackBelt(frontImage, record->leftTop, record->rightTop, record->slantVector, &d,
                                                 true, offset) == 0;
            if (onFront && scan != nullptr && scan->cbsize >= 208 &&
                DetectBlackBelt(scan->pImg, scan->leftTop, scan->rightTop, scan->slantVector, &d, false, offset) == 0) {
                found = d;
                return i;
            }
        }
        at += size;
    }
    return -1;
}

long FilterRotInfoCorrect(const tagMRLIMAGEINFO* image, tagROTATEINFO* rot, const SheetInfo* sheet, bool extend) {
    if (image == nullptr || rot == nullptr || sheet == nullptr)
        return kBad;
    const int64_t xres = clamp32(image->lXResolution), yres = clamp32(image->lYResolution);
    Mrl::tagPOINT lt = rot->ptLeftTop, lb = rot->ptLeftBottom, rt = rot->ptRightTop, rb = rot->ptRightBottom;
    Mrl::tagPOINT slant = rot->ptSlant;
    if (extend) {
        if (yres < 1)
            return kBad;
        const int64_t length =
            sheet->SheetSize[1] != 0 ? sheet->SheetSize[1] : scale(image->lHeight - lt.y, 25400, yres);
        const __int128 meanTop = (static_cast<__int128>(lt.y) + rt.y) / 2;
        if (meanTop > um2px(length, yres) || lt.x == rt.x)
            return kBad;
        slant = BuildSlant(slant, xres, yres, length);
        const Mrl::tagPOINT side = slant.x >= slant.y ? Mrl::tagPOINT{saturate(-static_cast<__int128>(slant.y)), slant.x}
                                                      : slant;
        lb = {saturate(static_cast<__int128>(lt.x) + side.x), saturate(static_cast<__int128>(lt.y) + side.y)};
        rb = {saturate(static_cast<__int128>(rt.x) + side.x), saturate(static_cast<__int128>(rt.y) + side.y)};
    }
    const int64_t margins[4] = {clamp32(um2px(sheet->SheetMargin[0], yres)), clamp32(um2px(sheet->SheetMargin[1], xres)),
                                clamp32(um2px(sheet->SheetMargin[2], xres)), clamp32(um2px(sheet->SheetMargin[3], yres))};
    const bool turned = slant.x <= slant.y;
    Mrl::tagPOINT p[4];
    if (turned) {
        p[0] = lt, p[1] = lb, p[2] = rb, p[3] = rt;
    } else {
        p[0] = lb, p[1] = rb, p[2] = rt, p[3] = lt;
    }
    TrimFourPoint(p, margins, slant);
    if (turned) {
        lt = p[0], lb = p[1], rb = p[2], rt = p[3];
    } else {
        lb = p[0], rb = p[1], rt = p[2], lt = p[3];
    }
    rot->ptLeftTop = lt;
    rot->ptLeftBottom = lb;
    rot->ptRightTop = rt;
    rot->ptRightBottom = rb;
    return 0;
}

long FilterCore(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out, tagROTATEINFO* rot, const SheetInfo* sheet,
                bool extend, bool mirrored) {
    if (image == nullptr || out == nullptr || rot == nullptr || sheet == nullptr)
        return kBad;
    Images tmp;
    const tagMRLIMAGEINFO* work = image;
    if (image->lSpp > 1) {
        if (to_gray_image(&tmp.grey, image) != 0)
            return -1;
        work = &tmp.grey;
    }
    const int64_t xres = clamp32(work->lXResolution), yres = clamp32(work->lYResolution);
    if (xres != yres) {
        const long r = xres > yres ? to_rescn_x_bitmap(work, &tmp.reduced, yres, xres, 0, work->lWidth)
                                   : to_rescn_y_bitmap(work, &tmp.reduced, xres, yres, 0, work->lHeight);
        if (r != 0)
            return r;
        const int64_t low = std::min(xres, yres);
        rot_info_rescon(rot, static_cast<int32_t>(low), static_cast<int32_t>(xres), static_cast<int32_t>(low),
                        static_cast<int32_t>(yres));
        work = &tmp.reduced;
    }
    // The back shows the front's area mirrored, once the area is at the working resolution (a
    // mirrored slant's x is the rise), with the sheet's left and right margins exchanged.
    SheetInfo seen = *sheet;
    if (mirrored) {
        // Column x of the scan is column width - 1 - x from behind, in the working pixels too.
        const int64_t last = xres > yres ? scale(image->lWidth - 1, yres, xres) : image->lWidth - 1;
        MirrorRotInfo(rot, saturate(static_cast<__int128>(last) + 1));
        std::swap(seen.SheetMargin[1], seen.SheetMargin[2]);
    }
    rot->lBpp = static_cast<int32_t>(std::clamp<int64_t>(work->lSpp * work->lBps, 0, INT32_MAX));
    rot->lSrcWidth = static_cast<int32_t>(std::clamp<int64_t>(work->lWidth, 0, INT32_MAX));
    rot->dwFillMode = 2;
    rot->dwFillColor = 0xFFFFFF;
    if (const long r = FilterRotInfoCorrect(work, rot, &seen, extend); r != 0)
        return r;
    release_image(out);
    out->dwSize = sizeof *out;
    copy_image_info(out, work);
    if (GetRotateImagePaperSize(rot) != 0)
        return kBad;
    out->lWidth = rot->lDstWidth;
    out->lHeight = rot->lDstHeight;
    // Rows of the output's own width: the paper may be wider than the source.
    out->lSync = 0;
    out->tImageSize = 0;
    if (alloc_image(out, 0) != 0)
        return -1;
    const long r = RotateImagePage(const_cast<tagMRLIMAGEINFO*>(work), out, rot);
    if (r != 0)
        release_image(out);
    return r;
}

bool relayRows(tagMRLIMAGEINFO* image, int64_t sync) {
    int64_t size = 0;
    if (image == nullptr || image->lpImage == nullptr || image->lHeight <= 0 || sync < image->lSync ||
        __builtin_mul_overflow(image->lHeight, sync, &size))
        return false;
    auto* pixels = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (pixels == nullptr)
        return false;
    const size_t from = static_cast<size_t>(image->lSync), to = static_cast<size_t>(sync);
    for (size_t y = 0; y < static_cast<size_t>(image->lHeight); ++y) {
        std::memcpy(pixels + y * to, image->lpImage + y * from, from);
        std::memset(pixels + y * to + from, 0, to - from);
    }
    freePixels(image);
    image->lpImage = pixels;
    image->lSync = sync;
    image->tImageSize = static_cast<uint64_t>(size);
    return true;
}

void MirrorRotInfo(tagROTATEINFO* rot, int64_t width) {
    if (rot == nullptr)
        return;
    const auto across = [width](Mrl::tagPOINT p) {
        p.x = saturate(static_cast<__int128>(width) - 1 - p.x);
        return p;
    };
    const Mrl::tagPOINT lt = rot->ptLeftTop, lb = rot->ptLeftBottom, rt = rot->ptRightTop,
                        rb = rot->ptRightBottom;
    rot->ptLeftTop = across(rt);
    rot->ptRightTop = across(lt);
    rot->ptLeftBottom = across(rb);
    rot->ptRightBottom = across(lb);
    // A top edge falling to the right with slope y/x rises to the right with that slope.
    if (rot->ptSlant.x != 0 && rot->ptSlant.y != 0)
        std::swap(rot->ptSlant.x, rot->ptSlant.y);
}

long Filter(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out, const tagDETECTSLANTSIZEEXBASIC* record,
            tagROTATEINFO* rot, const SheetInfo* sheet, uint32_t processFlags, int64_t offset,
            bool mirrored) {
    if (image == nullptr || out == nullptr || record == nullptr || rot == nullptr || sheet == nullptr)
        return kBad;
    if (processFlags & 0x10) {
        Result2RotInfo_Deskew(record, rot);
        if (offset > 0)
            for (Mrl::tagPOINT* p : {&rot->ptLeftTop, &rot->ptLeftBottom, &rot->ptRightTop, &rot->ptRightBottom})
                p->y = saturate(static_cast<__int128>(p->y) + offset);
    } else {
        Result2RotInfo_CutOut(record, rot);
    }
    return FilterCore(image, out, rot, sheet, (processFlags & 0x08) != 0, mirrored);
}

} // namespace carrier

// ---- the mode's steps of the detector ----

long CDetectSlantAndSize_OneRadiateEx::InitProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!m_bDuplex || m_bBlackBack)
        return kBad;
    m_bSecondPass = 0;
    if (record == nullptr || (record->dwResultFlags & 6) != 6)
        return kBad;
    auto* scan = scanInfo(record);
    // The back results go into the scan-info record: it must reach them.
    if (scan == nullptr || !scan->DuplexScan || scan->cbsize < 208 || image == nullptr)
        return kBad;
    ReleaseDetectSizeClass();
    m_duplex.reset(new (std::nothrow) CDetectSizeWithDuplex2);
    if (!m_duplex)
        return Mrl::MRL_NOMEM;
    return InitializeCore_CarrierSheet(image, scan->pImg, record, false);
}

long CDetectSlantAndSize_OneRadiateEx::InitializeCore_CarrierSheet(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO*,
                                                                  tagDETECTSLANTSIZEEXBASIC* record, bool secondPass) {
    // Both of the detector's sets are made from the first image.
    const auto* scan = scanInfo(record);
    if (!m_duplex || front == nullptr || scan == nullptr)
        return kBad;
    return InitializeCore(*m_duplex, m_marginFront, m_marginBack, *front, scannerInfo(record), *scan,
                          settingInfo(record), secondPass);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_First(tagMRLIMAGEINFO* image,
                                                                  tagDETECTSLANTSIZEEXBASIC* record) {
    if (!m_duplex)
        return kBad;
    CImg::tagIMGSET front{};
    Convert_MRLIMAGEINFOtoIMGSET(image, front);
    long r = m_duplex->first(front, backSet(record));
    if (r == 0)
        r = m_duplex->last(CImg::tagIMGSET{}, CImg::tagIMGSET{});
    if (r == 0)
        r = ResultProc_Duplex(image, record);
    return r;
}

int64_t CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_Detect(tagMRLIMAGEINFO* image,
                                                                      tagDETECTSLANTSIZEEXBASIC* record,
                                                                      SheetInfo* found) {
    carrier::SheetInfo sheet{};
    const int64_t index = carrier::DetectSheet(record, image, sheet);
    if (index >= 0 && found != nullptr)
        *found = sheet;
    return index;
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_DetectBlackBelt(const tagMRLIMAGEINFO* image,
                                                                            Mrl::tagPOINT topLeft,
                                                                            Mrl::tagPOINT topRight, Mrl::tagPOINT slant,
                                                                            const SheetInfo* description,
                                                                            bool isFront, int64_t offset) {
    return carrier::DetectBlackBelt(image, topLeft, topRight, slant, description, isFront, offset);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_FilterRotInfoCorrect(const tagMRLIMAGEINFO* image,
                                                                                 tagROTATEINFO* rotation,
                                                                                 const SheetInfo* description,
                                                                                 bool extend) {
    return carrier::FilterRotInfoCorrect(image, rotation, description, extend);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_FilterCore(const tagMRLIMAGEINFO* image,
                                                                       tagMRLIMAGEINFO* out, tagROTATEINFO* rotation,
                                                                       const SheetInfo* description, bool extend) {
    return carrier::FilterCore(image, out, rotation, description, extend);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_Filter(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out,
                                                                   const tagDETECTSLANTSIZEEXBASIC* record,
                                                                   tagROTATEINFO* rotation,
                                                                   const SheetInfo* description, uint32_t processFlags,
                                                                   int64_t offset, bool mirrored) {
    return carrier::Filter(image, out, record, rotation, description, processFlags, offset, mirrored);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_SecondPrepare(tagMRLIMAGEINFO* front,
                                                                          tagMRLIMAGEINFO* outFront,
                                                                          tagMRLIMAGEINFO* outBack,
                                                                          tagDETECTSLANTSIZEEXBASIC* record,
                                                                          const SheetInfo* description) {
    const auto* scan = scanInfo(record);
    if (scan == nullptr || outFront == nullptr || outBack == nullptr)
        return kBad;
    const auto* scanner = scannerInfo(record);
    const auto* set = settingInfo(record);
    const int64_t offset = scanner != nullptr ? scanner->duplex_offset : 0;
    const uint32_t flags = set != nullptr && set->cbsize >= 152 ? set->dwProcessFlag : 0;
    // One sheet area, taken from the front's results: the back sees it mirrored.
    long r = PageProc_CarrierSheet_Filter(front, outFront, record, &m_rotFront, description, flags,
                                          saturate(-static_cast<__int128>(offset)));
    if (r == 0)
        r = PageProc_CarrierSheet_Filter(scan->pImg, outBack, record, &m_rotBack, description, flags, offset, true);
    if (r != 0)
        return r;
    FillImageUpside(scan->shadowID == 1 ? outBack : outFront, 10000, 255, true);
    const int64_t w = std::min(outFront->lWidth, outBack->lWidth), h = std::min(outFront->lHeight, outBack->lHeight);
    outFront->lWidth = outBack->lWidth = w;
    outFront->lHeight = outBack->lHeight = h;
    // The duplex detector takes two images of one row length: the shorter rows are laid out again.
    tagMRLIMAGEINFO* shorter = outFront->lSync < outBack->lSync ? outFront : outBack;
    const int64_t sync = std::max(outFront->lSync, outBack->lSync);
    if (shorter->lSync != sync && !carrier::relayRows(shorter, sync))
        return -1;
    return 0;
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_SecondInitialize(tagMRLIMAGEINFO* front,
                                                                             tagMRLIMAGEINFO* back,
                                                                             tagDETECTSLANTSIZEEXBASIC* record) {
    ReleaseDetectSizeClass();
    m_duplex.reset(new (std::nothrow) CDetectSizeWithDuplex2);
    if (!m_duplex)
        return Mrl::MRL_NOMEM;
    return InitializeCore_CarrierSheet(front, back, record, true);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_SecondPage(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* back,
                                                                       tagDETECTSLANTSIZEEXBASIC* record) {
    if (!m_duplex)
        return kBad;
    CImg::tagIMGSET f{}, b{};
    Convert_MRLIMAGEINFOtoIMGSET(front, f);
    Convert_MRLIMAGEINFOtoIMGSET(back, b);
    long r = m_duplex->first(f, b);
    if (r == 0)
        r = m_duplex->last(CImg::tagIMGSET{}, CImg::tagIMGSET{});
    if (r == 0)
        r = ResultProc_CarrierSheet(front, record);
    return r;
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet_Second(tagMRLIMAGEINFO* front, tagMRLIMAGEINFO* back,
                                                                   tagDETECTSLANTSIZEEXBASIC* record) {
    if (const long r = PageProc_CarrierSheet_SecondInitialize(front, back, record); r != 0) {
        // No detector to ask for results.
        m_initOk = false;
        return r;
    }
    return PageProc_CarrierSheet_SecondPage(front, back, record);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || !m_duplex || scanInfo(record) == nullptr)
        return kBad;
    m_bSecondPass = 0;
    // First pass: the outline of what was fed.
    if (const long r = PageProc_CarrierSheet_First(image, record); r != 0)
        return r;
    carrier::SheetInfo sheet{};
    if (PageProc_CarrierSheet_Detect(image, record, &sheet) < 0)
        return 0;
    m_bSecondPass = 1;
    tagMRLIMAGEINFO outFront{}, outBack{};
    outFront.dwSize = outBack.dwSize = sizeof(tagMRLIMAGEINFO);
    long r = PageProc_CarrierSheet_SecondPrepare(image, &outFront, &outBack, record, &sheet);
    if (r != 0) {
        release_image(&outFront);
        release_image(&outBack);
        // The first pass stands, for this page and for later result requests.
        m_bSecondPass = 0;
        return 0;
    }
    // Second pass: the document inside the sheet.
    r = PageProc_CarrierSheet_Second(&outFront, &outBack, record);
    release_image(&outFront);
    release_image(&outBack);
    return r;
}

long CDetectSlantAndSize_OneRadiateEx::FirstProc_CarrierSheet(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return kBad;
}

long CDetectSlantAndSize_OneRadiateEx::MidProc_CarrierSheet(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return kBad;
}

long CDetectSlantAndSize_OneRadiateEx::LastProc_CarrierSheet(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return kBad;
}

void CDetectSlantAndSize_OneRadiateEx::DumpImageInfo(const tagMRLIMAGEINFO*) const {}

long CDetectSlantAndSize_OneRadiateEx::WriteDebugBitmap_Count(const tagMRLIMAGEINFO*) const { return -1; }

long CDetectSlantAndSize_OneRadiateEx::WriteDebugCarrierSheetInputImage(const tagMRLIMAGEINFO*,
                                                                         const tagMRLIMAGEINFO*) const {
    return -1;
}

long CDetectSlantAndSize_OneRadiateEx::ResultProc_CarrierSheet(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!m_bSecondPass)
        return ResultProc_Duplex(image, record);
    auto* scan = scanInfo(record);
    if (record == nullptr || !m_duplex || scan == nullptr || scan->cbsize < 208)
        return kBad;
    tagDETECTSLANTSIZEEX_SCANINFO localScan{};
    std::memcpy(&localScan, scan, std::min<size_t>(scan->cbsize, sizeof localScan));
    localScan.cbsize = sizeof localScan;
    tagDETECTSLANTSIZEEX_ONERADIATE_EX local{};
    local.basic.dwSize = sizeof local;
    local.basic.dwType = record->dwType;
    local.basic.dwResultFlags = record->dwResultFlags | 0x1f;
    local.pScanInfo = &localScan;
    // The second pass ran on cut-outs at the lower of each side's resolutions.
    const tagMRLIMAGEINFO savedFront = m_imgFront;
    const int64_t working = std::min(clamp32(m_imgFront.lXResolution), clamp32(m_imgFront.lYResolution));
    m_imgFront.lXResolution = m_imgFront.lYResolution = working;
    const long r = ResultProc_Duplex(image, &local.basic);
    m_imgFront = savedFront;
    if (r != 0)
        return r;

    tagDETECTSLANTSIZEEXBASIC back{};
    toBasic(localScan, back);
    const Mrl::tagPOINT fq[4] = {local.basic.leftTop, local.basic.leftBottom, local.basic.rightTop,
                                 local.basic.rightBottom};
    mapCorners(fq, m_rotFront, m_imgFront, record->leftTop, record->leftBottom, record->rightTop, record->rightBottom);
    const Mrl::tagPOINT bq[4] = {back.leftTop, back.leftBottom, back.rightTop, back.rightBottom};
    mapCorners(bq, m_rotBack, m_imgBack, scan->leftTop, scan->leftBottom, scan->rightTop, scan->rightBottom);
    if (record->dwResultFlags & 1) {
        const int64_t fr = std::min(clamp32(m_imgFront.lXResolution), clamp32(m_imgFront.lYResolution));
        tagDETECTSLANTSIZEEXBASIC f = local.basic;
        calc_rect_core_for_carrier_sheet(&f, &m_rotFront, clamp32(m_imgFront.lXResolution), fr,
                                         clamp32(m_imgFront.lYResolution), fr);
        record->rectXY = f.rectXY;
        record->rectSize = f.rectSize;
        const int64_t br = std::min(clamp32(m_imgBack.lXResolution), clamp32(m_imgBack.lYResolution));
        calc_rect_core_for_carrier_sheet(&back, &m_rotBack, clamp32(m_imgBack.lXResolution), br,
                                         clamp32(m_imgBack.lYResolution), br);
        scan->rectXY = back.rectXY;
        scan->rectSize = back.rectSize;
    }
    record->slantVector = mapSlant(local.basic.slantVector, m_rotFront, m_imgFront);
    scan->slantVector = mapSlant(localScan.slantVector, m_rotBack, m_imgBack);

    const auto* scanner = scannerInfo(record);
    const auto* set = settingInfo(record);
    const int64_t offset = scanner != nullptr ? scanner->duplex_offset : 0;
    const uint32_t flags = set != nullptr && set->cbsize >= 152 ? set->dwProcessFlag : 0;
    if ((flags & 0x10) && offset != 0) {
        const int64_t by = offset > 0 ? offset : saturate(-static_cast<__int128>(offset));
        Mrl::tagPOINT* results = offset > 0 ? &scan->rectXY : &record->rectXY;
        // rectXY, then the four corners (rectSize is not a position).
        for (int i : {0, 2, 3, 4, 5})
            results[i].y = saturate(static_cast<__int128>(results[i].y) - by);
    }
    return 0;
}

} // namespace Mrl::Ip
