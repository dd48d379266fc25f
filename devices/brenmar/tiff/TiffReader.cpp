// The func-family TIFF reader: field readers, the directory walk, the decoding choice, and the
// uncompressed and PackBits line readers with their band loop.
#include "TiffReader.h"

#include "BrmColorMap.h"
#include "ColourQuant.h"
#include "Frame.h"
#include "JpegDec.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kIntel = 18761, kMotorola = 19789;
constexpr uint32_t kMaxStrips = 65536;
constexpr int64_t kMaxBand = int64_t(256) << 20;

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

int ElementSize(int type) {
    static const int kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 1 && type <= 12 ? kSizes[type] : -1;
}

// Stored elements to host order.
void SwapElements(uint8_t* p, uint32_t count, int size) {
    for (uint32_t i = 0; i < count; ++i, p += size) {
        if (size == 2) {
            std::swap(p[0], p[1]);
        } else if (size >= 4) {
            for (int half = 0; half < size; half += 4) {
                std::swap(p[half], p[half + 3]);
                std::swap(p[half + 1], p[half + 2]);
            }
        }
    }
}

// A strip table keeps its entry count in front of the values.
uint8_t* NewStripTable(uint32_t count, int size) {
    auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count) * size + 32 + 8, 1));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &count, sizeof(count));
    return block + 8;
}

void FreeStripTable(uint8_t*& table) {
    if (table != nullptr)
        std::free(table - 8);
    table = nullptr;
}

// Reads the directory block at an offset into pbInput; the bytes read, or -1.
int ReadBlock(DecompStruct* r, int64_t offset, int length) {
    if (funcSeekInput(r, offset, 0) == -1)
        return Fail(3);
    const int got = funcReadInput(r, r->pbInput, static_cast<uint32_t>(length));
    if (got <= 6)
        return Fail(4);
    return got;
}

// count elements of an entry: from the value field when they fit there, else from the file.
int ReadEntryValues(DecompStruct* r, int entry, uint32_t count, int type, int order, uint8_t* destination,
                    int64_t size) {
    const int element = ElementSize(type);
    if (element < 0)
        return Fail(66);
    const uint64_t bytes = uint64_t(count) * uint64_t(element);
    if (bytes <= 4) {
        if (static_cast<int64_t>(bytes) > size)
            return Fail(4);
        std::memcpy(destination, r->pbInput + entry + 8, static_cast<size_t>(bytes));
        if (order == kMotorola)
            SwapElements(destination, count, element);
        return static_cast<int>(count);
    }
    return funcGetTIFFFile(r, funcGetTIFFLong(r->pbInput, entry + 8, order), count, type, order, destination, size);
}

int ReadStripTable(DecompStruct* r, int entry, uint32_t count, int type, int order, uint8_t*& table,
                   uint16_t& width) {
    const int element = ElementSize(type);
    if (element < 0)
        return Fail(66);
    if (count == 0 || count > kMaxStrips)
        return Fail(4);
    FreeStripTable(table);
    table = NewStripTable(count, element);
    if (table == nullptr)
        return Fail(2);
    width = static_cast<uint16_t>(element);
    return ReadEntryValues(r, entry, count, type, order, table, int64_t(count) * element) < 0 ? -1 : 0;
}

int JpegStartFix(DecompStruct* r, uint32_t jpeg) {
    const int64_t first = brm::tiff::StripValue(r->pStripOffsets, r->wStripOffsetSize, 0);
    if (first < 0 || first == jpeg)
        return 0;
    uint8_t soi[2] = {};
    if (funcSeekInput(r, first, 0) == -1)
        return Fail(3);
    if (funcReadInput(r, soi, 2) != 2)
        return Fail(4);
    if (soi[0] == 0xFF && soi[1] == 0xD8)
        return 0;
    if (funcSeekInput(r, jpeg, 0) == -1)
        return Fail(3);
    if (funcReadInput(r, soi, 2) != 2)
        return Fail(4);
    if (soi[0] != 0xFF || soi[1] != 0xD8)
        return 0;
    if (r->wStripOffsetSize == 4)
        std::memcpy(r->pStripOffsets, &jpeg, 4);
    else if (jpeg <= 0xFFFF) {
        const uint16_t v = static_cast<uint16_t>(jpeg);
        std::memcpy(r->pStripOffsets, &v, 2);
    }
    return 0;
}

bool ColourOut(const DecompStruct* r) { return r->wBitsPerPixel == 24 && (r->bOutputColor == 3 || r->bOutputColor == 4); }
bool Quantised(const DecompStruct* r) { return r->wBitsPerPixel == 24 && !ColourOut(r); }
int Samples(const DecompStruct* r) { return r->wBitsPerPixel == 24 ? 3 : 1; }

void SwapRedBlue(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 3)
        std::swap(p[0], p[2]);
}

int SelectPalette(DecompStruct* r, bool gray) {
    ColorMap* map = static_cast<ColorMap*>(r->pColorMap);
    const int result = gray ? funcSelectPaletteGray(&r->wComponents, &r->wColors, map, r->pbPalette)
                            : funcSelectPalette(&r->wComponents, &r->wColors, map, r->pbPalette);
    return result < 0 ? -1 : 0;
}

// 24-bit images: the palette the output will follow.
int ColourPalette(DecompStruct* r) {
    if (!ColourOut(r)) {
        if (r->pbPalette == nullptr)
            return Fail(38);
        if (r->wComponents == 0)
            r->wComponents = 3;
        if (r->wColors == 0)
            r->wColors = 256;
        if (SelectPalette(r, r->bOutputColor == 1) < 0)
            return -1;
    } else {
        r->wComponents = 3;
        r->wColors = 256;
        if (r->pbPalette != nullptr && funcSelectPalette(&r->wComponents, &r->wColors, nullptr, r->pbPalette) < 0)
            return -1;
    }
    r->bPaletteSet = 1;
    return 0;
}

// Fills pbInput from an input position: 0, or -1 with 3 or 4 recorded.
int FillInput(DecompStruct* r, int64_t position) {
    if (funcSeekInput(r, position, 0) == -1)
        return Fail(3);
    const int got = funcReadInput(r, r->pbInput, r->wInputBufferSize);
    if (got < 8)
        return Fail(4);
    r->wInputCount = static_cast<uint16_t>(got);
    r->wInputIndex = 0;
    return 0;
}

// JPEG and LZW: the one strip's offset, with the full directory read.
int SingleStrip(DecompStruct* r, bool jpeg) {
    int result = FillInput(r, 0);
    if (result == 0)
        result = funcReadTIFF(r, 0);
    if (result == 0 && (r->wTiffRowsPerStrip != r->wHeight || r->pStripOffsets == nullptr ||
                        brm::tiff::StripCount(r->pStripOffsets) != 1))
        result = Fail(71);
    if (result == 0 && r->wStripOffsetSize != 2 && r->wStripOffsetSize != 4)
        result = Fail(70);
    if (result == 0)
        r->lStartOffset = brm::tiff::StripValue(r->pStripOffsets, r->wStripOffsetSize, 0);
    if (result == 0 && jpeg) {
        r->lInputPosition = r->lStartOffset;
        result = FillInput(r, r->lStartOffset);
    }
    FreeStripTable(r->pStripOffsets);
    FreeStripTable(r->pStripByteCounts);
    return result;
}

int Setup(DecompStruct* r, bool packBits) {
    if (r->wWinWidth == 0 || r->wWinHeight == 0 || r->wWinLeft + r->wWinWidth > r->wWidth ||
        r->wWinTop + r->wWinHeight > r->wHeight)
        return Fail(8);
    const int samples = Samples(r);
    const int64_t lineBytes = int64_t(r->wWinWidth) * samples;
    const int64_t rowBytes = int64_t(r->wWidth) * samples;
    // The line and input counts are 16-bit.
    if (lineBytes > 0xFFFF || (packBits && 2 * rowBytes > 0xFFFF))
        return Fail(8);
    r->wLineBytes = static_cast<uint16_t>(lineBytes);
    const int64_t lines = packBits ? r->wWinHeight : 8;
    r->wBandLinesMax = packBits ? r->wHeight : 8;
    const int64_t band = lines * (ColourOut(r) ? lineBytes : r->wWinWidth);
    if (band > kMaxBand || (Quantised(r) && lines * lineBytes > kMaxBand))
        return Fail(2);
    r->iBandSize = static_cast<int32_t>(band);
    const int64_t input = packBits ? (2 * rowBytes > 16384 ? 2 * rowBytes : 16384) : 16384;
    r->pbInput = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(input) + 32));
    r->pbBand = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(band) + 32, 1));
    if (Quantised(r))
        r->pbReaderBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(lines * lineBytes) + 32, 1));
    if (packBits)
        r->pbRowBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rowBytes) + 32, 1));
    if (r->pbInput == nullptr || r->pbBand == nullptr || (Quantised(r) && r->pbReaderBuffer == nullptr) ||
        (packBits && r->pbRowBuffer == nullptr))
        return Fail(2);
    r->wInputBufferSize = static_cast<uint16_t>(input > 0xFFFF ? 0xFFFF : input);
    r->wInputIndex = 0;
    r->iBandBytes = 0;
    r->wLinesDone = 0;
    r->iError = 0;
    if (funcSeekInput(r, 0, 0) == -1)
        return Fail(3);
    const int got = funcReadInput(r, r->pbInput, r->wInputBufferSize);
    if (got < 8)
        return Fail(4);
    r->wInputCount = static_cast<uint16_t>(got);
    if (funcReadTIFF(r, 0) < 0)
        return -1;
    if (r->wTiffRowsPerStrip == 0 || (r->wBitsPerPixel != 8 && r->wBitsPerPixel != 24))
        return Fail(71);
    if (r->pStripOffsets == nullptr)
        return Fail(4);
    if (r->wStripOffsetSize != 2 && r->wStripOffsetSize != 4)
        return Fail(70);
    if (Quantised(r)) {
        auto* map = static_cast<ColorMap*>(std::calloc(1, sizeof(ColorMap)));
        if (map == nullptr)
            return Fail(2);
        r->pColorMap = map;
        map->wComponents = r->wComponents;
        map->wColors = static_cast<uint16_t>(r->wColors);
        map->pbPalette = r->pbPalette;
        map->bKind = r->bQuantize;
        map->iWidth = r->wWinWidth;
        // Grey output quantises to the grey palette the caller was given.
        const int result = r->bOutputColor == 1 ? funcInitColorMapGray(map) : funcInitColorMap(map);
        if (result < 0)
            return -1;
    }
    return 1;
}

int Quantise(DecompStruct* r, int lines) {
    auto* map = static_cast<ColorMap*>(r->pColorMap);
    const bool gray = r->bOutputColor == 1;
    switch (r->bQuantize) {
    case 1:
        return gray ? funcQuantize3OrdDitherGray(map, lines, r->pbReaderBuffer, r->pbBand)
                    : funcQuantize3OrdDither(map, lines, r->pbReaderBuffer, r->pbBand);
    case 2:
        return gray ? funcQuantize3FloydSteinGray(map, lines, r->pbReaderBuffer, r->pbBand)
                    : funcQuantize3FloydStein(map, lines, r->pbReaderBuffer, r->pbBand);
    default:
        return gray ? funcQuantize3Gray(map, lines, r->pbReaderBuffer, r->pbBand)
                    : funcQuantize3(map, lines, r->pbReaderBuffer, r->pbBand);
    }
}

uint8_t* Target(DecompStruct* r) { return Quantised(r) ? r->pbReaderBuffer : r->pbBand; }

int Finish(DecompStruct* r, int lines) {
    if (r->wBitsPerPixel == 24 && r->bOutputColor == 4)
        SwapRedBlue(r->pbBand, size_t(lines) * r->wWinWidth);
    if (Quantised(r) && Quantise(r, lines) < 0)
        return -1;
    return lines;
}

// One PackBits-coded image row into `out` (the whole row).
int DecodePackBitsRow(DecompStruct* r, uint32_t row, uint8_t* out) {
    const int64_t rowBytes = int64_t(r->wWidth) * Samples(r);
    int64_t position = r->lPackBitsPosition;
    if (row % r->wTiffRowsPerStrip == 0) {
        const uint32_t strip = row / r->wTiffRowsPerStrip;
        if (r->wStripOffsetSize != 2 && r->wStripOffsetSize != 4)
            return Fail(70);
        position = brm::tiff::StripValue(r->pStripOffsets, r->wStripOffsetSize, strip);
        if (position < 0)
            return Fail(4);
    }
    if (funcSeekInput(r, position, 0) == -1)
        return Fail(3);
    const int got = funcReadInput(r, r->pbInput, static_cast<uint32_t>(2 * rowBytes));
    if (got <= 0)
        return Fail(4);
    int64_t in = 0, done = 0;
    while (done < rowBytes) {
        if (in >= got)
            return Fail(4);
        const int h = static_cast<int8_t>(r->pbInput[in++]);
        if (h >= 0) {
            const int64_t n = h + 1;
            if (in + n > got)
                return Fail(4);
            const int64_t kept = n < rowBytes - done ? n : rowBytes - done;
            std::memcpy(out + done, r->pbInput + in, static_cast<size_t>(kept));
            in += n;
            done += kept;
        } else if (h != -128) {
            if (in >= got)
                return Fail(4);
            const int64_t n = 1 - h;
            const int64_t kept = n < rowBytes - done ? n : rowBytes - done;
            std::memset(out + done, r->pbInput[in++], static_cast<size_t>(kept));
            done += kept;
        }
    }
    r->lPackBitsPosition = position + in;
    return 0;
}

} // namespace

uint32_t brm::tiff::StripCount(const uint8_t* table) {
    uint32_t count = 0;
    if (table != nullptr)
        std::memcpy(&count, table - 8, sizeof(count));
    return count;
}

int64_t brm::tiff::StripValue(const uint8_t* table, uint16_t width, uint32_t index) {
    if (table == nullptr || index >= StripCount(table))
        return -1;
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, table + 2 * size_t(index), 2);
        return v;
    }
    if (width == 4) {
        uint32_t v;
        std::memcpy(&v, table + 4 * size_t(index), 4);
        return v;
    }
    return -1;
}

BRM_TIFF_EXPORT uint32_t funcGetTIFFFormat(const uint8_t* b, int position) {
    const uint32_t mark = b[position] | uint32_t(b[position + 1]) << 8;
    if (mark == kIntel || mark == kMotorola)
        return mark;
    Fail(65);
    return 0;
}

BRM_TIFF_EXPORT int funcGetTIFFBytesFormat(int type) {
    const int size = ElementSize(type);
    return size < 0 ? Fail(66) : size;
}

BRM_TIFF_EXPORT uint32_t funcGetTIFFByte(const uint8_t* b, int position, int) { return b[position]; }
BRM_TIFF_EXPORT uint32_t funcGetTIFFASCII(const uint8_t* b, int position, int) { return b[position]; }
BRM_TIFF_EXPORT uint32_t funcGetTIFFSByte(const uint8_t* b, int position, int) { return b[position]; }

BRM_TIFF_EXPORT uint32_t funcGetTIFFShort(const uint8_t* b, int position, int order) {
    if (order == kIntel)
        return b[position] | uint32_t(b[position + 1]) << 8;
    if (order == kMotorola)
        return uint32_t(b[position]) << 8 | b[position + 1];
    Fail(65);
    return 0;
}
BRM_TIFF_EXPORT uint32_t funcGetTIFFSShort(const uint8_t* b, int position, int order) {
    return funcGetTIFFShort(b, position, order);
}

BRM_TIFF_EXPORT uint32_t funcGetTIFFLong(const uint8_t* b, int position, int order) {
    if (order == kIntel || order == kMotorola)
        return funcGetTIFFShort(b, position + (order == kIntel ? 2 : 0), order) << 16 |
               funcGetTIFFShort(b, position + (order == kIntel ? 0 : 2), order);
    Fail(65);
    return 0;
}
BRM_TIFF_EXPORT uint32_t funcGetTIFFSLong(const uint8_t* b, int position, int order) {
    return funcGetTIFFLong(b, position, order);
}

BRM_TIFF_EXPORT uint32_t funcGetTIFFField(const uint8_t* b, int position, int order, int type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return b[position];
    case 3:
    case 8: return funcGetTIFFShort(b, position, order);
    case 4:
    case 9: return funcGetTIFFLong(b, position, order);
    case 5:
    case 10:
    case 11:
    case 12: Fail(69); return 0;
    default: Fail(66); return 0;
    }
}

BRM_TIFF_EXPORT int funcGetTIFFFile(DecompStruct* r, int64_t offset, uint32_t count, int type, int order,
                                    uint8_t* destination, int64_t size) {
    if (r == nullptr || destination == nullptr)
        return Fail(12);
    if (funcSeekInput(r, offset, 0) == -1)
        return Fail(3);
    const int element = funcGetTIFFBytesFormat(type);
    if (element < 0)
        return -1;
    const int64_t bytes = int64_t(count) * element;
    if (size < bytes || bytes > 0x7FFFFFFF)
        return Fail(4);
    if (funcReadInput(r, destination, static_cast<uint32_t>(bytes)) != bytes)
        return Fail(4);
    if (order == kMotorola)
        SwapElements(destination, count, element);
    return static_cast<int>(count);
}

BRM_TIFF_EXPORT int funcReadTIFF(DecompStruct* r, int probe) {
    if (r == nullptr || r->pbInput == nullptr)
        return Fail(12);
    std::memcpy(r->szFormat, "TIFF", 5);
    const int length = r->wInputCount;
    if (length < 8)
        return Fail(4);
    const int order = static_cast<int>(funcGetTIFFFormat(r->pbInput, 0));
    if (funcImageError() != 0)
        return -1;
    if (funcGetTIFFShort(r->pbInput, 2, order) != 42)
        return Fail(67);
    int64_t offset = funcGetTIFFLong(r->pbInput, 4, order);
    for (int page = 0; page < r->wTiffPage && offset != 0; ++page) {
        const int got = ReadBlock(r, offset, length);
        if (got < 0)
            return -1;
        const int n = static_cast<int>(funcGetTIFFShort(r->pbInput, 0, order));
        if (2 + 12 * n + 4 > got)
            return Fail(4);
        offset = funcGetTIFFLong(r->pbInput, 2 + 12 * n, order);
    }
    if (offset == 0)
        return Fail(68);
    const int got = ReadBlock(r, offset, length);
    if (got < 0)
        return -1;
    const int entries = static_cast<int>(funcGetTIFFShort(r->pbInput, 0, order));
    if (2 + 12 * entries > got)
        return Fail(4);
    r->wWidth = r->wHeight = 0;
    r->wBitsPerPixel = 1;
    r->wTiffCompression = 1;
    r->wTiffPhotometric = 0;
    r->wTiffResolutionUnit = 2;
    for (int i = 0; i < entries; ++i) {
        const int e = 2 + 12 * i;
        const uint32_t tag = funcGetTIFFShort(r->pbInput, e, order);
        const int type = static_cast<int>(funcGetTIFFShort(r->pbInput, e + 2, order));
        const uint32_t count = funcGetTIFFLong(r->pbInput, e + 4, order);
        auto value = [&] { return funcGetTIFFField(r->pbInput, e + 8, order, type); };
        switch (tag) {
        case 256:
        case 257: {
            // The record's sizes are 16-bit: a larger image is refused, not cut to its low bits.
            const uint32_t size = value();
            if (size > 0xFFFF)
                return Fail(71);
            if (tag == 256) {
                r->wWidth = static_cast<uint16_t>(size);
            } else {
                r->wHeight = static_cast<uint16_t>(size);
                r->wTiffRowsPerStrip = r->wHeight;
            }
            break;
        }
        case 258: {
            const int element = ElementSize(type);
            if (element < 0) {
                Fail(66);
                r->wBitsPerPixel = 0;
            } else if (uint64_t(count) * element <= 4) {
                // One value a sample, as at an offset: every sample counts.
                r->wBitsPerPixel = static_cast<int16_t>((count > 1 ? count : 1) * value());
            } else {
                if (count > 4)
                    return Fail(71);
                uint8_t first[8] = {};
                if (funcGetTIFFFile(r, funcGetTIFFLong(r->pbInput, e + 8, order), 1, type, order, first, 8) < 0)
                    return -1;
                uint32_t bits = first[0];
                if (element == 2)
                    bits = first[0] | uint32_t(first[1]) << 8;
                else if (element >= 4)
                    bits = first[0] | uint32_t(first[1]) << 8 | uint32_t(first[2]) << 16 | uint32_t(first[3]) << 24;
                r->wBitsPerPixel = static_cast<int16_t>(count * bits);
            }
            break;
        }
        case 259: r->wTiffCompression = static_cast<uint16_t>(value()); break;
        case 262: r->wTiffPhotometric = static_cast<uint16_t>(value()); break;
        case 273:
            if (!probe && ReadStripTable(r, e, count, type, order, r->pStripOffsets, r->wStripOffsetSize) < 0)
                return -1;
            break;
        case 278: r->wTiffRowsPerStrip = static_cast<uint16_t>(value()); break;
        case 279:
            if (!probe &&
                ReadStripTable(r, e, count, type, order, r->pStripByteCounts, r->wStripByteCountSize) < 0)
                return -1;
            break;
        case 282:
        case 283: {
            uint8_t* slot = tag == 282 ? r->abXResolution : r->abYResolution;
            if (ReadEntryValues(r, e, 1, type, order, slot, 16) < 0)
                return -1;
            break;
        }
        case 284:
            // The line readers take samples pixel by pixel; colour stored plane by plane is not that.
            if (value() == 2 && r->wBitsPerPixel > 8)
                return Fail(71);
            break;
        case 296: r->wTiffResolutionUnit = static_cast<uint16_t>(value()); break;
        case 513:
            if (!probe && JpegStartFix(r, value()) < 0)
                return -1;
            break;
        default: break;
        }
    }
    return 0;
}

BRM_TIFF_EXPORT int funcInitTIFFDecomp(DecompStruct* r) {
    if (funcReadTIFF(r, 1) < 0)
        return -1;
    const bool palette = r->pbPalette != nullptr;
    const int bits = r->wBitsPerPixel, c = r->wTiffCompression;
    if (palette && bits == 8 && (c == 1 || c == 32773)) {
        r->wComponents = 1;
        r->wColors = 256;
        if (funcSelectPaletteGray(&r->wComponents, &r->wColors, nullptr, r->pbPalette) < 0)
            return -1;
        r->bPaletteSet = 1;
        return 0;
    }
    if ((palette && bits == 24 && c == 32773) || (bits == 24 && c == 1))
        return ColourPalette(r);
    if (palette && ((bits == 24 && (c == 6 || c == 7)) || (bits == 8 && c == 6))) {
        r->wComponents = bits == 8 ? 3 : r->bOutputColor == 1 ? 1 : 3;
        r->wColors = 256;
        if (SingleStrip(r, true) < 0)
            return -1;
        std::memcpy(r->szFormat, "JPEG", 5);
        return funcInitJPEGDecomp(r);
    }
    if (c == 5) {
        if (SingleStrip(r, false) < 0)
            return -1;
        r->lInputPosition = r->lStartOffset;
        if (funcSeekInput(r, r->lStartOffset, 0) == -1)
            return Fail(3);
        std::memcpy(r->szFormat, "LZW", 4);
        return 0;
    }
    return Fail(71);
}

BRM_TIFF_EXPORT int funcSetupTIFFUncompressed(DecompStruct* r) { return Setup(r, false); }
BRM_TIFF_EXPORT int funcSetupTIFFPackGray(DecompStruct* r) { return Setup(r, true); }

BRM_TIFF_EXPORT int funcReadTIFFUncompressed(DecompStruct* r, int lines, int first) {
    const int samples = Samples(r);
    uint8_t* out = Target(r);
    const uint32_t bytes = uint32_t(r->wWinWidth) * samples;
    for (int i = 0; i < lines; ++i) {
        const uint32_t row = static_cast<uint32_t>(first + i);
        if (r->wStripOffsetSize != 2 && r->wStripOffsetSize != 4)
            return Fail(70);
        const int64_t strip = brm::tiff::StripValue(r->pStripOffsets, r->wStripOffsetSize, row / r->wTiffRowsPerStrip);
        if (strip < 0)
            return Fail(4);
        const int64_t position =
            strip + (int64_t(row % r->wTiffRowsPerStrip) * r->wWidth + r->wWinLeft) * samples;
        if (funcSeekInput(r, position, 0) == -1)
            return Fail(3);
        if (funcReadInput(r, out + size_t(i) * bytes, bytes) != static_cast<int>(bytes))
            return Fail(4);
    }
    return Finish(r, lines);
}

BRM_TIFF_EXPORT int funcReadTIFFPackGray(DecompStruct* r, int lines, int first) {
    const int samples = Samples(r);
    uint8_t* out = Target(r);
    const size_t bytes = size_t(r->wWinWidth) * samples;
    const bool whole = r->wWinWidth == r->wWidth;
    while (r->wPackBitsRow < r->wWinTop) {
        if (DecodePackBitsRow(r, r->wPackBitsRow, r->pbRowBuffer) < 0)
            return -1;
        ++r->wPackBitsRow;
    }
    r->wPackBitsRow = r->wWinTop;
    for (int i = 0; i < lines; ++i) {
        uint8_t* line = out + size_t(i) * bytes;
        if (DecodePackBitsRow(r, static_cast<uint32_t>(first + i), whole ? line : r->pbRowBuffer) < 0)
            return -1;
        if (!whole)
            std::memcpy(line, r->pbRowBuffer + size_t(r->wWinLeft) * samples, bytes);
    }
    return Finish(r, lines);
}

BRM_TIFF_EXPORT int funcExitTIFFUncompressed(DecompStruct* r) {
    if (r == nullptr)
        return 0;
    std::free(r->pbBand);
    std::free(r->pbReaderBuffer);
    std::free(r->pbInput);
    std::free(r->pbRowBuffer);
    r->pbBand = r->pbReaderBuffer = r->pbInput = r->pbRowBuffer = nullptr;
    FreeStripTable(r->pStripOffsets);
    FreeStripTable(r->pStripByteCounts);
    if (r->pColorMap != nullptr) {
        funcExitColorMap(static_cast<ColorMap*>(r->pColorMap));
        std::free(r->pColorMap);
        r->pColorMap = nullptr;
    }
    return 0;
}

BRM_TIFF_EXPORT int funcTIFFDecomp(DecompStruct* r) {
    if (r == nullptr || r->pfnDisplay == nullptr)
        return Fail(12);
    if (r->wWinLeft > r->wWidth || r->wWinTop > r->wHeight) {
        r->iError = 8;
        return Fail(8);
    }
    if (r->wWinWidth == 0)
        r->wWinWidth = static_cast<uint16_t>(r->wWidth - r->wWinLeft);
    if (r->wWinHeight == 0)
        r->wWinHeight = static_cast<uint16_t>(r->wHeight - r->wWinTop);
    const bool packBits = r->wTiffCompression == 32773;
    int setup = -1;
    if (r->wTiffCompression == 1 || packBits)
        setup = packBits ? funcSetupTIFFPackGray(r) : funcSetupTIFFUncompressed(r);
    else
        Fail(71);
    auto failed = [r] {
        funcExitTIFFUncompressed(r);
        r->iError = funcImageError();
        return -1;
    };
    if (setup < 0)
        return failed();
    r->wPackBitsRow = 0;
    r->lPackBitsPosition = 0;
    r->wLine = r->wWinTop;
    r->wOutLine = 0;
    int left = r->wWinHeight;
    while (left > 0) {
        const int n = left < r->wBandLinesMax ? left : r->wBandLinesMax;
        const int read = packBits ? funcReadTIFFPackGray(r, n, r->wLine) : funcReadTIFFUncompressed(r, n, r->wLine);
        if (read < 0)
            return failed();
        r->iDisplayResult = r->pfnDisplay(0, r->wOutLine, r->wWinWidth, r->wOutLine + n, r->pbBand, r->iDisplayUser);
        if (r->iDisplayResult != 0) {
            Fail(14);
            return failed();
        }
        r->wLine = static_cast<uint16_t>(r->wLine + n);
        r->wOutLine = static_cast<uint16_t>(r->wOutLine + n);
        left -= n;
    }
    funcExitTIFFUncompressed(r);
    return 0;
}

BRM_TIFF_EXPORT int funcNULL() { return 0; }
