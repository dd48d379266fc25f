// A rectangle of the page into a new page of the given size.
#include "PixvoKorrin/CutOut.h"

#include "PixvoKorrin/PutImageOnSide.h"
#include "StepRecord.h"

#include <algorithm>
#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

using Wide = __int128;

// The part of one axis that is copied: where it starts in the source, where it goes in the target
// and how long it is.
struct Span {
    long start = 0, place = 0, length = 0;
};

Span span(long srcOffset, long srcLength, long dstOffset, long sourceSize, long targetSize) {
    const Wide cut = dstOffset < 0 ? -Wide(dstOffset) : 0;
    const Wide start = Wide(srcOffset) + cut;
    const Wide place = std::max<Wide>(dstOffset, 0);
    const Wide usable = std::max<Wide>(std::min<Wide>(Wide(srcLength) - cut, Wide(targetSize) - place), 0);
    const Wide inside = std::max<Wide>(std::min<Wide>(srcLength, Wide(sourceSize) - start), 0);
    Span s;
    s.length = static_cast<long>(std::min(usable, inside));
    s.start = s.length > 0 ? static_cast<long>(start) : 0;
    s.place = s.length > 0 ? static_cast<long>(place) : 0;
    return s;
}

} // namespace

long CCutOut::setInfo(CImg&, void* info) {
    tagCUTOUTINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CCutOut::CutOut(CImg& page) {
    if (page.getBps() != 8)
        return RTN_PAR;
    // A rectangle starting before the page cannot be cut; the page stays as it is.
    if (m_info.lSrcXOffset < 0 || m_info.lSrcYOffset < 0)
        return RTN_PAR;
    if (m_info.lDstHeight == 0)
        return RTN_OK;
    const long spp = page.getSpp();
    long sync = 0;
    if (m_info.lDstWidth < 0 || m_info.lDstHeight < 0 || __builtin_mul_overflow(m_info.lDstWidth, spp, &sync))
        return RTN_PAR;
    CImg target;
    if (!target.createImg(m_info.lDstWidth, m_info.lDstHeight, sync, 8, spp, page.getRGBOrder(),
                          page.getXResolution(), page.getYResolution()))
        return RTN_PAR;
    if (target.isNull())
        return RTN_MEMORY;
    if (const long r = CutOutCore(target, page); r != RTN_OK)
        return r;
    page.attachImg(target);
    return RTN_OK;
}

long CCutOut::CutOutCore(CImg& target, const CImg& source) const {
    if (source.getBps() != 8 || source.getRGBOrder() != Mrl::PIXEL_ORDER || source.isNull())
        return RTN_PAR;
    const long spp = source.getSpp();
    const Span x = span(m_info.lSrcXOffset, m_info.lSrcWidth, m_info.lDstXOffset, source.getWidth(), target.getWidth());
    const Span y =
        span(m_info.lSrcYOffset, m_info.lSrcHeight, m_info.lDstYOffset, source.getHeight(), target.getHeight());
    if (auto* painter = dynamic_cast<CPlatenPainter*>(m_info.pShading))
        painter->fixPlatenImage(target, 0, 0, 0, 0);
    if (x.length <= 0 || y.length <= 0)
        return RTN_OK;
    const size_t bytes = static_cast<size_t>(x.length) * static_cast<size_t>(spp);
    for (long row = 0; row < y.length; ++row)
        std::memcpy(target.getImage() + (y.place + row) * target.getSync() + x.place * spp,
                    source.getImage() + (y.start + row) * source.getSync() + x.start * spp, bytes);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
