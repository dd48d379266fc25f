// The KELD layer's writers of images in memory: the TIFF header in front of a Group 4 strip, with
// the image's CRC-16 and the packed serial number in its software text; Group 4 TIFF, grey and BMP
// files; and copies, crops and quarter turns of the records.

#include "Bitonal.h"
#include "Frame.h"
#include "ImageFiles.h"
#include "Input.h"
#include "KeldState.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "TiffExports.h"
#include "Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace brm::imagefiles;

namespace {

constexpr int kNoMemory = -106;
constexpr int kCannotCreate = -105;
constexpr int kDiskError = -233;
constexpr int kCompressionError = -232;
constexpr int kNoRecord = -102;
constexpr int kBadDepth = -555;

constexpr size_t kFullHeader = 512;
constexpr size_t kMinimalHeader = 138;
constexpr size_t kSoftware = 418;
constexpr char kSoftwareText[] = "Brenmar BRMAPI [1234]";

enum : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

void Entry(uint8_t* h, size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(h + at, tag);
    Put16(h + at + 2, type);
    Put32(h + at + 4, count);
    if (type == kShort)
        Put16(h + at + 8, value);
    else
        Put32(h + at + 8, value);
}

// The full header of 19 entries and its texts; numbers little-endian.
void FullTemplate(uint8_t* h) {
    std::memset(h, 0, kFullHeader);
    h[0] = h[1] = 'I';
    Put16(h + 2, 42);
    Put32(h + 4, 8);
    Put16(h + 8, 19);
    struct Row {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const Row rows[] = {{254, kLong, 1, 0},      {256, kLong, 1, 0},        {257, kLong, 1, 0},
                        {258, kShort, 1, 1},     {259, kShort, 1, 4},       {262, kShort, 1, 0},
                        {263, kShort, 1, 1},     {266, kShort, 1, 1},       {273, kLong, 1, 512},
                        {277, kShort, 1, 1},     {278, kLong, 1, 0},        {279, kLong, 1, 0},
                        {282, kRational, 1, 504}, {283, kRational, 1, 496}, {292, kLong, 1, 0},
                        {296, kShort, 1, 2},     {305, kAscii, 78, 418},    {306, kAscii, 20, 398},
                        {34604, kAscii, 0, 328}};
    for (size_t k = 0; k < sizeof rows / sizeof rows[0]; ++k)
        Entry(h, 10 + 12 * k, rows[k].tag, rows[k].type, rows[k].count, rows[k].value);
    std::memset(h + kSoftware, ' ', 77);
    std::memcpy(h + kSoftware, kSoftwareText, sizeof kSoftwareText - 1);
    Put32(h + 500, 1);
    Put32(h + 508, 1);
}

void MinimalTemplate(uint8_t* h) {
    std::memset(h, 0, kMinimalHeader);
    h[0] = h[1] = 'I';
    Put16(h + 2, 42);
    Put32(h + 4, 8);
    Put16(h + 8, 9);
    Entry(h, 10, 256, kLong, 1, 0);
    Entry(h, 22, 257, kLong, 1, 0);
    Entry(h, 34, 259, kShort, 1, 4);
    Entry(h, 46, 262, kShort, 1, 0);
    Entry(h, 58, 273, kLong, 1, 138);
    Entry(h, 70, 278, kLong, 1, 0);
    Entry(h, 82, 279, kLong, 1, 0);
    Entry(h, 94, 282, kRational, 1, 122);
    Entry(h, 106, 283, kRational, 1, 130);
    Put32(h + 126, 1);
    Put32(h + 134, 1);
}

size_t RowBytes(int width, int bits) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    switch (bits) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 24: return 3 * w;
    default: return w;
    }
}

bool WriteFully(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool PwriteFully(int fd, const uint8_t* data, size_t length, off_t at) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void TraceFailure(const char* text) {
    if (brm::TraceOn(1))
        brm::Trace(1, "%s", text);
}

struct BmpTexts {
    const char* rows8;   // 8-bit rows
    const char* rows;    // other rows
    const char* last;    // the last block
};

// The BMP of a record: header, palette, rows bottom up padded to 4 bytes, written in blocks.
int WriteBmp(int fd, const KELDMemImage* image, const BmpTexts& texts) {
    const int bits = image->bitsPerPixel;
    const int width = image->width, height = image->height;
    if (width <= 0 || height <= 0)
        return kBadDepth;
    const size_t stored = RowBytes(width, bits), padded = (stored + 3) / 4 * 4;
    const int entries = bits == 24 ? 0 : 1 << bits;
    const size_t offset = 54 + 4 * static_cast<size_t>(entries);
    // Room for the header or the longest row beside the pending block.
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(8192 + (padded > offset ? padded : offset) + 16384);
    } catch (...) {
        return kNoMemory;
    }
    uint8_t* b = buffer.data();
    PutBmpHeader(b, static_cast<int64_t>(padded * height + offset), static_cast<int64_t>(offset), width, height, bits,
                 image->resolution, image->resolution);
    for (int i = 0; i < entries; ++i) {
        const int level = bits == 8 ? i : bits == 4 ? 17 * i : i == 0 ? 255 : 0;
        std::memset(b + 54 + 4 * i, level, 3);
        b[54 + 4 * i + 3] = 0;
    }
    size_t pending = offset;
    const uint8_t* rows = Pixels(image);
    for (int y = height - 1; y >= 0; --y) {
        uint8_t* out = b + pending;
        const uint8_t* in = rows + static_cast<size_t>(y) * stored;
        if (bits == 24) {
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        } else {
            std::memcpy(out, in, stored);
        }
        std::memset(out + stored, 0, padded - stored);
        pending += padded;
        while (pending > 8192) {
            if (!WriteFully(fd, b, 8192)) {
                TraceFailure(bits == 8 ? texts.rows8 : texts.rows);
                return kDiskError;
            }
            std::memmove(b, b + 8192, pending - 8192);
            pending -= 8192;
        }
    }
    if (pending > 0 && !WriteFully(fd, b, pending)) {
        TraceFailure(texts.last);
        return kDiskError;
    }
    return 1;
}

bool Depth(int bits, std::initializer_list<int> allowed) {
    for (int d : allowed)
        if (d == bits)
            return true;
    return false;
}

void CopyHeader(const KELDMemImage* source, KELDMemImage* target, int width, int height) {
    target->width = static_cast<int16_t>(width);
    target->height = static_cast<int16_t>(height);
    target->bitsPerPixel = source->bitsPerPixel;
    target->resolution = source->resolution;
}

// The rectangle's limits as the crops take them: ends limited to the image, an empty or reversed
// range taking the whole extent.
void Limits(int size, int& first, int& end, bool emptyIsWhole) {
    if (first < 0)
        first = 0;
    if (end > size)
        end = size;
    if (emptyIsWhole ? first >= end : end < first) {
        first = 0;
        end = size;
    }
}

// Copies rows y0 to y1 of the source, `bytes` from byte `first` of each (cut at the row's end), into
// consecutive target rows of that many bytes; the bytes a row took.
size_t CopyRowRange(const KELDMemImage* source, KELDMemImage* target, size_t stride, size_t first,
                    size_t bytes, int y0, int y1) {
    if (first + bytes > stride)
        bytes = stride > first ? stride - first : 0;
    const uint8_t* p = Pixels(source);
    uint8_t* t = Pixels(target);
    for (int y = y0; y < y1; ++y)
        std::memmove(t + static_cast<size_t>(y - y0) * bytes, p + static_cast<size_t>(y) * stride + first,
                     bytes);
    return bytes;
}

} // namespace

BRM_CODEC_EXPORT int funcWriteTIFFHeader(CompressionRecord* r, int crc) {
    if (r == nullptr)
        return kNoRecord;
    uint8_t h[kFullHeader];
    const int form = brm::KELDGetParam(105);
    const bool minimal = form == 2;
    const uint32_t width = r->uiWidth & 0xFFFF, lines = r->uiLines & 0xFFFF;
    const uint32_t resolution = static_cast<uint32_t>(r->iXResolution) & 0xFFFF;
    const uint32_t bytes = static_cast<uint32_t>(r->lTotalBytes);
    size_t size;
    if (minimal) {
        MinimalTemplate(h);
        Put16(h + 18, width);
        Put16(h + 30, lines);
        Put16(h + 78, lines);
        Put32(h + 90, bytes);
        Put16(h + 122, resolution);
        Put16(h + 130, resolution);
        size = kMinimalHeader;
    } else {
        FullTemplate(h);
        Put16(h + 30, width);
        Put16(h + 42, lines);
        Put16(h + 138, lines);
        Put32(h + 150, bytes);
        Put16(h + 496, resolution);
        Put16(h + 504, resolution);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04x", crc & 0xFFFF);
        std::memcpy(h + kSoftware + 16, digits, 4);
        // The packed serial number from the second character after "]", the final zero kept.
        const size_t serial = strnlen(szCompressedSerialNumber, sizeof szCompressedSerialNumber);
        const size_t room = 77 - 22;
        std::memcpy(h + kSoftware + 22, szCompressedSerialNumber, serial < room ? serial : room);
        if (form == 1) {
            Put16(h + 8, 18);
            std::memset(h + 226, 0, 12);
        }
        size = kFullHeader;
    }
    if (std::strcmp(r->szOutput, "MEMORYDIRECT") == 0) {
        if (r->lOutput == 0)
            return kNoRecord;
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(r->lOutput)), h, size);
        return 1;
    }
    if (!PwriteFully(r->iFile, h, size, 0)) {
        TraceFailure("Disk Write Error in funcWriteTIFFHeader");
        return kDiskError;
    }
    return 1;
}

BRM_CODEC_EXPORT int funcCompressImageBitonal(int descriptor, int, KELDMemImage* image) {
    brm::Trace(1, "funcCompressImageBitonal");
    if (image == nullptr)
        return kNoRecord;
    if (image->bitsPerPixel != 1 || image->width <= 0 || image->height <= 0)
        return kBadDepth;
    CompressionRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.szOutput, "VELMORA");
    record.uiCompression = 1;
    record.uiWidth = static_cast<uint32_t>(image->width);
    record.iXResolution = record.iYResolution = image->resolution;
    record.lOutput = brm::KELDGetParam(105) == 2 ? kMinimalHeader : kFullHeader;
    record.uiReverseBits = 0;
    record.iK = 4;
    record.iMinLineBits = 0;
    record.iFile = descriptor;
    const int started = CompressionReStart(&record);
    if (started > 0)
        return started;
    const size_t row = RowBytes(image->width, 1);
    const uint8_t* p = Pixels(image);
    for (int y = 0; y < image->height; ++y)
        CompressLine(&record, p + static_cast<size_t>(y) * row);
    // A strip that did not reach the file is not given a header.
    if (CompressEnd(&record) < 0)
        return kDiskError;
    return funcWriteTIFFHeader(&record, CalculateCRCKELDMem(image));
}

BRM_CODEC_EXPORT int funcCompressImageGray(int descriptor, int format, const KELDMemImage* image) {
    if (image == nullptr)
        return kNoRecord;
    if (format == 3)
        return funcWriteBMPImage(descriptor, image, 0);
    const int width = image->width, height = image->height, bits = image->bitsPerPixel;
    brm::Trace(1, "funcCompressImageGray(%ld,%ld,%d,%d)", static_cast<long>(width), static_cast<long>(height),
               image->resolution, bits);
    if (!Depth(bits, {4, 8, 24}) || width <= 0 || height <= 0)
        return kBadDepth;
    CompStruct r;
    if (funcInitCompStruct(&r) != 0)
        return kNoRecord;
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i)
        std::memset(palette + 3 * i, i, 3);
    r.iFile = descriptor;
    const char* tag = bits == 24 ? "JPEG" : format == 4 ? "JPEGG" : "BMP";
    std::memcpy(r.szFormat, tag, std::strlen(tag) + 1);
    r.wBitsPerPixel = static_cast<int16_t>(bits == 24 ? 24 : 8);
    if (bits != 24) {
        r.bPalette = 1;
        r.pbPalette = palette;
        r.wKorviLayout = static_cast<uint16_t>(brm::uiKORVIJPEG);
    }
    if (bits == 24 || format == 4) {
        const int quality = brm::KELDGetParam(110);
        r.wQuality = static_cast<uint16_t>(quality > 0 ? quality : 75);
    }
    r.bDensityUnits = 1;
    r.bWriteJfif = 1;
    r.wXResolution = r.wYResolution = static_cast<uint16_t>(image->resolution);
    r.wWidth = static_cast<uint16_t>(width);
    r.wHeight = static_cast<uint16_t>(height);
    r.wBandLines = 16;
    const size_t pixelBytes = bits == 24 ? 3 : 1;
    std::vector<uint8_t> band;
    try {
        band.resize(16 * pixelBytes * static_cast<size_t>(width) + 2048);
    } catch (...) {
        return kNoMemory;
    }
    if (funcInitComp(&r) != 0)
        return kCompressionError;
    const size_t stored = RowBytes(width, bits);
    const uint8_t* rows = Pixels(image);
    for (int y0 = 0; y0 < height; y0 += 16) {
        const int y1 = y0 + 16 < height ? y0 + 16 : height;
        for (int y = y0; y < y1; ++y) {
            uint8_t* out = band.data() + static_cast<size_t>(y - y0) * width * pixelBytes;
            const uint8_t* in = rows + static_cast<size_t>(y) * stored;
            if (bits != 4) {
                std::memcpy(out, in, stored);
                continue;
            }
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>((x & 1) ? (in[x >> 1] & 15) << 4 : in[x >> 1] & 0xF0);
        }
        if (r.pfnWriteLines(0, y0, width, y1, band.data(), &r) != 0) {
            funcExitComp(&r);
            return kCompressionError;
        }
    }
    if (funcExitComp(&r) < 0)
        return kCompressionError;
    return 1;
}

BRM_CODEC_EXPORT int funcWriteBMPImage(int descriptor, const KELDMemImage* image, int) {
    if (image == nullptr)
        return kNoRecord;
    if (!Depth(image->bitsPerPixel, {4, 8, 24}))
        return kBadDepth;
    if (::lseek(descriptor, 0, SEEK_SET) < 0) {
        TraceFailure("Disk Write Error 3 in funcWriteBMPImage");
        return kDiskError;
    }
    return WriteBmp(descriptor, image,
                    {"Disk Write Error 1 in funcWriteBMPImage", "Disk Write Error 2 in funcWriteBMPImage",
                     "Disk Write Error 3 in funcWriteBMPImage"});
}

BRM_CODEC_EXPORT int funcCompressImageBMP(const char* path, const KELDMemImage* image, int) {
    if (image == nullptr)
        return kNoRecord;
    if (!Depth(image->bitsPerPixel, {1, 4, 8, 24}))
        return kBadDepth;
    if (path == nullptr)
        return kCannotCreate;
    const int fd = brm::CreateOwnerOnlyFile(path, brm::OwnerOnlyMode::Truncate);
    if (fd < 0)
        return kCannotCreate;
    const int result = WriteBmp(fd, image,
                                {"Disk Write Error 1 in funcCompressImageBMP", "Disk Write Error 1 in funcCompressImageBMP",
                                 "Disk Write Error 2 in funcCompressImageBMP"});
    // A file that was not written whole is not left behind; only a plain file is ever removed.
    struct stat info{};
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (result != 1 && plain)
        ::unlink(path);
    return result;
}

BRM_CODEC_EXPORT int funcRotateImageBitonal(const KELDMemImage* source, KELDMemImage* target) {
    if (source == nullptr || target == nullptr)
        return kNoRecord;
    const int w = source->width, h = source->height;
    const size_t in = RowBytes(w, 1), out = RowBytes(h, 1);
    std::vector<uint8_t> turned;
    try {
        turned.assign(out * static_cast<size_t>(w > 0 ? w : 0), 0);
    } catch (...) {
        return kNoMemory;
    }
    // Counter-clockwise: target row i, column j is source row j, column w - 1 - i; the rows of the
    // target are padded white to whole bytes.
    const uint8_t* p = Pixels(source);
    for (int j = 0; j < h; ++j)
        for (int c = 0; c < w; ++c)
            if (p[static_cast<size_t>(j) * in + (c >> 3)] & (0x80 >> (c & 7))) {
                const int i = w - 1 - c;
                turned[static_cast<size_t>(i) * out + (j >> 3)] |= static_cast<uint8_t>(0x80 >> (j & 7));
            }
    CopyHeader(source, target, h, w);
    std::memcpy(Pixels(target), turned.data(), turned.size());
    return 1;
}

BRM_CODEC_EXPORT int funcRotateImageGray(const KELDMemImage* source, KELDMemImage* target) {
    if (source == nullptr || target == nullptr)
        return kNoRecord;
    const int w = source->width > 0 ? source->width : 0, h = source->height > 0 ? source->height : 0;
    const int bits = source->bitsPerPixel;
    const size_t b = bits == 24 ? 3 : 1, in = RowBytes(w, bits), out = RowBytes(h, bits);
    std::vector<uint8_t> turned;
    try {
        turned.assign(out * static_cast<size_t>(w), 0);
    } catch (...) {
        return kNoMemory;
    }
    // Counter-clockwise: target row i, column j is source row j, column w - 1 - i.
    const uint8_t* p = Pixels(source);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j) {
            const int c = w - 1 - i;
            const uint8_t* from = p + static_cast<size_t>(j) * in;
            uint8_t* to = turned.data() + static_cast<size_t>(i) * out;
            if (bits == 4) {
                const int v = (c & 1) ? from[c >> 1] & 15 : from[c >> 1] >> 4;
                to[j >> 1] = static_cast<uint8_t>(to[j >> 1] | ((j & 1) ? v : v << 4));
            } else {
                std::memcpy(to + j * b, from + c * b, b);
            }
        }
    CopyHeader(source, target, h, w);
    std::memcpy(Pixels(target), turned.data(), turned.size());
    return 1;
}

BRM_CODEC_EXPORT int funcCropImageBitonal(const KELDMemImage* source, KELDMemImage* target, int x0, int x1, int y0,
                                          int y1) {
    if (source == nullptr || target == nullptr)
        return kNoRecord;
    const int w = source->width, h = source->height;
    Limits(h, y0, y1, true);
    Limits(w, x0, x1, false);
    const bool bitonal = source->bitsPerPixel == 1;
    // Rows are addressed by their real length; other depths are cut as one byte a pixel.
    const size_t stride = RowBytes(w, source->bitsPerPixel);
    size_t first = bitonal ? static_cast<size_t>(x0) / 8 : static_cast<size_t>(x0);
    size_t bytes = bitonal ? static_cast<size_t>(x1 - x0 + 7) / 8 : static_cast<size_t>(x1 - x0);
    bytes = CopyRowRange(source, target, stride, first, bytes, y0, y1);
    CopyHeader(source, target, bitonal ? static_cast<int>(bytes * 8) : x1 - x0, y1 - y0);
    return 1;
}

BRM_CODEC_EXPORT int funcCropImageGray(const KELDMemImage* source, KELDMemImage* target, int x0, int x1, int y0,
                                       int y1) {
    if (source == nullptr || target == nullptr)
        return kNoRecord;
    const int w = source->width, h = source->height, bits = source->bitsPerPixel;
    Limits(h, y0, y1, true);
    Limits(w, x0, x1, false);
    const size_t stride = RowBytes(w, bits);
    if (bits == 4) {
        // Nibble by nibble into rows of the target's own length, (width + 1) / 2 bytes, high nibble
        // first: an odd left edge or width neither shears the rows nor loses a pixel.
        const int tw = x1 - x0;
        const size_t out = RowBytes(tw, 4);
        const uint8_t* p = Pixels(source);
        uint8_t* t = Pixels(target);
        std::vector<uint8_t> row(out);
        for (int y = y0; y < y1; ++y) {
            std::fill(row.begin(), row.end(), 0);
            const uint8_t* from = p + static_cast<size_t>(y) * stride;
            for (int j = 0; j < tw; ++j) {
                const int c = x0 + j;
                const int v = c & 1 ? from[c >> 1] & 15 : from[c >> 1] >> 4;
                row[static_cast<size_t>(j) >> 1] |= static_cast<uint8_t>(j & 1 ? v : v << 4);
            }
            std::memcpy(t + static_cast<size_t>(y - y0) * out, row.data(), out);
        }
        CopyHeader(source, target, tw, y1 - y0);
        return 1;
    }
    const size_t b = bits == 24 ? 3 : 1;
    const size_t first = static_cast<size_t>(x0) * b;
    const size_t bytes = static_cast<size_t>(x1 - x0) * b;
    CopyRowRange(source, target, stride, first, bytes, y0, y1);
    CopyHeader(source, target, x1 - x0, y1 - y0);
    return 1;
}

BRM_CODEC_EXPORT int funcCopyImageBitonal(const KELDMemImage* source, KELDMemImage* target) {
    if (source == nullptr || target == nullptr)
        return kNoRecord;
    const size_t bytes = RowBytes(source->width, 1) * static_cast<size_t>(source->height > 0 ? source->height : 0);
    std::memmove(target, source, sizeof(KELDMemImage) + bytes);
    return 1;
}

BRM_CODEC_EXPORT int funcCopyImageGray(const KELDMemImage* source, KELDMemImage* target) {
    if (source == nullptr || target == nullptr)
        return kNoRecord;
    const size_t bytes =
        RowBytes(source->width, source->bitsPerPixel) * static_cast<size_t>(source->height > 0 ? source->height : 0);
    std::memmove(target, source, sizeof(KELDMemImage) + bytes);
    return 1;
}

namespace {

// Column n of a record counts as document when at least two of the sample rows H/8, 2H/8, ... show
// something other than border there.
template <typename IsDocument> bool DocumentColumn(int height, int n, IsDocument isDocument) {
    int seen = 0;
    for (int k = 1; k < 8; ++k) {
        const int row = static_cast<int>(static_cast<int64_t>(k) * height / 8);
        if (row < height && isDocument(row, n) && ++seen >= 2)
            return true;
    }
    return false;
}

// The width without the dark right border: scanned from `right` leftwards in `step` pixels.
template <typename IsDocument> int BorderWidth(int width, int height, int& right, int left, int step, IsDocument isDocument) {
    if (right >= width)
        right = width - 1;
    int result = right - left;
    for (int n = right; n > left; n -= step)
        if (DocumentColumn(height, n, isDocument)) {
            result = n < right ? n - left : right - left;
            break;
        }
    return result;
}

int RoundUp(int v, int unit) { return (v + unit - 1) / unit * unit; }

// A width below 50 falls back to the range from `left` to `right`, and below 50 again to the whole
// `w` from column 0.
void NarrowFallback(int& width, int& left, int right, int w) {
    if (width < 50)
        width = right - left;
    if (width < 50) {
        left = 0;
        width = w;
    }
}

// Copies every row from `first` byte on, `bytes` long, padding what lies past the row with `white`.
void CopyColumns(const KELDMemImage* source, KELDMemImage* target, size_t first, size_t bytes, uint8_t white) {
    const size_t stride = RowBytes(source->width, source->bitsPerPixel);
    const uint8_t* p = Pixels(source);
    std::vector<uint8_t> row(bytes);
    uint8_t* t = Pixels(target);
    for (int y = 0; y < source->height; ++y) {
        std::fill(row.begin(), row.end(), white);
        if (first < stride)
            std::memcpy(row.data(), p + y * stride + first, std::min(bytes, stride - first));
        std::memcpy(t + y * bytes, row.data(), bytes);
    }
}

// Of the eight samples extent/16 + k * extent/8, those whose byte is not zero.
template <typename ByteAt> int MarkedSamples(int extent, ByteAt byteAt) {
    int marked = 0;
    for (int k = 0; k < 8; ++k) {
        const int at = extent / 16 + k * extent / 8;
        if (at < extent && byteAt(at) != 0)
            ++marked;
    }
    return marked;
}

bool Usable(const KELDMemImage* source, const KELDMemImage* target, int bits) {
    return source != nullptr && target != nullptr && source->bitsPerPixel == bits && source->width > 0 &&
           source->height > 0;
}

} // namespace

BRM_CODEC_EXPORT int funcCropBlackImageBitonal(const KELDMemImage* source, KELDMemImage* target, int right, int left) {
    if (!Usable(source, target, 1))
        return source == nullptr || target == nullptr ? kNoRecord : kBadDepth;
    const int w = source->width, h = source->height;
    left = std::clamp(left, 0, w - 1);
    const size_t stride = RowBytes(w, 1);
    const uint8_t* p = Pixels(source);
    int width = BorderWidth(w, h, right, left, 8, [&](int row, int n) { return p[row * stride + n / 8] != 0xFF; });
    width = RoundUp(width, 8);
    NarrowFallback(width, left, right, w);
    width = RoundUp(width, 8);
    CopyColumns(source, target, static_cast<size_t>(left) / 8, static_cast<size_t>(width) / 8, 0);
    CopyHeader(source, target, width, h);
    return width;
}

BRM_CODEC_EXPORT int funcCropBlackImageGray4(const KELDMemImage* source, KELDMemImage* target, int right, int left,
                                             int threshold) {
    if (!Usable(source, target, 4))
        return source == nullptr || target == nullptr ? kNoRecord : kBadDepth;
    const int w = source->width, h = source->height;
    left = std::clamp(left, 0, w - 1);
    const size_t stride = RowBytes(w, 4);
    const uint8_t* p = Pixels(source);
    int width = BorderWidth(w, h, right, left, 2,
                            [&](int row, int n) { return (p[row * stride + n / 2] & 0xF0) > threshold; });
    width = RoundUp(width, 2);
    NarrowFallback(width, left, right, w);
    width = RoundUp(width, 2);
    if (width < 50) {
        width = w - (left + right);
        if (width < 50)
            width = w;
        width = RoundUp(width, 2);
    }
    CopyColumns(source, target, static_cast<size_t>(left) / 2, static_cast<size_t>(width) / 2, 0xFF);
    CopyHeader(source, target, width, h);
    return 1;
}

BRM_CODEC_EXPORT int funcCropBlackImageGray8(const KELDMemImage* source, KELDMemImage* target, int right, int left,
                                             int threshold) {
    if (!Usable(source, target, 8))
        return source == nullptr || target == nullptr ? kNoRecord : kBadDepth;
    const int w = source->width, h = source->height;
    left = std::clamp(left, 0, w - 1);
    const uint8_t* p = Pixels(source);
    int width = BorderWidth(w, h, right, left, 1, [&](int row, int n) { return p[row * static_cast<size_t>(w) + n] > threshold; });
    NarrowFallback(width, left, right, w);
    CopyColumns(source, target, static_cast<size_t>(left), static_cast<size_t>(width), 0xFF);
    CopyHeader(source, target, width, h);
    return 1;
}

// Decoded bitonal records, before their bits are inverted: a set bit is white there.
BRM_CODEC_EXPORT int funcCropBlackImageBitonalRotated(KELDMemImage* image, int keep, int first) {
    if (image == nullptr)
        return kNoRecord;
    if (image->bitsPerPixel != 1)
        return kBadDepth;
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0)
        return h;
    const size_t stride = RowBytes(w, 1);
    uint8_t* p = Pixels(image);
    if (first >= h || first < 0)
        first = 0;
    if (keep <= 0)
        keep = h / 3;
    int start = -1;
    for (int y = first; y < h && start < 0; ++y)
        if (MarkedSamples(w, [&](int column) { return p[y * stride + column / 8]; }) >= 2)
            start = y;
    // No row qualifies: nothing is cropped.
    if (start < 0)
        return h;
    if (h - start < keep)
        start = std::max(0, h - keep);
    std::memmove(p, p + start * stride, (h - start) * stride);
    image->height = static_cast<int16_t>(h - start);
    return image->height;
}

BRM_CODEC_EXPORT int funcCropBlackImageBitonalNotRotated(KELDMemImage* image, int minimum, int skip) {
    if (image == nullptr)
        return kNoRecord;
    if (image->bitsPerPixel != 1)
        return kBadDepth;
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0)
        return w;
    const size_t stride = RowBytes(w, 1);
    uint8_t* p = Pixels(image);
    int width = w;
    for (int n = skip >= w || skip < 0 ? w - 1 : w - 1 - skip; n > 0; n -= 8)
        if (MarkedSamples(h, [&](int row) { return p[row * stride + n / 8]; }) >= 2) {
            width = n;
            break;
        }
    width = std::max(width, minimum);
    // Never wider than the rows hold.
    width = std::min(RoundUp(width, 8), static_cast<int>(stride * 8));
    const size_t bytes = static_cast<size_t>(width) / 8;
    for (int y = 0; y < h; ++y)
        std::memmove(p + y * bytes, p + y * stride, bytes);
    image->width = static_cast<int16_t>(width);
    return width;
}

BRM_CODEC_EXPORT int funcSetStatusString(int, char* text) {
    if (text != nullptr)
        std::strcpy(text, "Unknown Error");
    return 1;
}
