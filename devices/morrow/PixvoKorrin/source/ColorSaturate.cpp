// The colour saturation step over MrlIp's background painting.
#include "PixvoKorrin/ColorSaturate.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

long CColorSaturate::ColorSaturate(CImg& image, long operation) {
    if (image.getBps() != 8)
        return RTN_PAR;
    m_record = {};
    m_record.dwSize = sizeof m_record;
    m_record.dwOperation = static_cast<uint32_t>(operation);
    m_record.lReservedLevel = -1;
    m_record.lEdgeThreshold = 15;
    // The region is the whole page: width at bytes 40 and 72, height at 64 and 80.
    m_record.rightTop.x = image.getWidth();
    m_record.leftBottom.y = image.getHeight();
    m_record.rightBottom.x = image.getWidth();
    m_record.rightBottom.y = image.getHeight();
    tagMRLIMAGEINFO page;
    std::memcpy(&page, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof page);
    page.dwSize = sizeof page;
    const uint32_t r = ColorSaturation(&page, &m_record);
    // The step keeps nothing between calls: a working object the operation made is released.
    if (m_record.pHandle != nullptr) {
        tagCOLOR_SATURATION_INFO release = m_record;
        release.dwOperation = 3;
        ColorSaturation(&page, &release);
        m_record.pHandle = nullptr;
    }
    if (r == 0)
        return RTN_OK;
    return r == static_cast<uint32_t>(Mrl::MRL_NOMEM) ? RTN_MEMORY : RTN_PAR;
}

} // namespace Mrl::Pixvo::MRT4
