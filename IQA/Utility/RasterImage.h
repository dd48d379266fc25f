#pragma once
// The library's image layer: decodes a whole image file held in memory (TIFF, JPEG, PNG, GIF or
// BMP) into one in-memory bitmap (Bitmap.h) of 1, 8 or 24 bits per pixel.
// - Bitonal images keep 1 bit and the file's two colours; grey images become 8 bits with a grey
//   ramp palette; palette images whose palette is grey become 8-bit grey, other palette images
//   24-bit colour; 16-bit samples are cut to 8 bits and alpha is dropped.
// - An image that carries no resolution reports 96 dots per inch; one whose stated resolution is
//   no usable number (0 or less, not finite, beyond reason) reports 0, as does a layer without an
//   image: there is no resolution to read.
// - Sizes above the decode limits are refused before any pixel memory is taken.

#include "Utility/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RasterImage {
public:
    // The numbers callers pass as the format of Decode; FormatUnknown tries every format.
    enum Format { FormatUnknown = 0, FormatBMP = 1, FormatGIF = 2, FormatJPG = 3, FormatPNG = 4, FormatTIF = 6 };

    struct Limits {
        uint32_t maxSide = 30000;
        uint64_t maxPixels = 200000000;
    };
    // Process-wide; only tests and fuzzers change them.
    static Limits& DecodeLimits();

    static constexpr long DefaultDpi = 96;
    static constexpr long UnreadableDpi = 0;

    // What the last Decode made of its bytes.
    enum DecodeResult {
        Decoded,
        // No image of the format tried (of any format known, for FormatUnknown), or no such page.
        NotAnImage,
        // An image of that format whose decoding failed: damaged or cut-off data, a size beyond
        // the limits, no memory.
        DecodeError,
    };

    RasterImage() = default;
    ~RasterImage() = default;
    RasterImage(const RasterImage&) = delete;
    RasterImage& operator=(const RasterImage&) = delete;

    // Replaces the image by the decoded one; false (and no image) when the bytes do not decode.
    // Never reads outside [data, data + size).
    bool Decode(const uint8_t* data, size_t size, int format);
    DecodeResult GetDecodeResult() const { return m_DecodeResult; }
    // The page (TIFF) or image (GIF) that the next Decode takes, from 0.
    void SetFrame(int frame) { m_Frame = frame < 0 ? 0 : frame; }
    int GetFrame() const { return m_Frame; }
    // Pages or images found by the last Decode.
    int GetNumFrames() const { return m_NumFrames; }
    // The format the last successful Decode read.
    int GetType() const { return m_Type; }

    bool IsValid() const { return m_Dib != nullptr; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    uint16_t GetBpp() const { return m_Bpp; }
    long GetXDPI() const { return m_Dib ? m_XDpi : UnreadableDpi; }
    long GetYDPI() const { return m_Dib ? m_YDpi : UnreadableDpi; }
    void SetXDPI(long dpi);
    void SetYDPI(long dpi);

    // A blank image: every pixel 0, a grey palette for 1, 4 and 8 bits.
    bool Create(uint32_t width, uint32_t height, uint16_t bpp, int format);
    // A deep copy of `source`'s image; the three flags are accepted for the callers' sake, the
    // copy always holds everything.
    bool Copy(const RasterImage& source, bool pixels = true, bool selection = true, bool alpha = true);
    // Frees the image, if there is one. Freeing cannot fail: always true.
    bool Destroy();

    // The bitmap (header, palette, rows); null without an image.
    BITMAPINFOHEADER* GetDIB() { return reinterpret_cast<BITMAPINFOHEADER*>(m_Dib.get()); }
    const BITMAPINFOHEADER* GetDIB() const { return reinterpret_cast<const BITMAPINFOHEADER*>(m_Dib.get()); }
    size_t GetDIBSize() const { return m_DibSize; }
    uint32_t GetStride() const { return m_Stride; }
    uint32_t GetPaletteEntries() const { return m_PaletteEntries; }
    RGBQUAD GetPaletteColor(uint32_t index) const;
    void SetPaletteColor(uint32_t index, RGBQUAD colour);
    // Sets every pixel byte (padding included) to `value`.
    void Clear(uint8_t value = 0);
    // Row y counted from the top of the image.
    uint8_t* RowFromTop(uint32_t y) { return Bits() + static_cast<size_t>(m_Height - 1 - y) * m_Stride; }
    const uint8_t* RowFromTop(uint32_t y) const {
        return Bits() + static_cast<size_t>(m_Height - 1 - y) * m_Stride;
    }

    // Whether a w x h image lies inside the decode limits.
    static bool WithinLimits(uint64_t width, uint64_t height);
    // Dots per inch from a resolution in the unit given (2 means per centimetre); UnreadableDpi
    // for a value that is no usable resolution.
    static long ToDpi(double resolution, int unit);

private:
    RGBQUAD* Palette() { return reinterpret_cast<RGBQUAD*>(m_Dib.get() + sizeof(BITMAPINFOHEADER)); }
    uint8_t* Bits() { return m_Dib.get() + m_BitsOffset; }
    const uint8_t* Bits() const { return m_Dib.get() + m_BitsOffset; }
    // Makes the bitmap; its pixel bytes are zeroed unless `zeroed` is false (a decoder that writes
    // every row then zeroes the padding itself).
    bool Allocate(uint32_t width, uint32_t height, uint16_t bpp, bool zeroed = true);
    // Sets aside the bitmap's memory for the next TakeMemory, and drops the image.
    void KeepMemory();
    // Memory of `total` bytes for the bitmap: what KeepMemory set aside when it is large enough and
    // at most twice that, else new; whatever was set aside and not taken is freed.
    bool TakeMemory(size_t total);
    void SetGreyPalette();
    void UpdateResolution();

    bool DecodeTiff(const uint8_t* data, size_t size);
    bool DecodeJpeg(const uint8_t* data, size_t size);
    bool DecodePng(const uint8_t* data, size_t size);
    bool DecodeGif(const uint8_t* data, size_t size);
    bool DecodeBmp(const uint8_t* data, size_t size);

    std::unique_ptr<uint8_t[]> m_Dib;
    size_t m_DibSize = 0;
    size_t m_DibCapacity = 0;
    std::unique_ptr<uint8_t[]> m_Kept; // only between KeepMemory and TakeMemory
    size_t m_KeptCapacity = 0;
    size_t m_BitsOffset = 0;
    uint32_t m_Stride = 0;
    uint32_t m_PaletteEntries = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint16_t m_Bpp = 0;
    long m_XDpi = DefaultDpi;
    long m_YDpi = DefaultDpi;
    int m_Frame = 0;
    int m_NumFrames = 0;
    int m_Type = FormatUnknown;
    DecodeResult m_DecodeResult = NotAnImage;
};
