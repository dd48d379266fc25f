// A TIFF document in memory that libtiff reads and writes, for the benchmarks that run it beside
// our own coders.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

struct MemoryTiff {
    std::vector<uint8_t> data;
    toff_t position = 0;
};

namespace memory_tiff {
inline tsize_t Read(thandle_t h, tdata_t b, tsize_t n) {
    auto* f = static_cast<MemoryTiff*>(h);
    const size_t k = std::min<size_t>(size_t(n), f->data.size() > f->position ? f->data.size() - f->position : 0);
    std::memcpy(b, f->data.data() + f->position, k);
    f->position += k;
    return tsize_t(k);
}
inline tsize_t Write(thandle_t h, tdata_t b, tsize_t n) {
    auto* f = static_cast<MemoryTiff*>(h);
    if (f->position + size_t(n) > f->data.size())
        f->data.resize(f->position + size_t(n));
    std::memcpy(f->data.data() + f->position, b, size_t(n));
    f->position += size_t(n);
    return n;
}
inline toff_t Seek(thandle_t h, toff_t o, int whence) {
    auto* f = static_cast<MemoryTiff*>(h);
    f->position = whence == SEEK_SET ? o : whence == SEEK_CUR ? f->position + o : f->data.size() + o;
    return f->position;
}
inline int Close(thandle_t) { return 0; }
inline toff_t Size(thandle_t h) { return static_cast<MemoryTiff*>(h)->data.size(); }
inline int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void Unmap(thandle_t, tdata_t, toff_t) {}
} // namespace memory_tiff

inline TIFF* OpenTiff(MemoryTiff& file, const char* mode) {
    using namespace memory_tiff;
    return TIFFClientOpen("memory", mode, &file, Read, Write, Seek, Close, Size, Map, Unmap);
}
