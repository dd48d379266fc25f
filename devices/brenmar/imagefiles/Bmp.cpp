// Uncompressed BMP files: the band writer places every band by its line numbers, the reader
// delivers the window bottom band first, eight lines a band.

#include "Bitonal.h"
#include "ColourQuant.h"
#include "Frame.h"
#include "ImageFiles.h"
#include "Input.h"

#include <cstring>

using namespace brm::imagefiles;

BRM_CODEC_EXPORT const uint8_t bClearBits1[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

namespace {

constexpr int kInputBlock = 16384;

int64_t PaletteEnd(int header, int bits) {
    const int entry = header == 40 ? 4 : 3;
    const int base = header == 40 ? 54 : 26;
    return bits == 24 ? base : base + static_cast<int64_t>(entry) * (1 << bits);
}

int64_t StoredRowBytes(int width, int bits) {
    return (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
}

// The band's lines as rows of the staging buffer, bottom up, then placed in the file by line number.
template <typename PackRow>
int WriteBand(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r, int pixelBytes, PackRow pack) {
    if (r == nullptr || r->pbBuffer == nullptr)
        return Fail(12);
    const int lines = y1 - y0;
    const size_t stride = static_cast<size_t>(x1 > x0 ? x1 - x0 : 0) * pixelBytes;
    if (lines <= 0 || y0 < 0 || y1 > r->wHeight || pixels == nullptr) {
        brm::codec::SetImageError(8);
        return 8;
    }
    if (static_cast<int64_t>(lines) * r->wLineBytes > r->wBufferSize) {
        brm::codec::SetImageError(45);
        return 45;
    }
    const int width = static_cast<int>(stride / pixelBytes) < r->wWidth ? static_cast<int>(stride / pixelBytes) : r->wWidth;
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = r->pbBuffer + static_cast<size_t>(y1 - 1 - y) * r->wLineBytes;
        std::memset(row, 0, r->wLineBytes);
        pack(row, pixels + static_cast<size_t>(y - y0) * stride, width);
    }
    const int64_t offset = r->lDataOffset + static_cast<int64_t>(r->wHeight - y1) * r->wLineBytes + r->lStartOffset;
    if (funcSeekCompFile(r, offset, 0) == -1) {
        brm::codec::SetImageError(3);
        return 3;
    }
    const uint32_t bytes = static_cast<uint32_t>(lines) * r->wLineBytes;
    const int written = funcWriteFile(r, r->pbBuffer, bytes);
    if (written != static_cast<int>(bytes)) {
        brm::codec::SetImageError(19);
        return 19;
    }
    r->lPosition = offset + written;
    return 0;
}

struct BmpRows {
    int64_t rowBytes; // R
    uint32_t capacity;
};

// The next stored row, whole, at pbInput + wInputIndex; null when the input ends inside it.
const uint8_t* NextRow(DecompStruct* r, uint32_t rowBytes, uint32_t capacity) {
    while (r->wInputCount < rowBytes)
        if (Refill(r, kInputBlock, capacity) <= 0)
            return nullptr;
    const uint8_t* row = r->pbInput + r->wInputIndex;
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + rowBytes);
    r->wInputCount = static_cast<uint16_t>(r->wInputCount - rowBytes);
    return row;
}

uint32_t InputCapacity(const DecompStruct* r) { return kInputBlock + r->wLineBytes; }

template <typename Expand> int ReadRows(DecompStruct* r, int n, int lineBytes, Expand expand) {
    if (r == nullptr || r->pbInput == nullptr || r->pbBand == nullptr)
        return Fail(12);
    if (n < 0 || n > r->wBandLinesMax)
        return Fail(8);
    for (int line = n - 1; line >= 0; --line) {
        const uint8_t* row = NextRow(r, r->wLineBytes, InputCapacity(r));
        if (row == nullptr)
            return Fail(4);
        expand(r->pbBand + static_cast<size_t>(line) * lineBytes, row);
    }
    return n;
}

int QuantizerIndex(const DecompStruct* r) {
    const int q = r->bQuantize <= 2 ? r->bQuantize : 0;
    return (r->bOutputColor == 1 ? 3 : 0) + q;
}

} // namespace

#define BRM_N1(v) {(v) >> 4, (v)&15}
#define BRM_N4(v) BRM_N1(v), BRM_N1(v + 1), BRM_N1(v + 2), BRM_N1(v + 3)
#define BRM_N16(v) BRM_N4(v), BRM_N4(v + 4), BRM_N4(v + 8), BRM_N4(v + 12)
#define BRM_N64(v) BRM_N16(v), BRM_N16(v + 16), BRM_N16(v + 32), BRM_N16(v + 48)
BRM_CODEC_EXPORT const uint8_t NibbleLookUp4Bit[256][2] = {BRM_N64(0), BRM_N64(64), BRM_N64(128), BRM_N64(192)};
#undef BRM_N64
#undef BRM_N16
#undef BRM_N4
#undef BRM_N1

void brm::imagefiles::PutBmpHeader(uint8_t* h, int64_t fileSize, int64_t dataOffset, int width, int height,
                                   int bits, int xResolution, int yResolution) {
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<uint32_t>(fileSize));
    Put32(h + 10, static_cast<uint32_t>(dataOffset));
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<uint32_t>(width));
    Put32(h + 22, static_cast<uint32_t>(height));
    Put16(h + 26, 1);
    Put16(h + 28, static_cast<uint32_t>(bits));
    Put32(h + 38, static_cast<uint32_t>(xResolution) * 3937 / 100);
    Put32(h + 42, static_cast<uint32_t>(yResolution) * 3937 / 100);
}

BRM_CODEC_EXPORT int funcInitBMPComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == 0)
        return Fail(1);
    if (r->pbPalette == nullptr || r->bPalette == 0)
        return Fail(38);
    const int bits = r->wBitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return Fail(15);
    r->wLineBytes = static_cast<uint16_t>(funcImageWidth(r->wWidth, bits, 1));
    const int64_t rowBytes = StoredRowBytes(r->wWidth, bits);
    int64_t size = static_cast<int64_t>(r->wBandLines) * rowBytes + 32;
    if (size < 8192)
        size = 8192;
    if (rowBytes != r->wLineBytes || size > 65535)
        return Fail(45);
    const int64_t dataOffset = PaletteEnd(40, bits);
    const int64_t fileSize = dataOffset + static_cast<int64_t>(r->wHeight) * rowBytes;
    if (r->iFile == -1 && r->lMemorySize < r->lStartOffset + fileSize)
        return Fail(19);
    r->pbBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (r->pbBuffer == nullptr)
        return Fail(2);
    r->wBufferSize = static_cast<uint16_t>(size);
    uint8_t* h = r->pbBuffer;
    PutBmpHeader(h, fileSize, dataOffset, r->wWidth, r->wHeight, bits, r->wXResolution, r->wYResolution);
    Put32(h + 34, static_cast<uint32_t>(rowBytes * r->wHeight));
    if (bits != 24)
        for (int i = 0; i < (1 << bits); ++i) {
            uint8_t* e = h + 54 + 4 * i;
            e[0] = r->pbPalette[3 * i + 2];
            e[1] = r->pbPalette[3 * i + 1];
            e[2] = r->pbPalette[3 * i];
        }
    r->lDataOffset = dataOffset;
    // Memory output is bounded by the file, never beyond the caller's block.
    r->lMemorySize = r->iFile == -1 ? r->lStartOffset + fileSize : fileSize;
    funcWriteFile(r, h, static_cast<uint32_t>(dataOffset));
    if (funcSeekCompFile(r, r->lStartOffset, 0) == -1) {
        Release(r->pbBuffer);
        return Fail(3);
    }
    switch (bits) {
    case 1: r->pfnWriteLines = funcWriteBMPBits1D; break;
    case 4: r->pfnWriteLines = funcWriteBMPBits4D; break;
    case 8: r->pfnWriteLines = funcWriteBMPBits8D; break;
    default: r->pfnWriteLines = funcWriteBMPBits24D; break;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcWriteBMPBits1D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, 1, [](uint8_t* row, const uint8_t* p, int width) {
        for (int x = 0; x < width; ++x)
            if (p[x] & 1)
                row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        if (width & 7)
            row[(width - 1) >> 3] &= bClearBits1[8 - (width & 7)];
    });
}

BRM_CODEC_EXPORT int funcWriteBMPBits4D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, 1, [](uint8_t* row, const uint8_t* p, int width) {
        for (int x = 0; x < width; ++x)
            row[x >> 1] = static_cast<uint8_t>(row[x >> 1] | ((p[x] & 15) << ((x & 1) ? 0 : 4)));
    });
}

BRM_CODEC_EXPORT int funcWriteBMPBits8D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, 1,
                     [](uint8_t* row, const uint8_t* p, int width) { std::memcpy(row, p, static_cast<size_t>(width)); });
}

BRM_CODEC_EXPORT int funcWriteBMPBits24D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r) {
    return WriteBand(x0, y0, x1, y1, pixels, r, 3, [](uint8_t* row, const uint8_t* p, int width) {
        for (int x = 0; x < width; ++x, row += 3, p += 3) {
            row[0] = p[2];
            row[1] = p[1];
            row[2] = p[0];
        }
    });
}

BRM_CODEC_EXPORT int funcExitBMPComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    Release(r->pbBuffer);
    return 0;
}

BRM_CODEC_EXPORT int funcInitBMPDecomp(DecompStruct* r) {
    if (r == nullptr || r->pbInput == nullptr)
        return Fail(12);
    const uint8_t* b = r->pbInput;
    const uint32_t u = r->wInputCount;
    if (u < 18)
        return Fail(4);
    std::memcpy(r->szFormat, "BMP", 4);
    const uint32_t header = Le32(b + 14);
    int64_t fileSize = static_cast<int32_t>(Le32(b + 2));
    const int64_t dataOffset = Le32(b + 10);
    int width, height, bits;
    if (header == 40) {
        if (u < 54)
            return Fail(4);
        width = static_cast<int32_t>(Le32(b + 18));
        height = static_cast<int32_t>(Le32(b + 22));
        bits = Le16(b + 28);
    } else if (header == 12) {
        if (u < 26)
            return Fail(4);
        width = Le16(b + 18);
        height = Le16(b + 20);
        bits = Le16(b + 24);
    } else {
        return Fail(10);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return Fail(13);
    // Top-down rows (negative height) and sizes the 16-bit fields cannot hold are refused.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return Fail(10);
    r->wWidth = static_cast<uint16_t>(width);
    r->wHeight = static_cast<uint16_t>(height);
    r->wBitsPerPixel = static_cast<int16_t>(bits);
    const int headerBytes = header == 40 ? 54 : 26;
    if (r->pbHeaderCopy != nullptr)
        std::memcpy(r->pbHeaderCopy, b, static_cast<size_t>(headerBytes));
    if (header == 40)
        r->wResolution = static_cast<uint16_t>(static_cast<int64_t>(static_cast<int32_t>(Le32(b + 38))) * 100 / 3937);
    const int64_t end = PaletteEnd(static_cast<int>(header), bits);
    if (fileSize == 0)
        fileSize = end + StoredRowBytes(width, bits) * height;
    // Memory input never reads past the caller's block.
    if (r->iFile != -1)
        r->lInputSize = fileSize;
    else if (fileSize > 0 && r->lStartOffset + fileSize < r->lInputSize)
        r->lInputSize = r->lStartOffset + fileSize;
    r->lInputPosition += dataOffset;
    if (r->pbPalette != nullptr && bits != 24) {
        if (u < end)
            return Fail(6);
        r->bPaletteSet = 1;
        r->wColors = static_cast<int16_t>(1 << bits);
        const int entry = header == 40 ? 4 : 3;
        for (int i = 0; i < r->wColors; ++i) {
            const uint8_t* e = b + headerBytes + entry * i;
            r->pbPalette[3 * i] = e[2];
            r->pbPalette[3 * i + 1] = e[1];
            r->pbPalette[3 * i + 2] = e[0];
        }
        r->lInputPosition = r->lStartOffset + end;
    } else if (r->pbPalette != nullptr) {
        if (r->wComponents == 0)
            r->wComponents = 3;
        if (r->wColors == 0)
            r->wColors = 256;
        const int selected = r->bOutputColor == 1
                                 ? funcSelectPaletteGray(&r->wComponents, &r->wColors, nullptr, r->pbPalette)
                                 : funcSelectPalette(&r->wComponents, &r->wColors, nullptr, r->pbPalette);
        if (selected < 0)
            return -1;
        r->bPaletteSet = 1;
    } else if (u < end) {
        return Fail(4);
    }
    return 1;
}

BRM_CODEC_EXPORT int funcSetupBmp(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (!WindowFits(r))
        return Fail(8);
    const int bits = r->wBitsPerPixel;
    const int64_t rowBytes = StoredRowBytes(r->wWidth, bits);
    const int64_t lineBytes = bits == 1 ? rowBytes * 8 : bits == 4 ? rowBytes * 2 : rowBytes;
    // The input block and its counters are 16-bit.
    if (kInputBlock + rowBytes > 65535 || 8 * lineBytes > 0x7FFFFFFF)
        return Fail(8);
    r->wLineBytes = static_cast<uint16_t>(rowBytes);
    if (bits == 24) {
        auto* map = static_cast<ColorMap*>(std::calloc(1, sizeof(ColorMap)));
        if (map == nullptr)
            return Fail(2);
        map->wComponents = r->wComponents;
        map->wColors = static_cast<uint16_t>(r->wColors);
        map->pbPalette = r->pbPalette;
        map->bKind = static_cast<uint8_t>(QuantizerIndex(r) % 3);
        map->iWidth = r->wWinWidth;
        r->pColorMap = map;
    }
    r->pbInput = static_cast<uint8_t*>(std::malloc(InputCapacity(r) + 32));
    r->pbBand = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(8 * lineBytes + 32)));
    if (r->pbInput == nullptr || r->pbBand == nullptr) {
        ReleaseDecoding(r);
        return Fail(2);
    }
    r->iBandSize = static_cast<int32_t>(8 * lineBytes);
    r->wBandLinesMax = 8;
    r->wInputBufferSize = kInputBlock;
    r->wInputIndex = r->wInputCount = 0;
    r->wLinesDone = r->wOutLine = 0;
    r->iBandBytes = 0;
    r->iError = 0;
    int64_t position = r->lInputPosition;
    if (r->wWinTop != 0 || r->wWinHeight != r->wHeight) {
        r->wLine = static_cast<uint16_t>(r->wWinTop + r->wWinHeight);
        position += static_cast<int64_t>(r->wHeight - r->wLine) * rowBytes;
    } else {
        r->wLine = r->wHeight;
    }
    if (!SeekInput(r, position)) {
        ReleaseDecoding(r);
        return Fail(3);
    }
    FirstRead(r);
    return 1;
}

BRM_CODEC_EXPORT int funcReadBMPBits1(DecompStruct* r, int n) {
    const int width = r != nullptr ? r->wWidth : 0;
    return ReadRows(r, n, width, [width](uint8_t* line, const uint8_t* row) {
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
    });
}

BRM_CODEC_EXPORT int funcReadBMPBits4(DecompStruct* r, int n) {
    const int width = r != nullptr ? r->wWidth : 0;
    return ReadRows(r, n, width, [width](uint8_t* line, const uint8_t* row) {
        for (int x = 0; x + 1 < width; x += 2)
            std::memcpy(line + x, NibbleLookUp4Bit[row[x >> 1]], 2);
        if (width & 1)
            line[width - 1] = NibbleLookUp4Bit[row[width >> 1]][0];
    });
}

BRM_CODEC_EXPORT int funcReadBMPBits8(DecompStruct* r, int n) {
    const int width = r != nullptr ? r->wWidth : 0;
    return ReadRows(r, n, width,
                    [width](uint8_t* line, const uint8_t* row) { std::memcpy(line, row, static_cast<size_t>(width)); });
}

BRM_CODEC_EXPORT int funcReadBMPBits24(DecompStruct* r, int n) {
    const int left = r != nullptr ? r->wWinLeft : 0, width = r != nullptr ? r->wWinWidth : 0;
    return ReadRows(r, n, 3 * width, [left, width](uint8_t* line, const uint8_t* row) {
        const uint8_t* p = row + 3 * left;
        for (int x = 0; x < width; ++x, p += 3, line += 3) {
            line[0] = p[2];
            line[1] = p[1];
            line[2] = p[0];
        }
    });
}

BRM_CODEC_EXPORT int funcBMPDecomp(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    DefaultWindow(r);
    if (funcSetupBmp(r) < 0)
        return FailDecoding(r, 0);
    using ReadFn = int (*)(DecompStruct*, int);
    ReadFn read;
    switch (r->wBitsPerPixel) {
    case 1: read = funcReadBMPBits1; break;
    case 4: read = funcReadBMPBits4; break;
    case 8: read = funcReadBMPBits8; break;
    case 24: read = funcReadBMPBits24; break;
    default: return FailDecoding(r, 13);
    }
    r->pfnBmpReadLines = reinterpret_cast<BrmCodecFn>(read);
    const bool truecolour = r->bOutputColor == 3 || r->bOutputColor == 4;
    const bool quantise = r->wBitsPerPixel == 24 && !truecolour;
    auto* map = static_cast<ColorMap*>(r->pColorMap);
    if (quantise) {
        if (r->pbPalette == nullptr)
            return FailDecoding(r, 38);
        r->pbPlane[0] = std::malloc(static_cast<size_t>(8) * r->wWinWidth + 32);
        if (r->pbPlane[0] == nullptr)
            return FailDecoding(r, 2);
        if (funcInitQuantize[QuantizerIndex(r)](map) < 0)
            return FailDecoding(r, 0);
        map->iWidth = r->wWinWidth;
    }
    if (r->wBitsPerPixel == 24)
        r->wOutLine = r->wWinHeight;
    int left = r->wWinHeight;
    while (left > 0) {
        const int n = left < 8 ? left : 8;
        const int got = read(r, n);
        if (got < 0)
            return FailDecoding(r, 0);
        r->wLine = static_cast<uint16_t>(r->wLine - got);
        r->wLinesDone = static_cast<uint16_t>(r->wLinesDone + got);
        left -= got;
        if (r->wBitsPerPixel != 24) {
            const int m = funcSetImage(r, got);
            if (m > 0 && !Display(r, m, r->pbBand))
                return FailDecoding(r, 0);
            continue;
        }
        r->wOutLine = static_cast<uint16_t>(r->wOutLine - got);
        uint8_t* out = r->pbBand;
        if (quantise) {
            out = static_cast<uint8_t*>(r->pbPlane[0]);
            funcQuantize[QuantizerIndex(r)](map, got, r->pbBand, out);
        }
        if (!Display(r, got, out))
            return FailDecoding(r, 0);
    }
    funcExitBMP(r);
    return 0;
}

BRM_CODEC_EXPORT int funcExitBMP(DecompStruct* r) { return ExitDecoding(r); }
