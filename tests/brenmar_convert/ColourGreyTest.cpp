// Colour records to grey, four-bit and bitonal records, and the stretching and clipping of grey
// levels; libjpeg-turbo's luminance plane is the oracle of the grey weights.
#include "ConvertTestSupport.h"

#include <turbojpeg.h>

namespace brenmar::converttest {
namespace {

class ColourGreyTest : public ConvertTest {};

Bytes Colour(const std::vector<std::array<uint8_t, 3>>& pixels, int width, int height) {
    Bytes b = Record(width, height, 24, 200);
    for (size_t i = 0; i < pixels.size(); ++i)
        std::memcpy(b.data() + 8 + 3 * i, pixels[i].data(), 3);
    return b;
}

TEST_F(ColourGreyTest, PrimariesTakeTheLumaWeights) {
    const Bytes colour = Colour({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}}, 5, 1);
    Bytes grey = Record(5, 1, 8, 0);
    ASSERT_EQ(ConvertRGBToGray(Head(colour), Head(grey), 8, 0), 1);
    EXPECT_EQ(Bytes(grey.begin() + 8, grey.end()), (Bytes{76, 150, 29, 255, 0}));
    EXPECT_EQ(Head(grey)->resolution, 200);
    EXPECT_EQ(Head(grey)->bitsPerPixel, 8);
}

TEST_F(ColourGreyTest, GreyEqualsTheLuminancePlaneOfLibjpegTurbo) {
    const int w = 64, h = 48;
    Bytes colour = Record(w, h, 24, 200);
    std::mt19937 rng(11);
    for (size_t i = 8; i < colour.size(); ++i)
        colour[i] = static_cast<uint8_t>(rng());
    Bytes grey = Record(w, h, 8, 200);
    ASSERT_EQ(ConvertRGBToGray(Head(colour), Head(grey), 8, 0), 1);

    tjhandle tj = tjInitCompress();
    ASSERT_NE(tj, nullptr);
    Bytes y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w) * h), v(static_cast<size_t>(w) * h);
    unsigned char* planes[3] = {y.data(), u.data(), v.data()};
    int strides[3] = {w, w, w};
    ASSERT_EQ(tjEncodeYUVPlanes(tj, colour.data() + 8, w, 3 * w, h, TJPF_RGB, planes, strides, TJSAMP_444, 0), 0);
    tjDestroy(tj);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), grey.begin() + 8));
}

TEST_F(ColourGreyTest, FourAndOneBitRowsFillTheirLastByteFromTheTop) {
    // Ten pixels to one bit: two bytes, pixels 9 and 10 in the second byte's upper bits.
    std::vector<std::array<uint8_t, 3>> row;
    for (int i = 0; i < 10; ++i)
        row.push_back(i % 2 == 0 || i >= 8 ? std::array<uint8_t, 3>{10, 10, 10} : std::array<uint8_t, 3>{240, 240, 240});
    const Bytes ten = Colour(row, 10, 1);
    Bytes bits = Record(10, 1, 1, 0);
    ASSERT_EQ(ConvertRGBToGray(Head(ten), Head(bits), 1, 128), 1);
    EXPECT_EQ(bits[8], 0xAA);
    EXPECT_EQ(bits[9], 0xC0);

    // Five pixels to four bits: three bytes, the third's low nibble 0.
    const Bytes five = Colour({{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {64, 64, 64}}, 5, 1);
    Bytes four = Record(5, 1, 4, 0, 1);
    four[11] = 0xFF; // the byte after the row stays
    ASSERT_EQ(ConvertRGBToGray(Head(five), Head(four), 4, 0), 1);
    EXPECT_EQ(four[8], 0xF0);
    EXPECT_EQ(four[9], 0x8F);
    EXPECT_EQ(four[10], 0x40);
    EXPECT_EQ(four[11], 0xFF);
}

TEST_F(ColourGreyTest, ConvertingInPlaceGivesTheRowsOfASeparateTarget) {
    // The colour record as its own target: every depth gives the bytes a separate record gets.
    std::mt19937 rng(17);
    for (const int bits : {8, 4, 1})
        for (const auto& [width, height] : {std::pair{1, 3}, std::pair{5, 2}, std::pair{10, 1}, std::pair{37, 4}}) {
            Bytes colour = Record(width, height, 24, 200);
            for (size_t i = 8; i < colour.size(); ++i)
                colour[i] = static_cast<uint8_t>(rng());
            Bytes separate = Record(width, height, bits, 0);
            ASSERT_EQ(ConvertRGBToGray(Head(colour), Head(separate), bits, 128), 1);
            ASSERT_EQ(ConvertRGBToGray(Head(colour), Head(colour), bits, 128), 1);
            EXPECT_TRUE(std::equal(separate.begin(), separate.end(), colour.begin()))
                << bits << " bits, " << width << "×" << height;
        }
}

TEST_F(ColourGreyTest, RefusedSourcesAndDepths) {
    Bytes grey = Record(4, 1, 8, 200);
    Bytes out = Record(4, 1, 8, 0);
    EXPECT_EQ(ConvertRGBToGray(Head(grey), Head(out), 8, 0), -102);
    const Bytes colour = Colour({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 4, 1);
    EXPECT_EQ(ConvertRGBToGray(Head(colour), Head(out), 2, 0), -102);
    EXPECT_EQ(Head(out)->bitsPerPixel, 2); // the header was written first
    EXPECT_EQ(KELDGraySaturate(Head(const_cast<Bytes&>(colour)), 40, 200, 1, 0), -552);
}

TEST_F(ColourGreyTest, SaturationStretchesAndClipsByLevel) {
    struct Case {
        int low, high;
        unsigned stretch;
        int bits;
        Bytes in, out;
    };
    const Case cases[] = {
        // 40 to 0, 120 to 128, 200 and above to 255.
        {40, 200, 1, 8, {40, 120, 200, 230, 20}, {0, 128, 255, 255, 0}},
        // 150 clamped to 128, 100 raised to 128, then 112 and 144.
        {150, 100, 1, 8, {112, 128, 144}, {0, 128, 255}},
        // Clip only: at or below low black, at or above high white, the rest kept.
        {40, 200, 0, 8, {40, 41, 199, 200}, {0, 41, 199, 255}},
        // Four bits, each nibble on its own level (a low limit above 128 works as 128).
        {160, 240, 0, 4, {0xF8, 0x8F, 0xF9}, {0xF0, 0x0F, 0xF9}},
    };
    for (const Case& c : cases) {
        const int width = c.bits == 8 ? static_cast<int>(c.in.size()) : 2 * static_cast<int>(c.in.size());
        Bytes image = Record(width, 1, c.bits, 200);
        std::copy(c.in.begin(), c.in.end(), image.begin() + 8);
        ASSERT_EQ(KELDGraySaturate(Head(image), c.low, c.high, c.stretch, 0), 1);
        EXPECT_EQ(Bytes(image.begin() + 8, image.end()), c.out) << c.low << " " << c.high;
    }
}

TEST_F(ColourGreyTest, SaturationFromTheHistogramTakesTheArgumentsAsOffsets) {
    // A third each at 20, 120 and 230: the thirty-second is reached in bin 1 from below (two bins
    // added, low = 32 + 0) and in bin 14 from above (high = 16·13 + 0).
    Bytes image = Record(64, 4, 8, 200);
    const uint8_t levels[3] = {20, 120, 230};
    for (size_t i = 8; i < image.size(); ++i)
        image[i] = levels[i % 3];
    ASSERT_EQ(KELDGraySaturate(Head(image), 0, 0, 1, 1), 1);
    for (size_t i = 8; i < 11; ++i) {
        const int expected = levels[i % 3] == 20 ? 0 : levels[i % 3] == 230 ? 255 : (120 - 32) * 256 / (208 - 32);
        EXPECT_EQ(image[i], expected);
    }
}

} // namespace
} // namespace brenmar::converttest
