// Decodes any JPEG stream held in a block of exactly its size (and whatever other image the
// decoder recognises in it): the first bytes choose the output form, the dithering, the scales,
// the window, the colour adjustment and the coefficient store.

#include "JpegDec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int gWindowWidth = 0;

int Display(int x0, int y0, int x1, int y1, uint8_t* pixels, int user) {
    // Every band lies inside the window and its pixels can be read.
    if (x0 != 0 || x1 > gWindowWidth || y1 < y0 || pixels == nullptr)
        std::abort();
    volatile uint8_t sum = 0;
    const size_t bytes = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * static_cast<size_t>(user);
    for (size_t i = 0; i < bytes; i += 61)
        sum = static_cast<uint8_t>(sum + pixels[i]);
    if (bytes > 0)
        sum = static_cast<uint8_t>(sum + pixels[bytes - 1]);
    return 0;
}

// A client store that checks every request against the sizes it was given.
struct ClientStore {
    int64_t count;
    uint16_t bytes;
    std::vector<uint8_t> data;
};
void* Alloc(int64_t count, uint16_t bytes) {
    if (count <= 0 || count > 65535)
        std::abort();
    auto* s = new ClientStore{count, bytes, std::vector<uint8_t>(static_cast<size_t>(count) * bytes)};
    return s;
}
uint8_t* Get(int64_t count, uint16_t bytes, void* handle, uint16_t index) {
    auto* s = static_cast<ClientStore*>(handle);
    if (s->count != count || s->bytes != bytes || index >= count)
        std::abort();
    return s->data.data() + static_cast<size_t>(index) * bytes;
}
int Free(int64_t, uint16_t, void* handle) {
    delete static_cast<ClientStore*>(handle);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10)
        return 0;
    static const int16_t scales[] = {2048, 1024, 512, 256, 4096, 8192, 16384, 3072};
    std::vector<uint8_t> block(data + 10, data + size);
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.pbMemory = block.data();
    r.lInputSize = static_cast<int64_t>(block.size());
    uint8_t palette[768];
    if (data[1] & 0x80)
        r.pbPalette = palette;
    r.bOutputColor = static_cast<uint8_t>(data[0] % 7);
    r.wColors = static_cast<int16_t>((data[1] & 0x40) ? 2 + data[9] : 0);
    if (data[0] & 0x80) {
        r.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(Alloc);
        r.pfnGetMCU = reinterpret_cast<BrmCodecFn>(Get);
        r.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(Free);
    }
    if (funcInitDecomp(&r) < 0)
        return 0;
    r.bQuantize = static_cast<uint8_t>(data[1] & 3);
    r.wScaleX = scales[data[2] & 7];
    r.wScaleY = scales[(data[2] >> 3) & 7];
    r.wWinTop = static_cast<uint16_t>(data[3] * 2);
    r.wWinLeft = static_cast<uint16_t>(data[4] * 2);
    r.wWinWidth = static_cast<uint16_t>(data[5] * 3);
    r.wWinHeight = static_cast<uint16_t>(data[6] * 3);
    switch (data[7] & 7) {
    case 1: r.wColorAdd = static_cast<int16_t>(data[8] * 3 - 380); break;
    case 2: r.wColorMultiply = static_cast<int16_t>(data[8] * 20); break;
    case 3: r.wColorAddGreen = static_cast<int16_t>(data[8] - 128), r.wColorMultiplyBlue = 3000; break;
    default: break;
    }
    r.bSkipPlacement = (data[7] & 8) ? 1 : 0;
    // Huge frames are legal; their whole-image planes only test the allocator's limit.
    const int64_t outArea = ((static_cast<int64_t>(r.wWidth) * r.wScaleX + 2047) >> 11) *
                            ((static_cast<int64_t>(r.wHeight) * r.wScaleY + 2047) >> 11);
    if (static_cast<int64_t>(r.wWidth) * r.wHeight > (1 << 22) || outArea > (1 << 24))
        return 0;
    // Only JPEG streams are scaled and delivered in the output form asked for; the other formats
    // the stream's recogniser picks deliver at their own width and in their own form, so their
    // bands are bounded but not read.
    const bool jpeg = std::strncmp(r.szFormat, "JPEG", 4) == 0;
    r.pfnDisplay = Display;
    r.iDisplayUser = !jpeg ? 0 : r.bOutputColor == 3 || r.bOutputColor == 4 ? 3 : 1;
    // The window width the decoder may deliver at most.
    const int64_t sx = jpeg ? r.wScaleX : 2048;
    gWindowWidth = static_cast<int>((static_cast<int64_t>(r.wWidth) * sx + 2047) >> 11);
    funcDecomp(&r);
    // The decoding released everything it held.
    if (r.pbInput != nullptr || r.pbBand != nullptr || r.pComponent[0] != nullptr || r.pColorMap != nullptr ||
        r.pEntropyInput != nullptr || r.pbPlane[0] != nullptr || r.psBlock != nullptr)
        std::abort();
    return 0;
}
