#pragma once
// Records that cross from the Tolvan engines to the front library, the Tolvan plug-in and the
// application as raw memory. The three sides are built separately, so every layout is checked here.

#include <cstddef>
#include <cstdint>

// One image file of a document (BMP, JPEG, TIFF or PNG); empty when pBuffer is null.
struct _CompressedImage {
    unsigned char* pBuffer;
    uint32_t BufferLen;
};

// A document's images (5 entries, the fifth the multi-page file) or one side's snippets (10 entries).
struct _ImagesStruct {
    uint32_t DocNumber;
    _CompressedImage* Images;
    int64_t SnippetFront; // snippet set: not 0 for the front; image set: 0
};
typedef _ImagesStruct ImagesStruct;

// One attached scanner in an engine's device list: its serial number, NUL-terminated.
struct SKAPI_USB_DEVICE {
    char SerialNumber[11];
};

// Entry counts and the size of the multi-page block of an image set.
constexpr int SKAPI_IMAGE_SET_ENTRIES = 5;
constexpr int SKAPI_SNIPPET_SET_ENTRIES = 10;
constexpr uint32_t SKAPI_MULTIPAGE_BLOCK_SIZE = 2097152;

static_assert(sizeof(void*) == 8, "the engine records are laid out for 64-bit hosts");
static_assert(sizeof(_CompressedImage) == 16 && offsetof(_CompressedImage, pBuffer) == 0 &&
                  offsetof(_CompressedImage, BufferLen) == 8,
              "_CompressedImage layout");
static_assert(sizeof(_ImagesStruct) == 24 && offsetof(_ImagesStruct, DocNumber) == 0 &&
                  offsetof(_ImagesStruct, Images) == 8 && offsetof(_ImagesStruct, SnippetFront) == 16,
              "_ImagesStruct layout");
static_assert(sizeof(SKAPI_USB_DEVICE) == 11, "SKAPI_USB_DEVICE layout");
