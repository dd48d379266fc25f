#include "IqaImages.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace iqa::test {

namespace {

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

Raster BitonalPattern(uint32_t width, uint32_t height, uint32_t seed) {
    Raster r{width, height, 1, std::vector<uint8_t>(size_t(width) * height, 0)};
    auto ink = [&](uint32_t x, uint32_t y) {
        if (x < width && y < height)
            r.pixels[size_t(y) * width + x] = 1;
    };
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t t = 0; t < 3 && t < height; ++t)
            ink(x, t), ink(x, height - 1 - t);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t t = 0; t < 3 && t < width; ++t)
            ink(t, y), ink(width - 1 - t, y);
    for (uint32_t y = height / 4; y < height; y += height / 4 + 1)
        for (uint32_t x = width / 10; x < width - width / 10; ++x)
            ink(x, y);
    uint32_t state = seed;
    for (uint32_t stroke = 0; stroke < width * height / 400; ++stroke) {
        const uint32_t x = Next(state) % width, y = Next(state) % height, length = 2 + Next(state) % 12;
        for (uint32_t i = 0; i < length; ++i)
            ink(x + i, y + (i % 3));
    }
    return r;
}

Raster GreyPattern(uint32_t width, uint32_t height, uint32_t seed) {
    Raster r{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
    uint32_t state = seed;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            r.pixels[size_t(y) * width + x] = static_cast<uint8_t>((x * 255 / (width ? width : 1) + y + Next(state) % 16) & 0xFF);
    return r;
}

Raster ColourPattern(uint32_t width, uint32_t height, uint32_t seed) {
    Raster r{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t state = seed;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &r.pixels[(size_t(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 7 + Next(state) % 8);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>((x + y) * 3);
        }
    return r;
}

std::vector<uint8_t> GreyColours(int count) {
    std::vector<uint8_t> colours;
    for (int i = 0; i < count; ++i) {
        const auto grey = static_cast<uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
        colours.insert(colours.end(), {grey, grey, grey});
    }
    return colours;
}

// ---- TIFF ---------------------------------------------------------------------------------------

namespace {

struct MemoryFile {
    Bytes data;
    uint64_t position = 0;
};

tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position >= f->data.size())
        return 0;
    const auto n = std::min<tmsize_t>(size, static_cast<tmsize_t>(f->data.size() - f->position));
    std::memcpy(buffer, f->data.data() + f->position, static_cast<size_t>(n));
    f->position += static_cast<uint64_t>(n);
    return n;
}
tmsize_t TiffWrite(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t end = f->position + static_cast<uint64_t>(size);
    if (end > f->data.size())
        f->data.resize(end);
    std::memcpy(f->data.data() + f->position, buffer, static_cast<size_t>(size));
    f->position = end;
    return size;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->data.size() : 0;
    return f->position = base + offset;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

} // namespace

Bytes MakeTiff(const std::vector<TiffPage>& pages, bool bigEndian) {
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("memory", bigEndian ? "wb" : "wl", &file, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap);
    if (tif == nullptr)
        throw std::runtime_error("TIFFClientOpen failed");
    for (const TiffPage& page : pages) {
        const Raster& r = page.raster;
        const bool oneBit = page.bits == 1;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.channels);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, r.height);
        if (page.compression == COMPRESSION_JPEG)
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 85);
        if (page.resolution) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.xres);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.yres);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.unit);
        }
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(&page - pages.data()),
                         static_cast<uint16_t>(pages.size()));
        }
        const size_t stride = oneBit ? (r.width + 7) / 8 : size_t(r.width) * r.channels;
        std::vector<uint8_t> line(stride);
        for (uint32_t y = 0; y < r.height; ++y) {
            std::fill(line.begin(), line.end(), 0);
            for (uint32_t x = 0; x < r.width; ++x) {
                if (oneBit) {
                    const bool black = r.At(x, y) != 0;
                    const bool bit = page.photometric == PHOTOMETRIC_MINISWHITE ? black : !black;
                    if (bit)
                        line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                } else {
                    for (int c = 0; c < r.channels; ++c)
                        line[size_t(x) * r.channels + c] = r.At(x, y, c);
                }
            }
            if (TIFFWriteScanline(tif, line.data(), y, 0) < 0)
                throw std::runtime_error("TIFFWriteScanline failed");
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return file.data;
}

// ---- JPEG ---------------------------------------------------------------------------------------

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

} // namespace

Bytes MakeJpeg(const Raster& raster, const JpegOptions& options) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        throw std::runtime_error("JPEG encoding failed");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = raster.width;
    info.image_height = raster.height;
    info.input_components = raster.channels;
    info.in_color_space = raster.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    info.write_JFIF_header = options.jfif ? TRUE : FALSE;
    info.density_unit = static_cast<UINT8>(options.densityUnit);
    info.X_density = static_cast<UINT16>(options.xDensity);
    info.Y_density = static_cast<UINT16>(options.yDensity);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&raster.pixels[size_t(info.next_scanline) * raster.width * raster.channels]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Raster DecodeJpegBare(const Bytes& jpeg) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("JPEG decoding failed");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    Raster r{info.output_width, info.output_height, info.output_components,
             std::vector<uint8_t>(size_t(info.output_width) * info.output_height * info.output_components)};
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &r.pixels[size_t(info.output_scanline) * r.width * r.channels];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return r;
}

// ---- old-style JPEG in TIFF, by hand ------------------------------------------------------------

namespace {

void Put16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

Bytes MakeOldStyleJpegTiff(const Bytes& jpeg, uint32_t width, uint32_t height, int components, size_t split,
                           uint32_t dpi) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    Bytes b = {'I', 'I', 42, 0};
    Put32(b, 8);
    const uint16_t entries = 13;
    const size_t ifd = b.size();
    const size_t afterIfd = ifd + 2 + 12 * entries + 4;
    const size_t resolutions = afterIfd;           // two rationals
    const size_t data = resolutions + 16;          // the stream, or its two parts with a gap between
    const size_t blockLength = split ? split : jpeg.size();
    const size_t stripOffset = split ? data + split + 7 : data;
    const size_t stripLength = split ? jpeg.size() - split : jpeg.size();
    std::vector<Entry> tags = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 1, 8},
        {259, 3, 1, 6},
        {262, 3, 1, components == 1 ? 1u : 6u},
        {273, 4, 1, static_cast<uint32_t>(stripOffset)},
        {277, 3, 1, static_cast<uint32_t>(components)},
        {278, 4, 1, height},
        {279, 4, 1, static_cast<uint32_t>(stripLength)},
        {282, 5, 1, static_cast<uint32_t>(resolutions)},
        {283, 5, 1, static_cast<uint32_t>(resolutions + 8)},
        {513, 4, 1, static_cast<uint32_t>(data)},
        {514, 4, 1, static_cast<uint32_t>(blockLength)},
    };
    Put16(b, entries);
    for (const Entry& e : tags) {
        Put16(b, e.tag);
        Put16(b, e.type);
        Put32(b, e.count);
        if (e.type == 3 && e.count == 1) {
            Put16(b, static_cast<uint16_t>(e.value));
            Put16(b, 0);
        } else {
            Put32(b, e.value);
        }
    }
    Put32(b, 0);
    Put32(b, dpi), Put32(b, 1), Put32(b, dpi), Put32(b, 1);
    if (split) {
        b.insert(b.end(), jpeg.begin(), jpeg.begin() + static_cast<long>(split));
        b.insert(b.end(), 7, 0xEE);
        b.insert(b.end(), jpeg.begin() + static_cast<long>(split), jpeg.end());
    } else {
        b.insert(b.end(), jpeg.begin(), jpeg.end());
    }
    (void)Set32;
    return b;
}

// ---- PNG ----------------------------------------------------------------------------------------

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

} // namespace

Bytes MakePng(const Raster& raster, const PngOptions& options) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    int type;
    if (options.palette)
        type = PNG_COLOR_TYPE_PALETTE;
    else if (raster.channels == 1)
        type = options.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    else
        type = options.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, raster.width, raster.height, options.bitDepth, type,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < options.colours.size(); i += 3)
        colours.push_back({options.colours[i], options.colours[i + 1], options.colours[i + 2]});
    if (options.palette)
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (options.pixelsPerMetre)
        png_set_pHYs(png, info, options.pixelsPerMetre, options.pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const int samples = raster.channels + (options.alpha ? 1 : 0);
    const int bytesPerSample = options.bitDepth == 16 ? 2 : 1;
    const int passes = options.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < raster.height; ++y) {
            std::vector<uint8_t> line(size_t(raster.width) * samples * bytesPerSample + 8, 0);
            for (uint32_t x = 0; x < raster.width; ++x) {
                if (options.bitDepth < 8) {
                    const int per = 8 / options.bitDepth;
                    const int shift = 8 - options.bitDepth * (static_cast<int>(x % per) + 1);
                    line[x / per] |= static_cast<uint8_t>((raster.At(x, y) & ((1 << options.bitDepth) - 1)) << shift);
                    continue;
                }
                for (int c = 0; c < samples; ++c) {
                    const uint8_t v = c < raster.channels ? raster.At(x, y, c) : static_cast<uint8_t>(128 + x % 100);
                    const size_t at = (size_t(x) * samples + c) * bytesPerSample;
                    line[at] = v;
                    if (bytesPerSample == 2)
                        line[at + 1] = static_cast<uint8_t>(v ^ 0x5A);
                }
            }
            png_write_row(png, line.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- GIF ----------------------------------------------------------------------------------------

namespace {

int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

} // namespace

Bytes MakeGif(const std::vector<Raster>& frames, const GifOptions& options) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr)
        throw std::runtime_error("EGifOpen failed");
    const int count = static_cast<int>(options.colours.size() / 3);
    std::vector<GifColorType> colours(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        colours[size_t(i)] = {options.colours[3 * i], options.colours[3 * i + 1], options.colours[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(count, colours.data());
    EGifSetGifVersion(gif, true);
    uint32_t width = 0, height = 0;
    for (const Raster& f : frames)
        width = std::max(width, f.width), height = std::max(height, f.height);
    EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), map->BitsPerPixel, 0, map);
    for (const Raster& f : frames) {
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(f.width), static_cast<int>(f.height), options.interlaced, nullptr);
        std::vector<uint32_t> order;
        if (options.interlaced) {
            const uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (uint32_t y = starts[pass]; y < f.height; y += steps[pass])
                    order.push_back(y);
        } else {
            for (uint32_t y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (uint32_t y : order) {
            std::vector<GifPixelType> line(f.pixels.begin() + long(size_t(y) * f.width),
                                           f.pixels.begin() + long(size_t(y + 1) * f.width));
            EGifPutLine(gif, line.data(), static_cast<int>(f.width));
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (options.lowerCaseSignature && out.size() >= 6)
        for (int i = 0; i < 6; ++i)
            out[size_t(i)] = static_cast<uint8_t>(std::tolower(out[size_t(i)]));
    return out;
}

// ---- BMP, by hand ------------------------------------------------------------------------------

Bytes MakeBmp(const Raster& raster, const BmpOptions& options) {
    const int bits = options.bits;
    const uint32_t stride = (raster.width * bits + 31) / 32 * 4;
    const uint32_t entries = bits <= 8 ? static_cast<uint32_t>(options.colours.size() / 3) : 0;
    const uint32_t offset = 14 + 40 + entries * 4;
    Bytes b = {'B', 'M'};
    Put32(b, offset + stride * raster.height);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, raster.width);
    Put32(b, static_cast<uint32_t>(options.topDown ? -static_cast<int32_t>(raster.height) : static_cast<int32_t>(raster.height)));
    Put16(b, 1);
    Put16(b, static_cast<uint16_t>(bits));
    Put32(b, 0);
    Put32(b, stride * raster.height);
    Put32(b, static_cast<uint32_t>(options.pixelsPerMetre));
    Put32(b, static_cast<uint32_t>(options.pixelsPerMetre));
    Put32(b, entries);
    Put32(b, 0);
    for (uint32_t i = 0; i < entries; ++i)
        b.insert(b.end(), {options.colours[3 * i + 2], options.colours[3 * i + 1], options.colours[3 * i], 0});
    for (uint32_t row = 0; row < raster.height; ++row) {
        const uint32_t y = options.topDown ? row : raster.height - 1 - row;
        std::vector<uint8_t> line(stride, 0);
        for (uint32_t x = 0; x < raster.width; ++x) {
            if (bits == 24) {
                line[3 * x] = raster.At(x, y, 2);
                line[3 * x + 1] = raster.At(x, y, 1);
                line[3 * x + 2] = raster.At(x, y, 0);
            } else {
                const int per = 8 / bits;
                const int shift = 8 - bits * (static_cast<int>(x % per) + 1);
                line[x / per] |= static_cast<uint8_t>((raster.At(x, y) & ((1 << bits) - 1)) << shift);
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace iqa::test
