#pragma once
// Bilevel 3 by 3 pattern filters (notches, bumps, holes, dots, links and gaps, or graded erosion
// and dilation) over 1-bit images, whole or in strips, and the removal of isolated specks.
#include "MrlIp/MrlIp.h"

struct tagBINFILTERINFO {
    uint32_t dwSize; // 32
    uint32_t dwMode;
    int64_t lLines;
    void* hFilter;
    void* hFilter2;
};
static_assert(sizeof(tagBINFILTERINFO) == 32 && offsetof(tagBINFILTERINFO, hFilter2) == 24);

struct tagERASEDOTINFO {
    uint32_t dwSize; // at least 16
    uint32_t dwZeroIsWhite;
    void* hEraseDot;
};
static_assert(sizeof(tagERASEDOTINFO) == 16);

extern "C" {
MRLIP_API int32_t BinFilterStart(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info);
MRLIP_API int32_t BinFilterCont(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info);
MRLIP_API int32_t BinFilterEnd(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info);
MRLIP_API void ReleaseBinFilterHandle(tagBINFILTERINFO* info);
MRLIP_API int32_t BinFilter(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFILTERINFO* info);

MRLIP_API void* CreateEraseDotHandle(tagERASEDOTINFO* info);
MRLIP_API void ReleaseEraseDotHandle(tagERASEDOTINFO* info);
MRLIP_API int64_t EraseDot(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info);
MRLIP_API int64_t EraseDotStart(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info);
MRLIP_API int64_t EraseDotCont(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info);
MRLIP_API int64_t EraseDotEnd(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagERASEDOTINFO* info);
}

namespace Mrl::detail {

// The 512-entry toggle table of a pattern-filter mode (graded form when bit 0x1000 is set).
void binFilterTable(uint32_t mode, unsigned char* table);
// Erases the specks of one polarity in a packed 1-bit image in place.
void eraseDotInBitData(unsigned char* pixels, long width, long height, long sync, bool zeroIsWhite);

} // namespace Mrl::detail
