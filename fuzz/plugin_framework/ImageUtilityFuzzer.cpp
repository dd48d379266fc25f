// Feeds arbitrary bytes to every conversion of the TIFF wrapping utility as a device image; none
// may read outside them, and a refused conversion keeps the previous image.

#include "PellixImageUtility.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the given size, so that reading past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const int length = static_cast<int>(size);
    PellixImageUtility utility;
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    utility.CreateTiffWrappedJpeg(jpeg, sizeof jpeg, 8, 1);
    const std::vector<uint8_t> before(static_cast<uint8_t*>(utility.GetImageAddress()),
                                      static_cast<uint8_t*>(utility.GetImageAddress()) + utility.GetImageByteCount());
    auto unchanged = [&] {
        return utility.GetImageByteCount() == static_cast<int64_t>(before.size()) &&
               std::memcmp(utility.GetImageAddress(), before.data(), before.size()) == 0;
    };
    if (!utility.CreateTiffWrappedBmp(bytes.data(), length) && !unchanged())
        std::abort();
    utility.CreateTiffWrappedJpeg(jpeg, sizeof jpeg, 8, 1);
    if (!utility.StripTiffHeaderFromJpeg(bytes.data(), length) && !unchanged())
        std::abort();
    utility.CreateTiffWrappedJpeg(jpeg, sizeof jpeg, 8, 1);
    if (!utility.RebuildTiffHeader(bytes.data(), length, 0) && !unchanged())
        std::abort();
    utility.CreateTiffWrappedJpeg(bytes.data(), length, size % 2 ? 24 : 8, 2);
    return 0;
}
