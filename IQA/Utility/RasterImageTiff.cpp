// TIFF through libtiff, read in place from the caller's bytes.

#include "Utility/RasterImage.h"
#include "Utility/RasterImageCodec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using RasterCodec::Colour;

namespace {

struct MemoryFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (count <= 0 || file->position >= file->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), file->size - file->position);
    std::memcpy(buffer, file->data + file->position, static_cast<size_t>(n));
    file->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    file->position = base + offset;
    return file->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<uint8_t*>(file->data);
    *size = file->size;
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

TIFF* OpenTiff(MemoryFile& file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    // No single buffer of libtiff's may outgrow the largest image the layer accepts.
    const uint64_t largest = RasterImage::DecodeLimits().maxPixels * 8; // 16-bit RGBA
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options, static_cast<tmsize_t>(std::clamp<uint64_t>(largest, 16u << 20, uint64_t(1) << 30)));
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("memory", "r", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                  UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

uint8_t To8(uint16_t value, bool sixteenBit) { return sixteenBit ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value); }

} // namespace

bool RasterImage::DecodeTiff(const uint8_t* data, size_t size) {
    MemoryFile file{data, size, 0};
    std::unique_ptr<TIFF, TiffCloser> tif(OpenTiff(file));
    if (!tif)
        return false;
    const tdir_t directories = TIFFNumberOfDirectories(tif.get());
    m_NumFrames = static_cast<int>(directories);
    if (m_Frame >= static_cast<int>(directories) || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(m_Frame)))
        return false;

    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    if (!WithinLimits(width, height))
        return false;

    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    const int dpiUnit = unit == RESUNIT_CENTIMETER ? 2 : 1;
    m_XDpi = TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) ? ToDpi(xres, dpiUnit) : DefaultDpi;
    m_YDpi = TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) ? ToDpi(yres, dpiUnit) : DefaultDpi;

    const bool scanlines = !TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_CONTIG;
    const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    const tmsize_t lineSize = TIFFScanlineSize(tif.get());
    if (scanlines && lineSize <= 0)
        return false;

    if (scanlines && samples == 1 && bits == 1 && grey) {
        if (!Allocate(width, height, 1))
            return false;
        const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
        SetPaletteColor(0, photometric == PHOTOMETRIC_MINISWHITE ? white : black);
        SetPaletteColor(1, photometric == PHOTOMETRIC_MINISWHITE ? black : white);
        if (lineSize == static_cast<tmsize_t>((width + 7) / 8)) {
            for (uint32_t y = 0; y < height; ++y)
                if (TIFFReadScanline(tif.get(), RowFromTop(y), y, 0) < 0)
                    return false;
            return true;
        }
        std::vector<uint8_t> line(static_cast<size_t>(lineSize));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
                return false;
            std::memcpy(RowFromTop(y), line.data(), (width + 7) / 8);
        }
        return true;
    }

    if (scanlines && samples == 1 && grey && (bits == 2 || bits == 4 || bits == 8 || bits == 16)) {
        if (!Allocate(width, height, 8))
            return false;
        std::vector<uint8_t> line(static_cast<size_t>(lineSize) + 8);
        const int maximum = (1 << (bits == 16 ? 8 : bits)) - 1;
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
                return false;
            uint8_t* row = RowFromTop(y);
            if (bits == 16) {
                const auto* values = reinterpret_cast<const uint16_t*>(line.data());
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = To8(values[x], true);
            } else if (bits == 8) {
                std::memcpy(row, line.data(), width);
            } else {
                RasterCodec::UnpackSamples(line.data(), width, bits, row);
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = static_cast<uint8_t>(row[x] * 255 / maximum);
            }
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = static_cast<uint8_t>(255 - row[x]);
        }
        return true;
    }

    if (scanlines && samples == 1 && photometric == PHOTOMETRIC_PALETTE &&
        (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue))
            return false;
        const size_t count = size_t(1) << bits;
        // Some writers store 8-bit values in the 16-bit colour map.
        bool eightBit = true;
        for (size_t i = 0; i < count; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                eightBit = false;
        std::vector<Colour> palette(count);
        for (size_t i = 0; i < count; ++i)
            palette[i] = {To8(red[i], !eightBit), To8(green[i], !eightBit), To8(blue[i], !eightBit)};
        const uint16_t bpp = RasterCodec::PaletteOutputBpp(bits, palette.data(), count);
        if (!Allocate(width, height, bpp))
            return false;
        std::vector<uint8_t> line(static_cast<size_t>(lineSize) + 8), indices(width);
        if (bpp == 1)
            for (uint32_t i = 0; i < 2; ++i)
                SetPaletteColor(i, {palette[i].b, palette[i].g, palette[i].r, 0});
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
                return false;
            if (bpp == 1) {
                std::memcpy(RowFromTop(y), line.data(), (width + 7) / 8);
                continue;
            }
            if (bits == 8)
                std::memcpy(indices.data(), line.data(), width);
            else
                RasterCodec::UnpackSamples(line.data(), width, bits, indices.data());
            RasterCodec::MapIndices(indices.data(), width, palette.data(), count, bpp, RowFromTop(y));
        }
        return true;
    }

    if (scanlines && photometric == PHOTOMETRIC_RGB && samples >= 3 && (bits == 8 || bits == 16)) {
        if (!Allocate(width, height, 24))
            return false;
        std::vector<uint8_t> line(static_cast<size_t>(lineSize) + 8);
        const bool wide = bits == 16;
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
                return false;
            uint8_t* row = RowFromTop(y);
            for (uint32_t x = 0; x < width; ++x) {
                const size_t at = static_cast<size_t>(x) * samples;
                uint8_t r, g, b;
                if (wide) {
                    const auto* values = reinterpret_cast<const uint16_t*>(line.data());
                    r = To8(values[at], true), g = To8(values[at + 1], true), b = To8(values[at + 2], true);
                } else {
                    r = line[at], g = line[at + 1], b = line[at + 2];
                }
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            }
        }
        return true;
    }

    // Everything else (YCbCr, CMYK, tiles, separate planes, odd depths) through libtiff's RGBA
    // reader, bottom row first as the bitmap holds it.
    std::vector<uint32_t> raster;
    raster.resize(static_cast<size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_BOTLEFT, 0))
        return false;
    if (!Allocate(width, height, 24))
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = Bits() + static_cast<size_t>(y) * m_Stride;
        const uint32_t* source = raster.data() + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(TIFFGetB(source[x]));
            row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(source[x]));
            row[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(source[x]));
        }
    }
    return true;
}
