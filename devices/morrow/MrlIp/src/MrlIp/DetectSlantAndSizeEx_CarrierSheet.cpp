// Image and geometry helpers of the carrier-sheet detection.
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"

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
