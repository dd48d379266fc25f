// PCX files: run-length coded lines of 1 bit, four 1-bit planes or 8 bits with the 256-colour
// trailer; the reader also takes packed 4-bit lines.

#include "Bitonal.h"
#include "Frame.h"
#include "ImageFiles.h"
#include "Input.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace brm::imagefiles;

BRM_CODEC_EXPORT const uint8_t bSetBitsPCX1[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// Set by the last header read: 4-bit pixels packed two to a byte in one plane. The decoder takes
// the same choice from its own record, so records read one after another keep their own.
std::atomic<uint8_t> bPCXBit4WindowsFlag{0};

namespace {

constexpr int kInputBlock = 16384;

// Codes one line or plane; answers the coded length. Runs never cross the end of the line.
size_t CodeRuns(const uint8_t* line, size_t length, uint8_t* out) {
    size_t o = 0;
    for (size_t i = 0; i < length;) {
        const uint8_t v = line[i];
        size_t run = 1;
        while (i + run < length && line[i + run] == v)
            ++run;
        i += run;
        if (run == 1 && (v & 0xC0) != 0xC0) {
            out[o++] = v;
            continue;
        }
        for (; run > 63; run -= 63) {
            out[o++] = 0xFF;
            out[o++] = v;
        }
        out[o++] = static_cast<uint8_t>(0xC0 + run);
        out[o++] = v;
    }
    return o;
}

// Bit `bit` of each pixel byte, eight to a byte, high bit first; trailing bits and bytes set.
void PackPlane(const uint8_t* pixels, int width, int bit, uint8_t* plane, size_t planeBytes) {
    std::memset(plane, 0, planeBytes);
    for (int x = 0; x < width; ++x)
        if ((pixels[x] >> bit) & 1)
            plane[x >> 3] = static_cast<uint8_t>(plane[x >> 3] | (0x80 >> (x & 7)));
    if (width & 7)
        plane[width >> 3] = static_cast<uint8_t>(plane[width >> 3] | bSetBitsPCX1[8 - (width & 7)]);
    for (size_t i = (static_cast<size_t>(width) + 7) / 8; i < planeBytes; ++i)
        plane[i] = 0xFF;
}

template <typename CodeLine>
int WriteBand(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r, bool imageStride, CodeLine code) {
    if (r == nullptr || r->pbBuffer == nullptr || r->pbLineBuffer == nullptr)
        return Fail(12);
    const int lines = y1 - y0;
    if (lines < 0 || pixels == nullptr) {
        brm::codec::SetImageError(8);
        return 8;
    }
    if (static_cast<int64_t>(lines) * 2 * r->wLineBytes + 32 > r->wBufferSize) {
        brm::codec::SetImageError(45);
        return 45;
    }
    const int given = x1 > x0 ? x1 - x0 : 0;
    const size_t stride = imageStride ? r->wWidth : static_cast<size_t>(given);
    const int width = imageStride || given >= r->wWidth ? r->wWidth : given;
    size_t used = 0;
    for (int y = 0; y < lines; ++y)
        used += code(pixels + static_cast<size_t>(y) * stride, width, r->pbBuffer + used);
    if (funcWriteFile(r, r->pbBuffer, static_cast<uint32_t>(used)) != static_cast<int>(used)) {
        brm::codec::SetImageError(19);
        return 19;
    }
    return 0;
}

bool FourPlanes(const DecompStruct* r) {
    return r->wBitsPerPixel == 4 && r->pfnPcxReadLines != reinterpret_cast<BrmCodecFn>(funcReadPCXBits4Win);
}

uint32_t InputCapacity(const DecompStruct* r) {
    return (FourPlanes(r) ? 8u : 2u) * r->wLineBytes + 16416u - 32u;
}

// Run-length decodes `length` bytes of the next line into pbReaderBuffer; false when the input ends
// inside the line. A run that reaches past the line's end is cut there.
bool DecodeLine(DecompStruct* r, uint32_t length) {
    const uint32_t keep = (FourPlanes(r) ? 8u : 2u) * r->wLineBytes;
    while (r->wInputCount < keep)
        if (Refill(r, kInputBlock, InputCapacity(r)) <= 0)
            break;
    const uint8_t* in = r->pbInput + r->wInputIndex;
    uint32_t available = r->wInputCount, used = 0, done = 0;
    uint8_t* out = r->pbReaderBuffer;
    while (done < length) {
        if (used >= available)
            return false;
        const uint8_t v = in[used++];
        if ((v & 0xC0) != 0xC0) {
            out[done++] = v;
            continue;
        }
        if (used >= available)
            return false;
        const uint8_t value = in[used++];
        uint32_t n = v & 0x3F;
        if (n > length - done)
            n = length - done;
        std::memset(out + done, value, n);
        done += n;
    }
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + used);
    r->wInputCount = static_cast<uint16_t>(r->wInputCount - used);
    return true;
}

template <typename Expand> int ReadLines(DecompStruct* r, int n, int planes, Expand expand) {
    if (r == nullptr || r->pbInput == nullptr || r->pbBand == nullptr || r->pbReaderBuffer == nullptr)
        return Fail(12);
    if (n < 0 || n > r->wBandLinesMax)
        return Fail(8);
    for (int line = 0; line < n; ++line) {
        if (!DecodeLine(r, static_cast<uint32_t>(planes) * r->wLineBytes))
            return Fail(4);
        expand(r->pbBand + static_cast<size_t>(line) * r->wWidth, r->pbReaderBuffer);
    }
    return n;
}

} // namespace

BRM_CODEC_EXPORT int funcInitPCXComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == 0)
        return Fail(1);
    if (r->pbPalette == nullptr || r->bPalette == 0)
        return Fail(38);
    // The header holds the last column and line; an empty image has none.
    if (r->wWidth == 0 || r->wHeight == 0)
        return Fail(8);
    const int bits = r->wBitsPerPixel;
    const int64_t lineBytes = bits == 1   ? (static_cast<int64_t>(r->wWidth) + 15) / 16 * 2
                              : bits == 4 ? (static_cast<int64_t>(r->wWidth) + 15) / 16 * 8
                                          : r->wWidth;
    int64_t size = static_cast<int64_t>(r->wBandLines) * 2 * lineBytes + 32;
    if (size < 8192)
        size = 8192;
    if (size > 65535 || lineBytes > 65535)
        return Fail(45);
    r->wLineBytes = static_cast<uint16_t>(lineBytes);
    r->pbBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    r->pbLineBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(2 * lineBytes + 32)));
    if (r->pbBuffer == nullptr || r->pbLineBuffer == nullptr) {
        Release(r->pbBuffer);
        Release(r->pbLineBuffer);
        return Fail(2);
    }
    r->wBufferSize = static_cast<uint16_t>(size);
    uint8_t* h = r->pbBuffer;
    h[0] = 0x0A;
    h[1] = 2;
    h[2] = 1;
    h[3] = static_cast<uint8_t>(bits == 4 ? 1 : bits);
    Put16(h + 8, r->wWidth - 1u);
    Put16(h + 10, r->wHeight - 1u);
    if (bits <= 4 && bits > 0)
        std::memcpy(h + 16, r->pbPalette, static_cast<size_t>(3 << bits));
    h[65] = static_cast<uint8_t>(bits == 4 ? 4 : 1);
    Put16(h + 66, bits == 4 ? r->wLineBytes / 4u : r->wLineBytes);
    Put16(h + 68, 2);
    r->lDataOffset = r->wBufferUsed = 128;
    r->lPosition = 0;
    funcWriteFile(r, h, 128);
    switch (bits) {
    case 1: r->pfnWriteLines = funcWritePCXBits1D; break;
    case 4: r->pfnWriteLines = funcWritePCXBits4D; break;
    case 8: r->pfnWriteLines = funcWritePCXBits8D; break;
    default:
        Release(r->pbBuffer);
        Release(r->pbLineBuffer);
        return Fail(15);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcWritePCXBits1D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, false, [r](const uint8_t* p, int width, uint8_t* out) {
        PackPlane(p, width, 0, r->pbLineBuffer, r->wLineBytes);
        return CodeRuns(r->pbLineBuffer, r->wLineBytes, out);
    });
}

BRM_CODEC_EXPORT int funcWritePCXBits4D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, false, [r](const uint8_t* p, int width, uint8_t* out) {
        const size_t plane = r->wLineBytes / 4u;
        size_t used = 0;
        for (int k = 0; k < 4; ++k) {
            PackPlane(p, width, k, r->pbLineBuffer, plane);
            used += CodeRuns(r->pbLineBuffer, plane, out + used);
        }
        return used;
    });
}

BRM_CODEC_EXPORT int funcWritePCXBits8D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, true, [r](const uint8_t* p, int, uint8_t* out) {
        return CodeRuns(p, r->wLineBytes, out);
    });
}

BRM_CODEC_EXPORT int funcWritePCX8BitPalette(CompStruct* r) {
    if (r == nullptr || r->pbPalette == nullptr)
        return Fail(12);
    // The trailer follows the data written: a memory block's end is not the image's end.
    uint8_t trailer[769];
    trailer[0] = 0x0C;
    std::memcpy(trailer + 1, r->pbPalette, 768);
    if (funcWriteFile(r, trailer, sizeof trailer) != static_cast<int>(sizeof trailer)) {
        brm::codec::SetImageError(19);
        return 19;
    }
    return 1;
}

BRM_CODEC_EXPORT int funcExitPCXComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    int result = 0;
    if (r->pbBuffer != nullptr && r->wBitsPerPixel == 8 && funcWritePCX8BitPalette(r) != 1)
        result = Fail(19);
    Release(r->pbBuffer);
    Release(r->pbLineBuffer);
    return result;
}

BRM_CODEC_EXPORT int funcInitPCXDecomp(DecompStruct* r) {
    if (r == nullptr || r->pbInput == nullptr)
        return Fail(12);
    const uint8_t* h = r->pbInput;
    if (r->wInputCount < 128)
        return Fail(4);
    if (h[0] != 0x0A && h[2] != 1)
        return Fail(5);
    std::memcpy(r->szFormat, "PCX", 4);
    const int bitsPerPlane = h[3], planes = h[65];
    const int left = Le16(h + 4), top = Le16(h + 6), right = Le16(h + 8), bottom = Le16(h + 10);
    const int lineBytes = Le16(h + 66);
    if (right < left || bottom < top || right - left + 1 > 65535 || bottom - top + 1 > 65535)
        return Fail(5);
    const int width = right - left + 1;
    const int depth = bitsPerPlane == 1 ? planes : bitsPerPlane * planes;
    const bool packed = bitsPerPlane == 4 && planes == 1;
    // A plane's line holds its pixels' bits, eight to a byte.
    const int64_t need = (static_cast<int64_t>(width) * bitsPerPlane + 7) / 8;
    if (lineBytes == 0 || (bitsPerPlane <= 8 && lineBytes < need))
        return Fail(5);
    r->wBitsPerPixel = static_cast<int16_t>(depth);
    bPCXBit4WindowsFlag = packed ? 1 : 0;
    r->pfnPcxReadLines = packed ? reinterpret_cast<BrmCodecFn>(funcReadPCXBits4Win) : nullptr;
    r->wWidth = static_cast<uint16_t>(width);
    r->wHeight = static_cast<uint16_t>(bottom - top + 1);
    r->wLineBytes = static_cast<uint16_t>(lineBytes);
    if (r->pbHeaderCopy != nullptr)
        std::memcpy(r->pbHeaderCopy, h, 128);
    const int64_t start = r->lStartOffset;
    if (r->pbPalette != nullptr && depth == 8) {
        const int64_t end = r->iFile == -1 ? r->lInputSize - 769 : funcSeekInput(r, -769, 2);
        if (end < 0 || !SeekInput(r, end))
            return Fail(3);
        uint8_t trailer[769];
        if (funcReadFile(r, trailer, sizeof trailer) != static_cast<int>(sizeof trailer))
            return Fail(6);
        if (trailer[0] == 0x0C) {
            r->bPaletteSet = 1;
            r->wColors = 256;
            std::memcpy(r->pbPalette, trailer + 1, 768);
        }
        if (!SeekInput(r, start))
            return Fail(3);
    } else if (r->pbPalette != nullptr && depth <= 4 && depth > 0 && (h[1] == 2 || h[1] == 5)) {
        r->bPaletteSet = 1;
        r->wColors = static_cast<int16_t>(1 << depth);
        std::memcpy(r->pbPalette, h + 16, static_cast<size_t>(3 << depth));
    }
    r->lInputPosition = start + 128;
    return 1;
}

BRM_CODEC_EXPORT int funcSetupPCX(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (!WindowFits(r))
        return Fail(8);
    const size_t lineBytes = r->wLineBytes;
    const int bits = r->wBitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8)
        return Fail(13);
    // The input block and its counters are 16-bit.
    if (InputCapacity(r) > 65535)
        return Fail(8);
    // Band line bytes: the pixels one line of the header's bytes can hold.
    // Lines are laid into the band a width apart: a header whose planes make 8 bits from fewer line
    // bytes than pixels (eight planes of one bit) gets a band line of the width.
    const size_t bandLine = std::max<size_t>(
        bits == 8 ? lineBytes : bits == 4 && !FourPlanes(r) ? 2 * lineBytes : 8 * lineBytes, r->wWidth);
    // The planes of a line are run-length decoded here; the other depths use it for one line.
    const size_t planeBuffer = FourPlanes(r) ? 32 * lineBytes + 32 : lineBytes + 32;
    r->pbInput = static_cast<uint8_t*>(std::malloc(InputCapacity(r) + 32));
    r->pbReaderBuffer = static_cast<uint8_t*>(std::malloc(planeBuffer));
    r->pbBand = static_cast<uint8_t*>(std::malloc(8 * bandLine));
    if (r->pbInput == nullptr || r->pbReaderBuffer == nullptr || r->pbBand == nullptr) {
        ReleaseDecoding(r);
        return Fail(2);
    }
    r->iBandSize = static_cast<int32_t>(8 * bandLine);
    r->wInputBufferSize = kInputBlock;
    r->wBandLinesMax = 8;
    r->iBandBytes = 0;
    r->wLine = r->wLinesDone = r->wOutLine = 0;
    r->iError = 0;
    if (!SeekInput(r, r->lInputPosition)) {
        ReleaseDecoding(r);
        return Fail(3);
    }
    FirstRead(r);
    return 1;
}

BRM_CODEC_EXPORT int funcReadPCXBits1(DecompStruct* r, int n) {
    return ReadLines(r, n, 1, [r](uint8_t* line, const uint8_t* bytes) {
        for (int x = 0; x < r->wWidth; ++x)
            line[x] = static_cast<uint8_t>((bytes[x >> 3] >> (7 - (x & 7))) & 1);
    });
}

BRM_CODEC_EXPORT int funcReadPCXBits4(DecompStruct* r, int n) {
    return ReadLines(r, n, 4, [r](uint8_t* line, const uint8_t* bytes) {
        const size_t plane = r->wLineBytes;
        for (int x = 0; x < r->wWidth; ++x) {
            int v = 0;
            for (int k = 0; k < 4; ++k)
                v |= ((bytes[k * plane + (x >> 3)] >> (7 - (x & 7))) & 1) << k;
            line[x] = static_cast<uint8_t>(v);
        }
    });
}

BRM_CODEC_EXPORT int funcReadPCXBits4Win(DecompStruct* r, int n) {
    return ReadLines(r, n, 1, [r](uint8_t* line, const uint8_t* bytes) {
        for (int x = 0; x < r->wWidth; ++x)
            line[x] = (x >> 1) >= r->wLineBytes
                          ? uint8_t(0)
                          : static_cast<uint8_t>((x & 1) ? bytes[x >> 1] & 15 : bytes[x >> 1] >> 4);
    });
}

BRM_CODEC_EXPORT int funcReadPCXBits8(DecompStruct* r, int n) {
    return ReadLines(r, n, 1, [r](uint8_t* line, const uint8_t* bytes) {
        // A header whose line is shorter than the image is wide gives its bytes, the rest blank.
        const size_t have = std::min<size_t>(r->wWidth, r->wLineBytes);
        std::memcpy(line, bytes, have);
        std::memset(line + have, 0, size_t(r->wWidth) - have);
    });
}

BRM_CODEC_EXPORT int funcReadPCXBits24(DecompStruct*, int) { return Fail(13); }

BRM_CODEC_EXPORT int funcPCXDecomp(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    DefaultWindow(r);
    using ReadFn = int (*)(DecompStruct*, int);
    ReadFn read;
    switch (r->wBitsPerPixel) {
    case 1: read = funcReadPCXBits1; break;
    case 4: read = FourPlanes(r) ? funcReadPCXBits4 : funcReadPCXBits4Win; break;
    case 8: read = funcReadPCXBits8; break;
    default: return FailDecoding(r, 13);
    }
    if (funcSetupPCX(r) < 0)
        return FailDecoding(r, 0);
    r->pfnPcxReadLines = reinterpret_cast<BrmCodecFn>(read);
    int left = r->wWinTop + r->wWinHeight;
    while (left > 0) {
        const int n = left < 8 ? left : 8;
        const int got = read(r, n);
        if (got < 0)
            return FailDecoding(r, 0);
        const int m = funcSetImage(r, got);
        if (m > 0 && !Display(r, m, r->pbBand))
            return FailDecoding(r, 0);
        r->wLine = static_cast<uint16_t>(r->wLine + got);
        r->wLinesDone = static_cast<uint16_t>(r->wLinesDone + got);
        left -= got;
    }
    funcExitPCX(r);
    return 0;
}

BRM_CODEC_EXPORT int funcExitPCX(DecompStruct* r) { return ExitDecoding(r); }
