// Runs every conversion of images in memory on a record whose header and pixels come from the
// input: the first bytes choose size, depth, options and thresholds. Records and outputs are held
// in blocks of exactly their size, so any read or write past a row shows.

#include "Convert.h"
#include "ParamStore.h"
#include "TestState.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Record(int width, int height, int bits, int resolution, const uint8_t* data, size_t size) {
    const int64_t row = brm::convert::RowBytes(width, bits);
    Bytes b(8 + static_cast<size_t>(row * height));
    const KELDMemImage h{int16_t(width), int16_t(height), int16_t(bits), int16_t(resolution)};
    std::memcpy(b.data(), &h, 8);
    for (size_t i = 8; i < b.size(); ++i)
        b[i] = size > 0 ? data[i % size] : 0;
    return b;
}

KELDMemImage* Head(Bytes& b) { return reinterpret_cast<KELDMemImage*>(b.data()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    static const bool ready = [] {
        brm::test::SetScannerState({200, 240, 200, 1});
        return true;
    }();
    (void)ready;
    static const int kBits[4] = {4, 8, 24, 1};
    const int width = 1 + (data[0] | data[1] << 8) % 700;
    const int height = 1 + (data[2] | data[3] << 8) % 300;
    const int bits = kBits[data[4] & 3];
    const uint32_t options = static_cast<uint32_t>(data[5] | data[6] << 8) | uint32_t(int8_t(data[7])) << 24;
    const int threshold = data[8] * 8;
    brm::KELDSetParam(171, data[9] & 3);
    brm::KELDSetParam(108, data[10]);
    const uint8_t pick = data[11];
    data += 12;
    size -= 12;

    Bytes source = Record(width, height, bits, 200, data, size);
    Bytes output(8 + static_cast<size_t>((width + 7) / 8) * height);
    funcConvGrayImageEdgeDetectBWEx(Head(source), nullptr, threshold, options, Head(output));
    int used = 0;
    funcThresholdImageEx(Head(source), threshold / 8, Head(output), pick & 1, &used);
    funcConvGrayImageArea(Head(source), nullptr, Head(output), static_cast<int>(options));
    Bytes copy = source;
    funcRedInImage(Head(copy), 0);
    KELDGraySaturate(Head(copy), pick & 0x3F, pick, pick & 2, pick & 4);
    if (bits == 24) {
        Bytes grey(8 + static_cast<size_t>(width) * height);
        ConvertRGBToGray(Head(source), Head(grey), 8 >> (pick % 4), pick);
    }
    // Bitonal forms into a sized memory area.
    Bytes area(4096 + static_cast<size_t>((width + 7) / 8) * height * 2);
    const std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" +
                             std::to_string(area.size());
    funcConvImageToFile(Head(source), threshold / 8, 1 + (pick >> 7), 1, 1, name.c_str());
    funcConvGrayImageEdgeDetectBW(Head(source), name.c_str(), threshold, options);
    return 0;
}
