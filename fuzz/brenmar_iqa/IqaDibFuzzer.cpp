// Loads any bytes as a packed DIB of exactly their size into the analysis image, then runs the
// corner, skew and top-edge checks on it as the combined double-feed check does.

#include "Iqa.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> dib(data, data + size);
    IQAImage image{};
    if (brm::iqa::LoadIQADIBMemory(dib.data(), dib.size(), &image) == 0) {
        int status[32] = {};
        brm::iqa::TestIQADocument(0, nullptr, 0x20000C0, 0, 0, 75, nullptr, nullptr, nullptr, 0, 0, 0, 0, status,
                                  &image);
    }
    if (image.IQABits != nullptr)
        brm::iqa::UnloadIQAMemory(nullptr, nullptr, 0, &image);
    return 0;
}
