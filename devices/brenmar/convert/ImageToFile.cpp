#include "Convert.h"

#include "Frame.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "MemoryTarget.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "Trace.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using brm::convert::RowBytes;

constexpr int kBadParameter = -552;
constexpr int kCannotOpen = -105;
constexpr int kNoMemory = -106;
constexpr int kCompressionError = -232;

bool IsMemoryName(const char* target) { return target != nullptr && std::strncmp(target, "MD:", 3) == 0; }

// A new record of the wanted form, header from the source.
struct Record {
    brm::convert::Block block;
    KELDMemImage* head() { return reinterpret_cast<KELDMemImage*>(block.get()); }
    uint8_t* pixels() { return brm::imagefiles::Pixels(head()); }
};

bool Allocate(Record& r, const KELDMemImage* source, size_t bytes, int width, int height, int bits, int resolution) {
    r.block.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (r.block == nullptr)
        return false;
    *r.head() = *source;
    r.head()->width = static_cast<int16_t>(width);
    r.head()->height = static_cast<int16_t>(height);
    r.head()->bitsPerPixel = static_cast<int16_t>(bits);
    r.head()->resolution = static_cast<int16_t>(resolution);
    return true;
}

// A bitonal record to memory or to a Group 4 TIFF file; a file that was not written is removed.
int WriteBitonal(const char* target, KELDMemImage* record) {
    if (IsMemoryName(target))
        return BRMCompressBWImageToMemory(target, record);
    const int fd = brm::CreateOwnerOnlyFile(target, brm::OwnerOnlyMode::Truncate);
    if (fd < 0)
        return kCannotOpen;
    const int result = funcCompressImageBitonal(fd, 1, record);
    struct stat info{};
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (result < 0 && plain)
        ::unlink(target);
    return result;
}

// A grey record as JPEG (format 4) or BMP (format 3).
int WriteGrey(const char* target, const KELDMemImage* record, int format) {
    if (format == 4)
        return brm::KELDCompressImageGray(target, record, format);
    return funcCompressImageBMP(target, record, 0);
}

struct Geometry {
    int w, h, res;
    int hw, hh, hres; // half size
};

Geometry Measure(const KELDMemImage* image) {
    Geometry g{image->width, image->height, image->resolution, 0, 0, 0};
    g.hw = (g.w + 1) / 2;
    g.hh = (g.h + 1) / 2;
    g.hres = g.res / 2;
    return g;
}

// The converter's own checks: the record is the depth it takes and the sizes agree with it.
bool Fits(const KELDMemImage* image, int sourceBits, int width, int height, int bitsPerPixel) {
    return image != nullptr && image->bitsPerPixel == sourceBits && bitsPerPixel == sourceBits &&
           image->width > 0 && image->height > 0 && width == image->width && height == image->height;
}

// Bitonal rows from a source row: bit k is black when pick(row, k) is at or below the threshold.
template <typename Pick>
int ToBitonal(const KELDMemImage* image, const char* target, int threshold, bool half, int sourceBits, Pick pick) {
    const Geometry g = Measure(image);
    const int w = half ? g.hw : g.w, h = half ? g.hh : g.h;
    Record r;
    if (!Allocate(r, image, 8 + size_t(g.w) * g.h, w, h, 1, half ? g.hres : g.res))
        return kNoMemory;
    const int64_t inRow = RowBytes(g.w, sourceBits), outRow = RowBytes(w, 1);
    const uint8_t* in = brm::imagefiles::Pixels(image);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = in + int64_t(half ? 2 * y : y) * inRow;
        uint8_t* d = r.pixels() + y * outRow;
        int k = 0;
        for (; k + 8 <= w; k += 8) {
            unsigned byte = 0;
            for (int b = 0; b < 8; ++b)
                byte |= unsigned(pick(s, half ? 2 * (k + b) : k + b) <= threshold) << (7 - b);
            d[k >> 3] = static_cast<uint8_t>(byte);
        }
        for (; k < w; ++k)
            if (pick(s, half ? 2 * k : k) <= threshold)
                d[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
    }
    return WriteBitonal(target, r.head());
}

// A 4-bit record: two pixels a byte, the second in the low nibble (0 after an odd width).
template <typename Level>
int ToFour(const KELDMemImage* image, const char* target, bool half, int sourceBits, Level level) {
    const Geometry g = Measure(image);
    const int w = half ? g.hw : g.w, h = half ? g.hh : g.h;
    Record r;
    if (!Allocate(r, image, 8 + size_t(g.w) * g.h, w, h, 4, half ? g.hres : g.res))
        return kNoMemory;
    const int64_t inRow = RowBytes(g.w, sourceBits), outRow = RowBytes(w, 4);
    const uint8_t* in = brm::imagefiles::Pixels(image);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = in + int64_t(half ? 2 * y : y) * inRow;
        uint8_t* d = r.pixels() + y * outRow;
        for (int k = 0; k < w; ++k) {
            const uint8_t v = static_cast<uint8_t>(level(s, half ? 2 * k : k) & 15);
            d[k >> 1] |= static_cast<uint8_t>((k & 1) ? v : v << 4);
        }
    }
    return funcCompressImageBMP(target, r.head(), 0);
}

template <typename Grey>
int ToEight(const KELDMemImage* image, const char* target, int format, bool half, int sourceBits, Grey grey) {
    const Geometry g = Measure(image);
    const int w = half ? g.hw : g.w, h = half ? g.hh : g.h;
    Record r;
    if (!Allocate(r, image, 64 + size_t(g.w) * g.h, w, h, 8, half ? g.hres : g.res))
        return kNoMemory;
    const int64_t inRow = RowBytes(g.w, sourceBits);
    const uint8_t* in = brm::imagefiles::Pixels(image);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = in + int64_t(half ? 2 * y : y) * inRow;
        uint8_t* d = r.pixels() + int64_t(y) * w;
        for (int k = 0; k < w; ++k)
            d[k] = static_cast<uint8_t>(grey(s, half ? 2 * k : k));
    }
    return WriteGrey(target, r.head(), format);
}

// Pixel readers: an 8-bit pixel; a 4-bit level; the byte holding a 4-bit pixel.
// (Function objects, so that each converter's loop is compiled with its reader inline.)
constexpr auto Byte8 = [](const uint8_t* s, int x) { return int(s[x]); };
constexpr auto Level4 = [](const uint8_t* s, int x) { return (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4); };
constexpr auto Packed4 = [](const uint8_t* s, int x) { return int(s[x >> 1]); };

} // namespace

#define BRM_CONVERTER_ARGS                                                                                         \
    const KELDMemImage *image, int threshold, int, int, int format, const char *target, int width, int height,     \
        int bitsPerPixel

BRM_CONVERT_EXPORT int funcConvImageToFile818(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 8, width, height, bitsPerPixel) || (format != 4 && format != 3))
        return kBadParameter;
    return WriteGrey(target, image, format);
}

BRM_CONVERT_EXPORT int funcConvImageToFile814(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 8, width, height, bitsPerPixel) || format != 3)
        return kBadParameter;
    return ToFour(image, target, false, 8, [](const uint8_t* s, int x) { return s[x] >> 4; });
}

BRM_CONVERT_EXPORT int funcConvImageToFile811(BRM_CONVERTER_ARGS) {
    if (!Fits(image, 8, width, height, bitsPerPixel) || format != 1)
        return kBadParameter;
    return ToBitonal(image, target, threshold, false, 8, Byte8);
}

BRM_CONVERT_EXPORT int funcConvImageToFile828(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 8, width, height, bitsPerPixel) || (format != 4 && format != 3))
        return kBadParameter;
    return ToEight(image, target, format, true, 8, Byte8);
}

BRM_CONVERT_EXPORT int funcConvImageToFile824(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 8, width, height, bitsPerPixel) || format != 3)
        return kBadParameter;
    return ToFour(image, target, true, 8, [](const uint8_t* s, int x) { return s[x] >> 4; });
}

BRM_CONVERT_EXPORT int funcConvImageToFile821(BRM_CONVERTER_ARGS) {
    if (!Fits(image, 8, width, height, bitsPerPixel) || format != 1)
        return kBadParameter;
    return ToBitonal(image, target, threshold, true, 8, Byte8);
}

BRM_CONVERT_EXPORT int funcConvImageToFile418(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 4, width, height, bitsPerPixel) || (format != 4 && format != 3))
        return kBadParameter;
    return ToEight(image, target, format, false, 4, [](const uint8_t* s, int x) { return Level4(s, x) * 16; });
}

BRM_CONVERT_EXPORT int funcConvImageToFile414(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 4, width, height, bitsPerPixel) || format != 3)
        return kBadParameter;
    return funcCompressImageBMP(target, image, 0);
}

BRM_CONVERT_EXPORT int funcConvImageToFile411(BRM_CONVERTER_ARGS) {
    if (!Fits(image, 4, width, height, bitsPerPixel) || format != 1)
        return kBadParameter;
    return ToBitonal(image, target, threshold, false, 4,
                     [](const uint8_t* s, int x) { return (x & 1) ? Level4(s, x) * 16 : Packed4(s, x); });
}

BRM_CONVERT_EXPORT int funcConvImageToFile428(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 4, width, height, bitsPerPixel) || (format != 4 && format != 3))
        return kBadParameter;
    return ToEight(image, target, format, true, 4, Packed4);
}

BRM_CONVERT_EXPORT int funcConvImageToFile424(BRM_CONVERTER_ARGS) {
    (void)threshold;
    if (!Fits(image, 4, width, height, bitsPerPixel) || format != 3)
        return kBadParameter;
    return ToFour(image, target, true, 4, Level4);
}

BRM_CONVERT_EXPORT int funcConvImageToFile421(BRM_CONVERTER_ARGS) {
    if (!Fits(image, 4, width, height, bitsPerPixel) || format != 1)
        return kBadParameter;
    return ToBitonal(image, target, threshold, true, 4, Packed4);
}

BRM_CONVERT_EXPORT int funcConvImageToFile(const KELDMemImage* image, int threshold, int scale, int bits, int format,
                                           const char* target) {
    try {
        brm::Trace(1, "funcConvImageToFile(%d,%d,%d,%d,%s)", threshold, scale, bits, format, brm::TraceText(target));
        if (image == nullptr || (scale != 1 && scale != 2) || (bits != 0 && bits != 1 && bits != 4 && bits != 8) ||
            (bits != 0 && (target == nullptr || target[0] == '\0')) ||
            (image->bitsPerPixel != 4 && image->bitsPerPixel != 8))
            return kBadParameter;
        if (bits == 0)
            return 1;
        using Converter = int (*)(const KELDMemImage*, int, int, int, int, const char*, int, int, int);
        static const Converter kEight[2][3] = {
            {funcConvImageToFile818, funcConvImageToFile814, funcConvImageToFile811},
            {funcConvImageToFile828, funcConvImageToFile824, funcConvImageToFile821}};
        static const Converter kFour[2][3] = {
            {funcConvImageToFile418, funcConvImageToFile414, funcConvImageToFile411},
            {funcConvImageToFile428, funcConvImageToFile424, funcConvImageToFile421}};
        const int column = bits == 8 ? 0 : bits == 4 ? 1 : 2;
        const Converter converter = (image->bitsPerPixel == 8 ? kEight : kFour)[scale - 1][column];
        const int result = converter(image, threshold, scale, bits, format, target, image->width, image->height,
                                     image->bitsPerPixel);
        return result >= 0 ? 1 : result;
    } catch (...) {
        brm::Trace(0, "ERROR: funcConvImageToFile failed");
        return kNoMemory;
    }
}

BRM_CONVERT_EXPORT int BRMCompressBWImageToMemory(const char* target, KELDMemImage* image) {
    if (!IsMemoryName(target) || image == nullptr || image->bitsPerPixel != 1 || image->width <= 0 ||
        image->height <= 0)
        return kBadParameter;
    brm::convert::BitonalTiffOutput tiff;
    if (tiff.Start(target, image->width, image->resolution) < 0)
        return kCannotOpen;
    const int64_t row = RowBytes(image->width, 1);
    const uint8_t* p = brm::imagefiles::Pixels(image);
    for (int y = 0; y < image->height; ++y)
        tiff.Line(p + y * row);
    return tiff.FinishWithoutChecksum();
}

BRM_CONVERT_EXPORT int BRMCompressGrayImageToMemory(const char* target, const KELDMemImage* image, int format) {
    if (!IsMemoryName(target))
        return 1;
    if (image == nullptr)
        return kBadParameter;
    const int bits = image->bitsPerPixel, w = image->width, h = image->height;
    if ((bits != 4 && bits != 8 && bits != 24) || w <= 0 || h <= 0)
        return kBadParameter;
    brm::MemoryTarget memory;
    if (brm::ParseMemoryTarget(target, memory) != brm::TargetKind::Memory)
        return kBadParameter;
    CompStruct r;
    if (funcInitCompStruct(&r) != 0)
        return kNoMemory;
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i)
        std::memset(palette + 3 * i, i, 3);
    const bool bmp = format == 3;
    const char* tag = bmp ? "BMP" : bits == 24 ? "JPEG" : "JPEGG";
    std::memcpy(r.szFormat, tag, std::strlen(tag) + 1);
    r.iFile = -1;
    r.pbMemory = memory.address;
    int64_t size = 0x100000;
    if (bmp)
        size = (bits == 4 ? int64_t(w) * h / 2 : bits == 8 ? int64_t(w) * h : 3 * int64_t(w) * h) + 4096;
    r.lMemorySize = memory.hasCapacity ? static_cast<int64_t>(memory.capacity) : size;
    const int quality = brm::KELDGetParam(110);
    r.wQuality = static_cast<uint16_t>(quality > 0 ? quality : 75);
    if (bmp) {
        r.wBitsPerPixel = static_cast<int16_t>(bits);
    } else {
        r.wBitsPerPixel = static_cast<int16_t>(bits == 24 ? 24 : 8);
    }
    if (bits != 24) {
        r.bPalette = 1;
        r.pbPalette = palette;
        if (!bmp)
            r.wKorviLayout = static_cast<uint16_t>(brm::uiKORVIJPEG);
    }
    r.bDensityUnits = 1;
    r.bWriteJfif = 1;
    r.wXResolution = r.wYResolution = static_cast<uint16_t>(image->resolution);
    r.wWidth = static_cast<uint16_t>(w);
    r.wHeight = static_cast<uint16_t>(h);
    r.wBandLines = 1;
    if (funcInitComp(&r) < 0)
        return kCompressionError;
    std::vector<uint8_t> line;
    try {
        line.resize(size_t(w) + 128);
    } catch (...) {
        funcExitComp(&r);
        return kNoMemory;
    }
    const int64_t stored = RowBytes(w, bits);
    const uint8_t* rows = brm::imagefiles::Pixels(image);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = rows + y * stored;
        const uint8_t* band = in;
        if (bits == 4) {
            // A BMP writer takes levels, a JPEG writer grey values.
            for (int x = 0; x < w; ++x) {
                const int level = (x & 1) ? (in[x >> 1] & 15) : (in[x >> 1] >> 4);
                line[x] = static_cast<uint8_t>(bmp ? level : level << 4);
            }
            band = line.data();
        }
        if (r.pfnWriteLines(0, y, w, y + 1, band, &r) != 0) {
            funcExitComp(&r);
            return kCompressionError;
        }
    }
    return funcExitComp(&r) < 0 ? kCompressionError : 0;
}
