// Numeral features: the character sampled onto 62 x 62, smoothed, every 2 x 2 window coded by its
// edge direction, the codes counted in 7 x 7 zones and weighted onto a 4 x 4 grid per direction.
#include <cstring>

#include "GlyvonFeature.h"

namespace {

constexpr int kNumGrid = 62, kBordered = 64, kNumCodes = 63, kNumZones = 7, kZoneSide = 9;

// Pattern bits: 1 top right, 2 top left, 4 bottom right, 8 bottom left.
constexpr uint8_t kDirectionCode[16] = {0, 0, 0, 1, 0, 3, 4, 4, 0, 2, 3, 2, 1, 2, 4, 0};

constexpr int32_t kKernel[5][5] = {{0, 590, 1114, 590, 0},
                                   {590, 3736, 6881, 3736, 590},
                                   {1114, 6881, 12714, 6881, 1114},
                                   {590, 3736, 6881, 3736, 590},
                                   {0, 590, 1114, 590, 0}};

struct NumWork {
    uint8_t* smoothed;
    uint8_t* sample;
    uint8_t* codes;
};

constexpr size_t kNumWorkSize = sizeof(NumWork) + 2 * kBordered * kBordered + kNumCodes * kNumCodes;
static_assert(kNumWorkSize == 12185);

} // namespace

int OFE_featureExtractionNumrecogMemorySize() { return int(kNumWorkSize); }

int OFE_featureExtractionNumrecog(const uint8_t* top, int row_bytes, int height, int x, int width, int16_t* out,
                                  void* work) {
    if (!top || !out || !work) return -1;
    if (width > kFeatureMaxSide || height > kFeatureMaxSide) return -1;
    if (width <= 4 && height <= 4) return -1;
    if (width <= 0 || height <= 0) return -1;
    auto* base = static_cast<uint8_t*>(work);
    NumWork w;
    w.smoothed = base + sizeof(NumWork);
    w.sample = w.smoothed + kBordered * kBordered;
    w.codes = w.sample + kBordered * kBordered;
    std::memcpy(base, &w, sizeof w);
    std::memset(w.smoothed, 0, kNumWorkSize - sizeof(NumWork));

    for (int i = 0; i < kNumGrid; ++i) {
        const int row = ((i + 1) * height * 1057) >> 16;
        const uint8_t* line = top + size_t(row) * size_t(row_bytes);
        for (int j = 0; j < kNumGrid; ++j) {
            const int bit = x + (((j + 1) * width * 1057) >> 16);
            if (line[bit >> 3] & (0x80 >> (bit & 7))) w.sample[(i + 1) * kBordered + j + 1] = 1;
        }
    }
    for (int i = 1; i <= kNumGrid; ++i)
        for (int j = 1; j <= kNumGrid; ++j) {
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) n += w.sample[(i + dy) * kBordered + j + dx];
            w.smoothed[i * kBordered + j] = n >= 5;
        }
    for (int r = 0; r < kNumCodes; ++r)
        for (int c = 0; c < kNumCodes; ++c) {
            const uint8_t* s = w.smoothed + r * kBordered + c;
            const int pattern = s[1] | (s[0] << 1) | (s[kBordered + 1] << 2) | (s[kBordered] << 3);
            w.codes[r * kNumCodes + c] = kDirectionCode[pattern];
        }
    uint8_t counts[kNumZones][kNumZones][5] = {};
    for (int r = 0; r < kNumCodes; ++r)
        for (int c = 0; c < kNumCodes; ++c)
            ++counts[r / kZoneSide][c / kZoneSide][w.codes[r * kNumCodes + c]];
    for (int code = 1; code <= 4; ++code)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                int64_t sum = 0;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx) {
                        const int zr = 2 * r - 2 + dy, zc = 2 * c - 2 + dx;
                        if (zr < 0 || zr >= kNumZones || zc < 0 || zc >= kNumZones) continue;
                        sum += int64_t(kKernel[dy][dx]) * counts[zr][zc][code];
                    }
                const int64_t v = sum >> 6;
                out[(code - 1) * 16 + r * 4 + c] = int16_t(v > 32767 ? 32767 : v);
            }
    return 0;
}
