// Cropping, channel extraction, resolution reduction and BMP files of the compression thread.

#include "ImageSteps.h"

#include "NativeExtraction.h"
#include "PipelineSupport.h"
#include "cmn.h"
#include "cmn_system.h"

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace SXEngine {

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;
constexpr int kGreyPalette = 1024;

// Headers are copied in and out: the DIB of a BMP file image starts 14 bytes in, off alignment.
tagBITMAPINFOHEADER HeaderCopy(const unsigned char* dib) {
    tagBITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    return h;
}

int PaletteBytes(const tagBITMAPINFOHEADER* h) {
    return h->biBitCount <= 8 ? 4 << h->biBitCount : 0;
}

void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void GreyPalette(unsigned char* palette) {
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
        palette[4 * i + 3] = 0;
    }
}

// ---- cropping ----

struct CropImage {
    const unsigned char* pixels;
    int width;  // bytes per row
    int height; // rows
    unsigned char at(int r, int c) const { return pixels[static_cast<long long>(r) * width + c]; }
};

int RawLineOffset(const CropImage& image, int groupSize) {
    int offset = 0;
    bool skipped = false;
    for (int i = 0; i < 2 * groupSize && i < image.width; ++i) {
        if ((image.at(0, i) & 1) != 0)
            continue;
        if (!skipped)
            skipped = true;
        else
            offset = i % groupSize;
    }
    return offset;
}

bool ColumnHasContent(const CropImage& image, const unsigned char* bg, int c, int threshold) {
    const int q = image.height >> 2;
    int best = 0;
    for (int band = 1; band <= 3; ++band) {
        int sum = 0;
        for (int r = band * q; r < band * q + 32 && r < image.height; ++r) {
            const int excess = image.at(r, c) - bg[r];
            if (excess > 0)
                sum += excess;
        }
        sum >>= 5;
        if (sum > best)
            best = sum;
    }
    return best > threshold;
}

int RowSearch(const CropImage& image, const unsigned char* bg, int column, int threshold) {
    for (int r = image.height - 1; r >= 0; --r) {
        int sum = 0;
        for (int c = column; c < column + 16; ++c) {
            const int excess = image.at(r, c) - bg[r];
            if (excess > 0)
                sum += excess;
        }
        if ((sum >> 4) > threshold)
            return r;
    }
    return 0;
}

// How far the low and the high edge move inward for a size remainder of 0 to 7.
constexpr int kTrimLow[8] = {0, 1, 1, 2, 2, 2, 3, 3};
constexpr int kTrimHigh[8] = {0, 0, 1, 1, 2, 3, 3, 4};

// ---- extraction ----

struct Native {
    const unsigned char* lines;
    int width;  // bytes of a line that may be read
    int height;
    long long stride;
};

bool ReadNative(const unsigned char* native, Native* n) {
    if (native == nullptr)
        return false;
    const tagBITMAPINFOHEADER hCopy = HeaderCopy(native);
    const tagBITMAPINFOHEADER* h = &hCopy;
    if (h->biHeight <= 0 || h->biWidth < 0)
        return false;
    n->lines = native + NATIVE_PIXEL_OFFSET;
    n->height = h->biHeight;
    n->stride = h->biSizeImage / static_cast<uint32_t>(h->biHeight);
    // A line's data never reaches into the next line.
    n->width = static_cast<long long>(h->biWidth) < n->stride ? h->biWidth : static_cast<int>(n->stride);
    return true;
}

// A new BMP file image of rowBytes x rows; the rows start at *rows. Null when too big or no memory.
unsigned char* NewBmp(int widthPixels, int rowBytes, int rows, int bits, int resolutionPpm, unsigned int* size,
                      unsigned char** pixels) {
    const int pixelOffset = kFileHeader + kInfoHeader + (bits == 8 ? kGreyPalette : 0);
    const long long total = pixelOffset + static_cast<long long>(rowBytes) * rows;
    if (total > INT_MAX)
        return nullptr;
    auto* block = static_cast<unsigned char*>(cmnMalloc(static_cast<int>(total)));
    if (block == nullptr)
        return nullptr;
    block[0] = 'B';
    block[1] = 'M';
    Put32(block + 2, static_cast<uint32_t>(total));
    Put32(block + 10, static_cast<uint32_t>(pixelOffset));
    tagBITMAPINFOHEADER h{};
    h.biSize = kInfoHeader;
    h.biWidth = widthPixels;
    h.biHeight = rows;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = 0;
    h.biSizeImage = static_cast<uint32_t>(static_cast<long long>(rowBytes) * rows);
    h.biXPelsPerMeter = h.biYPelsPerMeter = resolutionPpm;
    std::memcpy(block + kFileHeader, &h, sizeof h);
    if (bits == 8)
        GreyPalette(block + kFileHeader + kInfoHeader);
    *size = static_cast<unsigned int>(total);
    *pixels = block + pixelOffset;
    return block;
}

// Usable width of the grey kinds: whole groups of 24 bytes after the offset; -1 when refused.
int UsableWidth(const Native& n, int offset, int unit) {
    if (offset < 0 || n.width - offset < 0)
        return -1;
    return ((n.width - offset) / unit) * unit;
}

enum class MicrOcrKind { Grey300, Grey200, Grey100, Ir200 };

unsigned int ExtractMicrOcr(const unsigned char* native, unsigned char** out, int offset, MicrOcrKind kind) {
    if (out == nullptr)
        return 0;
    Native n{};
    if (!ReadNative(native, &n))
        return 0;
    const int u = UsableWidth(n, offset, 24);
    if (u < 0)
        return 0;
    const int groups = u / 3;
    int rowBytes = u;
    int rows = n.height;
    int ppm = 11811;
    switch (kind) {
    case MicrOcrKind::Grey300:
        break;
    case MicrOcrKind::Grey200:
    case MicrOcrKind::Ir200:
        rowBytes = groups * 2;
        rows = (n.height / 3) * 2;
        ppm = 7874;
        break;
    case MicrOcrKind::Grey100:
        rowBytes = groups;
        rows = n.height / 3;
        ppm = 3937;
        break;
    }
    unsigned int size = 0;
    unsigned char* pixels = nullptr;
    *out = NewBmp(rowBytes, rowBytes, rows, 8, ppm, &size, &pixels);
    if (*out == nullptr)
        return 0;
    for (int row = 0; row < rows; ++row) {
        int line = row;
        if (kind == MicrOcrKind::Grey200 || kind == MicrOcrKind::Ir200)
            line = (row / 2) * 3 + (row % 2);
        else if (kind == MicrOcrKind::Grey100)
            line = row * 3;
        const unsigned char* src = n.lines + n.stride * line + offset;
        const int available = n.width - offset; // bytes of this line from the offset on
        unsigned char* dst = pixels + static_cast<long long>(rowBytes) * row;
        for (int g = 0; g < groups; ++g) {
            const unsigned char* grp = src + 3 * g;
            const int r = grp[0], a = grp[1], c = grp[2];
            switch (kind) {
            case MicrOcrKind::Grey300: {
                const int next = 3 * g + 4 < available ? grp[4] : a;
                dst[3 * g] = static_cast<unsigned char>(a);
                dst[3 * g + 1] = static_cast<unsigned char>(c);
                dst[3 * g + 2] = static_cast<unsigned char>((c + next) / 2);
                break;
            }
            case MicrOcrKind::Grey200:
                dst[2 * g] = static_cast<unsigned char>(a);
                dst[2 * g + 1] = static_cast<unsigned char>(c);
                break;
            case MicrOcrKind::Grey100:
                dst[g] = static_cast<unsigned char>((a + c) / 2);
                break;
            case MicrOcrKind::Ir200: {
                const int next = 3 * g + 3 < available ? grp[3] : r;
                dst[2 * g] = static_cast<unsigned char>(r);
                dst[2 * g + 1] = static_cast<unsigned char>((r + next) / 2);
                break;
            }
            }
        }
    }
    return size;
}

// ---- reduction ----

struct Packed {
    tagBITMAPINFOHEADER header;
    const unsigned char* source;
    int headerBytes; // header and palette
    const unsigned char* pixels;
    int width;
    int height;
    long long stride;
};

bool ReadPacked(const unsigned char* dib, int bytesPerPixel, Packed* p) {
    if (dib == nullptr)
        return false;
    const tagBITMAPINFOHEADER hCopy = HeaderCopy(dib);
    const tagBITMAPINFOHEADER* h = &hCopy;
    if (h->biHeight <= 0 || h->biWidth < 0 || h->biBitCount != 8 * bytesPerPixel)
        return false;
    p->header = *h;
    p->source = dib;
    p->headerBytes = kInfoHeader + (bytesPerPixel == 1 ? PaletteBytes(h) : 0);
    p->pixels = dib + p->headerBytes;
    p->width = h->biWidth;
    p->height = h->biHeight;
    p->stride = h->biSizeImage / static_cast<uint32_t>(h->biHeight);
    return static_cast<long long>(p->width) * bytesPerPixel <= p->stride;
}

// The largest multiple of 8 below the scaled size.
int ReducedSize(long long scaled) {
    return static_cast<int>(((scaled + 7) & ~7LL) - 8);
}

unsigned char* NewReduced(const Packed& p, int width, int height, int bytesPerPixel, int ppm,
                          unsigned char** pixels) {
    const long long total = p.headerBytes + static_cast<long long>(width) * bytesPerPixel * height;
    if (total > INT_MAX)
        return nullptr;
    auto* block = static_cast<unsigned char*>(cmnMalloc(static_cast<int>(total)));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, p.source, static_cast<size_t>(p.headerBytes));
    tagBITMAPINFOHEADER h = p.header;
    h.biWidth = width;
    h.biHeight = height;
    h.biSizeImage = static_cast<uint32_t>(static_cast<long long>(width) * bytesPerPixel * height);
    h.biXPelsPerMeter = h.biYPelsPerMeter = ppm;
    std::memcpy(block, &h, sizeof h);
    *pixels = block + p.headerBytes;
    return block;
}

// Keeps the first and the third of every three pixels and lines.
int Reduce300To200(const unsigned char* dib, unsigned char** out, int bpp) {
    if (out == nullptr)
        return 0;
    Packed p{};
    if (!ReadPacked(dib, bpp, &p))
        return 0;
    const int w = ReducedSize(static_cast<long long>(p.width) * 2 / 3);
    const int h = ReducedSize(static_cast<long long>(p.height) * 2 / 3);
    if (w <= 0 || h <= 0) {
        *out = nullptr;
        return 0;
    }
    unsigned char* pixels = nullptr;
    *out = NewReduced(p, w, h, bpp, 7874, &pixels);
    if (*out == nullptr)
        return 0;
    for (int y = 0; y < h; ++y) {
        const int sy = (y / 2) * 3 + (y % 2) * 2;
        if (sy >= p.height)
            break;
        const unsigned char* src = p.pixels + p.stride * sy;
        unsigned char* dst = pixels + static_cast<long long>(w) * bpp * y;
        for (int x = 0; x < w; ++x) {
            const int sx = (x / 2) * 3 + (x % 2) * 2;
            if (sx >= p.width)
                break;
            std::memcpy(dst + x * bpp, src + static_cast<long long>(sx) * bpp, static_cast<size_t>(bpp));
        }
    }
    return 1;
}

// Each output byte is the mean of a factor x factor block.
int ReduceBlocks(const unsigned char* dib, unsigned char** out, int bpp, int factor, int ppm) {
    if (out == nullptr)
        return 0;
    Packed p{};
    if (!ReadPacked(dib, bpp, &p))
        return 0;
    const int w = ReducedSize(p.width / factor);
    const int h = ReducedSize(p.height / factor);
    if (w <= 0 || h <= 0) {
        *out = nullptr;
        return 0;
    }
    unsigned char* pixels = nullptr;
    *out = NewReduced(p, w, h, bpp, ppm, &pixels);
    if (*out == nullptr)
        return 0;
    const int count = factor * factor;
    for (int y = 0; y < h; ++y) {
        unsigned char* dst = pixels + static_cast<long long>(w) * bpp * y;
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < bpp; ++k) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const unsigned char* src = p.pixels + p.stride * (factor * y + dy);
                    for (int dx = 0; dx < factor; ++dx)
                        sum += src[static_cast<long long>(factor * x + dx) * bpp + k];
                }
                dst[x * bpp + k] = static_cast<unsigned char>(sum / count);
            }
        }
    }
    return 1;
}

} // namespace

int imageCropping(const unsigned char* native, tagRECT* rect, int* lineOffset, int groupSize, unsigned long front) {
    if (native == nullptr)
        return -1;
    if (rect == nullptr)
        return -4;
    const tagBITMAPINFOHEADER headerCopy = HeaderCopy(native);
    const tagBITMAPINFOHEADER* header = &headerCopy;
    const int h = header->biHeight;
    const int w = h > 0 ? static_cast<int>(header->biSizeImage / static_cast<uint32_t>(h)) : 0;
    *rect = tagRECT{0, h, w, 0};
    int offsetOut = 0;
    if (lineOffset == nullptr)
        lineOffset = &offsetOut;
    *lineOffset = 0;
    if (groupSize < 1)
        groupSize = 1;
    const CropImage image{native + kInfoHeader + PaletteBytes(header), w, h};
    if (h < 2 || h > CROP_MAX_ROWS || w < CROP_MIN_COLUMNS) {
        if (h >= 1 && w >= 1)
            *lineOffset = RawLineOffset(image, groupSize);
        return -7;
    }

    unsigned char bg[CROP_MAX_ROWS] = {};
    long long bgSum = 0;
    const int bgColumn = front != 0 ? w - 17 : 0;
    for (int r = 0; r < h; ++r) {
        int sum = 0;
        for (int c = bgColumn; c < bgColumn + 16; ++c)
            sum += image.at(r, c);
        bg[r] = static_cast<unsigned char>(sum >> 4);
        bgSum += bg[r];
    }
    const int background = static_cast<int>(bgSum / h);
    long long middleSum = 0;
    for (int r = 0; r < h / 2; ++r) {
        int sum = 0;
        for (int c = w / 2; c < w / 2 + 32; ++c)
            sum += image.at(r, c);
        middleSum += sum / 32;
    }
    const int middle = static_cast<int>(middleSum / (h / 2));
    int threshold = middle * 20 / 100;
    if (threshold < background)
        threshold = background;
    if (threshold < 10)
        threshold = 10;

    const int raw = RawLineOffset(image, groupSize);
    *lineOffset = raw;

    int left = -1;
    for (int c = 0; c < (w >> 1); ++c)
        if (ColumnHasContent(image, bg, c, threshold)) {
            left = c;
            break;
        }
    int right = -1;
    if (left >= 0)
        for (int c = w - 1; c >= (w >> 1); --c)
            if (ColumnHasContent(image, bg, c, threshold)) {
                right = c;
                break;
            }
    int top = 0;
    if (right >= 0) {
        const int a = RowSearch(image, bg, left, threshold);
        const int b = RowSearch(image, bg, right - 16, threshold);
        const int m = RowSearch(image, bg, left + (right - left) / 2, threshold);
        top = a > b ? a : b;
        if (m > top)
            top = m;
    }
    if (left < 0 || right < 0 || top == 0) {
        *rect = tagRECT{0, h, w, 0};
        return -7;
    }
    int bottom = 8;
    const int n = (right - left + 1) % 8;
    left += kTrimLow[n];
    right -= kTrimHigh[n];
    const int rows = top - bottom + 1;
    if (rows > 0) {
        const int m = rows % 8;
        bottom += kTrimLow[m];
        top -= kTrimHigh[m];
    }
    *rect = tagRECT{left, top, right, bottom};

    int p = raw;
    if (groupSize == 4) {
        p = raw - ((left - 1) % 4);
        if (p < 0)
            p += 4;
        if (p == 3)
            p = 1;
        else if (p == 1)
            p = 3;
    } else if (groupSize == 3) {
        p = (left - raw) % 3;
        if (p != 0)
            p = 3 - p;
        if (front == 0)
            p += 1;
    }
    *lineOffset = p;
    return 0;
}

unsigned int extractGrayLevel300FromMicrOcrLight(unsigned long, const unsigned char* native, unsigned char** out,
                                                 int offset) {
    return ExtractMicrOcr(native, out, offset, MicrOcrKind::Grey300);
}

unsigned int extractGrayLevel200FromMicrOcrLight(unsigned long, const unsigned char* native, unsigned char** out,
                                                 int offset) {
    return ExtractMicrOcr(native, out, offset, MicrOcrKind::Grey200);
}

unsigned int extractGrayLevel100FromMicrOcrLight(unsigned long, const unsigned char* native, unsigned char** out,
                                                 int offset) {
    return ExtractMicrOcr(native, out, offset, MicrOcrKind::Grey100);
}

unsigned int extractIR200FromMicrOcrLight(unsigned long, const unsigned char* native, unsigned char** out,
                                          int offset) {
    return ExtractMicrOcr(native, out, offset, MicrOcrKind::Ir200);
}

unsigned int extractTrueColorFromRGB200(unsigned long front, const unsigned char* native, unsigned char** out,
                                        int offset, unsigned int resolution) {
    if (out == nullptr)
        return 0;
    Native n{};
    if (!ReadNative(native, &n))
        return 0;
    const int u = UsableWidth(n, offset, 48);
    if (u < 0)
        return 0;
    const int leftover = (n.width - offset) % 48;
    const int start = offset + ((leftover / 2) / 3) * 3;
    unsigned int size = 0;
    unsigned char* pixels = nullptr;
    *out = NewBmp(u / 3, u, n.height, 24, static_cast<int>(resolution * 3937 / 100), &size, &pixels);
    if (*out == nullptr)
        return 0;
    for (int row = 0; row < n.height; ++row) {
        const unsigned char* src = n.lines + n.stride * row + start;
        unsigned char* dst = pixels + static_cast<long long>(u) * row;
        if (front != 0) {
            std::memcpy(dst, src, static_cast<size_t>(u));
        } else {
            for (int i = 0; i < u; i += 3) {
                dst[i] = src[i + 2];
                dst[i + 1] = src[i + 1];
                dst[i + 2] = src[i];
            }
        }
    }
    return size;
}

unsigned int extractGrayLevelFromRGB200(unsigned long front, const unsigned char* native, unsigned char** out,
                                        int offset, unsigned char channel, unsigned int resolution) {
    if (out == nullptr)
        return 0;
    Native n{};
    if (!ReadNative(native, &n))
        return 0;
    const int u = UsableWidth(n, offset, 24);
    if (u < 0)
        return 0;
    const int pixelsPerRow = u / 3;
    // Byte positions of red and blue within a pixel: the front carries blue, green, red.
    const int redAt = front != 0 ? 2 : 0;
    const int blueAt = front != 0 ? 0 : 2;
    unsigned int size = 0;
    unsigned char* pixels = nullptr;
    *out = NewBmp(pixelsPerRow, pixelsPerRow, n.height, 8, static_cast<int>(resolution * 3937 / 100), &size,
                  &pixels);
    if (*out == nullptr)
        return 0;
    for (int row = 0; row < n.height; ++row) {
        const unsigned char* src = n.lines + n.stride * row + offset;
        unsigned char* dst = pixels + static_cast<long long>(pixelsPerRow) * row;
        for (int i = 0; i < pixelsPerRow; ++i) {
            const unsigned char* px = src + 3 * i;
            switch (channel) {
            case 1:
                dst[i] = px[redAt];
                break;
            case 2:
                dst[i] = px[1];
                break;
            case 3:
                dst[i] = px[blueAt];
                break;
            default: {
                // Evaluated in this order in double and truncated; the file is built without contraction.
                double lum = px[redAt] * 0.299 + px[1] * 0.587;
                lum = lum + px[blueAt] * 0.114;
                dst[i] = static_cast<unsigned char>(static_cast<int>(lum));
                break;
            }
            }
        }
    }
    return size;
}

unsigned int getDpiReduction(unsigned int format, unsigned int colour, unsigned int requested,
                             unsigned int acquired) {
    if (format == 0 || (colour != 1 && colour != 7))
        return 0;
    if (acquired == 300 && requested == 200)
        return 1;
    if (acquired == 300 && requested == 100)
        return 2;
    if (acquired == 200 && requested == 100)
        return 3;
    return 0;
}

int reduce300To200DPI(const unsigned char* dib, unsigned char** out) {
    return Reduce300To200(dib, out, 1);
}

int reduce300To100DPI(const unsigned char* dib, unsigned char** out) {
    return ReduceBlocks(dib, out, 1, 3, 3937);
}

int reduceTrueColor300To200DPI(const unsigned char* dib, unsigned char** out) {
    return Reduce300To200(dib, out, 3);
}

int reduceTrueColor300To100DPI(const unsigned char* dib, unsigned char** out) {
    return ReduceBlocks(dib, out, 3, 3, 3937);
}

int reduceTrueColor200To100DPI(const unsigned char* dib, unsigned char** out) {
    return ReduceBlocks(dib, out, 3, 2, 3937);
}

namespace {

// Brings an 8-bit (bpp 1) or 24-bit (bpp 3) DIB to the resolution of a getDpiReduction code.
int ReduceDpi(EventLog* log, const char* name, unsigned int code, const unsigned char* dib, unsigned char** out,
              int bpp) {
    PipelineLog(log, __FILE__, __LINE__, MESS, "COMP %s(%u,0x%08x,0x%08x)", name, code,
        static_cast<unsigned int>(reinterpret_cast<uintptr_t>(dib)),
        static_cast<unsigned int>(reinterpret_cast<uintptr_t>(out)));
    switch (code) {
    case 0:
        return 1;
    case 1:
        return Reduce300To200(dib, out, bpp);
    case 2:
        return ReduceBlocks(dib, out, bpp, 3, 3937);
    case 3:
        break;
    default:
        return 0;
    }
    if (bpp != 1)
        return ReduceBlocks(dib, out, bpp, 2, 3937);
    if (dib == nullptr || out == nullptr)
        return 0;
    Packed p{};
    if (!ReadPacked(dib, 1, &p)) {
        *out = nullptr;
        return 0;
    }
    unsigned char* reduced = nullptr;
    const int result = ReduceTo100DPI(reinterpret_cast<tagBITMAPINFO*>(const_cast<unsigned char*>(dib)), &reduced);
    *out = result == 1 ? reduced : nullptr;
    if (result != 1)
        cmnFree(reduced);
    return result == 1 ? 1 : 0;
}

} // namespace

int reduceImgDpi(EventLog* log, unsigned int code, const unsigned char* dib, unsigned char** out) {
    return ReduceDpi(log, "reduceImgDpi", code, dib, out, 1);
}

int reduceTrueColorImgDpi(EventLog* log, unsigned int code, const unsigned char* dib, unsigned char** out) {
    return ReduceDpi(log, "reduceTrueColorImgDpi", code, dib, out, 3);
}

bool createBMPHeaderInfo(const unsigned char* dib, unsigned char fileHeader[14], unsigned int length,
                         bool palette) {
    if (dib == nullptr || fileHeader == nullptr)
        return false;
    const tagBITMAPINFOHEADER hCopy = HeaderCopy(dib);
    const tagBITMAPINFOHEADER* h = &hCopy;
    const unsigned int paletteBytes = palette && h->biBitCount <= 8 ? 4u << h->biBitCount : 0u;
    Put16(fileHeader, 0x4D42);
    Put32(fileHeader + 2, length);
    Put16(fileHeader + 6, 0);
    Put16(fileHeader + 8, 0);
    Put32(fileHeader + 10, 54 + paletteBytes);
    return true;
}

bool buildBMP(const unsigned char* dib, unsigned char** out, int* length, bool palette) {
    if (dib == nullptr || out == nullptr || length == nullptr)
        return false;
    const tagBITMAPINFOHEADER hCopy = HeaderCopy(dib);
    const tagBITMAPINFOHEADER* h = &hCopy;
    if (palette && h->biBitCount > 8)
        return false;
    const long long total = 54LL + h->biSizeImage + (palette ? 4LL << h->biBitCount : 0LL);
    if (total > INT_MAX)
        return false;
    auto* file = static_cast<unsigned char*>(cmnMalloc(static_cast<int>(total)));
    if (file == nullptr)
        return false;
    createBMPHeaderInfo(dib, file, static_cast<unsigned int>(total), palette);
    std::memcpy(file + kFileHeader, dib, static_cast<size_t>(total - kFileHeader));
    *out = file;
    *length = static_cast<int>(total);
    return true;
}

namespace {

// "<home>/Documents/<name>" in at most 255 characters.
bool DocumentsPath(char (&path)[256], const char* name) {
    const char* home = cmnGetHomeDirectory();
    if (home == nullptr)
        home = "";
    const int written = std::snprintf(path, sizeof path, "%s/Documents/%s", home, name);
    return written >= 0 && written < static_cast<int>(sizeof path);
}

} // namespace

bool saveDIB(EventLog* log, const unsigned char* dib, const char* name) {
    if (dib == nullptr || name == nullptr) {
        PipelineLog(log, __FILE__, __LINE__, ERROR, "Null pointer received");
        return false;
    }
    const tagBITMAPINFOHEADER hCopy = HeaderCopy(dib);
    const tagBITMAPINFOHEADER* h = &hCopy;
    PipelineLog(log, __FILE__, __LINE__, MESS, "\"%s\" bit count:%d height:%d width:%d size:%d planes:%d compression:%d",
        name, h->biBitCount, h->biHeight, h->biWidth, static_cast<int>(h->biSizeImage), h->biPlanes,
        static_cast<int>(h->biCompression));
    char path[256];
    if (!DocumentsPath(path, name)) {
        PipelineLog(log, __FILE__, __LINE__, ERROR, "saveDIB: path too long for \"%s\"", name);
        return false;
    }
    // Header and palette in one aligned block, as the writer reads them.
    alignas(8) unsigned char head[kInfoHeader + kGreyPalette] = {};
    const int paletteBytes = PaletteBytes(h) <= kGreyPalette ? PaletteBytes(h) : 0;
    std::memcpy(head, dib, static_cast<size_t>(kInfoHeader + paletteBytes));
    return cmnSaveBitmap(path, reinterpret_cast<tagBITMAPINFOHEADER*>(head), dib + kInfoHeader + PaletteBytes(h),
                         h->biSizeImage) == 1;
}

bool saveBuffer(EventLog* log, const unsigned char* bytes, unsigned int length, const char* name) {
    if (bytes == nullptr || length == 0 || name == nullptr)
        return false;
    char path[256];
    if (!DocumentsPath(path, name)) {
        PipelineLog(log, __FILE__, __LINE__, ERROR, "saveBuffer: path too long for \"%s\"", name);
        return false;
    }
    int fd = -1;
    if (!cmnCreateFile(&fd, path, 1, CMN_CREATE_ALWAYS)) {
        PipelineLog(log, __FILE__, __LINE__, ERROR, "cmnCreateFile failed");
        return false;
    }
    fchmod(fd, 0600); // image and code-line data stay the user's
    unsigned int done = 0;
    const bool written = cmnWriteFile(fd, bytes, length, &done) != 0 && done == length;
    cmnCloseFile(fd);
    return written;
}

} // namespace SXEngine
