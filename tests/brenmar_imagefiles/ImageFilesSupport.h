#pragma once
// The image-file codecs of libBRMAPI.so, loaded with dlopen: writing a pixel array through the
// func family into a file or a memory block, decoding one back through the client's band sink,
// and reading PNM output of the netpbm tools.

#include "Frame.h"
#include "ImageFiles.h"
#include "TempHome.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imagefiles::test {

using Bytes = std::vector<uint8_t>;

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
    template <typename F> F find(const char* name) const { return reinterpret_cast<F>(dlsym(m_handle, name)); }

private:
    void* m_handle;
};

// The exports the tests call.
struct Api {
    explicit Api(const Library& l)
        : initCompStruct(l.find<decltype(&funcInitCompStruct)>("funcInitCompStruct")),
          initComp(l.find<decltype(&funcInitComp)>("funcInitComp")),
          exitComp(l.find<decltype(&funcExitComp)>("funcExitComp")),
          initDecompStruct(l.find<decltype(&funcInitDecompStruct)>("funcInitDecompStruct")),
          initDecomp(l.find<decltype(&funcInitDecomp)>("funcInitDecomp")),
          decomp(l.find<decltype(&funcDecomp)>("funcDecomp")),
          imageError(l.find<decltype(&funcImageError)>("funcImageError")),
          imagesInFile(l.find<decltype(&funcGIFImagesInFile)>("funcGIFImagesInFile")) {}
    bool ok() const {
        return initCompStruct && initComp && exitComp && initDecompStruct && initDecomp && decomp && imageError &&
               imagesInFile;
    }
    decltype(&funcInitCompStruct) initCompStruct;
    decltype(&funcInitComp) initComp;
    decltype(&funcExitComp) exitComp;
    decltype(&funcInitDecompStruct) initDecompStruct;
    decltype(&funcInitDecomp) initDecomp;
    decltype(&funcDecomp) decomp;
    decltype(&funcImageError) imageError;
    decltype(&funcGIFImagesInFile) imagesInFile;
};

// Pixels one byte a pixel (palette index) or three (R, G, B), top line first.
struct Picture {
    int width = 0, height = 0, bits = 8;
    Bytes pixels;
    Bytes palette; // 3 x 2^bits bytes when bits <= 8
    int bytesPerPixel() const { return bits == 24 ? 3 : 1; }
};

inline uint32_t Noise(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Strokes and flat areas over noise: long runs and short ones, every palette index used.
inline Picture MakePicture(int width, int height, int bits, uint32_t seed = 7) {
    Picture p{width, height, bits, Bytes(static_cast<size_t>(width) * height * (bits == 24 ? 3 : 1)), {}};
    uint32_t s = seed * 2654435761u + 1;
    const int levels = bits == 24 ? 256 : 1 << bits;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < p.bytesPerPixel(); ++c) {
                int v;
                if ((y / 7) % 3 == 0)
                    v = (x / 11 + c) % levels;
                else if ((x + y) % 13 < 4)
                    v = levels - 1;
                else
                    v = static_cast<int>(Noise(s) % static_cast<uint32_t>(levels));
                p.pixels[(static_cast<size_t>(y) * width + x) * p.bytesPerPixel() + c] = static_cast<uint8_t>(v);
            }
    if (bits <= 8) {
        p.palette.resize(static_cast<size_t>(3) << bits);
        for (int i = 0; i < levels; ++i) {
            p.palette[3 * i] = static_cast<uint8_t>(i * 255 / (levels - 1 ? levels - 1 : 1));
            p.palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 37 % 256);
            p.palette[3 * i + 2] = static_cast<uint8_t>(i * 91 % 256);
        }
    }
    return p;
}

struct Written {
    int init = 0, initError = 0, band = 0, exit = 0, exitError = 0;
    CompStruct record{};
    Bytes bytes;
};

enum class BandOrder { TopDown, BottomUp };

// Writes a picture through the codec of `format` into a fresh file (or a memory block of `block`
// bytes when `block` is non-zero) in bands of `bandLines`.
inline Written Write(const Api& api, const char* format, const Picture& p, int bandLines,
                     const std::string& path, size_t block = 0, BandOrder order = BandOrder::TopDown,
                     bool withPalette = true) {
    Written w;
    CompStruct& r = w.record;
    api.initCompStruct(&r);
    Bytes memory(block);
    int fd = -1;
    if (block == 0) {
        fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
        if (fd < 0)
            return w;
        r.iFile = fd;
    } else {
        r.pbMemory = memory.data();
        r.lMemorySize = static_cast<int64_t>(block);
    }
    std::memcpy(r.szFormat, format, std::strlen(format) + 1);
    r.wWidth = static_cast<uint16_t>(p.width);
    r.wHeight = static_cast<uint16_t>(p.height);
    r.wBandLines = static_cast<uint16_t>(bandLines);
    r.wBitsPerPixel = static_cast<int16_t>(p.bits);
    r.wXResolution = r.wYResolution = 300;
    Bytes palette = p.palette;
    if (palette.empty())
        palette.assign(768, 0);
    if (withPalette) {
        r.bPalette = 1;
        r.pbPalette = palette.data();
    }
    w.init = api.initComp(&r);
    w.initError = api.imageError();
    if (w.init == 0) {
        const size_t line = static_cast<size_t>(p.width) * p.bytesPerPixel();
        const int bands = (p.height + bandLines - 1) / bandLines;
        for (int k = 0; k < bands && w.band == 0; ++k) {
            const int band = order == BandOrder::TopDown ? k : bands - 1 - k;
            const int y0 = band * bandLines, y1 = std::min(p.height, y0 + bandLines);
            w.band = r.pfnWriteLines(0, y0, p.width, y1, p.pixels.data() + y0 * line, &r);
        }
        w.exit = api.exitComp(&r);
        w.exitError = api.imageError();
    }
    if (fd >= 0) {
        ::close(fd);
        std::ifstream in(path, std::ios::binary);
        w.bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        const size_t used = r.lPosition > 0 ? static_cast<size_t>(r.lPosition) : 0;
        w.bytes.assign(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(std::min(used, block)));
    }
    return w;
}

struct BandCall {
    int y0, y1, width;
};

struct Decoded {
    int init = 0, result = 0, error = 0;
    DecompStruct record{};
    int width = 0, height = 0, bytesPerPixel = 1;
    Bytes pixels; // the window, top line first
    std::vector<BandCall> bands;
    Bytes palette = Bytes(768, 0);
    Bytes header = Bytes(1024, 0);
};

inline thread_local Decoded* tCollector = nullptr;

inline int Collect(int x0, int y0, int x1, int y1, uint8_t* pixels, int user) {
    Decoded& d = *tCollector;
    d.bands.push_back({y0, y1, x1 - x0});
    const size_t line = static_cast<size_t>(x1 - x0) * user;
    for (int y = y0; y < y1; ++y)
        if (y >= 0 && y < d.height)
            std::memcpy(d.pixels.data() + static_cast<size_t>(y) * d.width * user, pixels + (y - y0) * line,
                        std::min(line, static_cast<size_t>(d.width) * user));
    return 0;
}

struct Window {
    int top = 0, left = 0, width = 0, height = 0;
};

// Decodes a file (or, with `memory`, the bytes as a memory block) into the window.
inline Decoded Read(const Api& api, const Bytes& bytes, const std::string& path, bool memory, Window win = {},
                    int outputColor = 0, bool wantPalette = true) {
    Decoded d;
    DecompStruct& r = d.record;
    api.initDecompStruct(&r);
    int fd = -1;
    Bytes block = bytes;
    if (memory) {
        r.pbMemory = block.data();
        r.lInputSize = static_cast<int64_t>(block.size());
    } else {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        fd = ::open(path.c_str(), O_RDONLY);
        r.iFile = fd;
    }
    if (wantPalette)
        r.pbPalette = d.palette.data();
    r.pbHeaderCopy = d.header.data();
    r.bOutputColor = static_cast<uint8_t>(outputColor);
    d.init = api.initDecomp(&r);
    if (d.init >= 0) {
        r.wWinTop = static_cast<uint16_t>(win.top);
        r.wWinLeft = static_cast<uint16_t>(win.left);
        r.wWinWidth = static_cast<uint16_t>(win.width);
        r.wWinHeight = static_cast<uint16_t>(win.height);
        d.width = win.width ? win.width : r.wWidth - win.left;
        d.height = win.height ? win.height : r.wHeight - win.top;
        d.bytesPerPixel = outputColor == 3 || outputColor == 4 ? 3 : 1;
        if (d.width > 0 && d.height > 0)
            d.pixels.assign(static_cast<size_t>(d.width) * d.height * d.bytesPerPixel, 0xEE);
        r.pfnDisplay = Collect;
        r.iDisplayUser = d.bytesPerPixel;
        tCollector = &d;
        d.result = api.decomp(&r);
        tCollector = nullptr;
    }
    d.error = api.imageError();
    if (fd >= 0)
        ::close(fd);
    return d;
}

// The window of a picture, one byte a pixel or three.
inline Bytes Cut(const Picture& p, Window w) {
    const int width = w.width ? w.width : p.width - w.left, height = w.height ? w.height : p.height - w.top;
    const int b = p.bytesPerPixel();
    Bytes out;
    for (int y = w.top; y < w.top + height; ++y)
        out.insert(out.end(), p.pixels.begin() + (static_cast<ptrdiff_t>(y) * p.width + w.left) * b,
                   p.pixels.begin() + (static_cast<ptrdiff_t>(y) * p.width + w.left + width) * b);
    return out;
}

// Palette indices turned into R, G, B.
inline Bytes ToRgb(const Picture& p) {
    if (p.bits == 24)
        return p.pixels;
    Bytes rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (uint8_t i : p.pixels)
        rgb.insert(rgb.end(), p.palette.begin() + 3 * i, p.palette.begin() + 3 * i + 3);
    return rgb;
}

struct Pnm {
    int width = 0, height = 0;
    Bytes rgb;
};

// Runs a netpbm reader on a file, its output turned into raw PPM; empty on failure.
inline Pnm NetpbmRead(const std::string& tool, const std::string& path) {
    Pnm p;
    const std::string command = tool + " '" + path + "' 2>/dev/null | ppmtoppm 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return p;
    Bytes all;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        all.insert(all.end(), buffer, buffer + n);
    pclose(pipe);
    int max = 0, used = 0;
    if (all.size() < 2 || std::sscanf(reinterpret_cast<const char*>(all.data()), "P6 %d %d %d%n", &p.width, &p.height,
                                      &max, &used) != 3)
        return Pnm{};
    const size_t start = static_cast<size_t>(used) + 1;
    const size_t size = static_cast<size_t>(p.width) * p.height * 3;
    if (max != 255 || all.size() < start + size)
        return Pnm{};
    p.rgb.assign(all.begin() + static_cast<ptrdiff_t>(start), all.begin() + static_cast<ptrdiff_t>(start + size));
    return p;
}

inline uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

class ImageFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_lib = new Library(pellix_test_path("BrenmarImageFilesTests", "BRMAPI_LIBRARY"));
        ASSERT_TRUE(s_lib->loaded()) << dlerror();
        s_api = new Api(*s_lib);
        ASSERT_TRUE(s_api->ok());
    }
    static void TearDownTestSuite() {
        delete s_api;
        delete s_lib;
        s_api = nullptr;
        s_lib = nullptr;
    }
    template <typename F> static F Find(const char* name) { return s_lib->find<F>(name); }
    static const Api& api() { return *s_api; }
    std::string File(const std::string& name) const { return (m_home.path() / name).string(); }

    pellix::test::TempHome m_home;
    static inline Library* s_lib = nullptr;
    static inline Api* s_api = nullptr;
};

} // namespace imagefiles::test
