// Windows and OS/2 bitmaps, read by the layer itself: 1, 4, 8 and 24 bits uncompressed, 16 and 32
// bits with or without bit-field masks. Run-length compressed bitmaps are refused.

#include "Utility/RasterImage.h"
#include "Utility/RasterImageCodec.h"

#include <cstring>
#include <vector>

using RasterCodec::Colour;
using RasterCodec::LoadLE16;
using RasterCodec::LoadLE32;

namespace {

constexpr size_t FileHeaderSize = 14;

// Position and width of a bit-field mask, to take an 8-bit value out of a pixel.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(uint32_t m) : mask(m) {
        if (m == 0)
            return;
        while (((m >> shift) & 1) == 0)
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    uint8_t Take(uint32_t pixel) const {
        if (bits == 0)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        const uint32_t maximum = bits >= 32 ? UINT32_MAX : (1u << bits) - 1;
        return static_cast<uint8_t>(static_cast<uint64_t>(v) * 255 / maximum);
    }
};

} // namespace

bool RasterImage::DecodeBmp(const uint8_t* data, size_t size) {
    if (size < FileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t pixelOffset = LoadLE32(data + 10);
    const uint32_t infoSize = LoadLE32(data + 14);
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    int32_t xppm = 0, yppm = 0;
    size_t paletteEntrySize = 4;
    if (infoSize == 12) {
        width = LoadLE16(data + 18);
        height = LoadLE16(data + 20);
        bits = LoadLE16(data + 24);
        paletteEntrySize = 3;
    } else if (infoSize >= 40 && infoSize <= 1024 && size >= FileHeaderSize + 40) {
        width = static_cast<int32_t>(LoadLE32(data + 18));
        height = static_cast<int32_t>(LoadLE32(data + 22));
        bits = LoadLE16(data + 28);
        compression = LoadLE32(data + 30);
        xppm = static_cast<int32_t>(LoadLE32(data + 38));
        yppm = static_cast<int32_t>(LoadLE32(data + 42));
        colours = LoadLE32(data + 46);
    } else {
        return false;
    }
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width < 1 || height < 1 || !WithinLimits(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return false;
    const bool plain = compression == 0;
    const bool fields = compression == 3 && (bits == 16 || bits == 32);
    if (!(plain && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 16 || bits == 32)) && !fields)
        return false;

    const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    if (pixelOffset > size || stride * static_cast<uint64_t>(height) > size - pixelOffset)
        return false;

    // The palette follows the information header (and the three masks of a 40-byte header).
    size_t paletteAt = FileHeaderSize + infoSize;
    uint32_t masks[3] = {0, 0, 0};
    if (fields) {
        const size_t masksAt = infoSize == 40 ? paletteAt : FileHeaderSize + 40;
        if (masksAt + 12 > size)
            return false;
        for (int i = 0; i < 3; ++i)
            masks[i] = LoadLE32(data + masksAt + 4 * i);
        if (infoSize == 40)
            paletteAt += 12;
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
    std::vector<Colour> palette;
    if (bits <= 8) {
        const uint32_t maximum = 1u << bits;
        const uint32_t count = colours == 0 || colours > maximum ? maximum : colours;
        if (paletteAt > size || count * paletteEntrySize > size - paletteAt)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = data + paletteAt + i * paletteEntrySize;
            palette.push_back({entry[2], entry[1], entry[0]});
        }
    }
    if (xppm > 0)
        m_XDpi = ToDpi(xppm * 0.0254, 1);
    if (yppm > 0)
        m_YDpi = ToDpi(yppm * 0.0254, 1);

    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    const uint16_t bpp = bits <= 8 ? RasterCodec::PaletteOutputBpp(static_cast<int>(bits), palette.data(), palette.size())
                                   : uint16_t(24);
    if (!Allocate(w, h, bpp))
        return false;
    if (bpp == 1)
        for (uint32_t i = 0; i < 2; ++i) {
            const Colour& c = palette[i < palette.size() ? i : 0];
            SetPaletteColor(i, {c.b, c.g, c.r, 0});
        }
    const Field red(masks[0]), green(masks[1]), blue(masks[2]);
    std::vector<uint8_t> indices(w);
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stored from the bottom up unless the height was negative.
        const uint8_t* source = data + pixelOffset + stride * (topDown ? y : h - 1 - y);
        uint8_t* row = RowFromTop(y);
        if (bpp == 1 || bits == 24) {
            std::memcpy(row, source, bpp == 1 ? (w + 7) / 8 : static_cast<size_t>(w) * 3);
        } else if (bits <= 8) {
            if (bits == 8)
                std::memcpy(indices.data(), source, w);
            else
                RasterCodec::UnpackSamples(source, w, static_cast<int>(bits), indices.data());
            RasterCodec::MapIndices(indices.data(), w, palette.data(), palette.size(), bpp, row);
        } else {
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t pixel = bits == 16 ? LoadLE16(source + 2 * x) : LoadLE32(source + 4 * x);
                row[3 * x] = blue.Take(pixel);
                row[3 * x + 1] = green.Take(pixel);
                row[3 * x + 2] = red.Take(pixel);
            }
        }
    }
    return true;
}
