#include "Convert.h"

#include "E13bReader.h"

#include "Frame.h"
#include "KeldState.h"
#include "MemoryTarget.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "Trace.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <mutex>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using brm::convert::RowBytes;

constexpr long kBadParameter = -102;
constexpr long kCannotCreate = -103;
constexpr long kUnsupported = -104;
constexpr long kNoBits = -105;
constexpr long kNoMemory = -106;
constexpr long kCompressionError = -232;
constexpr uint64_t kAssumedMemory = 10000000;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

namespace brm::convert {

// What every consumer of a DIB reads of it, checked once.
struct DibView {
    const uint8_t* dib = nullptr;
    uint32_t headerSize = 0;
    int width = 0, height = 0, bits = 0;
    uint32_t coloursUsed = 0;
    int colours = 0;      // entries of the colour table
    int entryBytes = 0;   // 4, or 3 for a core header
    int64_t stride = 0;
    const uint8_t* pixels = nullptr;
    // The stored row of image line y (the DIB keeps the last line first).
    const uint8_t* Line(int y) const { return pixels + int64_t(height - 1 - y) * stride; }
};

// False for a DIB no consumer may read: header size 12 or 40, sizes 1..32767, depth 1, 4, 8 or 24,
// a colours-used field within the depth's table.
bool ReadDib(const void* dib, uint64_t size, DibView& v) {
    v = DibView{};
    if (dib == nullptr || size < 40)
        return false;
    const auto* p = static_cast<const uint8_t*>(dib);
    v.dib = p;
    v.headerSize = U32(p);
    if (v.headerSize == 40) {
        v.width = int32_t(U32(p + 4));
        v.height = int32_t(U32(p + 8));
        v.bits = U16(p + 14);
        v.coloursUsed = U32(p + 32);
        v.entryBytes = 4;
    } else if (v.headerSize == 12) {
        v.width = U16(p + 4);
        v.height = U16(p + 6);
        v.bits = U16(p + 10);
        v.entryBytes = 3;
    } else {
        return false;
    }
    if (v.width < 1 || v.width > 32767 || v.height < 1 || v.height > 32767)
        return false;
    if (v.bits != 1 && v.bits != 4 && v.bits != 8 && v.bits != 24)
        return false;
    const uint32_t full = v.bits == 24 ? 0 : 1u << v.bits;
    if (v.coloursUsed > full)
        return false;
    v.colours = v.headerSize == 40 && v.coloursUsed != 0 ? int(v.coloursUsed) : int(full);
    v.stride = (int64_t(v.width) * v.bits + 31) / 32 * 4;
    const uint64_t start = v.headerSize + uint64_t(v.colours) * v.entryBytes;
    if (start > size || uint64_t(v.stride) * uint64_t(v.height) > size - start)
        return false;
    v.pixels = p + start;
    return true;
}

} // namespace brm::convert

using brm::convert::DibView;
using brm::convert::ReadDib;

BRM_CONVERT_EXPORT uint16_t DIBNumColors(const void* dib) {
    const auto* p = static_cast<const uint8_t*>(dib);
    if (p == nullptr)
        return 0;
    const bool info = U32(p) == 40;
    if (info && U32(p + 32) != 0)
        return static_cast<uint16_t>(U32(p + 32));
    switch (info ? U16(p + 14) : U16(p + 10)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

BRM_CONVERT_EXPORT uint16_t PaletteSize(const void* dib) {
    const auto* p = static_cast<const uint8_t*>(dib);
    if (p == nullptr)
        return 0;
    return static_cast<uint16_t>(DIBNumColors(dib) * (U32(p) == 40 ? 4 : 3));
}

// The bit-count form: the table taken as full for the depth.
BRM_CONVERT_EXPORT uint8_t* FindDIBBits(const void* dib) {
    const auto* p = static_cast<const uint8_t*>(dib);
    if (p == nullptr)
        return nullptr;
    const int bits = U32(p) == 40 ? U16(p + 14) : U16(p + 10);
    const int entries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    return const_cast<uint8_t*>(p + U32(p) + 4 * entries);
}

BRM_CONVERT_EXPORT int VW_CreateSimple256ByteTiffHeader(uint8_t* header, int width, int height, long stripBytes,
                                                        int xDpi, int yDpi) {
    if (header == nullptr)
        return 0;
    std::memset(header, 0, 256);
    auto put16 = [&](int at, uint32_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = header[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    put16(8, 11);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[11] = {{255, 3, 1},   {256, 4, uint32_t(width)}, {257, 4, uint32_t(height)},
                               {259, 3, 4},   {262, 3, 0},               {266, 3, 1},
                               {273, 4, 256}, {279, 4, uint32_t(stripBytes)}, {282, 5, 146},
                               {283, 5, 154}, {284, 3, 1}};
    for (int i = 0; i < 11; ++i) {
        const int at = 10 + 12 * i;
        put16(at, entries[i].tag);
        put16(at + 2, entries[i].type);
        put32(at + 4, 1);
        if (entries[i].type == 3)
            put16(at + 8, entries[i].value);
        else
            put32(at + 8, entries[i].value);
    }
    put32(146, uint32_t(xDpi));
    put32(150, 1);
    put32(154, uint32_t(yDpi));
    put32(158, 1);
    return 0;
}

namespace {

// One row of a 4- or 8-bit DIB line to bitonal bits: at or below the threshold is black.
long GreyToBitonal(const DibView& v, KELDMemImage* image, int resolution, int threshold) {
    image->width = int16_t(v.width);
    image->height = int16_t(v.height);
    image->bitsPerPixel = 1;
    image->resolution = int16_t(resolution);
    if (v.bits != 4 && v.bits != 8)
        return 8;
    const int64_t row = RowBytes(v.width, 1);
    static const uint8_t kMask[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    uint8_t* out = brm::imagefiles::Pixels(image);
    for (int y = 0; y < v.height; ++y) {
        const uint8_t* s = v.Line(y);
        uint8_t* d = out + y * row;
        std::memset(d, 0, size_t(row));
        for (int x = 0; x < v.width; ++x) {
            const int value = v.bits == 8 ? s[x] : (x & 1) ? (s[x >> 1] & 15) * 16 : s[x >> 1];
            if (value <= threshold)
                d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        d[row - 1] &= kMask[v.width % 8];
    }
    return 8 + int64_t(v.height) * row;
}

// The optical code-line check: with setting 116 on, E-13B chosen, a code-line buffer and 200 dpi, the
// line is read optically and the verified line left in the buffer; its result is not used.
bool OpticalCheckRuns(const char* codeLine, int resolution) {
    return codeLine != nullptr && resolution == 200 && brm::KELDGetParam(116) > 0 && brm::KELDGetParam(2) == 1;
}

void OpticalCheck(char* codeLine, int resolution, const KELDMemImage* image) {
    if (!OpticalCheckRuns(codeLine, resolution))
        return;
    if (image->bitsPerPixel == 1)
        VerifyBitonalImageMICRMem(image, codeLine);
    else if (image->bitsPerPixel >= 2 && image->bitsPerPixel <= 23)
        VerifyGrayImageMICR(image, codeLine);
}

void OpticalCheck(char* codeLine, int resolution, const DibView& v) {
    if (OpticalCheckRuns(codeLine, resolution))
        VerifyGrayDIBImageMICRMem(v.pixels, v.width, v.height, int(v.stride), v.bits, resolution, codeLine);
}

} // namespace

BRM_CONVERT_EXPORT long ConvertGrayToBW(const uint8_t* bits, KELDMemImage* image, int width, int height,
                                        int bitsPerPixel, int stride, int resolution, int threshold) {
    if (bits == nullptr || image == nullptr || width < 1 || height < 1 || width > 32767 || height > 32767 ||
        stride < RowBytes(width, bitsPerPixel))
        return kBadParameter;
    DibView v;
    v.width = width;
    v.height = height;
    v.bits = bitsPerPixel;
    v.stride = stride;
    v.pixels = bits;
    return GreyToBitonal(v, image, resolution, threshold);
}

namespace brm::convert {

long ConvertDibSized(const void* dib, uint64_t size, KELDMemImage* image, int format, int threshold, int resolution,
                     char* codeLine) {
    DibView v;
    if (image == nullptr || !ReadDib(dib, size, v))
        return kBadParameter;
    if (format == 1) {
        const long written = GreyToBitonal(v, image, resolution, threshold);
        if (written >= 0)
            OpticalCheck(codeLine, resolution, image);
        return written;
    }
    const int64_t row = RowBytes(v.width, v.bits);
    image->width = int16_t(v.width);
    image->height = int16_t(v.height);
    image->bitsPerPixel = int16_t(v.bits);
    image->resolution = int16_t(resolution);
    uint8_t* out = brm::imagefiles::Pixels(image);
    for (int y = 0; y < v.height; ++y) {
        const uint8_t* s = v.Line(y);
        uint8_t* d = out + y * row;
        if (v.bits != 24) {
            std::memcpy(d, s, size_t(row));
            continue;
        }
        // Red and blue change places in the copy; the DIB stays as it was.
        for (int x = 0; x < v.width; ++x) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
    if (v.bits != 24)
        OpticalCheck(codeLine, resolution, image);
    return 8 + int64_t(v.height) * row;
}

} // namespace brm::convert

namespace {

// An encoder of the codec library over the rows a line source gives, to a file or a memory area.
struct Encoding {
    const char* tag;
    int bits;                 // 8 or 24
    const uint8_t* palette;   // 256 RGB entries for 8 bits
    bool korvi;
    const char* linesStart;   // traced before the lines, when given
    const char* linesDone;    // traced after them
    bool densityAgain = false; // the density and resolutions set again once the encoder is set up
};

long Encode(const DibView& v, const char* target, const Encoding& e, int resolution,
            const std::function<const uint8_t*(int)>& line) {
    brm::MemoryTarget memory;
    const brm::TargetKind kind = brm::ParseMemoryTarget(target, memory);
    if (target == nullptr || kind == brm::TargetKind::Invalid)
        return kNoBits;
    CompStruct r;
    if (funcInitCompStruct(&r) != 0)
        return kBadParameter;
    int fd = -1;
    if (kind == brm::TargetKind::Memory) {
        r.iFile = -1;
        r.pbMemory = memory.address;
        r.lMemorySize = int64_t(memory.hasCapacity ? memory.capacity : kAssumedMemory);
    } else {
        fd = brm::CreateOwnerOnlyFile(target, brm::OwnerOnlyMode::Truncate);
        if (fd < 0)
            return kCannotCreate;
        r.iFile = fd;
    }
    auto fail = [&](long code) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(target);
        }
        return code;
    };
    uint8_t palette[768] = {};
    if (e.palette != nullptr)
        std::memcpy(palette, e.palette, sizeof palette);
    std::memcpy(r.szFormat, e.tag, std::strlen(e.tag) + 1);
    r.wWidth = uint16_t(v.width);
    r.wHeight = uint16_t(v.height);
    r.wBitsPerPixel = int16_t(e.bits);
    r.wBandLines = 1;
    const int quality = brm::KELDGetParam(110);
    r.wQuality = uint16_t(quality > 0 ? quality : 75);
    r.pbPalette = palette;
    r.bPalette = 1;
    if (e.korvi)
        r.wKorviLayout = uint16_t(brm::uiKORVIJPEG);
    r.bDensityUnits = 1;
    r.bWriteJfif = 1;
    r.wXResolution = r.wYResolution = uint16_t(resolution);
    if (funcInitComp(&r) != 0)
        return fail(kBadParameter);
    if (e.densityAgain) {
        r.bDensityUnits = 1;
        r.bWriteJfif = 1;
        r.wXResolution = r.wYResolution = uint16_t(resolution);
    }
    // The output's length is the furthest position reached: the BMP writer places each band by its
    // line number, so the last band (the top line) ends before the file does.
    int64_t extent = 0;
    if (e.linesStart != nullptr)
        brm::Trace(1, "%s", e.linesStart);
    for (int y = 0; y < v.height; ++y) {
        // A band the encoder could not take ends it: no line goes to an encoder that has failed.
        if (r.pfnWriteLines(0, y, v.width, y + 1, line(y), &r) != 0) {
            funcExitComp(&r);
            return fail(kCompressionError);
        }
        extent = std::max(extent, r.lPosition);
    }
    brm::Trace(1, "%s", e.linesDone);
    if (funcExitComp(&r) != 0)
        return fail(kCompressionError);
    if (fd < 0)
        return long(std::max(extent, r.lPosition));
    struct stat info{};
    const long length = ::fstat(fd, &info) == 0 ? long(info.st_size) : long(r.lPosition);
    ::close(fd);
    return length;
}

const char* GreyTag(int format) {
    switch (format) {
    case 4: return "JPEGG";
    case 5: return "GIF";
    case 6: return "PCX";
    case 7: return "JPEG";
    default: return "BMP";
    }
}

} // namespace

long brm::convert::CompressDibSized(const void* dib, uint64_t size, const char* target, int format, int threshold,
                                   int resolution, char* codeLine) {
    try {
        brm::Trace(1, "Starting VW_CompressDIB");
        DibView v;
        if (!ReadDib(dib, size, v))
            return kNoBits;
        brm::Trace(1, "DIB %d by %d by %d", v.width, v.height, v.bits);
        brm::Trace(2, "Deciphered DIB Header");
        if (format == 0 || format == 1) {
            brm::Trace(1, "Compressing TIFF");
            if (v.bits == 24)
                return kUnsupported;
            const int64_t row = RowBytes(v.width, v.bits);
            std::unique_ptr<uint8_t, decltype(&std::free)> block(
                static_cast<uint8_t*>(std::malloc(size_t(v.stride * v.height + 2048))), &std::free);
            if (block == nullptr)
                return kNoMemory;
            auto* image = reinterpret_cast<KELDMemImage*>(block.get());
            *image = KELDMemImage{int16_t(v.width), int16_t(v.height), int16_t(v.bits), int16_t(resolution)};
            brm::Trace(1, "Copying Image");
            for (int y = 0; y < v.height; ++y)
                std::memcpy(brm::imagefiles::Pixels(image) + y * row, v.Line(y), size_t(row));
            brm::Trace(1, "Done Copying Image");
            OpticalCheck(codeLine, resolution, image);
            const int written = funcConvImageToFile(image, threshold, 1, 1, 1, target);
            if (written < 0) {
                brm::Trace(1, "funcConvImageToFile Error %d", written);
                return written;
            }
            if (target != nullptr && std::strncmp(target, "MD:", 3) == 0)
                return 0;
            struct stat info{};
            if (::stat(target, &info) != 0)
                return kNoBits;
            return long(info.st_size);
        }
        if (v.bits == 1)
            return kUnsupported;
        if (v.bits == 24) {
            if (format != 3 && format != 4)
                return kUnsupported;
            brm::Trace(1, "Starting 24 Bit Compression");
            std::vector<uint8_t> buffer(size_t(3) * v.width + 32);
            return Encode(v, target, {"JPEG", 24, nullptr, false, nullptr, "Done Copying Image & Compressing", true},
                          resolution, [&](int y) {
                const uint8_t* s = v.Line(y);
                for (int x = 0; x < v.width; ++x) {
                    buffer[3 * x] = s[3 * x + 2];
                    buffer[3 * x + 1] = s[3 * x + 1];
                    buffer[3 * x + 2] = s[3 * x];
                }
                return buffer.data();
            });
        }
        if (format == 8 || format == 9)
            return kUnsupported; // the progressive coders need a coefficient store this call has none of
        OpticalCheck(codeLine, resolution, v);
        brm::Trace(1, v.bits == 8 ? "Compressing 8 Bit Image" : "Compressing 4 Bit Data");
        uint8_t palette[768] = {};
        const uint8_t* table = v.dib + v.headerSize;
        brm::Trace(1, "Copying Palette");
        for (int i = 0; i < v.colours && i < 256; ++i) {
            palette[3 * i] = table[i * v.entryBytes + 2];
            palette[3 * i + 1] = table[i * v.entryBytes + 1];
            palette[3 * i + 2] = table[i * v.entryBytes];
        }
        brm::Trace(1, "Done Copying Palette");
        if (v.bits == 8)
            return Encode(v, target,
                          {GreyTag(format), 8, palette, true, "Copying Image & Compressing",
                           "Done Copying Image & Compressing"},
                          resolution, [&](int y) { return v.Line(y); });
        std::vector<uint8_t> buffer(size_t(v.width) + 128);
        return Encode(v, target,
                      {GreyTag(format), 8, palette, true, "Copying and Compressing Image",
                       "Done Copying and Compressing Image"},
                      resolution, [&](int y) {
            const uint8_t* s = v.Line(y);
            for (int x = 0; x < v.width; ++x)
                buffer[x] = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
            return buffer.data();
        });
    } catch (...) {
        brm::Trace(0, "ERROR: VW_CompressDIB failed");
        return kNoMemory;
    }
}

// The scan path's bitmaps carry no size; the exports take them as large as their headers say.
BRM_CONVERT_EXPORT long VW_ConvertDIB(const void* dib, KELDMemImage* image, int format, int, int, int threshold,
                                      int resolution, char* codeLine) {
    return brm::convert::ConvertDibSized(dib, UINT64_MAX / 2, image, format, threshold, resolution, codeLine);
}

BRM_CONVERT_EXPORT long VW_CompressDIB(const void* dib, const char* target, int format, int, int, int threshold,
                                       int resolution, char* codeLine) {
    return brm::convert::CompressDibSized(dib, UINT64_MAX / 2, target, format, threshold, resolution, codeLine);
}

namespace {

// The front side's cropped size, for the rear side of the same item; one pair per crop variant.
struct FrontSize {
    std::mutex lock;
    int width = 0, height = 0;
};
FrontSize gFront, gFrontQD650M;

// The rear edges moved towards the front's size: d = measured − front.
void TowardsFront(int& low, int& high, int limit, int front) {
    const int d = (high - low) - front;
    if (d >= 2 && d <= 99) {
        low += d / 2;
        high -= d / 2;
    } else if (d <= -2 && d >= -99) {
        const int n = -d;
        if (low - n / 2 < 0) {
            high += n - low;
            low = 0;
        } else {
            low -= n / 2;
            high += n / 2;
        }
        high = std::min(high, limit);
    }
}

enum class CropKind { Standard, QD650M };

// One border search along a line of the image. The standard edge is the first bright pixel; the
// QD650M edge lies one step past a bright pixel that `run` bright pixels follow from there on.
// `grey(p)` is -1 outside the image.
template <class More, class Grey, class Met>
int ScanEdge(int from, int step, More more, Grey grey, int threshold, int run, Met met) {
    int p = from;
    if (run == 0) {
        while (more(p) && grey(p) >= 0 && grey(p) <= threshold)
            p += step;
        return p;
    }
    while (more(p)) {
        const int g = grey(p);
        if (g >= 0 && g <= threshold) {
            p += step;
            continue;
        }
        p += step;
        met(p);
        bool edge = true;
        for (int j = 0; j < run && edge; ++j)
            edge = grey(p + j * step) > threshold;
        if (edge)
            break;
    }
    return p;
}

int CropDib(CropKind kind, int enabled, int threshold, void* dib, int front, FrontSize& remembered) {
    if (front != 0) {
        std::lock_guard<std::mutex> lock(remembered.lock);
        remembered.width = remembered.height = 0;
    }
    if (enabled <= 0)
        return 0;
    threshold = std::clamp(threshold, 32, 112);
    DibView v;
    if (!ReadDib(dib, UINT64_MAX / 2, v))
        return int(kNoBits);
    const bool qd = kind == CropKind::QD650M;
    if (v.bits == 1 || (qd && v.bits == 4)) {
        brm::Trace(2, "DIBCrop Done");
        return 0;
    }
    const int W = v.width, H = v.height, bits = v.bits;
    const int64_t S = v.stride;
    uint8_t* px = const_cast<uint8_t*>(v.pixels);
    auto grey = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return -1;
        const uint8_t* row = px + y * S;
        if (bits == 8)
            return int(row[x]);
        if (bits == 4)
            return int(row[x / 2]);
        return RedToGray[row[3 * x + 2]] + GreenToGray[row[3 * x + 1]] + BlueToGray[row[3 * x]];
    };
    const int step = bits == 4 ? 2 : 1;
    const int run = !qd ? 0 : bits == 8 ? 2 : 1;
    const bool traceEdges = qd && bits == 8;
    if (traceEdges)
        brm::Trace(1, "QD650M DIBCrop8 Image %ld,%ld, T %d", long(W), long(H), threshold);
    int M = (W > 900 || H > 450) ? 500 : 250;
    M = std::min(M, H);
    int L = W, R = 0, T = std::min(!qd ? 20 : bits == 8 ? 45 : 60, H), B = M;
    for (int k = 0; k < 10; ++k) {
        const int y = (H / 12) * (k + 1), c = (W / 12) * (k + 1);
        auto alongRow = [&](int x) { return grey(x, y); };
        auto alongColumn = [&](int r) { return grey(c, r); };
        // The three pixel values around a new scan position, in scan order.
        auto around = [](auto g, int p, int s, int* out) {
            for (int j = 0; j < 3; ++j)
                out[j] = std::max(g(p + (j - 1) * s), 0);
        };
        int b[3];
        L = std::min(L, ScanEdge(0, step, [&](int x) { return x < L; }, alongRow, threshold, run, [&](int p) {
                         if (!traceEdges)
                             return;
                         around(alongRow, p, 1, b);
                         brm::Trace(1, "DIBCompQD650M LEFT EDGE iLeft = %d, x0 = %d, y0 = %d, iCropThreshold = %d, Bytes =%d %d %d",
                                    L, p, y, threshold, b[0], b[1], b[2]);
                     }));
        R = std::max(R, ScanEdge(W - 1, -step, [&](int x) { return x > R; }, alongRow, threshold, run, [&](int p) {
                         if (!traceEdges)
                             return;
                         around(alongRow, p, -1, b);
                         brm::Trace(1, "DIBCompQD650M RIGHT EDGE iRight = %d, x0 = %d, y0 = %d,  iCropThreshold = %d, Bytes =%d %d %d",
                                    R, p, y, threshold, b[0], b[1], b[2]);
                     }));
        T = std::min(T, ScanEdge(0, 1, [&](int r) { return r < T; }, alongColumn, threshold, run, [&](int p) {
                         if (!traceEdges)
                             return;
                         around(alongColumn, p, 1, b);
                         brm::Trace(1, "DIBCompQD650M TOP EDGE iTop = %d, y0 = %d, x0 = %d,  iCropThreshold = %d, Bytes =%d %d %d",
                                    T, p, c, threshold, b[0], b[1], b[2]);
                     }));
        B = std::max(B, ScanEdge(H - 1, -1, [&](int r) { return r > B; }, alongColumn, threshold, run, [&](int p) {
                         if (!traceEdges)
                             return;
                         around(alongColumn, p, -1, b);
                         brm::Trace(1, "DIBCompQD650M BOTTOM EDGE iBottom = %d, y0 = %d, x0 = %d, iCropThreshold = %d, Bytes =%d %d %d",
                                    B, p, c, threshold, b[0], b[1], b[2]);
                     }));
    }
    if (bits == 24)
        brm::Trace(1, "DIBCrop24(%d,%d,%d,%d), Image %d,%d", L, T, R, B, W, H);
    else if (traceEdges)
        brm::Trace(1, "QD650M DIBCrop8(%d,%d,%d,%d), Image %ld,%ld, T %d", L, T, R, B, long(W), long(H), threshold);
    else
        brm::Trace(1, "DIBCrop%d(%d,%d,%d,%d), Image %d,%d, T %d", bits, L, T, R, B, W, H, threshold);
    if (L < 4)
        L = 0;
    if (T < 4)
        T = 0;
    if (R > W - 4)
        R = W;
    if (B > H - 4)
        B = H;
    if (R < L + 400) {
        L = 0;
        R = W;
        brm::Trace(1, "********** OVERCROP *************");
    }
    if (B < T) {
        T = 0;
        B = H;
    }
    {
        std::lock_guard<std::mutex> lock(remembered.lock);
        if (front != 0) {
            remembered.width = R - L;
            remembered.height = B - T;
        } else if (remembered.width > 0 && remembered.height > 0) {
            TowardsFront(L, R, W, remembered.width);
            TowardsFront(T, B, H, remembered.height);
        }
    }
    if (traceEdges)
        brm::Trace(1, "QD650M DIBCrop8(%d,%d,%d,%d), Image %ld,%ld, T %d", L, T, R, B, long(W), long(H), threshold);
    if (L > 0 || T > 0 || R < W || B < H) {
        uint8_t* header = static_cast<uint8_t*>(dib);
        const uint32_t width = uint32_t(R - L), height = uint32_t(B - T);
        if (v.headerSize == 40) {
            std::memcpy(header + 4, &width, 4);
            std::memcpy(header + 8, &height, 4);
        } else {
            const uint16_t w16 = uint16_t(width), h16 = uint16_t(height);
            std::memcpy(header + 4, &w16, 2);
            std::memcpy(header + 6, &h16, 2);
        }
        const int64_t S2 = std::min<int64_t>((int64_t(R - L) * bits + 31) / 32 * 4, S);
        if (bits == 8 && L + S2 > S)
            L = int(S - S2);
        else if (bits == 4 && L / 2 + S2 > S)
            L = int((S - S2) * 2);
        else if (bits == 24 && 3 * int64_t(L) + S2 > S)
            L = int((S - S2) / 3);
        L = std::max(L, 0);
        T = std::max(T, 0);
        const int64_t start = bits == 8 ? L : bits == 4 ? L / 2 : 3 * int64_t(L);
        for (int y = T; y < B; ++y)
            std::memmove(px + (y - T) * S2, px + y * S + start, size_t(S2));
    }
    brm::Trace(2, "DIBCrop Done");
    return 0;
}

} // namespace

BRM_CONVERT_EXPORT int DIBCrop(int enabled, int threshold, void* dib, int front) {
    return CropDib(CropKind::Standard, enabled, threshold, dib, front, gFront);
}

BRM_CONVERT_EXPORT int DIBCropQD650M(int enabled, int threshold, void* dib, int front) {
    return CropDib(CropKind::QD650M, enabled, threshold, dib, front, gFrontQD650M);
}
