#include "Frame.h"
#include "Bitonal.h"
#include "ImageFiles.h"
#include "JpegDec.h"
#include "JpegEnc.h"
#include "TiffReader.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

__attribute__((visibility("default"))) int32_t iImageError = 0;

namespace {

thread_local int tImageError = 0;

using brm::codec::CompFormat;
using brm::codec::DecompFormat;

// Formats join these tables as their codecs are built; a row without an init is not available.
const CompFormat kCompFormats[] = {
    {"BMP", 4, funcInitBMPComp, funcExitBMPComp},
    {"PCX", 4, funcInitPCXComp, funcExitPCXComp},
    {"GIF", 4, funcInitGIFComp, funcExitGIFComp},
    {"JPEGG", 6, funcInitJPEGGrayComp, funcExitJPEGComp},
    {"JPEG", 5, funcInitJPEGComp, funcExitJPEGComp},
    {"PROGG", 6, funcInitJPEGProgGrayComp, funcExitProgComp},
    {"PROG", 5, funcInitJPEGProgComp, funcExitProgComp},
};

const DecompFormat kDecompFormats[] = {
    {"BMP", 3, funcInitBMPDecomp, funcBMPDecomp},
    {"GIF", 3, funcInitGIFDecomp, funcGIFDecomp},
    {"PCX", 3, funcInitPCXDecomp, funcPCXDecomp},
    {"JPEG", 4, funcInitJPEGDecomp, brm::codec::JpegDecode},
    {"TIFF", 4, funcInitTIFFDecomp, funcTIFFDecomp},
    {"LZW", 3, nullptr, funcLZWDecomp},
};

struct Message {
    int code;
    const char* text;
};

const Message kMessages[] = {
    {1, "File handle appears corrupt."},
    {2, "Unable to allocate memory."},
    {3, "Seek in Image file failed."},
    {4, "Read in Image file failed."},
    {5, "Image file header ID corrupt."},
    {6, "Unable to read palette from image file."},
    {7, "Offset in image file to image data appears corrupt."},
    {8, "Display image dimensions appear corrupt."},
    {9, "Unexpected end of image file in middle of data."},
    {10, "GIF Code was not valid.  File appears corrupt."},
    {11, "GIF Image file appears corrupt since image was not found."},
    {12, "Pointer passed to decompression function is NULL."},
    {13, "Not Supported image file format, i.e. probably 2, 16, or 24 bit color."},
    {14, "User Display Function returned an error."},
    {15, "Selected compression bits is unsupported for this compression format."},
    {19, "Error was returned by BIOS while writing an image file."},
    {20, "Could not find Start of Frame marker in a JPEG file."},
    {21, "Start of Scan marker encountered before Start of Frame Marker (JPEG)."},
    {22, "Unsupported JPEG format."},
    {23, "Encountered an unexpected restart marker."},
    {24, "JPEG component selected in Start of Scan not previously defined."},
    {25, "Number of Huffman codes found differs from JPEG Define Huffman Table marker."},
    {26, "Requested Huffman DC Table is undefined."},
    {27, "Requested Huffman AC Table is undefined."},
    {28, "Number of Huffman codes defined exceeds 256."},
    {29, "Restart marker encountered not expected marker.  Suspected data lost."},
    {30, "JPEG Huffman Table selected is not within class and ID range."},
    {31, "Insufficient number of colors chosen for color palette (JPEG)."},
    {32, "Precision or frame length of JPEG Define Quantization Table marker invalid."},
    {33, "Define Quantatization Table precision and/or table ID invalid."},
    {34, "Encountered invalid or unspecified Huffman code while decoding."},
    {35, "During JPEG Huffman code decoding encountered invalid code"},
    {36, "Quantization table selected for component was not previously defined"},
    {37, "Restart marker missing or invalid"},
    {38, "Palette was not allocated or set in decompression structure"},
    {39, "Horizontal scale factor * sampling factor must be 1/8,1/4...4,8"},
    {40, "Vertical scale factor * sampling factor must be 1/8,1/4...4,8"},
    {41, "Strip size of decompression exceeds DOS 64K buffer limit."},
    {42, "Extended Memory Driver not installed."},
    {43, "Unable to allocate enough Extended Memory."},
    {44, "Error with parameters for Scale N to M.  Check for buffer sizes."},
    {45, "Number of scan lines to compress requires more than 64K block of memory."},
    {46, "Color Space chosen for JPEG compression unrecognized."},
    {47, "Null Pointer passed to write Define Quantization Table."},
    {48, "Null Pointer passed to write Define Huffman Table."},
    {49, "Restart Interval encountered while writing not sequential."},
    {50, "Value presented for Huffman coding has no Huffman code associated to it."},
    {51, "Input is indexed color palette and compression palette pointer is null."},
    {52, "Supported input color spaces are palette indexed and RGB."},
    {53, "Progressive JPEG compression not currently supported."},
    {54, "Error allocating memory for MCU storage during decompression."},
    {55, "Error getting pointer to memory for MCU storage during decompression."},
    {56, "Error deallocating memory for MCU storage during decompression."},
    {57, "Error - Unsupported Rotation Value."},
    {64, "Start of Scan paramaters invalid or unsupported."},
    {65, "TIFF file format not Intel or Motorola."},
    {66, "Unknown TIFF type for variable."},
    {67, "File not a TIFF file or new version of TIFF."},
    {68, "TIFF offset to Image File Directory invalid."},
    {69, "Specified TIFF type must have pointer not field."},
    {70, "Strip offset types supported are short or long only."},
    {71, "Unsupported TIFF types."},
    {72, "Value to color add exceeds allowable values."},
    {73, "Value to color multiply exceeds allowable values."},
};

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

bool Matches(const char* field, size_t fieldSize, const char* tag, int compared) {
    return static_cast<size_t>(compared) <= fieldSize && std::memcmp(field, tag, static_cast<size_t>(compared)) == 0;
}

ssize_t WriteAll(int fd, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? static_cast<ssize_t>(done) : n;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// A seek in a memory block of `size` bytes: the new position, or -1 for an offset at or past the
// block's end, a position outside it or another whence.
int64_t MemoryPosition(int64_t offset, int whence, int64_t size) {
    if (offset >= size || (whence != 0 && whence != 2))
        return -1;
    int64_t position = offset;
    if (whence == 2 && __builtin_add_overflow(size, offset, &position))
        return -1;
    return position < 0 || position > size ? -1 : position;
}

int MemoryRead(DecompStruct* r, uint8_t* buffer, uint32_t length) {
    if (r->lInputPosition < 0 || r->lInputPosition >= r->lInputSize)
        return 0;
    int64_t n = length;
    if (n >= r->lInputSize - r->lInputPosition)
        n = r->lInputSize - r->lInputPosition;
    std::memcpy(buffer, r->pbMemory + r->lInputPosition, static_cast<size_t>(n));
    return static_cast<int>(n);
}

} // namespace

void brm::codec::SetImageError(int code) {
    tImageError = code;
    __atomic_store_n(&iImageError, code, __ATOMIC_RELAXED);
}

const CompFormat* brm::codec::FindCompFormat(const char* tag) {
    for (const CompFormat& f : kCompFormats)
        if (Matches(tag, sizeof(CompStruct::szFormat), f.tag, f.compared))
            return &f;
    return nullptr;
}

const DecompFormat* brm::codec::FindDecompFormat(const char* format) {
    for (const DecompFormat& f : kDecompFormats)
        if (std::strncmp(format, f.name, static_cast<size_t>(f.compared)) == 0)
            return &f;
    return nullptr;
}

const DecompFormat* brm::codec::RecogniseFormat(const uint8_t* b, int count) {
    if (count >= 2 && b[0] == 'B' && b[1] == 'M')
        return &kDecompFormats[0];
    if (count >= 3 && std::memcmp(b, "GIF", 3) == 0)
        return &kDecompFormats[1];
    if (count >= 1 && b[0] == 0x0A)
        return &kDecompFormats[2];
    if (count >= 2 && b[0] == 0xFF && b[1] == 0xD8)
        return &kDecompFormats[3];
    if (count >= 3 && ((b[0] == 'I' && b[1] == 'I' && b[2] == '*') || (b[0] == 'M' && b[1] == 'M')))
        return &kDecompFormats[4];
    return nullptr;
}

BRM_CODEC_EXPORT int funcInitCompStruct(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    std::memset(r, 0, sizeof(*r));
    r->iFile = -1;
    return 0;
}

BRM_CODEC_EXPORT int funcInitComp(CompStruct* r) {
    brm::codec::SetImageError(0);
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == -1 && r->pbMemory == nullptr)
        return Fail(1);
    if (funcSeekCompFile(r, r->lStartOffset, 0) == -1)
        return Fail(3);
    const CompFormat* f = brm::codec::FindCompFormat(r->szFormat);
    if (f == nullptr || f->init == nullptr)
        return Fail(5);
    return f->init(r);
}

BRM_CODEC_EXPORT int funcExitComp(CompStruct* r) {
    brm::codec::SetImageError(0);
    if (r == nullptr)
        return Fail(12);
    const CompFormat* f = brm::codec::FindCompFormat(r->szFormat);
    if (f == nullptr || f->exit == nullptr)
        return Fail(5);
    return f->exit(r);
}

BRM_CODEC_EXPORT int64_t funcSeekCompFile(CompStruct* r, int64_t offset, int whence) {
    if (r == nullptr)
        return -1;
    if (r->iFile != -1)
        return ::lseek(r->iFile, static_cast<off_t>(offset), whence);
    const int64_t position = MemoryPosition(offset, whence, r->lMemorySize);
    if (position < 0)
        return -1;
    r->lPosition = position;
    return r->lPosition;
}

BRM_CODEC_EXPORT int funcWriteFile(CompStruct* r, const uint8_t* data, uint32_t length) {
    if (r == nullptr)
        return 0;
    if (r->iFile != -1) {
        r->lPosition += length;
        return static_cast<int>(WriteAll(r->iFile, data, length));
    }
    if (r->pbMemory == nullptr || r->lPosition < 0 || r->lPosition >= r->lMemorySize)
        return 0;
    int64_t n = length;
    if (n > r->lMemorySize - r->lPosition)
        n = r->lMemorySize - r->lPosition;
    std::memcpy(r->pbMemory + r->lPosition, data, static_cast<size_t>(n));
    r->lPosition += n;
    return static_cast<int>(n);
}

BRM_CODEC_EXPORT int funcInitDecompStruct(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    std::memset(r, 0, sizeof(*r));
    r->iFile = -1;
    return 0;
}

BRM_CODEC_EXPORT int funcInitDecomp(DecompStruct* r) {
    brm::codec::SetImageError(0);
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == -1 && r->pbMemory == nullptr)
        return Fail(1);
    r->lInputPosition = r->lStartOffset;
    if (funcSeekInput(r, r->lStartOffset, 0) == -1)
        return Fail(3);
    r->pbInput = static_cast<uint8_t*>(std::malloc(17440));
    if (r->pbInput == nullptr)
        return Fail(2);
    const int got = funcReadFile(r, r->pbInput, 16384);
    if (got < 7) {
        std::free(r->pbInput);
        r->pbInput = nullptr;
        return Fail(4);
    }
    r->wInputBufferSize = 16384;
    r->wInputCount = static_cast<uint16_t>(got);
    r->wInputIndex = 0;
    const DecompFormat* f = brm::codec::RecogniseFormat(r->pbInput, got);
    int result = 0;
    if (f != nullptr && f->init != nullptr)
        result = f->init(r);
    r->wInputBufferSize = r->wInputCount = r->wInputIndex = 0;
    std::free(r->pbInput);
    r->pbInput = nullptr;
    if (f == nullptr || f->init == nullptr)
        return Fail(5);
    return result;
}

BRM_CODEC_EXPORT int funcDecomp(DecompStruct* r) {
    brm::codec::SetImageError(0);
    if (r == nullptr)
        return Fail(12);
    const DecompFormat* f = brm::codec::FindDecompFormat(r->szFormat);
    if (f == nullptr || f->decode == nullptr)
        return Fail(5);
    return f->decode(r);
}

BRM_CODEC_EXPORT int funcReadFile(DecompStruct* r, uint8_t* buffer, uint32_t length) {
    if (r == nullptr || buffer == nullptr)
        return 0;
    if (r->iFile == -1)
        return MemoryRead(r, buffer, length);
    return func1ReadFile(r->iFile, buffer, length);
}

BRM_CODEC_EXPORT int funcReadInput(DecompStruct* r, uint8_t* buffer, uint32_t length) {
    const int n = funcReadFile(r, buffer, length);
    if (n > 0)
        r->lInputPosition += n;
    return n;
}

BRM_CODEC_EXPORT int64_t funcSeekInput(DecompStruct* r, int64_t offset, int whence) {
    if (r == nullptr)
        return -1;
    if (r->iFile != -1)
        return ::lseek(r->iFile, static_cast<off_t>(offset), whence);
    const int64_t position = MemoryPosition(offset, whence, r->lInputSize);
    if (position < 0)
        return -1;
    r->lInputPosition = position;
    return r->lInputPosition;
}

BRM_CODEC_EXPORT int64_t funcSeekFile(int fd, int64_t offset, int whence) {
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

BRM_CODEC_EXPORT int func1ReadFile(int fd, uint8_t* buffer, uint32_t length) {
    if (fd == -1 || buffer == nullptr)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, length);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<int>(n);
    }
}

BRM_CODEC_EXPORT int funcSetImage(DecompStruct* r, int n) {
    if (r == nullptr || r->pbBand == nullptr || n <= 0)
        return 0;
    const int top = r->wWinTop, line = r->wLine, width = r->wWidth, winWidth = r->wWinWidth, left = r->wWinLeft;
    const int windowEnd = top + r->wWinHeight;
    const int end = windowEnd < line + n ? windowEnd : line + n;
    // The window's columns must lie in the band's lines.
    if (winWidth + left > width)
        return 0;
    auto move = [&](int count, int skip) {
        if (width == winWidth && skip == 0)
            return;
        for (int i = 0; i < count; ++i)
            std::memmove(r->pbBand + static_cast<size_t>(i) * winWidth,
                         r->pbBand + static_cast<size_t>(i + skip) * width + left, static_cast<size_t>(winWidth));
    };
    if (line >= top && line < end) {
        r->wOutLine = static_cast<uint16_t>(line - top);
        move(end - line, 0);
        return end - line;
    }
    if (line + n > top && line < end) {
        r->wOutLine = 0;
        move(end - top, top - line);
        return end - top;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcImageError() { return tImageError; }

BRM_CODEC_EXPORT const char* funcImageErrorMsg(int code) {
    for (const Message& m : kMessages)
        if (m.code == code)
            return m.text;
    return "Error code does not match known errors.";
}

BRM_CODEC_EXPORT int funcImageWidth(int width, int bits, int alignment) {
    if (width < 0 || alignment < 0 || alignment > 2)
        return 0;
    const int64_t w = width;
    int64_t bytes;
    switch (bits) {
    case 1: bytes = (w + 7) / 8; break;
    case 4: bytes = alignment == 2 ? (w + 15) / 16 * 8 : (w + 1) / 2; break;
    case 8: bytes = w; break;
    case 24: bytes = 3 * w; break;
    default: return 0;
    }
    if (alignment == 1 || (alignment == 2 && bits == 24))
        bytes = (bytes + 3) / 4 * 4;
    else if (alignment == 2 && bits != 4)
        bytes = (bytes + 1) / 2 * 2;
    return static_cast<uint16_t>(bytes);
}

BRM_CODEC_EXPORT int64_t funcImageSize(int width, int height, int bits) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    switch (bits) {
    case 1: return pixels / 8;
    case 4: return pixels / 2;
    case 8: return pixels;
    default: return 0;
    }
}

// The records' layouts are fixed: the library's callers build them on their side.
static_assert(sizeof(CompStruct) == 624);
static_assert(sizeof(DecompStruct) == 728);
static_assert(sizeof(CompressionRecord) == 360);
static_assert(sizeof(DecompressionRecord) == 248);
static_assert(sizeof(StripTable) == 56);
static_assert(sizeof(BandRect) == 20);
static_assert(offsetof(CompressionRecord, uiCompression) == 256);
static_assert(offsetof(DecompressionRecord, lSource) == 8);
