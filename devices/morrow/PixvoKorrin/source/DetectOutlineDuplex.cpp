// Corners of a two-sided page from the merged column outline of both sides.
#include "PixvoKorrin/DetectOutlineDuplex.h"

#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/DetectWidth.h"
#include "MrlIp/MrlLogger.h"
#include "PixvoKorrin/CornerSteps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Mrl::Pixvo::MRT4 {

using Mrl::MrlLogger;

namespace {

// A sample above this level is the document.
constexpr unsigned kDocumentLevel = 80;

long mulDiv(long value, long numerator, long denominator) {
    if (numerator == denominator || denominator == 0)
        return value;
    return static_cast<long>(static_cast<__int128>(value) * numerator / denominator);
}

// Keeps a + b within 64 bits; a nonsense offset gives a nonsense line, never undefined behaviour.
int64_t shifted(int64_t a, long b) {
    int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

void takeCorners(tagDETECT4POINTSINFO& out, const tagDETECTSLANTSIZEEXBASIC& r, long yShift, bool mirrored,
                 long backWidth) {
    const Mrl::tagPOINT corners[4] = {r.leftTop, r.rightTop, r.leftBottom, r.rightBottom};
    tagPOINTL64 p[4];
    for (int k = 0; k < 4; ++k) {
        p[k].x = mirrored ? backWidth - 1 - corners[k].x : corners[k].x;
        p[k].y = shifted(corners[k].y, yShift);
    }
    if (mirrored) {
        std::swap(p[0], p[1]);
        std::swap(p[2], p[3]);
    }
    out.LeftTop = p[0];
    out.RightTop = p[1];
    out.LeftBottom = p[2];
    out.RightBottom = p[3];
    out.vectorSlant = {mirrored ? -r.slantVector.x : r.slantVector.x, r.slantVector.y};
    out.rectDoc.left = std::min(out.LeftTop.x, out.LeftBottom.x);
    out.rectDoc.top = std::min(out.LeftTop.y, out.RightTop.y);
    out.rectDoc.right = std::max(out.RightTop.x, out.RightBottom.x);
    out.rectDoc.bottom = std::max(out.LeftBottom.y, out.RightBottom.y);
}

} // namespace

// The edge vectors.

bool CDetectInfo::setPoints(const std::vector<int64_t>& top, const std::vector<int64_t>& bottom) {
    int64_t a = top.empty() ? -1 : top[0], n = -1;
    bool found = false;
    for (int64_t v : top)
        if (v >= 0 && (!found || v < a)) {
            a = v;
            found = true;
        }
    for (int64_t v : bottom)
        n = std::max(n, v);
    const int64_t count = n - a + 1;
    clear();
    if (count <= 0)
        return true;
    try {
        for (auto* v : {&m_frontLeft, &m_frontRight, &m_backLeft, &m_backRight})
            v->assign(static_cast<size_t>(count), Mrl::tagPOINT{-1, -1});
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    const long columns = static_cast<long>(std::min(top.size(), bottom.size()));
    for (long j = 0; j < columns; ++j) {
        if (top[size_t(j)] < 0 || bottom[size_t(j)] < top[size_t(j)])
            continue;
        const long from = long(top[size_t(j)] - a), to = long(bottom[size_t(j)] - a);
        FillPointLeft(m_frontLeft, j, from, to, long(a) + m_offset);
        FillPointRight(m_frontRight, j, from, to, long(a) + m_offset);
        FillPointLeft(m_backLeft, columns - 1 - j, from, to, long(a) + m_offset);
        FillPointRight(m_backRight, columns - 1 - j, from, to, long(a) + m_offset);
    }
    return true;
}

void CDetectInfo::clear() {
    m_frontLeft.clear();
    m_frontRight.clear();
    m_backLeft.clear();
    m_backRight.clear();
}

void CDetectInfo::FillPointLeft(std::vector<Mrl::tagPOINT>& points, long x, long from, long to, long yBase) {
    for (long line = std::max(from, 0L); line <= to && line < long(points.size()); ++line) {
        Mrl::tagPOINT& p = points[size_t(line)];
        if (p.x < 0 || x < p.x)
            p = {x, yBase + line};
    }
}

void CDetectInfo::FillPointRight(std::vector<Mrl::tagPOINT>& points, long x, long from, long to, long yBase) {
    for (long line = std::max(from, 0L); line <= to && line < long(points.size()); ++line) {
        Mrl::tagPOINT& p = points[size_t(line)];
        if (p.x < 0 || x > p.x)
            p = {x, yBase + line};
    }
}

// One side's profile.

bool COutlineDetector::CreateResultInfo() {
    m_result.reset(new (std::nothrow) tagDETECTSLANTSIZEEXBASIC{});
    if (!m_result)
        return false;
    m_result->dwSize = sizeof(tagDETECTSLANTSIZEEXBASIC);
    return true;
}

long COutlineDetector::DetectStart() {
    m_top.clear();
    m_bottom.clear();
    m_lines = 0;
    m_done = false;
    m_info = {};
    m_info.dwSize = sizeof m_info;
    return CreateResultInfo() ? RTN_OK : RTN_MEMORY;
}

long COutlineDetector::DetectProc(const CImg& strip) {
    if (strip.isNull() || strip.getHeight() <= 0 || strip.getWidth() <= 0)
        return RTN_OK;
    const long bps = strip.getBps(), spp = strip.getSpp();
    const bool planes = strip.getRGBOrder() == Mrl::PLANE_ORDER;
    if ((bps != 8 && bps != 16) || (spp != 1 && spp != 3) || (strip.getRGBOrder() != Mrl::PIXEL_ORDER && !planes))
        return RTN_PAR;
    const long width = strip.getWidth(), height = strip.getHeight(), sync = strip.getSync();
    const long bytes = bps / 8;
    // Every line must lie inside the buffer.
    const long lineBytes = planes && spp == 3 ? 3 * sync : sync;
    if (sync < width * bytes * (planes ? 1 : spp) ||
        static_cast<unsigned long>(lineBytes) * static_cast<unsigned long>(height) > strip.getImageSize())
        return RTN_PAR;
    m_info = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(strip));
    m_info.lpImage = nullptr;
    m_info.lHeight = 0;
    m_info.tImageSize = 0;
    if (m_top.empty()) {
        try {
            m_top.assign(static_cast<size_t>(width), -1);
            m_bottom.assign(static_cast<size_t>(width), -1);
        } catch (const std::bad_alloc&) {
            MrlLogger::writeLog("vector::resize(%d) failed.", int(width));
            m_top.clear();
            m_bottom.clear();
            return RTN_PAR;
        }
    }
    const long columns = std::min(width, static_cast<long>(m_top.size()));
    auto sample = [bytes](const unsigned char* p, long index) -> unsigned {
        if (bytes == 1)
            return p[index];
        uint16_t v;
        std::memcpy(&v, p + 2 * index, 2);
        return v;
    };
    for (long y = 0; y < height; ++y, ++m_lines) {
        const unsigned char* line = strip.getImage() + y * lineBytes;
        for (long x = 0; x < columns; ++x) {
            bool shows;
            if (spp == 1)
                shows = sample(line, x) > kDocumentLevel;
            else if (planes)
                shows = sample(line, x) > kDocumentLevel || sample(line + sync, x) > kDocumentLevel ||
                        sample(line + 2 * sync, x) > kDocumentLevel;
            else
                shows = sample(line, 3 * x) > kDocumentLevel || sample(line, 3 * x + 1) > kDocumentLevel ||
                        sample(line, 3 * x + 2) > kDocumentLevel;
            if (!shows)
                continue;
            if (m_top[size_t(x)] < 0)
                m_top[size_t(x)] = m_lines;
            m_bottom[size_t(x)] = m_lines;
        }
    }
    return RTN_OK;
}

void COutlineDetector::CombineFrontBackPos(std::vector<int64_t>& top, std::vector<int64_t>& bottom,
                                           const COutlineDetector& front, const COutlineDetector& back, long,
                                           long offset) {
    top = front.m_top;
    bottom = front.m_bottom;
    const size_t w = front.m_top.size();
    if (back.m_top.size() != w)
        return;
    const long frontShift = std::max(offset, 0L), backShift = offset >= 0 ? 0L : offset == LONG_MIN ? LONG_MAX : -offset;
    for (size_t k = 0; k < w; ++k) {
        const size_t m = w - 1 - k;
        const int64_t ft = front.m_top[k], bt = back.m_top[m];
        const int64_t fb = front.m_bottom[k], bb = back.m_bottom[m];
        if (ft < 0 && bt < 0)
            top[k] = -1;
        else if (ft < 0)
            top[k] = shifted(bt, backShift);
        else if (bt < 0)
            top[k] = shifted(ft, frontShift);
        else
            top[k] = std::min(shifted(ft, frontShift), shifted(bt, backShift));
        if (fb < 0 && bb < 0)
            bottom[k] = -1;
        else if (fb < 0)
            bottom[k] = shifted(bb, backShift);
        else if (bb < 0)
            bottom[k] = shifted(fb, frontShift);
        else
            bottom[k] = std::max(shifted(fb, frontShift), shifted(bb, backShift));
    }
}

void COutlineDetector::DrawLinear(std::vector<int64_t>& v, const Mrl::tagPOINT& p1, const Mrl::tagPOINT& p2,
                                  bool keepSmaller) {
    auto put = [&](int64_t x, int64_t y) {
        if (x < 0 || x >= static_cast<int64_t>(v.size()))
            return;
        int64_t& c = v[size_t(x)];
        if (c == -1 || (keepSmaller ? y < c : y > c))
            c = y;
    };
    if (p1.x == p2.x) {
        put(p1.x, std::min(p1.y, p2.y));
        return;
    }
    const int64_t step = p2.x > p1.x ? 1 : -1;
    const __int128 dy = static_cast<__int128>(p2.y) - p1.y, dx = static_cast<__int128>(p2.x) - p1.x;
    for (int64_t x = p1.x;; x += step) {
        put(x, static_cast<int64_t>(p1.y + dy * (x - p1.x) / dx));
        if (x == p2.x)
            break;
    }
}

bool COutlineDetector::MakeConvex(std::vector<int64_t>& top, std::vector<int64_t>& bottom,
                                  const COutlineDetector& front, const COutlineDetector&) {
    const long width = front.width();
    int64_t last = -1;
    for (int64_t v : top)
        last = std::max(last, v);
    for (int64_t v : bottom)
        last = std::max(last, v);
    // The outline image is as high as the deepest line. The frame detector keeps lines in 16 bits: an
    // outline reaching beyond them would come back wrong, so it is refused.
    if (width <= 0 || last < 0 || last > INT16_MAX)
        return false;
    const long height = long(last) + 1, sync = (width + 7) / 8;
    CImg outline;
    if (!outline.createImg(width, height, sync, 1, 1, Mrl::PIXEL_ORDER, front.m_info.lXResolution,
                           front.m_info.lYResolution) ||
        outline.isNull())
        return false;
    unsigned char* bits = outline.getImage();
    std::memset(bits, 0xFF, static_cast<size_t>(sync) * static_cast<size_t>(height));
    for (long x = 0; x < width && x < long(top.size()) && x < long(bottom.size()); ++x) {
        if (top[size_t(x)] < 0 || bottom[size_t(x)] < 0)
            continue;
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (x & 7));
        for (int64_t y = top[size_t(x)]; y <= bottom[size_t(x)]; ++y)
            bits[y * sync + x / 8] &= static_cast<unsigned char>(~mask);
    }
    tagDETOUTLINEINFO record{};
    record.dwSize = sizeof record;
    record.dwEraseLen1 = 2000;
    record.dwEraseLen2 = 2000;
    if (DetectOutline(reinterpret_cast<tagMRLIMAGEINFO*>(static_cast<Mrl::tagIMAGEINFO*>(outline)), &record) != 0) {
        ReleaseOutline(&record);
        return false;
    }
    std::fill(top.begin(), top.end(), -1);
    std::fill(bottom.begin(), bottom.end(), -1);
    const std::pair<const Mrl::tagPOINT*, int64_t> lists[2] = {{record.pLeft, record.lLeftCount},
                                                                {record.pRight, record.lRightCount}};
    for (const auto& [points, count] : lists) {
        if (points == nullptr)
            continue;
        for (int64_t i = 0; i + 1 < count; ++i) {
            DrawLinear(top, points[i], points[i + 1], true);
            DrawLinear(bottom, points[i], points[i + 1], false);
        }
    }
    if (lists[0].first != nullptr && lists[1].first != nullptr && lists[0].second > 0 && lists[1].second > 0) {
        DrawLinear(top, lists[0].first[0], lists[1].first[0], true);
        DrawLinear(bottom, lists[0].first[lists[0].second - 1], lists[1].first[lists[1].second - 1], false);
    }
    ReleaseOutline(&record);
    return true;
}

bool COutlineDetector::CalcSlantAndSize(COutlineDetector& front, COutlineDetector& back, long spare, long offset,
                                        CDetectInfo& info) {
    if (front.m_done)
        return true;
    std::vector<int64_t> top, bottom;
    CombineFrontBackPos(top, bottom, front, back, spare, offset);
    if (!MakeConvex(top, bottom, front, back) || !info.setPoints(top, bottom))
        return false;
    Mrl::tagIMAGEINFO image = front.m_info;
    image.lYResolution = mulDiv(image.lYResolution, front.m_numerator, front.m_denominator);
    tagDETECTSLANTSIZEEX_FRAME record{};
    record.basic.dwSize = sizeof record;
    record.basic.dwType = 10;
    record.basic.dwResultFlags = 7;
    record.dwMode = 33;
    // The profiles are as long as the first strip was wide; a later strip of another width does
    // not make them longer.
    record.dwCount = static_cast<uint32_t>(std::clamp<long>(image.lWidth, 0, static_cast<long>(top.size())));
    record.pTop = top.data();
    record.pBottom = bottom.data();
    auto* description = reinterpret_cast<tagMRLIMAGEINFO*>(&image);
    record.basic.dwPhase = 0;
    bool ok = DetectSlantAndSizeEx(description, &record.basic) == 0;
    if (ok) {
        record.basic.dwPhase = 6;
        ok = DetectSlantAndSizeEx(description, &record.basic) == 0;
    }
    if (ok && front.m_result && back.m_result) {
        for (COutlineDetector* d : {&front, &back})
            std::memcpy(reinterpret_cast<char*>(d->m_result.get()) + 4, reinterpret_cast<const char*>(&record) + 4,
                        sizeof(tagDETECTSLANTSIZEEXBASIC) - 4);
    } else {
        ok = false;
    }
    record.basic.dwPhase = 4;
    DetectSlantAndSizeEx(description, &record.basic);
    return ok;
}

bool COutlineDetector::GetSlantAndSize(tagDETECTSLANTSIZEEXBASIC& out, COutlineDetector& front,
                                       COutlineDetector& back, long spare, long offset, bool calculate,
                                       CDetectInfo& info) {
    info.setOffset(offset);
    if (calculate) {
        if (!CalcSlantAndSize(front, back, spare, mulDiv(offset, m_numerator, m_denominator), info) || !front.m_result)
            return false;
        out = *front.m_result;
        return true;
    }
    if (!back.m_result)
        return false;
    out = *back.m_result;
    return true;
}

// The step.

long CDetectOutlineDuplex::setInfoFirst(CImg&, void* info) {
    if (info == nullptr) {
        MrlLogger::writeLog("CDetectOutlineDuplex::setInfo() lpInfo = NULL.");
        return RTN_PAR;
    }
    tagDETECT4POINTSDUPLEXINFO record;
    std::memcpy(&record, info, sizeof record);
    if (record.ulSize != sizeof record) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo size error.");
        return RTN_PAR;
    }
    if (record.pFront == nullptr || record.pBack == nullptr) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo front or back = NULL.");
        return RTN_PAR;
    }
    if (record.pFront->ulSize != sizeof(tagDETECT4POINTSINFO) || record.pBack->ulSize != sizeof(tagDETECT4POINTSINFO)) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo front or back size error.");
        return RTN_PAR;
    }
    m_info = record;
    return RTN_OK;
}

long CDetectOutlineDuplex::setInfoLast(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    tagDETECT4POINTSDUPLEXINFO record;
    std::memcpy(&record, info, sizeof record);
    if (record.ulSize != sizeof record || record.pFront == nullptr || record.pBack == nullptr ||
        record.pFront->ulSize != sizeof(tagDETECT4POINTSINFO) || record.pBack->ulSize != sizeof(tagDETECT4POINTSINFO))
        return RTN_PAR;
    if (m_info.pFront == nullptr || m_info.pBack == nullptr)
        return RTN_SEQ;
    refreshSizeAndMargins(record, m_info);
    m_info.pBackImage = record.pBackImage;
    return RTN_OK;
}

long CDetectOutlineDuplex::start() {
    m_front.reset(new (std::nothrow) COutlineDetector(1, 1));
    m_back.reset(new (std::nothrow) COutlineDetector(1, 1));
    m_detectInfo.clear();
    if (!m_front || !m_back) {
        m_front.reset();
        m_back.reset();
        return RTN_MEMORY;
    }
    const long r = m_front->DetectStart();
    return r != RTN_OK ? r : m_back->DetectStart();
}

long CDetectOutlineDuplex::IPFirst(CImg& image) {
    const long r = start();
    return r != RTN_OK ? r : IPMiddle(image);
}

long CDetectOutlineDuplex::IPMiddle(CImg& image) {
    if (!m_front || !m_back)
        return RTN_SEQ;
    long r = m_front->DetectProc(image);
    if (r == RTN_OK && m_info.pBackImage != nullptr)
        r = m_back->DetectProc(*m_info.pBackImage);
    return r;
}

long CDetectOutlineDuplex::IPLast(CImg& image) {
    const long r = IPMiddle(image);
    return r != RTN_OK ? r : IPTerm();
}

long CDetectOutlineDuplex::IP(CImg& image) {
    long r = start();
    if (r == RTN_OK)
        r = IPMiddle(image);
    return r != RTN_OK ? r : IPTerm();
}

long CDetectOutlineDuplex::IPTerm() {
    if (!m_front || !m_back || m_info.pFront == nullptr || m_info.pBack == nullptr)
        return RTN_SEQ;
    const long yShift = std::min(m_info.lOffset, 0L);
    tagDETECTSLANTSIZEEXBASIC r{};
    if (!m_front->GetSlantAndSize(r, *m_front, *m_back, 0, m_info.lOffset, true, m_detectInfo))
        return RTN_PAR;
    tagDETECT4POINTSINFO front = *m_info.pFront;
    takeCorners(front, r, yShift, false, 0);
    if (!m_front->GetSlantAndSize(r, *m_front, *m_back, 0, m_info.lOffset, false, m_detectInfo))
        return RTN_PAR;
    tagDETECT4POINTSINFO back = *m_info.pBack;
    takeCorners(back, r, yShift, true, m_back->width());
    *m_info.pFront = front;
    *m_info.pBack = back;
    m_front.reset();
    m_back.reset();
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
