#pragma once
// The outside PDF and OCR engine's ten functions, as the pipeline calls them by name.

#include <cstdint>

extern "C" {

// One page in memory: pixel address, row length in bytes, size, resolution and pixel kind
// (0x88 three samples BGR, 8 grey, 0x21 one bit), then zeros.
struct VontacImage {
    unsigned char* pixels;
    std::int32_t rowBytes;
    std::int32_t width;
    std::int32_t height;
    std::int32_t xdpi;
    std::int32_t ydpi;
    std::int32_t kind;
    std::uint8_t reserved[12];
};

typedef int (*VONTAC_changepath_fn)(const char* folder);
typedef int (*VONTAC_exmodeset_fn)(int mode, unsigned int language, unsigned int variant);
typedef int (*VONTAC_exopen_fn)(const char* path, int flags, int reserved);
typedef int (*VONTAC_setoutputmem_fn)(char* buffer, int size);
typedef int (*VONTAC_submodeset_fn)(int number, void* record);
typedef int (*VONTAC_PDFcreator_fn)(const char* creator, const char* producer);
typedef int (*VONTAC_PDFpassword_fn)(int level, int permissions, const char* owner, const char* user);
typedef int (*VONTAC_spmake_fn)(const VontacImage* image, int reserved);
typedef int (*VONTAC_addimage_fn)(const char* path);
typedef int (*VONTAC_exclose_fn)(void* result);

} // extern "C"

static_assert(sizeof(VontacImage) == 48, "the engine's image record is 48 bytes");

namespace vontac {
constexpr int kKindBgr = 0x88;
constexpr int kKindGrey = 8;
constexpr int kKindBit = 0x21;
constexpr int kPdfMode = 150, kType0Mode = 0, kJpegMode = 50, kIprocMode = 99;
} // namespace vontac
