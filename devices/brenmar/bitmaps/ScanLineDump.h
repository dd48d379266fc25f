#pragma once
// The scan-line dump file both generations write and read: a fixed header of 32-bit fields, then
// the lines. Only the header's layout differs between them.
#include "BrmFile.h"

#include <cstdint>
#include <cstring>

#include <unistd.h>

namespace brm::dump {

inline constexpr const char* kDefaultName = "ScanLines";
inline constexpr uint64_t kMaxBytes = 64u << 20;

inline void Put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline int32_t Get32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Writes the header and `bytes` of lines (owner only); a file cut short is removed.
void Write(const char* path, const unsigned char* header, unsigned headerBytes, const unsigned char* lines,
           int64_t bytes);
// False when the file cannot be opened or holds less than a header.
bool ReadHeader(const char* path, unsigned char* header, unsigned headerBytes);
// The `bytes` of lines behind the header.
bool ReadLines(const char* path, unsigned headerBytes, unsigned char* buffer, int bytes);

// Creates `path` (owner only) and lets `save` write the bitmap file into it; 0 when it cannot be created.
template <class Save> int SaveBmp(const char* path, Save save) {
    CFile file;
    if (path == nullptr ||
        !file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeOwnerOnly | CFile::typeBinary))
        return 0;
    const int result = save(file);
    file.Close();
    // A bitmap that could not be written whole is not left behind as if it were one.
    if (result == 0)
        ::unlink(path);
    return result;
}

} // namespace brm::dump
