#pragma once
// Helpers over in-memory bitmaps (Utility/Bitmap.h); each takes the bitmap's information header.

#include "Utility/Bitmap.h"

#include <cstdint>

class DIB {
public:
    virtual ~DIB() = default;

    static uint8_t* FindDIBBits(BITMAPINFOHEADER* bitmap);
    static uint32_t PaletteSize(const BITMAPINFOHEADER* bitmap);
    static uint32_t DIBNumColors(const BITMAPINFOHEADER* bitmap);
    static uint32_t BytesPerLine(const BITMAPINFOHEADER* bitmap);
    static int32_t GetWidth(const BITMAPINFOHEADER* bitmap) { return bitmap->biWidth; }
    static int32_t GetHeight(const BITMAPINFOHEADER* bitmap) { return bitmap->biHeight; }
    static uint64_t SizeOfDIB(const BITMAPINFOHEADER* bitmap);
    // New copies that the caller frees with delete[].
    static BITMAPINFOHEADER* CopyDIB(const BITMAPINFOHEADER* bitmap);
    // The header, the palette and the bottom `rows` rows.
    static BITMAPINFOHEADER* GetCodelineDIB(const BITMAPINFOHEADER* bitmap, int32_t rows);
    // An 8-bit white image at 200 dots per inch with a grey ramp palette.
    static BITMAPINFOHEADER* CreateGrayscaleDIB(int32_t width, int32_t height);
    // y counts from the top row, which is the last row in memory.
    static void SetMonoDIBPixel(uint8_t* bits, int32_t width, int32_t height, int32_t x, int32_t y, bool black);
    static bool ConvertTwoGrayLevelDibTo256Levels(BITMAPINFOHEADER* bitmap);
};
