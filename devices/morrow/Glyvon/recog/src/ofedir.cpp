// Directional features: 2x2 edge patterns counted in zones, blurred onto an N x N grid.
#include <cmath>
#include <cstring>

#include "GlyvonFeature.h"

namespace {

// Zones that get one extra window position, first to last, for N = 4..7.
constexpr int kRemainder4[] = {3, 4, 2, 5, 1, 6};
constexpr int kRemainder5[] = {4, 5, 3, 6, 2, 7, 1, 8};
constexpr int kRemainder6[] = {5, 6, 4, 7, 3, 8, 2, 9, 1, 10};
constexpr int kRemainder7[] = {6, 7, 5, 8, 4, 9, 3, 10, 2, 11, 1, 12};
constexpr int kMaxZones = 13;

const int* remainderOrder(int n) {
    switch (n) {
    case 4: return kRemainder4;
    case 5: return kRemainder5;
    case 6: return kRemainder6;
    default: return kRemainder7;
    }
}

// Direction of each 2x2 pattern (1 top-left, 2 bottom-left, 4 top-right, 8 bottom-right), -1 not counted.
constexpr int8_t kPatternDirection[16] = {-1, -1, -1, 2, -1, 0, 1, 1, -1, 3, 0, 3, 2, 3, 1, -1};

constexpr int kGauss5[5][5] = {
    {0, 1, 2, 1, 0}, {1, 6, 11, 6, 1}, {2, 11, 19, 11, 2}, {1, 6, 11, 6, 1}, {0, 1, 2, 1, 0}};

// Zone index of every window position along one axis.
void zoneMap(int positions, int zones, const int* order, uint8_t* map) {
    int size[kMaxZones];
    for (int z = 0; z < zones; ++z) size[z] = positions / zones;
    for (int i = 0; i < positions % zones; ++i) ++size[order[i]];
    int p = 0;
    for (int z = 0; z < zones; ++z)
        for (int k = 0; k < size[z]; ++k) map[p++] = uint8_t(z);
}

int directional(const uint8_t* top, int row_bytes, int height, int x, int width, int16_t* out, void* work,
                int n, int kernel) {
    if (width < 1 || height < 1 || width > kFeatureMaxSide || height > kFeatureMaxSide || !top || !out ||
        !work || x < 0 || row_bytes < 1)
        return -1;
    int w = width, h = height, pad_x = 0, pad_y = 0;
    int ratio = h * 100 / w;
    if (ratio <= 39)
        pad_y = (2 * w - 5 * h) / 10;
    else if (ratio >= 251)
        pad_x = (2 * h - 5 * w) / 10;
    int wp = w + 2 * pad_x, hp = h + 2 * pad_y;
    int stride = wp + 2;
    auto* image = static_cast<uint8_t*>(work);
    std::memset(image, 0, size_t(stride) * size_t(hp + 2));
    for (int r = 0; r < h; ++r) {
        const uint8_t* row = top + size_t(r) * size_t(row_bytes);
        uint8_t* dst = image + size_t(r + 1 + pad_y) * size_t(stride) + 1 + pad_x;
        for (int c = 0; c < w; ++c) {
            const int bit = x + c;
            dst[c] = uint8_t(((row[bit >> 3] >> (7 - (bit & 7))) & 1) << 3);
        }
    }

    const int zones = 2 * n - 1;
    uint8_t col_zone[kFeatureMaxSide + 1], row_zone[kFeatureMaxSide + 1];
    zoneMap(wp + 1, zones, remainderOrder(n), col_zone);
    zoneMap(hp + 1, zones, remainderOrder(n), row_zone);
    // Counts with a border of two empty zones, so that the blur reads no bound.
    constexpr int kBorder = 2, kPadded = kMaxZones + 2 * kBorder;
    uint16_t counts[4][kPadded][kPadded] = {};
    for (int r = 0; r <= hp; ++r) {
        const uint8_t* a = image + size_t(r) * size_t(stride);
        const uint8_t* b = a + stride;
        const int zr = row_zone[r] + kBorder;
        for (int c = 0; c <= wp; ++c) {
            const int pattern = (a[c] >> 3) | (b[c] >> 2) | ((a[c + 1] >> 1) & 4) | (b[c + 1] & 8);
            const int t = kPatternDirection[pattern];
            if (t >= 0) ++counts[t][zr][col_zone[c] + kBorder];
        }
    }

    int fw = 3968 / wp, fh = 3968 / hp;
    int fd = int(std::sqrt(double(fw) * double(fh)));
    if (kernel == 5) {
        fw /= 10;
        fh /= 10;
        fd /= 10;
    }
    const int factor[4] = {fw, fd, fh, fd};
    auto blur = [&]<int Side>(const int (&gauss)[Side][Side]) {
        constexpr int half = Side / 2;
        for (int t = 0; t < 4; ++t)
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    uint32_t sum = 0;
                    for (int dr = -half; dr <= half; ++dr)
                        for (int dc = -half; dc <= half; ++dc)
                            sum += uint32_t(gauss[dr + half][dc + half]) *
                                   counts[t][2 * r + dr + kBorder][2 * c + dc + kBorder];
                    auto value = uint16_t(sum);
                    out[t * n * n + r * n + c] = int16_t(uint16_t(uint32_t(value) * uint32_t(factor[t])));
                }
    };
    if (kernel == 3) {
        // The 3 x 3 kernel is [1 2 1] across times [1 2 1] down: the same integer sums in two passes.
        for (int t = 0; t < 4; ++t)
            for (int r = 0; r < n; ++r) {
                uint32_t across[3][kMaxZones];
                for (int dr = 0; dr < 3; ++dr) {
                    const uint16_t* line = counts[t][2 * r + dr - 1 + kBorder] + kBorder;
                    for (int c = 0; c < n; ++c)
                        across[dr][c] = uint32_t(line[2 * c - 1]) + 2 * uint32_t(line[2 * c]) + uint32_t(line[2 * c + 1]);
                }
                for (int c = 0; c < n; ++c) {
                    const auto value = uint16_t(across[0][c] + 2 * across[1][c] + across[2][c]);
                    out[t * n * n + r * n + c] = int16_t(uint16_t(uint32_t(value) * uint32_t(factor[t])));
                }
            }
    } else
        blur(kGauss5);
    return 0;
}

} // namespace

#define GLYVON_DIRECTIONAL(k, n)                                                                            \
    int OFE_featureExtraction##k##x##k##Gauss##n##x##n(const uint8_t* top, int row_bytes, int height, int x, \
                                                       int width, int16_t* out, void* work) {               \
        return directional(top, row_bytes, height, x, width, out, work, n, k);                              \
    }                                                                                                       \
    int OFE_featureExtraction##k##x##k##Gauss##n##x##n##MemorySize() { return kDirectionalWorkSize; }
GLYVON_DIRECTIONAL(3, 4)
GLYVON_DIRECTIONAL(3, 5)
GLYVON_DIRECTIONAL(3, 6)
GLYVON_DIRECTIONAL(3, 7)
GLYVON_DIRECTIONAL(5, 4)
GLYVON_DIRECTIONAL(5, 5)
GLYVON_DIRECTIONAL(5, 6)
GLYVON_DIRECTIONAL(5, 7)
#undef GLYVON_DIRECTIONAL

FeatureExtractor OFE_getFeatureExtractionFunction(int type, int columns, int rows, int directions, int,
                                                  int* work_size) {
    if (!work_size) return nullptr;
    static const FeatureExtractor k3[] = {OFE_featureExtraction3x3Gauss4x4, OFE_featureExtraction3x3Gauss5x5,
                                          OFE_featureExtraction3x3Gauss6x6, OFE_featureExtraction3x3Gauss7x7};
    static const FeatureExtractor k5[] = {OFE_featureExtraction5x5Gauss4x4, OFE_featureExtraction5x5Gauss5x5,
                                          OFE_featureExtraction5x5Gauss6x6, OFE_featureExtraction5x5Gauss7x7};
    if ((type == 0 || type == 1) && columns == rows && columns >= 4 && columns <= 7 && directions == 4) {
        *work_size = kDirectionalWorkSize;
        return (type == 0 ? k3 : k5)[columns - 4];
    }
    if (type == 2 && columns == 6 && rows == 6 && directions == 16) {
        *work_size = OFE_featureExtractionMqdfMemorySize();
        return OFE_featureExtractionMqdf;
    }
    if (type == 3 && columns == 4 && rows == 4 && directions == 4) {
        *work_size = OFE_featureExtractionNumrecogMemorySize();
        return OFE_featureExtractionNumrecog;
    }
    return nullptr;
}
