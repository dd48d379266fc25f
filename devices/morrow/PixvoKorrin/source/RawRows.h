#pragma once
// Checks of a raw image against the rows a step is about to read from it.
#include "MrlIp/Img.h"
#include "MorrowPlatform.h"
#include "PixvoKorrin/IPBase.h"
#include "PageBuffer.h"


namespace Mrl::Pixvo::MRT4::detail {

// The image holds rows rows of at least rowBytes bytes each, lSync apart, inside its buffer.
inline bool holdsRows(const Mrl::Pixvo::CImg& image, long rows, long rowBytes) {
    if (image.isNull() || rows <= 0 || rowBytes < 0 || image.getSync() < rowBytes || image.getSync() <= 0)
        return false;
    unsigned long bytes = 0;
    return !__builtin_mul_overflow(static_cast<unsigned long>(rows), static_cast<unsigned long>(image.getSync()),
                                   &bytes) &&
           bytes <= image.getImageSize();
}

inline Mrl::tagIMAGEINFO& infoOf(Mrl::Pixvo::CImg& image) { return *static_cast<Mrl::tagIMAGEINFO*>(image); }

// A new page that its step fills whole, so it is not cleared first (see pageBuffer).
// 0, 2 when the description is not a valid one, 3 without memory.
inline long freshPage(Mrl::Pixvo::CImg& image, long xpos, long ypos, long width, long height, long sync, long bps,
                      long spp, unsigned long order, long xdpi, long ydpi) {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = sizeof info;
    info.lXpos = xpos;
    info.lYpos = ypos;
    info.lWidth = width;
    info.lHeight = height;
    info.lSync = sync;
    info.lBps = bps;
    info.lSpp = spp;
    info.ulRGBOrder = order;
    info.lXResolution = xdpi;
    info.lYResolution = ydpi;
    info.tImageSize = Mrl::Pixvo::CImg::calcSize(sync, height, spp, order);
    if (!Mrl::Pixvo::CImg::checkInfo(info) || info.tImageSize == 0)
        return RTN_PAR;
    if (info.tImageSize > morrow::kMaxImageBytes)
        return RTN_MEMORY;
    unsigned char* buffer = Mrl::Pixvo::detail::pageBuffer(info.tImageSize);
    if (buffer == nullptr)
        return RTN_MEMORY;
    image.deleteImg();
    info.lpImage = buffer;
    infoOf(image) = info;
    return RTN_OK;
}

// Empties a page whose step made its replacement, keeping a large buffer for the next page.
inline void keepPage(Mrl::Pixvo::CImg& image) {
    Mrl::tagIMAGEINFO& info = infoOf(image);
    if (info.lpImage == nullptr)
        return;
    Mrl::Pixvo::detail::keepPageBuffer(info.lpImage, info.tImageSize);
    info = Mrl::tagIMAGEINFO{};
}

} // namespace Mrl::Pixvo::MRT4::detail
