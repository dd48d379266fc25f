// A stored bitonal page turned into a smoothed grey JPEG: the page is decoded at two or four times
// the size asked for and each cell of pixels becomes one grey value.
#include "Convert.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "Frame.h"
#include "MemoryTarget.h"
#include "OwnerOnlyFile.h"
#include "TiffInput.h"
#include "Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kMissingName = 1;
constexpr int kNoWorkImage = 2;
constexpr int kCannotCreate = 3;
constexpr int kEncoderRefused = 5;
constexpr int kEncoderEnd = 6;
constexpr int kCannotOpen = -103;
constexpr int kBadHeader = -104;
constexpr int kDecodeFailed = -232;
constexpr int64_t kAssumedBlock = 1000000;
constexpr int kLargestSide = 32767;

// Entries 2v and 2v + 1: the set bits of the high and of the low nibble of v.
constexpr std::array<uint8_t, 512> MakeCount4Bits() {
    std::array<uint8_t, 512> t{};
    for (int v = 0; v < 256; ++v) {
        t[2 * v] = uint8_t(__builtin_popcount(unsigned(v) >> 4));
        t[2 * v + 1] = uint8_t(__builtin_popcount(unsigned(v) & 15));
    }
    return t;
}
constexpr std::array<uint8_t, 512> Count4Bits = MakeCount4Bits();

// Black pixels of a 4 x 4 cell to grey.
constexpr std::array<uint8_t, 17> MakeBwGrayPalette() {
    std::array<uint8_t, 17> t{};
    t[0] = 255;
    for (int n = 1; n <= 16; ++n)
        t[n] = uint8_t(256 - 16 * n);
    return t;
}
constexpr std::array<uint8_t, 17> BW_GRAY_Palette = MakeBwGrayPalette();

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Decodes page 1 of the source into `grey` (W x height); 0 or the failure result.
int DecodeSmoothed(const char* source, int W, int height, std::vector<uint8_t>& grey) {
    DecompressionRecord r{};
    brm::tiff::Input input;
    Fd file;
    brm::MemoryTarget memory;
    switch (brm::ParseMemoryTarget(source, memory)) {
    case brm::TargetKind::Invalid: return kCannotOpen;
    case brm::TargetKind::Memory:
        input.memory = memory.address;
        input.size = memory.hasCapacity ? memory.capacity : brm::tiff::kUntoldMemorySize;
        r.lSource = reinterpret_cast<uintptr_t>(memory.address);
        break;
    case brm::TargetKind::File:
        file.fd = brm::OpenRegularFile(source, UINT64_MAX);
        if (file.fd < 0)
            return kCannotOpen;
        input.fd = file.fd;
        break;
    }
    r.iFile = file.fd;
    if (brm::tiff::ReadTiffHeaderFrom(input, &r, 1) != 0 || r.uiWidth == 0 || r.uiHeight == 0)
        return kBadHeader;
    const bool four = brm::tiff::BRMImageOfThisThread() == 1;
    const int factor = four ? 4 : 2;
    r.uiWinWidth = uint32_t(factor * W);
    r.uiWinHeight = uint32_t(factor * height);
    if (four)
        r.iScaleMode = 3;
    r.iFile = file.fd;
    r.iWinLeft = 0;
    r.uiWinTop = 0;
    r.iFlags = 1;
    r.uiRotation = 0;
    WinFullImage(&r);

    const int lineBytes = factor * W / 8;
    const int64_t windowLines = int64_t(factor) * height;
    // Cells are taken by window line, not from each band's start: a band holds as many lines as
    // fit the decoder's buffer, which need not be a whole number of cells, and a cell may span two
    // bands. The counts of the cell under way carry over to the next band.
    std::vector<uint8_t> counts(four ? size_t(W) : 0);
    const int result = brm::convert::DecodeBands(r, [&](const BandRect& rect) {
        const int64_t bytes = std::min<int64_t>(lineBytes, r.uiBandStride);
        for (int k = 0; k < rect.iHeight; ++k) {
            const int64_t line = int64_t(rect.iTop) + k;
            if (line < 0)
                continue;
            if (line >= windowLines)
                break;
            const int64_t row = line / factor;
            if (row >= height)
                break;
            const uint8_t* in = r.pBand + size_t(k) * r.uiBandStride;
            uint8_t* out = grey.data() + row * W;
            if (!four) {
                // Only the first line of each pair is read.
                if (line % 2 != 0)
                    continue;
                for (int64_t i = 0; i < bytes; ++i)
                    for (int p = 0; p < 4; ++p) {
                        const int pair = (in[i] >> (6 - 2 * p)) & 3;
                        out[4 * i + p] = uint8_t(pair == 3 ? 0 : pair == 0 ? 255 : 128);
                    }
                continue;
            }
            if (line % 4 == 0)
                std::fill(counts.begin(), counts.end(), 0);
            for (int64_t i = 0; i < bytes; ++i) {
                counts[2 * i] = uint8_t(counts[2 * i] + Count4Bits[2 * in[i]]);
                counts[2 * i + 1] = uint8_t(counts[2 * i + 1] + Count4Bits[2 * in[i] + 1]);
            }
            // The row as far as its cell has come; the cell's last line leaves its final value.
            for (int x = 0; x < W; ++x)
                out[x] = BW_GRAY_Palette[counts[x] < 16 ? counts[x] : 16];
        }
    });
    // A decoding error near the page's end still gives the page.
    if (result != 16 || (r.iError != 0 && int64_t(r.iErrorLine) + 16 < r.uiHeight))
        return kDecodeFailed;
    return 0;
}

int Encode(const char* destination, int W, int height, const std::vector<uint8_t>& grey, int* sizeOut) {
    CompStruct c;
    if (funcInitCompStruct(&c) < 0)
        return kNoWorkImage;
    brm::MemoryTarget memory;
    const brm::TargetKind kind = brm::ParseMemoryTarget(destination, memory);
    if (kind == brm::TargetKind::Invalid)
        return kCannotCreate;
    Fd file;
    if (kind == brm::TargetKind::Memory) {
        c.iFile = -1;
        c.pbMemory = memory.address;
        c.lMemorySize = memory.hasCapacity ? int64_t(memory.capacity) : kAssumedBlock;
    } else {
        file.fd = brm::CreateOwnerOnlyFile(destination, brm::OwnerOnlyMode::Truncate);
        if (file.fd < 0)
            return kCannotCreate;
        c.iFile = file.fd;
    }
    // A failure removes the file it created.
    auto fail = [&](int code) {
        if (file.fd >= 0) {
            ::close(file.fd);
            file.fd = -1;
            ::unlink(destination);
        }
        return code;
    };
    uint8_t ramp[768];
    for (int i = 0; i < 256; ++i)
        ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = uint8_t(i);
    std::memcpy(c.szFormat, "JPEGG", 6);
    c.wWidth = uint16_t(W);
    c.wHeight = uint16_t(height);
    c.wBitsPerPixel = 8;
    c.wBandLines = 1;
    c.wQuality = 75;
    c.pbPalette = ramp;
    c.bPalette = 1;
    auto density = [&] {
        c.bDensityUnits = 1;
        c.bWriteJfif = 1;
        c.wXResolution = c.wYResolution = 200;
    };
    density();
    if (funcInitComp(&c) != 0)
        return fail(kEncoderRefused);
    density();
    for (int y = 0; y < height; ++y)
        if (c.pfnWriteLines(0, y, W, y + 1, grey.data() + int64_t(y) * W, &c) != 0)
            break;
    if (funcExitComp(&c) != 0)
        return fail(kEncoderEnd);
    *sizeOut = int(c.lPosition);
    return 0;
}

} // namespace

BRM_CONVERT_EXPORT int BRM_CVT_TIFF_JPEG(int width, int height, const char* source, const char* destination,
                                        int* sizeOut) {
    try {
        int ignored = 0;
        int* size = sizeOut != nullptr ? sizeOut : &ignored;
        *size = 0;
        if (source == nullptr || *source == '\0' || destination == nullptr || *destination == '\0')
            return kMissingName;
        const int W = (width + 7) / 8 * 8;
        // Sizes the encoder cannot carry get no work image.
        if (width < 1 || height < 1 || W > kLargestSide || height > kLargestSide)
            return kNoWorkImage;
        std::vector<uint8_t> grey;
        grey.assign(size_t(W) * height, 0);
        const int decoded = DecodeSmoothed(source, W, height, grey);
        if (decoded != 0) {
            brm::Trace(1, "BRM_CVT_TIFF_JPEG: %d", decoded);
            return decoded;
        }
        const int encoded = Encode(destination, W, height, grey, size);
        if (encoded != 0)
            *size = 0;
        return encoded;
    } catch (...) {
        brm::Trace(0, "ERROR: BRM_CVT_TIFF_JPEG");
        if (sizeOut != nullptr)
            *sizeOut = 0;
        return kNoWorkImage;
    }
}
