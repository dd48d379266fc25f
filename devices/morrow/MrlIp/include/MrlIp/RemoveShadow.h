#pragma once
// Removal of the shadow band that a sheet's edge casts on the background next to it, painted over
// with the image content just outside it.
#include "MrlIp/MrlIp.h"

#include <vector>

struct tagREMOVE_SHADOW_INFO {
    uint32_t dwSize; // at least 8; 32 for the full form
    uint32_t dwReserved;
    int32_t lMaxShadowWidth;  // µm, 850 when not above 0
    int32_t lMaxEdgeDistance; // µm, 500 when not above 0
    int32_t lThreshold;       // per sample, 15 when not above 0
    uint32_t dwFront;
    int32_t lLine;
    int32_t lTolerance; // µm, 2000 when 0 or not read
};
static_assert(sizeof(tagREMOVE_SHADOW_INFO) == 32 && offsetof(tagREMOVE_SHADOW_INFO, lLine) == 24);

extern "C" {
MRLIP_API int32_t RemoveShadow(tagMRLIMAGEINFO* image, tagREMOVE_SHADOW_INFO* info);
}

namespace Mrl::detail {

// The distances one call works with, from the record and the image's resolutions.
struct ShadowMeasures {
    long a, W, G, K, window, offset, margin;
};
ShadowMeasures shadowMeasures(const tagREMOVE_SHADOW_INFO& info, long xResolution, long yResolution);

// The line routines over per-column line arrays.
void shadowDecideLine(int64_t* v, long count, long start, long tolerance);
void shadowCorrectLine(int64_t* v, const int64_t* ref, long count, long start, long step, long margin);

} // namespace Mrl::detail
