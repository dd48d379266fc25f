#pragma once
// Binarisation of 8-bit gray (and, for two methods, 24-bit colour) strips into 1-bit images: the
// legacy 20-byte record over the process-wide method objects, the 32-byte record over a method
// object of its own.
#include "MrlIp/MrlIp.h"

struct tagBINFUNCINFO {
    uint32_t dwSize;   // 20 legacy form, 32 handle form
    uint32_t dwMethod;
    int32_t lSliceFirst; // slice level when a page starts (dwLines 0)
    int32_t lSlice;      // slice level carried from strip to strip
    uint32_t dwLines;    // lines already processed in this page
    uint32_t dwReserved;
    void* hFunc;         // handle form only
};
static_assert(sizeof(tagBINFUNCINFO) == 32 && offsetof(tagBINFUNCINFO, dwLines) == 16 &&
              offsetof(tagBINFUNCINFO, hFunc) == 24);

class CBFunc;

extern "C" {
MRLIP_API int32_t BinalizeRectEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* info);
MRLIP_API int32_t BinalizeLineEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* info);
MRLIP_API void* CreateBinalizeHandle(tagBINFUNCINFO* info);
MRLIP_API void ReleaseBinalizeHandle(tagBINFUNCINFO* info);
MRLIP_API int32_t BrightnessToSlicelevel(int32_t brightness);
}

// The process-wide method objects of the legacy form and of BinalizeLineEx, by method number
// (0 to 6; the eighth entry is empty).
MRLIP_API extern CBFunc* BFunc[8];
