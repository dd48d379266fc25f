// Decodes any BMP, GIF or PCX held in a block of exactly its size: the first bytes choose the
// output form, the dithering, the palette buffer and the window.

#include "Frame.h"
#include "ImageFiles.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

int gWindowWidth = 0;
int gWindowHeight = 0;

int Display(int x0, int y0, int x1, int y1, uint8_t* pixels, int user) {
    // Every band lies inside the window and its pixels can be read.
    if (x0 != 0 || x1 != gWindowWidth || y0 < 0 || y1 <= y0 || y1 > gWindowHeight || pixels == nullptr)
        std::abort();
    volatile uint8_t sum = 0;
    const size_t bytes = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * static_cast<size_t>(user);
    for (size_t i = 0; i < bytes; i += 29)
        sum = static_cast<uint8_t>(sum + pixels[i]);
    sum = static_cast<uint8_t>(sum + pixels[bytes - 1]);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    std::vector<uint8_t> block(data + 8, data + size);
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.pbMemory = block.data();
    r.lInputSize = static_cast<int64_t>(block.size());
    uint8_t palette[768];
    uint8_t header[1024];
    if (data[0] & 0x80)
        r.pbPalette = palette;
    if (data[0] & 0x40)
        r.pbHeaderCopy = header;
    r.bOutputColor = static_cast<uint8_t>(data[0] & 7);
    r.wColors = static_cast<int16_t>((data[1] & 0x80) ? 2 + data[7] : 0);
    if (funcInitDecomp(&r) < 0)
        return 0;
    // Only the formats of these codecs: the JPEG decoder has its own target.
    if (r.szFormat[0] != 'B' && r.szFormat[0] != 'G' && r.szFormat[0] != 'P')
        return 0;
    if (static_cast<int64_t>(r.wWidth) * r.wHeight > (1 << 22))
        return 0;
    r.bQuantize = static_cast<uint8_t>(data[1] & 7);
    r.wWinTop = static_cast<uint16_t>(data[2]);
    r.wWinLeft = static_cast<uint16_t>(data[3]);
    r.wWinWidth = static_cast<uint16_t>(data[4] * 2);
    r.wWinHeight = static_cast<uint16_t>(data[5] * 2);
    gWindowWidth = r.wWinWidth != 0 ? r.wWinWidth : r.wWidth - r.wWinLeft;
    gWindowHeight = r.wWinHeight != 0 ? r.wWinHeight : r.wHeight - r.wWinTop;
    r.pfnDisplay = Display;
    const bool truecolour = r.wBitsPerPixel == 24 && (r.bOutputColor == 3 || r.bOutputColor == 4);
    r.iDisplayUser = truecolour ? 3 : 1;
    funcDecomp(&r);
    // The decoding released everything it held.
    if (r.pbInput != nullptr || r.pbBand != nullptr || r.pReaderTable != nullptr || r.pbReaderBuffer != nullptr ||
        r.pColorMap != nullptr || r.pbPlane[0] != nullptr)
        std::abort();
    return 0;
}
