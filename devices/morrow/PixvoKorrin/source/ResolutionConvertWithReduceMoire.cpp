// Resolution conversion over MrlIp's moiré reduction, with the flush of the held lines.
#include "PixvoKorrin/ResolutionConvertWithReduceMoire.h"

#include "PixvoKorrin/ResolutionConvert.h"
#include "StepRecord.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

tagMRLIMAGEINFO describe(CImg& image) {
    tagMRLIMAGEINFO d;
    std::memcpy(&d, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof d);
    d.dwSize = sizeof d;
    return d;
}

long resultOf(int32_t r) { return r == 0 ? RTN_OK : r == -5 ? RTN_STATE : r == -2 ? RTN_MEMORY : RTN_PAR; }

} // namespace

CResolutionConvertWithReduceMoire::~CResolutionConvertWithReduceMoire() {
    if (m_info.dwSize == 0)
        m_info.dwSize = sizeof m_info;
    release();
}

void CResolutionConvertWithReduceMoire::release() {
    m_info.dwType = 4;
    ReduceMoire(nullptr, nullptr, &m_info);
}

void CResolutionConvertWithReduceMoire::keepKind(const CImg& image) {
    m_lSpp = image.getSpp();
    m_lBps = image.getBps();
}

long CResolutionConvertWithReduceMoire::setInfo(CImg&, void* info) {
    tagRESOLUTIONCONVERTINFO r;
    if (!readRecord(info, r))
        return RTN_PAR;
    if (m_info.dwSize == sizeof m_info)
        release();
    m_info = {};
    m_info.dwSize = sizeof m_info;
    m_info.dwType = 0;
    m_info.lDstXResolution = r.lOutXResolution;
    m_info.lDstYResolution = r.lOutYResolution;
    m_info.lDstWidth = r.lOutWidth;
    m_info.lDstHeight = r.lOutHeight;
    m_info.lSrcXResolution = r.lInXResolution;
    m_info.lSrcYResolution = r.lInYResolution;
    m_info.lSrcWidth = r.lInWidth;
    m_info.lSrcHeight = r.lInHeight;
    // A pair of resolutions without a kernel leaves no handle; the conversion then reports it. So do
    // sizes beyond the filter's 32-bit spread tables (output times input count below 2^31).
    auto fits = [](long out, long in) {
        return out > 0 && in > 0 && out <= kMaxPageSide && in <= kMaxPageSide && out * in <= INT32_MAX;
    };
    if (fits(m_info.lDstWidth, m_info.lSrcWidth) && fits(m_info.lDstHeight, m_info.lSrcHeight))
        ReduceMoire(nullptr, nullptr, &m_info);
    return RTN_OK;
}

long CResolutionConvertWithReduceMoire::ResolutionConvertWithReduceMoire(CImg& image) {
    if (image.isNull())
        return RTN_OK;
    if (image.getBps() != 8 || (image.getSpp() == 3 && image.getRGBOrder() != Mrl::PIXEL_ORDER))
        return RTN_NOT_SUPPORTED;
    if (image.getXResolution() == m_info.lDstXResolution && image.getYResolution() == m_info.lDstYResolution)
        return RTN_OK;
    if (m_info.lSrcHeight <= 0 || m_info.lDstWidth <= 0 || m_info.lDstHeight < 0)
        return RTN_PAR;
    const long spp = image.getSpp();
    const __int128 lines = static_cast<__int128>(m_info.lDstHeight) * image.getHeight() / m_info.lSrcHeight + 5;
    if (lines > (1L << 30) || m_info.lDstWidth > (1L << 30))
        return RTN_MEMORY;
    CImg destination;
    if (!destination.createImg(m_info.lDstWidth, static_cast<long>(lines), (m_info.lDstWidth * 8 * spp + 7) / 8, 8,
                               spp, Mrl::PIXEL_ORDER, m_info.lDstXResolution, m_info.lDstYResolution))
        return RTN_PAR;
    if (destination.isNull())
        return RTN_MEMORY;
    tagMRLIMAGEINFO dst = describe(destination), src = describe(image);
    if (const int32_t r = ReduceMoire(&dst, &src, &m_info); r != 0)
        return resultOf(r);
    const long made = dst.lHeight > 0 ? std::min<long>(dst.lHeight, destination.getHeight()) : 0;
    CImg result;
    if (made <= 0 || !result.createImg(destination.getWidth(), made, destination.getSync(), 8, spp, Mrl::PIXEL_ORDER,
                                       destination.getXResolution(), destination.getYResolution())) {
        image.deleteImg();
        return made <= 0 ? RTN_OK : RTN_STATE;
    }
    if (result.isNull())
        return RTN_MEMORY;
    std::memcpy(result.getImage(), destination.getImage(), result.getImageSize());
    image.attachImg(result);
    return RTN_OK;
}

long CResolutionConvertWithReduceMoire::IP(CImg& page) {
    keepKind(page);
    m_info.dwType = 5;
    const long r = ResolutionConvertWithReduceMoire(page);
    release();
    return r;
}

long CResolutionConvertWithReduceMoire::IPFirst(CImg& strip) {
    keepKind(strip);
    m_info.dwType = 1;
    return ResolutionConvertWithReduceMoire(strip);
}

long CResolutionConvertWithReduceMoire::IPMiddle(CImg& strip) {
    m_info.dwType = 2;
    return ResolutionConvertWithReduceMoire(strip);
}

long CResolutionConvertWithReduceMoire::IPLast(CImg& strip) {
    m_info.dwType = 2;
    long r = ResolutionConvertWithReduceMoire(strip);
    if (r == RTN_OK && m_info.lHoldLines > 0) {
        // Zero lines past the page drive the held lines out.
        CImg flush;
        if (!flush.createImg(m_info.lSrcWidth, m_info.lHoldLines, m_lBps, m_lSpp, Mrl::PIXEL_ORDER,
                             m_info.lSrcXResolution, m_info.lSrcYResolution)) {
            r = RTN_PAR;
        } else if (flush.isNull()) {
            r = RTN_MEMORY;
        } else {
            m_info.dwType = 3;
            r = ResolutionConvertWithReduceMoire(flush);
            if (r == RTN_OK && !strip.appendImg(flush))
                r = RTN_MEMORY;
        }
    }
    release();
    return r;
}

} // namespace Mrl::Pixvo::MRT4
