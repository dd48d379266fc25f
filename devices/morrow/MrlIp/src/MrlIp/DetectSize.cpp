// First-generation paper-size detection: edge collection over strips, revision, slant, rectangle,
// corners and the checks of the answer.
#include "DetectSize.h"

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

constexpr long kNone = -1;

} // namespace

// ---- edge finder ----

int32_t CCalcEdge::initialize(const CImg::tagIMGSET& set, int t0, int t1, long n) {
    m_t0 = std::clamp(t0, 0, 255);
    m_t1 = std::clamp(t1, 0, 255);
    m_n = std::max(1L, n);
    m_compared = 0;
    m_width = set.width;
    m_ydpi = set.ydpi;
    m_step = (set.bpp == 24 && set.order != 1) ? 3 : 1;
    m_window.clear();
    m_ring[0].clear();
    m_ring[1].clear();
    m_ringInUse = 0;
    try {
        m_window.reserve(static_cast<size_t>(std::min(m_n, 1L << 16)));
        m_run.assign(static_cast<size_t>(m_width), 0);
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
    return 0;
}

void CCalcEdge::search(const unsigned char* line, long step, long* const E[4]) {
    m_window.push_back(line);
    if (static_cast<long>(m_window.size()) < m_n)
        return;
    const long k = m_compared;
    const unsigned char* oldL = m_window.front();
    const unsigned char* newL = m_window.back();
    const long a = std::max(1L, m_ydpi * 250 / 25400);
    const long start = std::max(0L, k - a);
    const bool lastWins = m_t1 < m_t0;
    const int runLimit = lastWins ? m_t1 : m_t0;
    for (long c = 0; c < m_width; ++c) {
        const int o = oldL[c * step], nw = newL[c * step];
        const int diff = o - nw;
        const int mag = diff < 0 ? -diff : diff;
        uint32_t& run = m_run[static_cast<size_t>(c)];
        if (mag > runLimit) {
            ++run;
            if (static_cast<long>(run) > a) {
                run = 0;
                if (diff < 0 && (lastWins || E[0][c] == kNone))
                    E[0][c] = start;
                if (diff > 0 && (lastWins || E[1][c] == kNone))
                    E[1][c] = start;
            }
        } else {
            run = 0;
        }
        if (mag > m_t0 && E[2][c] == kNone)
            E[2][c] = k;
        if (mag > m_t1 && nw != 255)
            E[3][c] = k;
    }
    m_window.erase(m_window.begin());
    ++m_compared;
}

void CCalcEdge::end() {
    if (m_window.empty() || m_width <= 0)
        return;
    const size_t span = static_cast<size_t>((m_width - 1) * m_step + 1);
    std::vector<unsigned char>& ring = m_ring[1 - m_ringInUse];
    ring.resize(span * m_window.size());
    for (size_t i = 0; i < m_window.size(); ++i) {
        std::memcpy(ring.data() + i * span, m_window[i], span);
        m_window[i] = ring.data() + i * span;
    }
    m_ringInUse = 1 - m_ringInUse;
}

// ---- uniform strips ----

bool is_artful_image_gray(const CImg::tagIMGSET& s) {
    if (s.width <= 0)
        return true;
    const unsigned char* p = s.image;
    for (long x = 1; x < s.width; ++x)
        if (p[x] != p[0])
            return false;
    return true;
}

bool is_artful_image_color(const CImg::tagIMGSET& s) {
    if (s.width <= 0)
        return true;
    const unsigned char* p = s.image;
    if (s.order == 1) {
        const long plane = CDetectSize::line_pitch(s) / 3;
        for (int k = 0; k < 3; ++k)
            for (long x = 1; x < s.width; ++x)
                if (p[k * plane + x] != p[k * plane])
                    return false;
        return true;
    }
    for (long x = 1; x < s.width; ++x)
        if (std::memcmp(p + 3 * x, p, 3) != 0)
            return false;
    return true;
}

bool is_artful_image(const CImg::tagIMGSET& s) {
    if (s.bpp == 8)
        return is_artful_image_gray(s);
    if (s.bpp == 24)
        return is_artful_image_color(s);
    return false;
}

// ---- detector ----

int32_t CDetectSize::Initialize(const CImg::tagIMGSET& set, const tagOPTION* option) {
    try {
        m_initialized = false;
        if (option == nullptr || option->dwSize != sizeof(tagOPTION) || set.xdpi < 1 || set.ydpi < 1)
            return Mrl::MRL_E_INVALIDARG;
        if (set.width <= 0)
            return Mrl::MRL_E_NOMEMORY;
        if (set.bpp != 8 && set.bpp != 24)
            return Mrl::MRL_E_INVALIDARG;
        const long need = set.bpp == 24 ? set.width * 3 : set.width;
        const long pitch = CDetectSize::line_pitch(set);
        if (pitch <= 0 || pitch < need || set.width > (1L << 31))
            return Mrl::MRL_E_INVALIDARG;
        m_page = set;
        m_page.image = nullptr;
        m_page.sync = pitch;
        m_page.xdpi = clamp32(set.xdpi);
        m_page.ydpi = clamp32(set.ydpi);
        m_work = m_page;
        m_option = *option;
        for (std::vector<long>& e : m_E)
            e.assign(static_cast<size_t>(set.width), kNone);
        m_cm = m_page.xdpi * 100 / 254;
        m_J = option->length_x < 0 ? m_page.xdpi * 10 / 254 : clamp32(option->length_x);
        m_n = option->length_y < 1 ? m_page.ydpi * 10 / 254 : clamp32(option->length_y);
        m_n = std::max(1L, m_n);
        m_revised = false;
        m_uniformStrips = (option->dwMode & kModeUniformStrips) != 0;
        m_slant = {1, 0};
        m_rcLeft = m_rcRight = m_rcTop = m_rcBottom = 0;
        std::memset(m_C, 0, sizeof m_C);
        std::memset(m_pre, 0, sizeof m_pre);
        m_lengthLimit = m_top = m_left = m_rightMargin = 0;
        const int t0 = option->edge_th[0] < 0 ? 10 : option->edge_th[0];
        const int t1 = option->edge_th[1] < 0 ? 50 : option->edge_th[1];
        const int32_t r = m_edge.initialize(m_page, t0, t1, m_n);
        if (r != 0)
            return r;
        m_initialized = true;
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

int32_t CDetectSize::last(const CImg::tagIMGSET& strip) {
    if (strip.image == nullptr || strip.height < 1)
        return 0;
    return piece(strip);
}

int32_t CDetectSize::piece(const CImg::tagIMGSET& strip) {
    // Once revised for the result the edges no longer take lines (their columns may be resampled).
    if (!m_initialized || m_revised)
        return Mrl::MRL_E_INVALIDARG;
    if (strip.width != m_page.width)
        return Mrl::MRL_E_INVALIDARG;
    if (strip.image == nullptr || strip.height < 1)
        return 0;
    // The line layout must be the page's, or lines would be read past their end.
    const long pitch = CDetectSize::line_pitch(strip);
    if (strip.bpp != m_page.bpp || (m_page.bpp == 24 && (strip.order == 1) != (m_page.order == 1)) ||
        pitch < (m_page.bpp == 24 ? strip.width * 3 : strip.width))
        return Mrl::MRL_E_INVALIDARG;
    try {
        CImg::tagIMGSET first = strip;
        first.sync = pitch;
        if (!m_uniformStrips && is_artful_image(first))
            return 0;
        long* const E[4] = {m_E[0].data(), m_E[1].data(), m_E[2].data(), m_E[3].data()};
        long offset = 0, step = 1;
        if (m_page.bpp == 24) {
            if (m_page.order == 1)
                offset = pitch / 3;
            else
                offset = 1, step = 3;
        }
        for (long y = 0; y < strip.height; ++y)
            m_edge.search(strip.image + y * pitch + offset, step, E);
        m_edge.end();
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

int32_t CDetectSize::result(const CImg::tagIMGSET& image, tagDETECTSIZEINFO* info, const tagOPTION* option) {
    if (info == nullptr || info->dwSize != sizeof(tagDETECTSIZEINFO))
        return Mrl::MRL_E_INVALIDARG;
    int32_t r = Initialize(image, option);
    if (r < 0)
        return r;
    r = piece(image);
    if (r < 0)
        return r;
    return result(info, option);
}

bool CDetectSize::IsTooLongPaper() const {
    return m_lengthLimit > 0 && m_lengthLimit >= m_page.ydpi * 9000 / 254;
}

int32_t CDetectSize::result(tagDETECTSIZEINFO* info, const tagOPTION* option) {
    if (!m_initialized || !read_result_option(info, option, m_lengthLimit, m_top, m_left, m_rightMargin))
        return Mrl::MRL_E_INVALIDARG;
    try {
        if (!m_revised) {
            revise_edge_data();
            m_revised = true;
            m_workFit = m_work;
        } else {
            m_work = m_workFit;
        }
        // The fit trims and filters its own copy of the top edge: a second result is the same.
        m_E2fit = m_E[2];
        calc_slant();
        calc_rect();
        calc_points();
        make_result(info);
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}

void CDetectSize::revise_edge_data() {
    const long X = m_work.xdpi, Y = m_work.ydpi;
    if (X != 0 && Y != 0) {
        if (Y < X) {
            const long d = Y * m_work.width / X;
            for (std::vector<long>& e : m_E) {
                std::vector<long> r(static_cast<size_t>(std::max(0L, d)));
                for (long i = 0; i < d; ++i)
                    r[static_cast<size_t>(i)] = e[static_cast<size_t>(std::min<long>(i * X / Y, long(e.size()) - 1))];
                e.swap(r);
            }
            m_cm = m_cm * Y / X;
            m_J = m_J * Y / X;
            m_work.xdpi = Y;
            m_work.width = d;
        } else if (X < Y) {
            for (std::vector<long>& e : m_E)
                for (long& v : e)
                    if (v >= 0)
                        v = X * v / Y;
            m_work.ydpi = X;
        }
    }
    const size_t w = m_E[0].size();
    if (m_option.edge_th[1] < m_option.edge_th[0]) {
        for (size_t c = 0; c < w; ++c)
            m_E[3][c] = (m_E[0][c] >= 0 && m_E[1][c] >= 0) ? std::max(m_E[0][c], m_E[1][c]) : kNone;
    } else {
        for (size_t c = 0; c < w; ++c) {
            if (m_E[0][c] >= 0)
                m_E[0][c] += m_n;
            if (m_E[1][c] >= 0)
                m_E[1][c] += m_n * 8 / 10;
            m_E[2][c] = (m_E[0][c] >= 0 && m_E[1][c] >= 0) ? std::min(m_E[0][c], m_E[1][c]) : kNone;
        }
    }
    // Noise: short runs go, the bottom edge is median-revised over its valid stretch.
    const long cm = m_work.xdpi * 100 / 254;
    filtering_edge_data(m_E[2].data(), long(w), cm);
    filtering_edge_data(m_E[3].data(), long(w), cm);
    const long f = edges::firstValid(m_E[3]), l = edges::lastValid(m_E[3]);
    // The window is odd: a failed median is memory running out, never an edge left as it was.
    if (f >= 0 && f < l &&
        !revise_median(m_E[3].data() + f, l - f + 1, oddWindow(get_median_range(m_work.xdpi))))
        throw std::bad_alloc();
}

void CDetectSize::calc_slant() {
    std::vector<long>& E2 = m_E2fit;
    const long xdpi = m_work.xdpi;
    const long k = xdpi * 30 / 254;
    long i = edges::firstValid(E2), n = edges::lastValid(E2);
    m_slant = {1, 0};
    if (i < 0)
        return;
    if (xdpi >= 9) {
        for (long j = i; j < std::min(i + k, long(E2.size())); ++j)
            E2[size_t(j)] = kNone;
        for (long j = std::max(0L, n - k + 1); j <= n; ++j)
            E2[size_t(j)] = kNone;
    }
    i += k;
    if (i >= n - k)
        return;
    const long window = xdpi * 100 < 10157 ? 3 : oddWindow(xdpi * 100 / 2540);
    if (!revise_median(E2.data() + i, n - k - i, window))
        throw std::bad_alloc();
    const long touch = m_n * 180 / 100;
    for (long j = i; j < n - k; ++j)
        if (E2[size_t(j)] <= touch)
            E2[size_t(j)] = kNone;

    std::vector<long> outline;
    long contact = i;
    if (!get_outline(E2.data(), i, n - k, outline, contact))
        throw std::bad_alloc();
    std::vector<long> parts[2];
    if (!get_sep_xvec(E2.data(), outline, parts))
        throw std::bad_alloc();
    if (parts[0].empty() || parts[1].empty())
        return;
    const long e = parts[0].front(), L = parts[0].back();
    const long f = parts[1].front(), R = parts[1].back();
    const long flat = E2[size_t(L)] == E2[size_t(R)] ? R - L : 0;
    if (flat >= L - e && flat >= f - R)
        return;
    const bool left = f - R < L - e;
    m_slant = slantFromSide(E2.data(), left ? parts[0] : parts[1], left, static_cast<double>(m_cm));
    if (IsTooLongPaper())
        m_slant = {1, 0};
}

void CDetectSize::calc_rect() {
    const std::vector<long>& E2 = m_E2fit;
    const std::vector<long>& E3 = m_E[3];
    long left = edges::firstValid(E3), right = edges::lastValid(E3);
    const long l2 = edges::firstValid(E2), r2 = edges::lastValid(E2);
    if (left < 0 || (l2 >= 0 && l2 < left))
        left = l2;
    if (right < 0 || r2 > right)
        right = r2;
    if (left < 0) {
        left = 0;
        right = long(E2.size()) - 1;
    }
    m_rcLeft = left;
    m_rcRight = right;
    long top = 500000;
    bool any = false;
    for (long v : E2)
        if (v >= 0) {
            top = std::min(top, v);
            any = true;
        }
    m_rcTop = any ? top : (E2.empty() ? kNone : E2[0]);
    long bottom = kNone;
    for (long v : E3)
        bottom = std::max(bottom, v);
    m_rcBottom = bottom;
}

void CDetectSize::calc_points() {
    const long a = clamp32(m_slant.x), c = clamp32(m_slant.y), J = m_J;
    if (a == 0 || c == 0 || m_rcRight < m_rcLeft) {
        m_C[0] = {m_rcLeft + J / 2, m_rcBottom - J};
        m_C[1] = {m_rcRight - J / 2, m_rcBottom - J};
        m_C[2] = {m_rcRight - J / 2, m_rcTop + J};
        m_C[3] = {m_rcLeft + J / 2, m_rcTop + J};
        std::copy(m_C, m_C + 4, m_pre);
        return;
    }
    const long* edges[2] = {m_E2fit.data(), m_E[3].data()};
    const EnclosingLines lines = enclosingLines(a, c, edges, 2, m_rcLeft, m_rcRight);
    cornersFromLines(a, c, lines, m_C);
    std::copy(m_C, m_C + 4, m_pre);
    const long I = static_cast<long>(std::sqrt(static_cast<float>(a * a + c * c)));
    if (I == 0)
        return;
    const long A = a * J / I, B = c * J / I, A2 = 2 * a * J / I, B2 = 2 * c * J / I;
    auto move = [](Mrl::tagPOINT& p, long dx, long dy) {
        p.x += dx;
        p.y += dy;
    };
    if (c < a) {
        move(m_C[0], B2 + A, B - A2);
        move(m_C[1], B2 - A, -B - A2);
        move(m_C[2], -B - A, A - B);
        move(m_C[3], A - B, A + B);
    } else {
        move(m_C[0], A + B, B - A);
        move(m_C[1], B - A2, -A - B2);
        move(m_C[2], -B - A2, A - B2);
        move(m_C[3], A - B, A + B);
    }
}

void CDetectSize::make_result(tagDETECTSIZEINFO* info) {
    const long X = m_page.xdpi, Y = m_page.ydpi;
    if (Y < X) {
        for (Mrl::tagPOINT& p : m_C)
            p.x = edges::mulDiv(p.x, X, Y);
        m_slant.x = edges::mulDiv(m_slant.x, X, Y);
    } else if (X < Y) {
        for (Mrl::tagPOINT& p : m_C)
            p.y = edges::mulDiv(p.y, Y, X);
        m_slant.y = edges::mulDiv(m_slant.y, Y, X);
    }
    for (int k = 0; k < 4; ++k)
        info->P[k] = m_C[k];
    info->slant = m_slant;
    info->left = std::max<long>(0, m_C[0].x);
    info->top = std::max<long>(0, m_C[3].y);
    info->right = std::min<long>(m_page.width, m_C[2].x);
    info->bottom = std::min<long>(linesCompared(), m_C[1].y);
    if (!revise_result(info))
        roll_back_result(info);
    m_work = m_page;
}

bool CDetectSize::revise_result(const tagDETECTSIZEINFO* info) const {
    const Mrl::tagPOINT* C = info->P;
    const long sx = info->slant.x, sy = info->slant.y;
    if (sx < sy) {
        if (!(C[0].y <= C[1].y && C[3].y <= C[2].y && C[0].x <= C[3].x && C[1].x <= C[2].x))
            return false;
    } else if (!(C[3].x <= C[2].x && C[0].x <= C[1].x && C[3].y <= C[0].y && C[2].y <= C[1].y)) {
        return false;
    }

    // The top edge must follow the fitted outline through the corners before the margin.
    const std::vector<long>& E2 = m_E2fit;
    long valid = 0;
    for (long v : E2)
        valid += v >= 0 ? 1 : 0;
    if (valid < 2)
        return false;
    const long f = edges::firstValid(E2), l = edges::lastValid(E2);
    const Mrl::tagPOINT p1 = m_pre[0], p4 = m_pre[3], p3 = m_pre[2];
    auto along = [](const Mrl::tagPOINT& a, const Mrl::tagPOINT& b, long x) {
        if (a.x == b.x)
            return static_cast<double>(b.y);
        return static_cast<double>(a.y) + static_cast<double>(b.y - a.y) * static_cast<double>(x - a.x) /
                                              static_cast<double>(b.x - a.x);
    };
    long far = 0, columns = 0;
    for (long j = f; j < l; ++j) {
        const double expected = j < p4.x ? along(p1, p4, j) : along(p4, p3, j);
        if (std::fabs(expected - static_cast<double>(E2[size_t(j)])) > static_cast<double>(m_cm))
            ++far;
        ++columns;
    }
    if (2 * far >= columns)
        return false;

    // Reference points: one of them must lie on the top edge's line.
    const int64_t* s = m_option.sensorPos;
    if (s[0] >= 0 && s[1] >= 0 && s[2] >= 0 && s[3] >= 0) {
        bool near = false;
        for (int k = 0; k < 2; ++k) {
            const long px = clamp32(s[2 * k]), py = clamp32(s[2 * k + 1]);
            const Mrl::tagPOINT a = px > C[3].x ? C[3] : C[0];
            const Mrl::tagPOINT b = px > C[3].x ? C[2] : C[3];
            const double y = along(a, b, px);
            if (std::fabs(y - static_cast<double>(py)) <= static_cast<double>(m_cm))
                near = true;
        }
        if (!near)
            return false;
    }
    if (m_lengthLimit > 0 && linesCompared() - (m_top + m_n) < m_lengthLimit)
        return false;
    return true;
}

void CDetectSize::roll_back_result(tagDETECTSIZEINFO* info) const {
    roll_back_rect(info, m_left, m_top, m_rightMargin, m_page.width, linesCompared());
}

void CDetectSize::roll_back_rect(tagDETECTSIZEINFO* info, long marginLeft, long marginTop, long marginRight,
                                 long width, long lines) {
    const long left = marginLeft < 0 ? 0 : marginLeft;
    const long top = marginTop < 0 ? 0 : marginTop;
    const long right = marginRight < 0 ? width - left : width - marginRight;
    const long bottom = lines;
    info->slant = {1, 0};
    info->left = left;
    info->top = top;
    info->right = right;
    info->bottom = bottom;
    info->P[0] = {left, bottom};
    info->P[1] = {right, bottom};
    info->P[2] = {right, top};
    info->P[3] = {left, top};
}

int32_t CDetectSize2::result(tagDETECTSIZEINFO* info, const tagOPTION* option) {
    if (info == nullptr || info->dwSize != sizeof(tagDETECTSIZEINFO) || option == nullptr ||
        option->dwSize != sizeof(tagOPTION) || !m_initialized)
        return Mrl::MRL_E_INVALIDARG;
    const std::vector<long>& E1 = m_E[1];
    const std::vector<long>& E3 = m_E[3];
    Mrl::tagPOINT c1{0, 0}, c2{0, 0}, c3{0, 0}, c4{0, 0};
    const long f = edges::firstValid(E1), l = edges::lastValid(E1);
    if (f >= 0) {
        c1 = {f, E1[size_t(f)]};
        c3 = {l, E1[size_t(l)]};
        long best = f;
        for (long i = f; i < long(E1.size()); ++i)
            if (E1[size_t(i)] >= 0 && E1[size_t(i)] < E1[size_t(best)])
                best = i;
        c4 = {best, (best == 0 || E1[size_t(best)] < 0) ? 0 : E1[size_t(best)]};
    }
    long best = -1;
    for (long i = 0; i < long(E3.size()); ++i)
        if (E3[size_t(i)] >= 0 && (best < 0 || E3[size_t(i)] > E3[size_t(best)]))
            best = i;
    if (best >= 0)
        c2 = {best, E3[size_t(best)]};
    info->P[0] = c1;
    info->P[1] = c2;
    info->P[2] = c3;
    info->P[3] = c4;
    info->slant = {1, 0};
    info->left = std::max<long>(0, c1.x);
    info->top = c4.y;
    info->right = std::min<long>(m_page.width, c3.x);
    info->bottom = std::min<long>(linesCompared(), c2.y);
    return 0;
}

} // namespace Mrl::Ip
