#pragma once
// Checks of a raw image against the rows a step is about to read from it.
#include "MrlIp/Img.h"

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

} // namespace Mrl::Pixvo::MRT4::detail
