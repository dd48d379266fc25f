#include "WaveBitmaps.h"

#include "MicrLock.h"
#include "OwnerOnlyFile.h"
#include "Trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

extern "C" {
uint8_t bBuffer[1504];
}

namespace {

void Put16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

struct Layout {
    uint64_t sourceRow;
    uint64_t stride;
    unsigned paletteEntries;
};

Layout LayoutOf(int bits, uint64_t width) {
    switch (bits) {
    case 1:
        return {(width + 31) / 8 / 4 * 4, (width + 31) / 8 / 4 * 4, 2};
    case 4:
        return {(width + 1) / 2, (width + 7) / 2 / 4 * 4, 16};
    case 8:
        return {width, (width + 3) / 4 * 4, 256};
    default:
        return {3 * width, (3 * width + 3) / 4 * 4, 0};
    }
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int WriteBmp(int width, int height, int bits, int dotsPerInch, const uint8_t* pixels, const char* path) {
    if (!path || width <= 0 || height <= 0 || !pixels)
        return 0;
    const Layout layout = LayoutOf(bits, uint64_t(width));
    const uint32_t header = 54 + 4 * layout.paletteEntries;
    const uint64_t imageSize = uint64_t(height) * layout.stride;
    // A picture past what the file's size fields safely hold is not written.
    if (imageSize + header > 0x7FFFFFFFull)
        return 0;
    std::memset(bBuffer, 0, sizeof bBuffer);
    bBuffer[0] = 'B';
    bBuffer[1] = 'M';
    Put32(bBuffer + 2, uint32_t(header + imageSize));
    Put32(bBuffer + 10, header);
    Put32(bBuffer + 14, 40);
    Put32(bBuffer + 18, uint32_t(width));
    Put32(bBuffer + 22, uint32_t(height));
    Put16(bBuffer + 26, 1);
    Put16(bBuffer + 28, uint32_t(bits));
    Put32(bBuffer + 34, uint32_t(imageSize));
    const uint32_t perMetre = uint32_t(int64_t(dotsPerInch) * 3937 / 100);
    Put32(bBuffer + 38, perMetre);
    Put32(bBuffer + 42, perMetre);
    for (unsigned i = 0; i < layout.paletteEntries; ++i) {
        uint8_t grey = layout.paletteEntries == 2 ? uint8_t(i == 0 ? 255 : 0)
                       : layout.paletteEntries == 16 ? uint8_t(17 * i)
                                                     : uint8_t(i);
        uint8_t* entry = bBuffer + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = grey;
    }
    // Debug pictures are the owner's only, and a rewrite leaves no older tail behind.
    const int fd = brm::CreateOwnerOnlyFile(path, brm::OwnerOnlyMode::Truncate);
    if (fd < 0)
        return 0;
    bool ok = WriteAll(fd, bBuffer, header);
    std::vector<uint8_t> row(size_t(layout.stride), 0);
    const size_t copied = size_t(std::min(layout.sourceRow, layout.stride));
    for (int y = height - 1; ok && y >= 0; --y) {
        if (copied > 0)
            std::memcpy(row.data(), pixels + size_t(y) * size_t(layout.sourceRow), copied);
        ok = WriteAll(fd, row.data(), row.size());
    }
    ::close(fd);
    // A picture cut part-way is not left to pass for a whole one.
    if (!ok)
        ::unlink(path);
    return 0;
}

} // namespace

extern "C" {

int MakeBMP(int width, int height, int bits, int dotsPerInch, const uint8_t* pixels, const char* path) {
    brm::micr::MicrEntry guard;
    return WriteBmp(width, height, bits, dotsPerInch, pixels, path);
}

int CreateBMP2(const uint16_t* samples, unsigned count, const char* path, int mode) {
    if (!samples || count > 0x7FFFFFFFu / 256)
        return 0;
    uint8_t* picture = static_cast<uint8_t*>(std::calloc(size_t(count) * 256 + 1, 1));
    if (!picture)
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned level = mode == 1 ? samples[i] >> 2 : mode == 0 ? samples[i] : samples[i] >> 8;
        if (level >= 256)
            continue;
        uint8_t* row = picture + size_t(i) * 256;
        for (int c = 32; c <= 224; c += 32)
            row[c] = 255;
        row[level] = 255;
        if (i % 50 == 0)
            std::memset(row + 121, 255, 15);
        else if (i % 10 == 0)
            std::memset(row + 124, 255, 9);
    }
    MakeBMP(256, int(count), 8, 100, picture, path);
    std::free(picture);
    return 0;
}

int CreateBMP(uint16_t* samples, unsigned count) {
    if (!samples)
        return 0;
    unsigned low = 65535, high = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (samples[i] < low)
            low = samples[i];
        if (samples[i] > high)
            high = samples[i];
        brm::micr::LogTo(brm::LogFile2, true, "%5u:  %5u, iLow = %5u, iHigh = %5u", i, unsigned(samples[i]), low,
                         high);
    }
    brm::micr::LogTo(brm::LogFile2, true, "iCodes = %u, High = %u, Low = %u, iTemp = %u\n", count, high, low,
                     (high - low) >> 8);
    for (unsigned i = 0; i < count; ++i)
        samples[i] = uint16_t((high - samples[i]) >> 8);
    return 0;
}

} // extern "C"
