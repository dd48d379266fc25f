#pragma once
// Checks of a caller's image description before its pixels are read.
#include "MrlIp/MrlIp.h"

#include "Internal.h"

namespace Mrl::detail {

// Pixels present, at least one row and column, rows that do not overlap and a buffer that holds
// every row it announces.
inline bool pageReadable(const tagMRLIMAGEINFO* d) {
    if (d == nullptr || d->lpImage == nullptr || d->lWidth < 1 || d->lHeight < 1 || d->lBps < 1 || d->lSpp < 1)
        return false;
    long row = 0;
    if (!minSync(d->lWidth, d->lBps, d->lSpp, d->dwRGBOrder, row) || row < 1 || d->lSync < row)
        return false;
    long lines = d->lHeight, need = 0;
    if (d->dwRGBOrder == PLANE_ORDER && !mul(lines, d->lSpp, lines))
        return false;
    return mul(lines - 1, d->lSync, need) && add(need, row, need) && static_cast<uint64_t>(need) <= d->tImageSize;
}

// One-bit, one-sample pixels in lines long enough for their width.
inline bool bilevelLines(const tagMRLIMAGEINFO& d) {
    return d.lBps == 1 && d.lSpp == 1 && d.lWidth > 0 && d.lSync >= bilevelLineBytes(d.lWidth);
}

} // namespace Mrl::detail
