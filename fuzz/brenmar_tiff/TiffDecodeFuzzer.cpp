// Decodes any TIFF held in a block of exactly its size through the func-family reader: the first
// bytes choose the output form, the palette, the page and the window; the rest is the file. The
// reader's init runs as the codec frame runs it, then the reader it chose (uncompressed, PackBits,
// LZW or JPEG strip).

#include "Frame.h"
#include "JpegEnc.h"
#include "TiffReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int gWidth = 0, gBytes = 1;

int Display(int x0, int y0, int x1, int y1, uint8_t* pixels, int) {
    if (x0 != 0 || x1 != gWidth || y1 < y0 || pixels == nullptr)
        std::abort();
    volatile uint8_t sum = 0;
    const size_t bytes = size_t(x1) * size_t(y1 - y0) * size_t(gBytes);
    for (size_t i = 0; i < bytes; i += 31)
        sum = static_cast<uint8_t>(sum + pixels[i]);
    if (bytes > 0)
        sum = static_cast<uint8_t>(sum + pixels[bytes - 1]);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const std::vector<uint8_t> file(data + 6, data + size);
    DecompStruct d;
    funcInitDecompStruct(&d);
    static uint8_t palette[768 + 32];
    d.pbMemory = const_cast<uint8_t*>(file.data());
    d.lInputSize = static_cast<int64_t>(file.size());
    d.pbPalette = (data[0] & 0x80) ? nullptr : palette;
    d.bOutputColor = data[0] % 5;
    d.bQuantize = (data[0] >> 3) % 3;
    d.wTiffPage = data[1] & 1;
    d.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(funcJPEGAllocateMCUMemory);
    d.pfnGetMCU = reinterpret_cast<BrmCodecFn>(funcJPEGGetMCUMemory);
    d.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(funcJPEGDeAllocateMCUMemory);
    brm::codec::SetImageError(0);
    d.pbInput = static_cast<uint8_t*>(std::malloc(17440));
    d.wInputBufferSize = 16384;
    d.wInputCount = static_cast<uint16_t>(funcReadFile(&d, d.pbInput, 16384));
    const int init = d.wInputCount >= 8 ? funcInitTIFFDecomp(&d) : -1;
    std::free(d.pbInput);
    d.pbInput = nullptr;
    d.wInputBufferSize = d.wInputCount = d.wInputIndex = 0;
    if (init < 0) {
        funcExitTIFFUncompressed(&d);
        return 0;
    }
    d.wWinTop = data[2] % 16;
    d.wWinLeft = data[3] % 16;
    d.wWinWidth = data[4] & 1 ? 0 : static_cast<uint16_t>(d.wWidth > d.wWinLeft ? d.wWidth - d.wWinLeft : 0);
    d.wWinHeight = data[5] & 1 ? 0 : static_cast<uint16_t>(d.wHeight > d.wWinTop ? d.wHeight - d.wWinTop : 0);
    d.pfnDisplay = Display;
    gWidth = d.wWinWidth != 0 ? d.wWinWidth : d.wWidth - d.wWinLeft;
    gBytes = d.wBitsPerPixel == 24 && (d.bOutputColor == 3 || d.bOutputColor == 4) ? 3 : 1;
    if (std::strncmp(d.szFormat, "LZW", 3) == 0)
        funcLZWDecomp(&d);
    else if (std::strncmp(d.szFormat, "TIFF", 4) == 0)
        funcTIFFDecomp(&d);
    else
        funcDecomp(&d);
    return 0;
}
