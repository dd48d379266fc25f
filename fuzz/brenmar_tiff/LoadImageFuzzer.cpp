// Loads any bytes held in memory of exactly their size ("MD:" with its capacity) into a memory
// image, as BRMLoadImage does for a stored image: a bitonal TIFF page or an image of the func readers.

#include "TiffExports.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::vector<uint8_t> image(data + 1, data + size);
    static std::vector<uint8_t> output(4 << 20);
    const std::string name =
        "MD:" + std::to_string(reinterpret_cast<uintptr_t>(image.data())) + ":" + std::to_string(image.size());
    BRMLoadImage(name.c_str(), 1 + data[0] % 2, output.data(), static_cast<int>(output.size()));
    return 0;
}
