#pragma once
// Stored TIFF images for the tests: libtiff writes and reads them, and the func-family reader is
// driven the way the codec frame drives it.

#include "LimitedChild.h"
#include "BitonalSupport.h"
#include "BrenmarTestSupport.h"
#include "ByteFiles.h"
#include "Frame.h"
#include "JpegEnc.h"
#include "TiffExports.h"
#include "TiffInput.h"
#include "TiffReader.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brenmar::tifftest {

using Bytes = std::vector<uint8_t>;

using brenmar::test::MemoryName;
using brenmar::test::ReadFile;
using brenmar::test::WriteFile;

// Grey (1 sample) or RGB (3 samples) pixels with smooth areas and detail, so that every coder has
// runs and changes to work on.
inline Bytes MakePixels(int width, int height, int samples, unsigned seed = 7) {
    Bytes p(static_cast<size_t>(width) * height * samples);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s) {
                uint8_t v;
                if (x < width / 3)
                    v = static_cast<uint8_t>(200 + s * 10); // flat paper
                else if (x < 2 * width / 3)
                    v = static_cast<uint8_t>((x * 3 + y * 2 + s * 40) & 0xFF); // ramp
                else
                    v = static_cast<uint8_t>(rng() & 0xFF); // detail
                p[(static_cast<size_t>(y) * width + x) * samples + s] = v;
            }
    return p;
}

struct TiffSpec {
    int width = 64;
    int height = 40;
    int samples = 1;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0; // 0: one strip
    bool bigEndian = false;
    int jpegQuality = 90;
};

// libtiff writes the pixels; false when it cannot.
inline bool WriteImageTiff(const std::string& path, const Bytes& pixels, const TiffSpec& s) {
    TIFF* t = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "wl");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip == 0 ? static_cast<uint32_t>(s.height) : s.rowsPerStrip);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (s.compression == COMPRESSION_JPEG) {
        if (s.samples == 3) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, s.jpegQuality);
        TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0); // the tables stay in the strip
    }
    const size_t row = static_cast<size_t>(s.width) * s.samples;
    bool ok = true;
    for (int y = 0; y < s.height && ok; ++y)
        ok = TIFFWriteScanline(t, const_cast<uint8_t*>(pixels.data() + row * y), static_cast<uint32_t>(y)) >= 0;
    TIFFClose(t);
    return ok;
}

struct Bitonal {
    uint16_t compression = COMPRESSION_CCITTFAX4;
    bool bigEndian = false;
    float resolution = 200.0f;
    std::string software;
    uint32_t rowsPerStrip = 0;
    int pages = 1;
};

// A bitonal page (or several) by libtiff, 1 = black.
inline bool WriteBitonalTiff(const std::string& path, const test::Bitmap& b, const Bitonal& s) {
    TIFF* t = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "wl");
    if (t == nullptr)
        return false;
    bool ok = true;
    for (int page = 0; page < s.pages && ok; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(b.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(b.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip == 0 ? static_cast<uint32_t>(b.height) : s.rowsPerStrip);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, s.resolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, s.resolution);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (!s.software.empty())
            TIFFSetField(t, TIFFTAG_SOFTWARE, s.software.c_str());
        for (int y = 0; y < b.height && ok; ++y)
            ok = TIFFWriteScanline(t, const_cast<uint8_t*>(b.Row(y)), static_cast<uint32_t>(y)) >= 0;
        if (s.pages > 1)
            ok = ok && TIFFWriteDirectory(t) != 0;
    }
    TIFFClose(t);
    return ok;
}

// The window the func reader delivered, row by row.
struct Delivered {
    Bytes pixels;
    int width = 0;      // pixels a row
    int bytesPerPixel = 1;
    int lines = 0;
    bool outOfOrder = false;
};

inline Delivered*& CurrentDelivery() {
    static thread_local Delivered* current = nullptr;
    return current;
}

inline int Collect(int x0, int y0, int x1, int y1, uint8_t* pixels, int) {
    Delivered* d = CurrentDelivery();
    if (d == nullptr)
        return 1;
    if (x0 != 0 || x1 != d->width || y0 != d->lines) {
        d->outOfOrder = true;
        return 1;
    }
    d->pixels.insert(d->pixels.end(), pixels, pixels + static_cast<size_t>(y1 - y0) * x1 * d->bytesPerPixel);
    d->lines = y1;
    return 0;
}

struct FuncDecode {
    int init = 0;           // result of the reader's init
    int decode = 0;         // result of the decoding
    int error = 0;          // last error of the failing step
    std::string format;     // szFormat after the init
    DecompStruct record{};
    Delivered out;
};

struct FuncOptions {
    int outputColor = 3;    // bOutputColor
    bool palette = true;
    uint16_t top = 0, left = 0, width = 0, height = 0;
    uint16_t page = 0;
};

// Opens the input as the codec frame does (the first 16384 bytes in pbInput, then the TIFF init),
// then decodes the window through the reader the init chose.
inline FuncDecode DecodeTiff(const Bytes& file, const FuncOptions& o) {
    FuncDecode f;
    DecompStruct& d = f.record;
    funcInitDecompStruct(&d);
    static thread_local uint8_t palette[768 + 32];
    d.pbMemory = const_cast<uint8_t*>(file.data());
    d.lInputSize = static_cast<int64_t>(file.size());
    d.pbPalette = o.palette ? palette : nullptr;
    d.bOutputColor = static_cast<uint8_t>(o.outputColor);
    d.wTiffPage = o.page;
    d.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(funcJPEGAllocateMCUMemory);
    d.pfnGetMCU = reinterpret_cast<BrmCodecFn>(funcJPEGGetMCUMemory);
    d.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(funcJPEGDeAllocateMCUMemory);
    brm::codec::SetImageError(0);
    d.pbInput = static_cast<uint8_t*>(std::malloc(17440));
    d.wInputBufferSize = 16384;
    funcSeekInput(&d, 0, 0);
    d.wInputCount = static_cast<uint16_t>(funcReadFile(&d, d.pbInput, 16384));
    f.init = funcInitTIFFDecomp(&d);
    std::free(d.pbInput);
    d.pbInput = nullptr;
    d.wInputBufferSize = d.wInputCount = d.wInputIndex = 0;
    f.format = std::string(d.szFormat, strnlen(d.szFormat, sizeof(d.szFormat)));
    if (f.init < 0) {
        f.error = funcImageError();
        return f;
    }
    d.wWinTop = o.top;
    d.wWinLeft = o.left;
    d.wWinWidth = o.width;
    d.wWinHeight = o.height;
    d.pfnDisplay = Collect;
    const bool colour = d.wBitsPerPixel == 24 && (o.outputColor == 3 || o.outputColor == 4);
    f.out.bytesPerPixel = colour ? 3 : 1;
    f.out.width = o.width != 0 ? o.width : d.wWidth - o.left;
    CurrentDelivery() = &f.out;
    if (f.format == "LZW")
        f.decode = funcLZWDecomp(&d);
    else if (f.format == "TIFF")
        f.decode = funcTIFFDecomp(&d);
    else
        f.decode = funcDecomp(&d);
    CurrentDelivery() = nullptr;
    if (f.decode < 0)
        f.error = funcImageError();
    return f;
}

// libtiff's pixels of a grey or RGB file.
inline Bytes LibtiffPixels(const std::string& path, int* width = nullptr, int* height = nullptr) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t samples = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint16_t compression = 1;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG && samples == 3)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    Bytes out(static_cast<size_t>(w) * h * samples);
    for (uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(t, out.data() + static_cast<size_t>(y) * w * samples, y);
    TIFFClose(t);
    if (width != nullptr)
        *width = static_cast<int>(w);
    if (height != nullptr)
        *height = static_cast<int>(h);
    return out;
}

// Little-endian 16- and 32-bit numbers written into a byte block.
inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// TIFF's LZW: codes most significant bit first, the width growing one code early, a Clear first and
// whenever the table is full, EndOfInformation last unless `end` is false.
inline Bytes LzwEncode(const Bytes& data, bool end = true) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0, width = 9, next = 258;
    auto put = [&](int code) {
        acc = (acc << width) | uint32_t(code);
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
    };
    std::vector<std::vector<int>> table;
    auto reset = [&] {
        table.assign(4096, std::vector<int>(256, -1));
        next = 258;
    };
    reset();
    put(256);
    int prefix = -1;
    for (uint8_t c : data) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        const int found = table[prefix][c];
        if (found >= 0) {
            prefix = found;
            continue;
        }
        put(prefix);
        table[prefix][c] = next++;
        if (next == 512 || next == 1024 || next == 2048)
            ++width;
        if (next == 4094) {
            put(256);
            reset();
            width = 9;
        }
        prefix = c;
    }
    if (prefix >= 0)
        put(prefix);
    if (end) {
        // The decoder's table holds one more entry by now: the width may already have grown.
        if (next + 1 == 512 || next + 1 == 1024 || next + 1 == 2048)
            ++width;
        put(257);
    }
    if (bits > 0)
        out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// An 8-bit grey TIFF with its directory in front of its one strip.
inline Bytes HandBuiltTiff(int width, int height, uint16_t compression, const Bytes& strip) {
    const int entries = 8;
    const size_t stripAt = 8 + 2 + 12 * entries + 4;
    Bytes b(stripAt);
    b[0] = b[1] = 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    Put16(b, 8, entries);
    const uint32_t rows[entries][3] = {{256, 4, uint32_t(width)}, {257, 4, uint32_t(height)}, {258, 3, 8},
                                       {259, 3, compression},      {262, 3, 1},                {273, 4, uint32_t(stripAt)},
                                       {278, 4, uint32_t(height)}, {279, 4, uint32_t(strip.size())}};
    for (int i = 0; i < entries; ++i) {
        const size_t e = 10 + 12 * size_t(i);
        Put16(b, e, static_cast<uint16_t>(rows[i][0]));
        Put16(b, e + 2, static_cast<uint16_t>(rows[i][1]));
        Put32(b, e + 4, 1);
        Put32(b, e + 8, rows[i][2]);
    }
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

// A baseline JPEG stream by libjpeg: grey or RGB, with the density in dots per inch.
inline Bytes JpegStream(int width, int height, int components, int dpi) {
    const Bytes pixels = MakePixels(width, height, components);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    c.density_unit = 1;
    c.X_density = c.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data() + static_cast<size_t>(y) * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes stream(out, out + size);
    std::free(out);
    return stream;
}

using pellix::test::InALimitedChild;

class TiffTest : public test::BrenmarTest {
protected:
    std::string Path(const std::string& name) const { return (m_folder.path() / name).string(); }
};

using pellix::test::InAProcessOfItsOwn;

} // namespace brenmar::tifftest
