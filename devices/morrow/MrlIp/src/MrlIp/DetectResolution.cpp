// Effective resolution: light/dark transitions along and between lines, the widths of the runs they
// enclose gathered in cells of about 60 mm, each cell graded, the best grade taken.
#include "DetectResolution.h"

#include "MrlIp/MrlIp.h"
#include "PageCheck.h"
#include "Registry.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>
#include <vector>

using Mrl::Ip::resolution::Counts;
using Mrl::Ip::resolution::RunState;

namespace {

using Mrl::MRL_INVALID_DATA;
using Mrl::MRL_NOMEM;

// Sizes above these are refused: the record sizes the buffers.
constexpr int64_t kMaxSide = 1000000;
constexpr int64_t kMaxCells = 1000000;

// One step between two samples.
inline void classify(int step, int e, RunState& s, Counts& c) {
    const uint8_t t = step > e ? 1 : step < -e ? 2 : 0;
    if (t == 0) {
        ++s.r;
        return;
    }
    if (s.dir == 0) {
        ++c.edges;
        s.dir = t;
        return;
    }
    if (t != s.dir) {
        c.w1 += s.r == 1;
        c.w2 += s.r <= 2;
        c.w3 += s.r <= 3;
        ++c.edges;
    } else if (s.r != 1) {
        c.w2 += s.r == 2;
        c.w3 += s.r == 2 || s.r == 3;
        ++c.edges;
    }
    s.r = 1;
    s.dir = t;
}

// A 16-bit mask of the sixteen steps from a to b that pass the threshold either way.
inline unsigned steps16(const unsigned char* a, const unsigned char* b, __m128i e) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
    return static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, e), _mm_setzero_si128()))) & 0xFFFF;
}

} // namespace

int32_t CDetectResolution::Init(const tagDETECT_RESOLUTION_INFO* info) {
    if (info == nullptr)
        return MRL_INVALID_DATA;
    if (info->lWidth < 1 || info->lHeight < 1 || info->lWidth > kMaxSide || info->lHeight > kMaxSide)
        return MRL_INVALID_DATA;
    if (info->dwSize >= 128) {
        m_left = std::max<int64_t>(info->lLeftMargin, 0);
        m_right = std::max<int64_t>(info->lRightMargin, 0);
        m_top = std::max<int64_t>(info->lTopMargin, 0);
        m_bottom = std::max<int64_t>(info->lBottomMargin, 0);
        if (m_left >= info->lWidth || m_right >= info->lWidth || m_left + m_right >= info->lWidth)
            return MRL_INVALID_DATA;
        if (m_top >= info->lHeight || m_bottom >= info->lHeight || m_top + m_bottom >= info->lHeight)
            return MRL_INVALID_DATA;
    }
    m_n = info->lWidth - m_left - m_right;
    m_lines = m_remaining = info->lHeight - m_top - m_bottom;
    if (info->lXResolution < 1 || info->lYResolution < 1 || info->lXResolution > kMaxSide ||
        info->lYResolution > kMaxSide)
        return MRL_INVALID_DATA;
    m_xres = info->lXResolution;
    m_yres = info->lYResolution;
    m_threshold = info->lEdgeThreshold > 0 ? static_cast<int>(std::min<int64_t>(info->lEdgeThreshold, 1 << 20)) : 30;
    m_factor = info->lCompareFactor > 0 ? info->lCompareFactor : 1536;
    m_prevBuffer.assign(static_cast<size_t>(m_n), 0);
    m_pEdgeData.assign(static_cast<size_t>(m_n), RunState{});
    return UnitInit(info->lCellSize);
}

int32_t CDetectResolution::UnitInit(int64_t cell) {
    const int64_t s = cell > 0 ? std::min<int64_t>(cell, kMaxSide) : 60;
    const int64_t px = s * 1000 * m_xres, py = s * 1000 * m_yres;
    if (px < 25400 || py < 25400)
        return MRL_INVALID_DATA;
    m_cw = px / 25400;
    m_across = 1;
    if (m_n >= m_cw) {
        m_across = std::max<int64_t>(1, m_n / m_cw);
        m_cw = m_n / m_across;
    }
    m_ch = py / 25400;
    m_down = 1;
    if (m_lines >= m_ch) {
        m_down = std::max<int64_t>(1, m_lines / m_ch);
        m_ch = m_lines / m_down;
    }
    if (m_across * m_down > kMaxCells)
        return MRL_INVALID_DATA;
    for (auto& a : m_cell)
        a.assign(static_cast<size_t>(m_across * m_down), 0);
    return 0;
}

void CDetectResolution::flush(bool vertical, const Counts& c) {
    const size_t i = static_cast<size_t>(m_cellRow * m_across + m_cellCol);
    const int o = vertical ? 0 : 1;
    m_cell[0 + o][i] += c.edges;
    m_cell[2 + o][i] += c.w1;
    m_cell[4 + o][i] += c.w2;
    m_cell[6 + o][i] += c.w3;
    m_totalEdges += c.edges;
    m_totalW1 += c.w1;
    m_totalW2 += c.w2;
    m_totalW3 += c.w3;
    (vertical ? m_totalV : m_totalH) += c.edges;
}

// Steps are counted in cells of m_cw + 1 steps; the last cell column takes what is left.
void CDetectResolution::LineProcV(const unsigned char* line) {
    RunState s;
    Counts c;
    m_cellCol = 0;
    const bool vector = IsSSE2FeatureAvailable();
    const __m128i e = _mm_set1_epi8(static_cast<char>(std::min(m_threshold, 255)));
    for (int64_t x = 0; x + 1 < m_n;) {
        const int64_t start = x, end = std::min(x + m_cw + 1, m_n - 1);
        // Sixteen steps at a time where none passes the threshold: each only lengthens the run.
        while (x < end) {
            if (vector && x + 16 <= end && steps16(line + x + 1, line + x, e) == 0) {
                s.r += 16;
                x += 16;
                continue;
            }
            classify(int(line[x + 1]) - int(line[x]), m_threshold, s, c);
            ++x;
        }
        if (end - start == m_cw + 1) {
            flush(false, c);
            c = Counts{};
            if (m_cellCol < m_across - 1)
                ++m_cellCol;
        }
    }
    flush(false, c);
}

void CDetectResolution::LineProcS(const unsigned char* line) {
    if (m_prev != nullptr) {
        Counts c;
        m_cellCol = 0;
        const bool vector = IsSSE2FeatureAvailable();
        const __m128i e = _mm_set1_epi8(static_cast<char>(std::min(m_threshold, 255)));
        for (int64_t x = 0; x < m_n;) {
            const int64_t start = x, end = std::min(x + m_cw + 1, m_n);
            while (x < end) {
                if (vector && x + 16 <= end && steps16(line + x, m_prev + x, e) == 0) {
                    for (int64_t i = 0; i < 16; ++i)
                        ++m_pEdgeData[static_cast<size_t>(x + i)].r;
                    x += 16;
                    continue;
                }
                classify(int(line[x]) - int(m_prev[x]), m_threshold, m_pEdgeData[static_cast<size_t>(x)], c);
                ++x;
            }
            if (end - start == m_cw + 1) {
                flush(true, c);
                c = Counts{};
                if (m_cellCol < m_across - 1)
                    ++m_cellCol;
            }
        }
        flush(true, c);
    }
    m_prev = line;
}

void CDetectResolution::LineProc(const unsigned char* line) {
    if (m_top > 0) {
        --m_top;
        return;
    }
    if (m_remaining <= 0)
        return;
    LineDebugProc(line);
    LineProcV(line);
    LineProcS(line);
    ++m_processed;
    if (++m_cellRowLines == m_ch) {
        if (m_cellRow < m_down - 1)
            ++m_cellRow;
        m_cellRowLines = 0;
    }
    --m_remaining;
}

int32_t CDetectResolution::Process(const tagMRLIMAGEINFO* strip) {
    if (strip == nullptr)
        return MRL_INVALID_DATA;
    const bool colour = strip->lBps == 8 && strip->lSpp == 3;
    const bool gray = strip->lBps == 8 && strip->lSpp == 1;
    if (strip->lpImage == nullptr)
        return colour ? MRL_NOMEM : MRL_INVALID_DATA;
    if (strip->lHeight == 0)
        return 0;
    // Only 8-bit and pixel-order 24-bit strips of the page's width are read.
    const int64_t width = m_n + m_left + m_right;
    if ((!colour && !gray) || (colour && strip->dwRGBOrder != Mrl::PIXEL_ORDER) || strip->lWidth < width ||
        !Mrl::detail::pageReadable(strip))
        return MRL_INVALID_DATA;
    std::vector<unsigned char> converted;
    if (colour)
        converted.resize(static_cast<size_t>(width));
    for (int64_t y = 0; y < strip->lHeight; ++y) {
        const unsigned char* row = strip->lpImage + y * strip->lSync;
        if (colour) {
            if (m_top == 0 && m_remaining > 0) {
                // The previous line may be the converted row: keep it first.
                if (m_prev == converted.data() + m_left) {
                    std::memcpy(m_prevBuffer.data(), m_prev, static_cast<size_t>(m_n));
                    m_prev = m_prevBuffer.data();
                }
                for (int64_t x = 0; x < width; ++x) {
                    const unsigned char* p = row + 3 * x;
                    converted[x] = static_cast<unsigned char>((307 * p[0] + 604 * p[1] + 113 * p[2]) >> 10);
                }
            }
            LineProc(converted.data() + m_left);
        } else {
            LineProc(row + m_left);
        }
    }
    LineProcEnd();
    return 0;
}

void CDetectResolution::LineProcEnd() {
    if (m_prev != nullptr && m_prev != m_prevBuffer.data()) {
        std::memcpy(m_prevBuffer.data(), m_prev, static_cast<size_t>(m_n));
        m_prev = m_prevBuffer.data();
    }
}

void CDetectResolution::LineDebugProc(const unsigned char* line) {
    if (!m_debug || line == nullptr || m_n < 1)
        return;
    // One row per processed line: 255 where the step to the next sample passes the threshold.
    const size_t row = m_debugBuffer.size();
    m_debugBuffer.resize(row + static_cast<size_t>(m_n), 0);
    for (int64_t x = 0; x + 1 < m_n; ++x) {
        const int step = int(line[x + 1]) - int(line[x]);
        if (step > m_threshold || step < -m_threshold)
            m_debugBuffer[row + static_cast<size_t>(x)] = 255;
    }
}

namespace {
bool CompareEdgeCount(uint64_t u, uint64_t w, int64_t factor) {
    const int32_t lhs = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint32_t>(u) * static_cast<uint64_t>(factor)));
    const int32_t rhs = static_cast<int32_t>(static_cast<uint32_t>(w - u));
    return ((lhs >> 9) & ~1) > rhs;
}
} // namespace

void CDetectResolution::CalcResult() {
    const int64_t d = std::min(m_xres, m_yres);
    const int64_t g1 = std::max<int64_t>(d / 2, 150), g2 = std::max<int64_t>(2 * d / 3, 150);
    const int64_t g3 = g2, g4 = std::max<int64_t>(d, 150);
    // Cells of up to 10^6 mm at 10^6 dpi: their area needs more than 64 bits.
    const uint64_t a = static_cast<uint64_t>(static_cast<unsigned __int128>(m_cw) * static_cast<uint64_t>(m_ch) / 8192);
    int64_t best = 150;
    for (size_t i = 0; i < m_cell[0].size(); ++i) {
        const uint64_t E = m_cell[0][i] + m_cell[1][i], U = m_cell[2][i] + m_cell[3][i],
                       W = m_cell[4][i] + m_cell[5][i];
        int64_t g = 150;
        if (E <= a)
            g = 150;
        else if (U >= a && 16 * U > E)
            g = CompareEdgeCount(U, W, m_factor) ? g4 : g3;
        else if (W >= a && 16 * W > E)
            g = g2;
        else
            g = g1;
        best = std::max(best, g);
    }
    m_result = best;
}

int32_t CDetectResolution::GetResult(tagDETECT_RESOLUTION_INFO* info) {
    if (!Complete())
        return MRL_INVALID_DATA;
    CalcResult();
    info->lResult = m_result;
    info->dwEdgeCountH = static_cast<uint32_t>(m_totalH);
    info->dwEdgeCountV = static_cast<uint32_t>(m_totalV);
    return 0;
}

int32_t CDetectResolution::UnInit() {
    *this = CDetectResolution{};
    return 0;
}

namespace {

Mrl::detail::HandleRegistry& registry() {
    static Mrl::detail::HandleRegistry r;
    return r;
}

CDetectResolution* live(void* h) { return registry().contains(h) ? static_cast<CDetectResolution*>(h) : nullptr; }

uint32_t detect(tagMRLIMAGEINFO* image, tagDETECT_RESOLUTION_INFO* info) {
    // The results reach byte 88.
    if (info == nullptr || info->dwSize < 88)
        return MRL_INVALID_DATA;
    switch (info->dwOperation) {
    case 0:
    case 4: {
        if (info->pHandle != nullptr)
            return MRL_INVALID_DATA;
        auto object = std::make_unique<CDetectResolution>();
        if (const int32_t r = object->Init(info); r != 0)
            return static_cast<uint32_t>(r);
        if (info->dwOperation == 4) {
            if (const int32_t r = object->Process(image); r != 0)
                return static_cast<uint32_t>(r);
            return static_cast<uint32_t>(object->GetResult(info));
        }
        if (!registry().add(object.get()))
            return MRL_NOMEM;
        info->pHandle = object.release();
        return 0;
    }
    case 1: {
        CDetectResolution* object = live(info->pHandle);
        return object == nullptr ? uint32_t(MRL_INVALID_DATA) : static_cast<uint32_t>(object->Process(image));
    }
    case 2: {
        CDetectResolution* object = live(info->pHandle);
        return object == nullptr ? uint32_t(MRL_INVALID_DATA) : static_cast<uint32_t>(object->GetResult(info));
    }
    case 3:
        if (info->pHandle != nullptr && registry().remove(info->pHandle)) {
            auto* object = static_cast<CDetectResolution*>(info->pHandle);
            object->UnInit();
            delete object;
        }
        info->pHandle = nullptr;
        return 0;
    default:
        return 0;
    }
}

} // namespace

extern "C" uint32_t DetectResolution(tagMRLIMAGEINFO* image, tagDETECT_RESOLUTION_INFO* info) {
    try {
        return detect(image, info);
    } catch (const std::bad_alloc&) {
        return MRL_NOMEM;
    } catch (...) {
        return MRL_INVALID_DATA;
    }
}
