// Runs the optical CMC-7 reader over grey records of bounded size made from the input, with the
// darkness threshold taken from it, and calls its counting, placement, identification and bar-check
// functions with arbitrary arguments; the texts stay inside their 80 bytes.
#include "BrenmarScannerState.h"
#include "Cmc7Reader.h"
#include "ParamStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Int(const uint8_t* data, size_t at) { return int(int16_t(uint16_t(data[at] << 8 | data[at + 1]))); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartWithInitialisedScanner();
    if (size < 40)
        return 0;
    const int dpi = data[0] % 4 == 0 ? 600 : data[0] % 4 == 3 ? 200 + data[1] : 300;
    const int scale = dpi == 600 ? 2 : 1;
    const int width = 140 * scale + data[2] % 200 * scale, height = 140 * scale + data[3] % 120 * scale;
    brm::KELDSetParam(216, data[4] % 8 == 0 ? Int(data, 5) : 40 + data[5] % 120);
    const uint8_t* pattern = data + 40;
    const size_t patternSize = size - 40;
    std::vector<uint8_t> record(sizeof(KELDMemImage) + size_t(width) * size_t(height) + 8);
    KELDMemImage header{int16_t(width), int16_t(height), int16_t(data[7] % 5 == 0 ? 1 : 8), int16_t(dpi)};
    std::memcpy(record.data(), &header, sizeof header);
    // Rows built from the input: each input byte darkens a run of columns, repeated down the page.
    uint8_t* pixels = record.data() + sizeof header;
    std::memset(pixels, 230, size_t(width) * size_t(height));
    if (patternSize > 0) {
        const int band = std::min(height, 30 * scale + data[8] % 30);
        for (int r = height - 1 - (60 * scale) ; r > height - 1 - 60 * scale - band && r >= 0; --r) {
            for (int c = 0; c < width; ++c) {
                const uint8_t b = pattern[size_t(c + (r % 3) * 7) % patternSize];
                pixels[size_t(r) * size_t(width) + size_t(c)] = b;
            }
        }
    }
    char line[80], confidence[80];
    FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence);
    if (strnlen(line, 80) >= 80 || strnlen(confidence, 80) >= 80 || std::strlen(line) != std::strlen(confidence))
        std::abort();
    std::vector<int> counts(size_t(width) + 1024, 0);
    const int a = Int(data, 9), b = Int(data, 11), c = Int(data, 13), d = Int(data, 15), t = Int(data, 17);
    FindPixelsPerColumn(pixels, width, height, a, b, c, d, t, counts.data());
    std::vector<int> rows(size_t(height) + 8, 0);
    FindPixelsPerRow(pixels, width, height, a, b, std::min(c, a + height), d, t, rows.data());
    FindAveragePixelsPerColumn(pixels, width, height, a, b, c, d, t, counts.data());
    int top = 0, bottom = 0;
    FindTopBottomMICR(pixels, width, height, &top, &bottom, 1 + data[19] % 2);
    const int index = data[20] % 100;
    FindCharPosition(pixels, width, height, index, Int(data, 21), Int(data, 23), Int(data, 25), counts.data(),
                     data[27] % 40, 1 + data[28] % 2);
    RetryFindCMC7Chars(pixels, width, height, data[29] % 101, counts.data(), data[30] % 20, 1 + data[31] % 2);
    CMC7CharRecord& rec = stCharacters[index];
    for (int k = 0; k < 8; ++k) {
        rec.iPeaks[k] = int8_t(data[32 + k]);
        rec.iGaps[k] = int8_t(data[32 + (k + 3) % 8]);
        rec.iEdges[k] = int8_t(data[32 + (k + 5) % 8]);
    }
    IdentifyChar(index, data[0] & 1, 1 + data[1] % 2);
    rec.iLeft = Int(data, 9);
    rec.iRight = Int(data, 11);
    rec.iTop = Int(data, 13);
    rec.iBottom = Int(data, 13) + data[15] % 100;
    CheckCMC7Barcode(index, reinterpret_cast<KELDMemImage*>(record.data()));
    // The row is the caller's to keep inside the image (the entry has no height).
    TestPoint(pixels, width, Int(data, 9), data[16] % height);
    return 0;
}
