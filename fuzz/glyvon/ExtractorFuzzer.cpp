// Every directional extractor on a rectangle, position and pixels taken from the bytes.

#include <vector>

#include "GlyvonFeature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int width = (data[0] | (data[1] << 8)) % 300;
    const int height = (data[2] | (data[3] << 8)) % 300;
    const int x = data[4] % 64;
    const int row_bytes = (x + width + 7) / 8 + data[5] % 3 + 1;
    std::vector<uint8_t> bits(size_t(row_bytes) * size_t(height > 0 ? height : 1), 0);
    for (size_t i = 6; i < size && i - 6 < bits.size(); ++i) bits[i - 6] = data[i];
    static std::vector<uint8_t> work(kDirectionalWorkSize);
    std::vector<int16_t> out(196);
    for (int type = 0; type < 2; ++type)
        for (int n = 4; n <= 7; ++n) {
            int work_size = 0;
            FeatureExtractor f = OFE_getFeatureExtractionFunction(type, n, n, 4, 0, &work_size);
            if (!f || work_size > int(work.size())) __builtin_trap();
            int rc = f(bits.data(), row_bytes, height, x, width, out.data(), work.data());
            bool fits = width >= 1 && height >= 1 && width <= kFeatureMaxSide && height <= kFeatureMaxSide;
            if ((rc == 0) != fits) __builtin_trap();
        }
    return 0;
}
