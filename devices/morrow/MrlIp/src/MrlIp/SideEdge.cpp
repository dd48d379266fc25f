// Bright paper on a dark background: per-line side edges in blocks, per-column first and last
// paper lines, and from them slant, rectangle and corners.
#include "SideEdge.h"

#include "EdgePointsInternal.h"
#include "Internal.h"
#include "MrlIp/EdgePoints.h"
#include "SizeScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Mrl::Ip {
namespace {


int64_t* newArray(int64_t n, int64_t fill) {
    int64_t* p = new (std::nothrow) int64_t[static_cast<size_t>(std::max<int64_t>(n, 1))];
    if (p != nullptr)
        std::fill(p, p + std::max<int64_t>(n, 1), fill);
    return p;
}

int64_t firstValid(const int64_t* v, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (v[i] >= 0)
            return i;
    return -1;
}

int64_t lastValid(const int64_t* v, int64_t n) {
    for (int64_t i = n - 1; i >= 0; --i)
        if (v[i] >= 0)
            return i;
    return -1;
}

__int128 mul128(int64_t a, int64_t b) { return static_cast<__int128>(a) * b; }

int64_t clamp64(__int128 v) {
    if (v > INT64_MAX)
        return INT64_MAX;
    if (v < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Squared cosine of the angle between u and v, scaled by 2^20.
int64_t squaredCosine(const Mrl::tagPOINT& u, const Mrl::tagPOINT& v) {
    const __int128 dot = mul128(u.x, v.x) + mul128(u.y, v.y);
    const __int128 lu = mul128(u.x, u.x) + mul128(u.y, u.y);
    const __int128 lv = mul128(v.x, v.x) + mul128(v.y, v.y);
    if (lu == 0 || lv == 0)
        return INT64_MAX;
    // dot^2 x 1024 / |u|^2 x 1024 / |v|^2; vectors too long for that in 128 bits in floating point.
    __int128 k = 0;
    if (!__builtin_mul_overflow(dot, dot, &k) && !__builtin_mul_overflow(k, __int128(1024), &k)) {
        k /= lu;
        if (!__builtin_mul_overflow(k, __int128(1024), &k))
            return clamp64(k / lv);
    }
    const long double c = static_cast<long double>(dot) / static_cast<long double>(lu) * static_cast<long double>(dot) /
                          static_cast<long double>(lv) * 1048576.0L;
    return c >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(c);
}

__int128 dot(const Mrl::tagPOINT& u, const Mrl::tagPOINT& v) { return mul128(u.x, v.x) + mul128(u.y, v.y); }

// a * b / d truncated, in 64 bits where the product fits (d != 0).
__int128 mulDiv(int64_t a, int64_t b, int64_t d) {
    int64_t p;
    if (!__builtin_mul_overflow(a, b, &p) && d != -1)
        return p / d;
    return mul128(a, b) / d;
}

} // namespace

void SelectSlantFromSquare(const Mrl::tagPOINT sides[4], Mrl::tagPOINT& slant) {
    const Mrl::tagPOINT &T = sides[0], &L = sides[1], &B = sides[2], &R = sides[3];
    const int64_t k[4] = {squaredCosine(T, L), squaredCosine(L, B), squaredCosine(B, R), squaredCosine(T, R)};
    const Mrl::tagPOINT* pick[4] = {&T, &L, &B, &R};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (k[i] < k[best])
            best = i;
    if (k[best] < CDetectSlantAndSize_SideEdge::THRESHOLD_VERTICAL_COSINE) {
        slant = *pick[best];
        return;
    }
    const bool tl = dot(T, L) >= 0, lb = dot(L, B) >= 0, br = dot(B, R) >= 0, tr = dot(T, R) >= 0;
    if (tl && lb)
        slant = L;
    else if (lb && br)
        slant = B;
    else if (!br || !tr) {
        if (tl && tr)
            slant = T;
    } else
        slant = R;
}

CDetectSlantAndSize_SideEdge::CDetectSlantAndSize_SideEdge() {
    m_leftBlocks = new (std::nothrow) int64_t*[kBlocks]();
    m_rightBlocks = new (std::nothrow) int64_t*[kBlocks]();
}

CDetectSlantAndSize_SideEdge::~CDetectSlantAndSize_SideEdge() {
    Release();
    delete[] m_leftBlocks;
    delete[] m_rightBlocks;
}

void CDetectSlantAndSize_SideEdge::Release() {
    for (int i = 0; i < kBlocks; ++i) {
        if (m_leftBlocks != nullptr) {
            delete[] m_leftBlocks[i];
            m_leftBlocks[i] = nullptr;
        }
        if (m_rightBlocks != nullptr) {
            delete[] m_rightBlocks[i];
            m_rightBlocks[i] = nullptr;
        }
    }
    delete[] m_top;
    delete[] m_runStart;
    delete[] m_bottom;
    delete[] m_inRun;
    delete[] m_paper;
    m_top = m_runStart = m_bottom = nullptr;
    m_inRun = m_paper = nullptr;
    m_settled = -1;
    m_lines = 0;
    m_slant = {1, 0};
    m_left = m_lower = m_right = m_upper = 0;
    std::memset(m_points, 0, sizeof m_points);
}

int32_t CDetectSlantAndSize_SideEdge::Initialize(const tagMRLIMAGEINFO* image, const tagOPTION* option) {
    if (image == nullptr || option == nullptr)
        return MRL_E_INVALIDARG;
    Release();
    m_option = tagOPTION{};
    std::memcpy(&m_option, option, std::min<size_t>(option->dwSize, sizeof(tagOPTION)));
    m_option.dwSize = sizeof(tagOPTION);
    if (image->lBps != 8 || image->lXResolution < 1 || image->lYResolution < 1 || image->lWidth < 1 ||
        image->lSpp < 1)
        return MRL_E_INVALIDARG;
    if (m_leftBlocks == nullptr || m_rightBlocks == nullptr)
        return MRL_E_NOMEMORY;
    m_width = clamp32(image->lWidth);
    m_xdpi = clamp32(image->lXResolution);
    m_ydpi = clamp32(image->lYResolution);
    m_spp = clamp32(image->lSpp);
    m_option.lMinRun = clamp32(m_option.lMinRun);
    m_option.lSideMargin = clamp32(m_option.lSideMargin);
    // A negative margin would read in front of each line.
    m_margin = std::max<int64_t>(0, m_xdpi * m_option.lSideMargin / 25400);
    m_rv = m_ydpi * m_option.lMinRun / 25400;
    m_top = newArray(m_width, -1);
    m_runStart = newArray(m_width, 0);
    m_bottom = newArray(m_width, -1);
    m_inRun = new (std::nothrow) uint64_t[static_cast<size_t>(bitWords(m_width) + 1)]();
    m_paper = new (std::nothrow) uint64_t[static_cast<size_t>(bitWords(m_width) + 1)]();
    m_vector = sizeScanLevel();
    if (m_top == nullptr || m_runStart == nullptr || m_bottom == nullptr || m_inRun == nullptr || m_paper == nullptr) {
        Release();
        return MRL_E_NOMEMORY;
    }
    return 0;
}

int32_t CDetectSlantAndSize_SideEdge::Image(const tagMRLIMAGEINFO* image) {
    if (image == nullptr)
        return MRL_E_INVALIDARG;
    if (image->lHeight == 0)
        return 0;
    if (image->lBps != 8)
        return MRL_E_INVALIDARG;
    // Strips of the page's geometry only: the column arrays are the page's width.
    if (m_top == nullptr || image->lWidth != m_width || image->lSpp != m_spp || image->lpImage == nullptr ||
        image->lHeight < 0 || image->lSync < m_width * m_spp || (m_spp > 1 && image->dwRGBOrder != 0))
        return MRL_E_INVALIDARG;
    const int64_t offset = std::clamp<int64_t>(m_margin, 0, m_width) * m_spp;
    for (int64_t y = 0; y < image->lHeight; ++y)
        if (int32_t r = Line(image->lpImage + y * image->lSync + offset))
            return r;
    return 0;
}

int32_t CDetectSlantAndSize_SideEdge::AddAllocate() {
    if (m_lines > 65535)
        return MRL_E_INVALIDARG;
    int i = 0;
    while (i < kBlocks && m_leftBlocks[i] != nullptr)
        ++i;
    if (i == kBlocks)
        return MRL_E_NORESULT;
    m_leftBlocks[i] = newArray(kBlockLines, -1);
    m_rightBlocks[i] = newArray(kBlockLines, -1);
    if (m_leftBlocks[i] == nullptr || m_rightBlocks[i] == nullptr) {
        delete[] m_leftBlocks[i];
        delete[] m_rightBlocks[i];
        m_leftBlocks[i] = m_rightBlocks[i] = nullptr;
        return MRL_E_NOMEMORY;
    }
    return 0;
}

int32_t CDetectSlantAndSize_SideEdge::Line(const unsigned char* data) {
    if (data == nullptr || m_top == nullptr)
        return MRL_E_INVALIDARG;
    const int64_t block = m_lines / kBlockLines;
    if (block >= kBlocks || m_leftBlocks[block] == nullptr)
        if (int32_t r = AddAllocate())
            return r;
    int64_t left = -1, right = -1;
    if (m_spp == 1)
        GrayLine(data, left, right);
    else if (m_spp == 3)
        ColorLine2(data, left, right);
    else
        return MRL_E_INVALIDARG;
    m_leftBlocks[block][m_lines % kBlockLines] = left;
    m_rightBlocks[block][m_lines % kBlockLines] = right;
    ++m_lines;
    return 0;
}

void CDetectSlantAndSize_SideEdge::CloseRun(int64_t column, int64_t last) {
    // The run's lines from start + rv on each saw at least rv paper lines above them; only those
    // after the last settled line are new.
    const int64_t start = m_runStart[column];
    if (last - start < m_rv || last <= m_settled)
        return;
    const int64_t c = column + m_margin;
    if (m_top[c] < 0)
        m_top[c] = std::max<int64_t>(0, start);
    m_bottom[c] = last;
}

void CDetectSlantAndSize_SideEdge::SettleRuns() {
    if (m_inRun == nullptr)
        return;
    const int64_t columns = std::max<int64_t>(0, m_width - 4 * m_margin);
    for (int64_t k = 0; k < bitWords(columns); ++k)
        for (uint64_t open = m_inRun[k]; open != 0; open &= open - 1)
            CloseRun(64 * k + __builtin_ctzll(open), m_lines - 1);
    m_settled = m_lines - 1;
}

namespace {

// Paper bits of one line, `w` of them, the bits from w on clear.
struct PaperBits {
    const uint64_t* words;
    int64_t w;
    bool at(int64_t i) const { return (words[i >> 6] >> (i & 63)) & 1; }
    // First index from i on with the given bit, `end` (at most w) if none before it.
    int64_t next(int64_t i, bool set) const { return next(i, set, w); }
    int64_t next(int64_t i, bool set, int64_t end) const {
        end = std::min(end, w);
        while (i < end) {
            uint64_t m = set ? words[i >> 6] : ~words[i >> 6];
            m &= ~uint64_t(0) << (i & 63);
            if (m != 0)
                return std::min(end, (i & ~int64_t(63)) + __builtin_ctzll(m));
            i = (i & ~int64_t(63)) + 64;
        }
        return end;
    }
    // Last index from i down to lo with the given bit, lo - 1 if none.
    int64_t previous(int64_t i, int64_t lo, bool set) const {
        while (i >= lo) {
            uint64_t m = set ? words[i >> 6] : ~words[i >> 6];
            if ((i & 63) != 63)
                m &= (uint64_t(2) << (i & 63)) - 1;
            if (m != 0)
                return std::max(lo - 1, (i & ~int64_t(63)) + 63 - __builtin_clzll(m));
            i = (i & ~int64_t(63)) - 1;
        }
        return lo - 1;
    }
};

// The side scans of one line: the first paper run from the left and from the right that is long
// enough, counted with the pixel that completes it: longer than r for grey, at least r for colour.
// Grey takes the run's outer pixel, colour one pixel further out.
void sideScan(const PaperBits& paper, int64_t margin, int64_t r, bool colour, int64_t& left, int64_t& right) {
    left = right = -1;
    const int64_t w = paper.w;
    if (w <= 0)
        return;
    const int64_t need = std::max<int64_t>(colour ? r : r + 1, 1);
    const int64_t out = colour ? 1 : 0;
    int64_t li = -1;
    for (int64_t i = 0;;) {
        const int64_t s = paper.next(i, true);
        if (s >= w)
            break;
        // Only whether the run reaches `need` matters.
        const int64_t e = paper.next(s, false, s + need);
        if (e - s >= need) {
            li = s;
            left = margin + s - out;
            break;
        }
        i = e;
    }
    if (li < 0)
        return;
    // Down to just after the left edge, which a colour line puts one pixel before its run.
    const int64_t lo = li - out + 1;
    for (int64_t j = w - 1;;) {
        const int64_t e = paper.previous(j, lo, true);
        if (e < lo)
            break;
        const int64_t c = paper.previous(e, std::max(lo, e - need + 1), false);
        if (e - c >= need) {
            right = margin + e + out;
            break;
        }
        j = c - 1;
    }
    // A colour run from the first pixel without side margins puts the left edge at -1: none.
    if (left < 0 || right < 0 || right <= left)
        left = right = -1;
}

} // namespace

void CDetectSlantAndSize_SideEdge::ScanPaper(bool colour, int64_t& left, int64_t& right) {
    const int64_t w = m_width - 2 * m_margin;
    const int64_t r = m_xdpi * m_option.lMinRun / 25400;
    sideScan(PaperBits{m_paper, w}, m_margin, r, colour, left, right);
    // Column runs: only the columns whose paper bit changed since the last line do work.
    const int64_t columns = std::max<int64_t>(0, m_width - 4 * m_margin);
    const int64_t words = bitWords(columns);
    for (int64_t k = 0; k < words; ++k) {
        uint64_t now = m_paper[k];
        if (k == words - 1 && columns % 64 != 0)
            now &= (uint64_t(1) << (columns % 64)) - 1;
        for (uint64_t changed = now ^ m_inRun[k]; changed != 0; changed &= changed - 1) {
            const int b = __builtin_ctzll(changed);
            const int64_t column = 64 * k + b;
            if ((now >> b) & 1)
                m_runStart[column] = m_lines;
            else
                CloseRun(column, m_lines - 1);
        }
        m_inRun[k] = now;
    }
}

void CDetectSlantAndSize_SideEdge::GrayLine(const unsigned char* data, int64_t& left, int64_t& right) {
    greyPaperBits(data, m_width - 2 * m_margin, m_option.lPaperLevel, m_vector, m_paper);
    ScanPaper(false, left, right);
}

void CDetectSlantAndSize_SideEdge::ColorLine(const unsigned char* data, int64_t& left, int64_t& right) {
    left = right = -1;
    if (data == nullptr || m_paper == nullptr || m_spp != 3)
        return;
    middlePaperBits(data, m_width - 2 * m_margin, m_option.lPaperLevel, m_paper);
    ScanPaper(false, left, right);
}

void CDetectSlantAndSize_SideEdge::ColorLine2(const unsigned char* data, int64_t& left, int64_t& right) {
    colourPaperBits(data, m_width - 2 * m_margin, m_option.lPaperLevel, m_paper);
    ScanPaper(true, left, right);
}

void CDetectSlantAndSize_SideEdge::GetInformation(tagOPTION* option) const {
    if (option == nullptr)
        return;
    const uint32_t size = option->dwSize;
    std::memcpy(option, &m_option, std::min<size_t>(size, sizeof(tagOPTION)));
    option->dwSize = size;
}

int64_t* CDetectSlantAndSize_SideEdge::CombineEdge(bool left) const {
    int64_t* out = newArray(m_lines, -1);
    if (out == nullptr)
        return nullptr;
    int64_t* const* blocks = left ? m_leftBlocks : m_rightBlocks;
    for (int64_t i = 0; i < m_lines; ++i)
        out[i] = blocks[i / kBlockLines][i % kBlockLines];
    return out;
}

int32_t CDetectSlantAndSize_SideEdge::Calc(const tagOPTION*) {
    try {
        return CalcCore();
    } catch (...) {
        return MRL_E_NOMEMORY;
    }
}

int32_t CDetectSlantAndSize_SideEdge::GetResult(int64_t rect[4], Mrl::tagPOINT* slant, Mrl::tagPOINT corners[4]) const {
    if (rect != nullptr) {
        rect[0] = m_left;
        rect[1] = m_lower;
        rect[2] = m_right;
        rect[3] = m_upper;
    }
    if (slant != nullptr)
        *slant = m_slant;
    if (corners != nullptr)
        std::copy(m_points, m_points + 4, corners);
    return 0;
}

void CDetectSlantAndSize_SideEdge::SetFourPointFromRect() {
    m_points[0] = {m_left, m_lower};
    m_points[1] = {m_right, m_lower};
    m_points[2] = {m_right, m_upper};
    m_points[3] = {m_left, m_upper};
}

int32_t CDetectSlantAndSize_SideEdge::CalcCore() {
    SettleRuns();
    std::unique_ptr<int64_t[]> left(CombineEdge(true)), right(CombineEdge(false));
    if (!left || !right)
        return MRL_E_NOMEMORY;
    const int64_t n = CompressLine(left.get(), right.get());
    ReviseWorm(left.get(), right.get(), n);
    const int32_t r = CalcSlant(left.get(), right.get(), n);
    // No slant found falls back to an upright page; memory running out is no such finding.
    if (r == MRL_E_NOMEMORY)
        return r;
    CalcRect(left.get(), right.get(), n);
    if (r == 0)
        CalcFourPoint(left.get(), right.get());
    else {
        m_slant = {1, 0};
        SetFourPointFromRect();
    }
    return 0;
}

int64_t CDetectSlantAndSize_SideEdge::CompressLine(int64_t* left, int64_t* right) {
    const int64_t n = m_lines;
    if (m_xdpi == m_ydpi)
        return n;
    if (m_xdpi < m_ydpi) {
        const int64_t n2 = n * m_xdpi / m_ydpi;
        for (int64_t i = 0; i < n2; ++i) {
            left[i] = left[i * m_ydpi / m_xdpi];
            right[i] = right[i * m_ydpi / m_xdpi];
        }
        return n2;
    }
    for (int64_t i = 0; i < n; ++i) {
        if (left[i] != -1)
            left[i] = left[i] * m_ydpi / m_xdpi;
        if (right[i] != -1)
            right[i] = right[i] * m_ydpi / m_xdpi;
    }
    return n;
}

void CDetectSlantAndSize_SideEdge::ReviseWorm(int64_t* left, int64_t* right, int64_t n) {
    const int64_t minimum = std::min(m_xdpi, m_ydpi) * m_option.lMinRun / 25400;
    for (int64_t i = 0; i < n; ++i)
        if (left[i] >= 0 && right[i] - left[i] < minimum)
            left[i] = right[i] = -1;
}

int32_t CDetectSlantAndSize_SideEdge::CalcSlant(int64_t* left, int64_t* right, int64_t n) {
    m_slant = {-1, 0};
    const int64_t low = std::min(m_xdpi, m_ydpi);
    const int64_t mm = low * 1000 / 25400;
    int64_t* arrays[4] = {m_top, left, m_bottom, right};
    const int64_t counts[4] = {m_width, n, m_width, n};
    for (int s = 0; s < 4; ++s) {
        const int64_t first = firstValid(arrays[s], counts[s]), last = lastValid(arrays[s], counts[s]);
        if (first < 0 || first == last)
            return MRL_E_NORESULT;
        // The window is odd: a failed median is memory running out, never an edge to keep as it is.
        if (!::revise_median_ex(arrays[s] + first, last - first, oddWindow(mm)))
            return MRL_E_NOMEMORY;
    }
    for (int s = 0; s < 4; ++s)
        ::filtering_edge_data(arrays[s], counts[s], low * 10000 / 25400);
    const int64_t d = low * 1000 / 50800;
    // The outer side: low values for top and left, high for bottom and right.
    const bool high[4] = {false, false, true, true};
    Mrl::tagPOINT sides[4];
    for (int s = 0; s < 4; ++s) {
        int64_t first = firstValid(arrays[s], counts[s]), last = lastValid(arrays[s], counts[s]);
        if (first < 0)
            return MRL_E_NORESULT;
        if (first + d < last - d) {
            first += d;
            last -= d;
        }
        std::vector<int64_t> outline{first};
        int64_t contact = first;
        if (::EnumContactPoint(arrays[s], first, last, high[s], outline, contact, true) < 0)
            return MRL_E_NOMEMORY;
        outline.push_back(last);
        if (outline.size() < 2)
            return MRL_E_NORESULT;
        size_t best = 0;
        for (size_t i = 1; i + 1 < outline.size(); ++i)
            if (outline[i + 1] - outline[i] > outline[best + 1] - outline[best])
                best = i;
        const int64_t p = outline[best], q = outline[best + 1];
        if (q - p <= 0)
            return MRL_E_NORESULT;
        const int64_t dv = arrays[s][q] - arrays[s][p];
        sides[s] = (s % 2 == 0) ? Mrl::tagPOINT{q - p, dv} : Mrl::tagPOINT{dv, q - p};
    }
    SelectSlantFromSquare(sides, m_slant);
    if (m_slant.x == -1 || (m_slant.x == 0 && m_slant.y == 0)) {
        // The longest main extent: top, left, bottom, right; earlier ones win ties.
        const int64_t extent[4] = {sides[0].x, sides[1].y, sides[2].x, sides[3].y};
        int best = 0;
        for (int s = 1; s < 4; ++s)
            if (extent[s] > extent[best])
                best = s;
        m_slant = sides[best];
    }
    if (m_slant.x < 0)
        m_slant = {m_slant.y, -m_slant.x};
    if (m_slant.y < 0)
        m_slant = {-m_slant.y, m_slant.x};
    if (m_slant.x == 0)
        m_slant = {m_slant.y, 0};
    return 0;
}

void CDetectSlantAndSize_SideEdge::CalcRect(const int64_t* left, const int64_t* right, int64_t n) {
    const int64_t low = std::min(m_xdpi, m_ydpi);
    const int64_t mm = low * 1000 / 25400;
    m_left = m_width;
    m_lower = 0;
    m_right = 0;
    m_upper = n;
    const int64_t f = firstValid(left, n), l = lastValid(left, n);
    if (f >= 0)
        for (int64_t y = std::max<int64_t>(f + mm, 0); y < std::min(l - mm, n); ++y) {
            if (left[y] >= 0)
                m_left = std::min(m_left, left[y]);
            if (right[y] >= 0)
                m_right = std::max(m_right, right[y]);
        }
    const int64_t ft = firstValid(m_top, m_width), lt = lastValid(m_top, m_width);
    if (ft >= 0)
        for (int64_t x = std::max<int64_t>(ft + mm, 0); x < std::min(lt - mm, m_width); ++x) {
            if (m_top[x] >= 0)
                m_upper = std::min(m_upper, m_top[x]);
            if (m_bottom[x] >= 0)
                m_lower = std::max(m_lower, m_bottom[x]);
        }
    const int64_t ten = low * 10000 / 25400;
    if (m_right - m_left <= ten || m_lower - m_upper <= ten) {
        m_left = 0;
        m_lower = n;
        m_right = m_width;
        m_upper = 0;
    }
    (void)right;
}

void CDetectSlantAndSize_SideEdge::CalcFourPoint(const int64_t* left, const int64_t* right) {
    if (m_slant.x == 0 || m_slant.y == 0) {
        SetFourPointFromRect();
        return;
    }
    const int64_t a = m_slant.x < 0 ? m_slant.y : m_slant.x;
    const int64_t c = m_slant.x < 0 ? -m_slant.x : m_slant.y;
    const int64_t mm = std::min(m_xdpi, m_ydpi) * 1000 / 25400;
    int64_t x0 = m_left, x1 = m_right, y0 = m_upper, y1 = m_lower;
    if (x0 + mm < x1 - mm) {
        x0 += mm;
        x1 -= mm;
    }
    if (y0 + mm < y1 - mm) {
        y0 += mm;
        y1 -= mm;
    }
    const int64_t n = m_lines;
    __int128 e = INT64_MAX, d = INT64_MIN, cmin = INT64_MAX, f = INT64_MIN;
    for (int64_t y = std::max<int64_t>(y0, 0); y <= y1 && y < n; ++y) {
        if (left[y] >= 0) {
            e = std::min<__int128>(e, left[y] + mulDiv(c, y, a));
            cmin = std::min<__int128>(cmin, left[y] - mulDiv(a, y, c));
        }
        if (right[y] >= 0) {
            d = std::max<__int128>(d, right[y] + mulDiv(c, y, a));
            f = std::max<__int128>(f, right[y] - mulDiv(a, y, c));
        }
    }
    __int128 E = INT64_MAX, m = INT64_MIN, h = INT64_MAX, g = INT64_MIN;
    for (int64_t x = std::max<int64_t>(x0, 0); x <= x1 && x < m_width; ++x) {
        if (m_top[x] >= 0) {
            E = std::min<__int128>(E, x + mulDiv(c, m_top[x], a));
            h = std::min<__int128>(h, x - mulDiv(a, m_top[x], c));
        }
        if (m_bottom[x] >= 0) {
            m = std::max<__int128>(m, x + mulDiv(c, m_bottom[x], a));
            g = std::max<__int128>(g, x - mulDiv(a, m_bottom[x], c));
        }
    }
    const __int128 P = std::min(e, E), N = std::max(d, m), Q = std::min(cmin, h), O = std::max(f, g);
    const __int128 F = mul128(c, c), G = mul128(a, a), H = F + G;
    if (H == 0) {
        std::memset(m_points, 0, sizeof m_points);
        return;
    }
    const __int128 ac = mul128(a, c);
    m_points[0] = {clamp64((G * P + F * Q) / H), clamp64(ac * (P - Q) / H)};
    m_points[1] = {clamp64((F * Q + G * N) / H), clamp64(ac * (N - Q) / H)};
    m_points[2] = {clamp64((G * N + F * O) / H), clamp64(ac * (N - O) / H)};
    m_points[3] = {clamp64((G * P + F * O) / H), clamp64(ac * (P - O) / H)};
}

} // namespace Mrl::Ip

extern "C" MRLIP_API bool ToColorCopy(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst) {
    try {
        if (src == nullptr || dst == nullptr || src->lBps != 8 || src->lpImage == nullptr || src->lWidth < 1 ||
            src->lHeight < 1 || (src->lSpp != 1 && src->lSpp != 3) || (src->lSpp == 3 && src->dwRGBOrder != 0) ||
            src->lSync < src->lWidth * src->lSpp || !Mrl::detail::holdsItsLines(src))
            return false;
        long stride = 0, size = 0;
        if (!Mrl::detail::mul(src->lWidth, 3, stride) || !Mrl::detail::mul(stride, src->lHeight, size))
            return false;
        auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (pixels == nullptr)
            return false;
        for (int64_t y = 0; y < src->lHeight; ++y) {
            const unsigned char* s = src->lpImage + y * src->lSync;
            unsigned char* d = pixels + y * stride;
            if (src->lSpp == 3)
                std::memcpy(d, s, static_cast<size_t>(stride));
            else
                for (int64_t x = 0; x < src->lWidth; ++x)
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        }
        *dst = *src;
        dst->lpImage = pixels;
        dst->lSpp = 3;
        dst->lSync = stride;
        dst->dwRGBOrder = 0;
        dst->tImageSize = static_cast<uint64_t>(size);
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" MRLIP_API bool DrawLine(tagMRLIMAGEINFO* image, Mrl::tagPOINT p1, Mrl::tagPOINT p2, uint32_t colour) {
    try {
        if (image == nullptr || image->lpImage == nullptr || image->lBps != 8 || image->lSpp < 1 || image->lSpp > 4 ||
            image->lWidth < 1 || image->lHeight < 1 || image->lSync < image->lWidth * image->lSpp ||
            !Mrl::detail::holdsItsLines(image))
            return false;
        const int64_t w = image->lWidth, h = image->lHeight, spp = image->lSpp;
        // a + step * (b - a) / run, truncated toward zero, for 0 <= step <= run: the spans of ends
        // anywhere in the 64-bit range need 64 unsigned bits, their product 128; the value lies
        // between a and b.
        const auto interpolate = [](int64_t a, int64_t b, uint64_t step, uint64_t run) {
            const bool down = b < a;
            const uint64_t rise = down ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
            uint64_t q;
            if (__builtin_mul_overflow(step, rise, &q))
                q = static_cast<uint64_t>(static_cast<unsigned __int128>(step) * rise / run);
            else
                q /= run;
            return static_cast<int64_t>(down ? uint64_t(a) - q : uint64_t(a) + q);
        };
        const auto span = [](int64_t a, int64_t b) { return b < a ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a); };
        bool drawn = false;
        auto put = [&](int64_t x, int64_t y) {
            if (x < 0 || y < 0 || x >= w || y >= h)
                return;
            unsigned char* p = image->lpImage + y * image->lSync + x * spp;
            for (int64_t s = 0; s < spp; ++s)
                p[s] = static_cast<unsigned char>(colour >> (8 * s));
            drawn = true;
        };
        if (p1.x == p2.x) {
            if (p1.x < 0 || p1.x >= w)
                return false;
            const int64_t y0 = std::max<int64_t>(std::min(p1.y, p2.y), 0);
            const int64_t y1 = std::min<int64_t>(std::max(p1.y, p2.y), h - 1);
            for (int64_t y = y0; y <= y1; ++y)
                put(p1.x, y);
            return drawn;
        }
        const bool alongX = span(p1.x, p2.x) >= span(p1.y, p2.y);
        if (alongX) {
            if (p2.x < p1.x)
                std::swap(p1, p2);
            const uint64_t run = span(p1.x, p2.x);
            const int64_t x0 = std::max<int64_t>(p1.x, 0), x1 = std::min<int64_t>(p2.x, w - 1);
            for (int64_t x = x0; x <= x1; ++x)
                put(x, interpolate(p1.y, p2.y, span(p1.x, x), run));
        } else {
            if (p2.y < p1.y)
                std::swap(p1, p2);
            const uint64_t run = span(p1.y, p2.y);
            const int64_t y0 = std::max<int64_t>(p1.y, 0), y1 = std::min<int64_t>(p2.y, h - 1);
            for (int64_t y = y0; y <= y1; ++y)
                put(interpolate(p1.x, p2.x, span(p1.y, y), run), y);
        }
        return drawn;
    } catch (...) {
        return false;
    }
}
