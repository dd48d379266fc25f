#pragma once
// A bitmap to print read from a file or from memory: the bytes checked before the printer is given
// its one-bit rows.

#include <cstddef>
#include <cstdint>

namespace brm {

// The most bytes of a bitmap that are read.
constexpr size_t kEndorsementBitmapLimit = 65535;

struct EndorsementBitmap {
    const uint8_t* rows = nullptr; // inside the parsed data
    int width = 0;
    int height = 0;
};

// 0 for a one-bit bitmap with a 40- or 12-byte header whose rows lie inside the data; -120 for
// anything else (no "BM", another header size or depth, a size of 0 or below, rows past the data).
int ParseEndorsementBitmap(const uint8_t* data, size_t length, EndorsementBitmap& bitmap);

// The bytes of the bitmap named "MD:<address>[:<capacity>]": its file size as its header gives it,
// at most the capacity and at most the limit above; 0 when the name or the header is unusable.
size_t MemoryBitmapLength(const uint8_t* address, uint64_t capacity, bool hasCapacity);

} // namespace brm
