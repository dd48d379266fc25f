// The duplex offset cut.
#include "PixvoKorrin/CutOffset.h"

#include "RawRows.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

long CCutOffset::setInfo(CImg&, void* info) {
    tagCUTOFFSETINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    m_info = record;
    m_seen = m_passed = 0;
    return RTN_OK;
}

long CCutOffset::keep(CImg& image, long first, long count) {
    const long height = image.getHeight();
    const unsigned long line = image.getImageSize() / static_cast<unsigned long>(height);
    Mrl::tagIMAGEINFO info = *static_cast<Mrl::tagIMAGEINFO*>(image);
    info.lpImage = nullptr;
    info.lHeight = count;
    info.tImageSize = line * static_cast<unsigned long>(count);
    CImg part;
    if (count <= 0 || !part.createImg(info))
        return RTN_PAR;
    if (part.isNull())
        return RTN_MEMORY;
    std::memcpy(part.getImage(), image.getImage() + line * static_cast<unsigned long>(first),
                line * static_cast<unsigned long>(count));
    image.attachImg(part);
    return RTN_OK;
}

long CCutOffset::Cut(CImg& image) {
    const int offset = static_cast<int>(m_info.lOffset & 0xFFFFFFFF);
    if (offset == 0 || image.isNull() || image.getHeight() <= 0)
        return RTN_OK;
    const int side = static_cast<int>(m_info.lSide & 0xFFFFFFFF);
    const bool top = offset > 0 ? side == 1 : side == 0;
    const long h = image.getHeight();
    if (top) {
        const long m = offset > 0 ? long(offset) : -long(offset), s = m_seen;
        long r = RTN_OK;
        if (s + h <= m)
            image.deleteImg();
        else if (s < m)
            r = keep(image, m - s, h - (m - s));
        if (r == RTN_OK)
            m_seen += h;
        return r;
    }
    const long L = m_info.lLength, p = m_passed;
    if (p >= L) {
        image.deleteImg();
        return RTN_OK;
    }
    long kept = h;
    long r = RTN_OK;
    if (p + h > L) {
        kept = L - p;
        r = keep(image, 0, kept);
    }
    if (r == RTN_OK)
        m_passed += kept;
    return r;
}

} // namespace Mrl::Pixvo::MRT4
