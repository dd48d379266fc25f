#pragma once
// The image description every MrlIp function takes, the library-wide result codes, the last error
// and the processor-feature query.
#include <cstddef>
#include <cstdint>

#define MRLIP_API __attribute__((visibility("default")))

// 104 bytes, as the plain functions see it.
struct tagMRLIMAGEINFO {
    uint64_t dwSize;
    unsigned char* lpImage;
    int64_t lXpos;
    int64_t lYpos;
    int64_t lWidth;
    int64_t lHeight;
    int64_t lSync;
    uint64_t tImageSize;
    int64_t lBps;
    int64_t lSpp;
    uint32_t dwRGBOrder;
    uint32_t dwReserved;
    int64_t lXResolution;
    int64_t lYResolution;
};
static_assert(sizeof(tagMRLIMAGEINFO) == 104);
static_assert(offsetof(tagMRLIMAGEINFO, dwRGBOrder) == 80 && offsetof(tagMRLIMAGEINFO, lXResolution) == 88);

namespace Mrl {

// The same 104 bytes as the containers and the chain see them.
struct tagIMAGEINFO {
    unsigned long dwSize;
    unsigned char* lpImage;
    long lXpos;
    long lYpos;
    long lWidth;
    long lHeight;
    long lSync;
    unsigned long tImageSize;
    long lBps;
    long lSpp;
    unsigned long ulRGBOrder;
    long lXResolution;
    long lYResolution;
};
static_assert(sizeof(tagIMAGEINFO) == 104);
static_assert(offsetof(tagIMAGEINFO, ulRGBOrder) == 80 && offsetof(tagIMAGEINFO, lYResolution) == 96);

// Layout codes.
enum : unsigned long { PIXEL_ORDER = 0, PLANE_ORDER = 1, JPEG_STREAM = 3 };

// Result codes across the library.
enum : int32_t {
    MRL_OK = 0,
    MRL_FAIL = -1,
    MRL_NOMEM = 8,
    MRL_INVALID_DATA = 13,
    MRL_OUTOFMEMORY = 14,
    MRL_INVALID_PARAM = 87,
    MRL_NOT_IMPLEMENTED = 120,
};
constexpr int32_t MRL_E_NOTSUPPORTED = int32_t(0x80000001u);
constexpr int32_t MRL_E_NOMEMORY = int32_t(0x80000002u);
constexpr int32_t MRL_E_INVALIDARG = int32_t(0x80000003u);
constexpr int32_t MRL_E_NORESULT = int32_t(0x80000008u);

} // namespace Mrl

extern "C" {
MRLIP_API int32_t IpGetLastError();
MRLIP_API void IpSetLastError(int32_t code);
MRLIP_API bool IsSSE2FeatureAvailable();
MRLIP_API bool IsMMXFeatureAvailable();
MRLIP_API int save_bmp(const char* path, const unsigned char* pixels, long width, long height, long xdpi,
                       long ydpi, int bitsPerPixel, long sync);
}
