#include "Snippets.h"

#include "Binarization.h"
#include "JpegEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace tolvan::imaging;

namespace {

struct Rectangle {
    long long x, y, w, h;
};

// Checks and clips a rectangle against a width x height picture; false when it misses or is empty (the
// all-zero rectangle at the origin is the whole picture).
bool Clip(Rectangle& r, long long width, long long height) {
    if (r.x > width || r.y > height || r.x + r.w < 0 || r.y + r.h < 0 || r.w < 0 || r.h < 0)
        return false;
    if (r.x < 0) {
        r.w += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.h += r.y;
        r.y = 0;
    }
    if (r.x + r.w > width)
        r.w = width - r.x;
    if (r.y + r.h > height)
        r.h = height - r.y;
    if (r.w == 0 && r.h == 0) {
        if (r.x != 0 || r.y != 0)
            return false;
        r.w = width;
        r.h = height;
    } else if (r.w == 0 || r.h == 0) {
        return false;
    }
    return r.w > 0 && r.h > 0;
}

bool Turned(uint32_t orientation) {
    return (orientation & 1) != 0;
}

// The rectangle pixel (i from its lowest row, j from its left column) shown at output row r, column c.
inline void Source(uint32_t orientation, long long w, long long h, long long r, long long c, long long& i, long long& j) {
    switch (orientation) {
    case 0: i = r; j = c; break;
    case 1: i = h - 1 - c; j = r; break;
    case 2: i = h - 1 - r; j = w - 1 - c; break;
    case 3: i = c; j = w - 1 - r; break;
    case 4: i = h - 1 - r; j = c; break;
    case 5: i = h - 1 - c; j = w - 1 - r; break;
    case 6: i = r; j = w - 1 - c; break;
    default: i = c; j = r; break;
    }
}

void PutFileHeader(unsigned char* buffer, uint32_t fileSize, uint32_t offset) {
    buffer[0] = 'B';
    buffer[1] = 'M';
    std::memcpy(buffer + 2, &fileSize, 4);
    std::memset(buffer + 6, 0, 4);
    std::memcpy(buffer + 10, &offset, 4);
}

// A snippet's DIB while it is built: its own aligned block of header, palette and packed rows.
struct SnippetDib {
    unsigned char* block = nullptr;
    long long paletteBytes = 0;
    int bytesPerPixel = 1;
    ~SnippetDib() { cmnFree(block); }
    tagBITMAPINFOHEADER& header() { return *reinterpret_cast<tagBITMAPINFOHEADER*>(block); }
    unsigned char* pixels() { return block + 40 + paletteBytes; }
};

// Hands over a BMP file of the DIB (bitonal as it is; grey and colour with rows padded to four bytes),
// or a JPEG stream of it when the compression word asks for one.
int Finish(SnippetDib& dib, uint32_t compression, unsigned int resolution, unsigned char** out) {
    tagBITMAPINFOHEADER& info = dib.header();
    const uint32_t offset = static_cast<uint32_t>(54 + dib.paletteBytes);
    if (info.biBitCount == 1) {
        const long long size = offset + static_cast<long long>(info.biSizeImage);
        auto* file = size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(size))) : nullptr;
        if (file == nullptr)
            return -3;
        std::memcpy(file + 14, dib.block, size_t(size - 14));
        PutFileHeader(file, static_cast<uint32_t>(size), offset);
        *out = file;
        return int(size);
    }
    const bool colour = dib.bytesPerPixel == 3;
    const long long row = static_cast<long long>(info.biWidth) * dib.bytesPerPixel;
    info.biSizeImage = static_cast<uint32_t>(row * info.biHeight);
    if (const int quality = CheckCompressionRequest(compression)) {
        auto* bitmap = reinterpret_cast<tagBITMAPINFO*>(dib.block);
        return colour ? JPEGCompressionColor(bitmap, static_cast<unsigned char>(quality), out, resolution)
                      : JPEGCompression(bitmap, static_cast<unsigned char>(quality), out, resolution);
    }
    const long long padded = (row + 3) & ~3LL;
    const long long size = offset + padded * info.biHeight;
    auto* file = size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(size))) : nullptr;
    if (file == nullptr)
        return -3;
    info.biSizeImage = static_cast<uint32_t>(padded * info.biHeight);
    std::memcpy(file + 14, dib.block, size_t(40 + dib.paletteBytes));
    for (long long r = 0; r < info.biHeight; ++r)
        std::memcpy(file + offset + r * padded, dib.pixels() + r * row, size_t(row));
    PutFileHeader(file, static_cast<uint32_t>(size), offset);
    *out = file;
    return int(size);
}

// Room for the DIB: header, palette and packed rows, or the bitonal DIB binarisation copies back.
bool AllocateSnippet(SnippetDib& dib, uint32_t clr, long long outWidth, long long outHeight,
                     bool bitonalRows) {
    dib.bytesPerPixel = clr == 2 ? 3 : 1;
    dib.paletteBytes = clr == 2 ? 0 : bitonalRows ? 8 : 1024;
    const long long packed = 40 + dib.paletteBytes + outWidth * outHeight * dib.bytesPerPixel;
    const long long bitonal = 48 + static_cast<long long>(BitonalRowBytes(int(outWidth))) * outHeight;
    const long long size = clr == 1 ? std::max(packed, bitonal) : packed;
    if (size > INT_MAX || outWidth > INT_MAX / 4)
        return false;
    dib.block = static_cast<unsigned char*>(cmnMalloc(int(size)));
    return dib.block != nullptr;
}

bool ValidBinarisation(int threshold, unsigned int speed) {
    return threshold >= 1 && threshold <= 9 && (speed & 0xFF) <= 9;
}

// Copies the rectangle of the document DIB into a new snippet and finishes it by colour type.
int CutAndFinish(tagBITMAPINFO* dib, unsigned char** out, const Rectangle& r, int resolution, int pixelsPerMeter,
                 int threshold, unsigned int thresholdSpeed, const SnippetRequest& request, int spotFilter,
                 int spotSize) {
    const bool colour = request.Clr == 2;
    const long long outWidth = Turned(request.O) ? r.h : r.w;
    const long long outHeight = Turned(request.O) ? r.w : r.h;
    SnippetDib snippet;
    if (!AllocateSnippet(snippet, request.Clr, outWidth, outHeight, false))
        return -3;
    std::memcpy(snippet.block, dib, 40);
    tagBITMAPINFOHEADER& info = snippet.header();
    info.biWidth = int(outWidth);
    info.biHeight = int(outHeight);
    info.biSizeImage = static_cast<uint32_t>(outWidth * outHeight);
    info.biXPelsPerMeter = info.biYPelsPerMeter = pixelsPerMeter;
    const unsigned char* source = reinterpret_cast<const unsigned char*>(dib) + (colour ? 40 : 1064);
    if (!colour)
        std::memcpy(snippet.block + 40, reinterpret_cast<const unsigned char*>(dib) + 40, 1024);
    const int bytesPerPixel = snippet.bytesPerPixel;
    unsigned char* pixels = snippet.pixels();
    const long long sourceRow = static_cast<long long>(dib->bmiHeader.biWidth) * bytesPerPixel;
    for (long long row = 0; row < outHeight; ++row)
        for (long long column = 0; column < outWidth; ++column) {
            long long i = 0, j = 0;
            Source(request.O, r.w, r.h, row, column, i, j);
            const unsigned char* from = source + (r.y + i) * sourceRow + (r.x + j) * bytesPerPixel;
            unsigned char* to = pixels + (row * outWidth + column) * bytesPerPixel;
            for (int b = 0; b < bytesPerPixel; ++b)
                to[b] = from[b];
        }
    if (request.Clr == 1) {
        const long long bitonal = static_cast<long long>(BitonalRowBytes(int(outWidth))) * outHeight;
        auto* work = static_cast<unsigned char*>(cmnMalloc(int(48 + bitonal)));
        if (work == nullptr)
            return -3;
        auto* bitmap = reinterpret_cast<tagBITMAPINFO*>(snippet.block);
        // The snippet's block was sized for its 1-bit form too: the copy back is done here.
        const int written = Binarization(bitmap, work, threshold, thresholdSpeed & 0xFFFF, true, false);
        if (written > 0)
            std::memcpy(snippet.block, work, size_t(written));
        cmnFree(work);
        if (written < 0)
            return written;
        if (spotFilter != 0)
            SaltNPepperFilter(bitmap, spotSize);
        snippet.paletteBytes = 8;
    }
    return Finish(snippet, request.Compression, static_cast<unsigned int>(resolution), out);
}

bool AllZero(long long x, long long y, long long w, long long h) {
    return x == 0 && y == 0 && w == 0 && h == 0;
}

// Checks common to the document DIB forms; 0 when the request can be served.
int CheckDocument(tagBITMAPINFO* dib, unsigned char** out, const SnippetRequest& request, int threshold,
                  unsigned int thresholdSpeed) {
    if (dib == nullptr || out == nullptr)
        return -1;
    if (request.O > 7 || request.Clr > 2)
        return -2;
    if (dib->bmiHeader.biBitCount != (request.Clr == 2 ? 24 : 8))
        return -1;
    if (request.Clr == 1 && !ValidBinarisation(threshold, thresholdSpeed & 0xFFFF))
        return -2;
    if (dib->bmiHeader.biWidth < 1 || dib->bmiHeader.biHeight < 1)
        return -9;
    return 0;
}

} // namespace

int CheckCompressionRequest(uint32_t compression) {
    const uint32_t quality = (compression >> 8) & 0xFF;
    if ((compression & 0xFF) == 1 && (compression >> 24) == 0x55 && ((compression >> 16) & 0xFF) == 0x53 &&
        quality >= 1 && quality <= 99)
        return int(quality);
    return 0;
}

int ExtractSnippet(tagBITMAPINFO* dib, unsigned char** out, int side, int resolution, int threshold,
                   unsigned int thresholdSpeed, SnippetRequest request, int spotFilter, int spotSize) {
    if (const int refused = CheckDocument(dib, out, request, threshold, thresholdSpeed))
        return refused;
    const long long width = dib->bmiHeader.biWidth, height = dib->bmiHeader.biHeight;
    uint32_t X = request.X, Y = request.Y, W = request.W, H = request.H;
    if (resolution == 100) {
        X >>= 1;
        Y >>= 1;
        W >>= 1;
        H >>= 1;
    }
    const int pixelsPerMeter = resolution == 100 ? 3937 : 7874;
    const bool moved = side != 0 && !AllZero(X, Y, W, H);
    Rectangle r{};
    if (request.Mm == 0) {
        // Thousandths of an inch: five to a pixel, in unsigned arithmetic as the request is.
        if (moved)
            X = static_cast<uint32_t>(width) * 5u - X - W;
        r = {X / 5, Y / 5, W / 5, H / 5};
    } else {
        // Millimetres: eight pixels each, in 64 bits so that no host value overflows.
        const long long x = moved ? width / 8 - X - W : X;
        r = {x * 8, static_cast<long long>(Y) * 8, static_cast<long long>(W) * 8, static_cast<long long>(H) * 8};
    }
    if (!Clip(r, width, height))
        return -9;
    return CutAndFinish(dib, out, r, resolution, pixelsPerMeter, threshold, thresholdSpeed, request, spotFilter,
                        spotSize);
}

int ExtractSnippetMsxPlus(tagBITMAPINFO* dib, unsigned char** out, int side, int resolution, int threshold,
                          unsigned int thresholdSpeed, SnippetRequest request, int spotFilter, int spotSize) {
    if (const int refused = CheckDocument(dib, out, request, threshold, thresholdSpeed))
        return refused;
    // The header's pixels per metre must hold the resolution's.
    if (resolution < 1 || resolution / 100.0 * 3937 > INT_MAX)
        return -2;
    const long long width = dib->bmiHeader.biWidth, height = dib->bmiHeader.biHeight;
    const double scale = resolution / 100.0 * 4;
    const int pixelsPerMeter = static_cast<int>(resolution / 100.0 * 3937);
    long long X = request.X, Y = request.Y, W = request.W, H = request.H;
    if (request.Mm == 0) {
        X = static_cast<long long>(X / 39.37);
        Y = static_cast<long long>(Y / 39.37);
        W = static_cast<long long>(W / 39.37);
        H = static_cast<long long>(H / 39.37);
    }
    if (side != 0 && !AllZero(X, Y, W, H))
        X = static_cast<long long>(width / scale) - (X + W);
    Rectangle r{static_cast<long long>(X * scale), static_cast<long long>(Y * scale), static_cast<long long>(W * scale),
                static_cast<long long>(H * scale)};
    if (!Clip(r, width, height))
        return -9;
    return CutAndFinish(dib, out, r, resolution, pixelsPerMeter, threshold, thresholdSpeed, request, spotFilter,
                        spotSize);
}

int ExtractSnippetRaw(const unsigned char* raw, unsigned char** out, int positions, int lines, int rowDistance,
                      int positionOffset, SnippetRequest request, int mirror, int, int resolution) {
    if (raw == nullptr || out == nullptr)
        return -1;
    if (positions <= 0 || lines <= 0 || rowDistance <= 0)
        return -4;
    if (request.O > 7 || request.Clr > 2)
        return -2;
    const int bits = request.Clr == 0 ? 8 : request.Clr == 1 ? 1 : 24;
    const int bytesPerSample = request.Clr == 2 ? 3 : 1;
    uint32_t X = request.X, Y = request.Y, W = request.W, H = request.H;
    if (resolution == 100) {
        X >>= 1;
        Y >>= 1;
        W >>= 1;
        H >>= 1;
    }
    const int pixelsPerMeter = resolution == 100 ? 3937 : 7874;
    const long long N = lines, P = positions, offset = positionOffset;
    long long x, y, w, h;
    if (request.Mm != 0) {
        x = static_cast<long long>(X) * 8;
        y = static_cast<long long>(Y) * 8;
        w = static_cast<long long>(W) * 8;
        h = static_cast<long long>(H) * 8;
    } else {
        if (mirror != 0 && !AllZero(X, Y, W, H))
            X = static_cast<uint32_t>(positions) * 5u - X - W;
        x = X / 5;
        y = Y / 5;
        w = W / 5;
        h = H / 5;
    }
    if (x > N || y > P || x + w < 0 || y + h < 0 || x < 0 || y < 0 || w < 0 || h < 0)
        return -9;
    // Clipping keeps multiples of four.
    if (x + w > N)
        w = ((N - x + 3) & ~3LL) - 4;
    if (y + h > P)
        h = ((P - offset - y + 3) & ~3LL) - 4;
    if (w == 0 && h == 0) {
        if (x != 0 || y != 0)
            return -9;
        h = ((P - offset + 7) & ~7LL) - 8;
        w = ((N + 7) & ~7LL) - 8;
    } else if (w == 0 || h == 0) {
        return -9;
    }
    // Clipping can leave nothing, and every sample read must lie in its line.
    if (w <= 0 || h <= 0 || offset < 0 || x + w > N || (offset + y + h) * bytesPerSample > rowDistance)
        return -9;

    const long long outWidth = Turned(request.O) ? h : w;
    const long long outHeight = Turned(request.O) ? w : h;
    SnippetDib snippet;
    if (!AllocateSnippet(snippet, request.Clr, outWidth, outHeight, bits == 1))
        return -3;
    const long long rowBytes = bits == 1 ? BitonalRowBytes(int(outWidth)) : outWidth * bytesPerSample;
    tagBITMAPINFOHEADER& info = snippet.header();
    info.biSize = 40;
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(bits);
    info.biXPelsPerMeter = info.biYPelsPerMeter = pixelsPerMeter;
    info.biWidth = int(outWidth);
    info.biHeight = int(outHeight);
    info.biSizeImage = static_cast<uint32_t>(rowBytes * outHeight);
    unsigned char* palette = snippet.block + 40;
    if (bits == 8) {
        for (int i = 0; i < 256; ++i)
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
    } else if (bits == 1) {
        palette[4] = palette[5] = palette[6] = 255;
    }
    unsigned char* pixels = snippet.pixels();
    // Bitonal pixels start white; a sample of 0 makes its pixel black.
    if (bits == 1)
        std::memset(pixels, 0xFF, size_t(rowBytes * outHeight));
    for (long long row = 0; row < outHeight; ++row)
        for (long long column = 0; column < outWidth; ++column) {
            long long i = 0, j = 0;
            Source(request.O, w, h, row, column, i, j);
            const long long line = mirror != 0 ? x + w - 1 - j : x + j;
            const unsigned char* from = raw + line * rowDistance + (y + i + offset) * bytesPerSample;
            if (bits == 1) {
                if (*from == 0)
                    pixels[row * rowBytes + column / 8] &= static_cast<unsigned char>(~(0x80 >> (column % 8)));
            } else {
                for (int b = 0; b < bytesPerSample; ++b)
                    pixels[(row * outWidth + column) * bytesPerSample + b] = from[b];
            }
        }
    return Finish(snippet, request.Compression, static_cast<unsigned int>(resolution), out);
}
