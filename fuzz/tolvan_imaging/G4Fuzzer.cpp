// The bitonal G4 entry on 1-bit DIBs whose header the input chooses: the image size may be zero,
// padded, packed or anything up to twice the padded size, and the block holds exactly the pixels
// the header claims.

#include "Binarization.h"
#include "FuzzInput.h"

using namespace tolvan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int width = 1 + in.Upto(300), height = 1 + in.Upto(60);
    const uint32_t padded = uint32_t((width + 31) / 32 * 4 * height);
    uint32_t imageSize = 0;
    switch (in.Take<uint8_t>() % 4) {
    case 0: imageSize = 0; break;
    case 1: imageSize = padded; break;
    case 2: imageSize = uint32_t((width + 7) / 8 * height); break;
    default: imageSize = in.Take<uint16_t>() % (2 * padded + 1); break;
    }
    std::vector<uint8_t> block = in.Fill(48 + (imageSize != 0 ? imageSize : padded));
    auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(block.data());
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biCompression = 0;
    header.biSizeImage = imageSize;
    unsigned char* out = nullptr;
    const int result = G4Compression2(reinterpret_cast<tagBITMAPINFO*>(block.data()), &out);
    Check(result > 0 || out == nullptr, "a failure handed a buffer over");
    cmnFree(out);
    return 0;
}
