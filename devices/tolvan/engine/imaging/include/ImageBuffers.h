#pragma once
// Device-independent bitmaps as the image library passes them: one block holding the 40-byte
// information header, the palette and the rows (bottom row first). Buffers handed out come from
// cmnMalloc and are released by the receiver with cmnFree. Also the non-owning view the filters
// work on, the pixel types of the colour conversions and the last-error text of the filters.

#include "cmn_images.h"

#include <atomic>
#include <cstdint>

struct tagRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

struct tagBITMAPINFO {
    tagBITMAPINFOHEADER bmiHeader;
    tagRGBQUAD bmiColors[1];
};

// A rectangle of four signed 32-bit edges; which edge is which depends on the operation.
struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A view of pixels in memory; rows follow memory order.
struct TImageContainer {
    int32_t width;
    int32_t height;
    int32_t stride;        // bytes from one row to the next
    int32_t bytesPerPixel; // 1 grey, 3 blue-green-red, 4 blue-green-red-reserved
    unsigned char* data;   // first byte of the first row in memory
};

struct TColorSpacePixel {
    uint8_t c0;
    uint8_t c1;
    uint8_t c2;
};

// A converted pixel and whether it has been computed (0 not yet, 1 done).
struct TColorSpaceLUTEntry {
    TColorSpacePixel pixel;
    uint8_t computed;
};
static_assert(sizeof(TColorSpaceLUTEntry) == 4, "TColorSpaceLUTEntry layout");

// The last failure of a filter: a constant text, or null before the first failure.
extern std::atomic<const char*> ehErrorMessage;

// Builds a view of an 8-, 24- or 32-bit DIB. Rows are taken width x bytes per pixel apart, as the
// library's own images are packed; a DIB with rows padded to four bytes agrees whenever its rows need
// no padding (the engine's widths are multiples of 8).
bool BitmapInfoToImageContainer(tagBITMAPINFO* dib, TImageContainer* view);
// Writes the last-error text to standard error; the number of characters written.
int ehShowLastError();

namespace tolvan::imaging {

// Header size plus palette: where the pixels of a DIB start for the G4 and binarisation code.
constexpr int kGreyPixelOffset = 40 + 4 * 256;
constexpr int kBitonalPixelOffset = 40 + 4 * 2;

// Row distance of a 1-bit DIB, padded to 32 bits.
inline int BitonalRowBytes(int width) {
    return ((width + 31) / 32) * 4;
}

// Whether a header's size and an 8-bit palette's colours-used field place the pixels where a DIB can
// hold them: headers of 40 to 124 bytes, at most 256 palette entries.
inline bool PixelsPlaceable(const tagBITMAPINFOHEADER& header) {
    return header.biSize >= 40 && header.biSize <= 124 && (header.biBitCount != 8 || header.biClrUsed <= 256);
}

// Sets the last-error text (filters only).
inline void SetLastError(const char* text) {
    ehErrorMessage.store(text, std::memory_order_release);
}

} // namespace tolvan::imaging
