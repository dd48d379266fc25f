// The grey encoder's two-block AVX2 stages against its portable ones, inside the library's
// objects: the same streams from seeded scenes, noise and full-swing patterns.
#include "JpegEnc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& pixels, int width, int height, int quality, int korvi) {
    static Bytes ramp = [] {
        Bytes g;
        for (int v = 0; v < 256; ++v)
            g.insert(g.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
        return g;
    }();
    Bytes out(pixels.size() * 2 + 65536);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = int64_t(out.size());
    std::memcpy(r.szFormat, "JPEGG", 6);
    r.wWidth = uint16_t(width);
    r.wHeight = uint16_t(height);
    r.wBitsPerPixel = 8;
    r.pbPalette = ramp.data();
    r.wQuality = uint16_t(quality);
    r.wKorviLayout = uint16_t(korvi);
    EXPECT_EQ(funcInitComp(&r), 0);
    for (int y = 0; y < height; y += 11)
        EXPECT_EQ(r.pfnWriteLines(0, y, width, std::min(y + 11, height), pixels.data() + size_t(y) * width, &r), 0);
    EXPECT_EQ(funcExitComp(&r), 0);
    out.resize(size_t(r.lPosition));
    return out;
}

// Kinds of picture: 0 paper with strokes, 1 uniform noise, 2 a 0/255 checkerboard of 1-pixel cells,
// 3 0/255 stripes one block wide, 4 flat black, 5 flat white.
Bytes Picture(int kind, int width, int height, uint32_t seed) {
    Bytes p(size_t(width) * height);
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            int v = 0;
            switch (kind) {
            case 0: v = (y / 5) % 4 == 1 && (x / 3) % 6 < 4 ? 30 + int(s % 25) : 215 + int(s % 21); break;
            case 1: v = int(s & 0xFF); break;
            case 2: v = (x + y) & 1 ? 255 : 0; break;
            case 3: v = (x / 8 + y / 8) & 1 ? 255 : 0; break;
            case 4: v = 0; break;
            default: v = 255; break;
            }
            p[size_t(y) * width + x] = uint8_t(v);
        }
    return p;
}

class WideStages : public ::testing::Test {
protected:
    void TearDown() override { brm::jpeg::SetWideStages(true); }
};

TEST_F(WideStages, GreyStreamsEqualThePortableStages) {
    if (!brm::jpeg::HasAvx2())
        GTEST_SKIP() << "no AVX2";
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1, 1}, {8, 8}, {9, 8}, {16, 16}, {17, 15}, {23, 41}, {333, 217}, {850, 400}, {1699, 97}};
    uint32_t seed = 1;
    for (const Size& size : sizes)
        for (int kind = 0; kind < 6; ++kind)
            for (const int quality : {5, 50, 75, 95})
                for (const int korvi : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " kind " << kind << " q"
                                                    << quality << " korvi " << korvi);
                    const Bytes pixels = Picture(kind, size.width, size.height, ++seed);
                    brm::jpeg::SetWideStages(true);
                    ASSERT_TRUE(brm::jpeg::WideStages());
                    const Bytes wide = Encode(pixels, size.width, size.height, quality, korvi);
                    brm::jpeg::SetWideStages(false);
                    const Bytes portable = Encode(pixels, size.width, size.height, quality, korvi);
                    ASSERT_GT(wide.size(), 100u);
                    ASSERT_TRUE(wide == portable);
                }
}

} // namespace
