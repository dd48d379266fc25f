// Runs the image verification entry points over arbitrary grey records and bitmaps (8 and 4 bits,
// 100 and 200 dpi, any size up to the input's length, short and odd-width images included); the
// magnetic line stays a zero-terminated text inside its 256 bytes.
#include "E13bReader.h"
#include "ParamStore.h"
#include "TestState.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        brm::KELDSetParam(118, 96);
        return true;
    }();
    (void)once;
    if (size < 8)
        return 0;
    const uint8_t mode = data[0];
    const int bits = (mode & 1) ? 4 : 8;
    const int dpi = (mode & 2) ? 100 : 200;
    int width = (data[1] | data[2] << 8) & 0xFFF;
    int height = (data[3] | data[4] << 8) & 0x1FF;
    const int threshold = data[5];
    const size_t magneticLength = data[6];
    data += 7;
    size -= 7;
    auto rowBytesOf = [&](int w) { return bits == 4 ? size_t(w + 1) / 2 : size_t(w); };
    while (rowBytesOf(width) * size_t(height) > size && height > 0)
        height /= 2;
    std::vector<uint8_t> pixels(data, data + rowBytesOf(width) * size_t(height));
    char magnetic[256];
    std::memset(magnetic, '1', sizeof magnetic);
    magnetic[magneticLength < 255 ? magneticLength : 255] = '\0';

    if (mode & 4) {
        VerifyGrayDIBImageMICRMem(pixels.data(), width, height, int(rowBytesOf(width)), bits, dpi, magnetic);
    } else {
        std::vector<uint8_t> record(8 + pixels.size());
        const int16_t header[4] = {int16_t(width), int16_t(height), int16_t(bits), int16_t(dpi)};
        std::memcpy(record.data(), header, sizeof header);
        if (!pixels.empty())
            std::memcpy(record.data() + 8, pixels.data(), pixels.size());
        const KELDMemImage* image = reinterpret_cast<const KELDMemImage*>(record.data());
        if (mode & 8) {
            char optical[256], confidence[256], result[256];
            int done = 1;
            VerifyGrayImageMICROut(image, magnetic, optical, confidence, result, threshold, &done);
            if (done != 0)
                std::abort();
        } else {
            VerifyGrayImageMICR(image, magnetic);
        }
    }
    if (strnlen(magnetic, 256) >= 256)
        std::abort();
    return 0;
}
