// PNG through libpng: 16-bit samples cut to 8 bits, alpha dropped, palettes as the layer rules.

#include "Utility/RasterImage.h"
#include "Utility/RasterImageCodec.h"

#include <png.h>

#include <cstring>
#include <vector>

using RasterCodec::Colour;

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->position)
        png_error(png, "read past the end");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

void Warning(png_structp, png_const_charp) {}
// Quietly back to the decoder's jump point.
[[noreturn]] void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

} // namespace

bool RasterImage::DecodePng(const uint8_t* data, size_t size) {
    MemoryReader reader{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // The palette and the row table live outside this function's frame so a jump back leaks
    // nothing: they are freed by the handler.
    auto* rows = new std::vector<png_bytep>();
    auto* palette = new std::vector<Colour>();
    palette->reserve(256);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete rows;
        delete palette;
        return false;
    }
    png_set_read_fn(png, &reader, ReadData);
    png_set_user_limits(png, DecodeLimits().maxSide, DecodeLimits().maxSide);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (!WithinLimits(width, height))
        png_error(png, "too large");

    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        m_XDpi = ToDpi(xppm * 0.0254, 1);
        m_YDpi = ToDpi(yppm * 0.0254, 1);
    }

    uint16_t bpp = 24;
    bool mapIndices = false;
    if (depth == 16)
        png_set_strip_16(png);
    if (colourType & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth == 1) {
            bpp = 1;
        } else {
            bpp = 8;
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
        }
    } else if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &entries, &count) || count <= 0)
            png_error(png, "no palette");
        for (int i = 0; i < count; ++i)
            palette->push_back({entries[i].red, entries[i].green, entries[i].blue});
        bpp = RasterCodec::PaletteOutputBpp(depth, palette->data(), palette->size());
        if (bpp == 8) {
            mapIndices = true;
            if (depth < 8)
                png_set_packing(png);
        } else if (bpp == 24) {
            png_set_palette_to_rgb(png);
            png_set_bgr(png);
        }
    } else {
        png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!Allocate(width, height, bpp))
        png_error(png, "no memory");
    if (bpp == 1) {
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            for (uint32_t i = 0; i < 2; ++i) {
                const Colour& c = (*palette)[i < palette->size() ? i : 0];
                SetPaletteColor(i, {c.b, c.g, c.r, 0});
            }
        } else {
            SetPaletteColor(0, {0, 0, 0, 0});
            SetPaletteColor(1, {255, 255, 255, 0});
        }
    }
    if (png_get_rowbytes(png, info) > m_Stride)
        png_error(png, "unexpected row size");
    rows->resize(height);
    for (uint32_t y = 0; y < height; ++y)
        (*rows)[y] = RowFromTop(y);
    png_read_image(png, rows->data());
    if (mapIndices) {
        std::vector<uint8_t> indices(width);
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(indices.data(), RowFromTop(y), width);
            RasterCodec::MapIndices(indices.data(), width, palette->data(), palette->size(), 8, RowFromTop(y));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    delete rows;
    delete palette;
    return true;
}
