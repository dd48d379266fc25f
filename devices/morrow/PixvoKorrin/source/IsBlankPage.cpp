// The blank-page step over MrlIp's edge count.
#include "PixvoKorrin/IsBlankPage.h"

#include "MrlIp/MrlIp.h"
#include "StepRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Mrl::Pixvo {

namespace {

// Thresholds at slices 10, 20, 50, 100 for 150, 200, 300, 400 and 600 dpi.
constexpr long kBin[5][4] = {{676, 1356, 3686, 100000},
                             {915, 1862, 5025, 150000},
                             {1484, 2922, 7823, 220000},
                             {2026, 3951, 10541, 300000},
                             {3270, 6187, 16108, 470000}};
constexpr long kGray[5][4] = {{367, 647, 1834, 38000},
                              {571, 1011, 2880, 75000},
                              {1127, 2083, 5597, 100000},
                              {1879, 3150, 8566, 160000},
                              {3491, 6281, 15525, 400000}};
constexpr long kColor[5][4] = {{357, 659, 1768, 37000},
                               {557, 1034, 2869, 75000},
                               {1118, 2069, 5599, 100000},
                               {1737, 3231, 8484, 160000},
                               {3623, 6438, 15650, 400000}};

long saturate(__int128 v) {
    if (v > std::numeric_limits<long>::max())
        return std::numeric_limits<long>::max();
    if (v < std::numeric_limits<long>::min())
        return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

long saturate(double v) {
    if (!(v < 9223372036854775808.0))
        return std::numeric_limits<long>::max();
    if (v < -9223372036854775808.0)
        return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

// The line through (0, 0) and the four points, beyond them along the end pieces: each piece is
// slope times slice plus intercept in double precision, truncated toward zero.
long interpolate(long slice, const long (&points)[4]) {
    static constexpr long xs[5] = {0, 10, 20, 50, 100};
    const long ys[5] = {0, points[0], points[1], points[2], points[3]};
    int k = 0;
    while (k < 3 && slice > xs[k + 1])
        ++k;
    const double slope = double(ys[k + 1] - ys[k]) / double(xs[k + 1] - xs[k]);
    const double intercept = double(ys[k]) - slope * double(xs[k]);
    return saturate(std::trunc(slope * double(slice) + intercept));
}

long threshold(long slice, long resolution, const long (&rows)[5][4]) {
    switch (resolution) {
    case 150: return interpolate(slice, rows[0]);
    case 200: return interpolate(slice, rows[1]);
    case 300: return interpolate(slice, rows[2]);
    case 400: return interpolate(slice, rows[3]);
    default: return saturate(__int128(interpolate(slice, rows[4])) * resolution / 600);
    }
}

} // namespace

long BlankSkipThresh::GetThresh(long slice, long kind, long resolution) {
    switch (kind) {
    case 1: return GetThreshBin(slice, resolution);
    case 8: return GetThreshGray(slice, resolution);
    case 24: return GetThreshColor(slice, resolution);
    default: return 0;
    }
}

long BlankSkipThresh::GetThreshBin(long slice, long resolution) { return threshold(slice, resolution, kBin); }
long BlankSkipThresh::GetThreshGray(long slice, long resolution) { return threshold(slice, resolution, kGray); }
long BlankSkipThresh::GetThreshColor(long slice, long resolution) { return threshold(slice, resolution, kColor); }

double BlankSkipThresh::GetThreshFrom2Point(double x1, double y1, double x2, double y2, double x) {
    if (x1 == x2)
        return y1;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

namespace MRT4 {
const CIsBlankPage::tagRESOFFSET kBlankPageOffsets[10] = {{100, -0.16}, {150, 0.36},  {200, -0.1}, {240, -0.1},
                                                          {300, -0.17}, {400, -0.27}, {600, -0.44}};
} // namespace MRT4

CIsBlankPage::CIsBlankPage(unsigned int value, const tagRESOFFSET (&table)[10], bool flag)
    : m_nBinValue(value), m_bFlag(flag) {
    std::memcpy(m_offsets, table, sizeof m_offsets);
}

long CIsBlankPage::setInfo(CImg&, void* info) {
    tagISBLANKPAGEPARAM param;
    if (!readRecord(info, param))
        return RTN_PAR;
    m_param = param;
    verdict(0);
    return RTN_OK;
}

long CIsBlankPage::IsBlankPage(CImg& image) {
    if (image.isNull())
        return RTN_PAR;
    if (m_param.lBlankSkipSlice == 0) {
        verdict(0);
        return RTN_OK;
    }
    return IsBlankPageForGray(image);
}

double CIsBlankPage::resolutionOffset(long resolution) const {
    // The used entries, by resolution; a zero resolution is an unused slot.
    std::vector<tagRESOFFSET> entries;
    for (const tagRESOFFSET& e : m_offsets)
        if (e.dResolution > 0)
            entries.push_back(e);
    if (entries.empty())
        return 0;
    std::stable_sort(entries.begin(), entries.end(), [](const tagRESOFFSET& a, const tagRESOFFSET& b) {
        return a.dResolution < b.dResolution;
    });
    const double r = double(resolution);
    if (r <= entries.front().dResolution)
        return entries.front().dOffset;
    for (size_t i = 1; i < entries.size(); ++i)
        if (r <= entries[i].dResolution)
            return BlankSkipThresh::GetThreshFrom2Point(entries[i - 1].dResolution, entries[i - 1].dOffset,
                                                        entries[i].dResolution, entries[i].dOffset, r);
    return entries.back().dOffset;
}

long CIsBlankPage::IsBlankPageForBin(CImg& image) {
    if (image.isNull())
        return RTN_PAR;
    if (image.getBps() * image.getSpp() != 1)
        return RTN_NOT_SUPPORTED;
    m_bin = {};
    m_bin.dwSize = sizeof m_bin;
    m_bin.lLevel = static_cast<int32_t>(m_nBinValue);
    m_bin.byMode = m_param.ulBinOption == 1 ? 1 : 0;
    m_bin.byFrame = m_bFlag ? 1 : 0;
    // The threshold as a ratio in hundredths of a percent, within 0 to 100 percent.
    const double percent = double(m_param.lBinThreshold) + resolutionOffset(image.getXResolution());
    const double hundredths = std::clamp(std::round(percent * 100), 0.0, 10000.0);
    const int16_t threshold[2] = {static_cast<int16_t>(hundredths), 10000};
    std::memcpy(m_bin.ratThreshold, threshold, sizeof threshold);
    tagMRLIMAGEINFO page;
    std::memcpy(&page, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof page);
    page.dwSize = sizeof page;
    const int32_t content = IsBlankPageEx2(&page, &m_bin);
    if (const int32_t error = IpGetLastError(); error != 0)
        return error == Mrl::MRL_NOMEM ? RTN_MEMORY : RTN_PAR;
    verdict(content != 0 ? 0 : 1);
    return RTN_OK;
}

long CIsBlankPage::IsBlankPageForGray(CImg& image) {
    const long width = image.getWidth(), height = image.getHeight();
    const long mx = saturate(std::trunc(double(image.getXResolution()) * 5 / 25.4));
    const long my = saturate(std::trunc(double(image.getYResolution()) * 5 / 25.4));
    Mrl::tagRECT area{mx, my, width - mx, height - my};
    if (mx <= 0 || my <= 0 || area.right <= 0 || area.bottom <= 0 || area.right <= mx || area.bottom <= my)
        area = {0, 0, width, height};
    m_edge = {};
    m_edge.dwSize = sizeof m_edge;
    m_edge.dwBinMethod = 10;
    m_edge.lLevel1 = m_param.ucEdgeThreshold1;
    m_edge.lLevel2 = m_param.ucEdgeThreshold2;
    m_edge.rcArea = area;
    tagMRLIMAGEINFO page;
    std::memcpy(&page, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof page);
    page.dwSize = sizeof page;
    if (const int32_t r = CountEdge(&page, &m_edge); r != 0)
        return r == Mrl::MRL_NOMEM || IpGetLastError() == Mrl::MRL_NOMEM ? RTN_MEMORY : RTN_PAR;
    m_lThreshold = BlankSkipThresh::GetThresh(m_param.lBlankSkipSlice, image.getBps() * image.getSpp(),
                                              image.getXResolution());
    const long edges = static_cast<long>(m_edge.dwEdgeCountX) + static_cast<long>(m_edge.dwEdgeCountY);
    verdict(edges <= m_lThreshold ? 1 : 0);
    return RTN_OK;
}

} // namespace Mrl::Pixvo
