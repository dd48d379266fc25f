// First-generation duplex size detection: shadow-edge filters over line pairs, edge clean-up and
// mirroring, and one side's result.
#include "DetectSizeDuplex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "EdgeArrays.h"
#include "EdgePointsInternal.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/MrlIp.h"
#include "MrlIp/SizeVectors.h"
#include "SizeFit.h"

namespace Mrl::Ip {

namespace edges = edge_arrays;

namespace {

constexpr long kNoEdge = -1;

long ceilDiv(long a, long b) { return (a + b - 1) / b; }

bool sameLayout(const CImg::tagIMGSET& a, const CImg::tagIMGSET& b) {
    return a.width == b.width && CDetectSize::line_pitch(a) == CDetectSize::line_pitch(b) && a.bpp == b.bpp && a.xdpi == b.xdpi &&
           a.ydpi == b.ydpi && (a.order == 1) == (b.order == 1);
}

} // namespace

namespace duplex1 {

// ---- line buffer ----

void CImgLineBuffer::init(const CImg::tagIMGSET& set) {
    m_lines.clear();
    m_popped = 0;
    m_width = set.width;
    m_step = (set.bpp == 24 && set.order != 1) ? 3 : 1;
    m_own[0].clear();
    m_own[1].clear();
}

void CImgLineBuffer::pop_front() {
    if (!m_lines.empty()) {
        m_lines.erase(m_lines.begin());
        ++m_popped;
    }
}

void CImgLineBuffer::stackRemainImg() {
    if (m_lines.empty() || m_width <= 0)
        return;
    const size_t span = size_t((m_width - 1) * m_step + 1);
    std::vector<unsigned char>& own = m_own[1 - m_inUse];
    own.resize(span * m_lines.size());
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::memcpy(own.data() + i * span, m_lines[i], span);
        m_lines[i] = own.data() + i * span;
    }
    m_inUse = 1 - m_inUse;
}

// ---- edges ----

void CEdge::init(long width) {
    m_edge.assign(size_t(width), kNoEdge);
    m_count.assign(size_t(width), 0);
}

void CEdge::normalize(long xdpi, long ydpi) {
    if (xdpi <= 0 || ydpi <= 0)
        return;
    if (ydpi < xdpi) {
        const long d = ydpi * long(m_edge.size()) / xdpi;
        std::vector<long> r(size_t(std::max(0L, d)));
        for (long i = 0; i < d; ++i)
            r[size_t(i)] = m_edge[size_t(std::min<long>(i * xdpi / ydpi, long(m_edge.size()) - 1))];
        m_edge.swap(r);
    } else if (xdpi < ydpi) {
        for (long& v : m_edge)
            if (v >= 0)
                v = xdpi * v / ydpi;
    }
}

long CEdge::getLeftEdge() const {
    const long f = edges::firstValid(m_edge);
    return f < 0 ? long(m_edge.size()) - 1 : f;
}

long CEdge::getRightEdge() const {
    const long l = edges::lastValid(m_edge);
    return l < 0 ? 0 : l;
}

void CEdgeFlt::setup(const CImg::tagIMGSET& set) {
    init(set.width);
    m_bx = ceilDiv(set.xdpi, getFltTrgDPI());
    m_by = ceilDiv(set.ydpi, getFltTrgDPI());
    m_top = getFltTopTrgDPI() * m_by;
    m_bottom = getFltBottomTrgDPI() * m_by;
    m_left = getFltLeftTrgDPI() * m_bx;
    m_right = getFltRightTrgDPI() * m_bx;
}

void CEdgeFlt::noizegate(long xdpi) {
    filtering_edge_data(m_edge.data(), long(m_edge.size()), xdpi * 50 / 254);
}

void CEdgeFlt_ShadowEdge::trim(bool upward) {
    const long f = edges::firstValid(m_edge), l = edges::lastValid(m_edge);
    if (f < 0 || l - f + 1 <= m_trim)
        return;
    auto low = [&](long i) { return long(static_cast<int32_t>(m_edge[size_t(i)])); };
    // From each end inward: a run that lies nearer the page's edge than what follows it goes.
    for (int end = 0; end < 2; ++end) {
        const long start = end == 0 ? f : l, dir = end == 0 ? 1 : -1;
        long runStart = start;
        for (long walked = 1, i = start + dir; walked < m_trim && i >= f && i <= l; ++walked, i += dir) {
            if (low(i) == low(i - dir))
                continue;
            const bool away = upward ? low(i) > low(i - dir) : low(i) < low(i - dir);
            if (!away)
                break;
            for (long j = runStart; j != i; j += dir)
                m_edge[size_t(j)] = kNoEdge;
            runStart = i;
        }
    }
}

void CEdgeFlt_TopShadowEdge::filter(const CImgLineBuffer& lines, long a, long dark, long contrast) {
    const long w = long(m_edge.size());
    for (long x = 0; x < w; ++x) {
        if (m_edge[size_t(x)] >= 0 && m_count[size_t(x)] == 0)
            continue;
        const long avg = (long(lines.getPoint(x, a - 1)) + long(lines.getPoint(x, a))) / 2;
        const long up = lines.getPoint(x, a - m_top);
        if (avg < dark && up - avg > contrast) {
            m_edge[size_t(x)] = a + 1;
            ++m_count[size_t(x)];
        } else {
            m_count[size_t(x)] = 0;
        }
    }
}

void CEdgeFlt_BtmShadowEdge::filter(const CImgLineBuffer& lines, long a, long dark, long contrast) {
    const long w = long(m_edge.size());
    for (long x = 0; x < w; ++x) {
        const long avg = (long(lines.getPoint(x, a)) + long(lines.getPoint(x, a + 1))) / 2;
        const long down = lines.getPoint(x, a + m_bottom);
        if (avg < dark && down - avg > contrast) {
            m_edge[size_t(x)] = a - m_count[size_t(x)] - 1;
            ++m_count[size_t(x)];
        } else {
            m_count[size_t(x)] = 0;
        }
    }
}

} // namespace duplex1

using namespace duplex1;

// ---- detector ----

int32_t CDetectSizeWithDuplex::Initialize(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back,
                                          const tagOPTION* option, bool swap) {
    try {
        m_initialized = false;
        if (option == nullptr || option->dwSize != sizeof(tagOPTION) || front.xdpi < 1 || front.ydpi < 1 ||
            back.xdpi < 1 || back.ydpi < 1)
            return Mrl::MRL_E_INVALIDARG;
        // Both images are searched with one geometry, so they must share it.
        if (!sameLayout(front, back) || (front.bpp != 8 && front.bpp != 24) || front.width <= 0 ||
            front.width > (1L << 31) || CDetectSize::line_pitch(front) < (front.bpp == 24 ? 3 : 1) * front.width)
            return Mrl::MRL_E_INVALIDARG;
        m_swap = swap;
        m_fixed = false;
        m_result[0] = m_result[1] = SideResult{};
        m_option = *option;
        m_front = front;
        m_back = back;
        m_front.image = m_back.image = nullptr;
        m_front.xdpi = m_back.xdpi = clamp32(front.xdpi);
        m_front.ydpi = m_back.ydpi = clamp32(front.ydpi);
        m_first = swap ? m_back : m_front;
        m_second = swap ? m_front : m_back;
        m_M = option->side_length < 0 ? m_front.xdpi * 10 / 254 : clamp32(option->side_length);
        const long trim = option->edge_offset < 0 ? 5 : clamp32(option->edge_offset);
        m_s = clamp32(option->duplex_offset);
        // Swapped images swap the offset's sense: the back stays the side that lags.
        m_mirror = swap ? -m_s : m_s;
        m_contrast[0] = option->duplex_edge_th[0] < 0 ? 40 : clamp32(option->duplex_edge_th[0]);
        m_contrast[1] = option->duplex_edge_th[1] < 0 ? 40 : clamp32(option->duplex_edge_th[1]);
        m_dark[0] = option->duplex_br_th[0] < 0 ? 100 : clamp32(option->duplex_br_th[0]);
        m_dark[1] = option->duplex_br_th[1] < 0 ? 100 : clamp32(option->duplex_br_th[1]);
        m_noise = m_front.ydpi * 50 / 254;
        m_topFlt.init(m_second, trim);
        m_btmFlt.init(m_first, trim);
        m_secondBottom.init(m_second.width);
        m_firstTop.init(m_first.width);
        m_W = std::max(m_topFlt.m_top, m_btmFlt.m_top) + std::max(m_topFlt.m_bottom, m_btmFlt.m_bottom) + 1;
        m_lines[0].init(m_first);
        m_lines[1].init(m_second);
        m_initialized = true;
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

int32_t CDetectSizeWithDuplex::last(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) {
    const bool frontLines = front.image != nullptr && front.height > 0;
    const bool backLines = back.image != nullptr && back.height > 0;
    if (front.image == nullptr)
        return (front.height <= 0 && back.image == nullptr && back.height <= 0) ? 0 : Mrl::MRL_INVALID_DATA;
    if (!frontLines || !backLines)
        return Mrl::MRL_INVALID_DATA;
    return piece(front, back);
}

int32_t CDetectSizeWithDuplex::piece(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) {
    if (!m_initialized || !sameLayout(front, back) || front.height != back.height || !sameLayout(front, m_front))
        return Mrl::MRL_E_INVALIDARG;
    if (front.image == nullptr || back.image == nullptr || front.height <= 0)
        return 0;
    try {
        const CImg::tagIMGSET& a = m_swap ? back : front;
        const CImg::tagIMGSET& b = m_swap ? front : back;
        const long pitch = CDetectSize::line_pitch(a);
        const long offset = a.bpp == 24 ? (a.order == 1 ? pitch / 3 : 1) : 0;
        for (long y = 0; y < a.height; ++y)
            runLine(a.image + y * pitch + offset, b.image + y * pitch + offset);
        m_lines[0].stackRemainImg();
        m_lines[1].stackRemainImg();
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

void CDetectSizeWithDuplex::runLine(const unsigned char* firstLine, const unsigned char* secondLine) {
    m_lines[0].push(firstLine);
    m_lines[1].push(secondLine);
    if (m_lines[0].queued() < m_W)
        return;
    m_btmFlt.filter(m_lines[0], m_lines[0].newest() - m_btmFlt.m_bottom, m_dark[1], m_contrast[1]);
    m_topFlt.filter(m_lines[1], m_lines[1].newest() - m_topFlt.m_bottom, m_dark[0], m_contrast[0]);
    m_lines[0].pop_front();
    m_lines[1].pop_front();
}

void CDetectSizeWithDuplex::fixEdge() {
    m_topFlt.noizegate(m_second.xdpi);
    m_btmFlt.noizegate(m_first.xdpi);
    m_topFlt.trim(true);
    m_btmFlt.trim(false);
    for (CEdge* e : {static_cast<CEdge*>(&m_topFlt), static_cast<CEdge*>(&m_btmFlt)}) {
        const long f = edges::firstValid(e->m_edge), l = edges::lastValid(e->m_edge);
        if (f >= 0 && f < l &&
            !revise_median(e->m_edge.data() + f, l - f + 1, oddWindow(get_median_range(m_front.xdpi))))
            throw std::bad_alloc();
    }
    const long w = m_front.width;
    for (long j = 0; j < w; ++j) {
        const long t = m_topFlt.m_edge[size_t(j)];
        if (t >= 0)
            m_firstTop.m_edge[size_t(w - 1 - j)] = t - m_mirror;
        const long b = m_btmFlt.m_edge[size_t(j)];
        if (b >= 0)
            m_secondBottom.m_edge[size_t(w - 1 - j)] = b + m_mirror;
    }
    for (CEdge* e : {static_cast<CEdge*>(&m_topFlt), static_cast<CEdge*>(&m_btmFlt),
                     static_cast<CEdge*>(&m_firstTop), static_cast<CEdge*>(&m_secondBottom)})
        e->normalize(m_front.xdpi, m_front.ydpi);
}

Mrl::tagPOINT CDetectSizeWithDuplex::calc_slant(const std::vector<long>& top, long xdpi, long ydpi) const {
    const long i = edges::firstValid(top), n = edges::lastValid(top);
    if (i < 0 || i >= n)
        return {1, 0};
    std::vector<long> outline;
    long contact = i;
    if (!get_outline(top.data(), i, n, outline, contact))
        throw std::bad_alloc();
    std::vector<long> parts[2];
    if (!get_sep_xvec(top.data(), outline, parts))
        throw std::bad_alloc();
    if (parts[0].empty() || parts[1].empty())
        return {1, 0};
    const long e = parts[0].front(), L = parts[0].back();
    const long f = parts[1].front(), R = parts[1].back();
    const long flat = top[size_t(L)] == top[size_t(R)] ? R - L : 0;
    if (flat >= L - e && flat >= f - R)
        return {1, 0};
    const bool left = f - R < L - e;
    long noise = m_noise;
    if (ydpi < xdpi)
        noise = noise * ydpi / xdpi;
    return slantFromSide(top.data(), left ? parts[0] : parts[1], left, double(noise));
}

void CDetectSizeWithDuplex::calc_rect(const std::vector<long>& top, const std::vector<long>& bottom,
                                      SideResult& r) const {
    long left = edges::firstValid(bottom), right = edges::lastValid(bottom);
    const long l2 = edges::firstValid(top), r2 = edges::lastValid(top);
    if (left < 0 || (l2 >= 0 && l2 < left))
        left = l2;
    if (right < 0 || r2 > right)
        right = r2;
    r.left = std::max(0L, left);
    r.right = std::max(0L, right);
    long t = 500000;
    bool any = false;
    for (long v : top)
        if (v >= 0)
            t = std::min(t, v), any = true;
    r.top = any ? t : (top.empty() ? kNoEdge : top[0]);
    long b = kNoEdge;
    for (long v : bottom)
        b = std::max(b, v);
    r.bottom = b;
}

void CDetectSizeWithDuplex::calc_points(const std::vector<long>& top, const std::vector<long>& bottom, long xdpi,
                                        long ydpi, SideResult& r) const {
    const long a = clamp32(r.slant.x), c = clamp32(r.slant.y);
    const long M = ydpi < xdpi ? m_M * ydpi / xdpi : m_M;
    if (a == 0 || c == 0) {
        r.C[0] = {r.left + M / 2, r.bottom - M};
        r.C[1] = {r.right - M / 2, r.bottom - M};
        r.C[2] = {r.right - M / 2, r.top + M};
        r.C[3] = {r.left + M / 2, r.top + M};
        return;
    }
    const long* edges[2] = {top.data(), bottom.data()};
    const long right = std::min<long>(r.right, long(std::min(top.size(), bottom.size())) - 1);
    cornersFromLines(a, c, enclosingLines(a, c, edges, 2, r.left, right), r.C);
    const long L = static_cast<long>(std::sqrt(static_cast<float>(a * a + c * c)));
    if (L == 0)
        return;
    const long A = M * a / L, B = M * c / L;
    const long d[4][2] = {{A + B, B - A}, {B - A, -A - B}, {-A - B, A - B}, {A - B, A + B}};
    for (int k = 0; k < 4; ++k) {
        r.C[k].x += d[k][0];
        r.C[k].y += d[k][1];
    }
}

void CDetectSizeWithDuplex::roll_back_result(tagDETECTSIZEINFO* info, long width, long lines) const {
    CDetectSize::roll_back_rect(info, m_left, m_top, m_rightMargin, width, lines);
}

int32_t CDetectSizeWithDuplex::result(tagDETECTSIZEINFO* info, const tagOPTION* option) {
    if (!m_initialized ||
        !CDetectSize::read_result_option(info, option, m_lengthLimit, m_top, m_left, m_rightMargin))
        return Mrl::MRL_E_INVALIDARG;
    try {
        if (!m_fixed) {
            // The edges are revised in place: a failure part-way puts them back for the next call.
            std::vector<long> kept[4] = {m_topFlt.m_edge, m_btmFlt.m_edge, m_firstTop.m_edge, m_secondBottom.m_edge};
            try {
                fixEdge();
            } catch (...) {
                m_topFlt.m_edge.swap(kept[0]);
                m_btmFlt.m_edge.swap(kept[1]);
                m_firstTop.m_edge.swap(kept[2]);
                m_secondBottom.m_edge.swap(kept[3]);
                throw;
            }
            m_fixed = true;
        }
        const bool wantFront = option->side != 0;
        const bool useFirst = wantFront != m_swap;
        const int k = useFirst ? 0 : 1;
        const std::vector<long>& top = useFirst ? m_firstTop.m_edge : m_topFlt.m_edge;
        const std::vector<long>& bottom = useFirst ? m_btmFlt.m_edge : m_secondBottom.m_edge;
        const CImg::tagIMGSET& img = useFirst ? m_first : m_second;
        const bool shifted = (m_s > 0 && !wantFront) || (m_s < 0 && wantFront);
        const long shift = m_s < 0 ? -m_s : m_s;
        long lines = m_lines[k].popped() + m_lines[k].queued();
        if (shifted)
            lines -= shift;

        if (!(edges::firstValid(top) >= 0 && edges::firstValid(top) < edges::lastValid(top) && edges::firstValid(bottom) >= 0 &&
              edges::firstValid(bottom) < edges::lastValid(bottom))) {
            roll_back_result(info, img.width, lines);
            return 0;
        }
        SideResult& r = m_result[k];
        r = SideResult{};
        r.slant = calc_slant(top, img.xdpi, img.ydpi);
        calc_rect(top, bottom, r);
        calc_points(top, bottom, img.xdpi, img.ydpi, r);
        if (shifted)
            for (Mrl::tagPOINT& p : r.C)
                p.y -= shift;

        const long X = img.xdpi, Y = img.ydpi;
        Mrl::tagPOINT C[4];
        std::copy(r.C, r.C + 4, C);
        Mrl::tagPOINT slant = r.slant;
        if (Y < X) {
            for (Mrl::tagPOINT& p : C)
                p.x = edges::mulDiv(p.x, X, Y);
            slant.x = edges::mulDiv(slant.x, X, Y);
        } else if (X < Y) {
            for (Mrl::tagPOINT& p : C)
                p.y = edges::mulDiv(p.y, Y, X);
            slant.y = edges::mulDiv(slant.y, Y, X);
        }
        info->slant = slant;
        std::copy(C, C + 4, info->P);
        info->left = std::max<long>(0, C[0].x);
        info->top = std::max<long>(0, C[3].y);
        info->right = std::min<long>(img.width, C[2].x);
        info->bottom = std::min<long>(lines, C[1].y);
        if (m_lengthLimit != 0 && lines - m_top < m_lengthLimit) {
            roll_back_result(info, img.width, lines);
            return 0;
        }
        bool ordered;
        if (slant.x < slant.y)
            ordered = C[1].y >= C[0].y && C[2].y >= C[3].y && C[2].x >= C[1].x && C[3].x >= C[0].x;
        else
            ordered = C[0].y >= C[3].y && C[1].y >= C[2].y && C[1].x >= C[0].x && C[2].x >= C[3].x;
        if (!ordered)
            roll_back_result(info, img.width, lines);
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

} // namespace Mrl::Ip
