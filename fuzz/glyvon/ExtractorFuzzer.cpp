// Every extractor of the table on a rectangle, position and pixels taken from the bytes.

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
    // The gradient and numeral extractors, with their own work sizes.
    static std::vector<uint8_t> mqdfWork(static_cast<size_t>(OFE_featureExtractionMqdfMemorySize()));
    static std::vector<uint8_t> numWork(static_cast<size_t>(OFE_featureExtractionNumrecogMemorySize()));
    std::vector<float> features(576);
    const bool fits = width >= 1 && height >= 1 && width <= kFeatureMaxSide && height <= kFeatureMaxSide;
    int work_size = 0;
    FeatureExtractor mqdf = OFE_getFeatureExtractionFunction(2, 6, 6, 16, 0, &work_size);
    if (!mqdf || work_size != int(mqdfWork.size())) __builtin_trap();
    int rc = mqdf(bits.data(), row_bytes, height, x, width, reinterpret_cast<int16_t*>(features.data()),
                  mqdfWork.data());
    if ((rc == 0) != fits) __builtin_trap();
    for (float v : features)
        if (rc == 0 && !(v >= 0.0f)) __builtin_trap();
    FeatureExtractor num = OFE_getFeatureExtractionFunction(3, 4, 4, 4, 0, &work_size);
    if (!num || work_size != int(numWork.size())) __builtin_trap();
    std::vector<int16_t> counts(64);
    rc = num(bits.data(), row_bytes, height, x, width, counts.data(), numWork.data());
    if ((rc == 0) != (fits && (width > 4 || height > 4))) __builtin_trap();
    return 0;
}
