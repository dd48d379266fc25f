// Runs every image check on a random bitonal image: the first bytes choose the size, the
// resolution, the update mode and the limits; the rest are the rows, repeated to fill the image.
// The pixel memory is exactly the image, so any read past it is caught.

#include "Iqa.h"
#include "TestState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    static const int kResolutions[] = {200, 240, 300, 600, 100, 5};
    IQAImage image{};
    image.IQAWidth = 8 * (1 + (data[0] | (data[1] & 1) << 8) % 300);
    image.IQAHeight = 1 + (data[2] | (data[3] & 7) << 8) % 1200;
    image.IQAXResolution = kResolutions[data[4] % 6];
    image.IQAYResolution = kResolutions[data[5] % 6];
    image.IQABytesPerLine = image.IQAWidth / 8;
    image.IQAImageSize = -1;
    const size_t bytes = size_t(image.IQABytesPerLine) * size_t(image.IQAHeight);
    image.IQABits = static_cast<uint8_t*>(std::malloc(bytes));
    if (image.IQABits == nullptr)
        return 0;
    const uint8_t* rows = data + 8;
    const size_t given = size - 8;
    for (size_t i = 0; i < bytes; ++i)
        image.IQABits[i] = given > 0 ? rows[i % given] : 0;
    int status[32] = {};
    char code[] = "12345678", ocr[] = "12345678", conf[] = "99919999";
    // Every test bit but the grey measures, with the margin and both side cleanings.
    const int mask = 0x7FFFFFF & ~0x400000;
    if (data[6] & 1)
        brm::iqa::SaveIQAArea(&image, data[7] % 40, 2, 40, 10);
    brm::iqa::TestIQADocument(0, nullptr, mask ^ ((data[6] >> 1) & 0x1E), data[7], 5, 30, code, ocr, conf, 0,
                              image.IQAHeight, 21, 8, status, &image);
    if (image.IQABits != nullptr)
        brm::iqa::UnloadIQAMemory(nullptr, nullptr, 0, &image);
    return 0;
}
