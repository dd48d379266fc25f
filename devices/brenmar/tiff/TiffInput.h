#pragma once
// Where the TIFF readers take their bytes from: an open descriptor or a block of memory. Every read
// is bounded by what the source holds; a memory block of unknown size is trusted as far as its
// caller promised (the exported forms), a sized one never past its end.

#include "BrmCodec.h"

#include <cstddef>
#include <cstdint>

namespace brm::tiff {

constexpr int kIntel = 18761;    // "II"
constexpr int kMotorola = 19789; // "MM"

// The size assumed for a memory image whose caller gave none.
constexpr uint64_t kUntoldMemorySize = uint64_t(1) << 40;

struct Input {
    int fd = -1;
    const uint8_t* memory = nullptr;
    uint64_t size = 0; // memory only

    // Up to `length` bytes from `offset`: the count read; -1 when a file cannot be positioned there.
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) const;
    // The file's or block's length; -1 when unknown.
    int64_t Length() const;
};

// 16- and 32-bit numbers in the file's byte order; 0 for an unknown order.
uint32_t Get16(const uint8_t* bytes, int order);
uint32_t Get32(const uint8_t* bytes, int order);

// The order code of the first two bytes, or 0 when they are neither "II" nor "MM".
int ByteOrder(const uint8_t* bytes);

// The memory source of a decompression record's lSource with a known size.
Input MemoryInput(const DecompressionRecord* record, uint64_t size);

// The TIFF header reader on a bounded source (the record's lSource is the image's address for memory).
int ReadTiffHeaderFrom(const Input& input, DecompressionRecord* record, int page);
// The func-family header reader on a bounded source.
int ReadColorHeaderFrom(const Input& input, DecompressionRecord* record);
// OpenCals on a memory image of known size.
int OpenCalsSized(const char* path, DecompressionRecord* record, int page, uint64_t memorySize);

// The last ReadTiffHeader's maker flag on this thread.
int BRMImageOfThisThread();

// Writes all bytes; false on a short write.
bool WriteAll(int fd, const void* data, size_t length);
// Reads until `length` bytes or the end; the count, or -1.
int64_t ReadAll(int fd, void* data, size_t length);

} // namespace brm::tiff

extern "C" {
uint32_t GetTiffInt(const uint8_t* buffer, int position, int order);
uint64_t GetTiffLong(const uint8_t* buffer, int position, int order);
uint64_t GetTiffField(const uint8_t* buffer, int position, int order, int type);
uint64_t GetRational(const uint8_t* buffer, int64_t offset, int64_t bufferOffset, int order, int fd);
uint64_t GetLongIndirect(const uint8_t* buffer, int64_t offset, int64_t bufferOffset, int order, int fd);
int ReadTiffHeader(int fd, DecompressionRecord* record, int page);
int ReadColorHeader(int fd, DecompressionRecord* record);
int OpenCals(int unused, const char* path, DecompressionRecord* record, int page);
int CountTiffPages(const char* path);
}
