#pragma once
// The JPEG encoders of libBRMAPI.so, loaded with dlopen, beside libjpeg-turbo set to the same
// algorithm (fast integer DCT, standard tables, no SIMD) as the oracle.

#include "BrmCodec.h"
#include "JpegClientStore.h"

#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegenc::test {

// libjpeg-turbo reads this once, at its first use in the process.
inline const bool kSimdOff = [] { return setenv("JSIMD_FORCENONE", "1", 1) == 0; }();

class Library {
public:
    explicit Library(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return m_handle != nullptr; }
    template <typename F> F find(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

struct Image {
    int width = 0, height = 0, channels = 1;
    std::vector<uint8_t> pixels;
};

// A page-like scene: paper with grain, dark strokes, a shaded band and a fine pattern.
inline Image Scene(int width, int height, int channels, uint32_t seed = 1) {
    Image im{width, height, channels, std::vector<uint8_t>(static_cast<size_t>(width) * height * channels)};
    uint32_t s = seed * 2654435761u + 12345;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int v = 225 + static_cast<int>(next() % 17) - 8 - 10 * c;
                if ((y / 6) % 5 == 1 && (x / 3) % 7 < 5)
                    v = 30 + 20 * c + static_cast<int>(next() % 20);
                if (y > height * 2 / 3)
                    v = (x * 255) / (width > 1 ? width - 1 : 1) * (c + 1) % 256;
                if (x > width * 3 / 4 && y < height / 3)
                    v = ((x + y) & 1) ? 250 : 5;
                im.pixels[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(v);
            }
        }
    return im;
}

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

inline void OnLibjpegError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg-turbo's stream for the image: IFAST, baseline tables at `quality`, default 4:2:0 for
// colour, no optimised tables, optionally its simple progression.
inline std::vector<uint8_t> LibjpegEncode(const Image& im, int quality, bool progressive = false) {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnLibjpegError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(im.width);
    cinfo.image_height = static_cast<JDIMENSION>(im.height);
    cinfo.input_components = im.channels;
    cinfo.in_color_space = im.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.optimize_coding = FALSE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(im.width) * im.channels;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(im.pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> result(out, out + size);
    std::free(out);
    return result;
}

// libjpeg-turbo's decoding at 1:1; an empty image when it refuses the stream or warns about it.
inline Image LibjpegDecode(const std::vector<uint8_t>& data, int* warnings = nullptr) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnLibjpegError;
    err.base.output_message = [](j_common_ptr) {};
    Image im;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&cinfo);
    im.width = static_cast<int>(cinfo.output_width);
    im.height = static_cast<int>(cinfo.output_height);
    im.channels = cinfo.output_components;
    im.pixels.resize(static_cast<size_t>(im.width) * im.height * im.channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = im.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * im.width * im.channels;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    if (warnings != nullptr)
        *warnings = static_cast<int>(err.base.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    return im;
}

inline double Psnr(const Image& a, const Image& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.pixels.size() / sum);
}

// One marker segment of a stream, up to the scan data.
struct Segment {
    int code;
    size_t offset;
    size_t length; // bytes after the two marker bytes, the length field included; 0 for SOI, EOI, RSTn
};

// The markers in stream order, entropy-coded data skipped (stuffed zeros and fill bytes included).
inline std::vector<Segment> Markers(const std::vector<uint8_t>& s, size_t start = 0) {
    std::vector<Segment> list;
    size_t i = start;
    while (i + 1 < s.size()) {
        if (s[i] != 0xFF || s[i + 1] == 0x00 || s[i + 1] == 0xFF) {
            ++i;
            continue;
        }
        const int code = s[i + 1];
        if (code == 0xD8 || code == 0xD9 || (code >= 0xD0 && code <= 0xD7)) {
            list.push_back({code, i, 0});
            i += 2;
            continue;
        }
        if (i + 3 >= s.size())
            break;
        const size_t length = static_cast<size_t>(s[i + 2]) << 8 | s[i + 3];
        list.push_back({code, i, length});
        i += 2 + length;
    }
    return list;
}

inline std::vector<int> Codes(const std::vector<Segment>& list) {
    std::vector<int> codes;
    for (const Segment& m : list)
        codes.push_back(m.code);
    return codes;
}

} // namespace jpegenc::test

namespace jpegenc::test {

struct EncodeOptions {
    const char* format = "JPEGG";
    int quality = 75;
    int korvi = 0;
    std::vector<std::string> comments;
    int linesPerCall = 16;
    std::vector<uint8_t> palette; // empty: a grey ramp for one-byte pixels
    size_t block = 0;             // memory block size; 0 = room enough
    bool ownStore = false;        // progressive: pass the library's store routines explicitly
    bool clientStore = false;     // progressive: the coefficients in ClientStore's records
};

// A client's MCU store whose records lie apart, counting the records handed out.
using ClientStore = pellix::test::JpegClientStore;

inline EncodeOptions With(const char* format, int quality) {
    EncodeOptions o;
    o.format = format;
    o.quality = quality;
    return o;
}

struct Encoded {
    int init = 0, initError = 0;
    int band = 0, bandError = 0;
    int exit = 0, exitError = 0;
    CompStruct afterInit{};
    std::vector<uint8_t> bytes;
};

// The func-family entry points of the loaded library.
struct Codec {
    explicit Codec(const Library& lib)
        : initStruct(lib.find<int (*)(CompStruct*)>("funcInitCompStruct")),
          init(lib.find<int (*)(CompStruct*)>("funcInitComp")),
          exit(lib.find<int (*)(CompStruct*)>("funcExitComp")), error(lib.find<int (*)()>("funcImageError")),
          allocStore(lib.find<BrmCodecFn>("funcJPEGAllocateMCUMemory")),
          getStore(lib.find<BrmCodecFn>("funcJPEGGetMCUMemory")),
          freeStore(lib.find<BrmCodecFn>("funcJPEGDeAllocateMCUMemory")) {}
    bool ok() const { return initStruct && init && exit && error && allocStore && getStore && freeStore; }

    Encoded Encode(const Image& im, const EncodeOptions& o = {}) const {
        Encoded e;
        const bool rgb = im.channels == 3;
        const size_t room = o.block != 0 ? o.block : im.pixels.size() * 2 + 100000;
        std::vector<uint8_t> block(room);
        std::vector<uint8_t> palette = o.palette;
        if (!rgb && palette.empty())
            for (int v = 0; v < 256; ++v)
                palette.insert(palette.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
        std::vector<std::string> texts = o.comments;
        std::vector<char*> list;
        for (std::string& t : texts)
            list.push_back(t.data());
        list.push_back(nullptr);
        CompStruct r;
        initStruct(&r);
        r.pbMemory = block.data();
        r.lMemorySize = static_cast<int64_t>(room);
        std::memcpy(r.szFormat, o.format, std::strlen(o.format) + 1);
        r.wWidth = static_cast<uint16_t>(im.width);
        r.wHeight = static_cast<uint16_t>(im.height);
        r.wBitsPerPixel = static_cast<int16_t>(rgb ? 24 : 8);
        r.pbPalette = rgb ? nullptr : palette.data();
        r.wPaletteEntries = static_cast<int16_t>(palette.size() / 3 % 256);
        r.wQuality = static_cast<uint16_t>(o.quality);
        r.wKorviLayout = static_cast<uint16_t>(o.korvi);
        r.ppszComments = o.comments.empty() ? nullptr : list.data();
        if (o.ownStore) {
            r.pfnAllocMCU = allocStore;
            r.pfnGetMCU = getStore;
            r.pfnFreeMCU = freeStore;
        }
        if (o.clientStore) {
            r.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(ClientStore::Alloc);
            r.pfnGetMCU = reinterpret_cast<BrmCodecFn>(ClientStore::Get);
            r.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(ClientStore::Free);
        }
        e.init = init(&r);
        e.initError = error();
        e.afterInit = r;
        if (e.init != 0)
            return e;
        const size_t line = static_cast<size_t>(im.width) * im.channels;
        for (int y = 0; y < im.height && e.band == 0; y += o.linesPerCall) {
            const int y1 = y + o.linesPerCall < im.height ? y + o.linesPerCall : im.height;
            e.band = r.pfnWriteLines(0, y, im.width, y1, im.pixels.data() + y * line, &r);
            e.bandError = error();
        }
        e.exit = exit(&r);
        e.exitError = error();
        e.bytes.assign(block.begin(), block.begin() + static_cast<ptrdiff_t>(r.lPosition));
        return e;
    }

    int (*initStruct)(CompStruct*);
    int (*init)(CompStruct*);
    int (*exit)(CompStruct*);
    int (*error)();
    BrmCodecFn allocStore, getStore, freeStore;
};

} // namespace jpegenc::test
