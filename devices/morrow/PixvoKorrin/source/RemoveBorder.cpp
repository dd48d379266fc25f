// The border removal step over MrlIp's mask.
#include "PixvoKorrin/RemoveBorder.h"

#include "StepRecord.h"
#include <cstdint>
#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

// A coordinate of a driver's list scaled without overflowing: a nonsense point stays a nonsense point.
int64_t scaled(int64_t v, long num, long den) {
    if (num == den)
        return v;
    const __int128 r = __int128(v) * num / den;
    return r > INT64_MAX ? INT64_MAX : r < INT64_MIN ? INT64_MIN : static_cast<int64_t>(r);
}

void copyScaled(const void* list, EdgeList& out, long xNum, long xDen, long yNum, long yDen) {
    out.clear();
    if (list == nullptr)
        return;
    out = *static_cast<const EdgeList*>(list);
    for (auto& p : out) {
        p.x = scaled(p.x, xNum, xDen);
        p.y = scaled(p.y, yNum, yDen);
    }
}

} // namespace

long CRemoveBorder::setInfo(CImg&, void* info) {
    return readRecord(info, m_param) ? RTN_OK : RTN_PAR;
}

long CRemoveBorder::CalcMargin(long value, long maximum, long minimum, long margin) {
    if (!(minimum < maximum && minimum <= value && value <= maximum && margin > 0))
        return value;
    const __int128 span = __int128(maximum) - minimum + 1;
    if (2 * __int128(margin) >= span)
        return value;
    const __int128 mid = (__int128(minimum) + maximum) / 2;
    return static_cast<long>(mid + (value - mid) * (span - 2 * __int128(margin)) / span);
}

void CRemoveBorder::setScale(long xNum, long xDen, long yNum, long yDen) {
    if (xNum > 0 && xDen > 0) {
        m_xNum = xNum;
        m_xDen = xDen;
    }
    if (yNum > 0 && yDen > 0) {
        m_yNum = yNum;
        m_yDen = yDen;
    }
}

long CRemoveBorder::Mask(CImg& image, tagDETOUTLINEINFO& record) {
    const __int128 micrometres = -__int128(record.lMaskMargin) * image.getYResolution();
    if (micrometres >= 25400 && record.lLeftCount > 0 && record.pLeft != nullptr) {
        const __int128 lines = micrometres / 25400;
        const long m = lines > __int128(1) << 62 ? long(1) << 62 : static_cast<long>(lines);
        const long top = record.pLeft[0].y, bottom = record.pLeft[record.lLeftCount - 1].y;
        if (__int128(bottom) - top > m) {
            for (int64_t i = 0; i < record.lLeftCount; ++i)
                record.pLeft[i].y = CalcMargin(record.pLeft[i].y, bottom, top, m);
            for (int64_t i = 0; record.pRight != nullptr && i < record.lRightCount; ++i)
                record.pRight[i].y = CalcMargin(record.pRight[i].y, bottom, top, m);
        }
    }
    tagMRLIMAGEINFO page;
    std::memcpy(&page, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof page);
    page.dwSize = sizeof page;
    return ImageMask(&page, &record);
}

long CRemoveBorder::RemoveBorder(CImg& image) {
    copyScaled(m_param.pLeftEdge, m_left, m_xNum, m_xDen, m_yNum, m_yDen);
    copyScaled(m_param.pRightEdge, m_right, m_xNum, m_xDen, m_yNum, m_yDen);
    m_mask = {};
    m_mask.dwSize = sizeof m_mask;
    m_mask.bValid = 1;
    m_mask.pLeft = m_left.empty() ? nullptr : m_left.data();
    m_mask.lLeftCount = static_cast<int64_t>(m_left.size());
    m_mask.pRight = m_right.empty() ? nullptr : m_right.data();
    m_mask.lRightCount = static_cast<int64_t>(m_right.size());
    m_mask.lMaskMargin = 0;
    return Mask(image, m_mask) == 0 ? RTN_OK : RTN_PAR;
}

} // namespace Mrl::Pixvo::MRT4
