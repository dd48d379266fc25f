// Hands arbitrary bytes to the head conversions as a bitmap file (forward, mirrored, partial, every
// head, with and without merge) and as a bitmap in memory bounded by its length, and to the header
// reading of endorsement bitmaps. Nothing may be read or written outside the given bytes and the
// head's buffer.

#include "InkjetHeads.h"
#include "WorkingImage.h"
#include "cmn.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace SXEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& path = [] () -> const std::string& {
        cmnDisableLog();
        return FuzzFilePath("printing-bitmap-fuzz");
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const unsigned int offset = size > 0 ? data[0] % 64 : 0;
    const unsigned int startRow = size > 1 ? data[1] % 100 : 0;
    for (unsigned char type = 0; type < 3; ++type) {
        for (unsigned int lines = 0; lines < (type == 1 ? 3u : 1u); ++lines) {
            HeadGeometry g = HeadGeometry::forPrinter(type, lines, 3, 1);
            InkjetHeads heads(g, nullptr);
            std::vector<unsigned char> out(g.outputSize);
            unsigned int outSize = g.outputSize, drops = 7, length = 0;
            for (unsigned long long merge = 0; merge < 2; ++merge) {
                switch (type) {
                case 1:
                    heads.createHP51645BufferFromFile(path.c_str(), out.data(), &outSize, 0, merge, offset, 0, 0,
                                                      &drops, &length, 1, startRow);
                    heads.createHP51645BufferFromFile(path.c_str(), out.data(), &outSize, 0, merge, offset, 0, 1,
                                                      &drops, &length, 0, 0);
                    break;
                case 2:
                    heads.createOLIVETTIBufferFromFile(path.c_str(), out.data(), &outSize, 0, merge, offset, 0, 0,
                                                       &drops, &length);
                    break;
                default:
                    heads.createHP96BufferFromFile(path.c_str(), out.data(), &outSize, 0, merge, offset, 0, 0, &drops,
                                                   &length);
                    break;
                }
            }
            // The same bytes as a bitmap in memory whose length is known.
            std::vector<unsigned char> dib(data, data + size);
            if (!dib.empty()) {
                heads.createHP51645BufferFromMem(dib.data(), out.data(), &outSize, 1, 1, offset, 0, &drops, &length,
                                                 1, startRow, dib.size());
                heads.createHP51645BufferFromMemReverse(dib.data(), out.data(), &outSize, 1, 1, offset, 0, dib.size());
                heads.createOLIVETTIBufferFromMem(dib.data(), out.data(), &outSize, 1, 1, offset, 0, &drops, &length,
                                                  dib.size());
                heads.createHP96BufferFromMem(dib.data(), out.data(), &outSize, 1, 1, offset, 0, &drops, &length,
                                              dib.size());
            }
        }
    }
    int dpiX = 0, dpiY = 0;
    const unsigned char* header = EndorsementBitmapHeader(data, size, &dpiX, &dpiY);
    if (header != nullptr && (header < data || header + 40 > data + size))
        std::abort();
    return 0;
}
