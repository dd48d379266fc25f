// Draws any text into an endorsement raster of a type and width the first bytes choose, copies
// the rest in as an image, doubles and inverts it, and hands it out as a DIB.

#include "Special.h"
#include "TestState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    static const int kTypes[] = {230, 400, 241, 999};
    static bool ready = [] {
        brm::test::SetScannerState({230, 230, 230, 1});
        return true;
    }();
    (void)ready;
    const int type = kTypes[data[0] % 4];
    const int width = (data[1] | data[2] << 8) % 4000;
    if (CheckEndorsementStart(type, width) != 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
    CheckEndorsementStaticText(type, data[3] % 2 ? 40 : 12, text.c_str());
    std::vector<uint8_t> image(8 + (size - 6));
    const int16_t w = int16_t(data[4] % 64), h = int16_t(data[5] % 64);
    image[0] = uint8_t(w), image[2] = uint8_t(h), image[4] = 1;
    for (size_t i = 6; i < size; ++i)
        image[8 + i - 6] = data[i];
    if (size_t((w + 7) / 8) * size_t(h) <= size - 6)
        CheckEndorsementImage(type, data[4], data[5], image.data());
    if (data[3] & 2)
        CheckEndorsementDoubleWide();
    CheckEndorsementInvert(data[3] & 4);
    std::free(CheckEndorsementEndpDIB(type));
    return 0;
}
