// The image under analysis: loading it from a stored TIFF, a memory image or a DIB, protecting an
// area of it, cleaning its sides, smoothing it and writing it back.
#include "Iqa.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "ImageFiles.h"
#include "KeldImage.h"
#include "MemoryTarget.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "TiffExports.h"
#include "TiffInput.h"
#include "Trace.h"

#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brm::iqa {

namespace {

constexpr int kMaxSide = 32767;
constexpr int kMinLines = 160;

// Allocates the cleared pixel memory of the image's size, with room past the last row.
bool AllocatePixels(IQAImage* image) {
    const size_t bytes = size_t(image->IQAHeight) * size_t(image->IQABytesPerLine);
    image->IQABits = static_cast<uint8_t*>(std::calloc(bytes + 36000, 1));
    return image->IQABits != nullptr;
}

void StartImage(IQAImage* image) {
    image->IQAImageSize = -1;
    image->IQABits = nullptr;
    image->IQASavedArea = nullptr;
    image->IQACenterSpeckles = 0;
    image->IQAAreaX = image->IQAAreaY = image->IQAAreaWidth = image->IQAAreaHeight = 0;
}

void FreeImage(IQAImage* image) {
    std::free(image->IQABits);
    std::free(image->IQASavedArea);
    image->IQABits = nullptr;
    image->IQASavedArea = nullptr;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The DIB's pixel bits behind its header and palette; null when the header is not one of the two
// known sizes or the bits would lie past `size` (when given).
const uint8_t* DibBits(const uint8_t* dib, uint64_t size, int& width, int& height, int& bits) {
    uint32_t header;
    std::memcpy(&header, dib, 4);
    int64_t colours;
    int entry;
    if (header == 12) {
        uint16_t w, h, b;
        std::memcpy(&w, dib + 4, 2);
        std::memcpy(&h, dib + 6, 2);
        std::memcpy(&b, dib + 10, 2);
        width = w;
        height = h;
        bits = b;
        colours = bits <= 8 ? (int64_t(1) << bits) : 0;
        entry = 3;
    } else if (header == 40 && (size == 0 || size >= 40)) {
        int32_t w, h, used;
        uint16_t b;
        std::memcpy(&w, dib + 4, 4);
        std::memcpy(&h, dib + 8, 4);
        std::memcpy(&b, dib + 14, 2);
        std::memcpy(&used, dib + 32, 4);
        width = w;
        height = h;
        bits = b;
        colours = used > 0 && used <= 256 ? used : (bits <= 8 ? (int64_t(1) << bits) : 0);
        entry = 4;
    } else {
        return nullptr;
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || bits <= 0 || bits > 32)
        return nullptr;
    const uint64_t offset = header + uint64_t(colours) * entry;
    const uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
    if (size != 0 && offset + row * uint64_t(height) > size)
        return nullptr;
    return dib + offset;
}

} // namespace

bool AcceptedResolution(int dpi) {
    for (int r : {200, 240, 300, 600})
        if (dpi >= r - 10 && dpi <= r + 10)
            return true;
    return false;
}

int LoadIQAMemory(const char* name, int page, IQAImage* image) {
    Trace(3, "LoadIQAMemory(%s,%d)", TraceText(name), page);
    StartImage(image);
    if (name == nullptr)
        return 1;
    DecompressionRecord r{};
    tiff::Input input;
    Descriptor file;
    MemoryTarget memory;
    switch (ParseMemoryTarget(name, memory)) {
    case TargetKind::Invalid: return 1;
    case TargetKind::Memory:
        input.memory = memory.address;
        input.size = memory.hasCapacity ? memory.capacity : tiff::kUntoldMemorySize;
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(memory.address);
        if (tiff::ReadTiffHeaderFrom(input, &r, 1) != 0) {
            Trace(3, "ReadMultipleTiffHeaderMem Error");
            return 1;
        }
        break;
    case TargetKind::File:
        file.fd = OpenRegularFile(name, UINT64_MAX);
        if (file.fd < 0) {
            Trace(3, "Open Error");
            return 1;
        }
        input.fd = file.fd;
        r.iFile = file.fd;
        if (tiff::ReadTiffHeaderFrom(input, &r, page) != 0) {
            Trace(3, "ReadTiffHeader Error");
            return 2;
        }
        break;
    }
    if (r.uiWidth == 0 || r.uiWidth > kMaxSide || r.uiHeight > kMaxSide) {
        Trace(3, "ReadTiffHeader Error");
        return 2;
    }
    image->IQAWidth = static_cast<int32_t>((r.uiWidth + 7) & ~7u);
    image->IQABytesPerLine = image->IQAWidth / 8;
    image->IQAHeight = static_cast<int32_t>((r.uiHeight + 7) & ~7u);
    image->IQAXResolution = static_cast<int32_t>(r.uiImageDpiX);
    image->IQAYResolution = static_cast<int32_t>(r.uiImageDpiY);
    if (!AcceptedResolution(image->IQAYResolution) || r.uiHeight < kMinLines || GetScannerType() < 0) {
        Trace(3, "Bad DPI or no Scanner");
        return 3;
    }
    if (!AllocatePixels(image)) {
        Trace(3, "Memory Error");
        return 4;
    }
    r.iFile = input.fd;
    r.uiScaleX = r.uiScaleY = 2048;
    r.iWinLeft = 0;
    r.uiWinTop = 0;
    r.uiWinWidth = static_cast<uint32_t>(image->IQAWidth);
    r.uiWinHeight = r.uiHeight;
    r.iFlags = 1;
    r.uiRotation = 0;
    int result;
    int guard = 0;
    while ((result = Decompress(&r)) <= 7 && ++guard < 4 * kMaxSide) {
        if (result != 4)
            continue;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
        const int left = rect.iLeft / 8;
        if (left < 0 || left >= image->IQABytesPerLine)
            continue;
        int64_t bytes = rect.iWidth / 8;
        if (bytes > image->IQABytesPerLine - left)
            bytes = image->IQABytesPerLine - left;
        if (bytes > int64_t(r.uiBandStride))
            bytes = r.uiBandStride;
        for (int y = 0; y < rect.iHeight && bytes > 0; ++y) {
            const int64_t line = int64_t(rect.iTop) + y;
            if (line >= 0 && line < image->IQAHeight)
                std::memcpy(image->IQABits + line * image->IQABytesPerLine + left,
                            r.pBand + size_t(y) * r.uiBandStride, size_t(bytes));
        }
    }
    ExitDecomp(&r);
    image->IQAImageSize = static_cast<int32_t>(r.lStripBytes);
    if (result != 16 || (r.iError != 0 && int64_t(r.iErrorLine) + 16 < r.uiHeight)) {
        Trace(3, "Image Error");
        FreeImage(image);
        return 5;
    }
    return 0;
}

int LoadIQAMemoryFromMem(const KELDMemImage* source, IQAImage* image) {
    Trace(1, "LoadIQAMemoryFromMem");
    StartImage(image);
    if (source == nullptr)
        return 3;
    const int width = source->width, height = source->height, bits = source->bitsPerPixel;
    image->IQAWidth = (width + 7) & ~7;
    image->IQABytesPerLine = (width + 7) / 8;
    image->IQAHeight = height;
    image->IQAXResolution = image->IQAYResolution = source->resolution;
    // Other depths are refused: a white image would pass every test.
    if (width <= 0 || (bits != 1 && bits != 4 && bits != 8) || !AcceptedResolution(source->resolution) ||
        height < kMinLines || GetScannerType() < 0)
        return 3;
    if (!AllocatePixels(image))
        return 4;
    const uint8_t* in = tiff::Pixels(const_cast<KELDMemImage*>(source));
    const int threshold = KELDGetParam(118);
    const int bpl = image->IQABytesPerLine;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = image->IQABits + size_t(y) * bpl;
        if (bits == 1) {
            std::memcpy(out, in + size_t(y) * bpl, size_t(bpl));
        } else if (bits == 8) {
            const uint8_t* row = in + size_t(y) * width;
            for (int x = 0; x < width; ++x)
                if (row[x] < threshold)
                    out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else if (bits == 4) {
            const uint8_t* row = in + size_t(y) * ((width + 1) / 2);
            const int nibble = threshold / 16;
            // The last byte converts as a pair even for an odd width.
            for (int x = 0; x < width; x += 2) {
                const uint8_t pair = row[x / 2];
                if ((pair >> 4) < nibble)
                    out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                if ((pair & 15) < nibble && x + 1 < image->IQAWidth)
                    out[(x + 1) >> 3] |= static_cast<uint8_t>(0x80 >> ((x + 1) & 7));
            }
        }
    }
    return 0;
}

int LoadIQADIBMemory(const uint8_t* dib, uint64_t size, IQAImage* image) {
    StartImage(image);
    int width = 0, height = 0, bits = 0;
    const uint8_t* pixels = dib != nullptr && (size == 0 || size >= 16) ? DibBits(dib, size, width, height, bits)
                                                                         : nullptr;
    if (pixels == nullptr || (bits != 4 && bits != 8 && bits != 24))
        return -105;
    image->IQAWidth = (width + 7) & ~7;
    image->IQAHeight = height;
    image->IQABytesPerLine = (width + 7) / 8;
    image->IQAXResolution = image->IQAYResolution = 200;
    if (!AllocatePixels(image))
        return 4;
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    for (int i = 0; i < height; ++i) {
        const uint8_t* row = pixels + size_t(i) * stride;
        uint8_t* out = image->IQABits + size_t(height - 1 - i) * image->IQABytesPerLine;
        for (int x = 0; x < width; ++x) {
            bool black;
            if (bits == 8)
                black = row[x] < 80;
            else if (bits == 4)
                black = ((x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4)) < 5;
            else
                black = RedToGray[row[3 * x + 2]] + GreenToGray[row[3 * x + 1]] + BlueToGray[row[3 * x]] <= 80;
            if (black)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return 0;
}

int SaveIQAArea(IQAImage* image, int left, int top, int right, int bottom) {
    Trace(3, "SaveIQAArea (%d,%d,%d,%d)", left, top, right, bottom);
    if (image == nullptr || image->IQABits == nullptr)
        return 1;
    const int64_t xr = image->IQAXResolution, yr = image->IQAYResolution;
    int64_t ax = (int64_t(left) * xr / 10) & ~int64_t(7);
    int64_t ay = int64_t(top) * yr / 10;
    int64_t aw = ((int64_t(right) - left) * xr / 10 + 7) & ~int64_t(7);
    int64_t ah = (int64_t(bottom) - top) * yr / 10;
    if (ax + aw < image->IQAWidth)
        aw = (image->IQAWidth - ax) & ~int64_t(7);
    if (ax < 0 || ay < 0 || aw <= 0 || ah <= 0 || ax >= image->IQAWidth || ay >= image->IQAHeight ||
        ax + aw > image->IQAWidth || ay + ah > image->IQAHeight)
        return 0;
    std::free(image->IQASavedArea);
    image->IQASavedArea = static_cast<uint8_t*>(std::malloc(size_t(aw * ah / 8 + 1024)));
    if (image->IQASavedArea == nullptr)
        return 0;
    image->IQAAreaX = static_cast<int32_t>(ax);
    image->IQAAreaY = static_cast<int32_t>(ay);
    image->IQAAreaWidth = static_cast<int32_t>(aw);
    image->IQAAreaHeight = static_cast<int32_t>(ah);
    const size_t bytes = size_t(aw / 8);
    for (int64_t y = 0; y < ah; ++y)
        std::memcpy(image->IQASavedArea + y * bytes, image->IQABits + (ay + y) * image->IQABytesPerLine + ax / 8,
                    bytes);
    return 0;
}

void IQARestoreMemory(IQAImage* image) {
    Trace(3, "IQARestoreMemory");
    if (image == nullptr || image->IQABits == nullptr || image->IQASavedArea == nullptr)
        return;
    // The automatic crop may have made the image smaller than the area.
    if (image->IQAAreaX + image->IQAAreaWidth > image->IQAWidth ||
        image->IQAAreaY + image->IQAAreaHeight > image->IQAHeight)
        return;
    const size_t bytes = size_t(image->IQAAreaWidth / 8);
    for (int y = 0; y < image->IQAAreaHeight; ++y)
        std::memcpy(image->IQABits + int64_t(image->IQAAreaY + y) * image->IQABytesPerLine + image->IQAAreaX / 8,
                    image->IQASavedArea + size_t(y) * bytes, bytes);
}

int CleanSides(int mode, IQAImage* image) {
    if (image == nullptr || image->IQABits == nullptr)
        return 1;
    const int bpl = image->IQABytesPerLine;
    if (mode == 1 && bpl >= 10) {
        int64_t black = 0;
        for (int y = 0; y < image->IQAHeight; ++y) {
            const uint8_t* row = image->IQABits + int64_t(y) * bpl;
            for (int i = 0; i < 5; ++i)
                black += __builtin_popcount(row[i]) + __builtin_popcount(row[bpl - 1 - i]);
        }
        if (black < 40 * int64_t(image->IQAHeight))
            return 0;
    }
    if (image->IQAWidth < 100 || image->IQAHeight < 100)
        return 2;
    for (int y = 0; y < image->IQAHeight; ++y) {
        uint8_t* row = image->IQABits + int64_t(y) * bpl;
        if (mode != 1 && (y < 40 || y > image->IQAHeight - 25)) {
            std::memset(row, 0, size_t(bpl));
        } else {
            std::memset(row, 0, 5);
            std::memset(row + bpl - 5, 0, 5);
        }
    }
    return 0;
}

void IQAG4Filter(IQAImage* image) {
    if (image == nullptr || image->IQABits == nullptr)
        return;
    auto p = [image](int x, int y) { return Pixel(image, x, y); };
    for (int y = 2; y <= image->IQAHeight - 3; ++y) {
        for (int x = 2; x <= image->IQAWidth - 3; ++x) {
            bool black = p(x, y);
            const bool n = p(x, y - 1), s = p(x, y + 1), w = p(x - 1, y), e = p(x + 1, y);
            if (!black && ((n && s) || (w && e))) {
                SetBlack(image, x, y);
                black = true;
            }
            if (black && ((!n && !s) || (!w && !e))) {
                SetWhite(image, x, y);
                continue;
            }
            if (!black)
                continue;
            auto column = [&](int cx, bool want) {
                return p(cx, y - 1) == want && p(cx, y) == want && p(cx, y + 1) == want;
            };
            auto row = [&](int ry, bool want) {
                return p(x - 1, ry) == want && p(x, ry) == want && p(x + 1, ry) == want;
            };
            const bool right = column(x - 2, true) && column(x - 1, true) && !n && !s && column(x + 1, false);
            const bool left = column(x + 1, true) && column(x + 2, true) && !n && !s && column(x - 1, false);
            const bool up = row(y + 1, true) && row(y + 2, true) && !w && !e && row(y - 1, false);
            const bool down = row(y - 1, true) && row(y - 2, true) && !w && !e && row(y + 1, false);
            if (right || left || up || down)
                SetWhite(image, x, y);
        }
    }
}

int UnloadIQAMemory(KELDMemImage* outImage, const char* outName, int update, IQAImage* image) {
    if (image == nullptr || image->IQABits == nullptr)
        return 1;
    const size_t rows = size_t(image->IQABytesPerLine) * size_t(image->IQAHeight);
    if (outImage != nullptr) {
        IQAG4Filter(image);
        IQARestoreMemory(image);
        outImage->width = static_cast<int16_t>(image->IQAWidth);
        outImage->height = static_cast<int16_t>(image->IQAHeight);
        outImage->bitsPerPixel = 1;
        outImage->resolution = static_cast<int16_t>(image->IQAXResolution);
        std::memcpy(tiff::Pixels(outImage), image->IQABits, rows);
    }
    if (outName != nullptr && outName[0] != 0 && update != 0) {
        IQAG4Filter(image);
        IQARestoreMemory(image);
        CompressionRecord record;
        std::memset(&record, 0, sizeof record);
        record.uiCompression = 1;
        record.uiWidth = static_cast<uint32_t>(image->IQAWidth);
        record.iXResolution = image->IQAXResolution;
        record.iYResolution = image->IQAYResolution;
        record.uiReverseBits = 0;
        record.iK = 4;
        record.iMinLineBits = 0;
        const uint64_t room = KELDGetParam(105) == 2 ? 138 : 512;
        MemoryTarget memory;
        const TargetKind kind = ParseMemoryTarget(outName, memory);
        char beside[sizeof record.szOutput] = {};
        int started = 1;
        uint64_t address = 0;
        if (kind == TargetKind::Memory && (!memory.hasCapacity || memory.capacity > room)) {
            std::strcpy(record.szOutput, "MEMORYDIRECT");
            address = reinterpret_cast<uintptr_t>(memory.address);
            record.lOutput = address + room;
            started = memory.hasCapacity ? CompressionStartSized(&record, address + memory.capacity)
                                         : CompressionStart(&record);
        } else if (kind == TargetKind::File && std::strlen(outName) <= 363 &&
                   std::strlen(outName) < sizeof record.szOutput) {
            // The image is written to a new file beside the target, which replaces the target only
            // once it is whole: the target is often the stored item itself.
            const char* slash = std::strrchr(outName, '/');
            const size_t folder = slash != nullptr ? size_t(slash - outName) + 1 : 0;
            std::memcpy(beside, outName, folder);
            std::strcpy(beside + folder, ".iqa-XXXXXX");
            // Only a regular file (or none yet) is replaced, as only such a file would be opened.
            struct stat existing {};
            const bool replaceable = ::lstat(outName, &existing) != 0 ? errno == ENOENT : S_ISREG(existing.st_mode);
            const int reserved =
                replaceable && folder + 12 <= sizeof beside ? ::mkostemp(beside, O_CLOEXEC) : -1;
            if (reserved >= 0) {
                ::close(reserved);
                std::strcpy(record.szOutput, beside);
                record.lOutput = room;
                started = CompressionStart(&record);
                if (started != 0)
                    ::unlink(beside);
            }
        }
        if (started == 0) {
            bool whole = false;
            for (int y = 0; y < image->IQAHeight; ++y)
                CompressLine(&record, image->IQABits + int64_t(y) * image->IQABytesPerLine);
            if (CompressEnd(&record) >= 0) {
                CRC16TrimBuffer(image->IQABits, image->IQAWidth, image->IQAHeight);
                const unsigned crc = CalculateCRC16(image->IQABits, static_cast<int>(rows), 0);
                if (kind == TargetKind::Memory)
                    record.lOutput = address;
                whole = funcWriteTIFFHeader(&record, static_cast<int>(crc)) == 1;
            }
            if (kind == TargetKind::File) {
                if (record.iFile >= 0)
                    CloseCompressionFile(record.iFile);
                if (whole && ::rename(beside, outName) != 0)
                    whole = false;
                if (!whole)
                    ::unlink(beside);
            }
            // The size of the image written back; a target left as it was keeps the stored size.
            if (whole)
                image->IQAImageSize = static_cast<int32_t>(record.lTotalBytes);
        }
    }
    FreeImage(image);
    return 0;
}

} // namespace brm::iqa
