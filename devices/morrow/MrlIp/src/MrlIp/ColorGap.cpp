// Colour-gap correction: class table, fringe search along every column, horizontal clean-up of
// the marks and the gray correction, with a 16-line ring that gives each line out 13 lines later.
#include "MrlIp/ColorGap.h"

#include "Internal.h"
#include "Registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace Mrl::detail {

namespace {

constexpr int kTable = 32768;
constexpr int kJudge = 1024;
constexpr long kRing = 16;
constexpr long kHold = 13;

const int32_t kSets[5][13] = {
    {104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96},
    {96, 136, 144, 88, 64, 136, 144, 80, 56, 144, 160, 64, 96},
    {84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92},
    {84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92},
    {80, 102, 102, 96, 64, 96, 96, 88, 40, 160, 128, 72, 80},
};

const int32_t* setFor(long resolution) {
    if (resolution <= 150)
        return kSets[0];
    if (resolution <= 200)
        return kSets[1];
    if (resolution <= 300)
        return kSets[2];
    if (resolution <= 400)
        return kSets[3];
    return kSets[4];
}

// Rows of the judge table: for each class above, the ranges of classes below that may follow.
struct Range {
    int from, to;
};
const std::vector<std::vector<Range>> kJudgeRows = {
    {{1, 3}, {5, 7}, {9, 11}, {16, 19}, {24, 27}},
    {{0, 0}, {2, 4}, {6, 15}, {24, 27}},
    {{16, 19}},
    {{16, 19}},
    {{1, 3}, {5, 5}, {7, 7}, {9, 13}, {16, 19}, {25, 27}},
    {{0, 0}, {2, 4}, {6, 8}, {11, 16}, {24, 27}},
    {{0, 1}, {5, 5}, {9, 9}, {12, 13}, {16, 19}},
    {{0, 1}, {4, 5}, {9, 9}, {12, 13}, {16, 19}},
    {{0, 2}, {5, 6}, {12, 13}, {16, 23}},
    {{0, 0}, {2, 4}, {6, 8}, {12, 13}, {16, 16}, {20, 27}},
    {{0, 1}, {4, 5}, {9, 9}, {12, 13}, {16, 19}},
    {{0, 1}, {4, 5}, {9, 9}, {12, 13}, {16, 16}},
    {{2, 4}, {6, 11}, {16, 16}, {24, 27}},
    {{2, 4}, {6, 11}, {16, 16}, {24, 27}},
    {{0, 1}, {4, 4}, {12, 13}},
    {{0, 1}, {4, 4}, {12, 13}},
    {{1, 1}, {5, 7}, {9, 11}},
    {{1, 1}, {4, 11}},
    {{1, 1}, {5, 7}, {9, 11}},
    {{1, 1}, {5, 7}, {9, 11}},
    {{8, 9}},
    {{8, 9}},
    {{8, 9}},
    {{8, 9}},
    {{0, 1}, {4, 5}, {8, 8}, {12, 13}},
    {{0, 0}, {4, 4}, {8, 8}, {12, 13}},
    {{0, 0}, {4, 4}, {8, 8}, {12, 13}},
    {{0, 1}, {4, 5}, {8, 8}, {12, 13}},
    {{1, 1}, {5, 7}, {9, 11}},
    {{1, 1}, {5, 7}, {9, 11}},
    {{1, 1}, {5, 7}, {9, 11}},
    {},
};

unsigned char g_boolMap[kJudge];
unsigned char g_byteMap[kTable];
std::once_flag g_mapsOnce;

void buildMaps() {
    for (int f = 0; f < 32; ++f)
        for (const Range& r : kJudgeRows[f])
            for (int e = r.from; e <= r.to; ++e)
                g_boolMap[32 * f + e] = 1;
    int32_t p[13];
    std::memcpy(p, kSets[1], sizeof p);
    p[8] = 48;
    p[9] = 176;
    for (int i = 0; i < kTable; ++i)
        g_byteMap[i] = doubtColor(p, 8 * (i / 1024), 8 * ((i / 32) % 32), 8 * (i % 32));
}

} // namespace

unsigned char doubtColor(const int32_t* P, int r, int g, int b) {
    // 64-bit arithmetic: caller thresholds may lie anywhere in 32 bits.
    auto p = [P](int n) { return static_cast<int64_t>(P[n - 1]); };
    const int64_t R = r, G = g, B = b;
    const int64_t MAX = std::max({R, G, B}), MIN = std::min({R, G, B}), S = MAX - MIN;
    const bool gray = (MAX < p(9) && S <= 24) || (MAX >= p(9) && S <= 16 && (MAX == p(9) || MIN >= p(10) - 8)) ||
                      (MIN >= p(10) && std::min(p(11), MAX) - MIN <= 32) || S <= 8 || MIN >= p(11);
    if (gray) {
        int64_t code = MAX <= p(9) + 16 ? 16 : MAX <= p(10) ? 20 : 24;
        if (S < 3)
            code += 3;
        else if (R >= G && R >= B)
            code += 0;
        else if (B == MAX)
            code += 1;
        else
            code += 2;
        return static_cast<unsigned char>(code);
    }
    if (B == MAX) {
        if (R > G && R > p(12))
            return G <= p(12) && R - G <= p(6) && B - G <= p(7) ? 13 : 31;
        if (G <= p(12) && B < p(8) && B - G <= p(5))
            return 1;
        if (G - R > p(6) && B - G > p(7))
            return 31;
        if (R < p(13))
            return 5;
        if (G - R > p(6))
            return 31;
        return 9;
    }
    if (G > R) {
        const unsigned char t = B < R ? 1 : 0;
        if (G <= p(12))
            return 2 + t;
        if (G <= p(8) && G - std::max(R, B) <= p(9))
            return 6 + t;
        if (G - R <= p(2) && G - B <= p(3) && MIN < p(10))
            return 10 + t;
        if (MIN < p(10))
            return 31;
        return 14 + t;
    }
    if (B > G && B > p(12))
        return G <= p(12) && R - G <= p(6) && B - G <= p(3) ? 12 : 31;
    if (G <= p(12) && R <= p(4) && R - G <= p(1))
        return 0;
    if (G - B > p(3) && R - G > p(2))
        return 31;
    if (B < p(13))
        return 4;
    if (G - B > p(3))
        return 31;
    return 8;
}

bool buildColorGapTable(long resolution, const tagGAPPARAM* param, unsigned char* table) {
    const int32_t res = static_cast<int32_t>(resolution);
    if (res < 1)
        return false;
    const int32_t* p = param != nullptr && param->dwGapParamSize == sizeof(tagGAPPARAM) ? param->P : setFor(res);
    for (int i = 0; i < kTable; ++i)
        table[i] = doubtColor(p, 8 * (i / 1024), 8 * ((i / 32) % 32), 8 * (i % 32));
    return true;
}

const unsigned char* byteColorMap() {
    std::call_once(g_mapsOnce, buildMaps);
    return g_byteMap;
}

const unsigned char* colorGapBoolMap() {
    std::call_once(g_mapsOnce, buildMaps);
    return g_boolMap;
}

bool correctTableInLightOrder(unsigned char* table, unsigned long size, unsigned order) {
    if (order == 0)
        return true;
    if (size != kTable)
        return false;
    if (order > 5)
        return true;
    std::vector<unsigned char> copy;
    try {
        copy.assign(table, table + kTable);
    } catch (...) {
        return true; // stays unpermuted
    }
    for (int i = 0; i < kTable; ++i) {
        const int f1 = i >> 10, f2 = (i >> 5) & 31, f3 = i & 31;
        int x = f1, y = f2, z = f3;
        switch (order) {
        case 1: x = f3, y = f2, z = f1; break;
        case 2: x = f2, y = f1, z = f3; break;
        case 3: x = f3, y = f1, z = f2; break;
        case 4: x = f1, y = f3, z = f2; break;
        case 5: x = f2, y = f3, z = f1; break;
        }
        table[x * 1024 + y * 32 + z] = copy[i];
    }
    return true;
}

} // namespace Mrl::detail

namespace {

using namespace Mrl::detail;

inline int tableIndex(const unsigned char* px) { return (px[0] >> 3) * 1024 + (px[1] >> 3) * 32 + (px[2] >> 3); }

class CMrlColorGap {
public:
    // 0, 8 (memory) or 13 (a page this corrector cannot take).
    int Initialize(const tagMRLIMAGEINFO& src, const COLORGAPINFO& info) noexcept {
        try {
            unsigned char record[160] = {};
            std::memcpy(record, &info, std::min<uint32_t>(info.dwSize, sizeof record));
            COLORGAPINFO r;
            std::memcpy(&r, record, sizeof r);
            if (r.dwColorMapSize != kTable)
                r.pColorMap = nullptr;
            if (r.dwJudgeMapSize != kJudge)
                r.pJudgeMap = nullptr;
            m_width = src.lWidth;
            m_sync = src.lSync;
            m_table.assign(kTable, 0);
            m_judge.assign(kJudge, 0);
            LoadTable(r, src.lYResolution);
            long ringBytes = 0, markBytes = 0;
            if (!mul(m_sync, kRing, ringBytes) || !mul(m_width, kRing, markBytes))
                throw std::bad_alloc();
            m_buff.assign(static_cast<size_t>(ringBytes), 0);
            m_marks.assign(static_cast<size_t>(markBytes), 0);
            m_colorDat.assign(static_cast<size_t>(m_width), 0);
            m_runStart.assign(static_cast<size_t>(m_width), -1);
            m_numLine = 0;
            return 0;
        } catch (...) {
            return 8;
        }
    }

    long width() const { return m_width; }
    long sync() const { return m_sync; }
    long numLine() const { return m_numLine; }

    void FirstProcess(const tagMRLIMAGEINFO& src) {
        std::memcpy(slot(0), src.lpImage, static_cast<size_t>(m_sync));
        for (long x = 0; x < m_width; ++x) {
            m_colorDat[x] = m_table[tableIndex(slot(0) + 3 * x)];
            m_runStart[x] = -1;
        }
        m_numLine = 1;
    }

    // Lines written into dst from row 0; src lines from `from` on.
    long Process(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, long from) {
        long written = 0;
        const size_t copy = static_cast<size_t>(std::min(m_sync, dst.lSync));
        for (long k = from; k < src.lHeight; ++k) {
            const long c = m_numLine;
            unsigned char* line = slot(c % kRing);
            std::memcpy(line, src.lpImage + k * m_sync, static_cast<size_t>(m_sync));
            Search(c % kRing, line);
            if (c >= 12)
                SideCheck((c - 12) % kRing);
            if (c >= kHold) {
                const long s = (c - kHold) % kRing;
                Correct(s, slot(s));
                std::memcpy(dst.lpImage + written * dst.lSync, slot(s), copy);
                ++written;
            }
            ++m_numLine;
        }
        return written;
    }

    // Appends the held lines to dst after `rows` rows; their number.
    long ProcessLast(tagMRLIMAGEINFO& dst, long rows) {
        SideCheckLast();
        const long n = std::min(m_numLine, kHold);
        const size_t copy = static_cast<size_t>(std::min(m_sync, dst.lSync));
        for (long i = 0; i < n; ++i) {
            const long s = (m_numLine - n + i) % kRing;
            Correct(s, slot(s));
            std::memcpy(dst.lpImage + (rows + i) * dst.lSync, slot(s), copy);
        }
        return n;
    }

    void PageProcess(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src) {
        const long h = src.lHeight;
        auto srcLine = [&](long y) { return src.lpImage + y * src.lSync; };
        auto dstLine = [&](long y) { return dst.lpImage + y * dst.lSync; };
        for (long x = 0; x < m_width; ++x) {
            m_colorDat[x] = m_table[tableIndex(srcLine(0) + 3 * x)];
            m_runStart[x] = -1;
        }
        for (long y = 1; y <= 12; ++y)
            Search(y, srcLine(y));
        SideCheck(0);
        if (dst.lpImage != src.lpImage) {
            const size_t copy = static_cast<size_t>(std::min(src.lSync, dst.lSync));
            for (long y = 0; y < h; ++y)
                std::memmove(dstLine(y), srcLine(y), copy);
        }
        for (long L = 13; L < h; ++L) {
            Search(L % kRing, srcLine(L));
            SideCheck((L - 12) % kRing);
            Correct((L - kHold) % kRing, dstLine(L - kHold));
        }
        m_numLine = h;
        SideCheckLast();
        for (long L = h - kHold; L < h; ++L)
            Correct(L % kRing, dstLine(L));
    }

private:
    void LoadTable(const COLORGAPINFO& r, long resolution) {
        if (r.pGapParam == nullptr && r.pColorMap != nullptr) {
            const auto* map = static_cast<const unsigned char*>(r.pColorMap);
            // Codes above 31 would index past the judge table: they read as "never a fringe".
            for (int i = 0; i < kTable; ++i)
                m_table[i] = map[i] < 32 ? map[i] : 31;
        } else {
            if (!buildColorGapTable(resolution, static_cast<const tagGAPPARAM*>(r.pGapParam), m_table.data()))
                std::memcpy(m_table.data(), byteColorMap(), kTable);
            if (r.dwSize > 152 && r.dwLightOrder != 0)
                correctTableInLightOrder(m_table.data(), kTable, r.dwLightOrder);
        }
        std::memcpy(m_judge.data(), r.pJudgeMap != nullptr ? static_cast<const unsigned char*>(r.pJudgeMap)
                                                           : colorGapBoolMap(),
                    kJudge);
    }

    unsigned char* slot(long s) { return m_buff.data() + s * m_sync; }
    unsigned char* marks(long s) { return m_marks.data() + s * m_width; }
    static long wrap(long s) { return ((s % kRing) + kRing) % kRing; }

    void CheckDoubt(long x, long start, long y) {
        for (long s = start;; s = wrap(s + 1)) {
            marks(s)[x] = 1;
            if (s == y)
                break;
        }
    }

    void Search(long y, const unsigned char* line) {
        unsigned char* m = marks(y);
        std::memset(m, 0, static_cast<size_t>(m_width));
        const long limit = wrap(y - 12), prev = wrap(y - 1);
        for (long x = 0; x < m_width; ++x) {
            const unsigned e = m_table[tableIndex(line + 3 * x)];
            const unsigned f = m_colorDat[x];
            m_colorDat[x] = static_cast<unsigned char>(e);
            int8_t& run = m_runStart[x];
            if (m_judge[32 * f + e] == 0) {
                run = -1;
            } else if (e >= 16) {
                if (run >= 0) {
                    CheckDoubt(x, run, y);
                    run = -1;
                }
            } else if (run >= 0 && run == limit) {
                CheckDoubt(x, run, y);
                run = static_cast<int8_t>(y);
            } else if (f >= 16 && run < 0) {
                run = static_cast<int8_t>(prev);
            }
        }
    }

    void SideCheck(long y) {
        unsigned char* m = marks(y);
        const long W = m_width;
        bool state = m[0] != 0;
        long i = 1;
        while (i < W - 1) {
            const bool cur = m[i] != 0;
            if (cur == state) {
                ++i;
            } else if (!cur) {
                if (m[i + 1]) {
                    m[i] = 1;
                    state = true;
                } else {
                    state = false;
                }
                i += 2;
            } else if (m[i + 1]) {
                state = true;
                i += 2;
            } else {
                if (i >= W - 2) {
                    m[i] = 0;
                    break;
                }
                if (m[i + 2]) {
                    m[i + 1] = 1;
                    state = true;
                } else {
                    m[i] = 0;
                }
                i += 3;
            }
        }
        if (!state)
            m[W - 1] = 0;
    }

    void SideCheckLast() {
        const long n = m_numLine;
        for (long L = std::max(0L, n - 12); L < n; ++L)
            SideCheck(L % kRing);
        std::memset(marks(n % kRing), 0, static_cast<size_t>(m_width));
    }

    void Correct(long y, unsigned char* line) {
        const unsigned char* a = marks(wrap(y - 1));
        const unsigned char* m = marks(y);
        const unsigned char* b = marks(wrap(y + 1));
        for (long x = 0; x < m_width; ++x) {
            if (x + 8 <= m_width) { // skip eight unmarked columns at once
                uint64_t wa, wm, wb;
                std::memcpy(&wa, a + x, 8);
                std::memcpy(&wm, m + x, 8);
                std::memcpy(&wb, b + x, 8);
                if ((wa | wm | wb) == 0) {
                    x += 7;
                    continue;
                }
            }
            if (a[x] | m[x] | b[x]) {
                unsigned char* p = line + 3 * x;
                const unsigned char g = static_cast<unsigned char>((p[0] + 2 * p[1] + p[2]) / 4);
                p[0] = p[1] = p[2] = g;
            }
        }
    }

    long m_width = 0;
    long m_sync = 0;
    long m_numLine = 0;
    std::vector<unsigned char> m_buff;
    std::vector<unsigned char> m_marks;
    std::vector<unsigned char> m_colorDat;
    std::vector<int8_t> m_runStart;
    std::vector<unsigned char> m_table;
    std::vector<unsigned char> m_judge;
};

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

bool pixelColour(const tagMRLIMAGEINFO& i) { return i.lBps == 8 && i.lSpp == 3; }

// A source strip the corrector can read: 24-bit lines of its width and line size.
bool fits(const tagMRLIMAGEINFO& src, long width, long sync) {
    if (src.lHeight <= 0)
        return true;
    return pixelColour(src) && src.lpImage != nullptr && src.lWidth == width && src.lSync == sync;
}

// A destination with room for `lines` lines of the corrector's width.
bool room(const tagMRLIMAGEINFO& dst, long width, long lines) {
    if (lines <= 0)
        return true;
    return dst.lpImage != nullptr && dst.lHeight >= lines && dst.lWidth == width && dst.lSync >= 3 * width &&
           pixelColour(dst);
}

void destroy(COLORGAPINFO& info, CMrlColorGap* gap) {
    registry().remove(gap);
    delete gap;
    info.hHandle = nullptr;
}

int32_t correct(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, COLORGAPINFO* info) {
    if (dst == nullptr || src == nullptr || info == nullptr || info->dwSize < 24)
        return 13;
    // Lines are read from src and written to dst up to their lHeight.
    if (!holdsItsLines(src) || !holdsItsLines(dst))
        return 13;
    auto* gap = static_cast<CMrlColorGap*>(info->hHandle);
    long written = 0;
    if (gap != nullptr) {
        if (!registry().contains(gap))
            return 13;
        const long before = gap->numLine();
        const long h = std::max(0L, src->lHeight);
        long total = 0, lines = 0;
        if (!add(before, h, total))
            return 13;
        const long toWrite = std::max(0L, total - std::max(before, 13L));
        const long held = info->bLast ? std::min(total, 13L) : 0;
        if (!add(toWrite, held, lines) || !fits(*src, gap->width(), gap->sync()) || !room(*dst, gap->width(), lines))
            return 13;
        written = h > 0 ? gap->Process(*dst, *src, 0) : 0;
    } else {
        if (src->dwRGBOrder != 0 && dst->dwRGBOrder != 0)
            return 13;
        if (!pixelColour(*src) || src->lpImage == nullptr || src->lWidth < 1 || src->lWidth > INT64_MAX / 3 ||
            src->lHeight < 1 || src->lSync < 3 * src->lWidth)
            return 13;
        gap = new (std::nothrow) CMrlColorGap;
        if (gap == nullptr)
            return 8;
        const int init = gap->Initialize(*src, *info);
        if (init != 0) {
            delete gap;
            return init;
        }
        info->lHoldLines = 13;
        const long h = src->lHeight;
        if (info->bLast && h >= 16) {
            // Over the source's own buffer the corrections go into its lines, so they must be of its size.
            const bool same = dst->lpImage == src->lpImage;
            if (same && dst->lSync != src->lSync) {
                delete gap;
                return 8;
            }
            if (!same && (dst->lWidth != src->lWidth || dst->lHeight != src->lHeight || !pixelColour(*dst) ||
                          dst->lpImage == nullptr || dst->lSync < 3 * dst->lWidth)) {
                delete gap;
                return 8;
            }
            gap->PageProcess(*dst, *src);
            delete gap;
            dst->lHeight = h;
            return 0;
        }
        const long toWrite = std::max(0L, h - 13);
        if (!room(*dst, gap->width(), toWrite + (info->bLast ? std::min(h, 13L) : 0))) {
            delete gap;
            return 13;
        }
        if (!registry().add(gap)) {
            delete gap;
            return 8;
        }
        gap->FirstProcess(*src);
        written = gap->Process(*dst, *src, 1);
        info->hHandle = gap;
    }
    dst->lHeight = written;
    if (!info->bLast)
        return 0;
    dst->lHeight += gap->ProcessLast(*dst, written);
    destroy(*info, gap);
    return 0;
}

} // namespace

extern "C" {

int32_t ColorGapCorrect(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, COLORGAPINFO* info) {
    try {
        return correct(dst, src, info);
    } catch (const std::bad_alloc&) {
        return 8;
    } catch (...) {
        return 13;
    }
}

void ReleaseColorGapHandle(COLORGAPINFO* info) {
    if (info == nullptr || info->hHandle == nullptr)
        return;
    auto* gap = static_cast<CMrlColorGap*>(info->hHandle);
    if (registry().remove(gap))
        delete gap;
    info->hHandle = nullptr;
}

} // extern "C"
