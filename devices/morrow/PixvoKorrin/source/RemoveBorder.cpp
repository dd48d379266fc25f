// The border removal step over MrlIp's mask.
#include "PixvoKorrin/RemoveBorder.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

// Lines of a driver's list are doubled without overflowing: a nonsense point stays a nonsense point.
int64_t twice(int64_t y) { return static_cast<int64_t>(static_cast<uint64_t>(y) * 2u); }

void copyDoubled(const void* list, EdgeList& out) {
    out.clear();
    if (list == nullptr)
        return;
    out = *static_cast<const EdgeList*>(list);
    for (auto& p : out)
        p.y = twice(p.y);
}

} // namespace

long CRemoveBorder::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    tagREMOVEBORDERPARAM param;
    std::memcpy(&param, info, sizeof param);
    if (param.ulSize != sizeof param)
        return RTN_PAR;
    m_param = param;
    return RTN_OK;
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

long CRemoveBorder::Mask(CImg& image, tagDETOUTLINEINFO& record) {
    const __int128 micrometres = -__int128(record.lMaskMargin) * image.getYResolution();
    if (micrometres >= 25400 && record.lLeftCount > 0 && record.pLeft != nullptr) {
        const __int128 lines = micrometres / 25400;
        const long m = lines > __int128(1) << 62 ? long(1) << 62 : static_cast<long>(lines);
        const long top = record.pLeft[0].y, bottom = record.pLeft[record.lLeftCount - 1].y;
        if (bottom - top > m) {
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
    copyDoubled(m_param.pLeftEdge, m_left);
    copyDoubled(m_param.pRightEdge, m_right);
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
