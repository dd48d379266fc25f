#include "TiffWrap.h"

#include "cmn.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kSoftware[] = "Compressed with TOLVAN Rezed+";
constexpr int kMaxPages = 1000;

enum Type : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

void Put16(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}
void Put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint32_t Get16(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}
uint32_t Get32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

struct PageKind {
    int entries;
    uint32_t pageBytes; // page size without the data
};
constexpr PageKind kG4{17, 258};
constexpr PageKind kJpeg{21, 306};

// The directory, the next-directory offset (0), both resolutions and the software text, then the data.
void WritePage(unsigned char* document, uint32_t o, bool jpeg, unsigned int width, unsigned int height,
               const unsigned char* data, unsigned int size, unsigned int resolution) {
    const PageKind kind = jpeg ? kJpeg : kG4;
    const uint32_t afterEntries = o + 2 + 12 * uint32_t(kind.entries);
    const uint32_t xResolution = afterEntries + 4, yResolution = xResolution + 8, software = yResolution + 8;
    const uint32_t q = o + kind.pageBytes;
    Entry g4[17] = {{254, kLong, 1, 0},
                    {256, kShort, 1, width},
                    {257, kShort, 1, height},
                    {258, kShort, 1, 1},
                    {259, kShort, 1, 4},
                    {262, kShort, 1, 0},
                    {266, kShort, 1, 1},
                    {273, kLong, 1, q},
                    {274, kShort, 1, 1},
                    {277, kShort, 1, 1},
                    {278, kShort, 1, height},
                    {279, kLong, 1, size},
                    {282, kRational, 1, xResolution},
                    {283, kRational, 1, yResolution},
                    {293, kLong, 1, 0},
                    {296, kShort, 1, 2},
                    {305, kAscii, 32, software}};
    // The old-style JPEG fields keep the page format's fixed positions inside the JPEG file.
    Entry jpegEntries[21] = {{256, kShort, 1, width},
                             {257, kShort, 1, height},
                             {258, kShort, 1, 8},
                             {259, kShort, 1, 6},
                             {262, kShort, 1, 1},
                             {266, kShort, 1, 1},
                             {273, kLong, 1, q + 432},
                             {274, kShort, 1, 1},
                             {278, kShort, 1, height},
                             {279, kLong, 1, size - 432},
                             {282, kRational, 1, xResolution},
                             {283, kRational, 1, yResolution},
                             {296, kShort, 1, 2},
                             {305, kAscii, 32, software},
                             {512, kShort, 1, 1},
                             {513, kLong, 1, q},
                             {514, kLong, 1, 432},
                             {515, kShort, 1, 0},
                             {519, kLong, 1, q + 134},
                             {520, kLong, 1, q + 216},
                             {521, kLong, 1, q + 249}};
    const Entry* entries = jpeg ? jpegEntries : g4;
    unsigned char* at = document + o;
    Put16(at, uint32_t(kind.entries));
    at += 2;
    for (int i = 0; i < kind.entries; ++i, at += 12) {
        Put16(at, entries[i].tag);
        Put16(at + 2, entries[i].type);
        Put32(at + 4, entries[i].count);
        // A SHORT is written as a 32-bit number: its low 16 bits come first.
        Put32(at + 8, entries[i].value);
    }
    Put32(document + afterEntries, 0);
    Put32(document + xResolution, resolution);
    Put32(document + xResolution + 4, 1);
    Put32(document + yResolution, resolution);
    Put32(document + yResolution + 4, 1);
    std::memset(document + software, 0, 32);
    std::memcpy(document + software, kSoftware, sizeof kSoftware - 1);
    if (size != 0)
        std::memcpy(document + q, data, size);
}

bool IsDocument(const unsigned char* buffer, unsigned int capacity) {
    return buffer != nullptr && capacity >= 8 && buffer[0] == 0x49 && buffer[1] == 0x49 && buffer[2] == 0x2A &&
           buffer[3] == 0x00;
}

// Follows the directory chain from offset 8 to the last directory, every offset checked against the
// capacity. Where its next-directory offset lies and where its strip ends; false when the chain cannot
// be followed.
bool FindEnd(const unsigned char* document, unsigned int capacity, uint32_t* nextField, uint32_t* end) {
    uint64_t directory = 8;
    for (int pages = 1;; ++pages) {
        if (pages > kMaxPages || directory + 2 > capacity)
            return false;
        const uint32_t count = Get16(document + directory);
        const uint64_t field = directory + 2 + 12ULL * count;
        if (field + 4 > capacity)
            return false;
        const uint32_t next = Get32(document + field);
        if (next == 0) {
            bool haveOffset = false, haveCount = false;
            uint32_t offset = 0, bytes = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const unsigned char* entry = document + directory + 2 + 12ULL * i;
                if (Get16(entry) == 273) {
                    offset = Get32(entry + 8);
                    haveOffset = true;
                } else if (Get16(entry) == 279) {
                    bytes = Get32(entry + 8);
                    haveCount = true;
                }
            }
            // The end of the last page's data, as the page's own fields give it (32-bit arithmetic).
            const uint32_t last = offset + bytes;
            if (!haveOffset || !haveCount || last > capacity || last < field + 4)
                return false;
            *nextField = uint32_t(field);
            *end = last;
            return true;
        }
        directory = next;
    }
}

int AddPage(bool jpeg, unsigned char** buffer, unsigned int* capacity, unsigned int width, unsigned int height,
            const unsigned char* data, unsigned int size, unsigned int resolution) {
    if (buffer == nullptr || capacity == nullptr || (data == nullptr && size != 0))
        return -1;
    const uint64_t pageSize = uint64_t(size) + (jpeg ? kJpeg.pageBytes : kG4.pageBytes);
    if (IsDocument(*buffer, *capacity)) {
        uint32_t nextField = 0, o = 0;
        if (!FindEnd(*buffer, *capacity, &nextField, &o))
            return -2;
        const uint64_t needed = o + pageSize;
        if (needed > INT_MAX)
            return -2;
        if (needed > *capacity) {
            auto* bigger = static_cast<unsigned char*>(cmnMalloc(int(needed)));
            if (bigger == nullptr)
                return -2;
            std::memcpy(bigger, *buffer, o);
            cmnFree(*buffer);
            *buffer = bigger;
            *capacity = static_cast<unsigned int>(needed);
        }
        Put32(*buffer + nextField, o);
        WritePage(*buffer, o, jpeg, width, height, data, size, resolution);
        return int(needed);
    }
    const uint64_t needed = 8 + pageSize;
    if (*buffer == nullptr || *capacity < needed) {
        cmnFree(*buffer);
        *buffer = needed <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(needed))) : nullptr;
        if (*buffer == nullptr) {
            *capacity = 0;
            return -1;
        }
        *capacity = static_cast<unsigned int>(needed);
    }
    unsigned char* document = *buffer;
    document[0] = document[1] = 0x49;
    Put16(document + 2, 42);
    Put32(document + 4, 8);
    WritePage(document, 8, jpeg, width, height, data, size, resolution);
    return int(needed);
}

} // namespace

int AddG4Tiff(unsigned char** buffer, unsigned int* capacity, unsigned int width, unsigned int height,
              const unsigned char* data, unsigned int size, unsigned int resolution) {
    return AddPage(false, buffer, capacity, width, height, data, size, resolution);
}

int AddJPEGTiff(unsigned char** buffer, unsigned int* capacity, unsigned int width, unsigned int height,
                const unsigned char* data, unsigned int size, unsigned int resolution) {
    return AddPage(true, buffer, capacity, width, height, data, size, resolution);
}
