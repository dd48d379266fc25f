#include "NativeExtraction.h"

#include "Binarization.h"
#include "G4.h"
#include "JpegEncoder.h"
#include "Lgrgb.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace tolvan::imaging;

namespace {

constexpr long kExtractHeaderAndPalette = 1064;

unsigned char* AllocateDib(long long size) {
    return size >= 0 && size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(size))) : nullptr;
}

const unsigned char* SamplesOf(const tagBITMAPINFO* native) {
    return reinterpret_cast<const unsigned char*>(native) + kExtractHeaderAndPalette;
}

tagBITMAPINFOHEADER& HeaderOf(unsigned char* block) {
    return *reinterpret_cast<tagBITMAPINFOHEADER*>(block);
}

// Blue, green and red of a reconstructed pixel through the YUV tables.
inline void ToBgr(const LgrgbPixel& p, unsigned char* out) {
    const int u = ChromaU(p.r, p.g, p.b);
    const int v = ChromaV(p.r, p.g, p.b);
    out[0] = static_cast<unsigned char>(std::clamp(p.y + (CoeffB_U[u] >> 12), 0, 255));
    out[1] = static_cast<unsigned char>(std::clamp(p.y - (CoeffG_U[u] >> 12) - (CoeffG_V[v] >> 12), 0, 255));
    out[2] = static_cast<unsigned char>(std::clamp(p.y + (CoeffR_V[v] >> 12), 0, 255));
}

// Height and width of a 100-dpi half: halved, and 4 less when that is not a multiple of 8.
int HalfToEight(int size) {
    const int half = size >> 1;
    return half % 8 != 0 ? std::max(half - 4, 0) : half;
}

} // namespace

int ExtractGreyLevelDibFromL_GRGB(tagBITMAPINFO* native, unsigned char** out, unsigned int resolution,
                                  unsigned int phase) {
    if (native == nullptr || out == nullptr)
        return -1;
    const int width = native->bmiHeader.biWidth;
    const int height = native->bmiHeader.biHeight;
    if (width < 7 || height < 1)
        return -5;
    const long long pixels = static_cast<long long>(width) * height;
    unsigned char* full = AllocateDib(kExtractHeaderAndPalette + pixels);
    if (full == nullptr)
        return -3;
    std::memcpy(full, native, kExtractHeaderAndPalette);
    const unsigned char* source = SamplesOf(native);
    for (int y = 0; y < height; ++y)
        GreyRow(source + long(y) * width, width, int(phase & 3),
                full + kExtractHeaderAndPalette + long(y) * width);
    if (resolution != 100) {
        HeaderOf(full).biSizeImage = static_cast<uint32_t>(pixels);
        *out = full;
        return int(kExtractHeaderAndPalette + pixels);
    }
    const int halfWidth = width >> 1;
    const int halfRows = height >> 1;
    unsigned char* reduced =
        AllocateDib(kExtractHeaderAndPalette + static_cast<long long>(halfWidth) * halfRows);
    if (reduced == nullptr) {
        cmnFree(full);
        return -3;
    }
    tagBITMAPINFOHEADER& header = HeaderOf(full);
    header.biHeight = HalfToEight(height);
    header.biWidth = halfWidth;
    header.biSizeImage = static_cast<uint32_t>(pixels >> 2);
    header.biBitCount = 8;
    std::memcpy(reduced, full, kExtractHeaderAndPalette);
    // Every row is halved; the header may count fewer rows than are written.
    for (int y = 0; y < halfRows; ++y) {
        const unsigned char* a = full + kExtractHeaderAndPalette + long(2 * y) * width;
        const unsigned char* b = a + width;
        unsigned char* o = reduced + kExtractHeaderAndPalette + long(y) * halfWidth;
        for (int x = 0; x < halfWidth; ++x)
            o[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
    cmnFree(full);
    *out = reduced;
    return int(kExtractHeaderAndPalette + static_cast<long long>(halfWidth) * halfRows);
}

int ExtractColorDibFromL_GRGB(tagBITMAPINFO* native, unsigned char** out, unsigned int phase) {
    if (native == nullptr || out == nullptr)
        return -1;
    const int width = native->bmiHeader.biWidth;
    const int height = native->bmiHeader.biHeight;
    if (width < 7 || height < 1)
        return -5;
    const long long bytes = 3LL * width * height;
    unsigned char* colour = AllocateDib(40 + bytes);
    if (colour == nullptr)
        return -3;
    std::memcpy(colour, native, 40);
    HeaderOf(colour).biSizeImage = static_cast<uint32_t>(bytes);
    HeaderOf(colour).biBitCount = 24;
    const unsigned char* source = SamplesOf(native);
    for (int y = 0; y < height; ++y) {
        const RowSamples s{source + long(y) * width};
        unsigned char* o = colour + 40 + long(y) * width * 3;
        for (int j = 0; j < width; ++j)
            ToBgr(Reconstruct(s, width, j, int((phase + unsigned(j)) & 3)), o + 3 * j);
    }
    *out = colour;
    return int(bytes);
}

int ExtractColorDibFromL_GRGB100DPI(tagBITMAPINFO* native, unsigned char** out, unsigned int phase) {
    if (native == nullptr || out == nullptr)
        return -1;
    unsigned char* full = nullptr;
    const int extracted = ExtractColorDibFromL_GRGB(native, &full, phase);
    if (extracted <= 0)
        return extracted;
    const int width = HeaderOf(full).biWidth;
    const int height = HeaderOf(full).biHeight;
    const int skipRows = (height & 8) != 0 ? 4 : 0;
    const int skipColumns = (width & 8) != 0 ? 4 : 0;
    const int rows = (height & 8) != 0 ? (height - 8) >> 1 : height >> 1;
    const int columns = (width & 8) != 0 ? (width - 8) >> 1 : width >> 1;
    const long long bytes = 3LL * rows * columns;
    unsigned char* reduced = AllocateDib(40 + bytes);
    if (reduced == nullptr) {
        cmnFree(full);
        return -3;
    }
    std::memcpy(reduced, full, 40);
    tagBITMAPINFOHEADER& header = HeaderOf(reduced);
    header.biHeight = rows;
    header.biWidth = columns;
    header.biXPelsPerMeter = header.biYPelsPerMeter = 3937;
    const long stride = long(width) * 3;
    for (int y = 0; y < rows; ++y) {
        const unsigned char* a = full + 40 + long(skipRows + 2 * y) * stride + skipColumns * 3;
        const unsigned char* b = a + stride;
        unsigned char* o = reduced + 40 + long(y) * columns * 3;
        for (int x = 0; x < columns; ++x)
            for (int c = 0; c < 3; ++c)
                o[3 * x + c] = static_cast<unsigned char>(
                    (a[6 * x + c] + a[6 * x + 3 + c] + b[6 * x + c] + b[6 * x + 3 + c]) >> 2);
    }
    // The field counts the header too, as the result does.
    header.biSizeImage = static_cast<uint32_t>(40 + bytes);
    cmnFree(full);
    *out = reduced;
    return int(40 + bytes);
}

namespace {

// The samples of one position across the raw lines.
struct LineSamples {
    const unsigned char* raw;
    long width;
    long position;
    int operator()(int line) const { return raw[line * width + position]; }
};

// Colour index of line j of the row form: green at odd phases, red and blue at the even ones.
// redAtZero tells which even phase is red.
inline int RowFormColour(int linePhase, bool redAtZero) {
    return redAtZero ? (linePhase + 1) & 3 : (linePhase + 3) & 3;
}

template <class Write>
int RowForm(const unsigned char* raw, int width, int height, unsigned char* target, unsigned int phase,
            int lineOffset, bool redAtZero, Write write) {
    if (raw == nullptr || target == nullptr)
        return -1;
    if (width < 1 || height < 7)
        return -5;
    const int p = int(phase & 3);
    const int first = lineOffset == 0 ? p : (((p - lineOffset) % 4) + 4) % 4;
    for (int line = 0; line < height; ++line) {
        const int k = RowFormColour((first + line) & 3, redAtZero);
        for (int q = 0; q < width; ++q) {
            const LineSamples s{raw, width, q};
            write(long(line) * width + q, Reconstruct(s, height, line, k, lineOffset == 0));
        }
    }
    return 0;
}

} // namespace

int VertImgExtractGreyLevelRawFromL_GRGB(const unsigned char* raw, int width, int height, unsigned char* target,
                                         unsigned int, unsigned int phase, int lineOffset) {
    const int result = RowForm(raw, width, height, target, phase, lineOffset, (phase & 1) == 0,
                               [&](long at, const LgrgbPixel& p) { target[at] = static_cast<unsigned char>(p.y); });
    return result < 0 ? result : width * height;
}

int VertImgExtractColorRawFromL_GRGB(const unsigned char* raw, int width, int height, unsigned char* target,
                                     unsigned int phase, int lineOffset) {
    const int result = RowForm(raw, width, height, target, phase, lineOffset, (phase & 1) != 0,
                               [&](long at, const LgrgbPixel& p) { ToBgr(p, target + 3 * at); });
    return result < 0 ? result : 3 * width * height;
}

namespace {

// Row x of the channel whose columns have the given parity (0 even, 1 odd): full resolution fills the
// other columns from their neighbours; half resolution takes the channel's own columns.
void DualRow(const unsigned char* s, int width, int channel, bool half, unsigned char* out) {
    if (half) {
        for (int x = 0; x < width / 2; ++x)
            out[x] = s[2 * x + channel];
        return;
    }
    for (int x = 0; x < width; ++x) {
        if ((x & 1) == channel)
            out[x] = s[x];
        else if (x == 0)
            out[x] = s[1];
        else if (x == width - 1)
            out[x] = s[width - 2];
        else
            out[x] = static_cast<unsigned char>((s[x - 1] + s[x + 1]) >> 1);
    }
}

// The channel as an 8-bit DIB block of header, palette and pixels; at resolution 100 the header says
// half the width and height and 100 dpi. Null when the memory is not there.
unsigned char* DualDib(const tagBITMAPINFO* native, int channel, bool half, int* imageSize) {
    const int width = native->bmiHeader.biWidth;
    const int height = native->bmiHeader.biHeight;
    const int outWidth = half ? width / 2 : width;
    const int outHeight = half ? height / 2 : height;
    const long long pixels = static_cast<long long>(outWidth) * outHeight;
    unsigned char* block = AllocateDib(kExtractHeaderAndPalette + std::max(pixels, static_cast<long long>(width) * height));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, native, kExtractHeaderAndPalette);
    const unsigned char* source = SamplesOf(native);
    for (int y = 0; y < outHeight; ++y)
        DualRow(source + long(half ? 2 * y : y) * width, width, channel, half,
                block + kExtractHeaderAndPalette + long(y) * outWidth);
    tagBITMAPINFOHEADER& header = HeaderOf(block);
    header.biSizeImage = static_cast<uint32_t>(pixels);
    if (half) {
        header.biWidth = outWidth;
        header.biHeight = outHeight;
    }
    *imageSize = int(pixels);
    return block;
}

int CheckDual(const tagBITMAPINFO* native, unsigned char** out, unsigned int resolution = 200) {
    if (native == nullptr || out == nullptr || native->bmiHeader.biBitCount != 8)
        return -1;
    // Both channels need a column each; at 100 dpi every second row is taken.
    if (native->bmiHeader.biWidth < 2 || native->bmiHeader.biHeight < (resolution == 100 ? 2 : 1))
        return -5;
    if (static_cast<long long>(native->bmiHeader.biWidth) * native->bmiHeader.biHeight + kExtractHeaderAndPalette > INT_MAX)
        return -3;
    return 0;
}

int DualToDib(tagBITMAPINFO* native, unsigned char** out, int channel, unsigned int resolution) {
    if (const int refused = CheckDual(native, out, resolution))
        return refused;
    int imageSize = 0;
    const bool half = resolution == 100;
    unsigned char* block = DualDib(native, channel, half, &imageSize);
    if (block == nullptr)
        return -3;
    if (half)
        HeaderOf(block).biXPelsPerMeter = HeaderOf(block).biYPelsPerMeter = 3937;
    *out = block;
    return imageSize;
}

} // namespace

int ExtractDibFromDualImage(tagBITMAPINFO* native, unsigned char** out, unsigned int parity,
                            unsigned int resolution) {
    return DualToDib(native, out, (parity & 1) != 0 ? 0 : 1, resolution);
}

int ExtractDibDropOutFromWxWx(tagBITMAPINFO* native, unsigned char** out, unsigned int parity,
                              unsigned int resolution) {
    return DualToDib(native, out, (parity & 1) != 0 ? 1 : 0, resolution);
}

int ExtractJpegFromDualImage(tagBITMAPINFO* native, unsigned char** out, unsigned int quality, unsigned int parity,
                             unsigned int resolution) {
    if (const int refused = CheckDual(native, out, resolution))
        return refused;
    // A block of this call's own, not a buffer shared by all threads.
    int imageSize = 0;
    const bool half = resolution == 100;
    unsigned char* block = DualDib(native, (parity & 1) != 0 ? 0 : 1, half, &imageSize);
    if (block == nullptr)
        return -3;
    if (half) {
        tagBITMAPINFOHEADER& header = HeaderOf(block);
        header.biHeight = HalfToEight(native->bmiHeader.biHeight);
        header.biXPelsPerMeter /= 2;
        header.biYPelsPerMeter /= 2;
    }
    const int result = JPEGCompression(reinterpret_cast<tagBITMAPINFO*>(block), static_cast<unsigned char>(quality & 0xFF),
                                       out, resolution);
    cmnFree(block);
    return result;
}

int ExtractG4DropOutFromDualImage(tagBITMAPINFO* native, unsigned char** out, unsigned int parity, unsigned int,
                                  int threshold, unsigned int thresholdSpeed, int spotFilter, int spotSize) {
    if (const int refused = CheckDual(native, out))
        return refused;
    if (threshold < 1 || threshold > 9 || (thresholdSpeed & 0xFF) > 9)
        return -2;
    const int width = native->bmiHeader.biWidth;
    const int height = native->bmiHeader.biHeight;
    if (width > 32767 || height > 32767)
        return -1;
    int imageSize = 0;
    unsigned char* grey = DualDib(native, (parity & 1) != 0 ? 1 : 0, false, &imageSize);
    if (grey == nullptr)
        return -3;
    unsigned char* bitonal = AllocateDib(48 + static_cast<long long>(BitonalRowBytes(width)) * height);
    if (bitonal == nullptr) {
        cmnFree(grey);
        return -3;
    }
    const int written = Binarization(reinterpret_cast<tagBITMAPINFO*>(grey), bitonal, threshold, thresholdSpeed, true,
                                     false);
    cmnFree(grey);
    if (written < 0) {
        cmnFree(bitonal);
        return written;
    }
    if (spotFilter != 0)
        SaltNPepperFilter(reinterpret_cast<tagBITMAPINFO*>(bitonal), spotSize);
    const int result = G4EncodeToNewBuffer(reinterpret_cast<tagBITMAPINFO*>(bitonal), out);
    cmnFree(bitonal);
    return result;
}

int VertImgExtractRawFromDualImage(const unsigned char* raw, int width, int height, unsigned char* target,
                                   unsigned int parity, unsigned int resolution, int) {
    if (raw == nullptr || target == nullptr)
        return -1;
    if (width <= 0 || height <= 0)
        return -4;
    const int channel = (parity & 1) != 0 ? 0 : 1;
    if (resolution == 100) {
        for (int x = 0; x < width; x += 2)
            for (int i = 0; i < height / 2; ++i)
                target[long(i) * width + x] = raw[long(2 * i + channel) * width + x];
        return width * height;
    }
    for (int x = 0; x < width; ++x)
        for (int line = 0; line < height; ++line) {
            unsigned char value;
            if ((line & 1) == channel || height == 1)
                value = raw[long(line) * width + x];
            else if (line == 0)
                value = raw[long(1) * width + x];
            else if (line == height - 1)
                value = raw[long(height - 2) * width + x];
            else
                value = static_cast<unsigned char>((raw[long(line - 1) * width + x] + raw[long(line + 1) * width + x]) >> 1);
            target[long(line) * width + x] = value;
        }
    return width * height;
}

int ReduceTo100DPI(tagBITMAPINFO* dib, unsigned char** out) {
    if (dib == nullptr || out == nullptr || dib->bmiHeader.biBitCount != 8 || dib->bmiHeader.biWidth < 0 ||
        dib->bmiHeader.biHeight < 0)
        return 0;
    const int width = dib->bmiHeader.biWidth;
    const int height = dib->bmiHeader.biHeight;
    const int outWidth = (width - width % 16) / 2;
    const int outHeight = (height - height % 16) / 2;
    unsigned char* reduced =
        AllocateDib(kExtractHeaderAndPalette + static_cast<long long>(outWidth) * outHeight);
    if (reduced == nullptr)
        return 0;
    std::memcpy(reduced, dib, kExtractHeaderAndPalette);
    const unsigned char* source = SamplesOf(dib);
    for (int y = 0; y < outHeight; ++y) {
        const unsigned char* a = source + long(2 * y) * width;
        const unsigned char* b = a + width;
        unsigned char* o = reduced + kExtractHeaderAndPalette + long(y) * outWidth;
        for (int x = 0; x < outWidth; ++x)
            o[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
    tagBITMAPINFOHEADER& header = HeaderOf(reduced);
    header.biHeight = outHeight;
    header.biWidth = outWidth;
    header.biSizeImage = static_cast<uint32_t>(outWidth * outHeight);
    header.biXPelsPerMeter = header.biYPelsPerMeter = 3937;
    *out = reduced;
    return 1;
}

int ReduceGreyLevelsNumber(tagBITMAPINFO* dib, unsigned char** out, int levels) {
    if (levels != 16 && levels != 64)
        return 0;
    if (dib == nullptr || out == nullptr || dib->bmiHeader.biBitCount != 8 || dib->bmiHeader.biWidth < 0 ||
        dib->bmiHeader.biHeight < 0)
        return 0;
    const long long pixels = static_cast<long long>(dib->bmiHeader.biWidth) * dib->bmiHeader.biHeight;
    unsigned char* reduced = AllocateDib(kExtractHeaderAndPalette + pixels);
    if (reduced == nullptr)
        return 0;
    std::memcpy(reduced, dib, kExtractHeaderAndPalette);
    const unsigned char mask = levels == 16 ? 0xF0 : 0xFC;
    const unsigned char* source = SamplesOf(dib);
    for (long long i = 0; i < pixels; ++i)
        reduced[kExtractHeaderAndPalette + i] = static_cast<unsigned char>(source[i] & mask);
    *out = reduced;
    return 1;
}
