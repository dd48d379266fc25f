// Decodes any strip: the first bytes choose the kind, the image and window sizes, the scale and
// the turn; the rest is the coded data, held in a block of exactly its size.

#include "Bitonal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    static const int kinds[] = {0, 1, 2, 3, 4, 5, 7, 10, 11, 256 + 1};
    DecompressionRecord r{};
    const int kind = kinds[data[0] % 10];
    r.uiWidth = 1 + (data[1] | (data[2] & 0x0F) << 8);
    r.uiHeight = 1 + data[3];
    r.uiWinWidth = 8 * (1 + data[4] % 64);
    r.uiWinHeight = 1 + data[5];
    r.iWinLeft = data[6] % 64;
    r.uiWinTop = data[7] % 32;
    static const uint32_t scales[] = {512, 1024, 1500, 2048, 3000, 4096, 8192, 700};
    r.uiScaleX = scales[data[8] & 7];
    r.uiScaleY = scales[(data[8] >> 3) & 7];
    r.iScaleMode = data[9] & 3;
    r.uiRotation = (data[9] >> 2) & 3;
    r.uiReverseBits = (data[9] >> 4) & 1;
    r.iFlags = 1 | ((data[9] & 0x20) ? 0x80 : 0);
    std::vector<uint8_t> block(data + 12, data + size);
    StripTable table{};
    uint64_t offset = 0, count = block.size();
    r.iFile = -1;
    if (kind >= 256) {
        table.uiRowsPerStrip = r.uiHeight;
        table.uiLastStrip = 0;
        offset = reinterpret_cast<uintptr_t>(block.data());
        table.plStripOffsets = &offset;
        table.plStripByteCounts = &count;
        table.iInMemory = 1;
        r.lSource = reinterpret_cast<uintptr_t>(&table);
    } else {
        r.lSource = reinterpret_cast<uintptr_t>(block.data());
        r.lStripBytes = block.size();
    }
    r.iCompression = kind;
    int result;
    for (int calls = 0; (result = Decompress(&r)) <= 7; ++calls) {
        if (result != 4 || calls > 100000)
            break;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
    }
    if (result <= 7)
        ExitDecomp(&r);
    if (r.iError != 0 && r.iError != 2 && r.iError != 3)
        abort();
    return 0;
}
