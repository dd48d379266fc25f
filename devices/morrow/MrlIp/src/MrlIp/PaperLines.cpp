// Corners of a bright paper on a dark page from two points of each of its edges.
#include "PaperLines.h"

#include "EdgePointsInternal.h"
#include "Internal.h"

#include <cmath>
#include <memory>
#include <new>

namespace Mrl::detail {
namespace {

constexpr uint32_t kBright = 128;

// The double as a coordinate; false when it is not finite or outside the 64-bit range.
bool toCoordinate(double v, int64_t& out) {
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        return false;
    out = static_cast<int64_t>(v);
    return true;
}

bool inside(int64_t v, int64_t limit) { return v >= 0 && v < limit; }

// First pixel of column c from the top (or the bottom) brighter than the level: 0 with point, or 1.
int32_t pointInColumn(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t c, bool fromTop) {
    const int64_t h = image.height();
    if (!inside(c, image.width()))
        return 1;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t y = fromTop ? i : h - 1 - i;
        if (image.get(c, y) > kBright) {
            point = {c, y};
            return 0;
        }
    }
    return 1;
}

int32_t pointInRow(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t r, bool fromLeft) {
    const int64_t w = image.width();
    if (!inside(r, image.height()))
        return 1;
    for (int64_t i = 0; i < w; ++i) {
        const int64_t x = fromLeft ? i : w - 1 - i;
        if (image.get(x, r) > kBright) {
            point = {x, r};
            return 0;
        }
    }
    return 1;
}

using PointGetter = int32_t (*)(const Ip::CImg&, Mrl::tagPOINT&, int64_t);

// The line through the points of the sample lines k1 and k2.
int32_t sampledStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k1, int64_t k2, PointGetter get) {
    Mrl::tagPOINT p1{}, p2{};
    if (get(image, p1, k1) != 0 || get(image, p2, k2) != 0)
        return 1;
    return CalcStraight(line, p1, p2);
}

int32_t rowStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k, PointGetter get) {
    const int64_t w = image.width();
    return sampledStraight(line, image, w / 2 - w / 8 - k, w / 2 + w / 8 + k, get);
}

int32_t columnStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k, PointGetter get) {
    const int64_t h = image.height();
    return sampledStraight(line, image, h / 2 - h / 8 - k, h / 2 + h / 8 + k, get);
}

// Whether the page's lines hold their pixels and its declared buffer holds its lines: reading any
// other would go past the caller's pixels.
bool holdsItsPixels(const tagMRLIMAGEINFO& page) {
    long line = 0;
    if (!minSync(page.lWidth, page.lBps, page.lSpp, page.dwRGBOrder == PLANE_ORDER ? PLANE_ORDER : PIXEL_ORDER, line))
        return false;
    return page.lSync >= line && holdsItsLines(&page);
}

// The crossing as a point; 4 when it lies outside the coordinate range.
int32_t crossingPoint(double x, double y, Mrl::tagPOINT& point) {
    Mrl::tagPOINT p{};
    if (!toCoordinate(x, p.x) || !toCoordinate(y, p.y))
        return 4;
    point = p;
    return 0;
}

} // namespace

int64_t SetXGetY(const tagSTRAIGHT& line, int64_t x) {
    int64_t y = 0;
    return toCoordinate(static_cast<double>(x) * line.a + line.b, y) ? y : 0;
}

int32_t GetTopPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k) {
    return pointInColumn(image, point, k, true);
}
int32_t GetBottomPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k) {
    return pointInColumn(image, point, k, false);
}
int32_t GetLeftPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k) {
    return pointInRow(image, point, k, true);
}
int32_t GetRightPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k) {
    return pointInRow(image, point, k, false);
}

int32_t CalcPointStraightandXParallel(const tagSTRAIGHT& line, const tagSTRAIGHT& horizontal,
                                      Mrl::tagPOINT& point) {
    return crossingPoint((horizontal.horizontal - line.b) / line.a, horizontal.horizontal, point);
}

int32_t CalcPointStraightandYParallel(const tagSTRAIGHT& line, const tagSTRAIGHT& vertical,
                                      Mrl::tagPOINT& point) {
    return crossingPoint(vertical.vertical, line.a * vertical.vertical + line.b, point);
}

int32_t CalcPointXParallelandYParallel(const tagSTRAIGHT& horizontal, const tagSTRAIGHT& vertical,
                                       Mrl::tagPOINT& point) {
    return crossingPoint(vertical.vertical, horizontal.horizontal, point);
}

int32_t CalcStraight(tagSTRAIGHT& line, const Mrl::tagPOINT& p1, const Mrl::tagPOINT& p2) {
    if (p1.x == p2.x && p1.y == p2.y)
        return 5;
    line = tagSTRAIGHT{};
    const double x1 = static_cast<double>(p1.x), y1 = static_cast<double>(p1.y);
    const double x2 = static_cast<double>(p2.x), y2 = static_cast<double>(p2.y);
    if (p1.x == p2.x) {
        line.kind = tagSTRAIGHT::Vertical;
        line.vertical = x1;
    } else if (p1.y == p2.y) {
        line.kind = tagSTRAIGHT::Horizontal;
        line.horizontal = y1;
    } else {
        line.a = (y1 - y2) / (x1 - x2);
        line.b = (y1 * x2 - y2 * x1) / (x2 - x1);
    }
    return 0;
}

int32_t CalcPointFrom2Straights(const tagSTRAIGHT& l1, const tagSTRAIGHT& l2, Mrl::tagPOINT& point) {
    using K = tagSTRAIGHT::Kind;
    if (l1.kind == l2.kind && l1.kind != K::General)
        return 3;
    if (l1.kind == K::General && l2.kind == K::General) {
        if (l1.a == l2.a)
            return 4;
        const double d = l1.a - l2.a;
        return crossingPoint((l2.b - l1.b) / d, (l1.a * l2.b - l2.a * l1.b) / d, point);
    }
    if (l1.kind != K::General && l2.kind != K::General)
        return l1.kind == K::Vertical ? CalcPointXParallelandYParallel(l2, l1, point)
                                      : CalcPointXParallelandYParallel(l1, l2, point);
    const tagSTRAIGHT& g = l1.kind == K::General ? l1 : l2;
    const tagSTRAIGHT& o = l1.kind == K::General ? l2 : l1;
    return o.kind == K::Vertical ? CalcPointStraightandYParallel(g, o, point)
                                 : CalcPointStraightandXParallel(g, o, point);
}

int32_t GetTopStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return rowStraight(line, image, k, GetTopPoint);
}
int32_t GetBottomStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return rowStraight(line, image, k, GetBottomPoint);
}
int32_t GetLeftStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return columnStraight(line, image, k, GetLeftPoint);
}
int32_t GetRightStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return columnStraight(line, image, k, GetRightPoint);
}

void DebugDrawStraight(Ip::CImg& image, const tagSTRAIGHT& line) {
    const int64_t w = image.width(), h = image.height();
    if (line.kind == tagSTRAIGHT::Vertical) {
        int64_t x = 0;
        if (!toCoordinate(line.vertical, x) || !inside(x, w))
            return;
        for (int64_t y = 0; y < h; ++y)
            image.put(x, y, 255);
        return;
    }
    for (int64_t x = 0; x < w; ++x) {
        int64_t y = 0;
        const double v = line.kind == tagSTRAIGHT::Horizontal ? line.horizontal : static_cast<double>(x) * line.a + line.b;
        if (toCoordinate(v, y) && inside(y, h))
            image.put(x, y, 255);
    }
}

int32_t GetPaperLine(tagSTRAIGHT& top, tagSTRAIGHT& bottom, tagSTRAIGHT& left, tagSTRAIGHT& right,
                     const Ip::CImg& image) {
    using Getter = int32_t (*)(tagSTRAIGHT&, const Ip::CImg&, int64_t);
    const struct {
        tagSTRAIGHT* line;
        Getter get;
    } edges[] = {{&top, GetTopStraight}, {&bottom, GetBottomStraight}, {&left, GetLeftStraight}, {&right, GetRightStraight}};
    for (const auto& edge : edges) {
        int32_t r = 1;
        for (int64_t k = 0; k < 10 && r != 0; ++k)
            r = edge.get(*edge.line, image, k);
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                               const tagSTRAIGHT& right, tagSLANTSIZEINFO2& info) {
    if (int32_t r = CalcPointFrom2Straights(left, bottom, info.leftBottom))
        return r;
    if (int32_t r = CalcPointFrom2Straights(left, top, info.leftTop))
        return r;
    if (int32_t r = CalcPointFrom2Straights(bottom, right, info.rightBottom))
        return r;
    return CalcPointFrom2Straights(top, right, info.rightTop);
}

} // namespace Mrl::detail

extern "C" MRLIP_API int32_t DetectSlantAndSize3(tagMRLIMAGEINFO* page, tagSLANTSIZEINFO2* info) {
    using namespace Mrl::detail;
    try {
        if (info == nullptr || info->dwSize != sizeof(tagSLANTSIZEINFO2))
            return Mrl::MRL_E_NORESULT;
        Mrl::Ip::CImg::tagIMGSET set{};
        if (page != nullptr && holdsItsPixels(*page)) {
            const bool planes = page->dwRGBOrder == 1;
            long sync = page->lSync, bpp = 0;
            if (planes && !mul(page->lSync, page->lSpp, sync))
                sync = 0;
            if (!mul(page->lSpp, page->lBps, bpp))
                bpp = 0;
            set = {page->lpImage,
                   Mrl::Ip::clamp32(page->lWidth),
                   Mrl::Ip::clamp32(page->lHeight),
                   sync,
                   Mrl::Ip::clamp32(page->lXResolution),
                   Mrl::Ip::clamp32(page->lYResolution),
                   bpp,
                   planes ? 1 : 0};
        }
        std::unique_ptr<Mrl::Ip::CImg> view(Mrl::Ip::CImg::Set(set));
        if (!view)
            return Mrl::MRL_E_NOMEMORY;
        std::unique_ptr<Mrl::Ip::CImg> gray(view->gray());
        if (!gray)
            return Mrl::MRL_E_NOMEMORY;
        tagSTRAIGHT top, bottom, left, right;
        if (int32_t r = GetPaperLine(top, bottom, left, right, *gray))
            return r;
        return CalcSlantFrom4Straight(top, bottom, left, right, *info);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_E_NOMEMORY;
    } catch (...) {
        return Mrl::MRL_E_NORESULT;
    }
}
