// Hands any block to the bitmap consumers as a DIB of exactly its size: the first byte chooses
// the format, the threshold and a memory or file output.

#include "Convert.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t choice = data[0], threshold = data[1];
    std::vector<uint8_t> dib(data + 2, data + size);
    // Records of up to 32767 × 32767 pixels: the copy gets room only when the header is small.
    std::vector<uint8_t> record(8 + 4 * dib.size() + 64);
    brm::convert::ConvertDibSized(dib.data(), dib.size(), reinterpret_cast<KELDMemImage*>(record.data()),
                                  choice % 3, threshold, 200, nullptr);
    std::vector<uint8_t> area(65536);
    const std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" +
                             std::to_string(area.size());
    brm::convert::CompressDibSized(dib.data(), dib.size(), name.c_str(), (choice >> 2) % 8, threshold, 200, nullptr);
    // The border crop reads the header's rows, so only a bitmap that holds them is cropped.
    if (brm::convert::ConvertDibSized(dib.data(), dib.size(), reinterpret_cast<KELDMemImage*>(record.data()), 0,
                                      threshold, 200, nullptr) >= 0)
        DIBCrop(1, threshold, dib.data(), choice & 1);
    return 0;
}
