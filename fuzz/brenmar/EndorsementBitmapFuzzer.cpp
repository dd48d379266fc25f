// A bitmap to print from the input, whole or through its memory form: a bitmap that is accepted
// has all its rows inside the bytes read.

#include "EndorsementBitmap.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size); // exactly the bytes read, so overreads are caught
    brm::EndorsementBitmap bitmap;
    if (brm::ParseEndorsementBitmap(copy.data(), copy.size(), bitmap) == 0) {
        const size_t stride = (size_t(bitmap.width) + 31) / 32 * 4;
        const uint8_t* end = bitmap.rows + stride * size_t(bitmap.height);
        if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.rows < copy.data() || end > copy.data() + copy.size())
            std::abort();
        unsigned sum = 0;
        for (const uint8_t* p = bitmap.rows; p < end; ++p)
            sum += *p;
        (void)sum;
    }
    if (size >= 14) {
        const size_t length = brm::MemoryBitmapLength(copy.data(), copy.size(), true);
        if (length > copy.size() || length > brm::kEndorsementBitmapLimit)
            std::abort();
        if (length > 0)
            brm::ParseEndorsementBitmap(copy.data(), length, bitmap);
    }
    return 0;
}
