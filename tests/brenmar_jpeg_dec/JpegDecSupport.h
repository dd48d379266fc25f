#pragma once
// Test support for the JPEG decoder of libBRMAPI.so: the library's exports found with dlopen,
// streams made and decoded by libjpeg-turbo as the reference, and a band collector.

#include "BrmCodec.h"
#include "JpegClientStore.h"
#include "BrmColorMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <jpeglib.h>
#include <string>
#include <vector>

// The cases name only the options they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace jpegtest {

// The reference runs without SIMD: the same algorithm as ours, not merely the same format.
inline const bool kNoSimd = [] {
    setenv("JSIMD_FORCENONE", "1", 1);
    return true;
}();

using InitDecompStructFn = int (*)(DecompStruct*);
using InitDecompFn = int (*)(DecompStruct*);
using DecompFn = int (*)(DecompStruct*);
using ImageErrorFn = int (*)();
using ReadCommentsFn = int (*)(DecompStruct*, char*, int, uint16_t*);
using InitMapFn = int (*)(ColorMap*);
using QuantizeFn = int (*)(ColorMap*, int, uint8_t*, uint8_t*);
using SelectFn = int (*)(uint16_t*, int16_t*, ColorMap*, uint8_t*);
using ValueFn = int (*)(int, int);

struct Library {
    void* handle = nullptr;
    InitDecompStructFn initStruct = nullptr;
    InitDecompFn initDecomp = nullptr;
    DecompFn decomp = nullptr;
    ImageErrorFn error = nullptr;
    ReadCommentsFn readComments = nullptr;
    const InitMapFn* initQuantize = nullptr;
    const QuantizeFn* quantize = nullptr;
    InitMapFn exitColorMap = nullptr;
    SelectFn selectPalette = nullptr, selectPaletteGray = nullptr;
    ValueFn outputValue = nullptr, largestInput = nullptr;

    template <typename T>
    T Find(const char* name) {
        return reinterpret_cast<T>(dlsym(handle, name));
    }
    static Library& Get() {
        static Library lib = [] {
            Library l;
            l.handle = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (l.handle == nullptr)
                return l;
            l.initStruct = l.Find<InitDecompStructFn>("funcInitDecompStruct");
            l.initDecomp = l.Find<InitDecompFn>("funcInitDecomp");
            l.decomp = l.Find<DecompFn>("funcDecomp");
            l.error = l.Find<ImageErrorFn>("funcImageError");
            l.readComments = l.Find<ReadCommentsFn>("funcJPEGReadComments");
            l.initQuantize = l.Find<const InitMapFn*>("funcInitQuantize");
            l.quantize = l.Find<const QuantizeFn*>("funcQuantize");
            l.exitColorMap = l.Find<InitMapFn>("funcExitColorMap");
            l.selectPalette = l.Find<SelectFn>("funcSelectPalette");
            l.selectPaletteGray = l.Find<SelectFn>("funcSelectPaletteGray");
            l.outputValue = l.Find<ValueFn>("funcOutputValue");
            l.largestInput = l.Find<ValueFn>("funcLargestInputValue");
            return l;
        }();
        return lib;
    }
    bool Ready() const {
        return handle && initStruct && initDecomp && decomp && error && readComments && initQuantize && quantize &&
               exitColorMap && selectPalette && selectPaletteGray && outputValue && largestInput;
    }
};

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    uint8_t At(int x, int y, int c) const { return pixels[(static_cast<size_t>(y) * width + x) * channels + c]; }
};

// A photograph-like test card: smooth shading, hard edges, fine texture and a little noise.
inline Image MakeImage(int width, int height, int channels, uint32_t seed = 1) {
    Image im{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width) * height * channels)};
    uint32_t s = seed * 2654435761u + 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            const int noise = static_cast<int>((s >> 24) % 9) - 4;
            const bool box = (x / 23 + y / 17) % 3 == 0;
            for (int c = 0; c < channels; ++c) {
                double v = 128 + 90 * std::sin((x + 7 * c) * 0.035) * std::cos((y - 5 * c) * 0.05);
                v += box ? 40 - 25 * c : 0;
                v += ((x ^ y) & 4) ? 6 : -6;
                const int q = static_cast<int>(v) + noise;
                im.pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
            }
        }
    return im;
}

struct EncodeOptions {
    int quality = 75;
    int hSampling = 1, vSampling = 1; // of the first component
    int restartInterval = 0;          // MCUs
    bool progressive = false;
    bool separateScans = false; // one baseline scan per component
    std::vector<std::string> comments;
    int densityUnit = 1, xDensity = 300, yDensity = 300;
    const unsigned int* quantTable = nullptr; // 64 values in natural order, for every component
    bool cmyk = false;
    bool chromaFirst = false; // separate scans in the order Cb, Cr, Y
};

inline std::vector<uint8_t> Encode(const Image& im, const EncodeOptions& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(im.width);
    c.image_height = static_cast<JDIMENSION>(im.height);
    c.input_components = o.cmyk ? 4 : im.channels;
    // Two channels have no colour space: their components are stored as they are.
    c.in_color_space = o.cmyk ? JCS_CMYK : im.channels == 1 ? JCS_GRAYSCALE : im.channels == 2 ? JCS_UNKNOWN : JCS_RGB;
    jpeg_set_defaults(&c);
    if (o.cmyk)
        jpeg_set_colorspace(&c, JCS_CMYK);
    c.dct_method = JDCT_IFAST;
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.quantTable != nullptr) {
        jpeg_add_quant_table(&c, 0, o.quantTable, 100, TRUE);
        jpeg_add_quant_table(&c, 1, o.quantTable, 100, TRUE);
    }
    c.density_unit = static_cast<UINT8>(o.densityUnit);
    c.X_density = static_cast<UINT16>(o.xDensity);
    c.Y_density = static_cast<UINT16>(o.yDensity);
    if (im.channels == 3 && !o.cmyk) {
        c.comp_info[0].h_samp_factor = o.hSampling;
        c.comp_info[0].v_samp_factor = o.vSampling;
        c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
        c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    }
    c.restart_interval = static_cast<unsigned int>(o.restartInterval);
    std::vector<jpeg_scan_info> scans;
    if (o.progressive) {
        jpeg_simple_progression(&c);
    } else if (o.separateScans) {
        for (int i = 0; i < c.num_components; ++i) {
            jpeg_scan_info s{};
            s.comps_in_scan = 1;
            s.component_index[0] = o.chromaFirst ? (i + 1) % c.num_components : i;
            s.Ss = 0;
            s.Se = 63;
            scans.push_back(s);
        }
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    for (const std::string& text : o.comments)
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                          static_cast<unsigned int>(text.size()));
    const int rowBytes = im.width * (o.cmyk ? 4 : im.channels);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        if (o.cmyk) {
            for (int x = 0; x < im.width; ++x)
                for (int k = 0; k < 4; ++k)
                    row[x * 4 + k] = im.pixels[(static_cast<size_t>(y) * im.width + x) * im.channels + k % im.channels];
        } else {
            std::memcpy(row.data(), im.pixels.data() + static_cast<size_t>(y) * rowBytes, row.size());
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> stream(out, out + size);
    std::free(out);
    return stream;
}

// The coefficients of `stream` written again by libjpeg-turbo as a progressive stream with the scan
// script given (the same image, coefficient for coefficient), restart markers every `restart` MCUs.
inline std::vector<uint8_t> Progressive(const std::vector<uint8_t>& stream, const std::vector<jpeg_scan_info>& script,
                                        int restart = 0) {
    jpeg_decompress_struct d{};
    jpeg_compress_struct c{};
    jpeg_error_mgr derr{}, cerr{};
    d.err = jpeg_std_error(&derr);
    c.err = jpeg_std_error(&cerr);
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
    jpeg_copy_critical_parameters(&d, &c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
    c.restart_interval = static_cast<unsigned int>(restart);
    jpeg_write_coefficients(&c, coefficients);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::vector<uint8_t> written(out, out + size);
    std::free(out);
    return written;
}

// libjpeg-turbo's IFAST decoding without fancy upsampling: the reference for our decoder.
inline Image Reference(const std::vector<uint8_t>& stream, bool grey = false) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    if (d.jpeg_color_space != JCS_UNKNOWN)
        d.out_color_space = grey || d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    Image im{static_cast<int>(d.output_width), static_cast<int>(d.output_height), d.output_components, {}};
    im.pixels.resize(static_cast<size_t>(im.width) * im.height * im.channels);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = im.pixels.data() + static_cast<size_t>(d.output_scanline) * im.width * im.channels;
        jpeg_read_scanlines(&d, &p, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return im;
}

struct Band {
    int x0, y0, x1, y1;
};

// What pfnDisplay received: the window assembled from its bands.
struct Collected {
    Image image;
    std::vector<Band> bands;
};

inline thread_local Collected* tCollect = nullptr;
inline thread_local int tBytesPerPixel = 1;
inline thread_local int tStopAtBand = -1;

inline int Display(int x0, int y0, int x1, int y1, uint8_t* pixels, int) {
    Collected* c = tCollect;
    c->bands.push_back({x0, y0, x1, y1});
    if (tStopAtBand >= 0 && static_cast<int>(c->bands.size()) > tStopAtBand)
        return 7;
    const int width = x1 - x0;
    if (c->image.width == 0) {
        c->image.width = width;
        c->image.channels = tBytesPerPixel;
    }
    if (width != c->image.width || y0 != c->image.height)
        return 99; // bands must follow one another, each as wide as the window
    c->image.height = y1;
    c->image.pixels.insert(c->image.pixels.end(), pixels,
                           pixels + static_cast<size_t>(y1 - y0) * width * tBytesPerPixel);
    return 0;
}

struct DecodeOptions {
    int outputColor = 3;
    int quantize = 0;
    int scale = 2048;
    int scaleY = 0; // 0: as scale
    int top = 0, left = 0, width = 0, height = 0;
    bool palette = false;
    int colors = 0;
    int stopAtBand = -1;
    int16_t colorAdd = 0, colorMultiply = 0;
    bool clientStore = false; // progressive: the coefficients in ClientStore's records
};

// A client's MCU store whose records lie apart, counting the records handed out.
using ClientStore = pellix::test::JpegClientStore;

struct Decoded {
    int initResult = 0, result = 0, error = 0;
    DecompStruct header{};
    DecompStruct after{}; // the record once the decoding returned
    Collected out;
    std::vector<uint8_t> palette;
};

inline Decoded Decode(const std::vector<uint8_t>& stream, const DecodeOptions& o = {}) {
    Library& lib = Library::Get();
    Decoded d;
    DecompStruct r;
    lib.initStruct(&r);
    r.iFile = -1;
    r.pbMemory = const_cast<uint8_t*>(stream.data());
    r.lInputSize = static_cast<int64_t>(stream.size());
    r.bOutputColor = static_cast<uint8_t>(o.outputColor);
    d.palette.assign(768, 0);
    if (o.palette)
        r.pbPalette = d.palette.data();
    r.wColors = static_cast<int16_t>(o.colors);
    d.initResult = lib.initDecomp(&r);
    d.header = r;
    if (d.initResult < 0) {
        d.error = lib.error();
        d.result = -1;
        return d;
    }
    r.wWinTop = static_cast<uint16_t>(o.top);
    r.wWinLeft = static_cast<uint16_t>(o.left);
    r.wWinWidth = static_cast<uint16_t>(o.width);
    r.wWinHeight = static_cast<uint16_t>(o.height);
    r.wScaleX = static_cast<int16_t>(o.scale);
    r.wScaleY = static_cast<int16_t>(o.scaleY ? o.scaleY : o.scale);
    r.bOutputColor = static_cast<uint8_t>(o.outputColor);
    r.bQuantize = static_cast<uint8_t>(o.quantize);
    r.wColorAdd = o.colorAdd;
    r.wColorMultiply = o.colorMultiply;
    r.pfnDisplay = Display;
    if (o.clientStore) {
        r.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(ClientStore::Alloc);
        r.pfnGetMCU = reinterpret_cast<BrmCodecFn>(ClientStore::Get);
        r.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(ClientStore::Free);
    }
    tCollect = &d.out;
    tBytesPerPixel = o.outputColor == 3 || o.outputColor == 4 ? 3 : 1;
    tStopAtBand = o.stopAtBand;
    d.result = lib.decomp(&r);
    d.error = d.result < 0 ? lib.error() : 0;
    d.after = r;
    tCollect = nullptr;
    return d;
}

struct Difference {
    int maxAbs = 0;
    double psnr = 99;
};

// Compares `ours` with `ref` read at (x * 2048 / scale, y * 2048 / scale), offset by the window.
inline Difference Compare(const Image& ours, const Image& ref, int scaleX = 2048, int scaleY = 2048, int left = 0,
                          int top = 0) {
    Difference d;
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            const int rx = static_cast<int>((static_cast<int64_t>(x + left) * 2048) / scaleX);
            const int ry = static_cast<int>((static_cast<int64_t>(y + top) * 2048) / scaleY);
            for (int c = 0; c < ours.channels; ++c) {
                const int v = ours.At(x, y, c) - ref.At(rx, ry, ref.channels == 1 ? 0 : c);
                d.maxAbs = std::max(d.maxAbs, std::abs(v));
                sum += v * v;
                ++n;
            }
        }
    d.psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
    return d;
}

inline size_t FindMarker(const std::vector<uint8_t>& s, uint8_t code, size_t from = 0) {
    for (size_t i = from; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == code)
            return i;
    return std::string::npos;
}

} // namespace jpegtest
