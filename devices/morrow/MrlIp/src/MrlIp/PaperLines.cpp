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

// First row of column c from the top (or the bottom) brighter than the level; -1 when none.
int64_t rowIn(const Ip::CImg& image, int64_t c, bool fromTop) {
    const int64_t h = image.height();
    for (int64_t i = 0; i < h; ++i) {
        const int64_t y = fromTop ? i : h - 1 - i;
        if (image.get(c, y) > kBright)
            return y;
    }
    return -1;
}

int64_t columnIn(const Ip::CImg& image, int64_t r, bool fromLeft) {
    const int64_t w = image.width();
    for (int64_t i = 0; i < w; ++i) {
        const int64_t x = fromLeft ? i : w - 1 - i;
        if (image.get(x, r) > kBright)
            return x;
    }
    return -1;
}

int32_t rowStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k, bool fromTop) {
    const int64_t w = image.width();
    const int64_t c1 = w / 2 - w / 8 - k, c2 = w / 2 + w / 8 + k;
    if (!inside(c1, w) || !inside(c2, w))
        return 1;
    const int64_t r1 = rowIn(image, c1, fromTop), r2 = rowIn(image, c2, fromTop);
    if (r1 < 0 || r2 < 0)
        return 1;
    return CalcStraight(line, {c1, r1}, {c2, r2});
}

int32_t columnStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k, bool fromLeft) {
    const int64_t h = image.height();
    const int64_t r1 = h / 2 - h / 8 - k, r2 = h / 2 + h / 8 + k;
    if (!inside(r1, h) || !inside(r2, h))
        return 1;
    const int64_t x1 = columnIn(image, r1, fromLeft), x2 = columnIn(image, r2, fromLeft);
    if (x1 < 0 || x2 < 0)
        return 1;
    return CalcStraight(line, {x1, r1}, {x2, r2});
}

} // namespace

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
    double x = 0.0, y = 0.0;
    if (l1.kind == l2.kind && l1.kind != K::General)
        return 3;
    if (l1.kind == K::General && l2.kind == K::General) {
        if (l1.a == l2.a)
            return 4;
        x = (l2.b - l1.b) / (l1.a - l2.a);
        y = (l1.a * l2.b - l2.a * l1.b) / (l1.a - l2.a);
    } else if (l1.kind != K::General && l2.kind != K::General) {
        const tagSTRAIGHT& v = l1.kind == K::Vertical ? l1 : l2;
        const tagSTRAIGHT& h = l1.kind == K::Vertical ? l2 : l1;
        x = v.vertical;
        y = h.horizontal;
    } else {
        const tagSTRAIGHT& g = l1.kind == K::General ? l1 : l2;
        const tagSTRAIGHT& o = l1.kind == K::General ? l2 : l1;
        if (o.kind == K::Vertical) {
            x = o.vertical;
            y = g.a * o.vertical + g.b;
        } else {
            x = (o.horizontal - g.b) / g.a;
            y = o.horizontal;
        }
    }
    Mrl::tagPOINT p{};
    if (!toCoordinate(x, p.x) || !toCoordinate(y, p.y))
        return 4;
    point = p;
    return 0;
}

int32_t GetTopStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) { return rowStraight(line, image, k, true); }
int32_t GetBottomStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return rowStraight(line, image, k, false);
}
int32_t GetLeftStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return columnStraight(line, image, k, true);
}
int32_t GetRightStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k) {
    return columnStraight(line, image, k, false);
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
        if (page != nullptr) {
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
