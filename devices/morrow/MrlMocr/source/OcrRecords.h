#pragma once
// The records the OCR decoders exchange with the recognisers they load at run time: the image and
// rectangle to read, the result area, the layout of the result written into it, and the functions
// of the recognition engine "Glyvon" and of the outside recognition module "ivra".

#include <cstddef>
#include <cstdint>

// The image and rectangle records, as the engine declares them.
#include "Vodra.h"

extern "C" {

// The result area: the buffer, the bytes the recogniser wrote into it (0 when it does not say)
// and the buffer's size.
struct OCR_AreaInfo {
    uint8_t* buffer;
    uint64_t used;
    uint64_t size;
};

// The recognition engine's functions that the decoder binds.
typedef int (*VODRA_DIC_READ_BASE)(const char* path, DicObject** dictionary);
typedef int (*VODRA_DIC_TERM)(DicObject** dictionary);
typedef int (*VODRA_DIC_SET_REC_CODE)(VodraHandle* handle, const uint16_t* codes, int count);
typedef int (*VODRA_DIC_SET_ALL_REC_CODE)(VodraHandle* handle);
typedef int (*VODRA_DIC_GET_REC_CODE)(VodraHandle* handle, uint16_t** table);
typedef VodraHandle* (*VODRA_INIT)(DicObject* dictionary);
typedef int (*VODRA_TERM)(VodraHandle* handle);
typedef int (*VODRA_RECOGNITION)(VodraHandle* handle, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                 void* buffer, uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode,
                                 void (*callback)(int x, int y, int width, int height));

// The outside recognition module's functions, as the fallback decoder calls them.
typedef int (*IVRA_DIC_INIT_BASE)(int dicId);
typedef int (*IVRA_DIC_TERM)(int dicId);
typedef int (*IVRA_DIC_READ_BASE)(const char* path, int dicId);
typedef int (*IVRA_DIC_NUM)(int dicId);
typedef int (*IVRA_DIC_CODE)(int index, int dicId);
typedef int (*IVRA_DIC_SET_REC_CODE)(const uint16_t* codes, int count, int dicId);
typedef int (*IVRA_DIC_ADD_REC_CODE)(uint16_t code, int dicId);
typedef int (*IVRA_DIC_SET_ALL_REC_CODE)(int dicId);
typedef int (*IVRA_DIC_DELETE_REC_CODE)(uint16_t code, int dicId);
typedef int (*IVRA_DIC_GET_REC_CODE)(uint16_t** table, int dicId);
typedef int (*IVRA_INIT)(const OCR_ImageInfo* image);
typedef int (*IVRA_TERM)();
typedef int (*IVRA_RECOGNITION)(const OCR_RectInfo* rect, OCR_AreaInfo* area, int direction, uint16_t mode,
                                void* callback, int dicId);

} // extern "C"

static_assert(sizeof(OCR_ImageInfo) == 24 && offsetof(OCR_ImageInfo, row_bytes) == 8 &&
              offsetof(OCR_ImageInfo, resolution) == 20);
static_assert(sizeof(OCR_RectInfo) == 16);
static_assert(sizeof(OCR_AreaInfo) == 24 && offsetof(OCR_AreaInfo, used) == 8 && offsetof(OCR_AreaInfo, size) == 16);

// The result layout (little-endian): a 24-byte area header, one 16-byte record per line, then one
// record per character of 24 bytes and 4 bytes per candidate.
namespace ocrof {
constexpr size_t kAreaHeader = 24;
constexpr size_t kLineRecord = 16;
constexpr size_t kCharHeader = 24;
constexpr size_t kCandidate = 4;
// Offsets in the area header.
constexpr size_t kAreaLines = 2;
constexpr size_t kAreaCandidates = 14;
// Offsets in a character record: x, y, width, height.
constexpr size_t kCharX = 0, kCharY = 2, kCharWidth = 4, kCharHeight = 6;
// The code of a blank position.
constexpr uint16_t kBlank = 0x2121;
} // namespace ocrof

// Result codes of the outside module that the decoder tells apart.
enum IvraResult : int {
    IVRA_SUCCESS = 0,
    IVRA_E_NO_INIT = 30101,
    IVRA_NO_CHARACTER = 31689,
    IVRA_INCOMPLETE = 31699,
};
