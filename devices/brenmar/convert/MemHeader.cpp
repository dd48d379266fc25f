#include "Convert.h"

#include "Bitonal.h"
#include "ParamStore.h"
#include "TiffExports.h"
#include "TiffInput.h"
#include "Trace.h"
#include "Verify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kNotAnImage = -316;
constexpr int kNoMemory = -106;

// The first 128 bytes of a refused image, eight a line, to the log file while the trace is on.
void Dump(const char* kind, const uint8_t* image, uint64_t size, const int64_t* imageSize, const int64_t* offset) {
    if (!brm::TraceOn(1))
        return;
    char line[128];
    std::snprintf(line, sizeof line, "%s: *plImageSize = %ld, *plImageOffset = %ld", kind,
                  imageSize ? long(*imageSize) : 0L, offset ? long(*offset) : 0L);
    LogFile(line);
    const uint64_t n = size < 128 ? size : 128;
    for (uint64_t i = 0; i + 8 <= n; i += 8) {
        const uint8_t* p = image + i;
        std::snprintf(line, sizeof line, "0x%2x 0x%2x 0x%2x 0x%2x 0x%2x 0x%2x 0x%2x 0x%2x", p[0], p[1], p[2], p[3],
                      p[4], p[5], p[6], p[7]);
        LogFile(line);
    }
}

bool FitsInt16(int64_t v) { return v > 0 && v <= 32767; }

void PutHead(uint8_t* at, int width, int height, int bits, int resolution) {
    const KELDMemImage head{int16_t(width), int16_t(height), int16_t(bits), int16_t(resolution)};
    std::memcpy(at, &head, sizeof head);
}

int32_t Le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

} // namespace

namespace brm::convert {

// The record made of a TIFF page held in `size` bytes, in the same buffer.
int AddMemHeaderToTIFF(uint8_t* image, uint64_t size, int moveToFront, int64_t* imageSize, int64_t* imageOffset,
                       int crop) {
    TiffMemHeader h{};
    const bool read = image != nullptr && tiff::ReadMultipleTiffHeaderMemSized(image, size, &h) == 0;
    // The record holds its rows whole, inside the buffer, with 16-bit sizes.
    const int64_t rows = read ? RowBytes(h.iWidth, h.iBitsPerSample) * h.iHeight : 0;
    if (!read || !FitsInt16(h.iWidth) || !FitsInt16(h.iHeight) || rows <= 0 ||
        h.lStripByteCount < uint64_t(rows) || h.lStripOffset > size || h.lStripByteCount > size - h.lStripOffset ||
        (moveToFront == 0 && h.lStripOffset < 8)) {
        if (image != nullptr)
            Dump("TIFF", image, size, imageSize, imageOffset);
        return kNotAnImage;
    }
    uint8_t* record;
    if (moveToFront != 0) {
        if (h.lStripByteCount + 8 > size)
            return kNotAnImage;
        *imageOffset = 0;
        record = image;
        std::memmove(image + 8, image + h.lStripOffset, h.lStripByteCount);
    } else {
        *imageOffset = static_cast<int64_t>(h.lStripOffset) - 8;
        record = image + *imageOffset;
    }
    PutHead(record, h.iWidth, h.iHeight, h.iBitsPerSample, h.iXResolution);
    *imageSize = static_cast<int64_t>(h.lStripByteCount) + 8;
    int result = h.iHeight;
    if (h.iBitsPerSample == 1) {
        Trace(1, "Width = %d, Height = %d, BitPerPixel = %d, ImageSize = %ld", h.iWidth, h.iHeight, h.iBitsPerSample,
              long(*imageSize));
        auto* r = reinterpret_cast<KELDMemImage*>(record);
        if (KELDGetParam(36) > 0)
            result = KELDGetParam(37) > 0 ? funcCropBlackImageBitonalRotated(r, crop, 0)
                                           : funcCropBlackImageBitonalNotRotated(r, crop, 0);
        InvertBytes(record + 8, static_cast<int>(h.lStripByteCount));
    }
    Trace(1, "funcAddMemTIFFHeader width = %d, height = %d, bits = %d", h.iWidth, h.iHeight, h.iBitsPerSample);
    return result;
}

// The record made of a BMP file held in `size` bytes, over the start of the same buffer.
int AddMemHeaderToBMP(uint8_t* image, uint64_t size, int64_t* imageSize, int64_t* imageOffset) {
    if (image == nullptr || size < 54 || image[0] != 'B' || image[1] != 'M') {
        if (image != nullptr)
            Dump("BMP", image, size, imageSize, imageOffset);
        return kNotAnImage;
    }
    const int64_t data = Le32(image + 10), width = Le32(image + 18), height = Le32(image + 22);
    const int bits = image[28] | image[29] << 8;
    // Top-down files (negative height) and depths without a record row length are refused.
    if (!FitsInt16(width) || !FitsInt16(height) || (bits != 1 && bits != 4 && bits != 8) || data < 0)
        return kNotAnImage;
    const int64_t row = RowBytes(int(width), bits);
    const int64_t stride = (row + 3) / 4 * 4;
    if (uint64_t(data) > size || uint64_t(stride * height) > size - uint64_t(data) ||
        uint64_t(8 + row * height) > size)
        return kNotAnImage;
    std::unique_ptr<uint8_t, decltype(&std::free)> block(
        static_cast<uint8_t*>(std::malloc(size_t(stride * height + 2048))), &std::free);
    if (block == nullptr)
        return kNoMemory;
    PutHead(block.get(), int(width), int(height), bits, imagefiles::ResolutionOfIndex(KELDGetParam(6)));
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(block.get() + 8 + y * row, image + data + (height - 1 - y) * stride, size_t(row));
    *imageOffset = 0;
    *imageSize = height * row + 8;
    std::memcpy(image, block.get(), size_t(*imageSize));
    return 0;
}

} // namespace brm::convert

BRM_CONVERT_EXPORT int funcAddMemHeaderToTIFF(uint8_t* image, int moveToFront, int64_t* imageSize,
                                              int64_t* imageOffset, int crop) {
    int64_t size = 0, offset = 0;
    const int result = brm::convert::AddMemHeaderToTIFF(image, brm::tiff::kUntoldMemorySize, moveToFront,
                                                        imageSize ? imageSize : &size,
                                                        imageOffset ? imageOffset : &offset, crop);
    return result;
}

BRM_CONVERT_EXPORT int funcAddMemHeaderToBMP(uint8_t* image, int, int64_t* imageSize, int64_t* imageOffset) {
    int64_t size = 0, offset = 0;
    return brm::convert::AddMemHeaderToBMP(image, brm::tiff::kUntoldMemorySize, imageSize ? imageSize : &size,
                                           imageOffset ? imageOffset : &offset);
}
