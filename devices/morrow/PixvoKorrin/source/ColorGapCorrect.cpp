// The colour-gap step: drives MrlIp's corrector over the page or its strips and makes room for the
// lines it holds back at the last strip.
#include "PixvoKorrin/ColorGapCorrect.h"

#include "MrlIp/ColorGap.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo {

namespace {

// Thresholds by vertical resolution for whole pages (the record size first).
const int32_t kGap150[14] = {56, 104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96};
const int32_t kGap200[14] = {56, 96, 136, 144, 88, 64, 136, 144, 80, 56, 144, 160, 64, 96};
const int32_t kGap300[14] = {56, 84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92};
const int32_t kGap600[14] = {56, 84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92};

const int32_t* gapTable(long resolution) {
    switch (resolution) {
    case 150:
    case 400: return kGap150;
    case 200: return kGap200;
    case 300: return kGap300;
    case 600: return kGap600;
    default: return nullptr;
    }
}

bool pixelColour(const CImg& image) { return image.getSpp() == 3 && image.getRGBOrder() == Mrl::PIXEL_ORDER; }
bool empty(CImg& image) { return image.isNull() || image.getHeight() <= 0; }

tagMRLIMAGEINFO* desc(Mrl::tagIMAGEINFO* info) { return reinterpret_cast<tagMRLIMAGEINFO*>(info); }

} // namespace

CColorGapCorrect::~CColorGapCorrect() { releaseHandle(); }

void CColorGapCorrect::releaseHandle() {
    if (m_hHandle == nullptr)
        return;
    COLORGAPINFO record{};
    record.dwSize = sizeof record;
    record.hHandle = m_hHandle;
    ReleaseColorGapHandle(&record);
    m_hHandle = nullptr;
}

long CColorGapCorrect::setInfo(CImg&, void* info) {
    MRT4::tagCOLORGAPCORRECTINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    m_info.bRotate180 = record.bRotate180;
    m_held = {};
    return RTN_OK;
}

long CColorGapCorrect::IP(CImg& page) {
    releaseHandle();
    if (!pixelColour(page) && !empty(page))
        return RTN_NOT_SUPPORTED;
    COLORGAPINFO record{};
    record.dwSize = sizeof record;
    record.bLast = 1;
    record.pGapParam = const_cast<int32_t*>(gapTable(page.getYResolution()));
    record.dwLightOrder = static_cast<uint32_t>(m_info.bRotate180);
    const int32_t r = ColorGapCorrect(desc(page), desc(page), &record);
    m_hHandle = record.hHandle;
    return r != 0 ? RTN_PAR : RTN_OK;
}

long CColorGapCorrect::IPFirst(CImg& strip) {
    releaseHandle();
    return CorrectColorGap(strip, false);
}

long CColorGapCorrect::IPMiddle(CImg& strip) { return CorrectColorGap(strip, false); }

long CColorGapCorrect::IPLast(CImg& strip) { return CorrectColorGap(strip, true); }

long CColorGapCorrect::CorrectColorGap(CImg& strip, bool last) {
    const bool none = empty(strip);
    if (!pixelColour(strip) && !(last && none))
        return RTN_NOT_SUPPORTED;
    Mrl::tagIMAGEINFO target = *static_cast<Mrl::tagIMAGEINFO*>(strip);
    CImg room;
    if (last) {
        const long height = (none ? 0 : strip.getHeight()) + m_held.lHeight;
        if (!room.createImg(m_held.lWidth, height, m_held.lBps, m_held.lSpp, m_held.ulRGBOrder,
                            m_held.lXResolution, m_held.lYResolution))
            return m_held.lWidth > 0 && height > 0 ? RTN_MEMORY : RTN_PAR;
        if (room.isNull())
            return RTN_MEMORY;
        target = *static_cast<Mrl::tagIMAGEINFO*>(room);
    }
    COLORGAPINFO record{};
    record.dwSize = sizeof record;
    record.bLast = last ? 1 : 0;
    record.lHoldLines = m_held.lHeight;
    record.hHandle = m_hHandle;
    record.dwLightOrder = static_cast<uint32_t>(m_info.bRotate180);
    Mrl::tagIMAGEINFO source = *static_cast<Mrl::tagIMAGEINFO*>(strip);
    if (none)
        source.lHeight = 0;
    const int32_t r = ColorGapCorrect(desc(&target), desc(&source), &record);
    m_hHandle = record.hHandle;
    m_held.lHeight = record.lHoldLines;
    if (!none) {
        m_held.lWidth = strip.getWidth();
        m_held.lBps = strip.getBps();
        m_held.lSpp = strip.getSpp();
        m_held.ulRGBOrder = strip.getRGBOrder();
        m_held.lXResolution = strip.getXResolution();
        m_held.lYResolution = strip.getYResolution();
    }
    if (r != 0)
        return RTN_PAR;
    if (target.lHeight <= 0) {
        // Nothing came out of this strip yet: passed on raw, its lines would reach the page twice.
        strip.deleteImg();
    } else if (last || target.lHeight != strip.getHeight()) {
        CImg out;
        if (!out.createImg(target.lXpos, target.lYpos, target.lWidth, target.lHeight, target.lSync, target.lBps,
                           target.lSpp, target.ulRGBOrder, target.lXResolution, target.lYResolution))
            return RTN_PAR;
        if (out.isNull())
            return RTN_MEMORY;
        std::memcpy(out.getImage(), target.lpImage, out.getImageSize());
        strip.attachImg(out);
    }
    return RTN_OK;
}

} // namespace Mrl::Pixvo
