#include "EndorsementBitmap.h"

#include <algorithm>

namespace brm {
namespace {

constexpr int kErrorBitmap = -120;
constexpr size_t kFileHeader = 14;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

int ParseEndorsementBitmap(const uint8_t* data, size_t length, EndorsementBitmap& bitmap) {
    bitmap = EndorsementBitmap{};
    if (data == nullptr || length < kFileHeader + 4 || data[0] != 0x42 || data[1] != 0x4D)
        return kErrorBitmap;
    const uint32_t headerSize = Get32(data + 14);
    int64_t width = 0, height = 0;
    unsigned bits = 0;
    size_t rowStart = 0;
    if (headerSize == 40 && length >= 54) {
        width = int32_t(Get32(data + 18));
        height = int32_t(Get32(data + 22));
        bits = Get16(data + 28);
        rowStart = 54 + 4 * 2;
    } else if (headerSize == 12 && length >= 26) {
        width = Get16(data + 18);
        height = Get16(data + 20);
        bits = Get16(data + 24);
        rowStart = 26 + 3 * 2;
    } else {
        return kErrorBitmap;
    }
    // The printer takes one-bit rows only.
    if (bits != 1 || width <= 0 || height <= 0)
        return kErrorBitmap;
    const uint64_t stride = (uint64_t(width) + 31) / 32 * 4;
    if (rowStart > length || stride * uint64_t(height) > length - rowStart)
        return kErrorBitmap;
    bitmap.rows = data + rowStart;
    bitmap.width = int(width);
    bitmap.height = int(height);
    return 0;
}

size_t MemoryBitmapLength(const uint8_t* address, uint64_t capacity, bool hasCapacity) {
    if (address == nullptr || (hasCapacity && capacity < kFileHeader))
        return 0;
    if (address[0] != 0x42 || address[1] != 0x4D)
        return 0;
    uint64_t length = Get32(address + 2);
    if (hasCapacity)
        length = std::min(length, capacity);
    return size_t(std::min<uint64_t>(length, kEndorsementBitmapLimit));
}

} // namespace brm
