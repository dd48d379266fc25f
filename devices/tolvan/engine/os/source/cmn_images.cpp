#include "cmn_images.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

namespace {

unsigned char* HeaderBytes(tagBITMAPINFOHEADER* dib) {
    return reinterpret_cast<unsigned char*>(dib);
}

// The rows the adjustment walks. The engine's own DIBs lie packed (no row padding) while the pitch
// is padded to 4 bytes: the walk steps by the pitch only when the image size says the rows are
// padded, and never goes past the image size.
struct Rows {
    unsigned char* first = nullptr;
    unsigned long long stride = 0;
    unsigned int line = 0;
    unsigned long long count = 0;
};

Rows RowsOf(tagBITMAPINFOHEADER* dib) {
    Rows rows;
    rows.first = FreeImage_GetBits(dib);
    rows.line = FreeImage_GetLine(dib);
    unsigned long long pitch = FreeImage_GetPitch(dib);
    rows.count = dib->biHeight > 0 ? static_cast<unsigned long long>(dib->biHeight) : 0;
    unsigned long long size = dib->biSizeImage;
    rows.stride = (size != 0 && pitch * rows.count <= size) ? pitch : rows.line;
    if (size != 0 && rows.count > 0 && (rows.count - 1) * rows.stride + rows.line > size)
        rows.count = size < rows.line ? 0 : (size - rows.line) / (rows.stride ? rows.stride : 1) + 1;
    if (rows.line == 0)
        rows.count = 0;
    return rows;
}

bool IsGrey(const unsigned char* entry) {
    return entry[0] == entry[1] && entry[1] == entry[2];
}

unsigned char Clamped(double value) {
    if (value < 0)
        value = 0;
    if (value > 255)
        value = 255;
    return static_cast<unsigned char>(std::floor(value + 0.5));
}

} // namespace

unsigned char* CalculateScanLine(unsigned char* bits, unsigned int pitch, int y) {
    return bits + static_cast<long long>(pitch) * y;
}

unsigned char* FreeImage_GetPalette(tagBITMAPINFOHEADER* dib) {
    if (dib == nullptr || dib->biBitCount >= 16)
        return nullptr;
    return HeaderBytes(dib) + 40;
}

unsigned int FreeImage_GetLine(tagBITMAPINFOHEADER* dib) {
    if (dib == nullptr || dib->biWidth <= 0)
        return 0;
    return static_cast<unsigned int>((static_cast<unsigned long long>(dib->biWidth) * dib->biBitCount + 7) /
                                     8);
}

unsigned int FreeImage_GetPitch(tagBITMAPINFOHEADER* dib) {
    if (dib == nullptr)
        return 0;
    return (FreeImage_GetLine(dib) + 3) & ~3u;
}

unsigned char* FreeImage_GetBits(tagBITMAPINFOHEADER* dib) {
    if (dib == nullptr)
        return nullptr;
    return HeaderBytes(dib) + 40 + 4ull * dib->biClrUsed;
}

unsigned char* FreeImage_GetScanLine(tagBITMAPINFOHEADER* dib, int y) {
    if (dib == nullptr)
        return nullptr;
    return CalculateScanLine(FreeImage_GetBits(dib), FreeImage_GetPitch(dib), y);
}

int FreeImage_GetColorType(tagBITMAPINFOHEADER* dib) {
    if (dib == nullptr)
        return DIB_COLOR_MIN_IS_BLACK;
    const unsigned char* palette = HeaderBytes(dib) + 40;
    switch (dib->biBitCount) {
    case 1: {
        const unsigned char* first = palette;
        const unsigned char* second = palette + 4;
        bool firstBlack = first[0] == 0 && first[1] == 0 && first[2] == 0;
        bool firstWhite = first[0] == 255 && first[1] == 255 && first[2] == 255;
        bool secondBlack = second[0] == 0 && second[1] == 0 && second[2] == 0;
        bool secondWhite = second[0] == 255 && second[1] == 255 && second[2] == 255;
        if (firstBlack && secondWhite)
            return DIB_COLOR_MIN_IS_BLACK;
        if (firstWhite && secondBlack)
            return DIB_COLOR_MIN_IS_WHITE;
        return DIB_COLOR_PALETTE;
    }
    case 4:
    case 8: {
        // A table longer than the bit count allows says nothing more: 256 entries at most.
        unsigned int count = dib->biClrUsed < 256 ? dib->biClrUsed : 256;
        bool reversed = false;
        for (unsigned int i = 0; i < count; ++i) {
            const unsigned char* entry = palette + 4 * i;
            if (!IsGrey(entry))
                return DIB_COLOR_PALETTE;
            if (entry[0] == i)
                continue;
            if (entry[0] == count - 1 - i) {
                reversed = true;
                continue;
            }
            return DIB_COLOR_PALETTE;
        }
        return reversed ? DIB_COLOR_MIN_IS_WHITE : DIB_COLOR_MIN_IS_BLACK;
    }
    case 16:
    case 24:
        return DIB_COLOR_RGB;
    case 32: {
        Rows rows = RowsOf(dib);
        unsigned int width = static_cast<unsigned int>(dib->biWidth);
        for (unsigned long long y = 0; y < rows.count; ++y) {
            const unsigned char* pixel = rows.first + y * rows.stride;
            for (unsigned int x = 0; x < width; ++x, pixel += 4)
                if (pixel[3] < 255)
                    return DIB_COLOR_RGB_ALPHA;
        }
        return DIB_COLOR_RGB;
    }
    default:
        return DIB_COLOR_MIN_IS_BLACK;
    }
}

int FreeImage_AdjustCurve(tagBITMAPINFOHEADER* dib, const unsigned char* table,
                          FREE_IMAGE_COLOR_CHANNEL channel) {
    if (dib == nullptr || table == nullptr)
        return 0;
    unsigned int bits = dib->biBitCount;
    if (bits != 8 && bits != 24 && bits != 32)
        return 0;
    Rows rows = RowsOf(dib);
    if (bits == 8) {
        if (FreeImage_GetColorType(dib) == DIB_COLOR_PALETTE) {
            unsigned int count = dib->biClrUsed < 256 ? dib->biClrUsed : 256;
            unsigned char* palette = HeaderBytes(dib) + 40;
            for (unsigned int i = 0; i < count; ++i) {
                unsigned char* entry = palette + 4 * i;
                entry[0] = table[entry[0]];
                entry[1] = table[entry[1]];
                entry[2] = table[entry[2]];
            }
            return 1;
        }
        for (unsigned long long y = 0; y < rows.count; ++y) {
            unsigned char* pixel = rows.first + y * rows.stride;
            for (unsigned int x = 0; x < rows.line; ++x)
                pixel[x] = table[pixel[x]];
        }
        return 1;
    }
    unsigned int width = dib->biWidth > 0 ? static_cast<unsigned int>(dib->biWidth) : 0;
    if (width == 0)
        return 1;
    unsigned int bytesPerPixel = rows.line / width;
    for (unsigned long long y = 0; y < rows.count; ++y) {
        unsigned char* pixel = rows.first + y * rows.stride;
        for (unsigned int x = 0; x < width; ++x, pixel += bytesPerPixel) {
            switch (channel) {
            case DIB_CHANNEL_RGB:
                pixel[0] = table[pixel[0]];
                pixel[1] = table[pixel[1]];
                pixel[2] = table[pixel[2]];
                break;
            case DIB_CHANNEL_RED:
                pixel[2] = table[pixel[2]];
                break;
            case DIB_CHANNEL_GREEN:
                pixel[1] = table[pixel[1]];
                break;
            case DIB_CHANNEL_BLUE:
                pixel[0] = table[pixel[0]];
                break;
            case DIB_CHANNEL_ALPHA:
                if (bits == 32)
                    pixel[3] = table[pixel[3]];
                break;
            default:
                break;
            }
        }
    }
    return 1;
}

int FreeImage_AdjustBrightness(tagBITMAPINFOHEADER* dib, double percentage) {
    unsigned char table[256];
    const double scale = (100 + percentage) / 100;
    for (int i = 0; i < 256; ++i)
        table[i] = Clamped(i * scale);
    return FreeImage_AdjustCurve(dib, table, DIB_CHANNEL_RGB);
}

int FreeImage_AdjustContrast(tagBITMAPINFOHEADER* dib, double percentage) {
    unsigned char table[256];
    const double scale = (100 + percentage) / 100;
    for (int i = 0; i < 256; ++i)
        table[i] = Clamped(128 + (i - 128) * scale);
    return FreeImage_AdjustCurve(dib, table, DIB_CHANNEL_RGB);
}

int cmnSetDibAdjustment(unsigned char* dib, int brightness, int contrast) {
    if (dib == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSetDibAdjustment: null pointer received");
        return 0;
    }
    if (brightness < -100 || brightness > 100 || contrast < -100 || contrast > 100) {
        cmnLog(__FILE__, __LINE__, ERROR, "cmnSetDibAdjustment: bad parameter received");
        return 0;
    }
    auto* header = reinterpret_cast<tagBITMAPINFOHEADER*>(dib);
    if (contrast != 0)
        FreeImage_AdjustContrast(header, contrast);
    if (brightness != 0)
        FreeImage_AdjustBrightness(header, brightness);
    return 1;
}

void cmnAdjustImageEndianness(unsigned char* buffer, int size) {
    // The scanner and the image library write little-endian, which every host of this layer is
    // (checked where the byte order is reported).
    if (buffer == nullptr || size <= 0 || cmnGetHostByteOrder() == 1)
        return;
}

void cmnAdjustImagesEndianness(_ImagesStruct* images) {
    if (images == nullptr || images->Images == nullptr)
        return;
    for (int i = 0; i < SKAPI_IMAGE_SET_ENTRIES; ++i)
        cmnAdjustImageEndianness(images->Images[i].pBuffer, static_cast<int>(images->Images[i].BufferLen));
}

void cmnAdjustSnippetsEndianness(_ImagesStruct* snippets) {
    if (snippets == nullptr || snippets->Images == nullptr)
        return;
    for (int i = 0; i < SKAPI_SNIPPET_SET_ENTRIES; ++i)
        cmnAdjustImageEndianness(snippets->Images[i].pBuffer,
                                 static_cast<int>(snippets->Images[i].BufferLen));
}

int cmnSaveBitmap(const char* path, tagBITMAPINFOHEADER* header, const unsigned char* bits,
                  unsigned int bitsSize) {
    if (header == nullptr || bits == nullptr || path == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "Null pointer received");
        return 0;
    }
    unsigned int tableSize =
        (header->biBitCount >= 1 && header->biBitCount <= 8) ? 4u << header->biBitCount : 0;
    tagBITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4D42; // "BM"
    fileHeader.bfOffBits = 54 + tableSize;
    fileHeader.bfSize = fileHeader.bfOffBits + header->biSizeImage;
    unsigned char block[54];
    memcpy(block, &fileHeader, 14);
    memcpy(block + 14, header, 40);
    cmnAdjustImageEndianness(block, sizeof block);

    int fd = -1;
    if (!cmnCreateFile(&fd, path, 1, CMN_CREATE_ALWAYS)) {
        cmnLog(__FILE__, __LINE__, ERROR, "cannot create the file '%s'", path);
        return 0;
    }
    // Images may show code lines: owner only, whatever the umask.
    fchmod(fd, 0600);
    const unsigned char* table = reinterpret_cast<const unsigned char*>(header) + 40;
    struct Piece {
        const unsigned char* data;
        unsigned int size;
    } pieces[] = {{block, sizeof block}, {table, tableSize}, {bits, bitsSize}};
    for (const Piece& piece : pieces) {
        unsigned int written = 0;
        if (piece.size == 0)
            continue;
        if (!cmnWriteFile(fd, piece.data, piece.size, &written) || written != piece.size) {
            cmnLog(__FILE__, __LINE__, ERROR, "cmnWriteFile failed");
            cmnCloseFile(fd);
            return 0;
        }
    }
    cmnCloseFile(fd);
    cmnLog(__FILE__, __LINE__, MESS, "created the file '%s'", path);
    return 1;
}
