#include "Utility/RasterImage.h"

#include "Utility/RasterImageCodec.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace RasterCodec {

bool IsGreyPalette(const Colour* palette, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (palette[i].r != palette[i].g || palette[i].g != palette[i].b)
            return false;
    return true;
}

void MapIndices(const uint8_t* indices, uint32_t width, const Colour* palette, size_t count, uint16_t bpp,
                uint8_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        const Colour& c = palette[indices[x] < count ? indices[x] : 0];
        if (bpp == 8) {
            out[x] = c.r;
        } else {
            out[3 * x] = c.b;
            out[3 * x + 1] = c.g;
            out[3 * x + 2] = c.r;
        }
    }
}

void UnpackSamples(const uint8_t* packed, uint32_t width, int bits, uint8_t* out) {
    const int perByte = 8 / bits;
    const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
    for (uint32_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (static_cast<int>(x % perByte) + 1);
        out[x] = static_cast<uint8_t>((packed[x / perByte] >> shift) & mask);
    }
}

uint16_t PaletteOutputBpp(int bitsPerPixel, const Colour* palette, size_t count) {
    if (bitsPerPixel == 1)
        return 1;
    return IsGreyPalette(palette, count) ? 8 : 24;
}

} // namespace RasterCodec

RasterImage::Limits& RasterImage::DecodeLimits() {
    static Limits limits;
    return limits;
}

bool RasterImage::WithinLimits(uint64_t width, uint64_t height) {
    const Limits& limits = DecodeLimits();
    return width >= 1 && height >= 1 && width <= limits.maxSide && height <= limits.maxSide &&
           width * height <= limits.maxPixels;
}

long RasterImage::ToDpi(double resolution, int unit) {
    if (!(resolution > 0) || !std::isfinite(resolution))
        return UnreadableDpi;
    const double dpi = unit == 2 ? resolution * 2.54 : resolution;
    if (dpi >= 1e9)
        return UnreadableDpi;
    return static_cast<long>(dpi + 0.5);
}

void RasterImage::KeepMemory() {
    m_KeptCapacity = m_Dib ? m_DibCapacity : 0;
    m_Kept = std::move(m_Dib);
    Destroy();
}

bool RasterImage::TakeMemory(size_t total) {
    if (m_Kept && total <= m_KeptCapacity && m_KeptCapacity / 2 <= total) {
        m_Dib = std::move(m_Kept);
        m_DibCapacity = m_KeptCapacity;
    } else {
        m_Kept.reset();
        m_Dib.reset(new (std::nothrow) uint8_t[total]);
        m_DibCapacity = m_Dib ? total : 0;
    }
    m_KeptCapacity = 0;
    return m_Dib != nullptr;
}

bool RasterImage::Allocate(uint32_t width, uint32_t height, uint16_t bpp, bool zeroed) {
    Destroy();
    if (!WithinLimits(width, height) || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
        return false;
    const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    const uint32_t entries = bpp <= 8 ? (1u << bpp) : 0;
    const uint64_t bitsOffset = sizeof(BITMAPINFOHEADER) + entries * sizeof(RGBQUAD);
    const uint64_t total = bitsOffset + stride * height;
    if (stride * height > UINT32_MAX || !TakeMemory(total))
        return false;
    std::memset(m_Dib.get(), 0, bitsOffset);
    if (zeroed)
        std::memset(m_Dib.get() + bitsOffset, 0, total - bitsOffset);
    m_DibSize = total;
    m_BitsOffset = bitsOffset;
    m_Stride = static_cast<uint32_t>(stride);
    m_PaletteEntries = entries;
    m_Width = width;
    m_Height = height;
    m_Bpp = bpp;
    BITMAPINFOHEADER* header = GetDIB();
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<int32_t>(width);
    header->biHeight = static_cast<int32_t>(height);
    header->biPlanes = 1;
    header->biBitCount = bpp;
    header->biCompression = 0;
    header->biSizeImage = static_cast<uint32_t>(stride * height);
    header->biClrUsed = entries;
    header->biClrImportant = 0;
    SetGreyPalette();
    UpdateResolution();
    return true;
}

void RasterImage::SetGreyPalette() {
    if (m_PaletteEntries == 0)
        return;
    RGBQUAD* palette = Palette();
    for (uint32_t i = 0; i < m_PaletteEntries; ++i) {
        const auto grey = static_cast<uint8_t>(i * 255 / (m_PaletteEntries - 1));
        palette[i] = {grey, grey, grey, 0};
    }
}

void RasterImage::UpdateResolution() {
    if (!m_Dib)
        return;
    auto perMetre = [](long dpi) {
        const double value = dpi * 10000.0 / 254.0 + 0.5;
        return value >= INT32_MAX ? INT32_MAX : value <= 0 ? 0 : static_cast<int32_t>(value);
    };
    GetDIB()->biXPelsPerMeter = perMetre(m_XDpi);
    GetDIB()->biYPelsPerMeter = perMetre(m_YDpi);
}

void RasterImage::SetXDPI(long dpi) {
    m_XDpi = dpi;
    UpdateResolution();
}

void RasterImage::SetYDPI(long dpi) {
    m_YDpi = dpi;
    UpdateResolution();
}

bool RasterImage::Destroy() {
    m_Dib.reset();
    m_DibSize = m_DibCapacity = m_BitsOffset = 0;
    m_Stride = m_PaletteEntries = m_Width = m_Height = 0;
    m_Bpp = 0;
    return true;
}

bool RasterImage::Create(uint32_t width, uint32_t height, uint16_t bpp, int format) {
    m_XDpi = m_YDpi = DefaultDpi;
    if (!Allocate(width, height, bpp))
        return false;
    m_Type = format;
    return true;
}

bool RasterImage::Copy(const RasterImage& source, bool, bool, bool) {
    if (&source == this)
        return IsValid();
    // Copied image after image, a working copy keeps its memory.
    KeepMemory();
    if (!source.IsValid() || !TakeMemory(source.m_DibSize)) {
        m_Kept.reset();
        return false;
    }
    std::memcpy(m_Dib.get(), source.m_Dib.get(), source.m_DibSize);
    m_DibSize = source.m_DibSize;
    m_BitsOffset = source.m_BitsOffset;
    m_Stride = source.m_Stride;
    m_PaletteEntries = source.m_PaletteEntries;
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    m_Bpp = source.m_Bpp;
    m_XDpi = source.m_XDpi;
    m_YDpi = source.m_YDpi;
    m_NumFrames = source.m_NumFrames;
    m_Type = source.m_Type;
    return true;
}

RGBQUAD RasterImage::GetPaletteColor(uint32_t index) const {
    if (!m_Dib || index >= m_PaletteEntries)
        return {0, 0, 0, 0};
    return reinterpret_cast<const RGBQUAD*>(m_Dib.get() + sizeof(BITMAPINFOHEADER))[index];
}

void RasterImage::SetPaletteColor(uint32_t index, RGBQUAD colour) {
    if (m_Dib && index < m_PaletteEntries)
        Palette()[index] = colour;
}

void RasterImage::Clear(uint8_t value) {
    if (m_Dib)
        std::memset(Bits(), value, static_cast<size_t>(m_Stride) * m_Height);
}

namespace {

bool Starts(const uint8_t* data, size_t size, const char* signature, size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

int SniffFormat(const uint8_t* data, size_t size) {
    if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4))
        return RasterImage::FormatTIF;
    if (Starts(data, size, "\xFF\xD8", 2))
        return RasterImage::FormatJPG;
    if (Starts(data, size, "\x89PNG\r\n\x1A\n", 8))
        return RasterImage::FormatPNG;
    if (size >= 4 && (data[0] | 0x20) == 'g' && (data[1] | 0x20) == 'i' && (data[2] | 0x20) == 'f' && data[3] == '8')
        return RasterImage::FormatGIF;
    if (Starts(data, size, "BM", 2))
        return RasterImage::FormatBMP;
    return RasterImage::FormatUnknown;
}

} // namespace

bool RasterImage::Decode(const uint8_t* data, size_t size, int format) {
    // Decoded image after image, a bitmap keeps its memory.
    KeepMemory();
    struct FreeKept {
        std::unique_ptr<uint8_t[]>& kept;
        ~FreeKept() { kept.reset(); }
    } freeKept{m_Kept};
    m_NumFrames = 0;
    m_XDpi = m_YDpi = DefaultDpi;
    m_DecodeResult = NotAnImage;
    if (data == nullptr || size == 0)
        return false;
    if (format == FormatUnknown)
        format = SniffFormat(data, size);
    bool decoded = false, outOfMemory = false;
    try {
        switch (format) {
        case FormatTIF:
            decoded = DecodeTiff(data, size);
            break;
        case FormatJPG:
            decoded = DecodeJpeg(data, size);
            break;
        case FormatPNG:
            decoded = DecodePng(data, size);
            break;
        case FormatGIF:
            decoded = DecodeGif(data, size);
            break;
        case FormatBMP:
            decoded = DecodeBmp(data, size);
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (!decoded) {
        // Bytes that carry the format's signature, of a page the file holds, were an image.
        const bool noSuchFrame = m_NumFrames > 0 && m_Frame >= m_NumFrames;
        const bool recognised = format != FormatUnknown && SniffFormat(data, size) == format && !noSuchFrame;
        m_DecodeResult = outOfMemory || recognised ? DecodeError : NotAnImage;
        Destroy();
        return false;
    }
    m_Type = format;
    m_DecodeResult = Decoded;
    UpdateResolution();
    return true;
}
