// The shading step and its references: the gain rule, the platen colour, the correction rules of
// every depth and order, references shorter than the page, and the vector forms against the plain.
#include "PixvoKorrin/Shading.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using namespace light_test;

namespace {

// A shading step with the given gains and black levels.
void prepare(CShading& step, const CImg& white, const CImg& black) {
    tagSHADINGINFO record;
    record.ulSize = sizeof record;
    record.white = white;
    record.black = black;
    CImg none;
    ASSERT_EQ(step.setInfo(none, &record), 0);
}

class VectorSetting : public ::testing::Test {
protected:
    void TearDown() override { CShading::setVector(true); }
};

} // namespace

TEST(ShadingReferenceData, GainRule) {
    EXPECT_EQ(ShadingReference::gain(3845, 240), 65535);
    EXPECT_EQ(ShadingReference::gain(3845, 241), 65349);
    EXPECT_EQ(ShadingReference::gain(4020, 251), 65535);
    EXPECT_EQ(ShadingReference::gain(4020, 252), 4020 * 4096 / 252);
    EXPECT_EQ(ShadingReference::gain(4030, 0), 65535);
    std::vector<uint16_t> line = {240, 252, 252, 241, 251, 100};
    ShadingReference::makeWhiteDataLineColor(line.data(), 2, 3845, 4020, 4025);
    EXPECT_EQ(line, (std::vector<uint16_t>{65535, 4020 * 4096 / 252, 4025 * 4096 / 252, 65349, 65535, 65535}));
    std::vector<uint16_t> off = {1000, 2000};
    ShadingReference::makeWhiteDataLine(off.data(), 2, 0);
    EXPECT_EQ(off, (std::vector<uint16_t>{0, 0}));
}

TEST(ShadingReferenceData, GainsBlackLevelsAndPlatenColour) {
    CShading step;
    CImg white = image<uint16_t>(3, 1, 1, PIXEL_ORDER, {3000, 3100, 100});
    CImg black = image<uint16_t>(3, 1, 1, PIXEL_ORDER, {160, 170, 100});
    CImg copy = white;
    CImg unused;
    ASSERT_EQ(step.makeShadingData(white, black, copy, unused), 0);
    // A white word equal to its black word has no difference: gain 65535.
    const std::vector<uint16_t> gains = {uint16_t(4030 * 4096 / 2840), uint16_t(4030 * 4096 / 2930), 65535};
    EXPECT_EQ(words(white), gains);
    EXPECT_EQ(words(black), (std::vector<uint16_t>{10, 10, 6}));
    const uint32_t g = (gains[0] + gains[1] + gains[2]) / 3, b = 26 / 3, w = (3000 + 3100 + 100) / 3;
    const int32_t expected = std::clamp<int32_t>((int32_t(w / 16 % 256) - int32_t(b)) * int32_t(g) / 4096, 0, 255);
    EXPECT_FALSE(step.platen().bColor);
    EXPECT_EQ(step.platen().usGray, expected);
}

TEST(ShadingReferenceData, PlatenBelowBlackIsZeroAndColourPlatenPerColour) {
    tagSHADING_AVARAGE gain, black, white, platen;
    gain.usGray = 5000;
    black.usGray = 20;
    white.usGray = 300; // 300 / 16 = 18, below the black level
    ASSERT_EQ(ShadingReference::calcPlatenColor(gain, black, white, platen), 0);
    EXPECT_EQ(platen.usGray, 0);
    gain.bColor = black.bColor = white.bColor = 1;
    for (int c = 0; c < 3; ++c) {
        gain.usColor[c] = 5400;
        black.usColor[c] = uint16_t(c);
        white.usColor[c] = 2912;
    }
    ASSERT_EQ(ShadingReference::calcPlatenColor(gain, black, white, platen), 0);
    EXPECT_EQ(platen.usColor[0], 182 * 5400 / 4096);
    EXPECT_EQ(platen.usColor[2], 180 * 5400 / 4096);
    black.bColor = 0;
    EXPECT_EQ(ShadingReference::calcPlatenColor(gain, black, white, platen), 2);
}

// Levels at the far ends of their words: the product of a difference below zero and a large gain
// leaves 32 bits, and must still give level 0 (or 255 above), never a wrapped value.
TEST(ShadingReferenceData, PlatenLevelsOfExtremeAveragesStayInTheirRange) {
    struct Case {
        uint16_t white, black, gain, level;
    } cases[] = {
        {0, 65535, 65535, 0},
        {255 * 16, 40000, 60000, 0},
        {255 * 16, 4095, 65535, 0},
        {255 * 16, 0, 65535, 255},
        {100 * 16, 36, 4096, 64},
    };
    for (const Case& c : cases) {
        tagSHADING_AVARAGE gain, black, white, platen;
        gain.usGray = c.gain;
        black.usGray = c.black;
        white.usGray = c.white;
        ASSERT_EQ(ShadingReference::calcPlatenColor(gain, black, white, platen), 0);
        EXPECT_EQ(platen.usGray, c.level) << c.white << " " << c.black << " " << c.gain;
        gain.bColor = black.bColor = white.bColor = 1;
        for (int k = 0; k < 3; ++k) {
            gain.usColor[k] = c.gain;
            black.usColor[k] = c.black;
            white.usColor[k] = c.white;
        }
        ASSERT_EQ(ShadingReference::calcPlatenColor(gain, black, white, platen), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(platen.usColor[k], c.level) << c.white << " " << c.black << " " << c.gain << " colour " << k;
    }
}

// References of unequal size, or not one 16-bit line, are refused before anything changes.
TEST(ShadingReferenceData, RefusesMismatchedReferences) {
    CShading step;
    CImg unused;
    CImg white = image<uint16_t>(3, 1, 1, PIXEL_ORDER, {3000, 3000, 3000});
    CImg shorter = image<uint16_t>(2, 1, 1, PIXEL_ORDER, {100, 100});
    CImg copy = white;
    EXPECT_EQ(step.makeShadingData(white, shorter, copy, unused), 2);
    EXPECT_EQ(words(white), (std::vector<uint16_t>{3000, 3000, 3000}));
    CImg eight = image<uint8_t>(3, 1, 1, PIXEL_ORDER, {1, 2, 3});
    EXPECT_EQ(step.makeShadingData(eight, eight, copy, unused), 2);
    CImg two = image<uint16_t>(3, 2, 1, PIXEL_ORDER, std::vector<uint16_t>(6, 100));
    EXPECT_EQ(step.makeShadingData(two, two, copy, unused), 2);
    EXPECT_EQ(step.makeShadingData(unused, unused, copy, unused), 2);
}

TEST(ShadingReferenceData, ColourReferencesInLineOrderUsePerPlaneTargets) {
    CShading step;
    CImg unused;
    CImg white = image<uint16_t>(2, 1, 3, PLANE_ORDER, {2000, 2000, 2000, 2000, 2000, 2000});
    CImg black = image<uint16_t>(2, 1, 3, PLANE_ORDER, {0, 0, 0, 0, 0, 0});
    CImg copy = white;
    ASSERT_EQ(step.makeShadingData(white, black, copy, unused), 0);
    EXPECT_EQ(words(white), (std::vector<uint16_t>{3845 * 4096 / 2000, 3845 * 4096 / 2000, 4020 * 4096 / 2000,
                                                   4020 * 4096 / 2000, 4025 * 4096 / 2000, 4025 * 4096 / 2000}));
    EXPECT_TRUE(step.platen().bColor);
    EXPECT_EQ(step.platen().usColor[0], 125 * (3845 * 4096 / 2000) / 4096);
}

TEST(ShadingStep, RecordAndCorrectionRules) {
    CShading step;
    CImg none;
    EXPECT_EQ(step.setInfo(none, nullptr), 2);
    unsigned long wrong[29] = {231};
    EXPECT_EQ(step.setInfo(none, wrong), 2);
    EXPECT_EQ(step.getName(), std::string("Shading"));
    // Gains 0, 4096 (x 1), 65535; black 10.
    prepare(step, image<uint16_t>(4, 1, 1, PIXEL_ORDER, {0, 4096, 65535, 4096}),
            image<uint16_t>(4, 1, 1, PIXEL_ORDER, {10, 10, 10, 10}));
    CImg gray8 = image<uint8_t>(4, 1, 1, PIXEL_ORDER, {200, 200, 255, 5});
    ASSERT_EQ(step.IP(gray8), 0);
    EXPECT_EQ(bytes(gray8), (std::vector<uint8_t>{0, 190, 255, 0}));
    CImg gray16 = image<uint16_t>(4, 1, 1, PIXEL_ORDER, {3000, 3000, 3000, 5});
    ASSERT_EQ(step.IP(gray16), 0);
    EXPECT_EQ(gray16.getBps(), 8);
    EXPECT_EQ(bytes(gray16), (std::vector<uint8_t>{0, uint8_t(4096 * 2990 >> 16), 255, 0}));
    // A page wider than the references: the pixels beyond them are 0.
    CImg wide = image<uint8_t>(6, 1, 1, PIXEL_ORDER, {200, 200, 200, 200, 200, 200});
    ASSERT_EQ(step.IP(wide), 0);
    EXPECT_EQ(bytes(wide), (std::vector<uint8_t>{0, 190, 255, 190, 0, 0}));
}

TEST(ShadingStep, OnlyEightBitGreyPagesNeedSixteenBitReferences) {
    // References whose bytes hold the little-endian words 4096, 4096 and 10, 10, described as 8-bit.
    CShading step;
    prepare(step, image<uint8_t>(4, 1, 1, PIXEL_ORDER, {0x00, 0x10, 0x00, 0x10}),
            image<uint8_t>(4, 1, 1, PIXEL_ORDER, {10, 0, 10, 0}));
    CImg gray8 = image<uint8_t>(2, 1, 1, PIXEL_ORDER, {200, 200});
    EXPECT_EQ(step.IP(gray8), 2);
    EXPECT_EQ(gray8.getBps(), 8);
    EXPECT_EQ(bytes(gray8), (std::vector<uint8_t>{200, 200}));
    // Sixteen-bit pages read the references as words whatever their description.
    CImg gray16 = image<uint16_t>(2, 1, 1, PIXEL_ORDER, {3000, 5});
    ASSERT_EQ(step.IP(gray16), 0);
    EXPECT_EQ(bytes(gray16), (std::vector<uint8_t>{uint8_t(4096 * 2990 >> 16), 0}));
    CShading colour;
    prepare(colour, image<uint8_t>(6, 1, 1, PIXEL_ORDER, {0x00, 0x10, 0x00, 0x20, 0x00, 0x08}),
            image<uint8_t>(6, 1, 1, PIXEL_ORDER, {10, 0, 20, 0, 30, 0}));
    CImg pixels16 = image<uint16_t>(1, 1, 3, PIXEL_ORDER, {1010, 1020, 1030});
    ASSERT_EQ(colour.IP(pixels16), 0);
    EXPECT_EQ(bytes(pixels16), (std::vector<uint8_t>{uint8_t(4096 * 1000 >> 16), uint8_t(8192 * 1000 >> 16),
                                                     uint8_t(2048 * 1000 >> 16)}));
}

TEST(ShadingStep, WithoutReferences) {
    CShading step;
    CImg page = image<uint16_t>(3, 1, 1, PIXEL_ORDER, {4095, 0, 5000});
    ASSERT_EQ(step.IP(page), 0);
    EXPECT_EQ(page.getBps(), 8);
    EXPECT_EQ(bytes(page), (std::vector<uint8_t>{255, 0, 255}));
    CImg eight = image<uint8_t>(3, 1, 1, PIXEL_ORDER, {1, 2, 3});
    EXPECT_EQ(step.IP(eight), 2);
}

// Without references every layout of 16-bit page is widened from 12 bits and packed to the upper
// bytes in its own order, lines read by the page's own line length (here with two spare words).
TEST(ShadingStep, WithoutReferencesEveryLayoutIsWidenedAndPackedInItsOrder) {
    const uint16_t samples[] = {0, 1, 15, 16, 4095, 4096, 2048, 65535, 3000, 100, 4000, 17};
    struct Case {
        const char* what;
        long spp;
        unsigned long order;
    } cases[] = {{"grey", 1, PIXEL_ORDER}, {"colour pixels", 3, PIXEL_ORDER}, {"colour planes", 3, PLANE_ORDER}};
    const long width = 2, height = 2;
    for (const Case& c : cases) {
        const bool planes = c.order == PLANE_ORDER;
        const long words = (planes ? 1 : c.spp) * width, rows = (planes ? 3 : 1) * height;
        CImg page;
        ASSERT_TRUE(page.createImg(0, 0, width, height, 2 * (words + 2), 16, c.spp, c.order, 200, 100)) << c.what;
        std::vector<uint8_t> expected;
        long at = 0;
        for (long y = 0; y < rows; ++y)
            for (long i = 0; i < words + 2; ++i) {
                const uint16_t v = samples[at++ % 12];
                std::memcpy(page.getImage() + y * page.getSync() + 2 * i, &v, 2);
                if (i < words)
                    expected.push_back(uint8_t((v <= 4095 ? v * 16 : 65535) >> 8));
            }
        CShading step;
        ASSERT_EQ(step.IP(page), 0) << c.what;
        EXPECT_EQ(page.getBps(), 8) << c.what;
        EXPECT_EQ(page.getSpp(), c.spp) << c.what;
        EXPECT_EQ(page.getRGBOrder(), c.order) << c.what;
        EXPECT_EQ(page.getSync(), words) << c.what;
        EXPECT_EQ(page.getXResolution(), 200) << c.what;
        EXPECT_EQ(page.getYResolution(), 100) << c.what;
        EXPECT_EQ(bytes(page), expected) << c.what;
    }
}

TEST(ShadingStep, ColourRulesOfEveryDepthAndOrder) {
    CShading line;
    // Line order: gains per plane, one black line for all three.
    prepare(line, image<uint16_t>(2, 1, 3, PLANE_ORDER, {4096, 8192, 2048, 4096, 65535, 0}),
            image<uint16_t>(2, 1, 1, PIXEL_ORDER, {10, 20}));
    CImg planes8 = image<uint8_t>(2, 1, 3, PLANE_ORDER, {110, 120, 110, 120, 110, 120});
    ASSERT_EQ(line.IP(planes8), 0);
    EXPECT_EQ(planes8.getRGBOrder(), PIXEL_ORDER);
    EXPECT_EQ(bytes(planes8), (std::vector<uint8_t>{100, 50, 255, 200, 100, 0}));
    CImg planes16 = image<uint16_t>(2, 1, 3, PLANE_ORDER, {1010, 1020, 1010, 1020, 1010, 1020});
    ASSERT_EQ(line.IP(planes16), 0);
    EXPECT_EQ(bytes(planes16), (std::vector<uint8_t>{uint8_t(4096 * 1000 >> 16), uint8_t(2048 * 1000 >> 16), 255,
                                                     uint8_t(8192 * 1000 >> 16), uint8_t(4096 * 1000 >> 16), 0}));
    CShading pixel;
    prepare(pixel, image<uint16_t>(2, 1, 3, PIXEL_ORDER, {4096, 8192, 2048, 4096, 65535, 0}),
            image<uint16_t>(2, 1, 3, PIXEL_ORDER, {10, 20, 30, 40, 50, 60}));
    CImg pixels8 = image<uint8_t>(2, 1, 3, PIXEL_ORDER, {110, 120, 130, 140, 150, 160});
    ASSERT_EQ(pixel.IP(pixels8), 0);
    EXPECT_EQ(bytes(pixels8), (std::vector<uint8_t>{100, 200, 50, 100, 255, 0}));
    CImg mismatch = image<uint8_t>(2, 1, 3, PLANE_ORDER, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(pixel.IP(mismatch), 2);
}

// Colour references shorter than the page: the samples beyond them come out 0.
TEST(ShadingStep, ColourReferencesShorterThanThePage) {
    CShading line;
    prepare(line, image<uint16_t>(2, 1, 3, PLANE_ORDER, {4096, 4096, 4096, 4096, 4096, 4096}),
            image<uint16_t>(2, 1, 1, PIXEL_ORDER, {0, 0}));
    CImg page = image<uint8_t>(5, 2, 3, PLANE_ORDER, std::vector<uint8_t>(30, 100));
    ASSERT_EQ(line.IP(page), 0);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(page.getImage()[y * page.getSync() + 3 * x + c], x < 2 ? 100 : 0) << x;
    CShading pixel;
    prepare(pixel, image<uint16_t>(1, 1, 3, PIXEL_ORDER, {4096, 4096, 4096}),
            image<uint16_t>(1, 1, 3, PIXEL_ORDER, {0, 0, 0}));
    CImg pixels = image<uint16_t>(3, 1, 3, PIXEL_ORDER, std::vector<uint16_t>(9, 2000));
    ASSERT_EQ(pixel.IP(pixels), 0);
    EXPECT_EQ(bytes(pixels), (std::vector<uint8_t>{2000 * 4096 >> 16, 2000 * 4096 >> 16, 2000 * 4096 >> 16, 0, 0, 0,
                                                    0, 0, 0}));
}

// A 16-bit page whose line length is odd starts every other line at an odd byte: its samples are
// the same as those of the page with one byte more per line, and so is the corrected page.
TEST(ShadingStep, SixteenBitLinesOfAnOddLengthGiveTheBytesOfEvenOnes) {
    struct Case {
        const char* what;
        long spp;
        unsigned long order;
    } cases[] = {{"grey", 1, PIXEL_ORDER}, {"colour pixels", 3, PIXEL_ORDER}, {"colour planes", 3, PLANE_ORDER}};
    const long width = 5, height = 3;
    std::mt19937 random(5);
    for (const Case& c : cases) {
        const bool planes = c.order == PLANE_ORDER;
        const long words = (planes ? 1 : c.spp) * width, rows = (planes ? 3 : 1) * height;
        std::vector<uint16_t> samples(static_cast<size_t>(rows * words));
        for (auto& v : samples)
            v = uint16_t(random() % 4096);
        // The same samples at line lengths of 2 x words + 1 and + 2 bytes.
        CImg page[2];
        for (int even = 0; even < 2; ++even) {
            ASSERT_TRUE(page[even].createImg(0, 0, width, height, 2 * words + 1 + even, 16, c.spp, c.order, 300, 300));
            for (long y = 0; y < rows; ++y)
                std::memcpy(page[even].getImage() + y * page[even].getSync(), &samples[y * words], 2 * words);
        }
        std::vector<uint16_t> gains(static_cast<size_t>(c.spp * width)), levels(static_cast<size_t>(planes ? width : words));
        for (auto& v : gains)
            v = uint16_t(40000 + random() % 20000);
        for (auto& v : levels)
            v = uint16_t(random() % 200);
        const CImg white = image<uint16_t>(width, 1, c.spp, c.order, gains);
        const CImg black = image<uint16_t>(planes ? width : words, 1, 1, PIXEL_ORDER, levels);
        for (bool references : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (references ? ", with references" : ", without references"));
            std::vector<uint8_t> out[2];
            for (int even = 0; even < 2; ++even) {
                CShading step;
                if (references)
                    prepare(step, white, black);
                CImg copy = page[even];
                ASSERT_EQ(step.IP(copy), 0);
                ASSERT_EQ(copy.getBps(), 8);
                out[even] = bytes(copy);
            }
            EXPECT_EQ(out[0], out[1]);
        }
    }
}

TEST_F(VectorSetting, VectorFormsGiveThePlainBytes) {
    std::mt19937 random(7);
    for (long width : {1L, 7L, 8L, 9L, 16L, 17L, 31L, 33L, 1003L}) {
        std::vector<uint8_t> in(3 * width);
        std::vector<uint16_t> w(3 * width), b(width);
        for (auto& v : in)
            v = uint8_t(random());
        for (auto& v : w)
            v = uint16_t(random());
        for (auto& v : b)
            v = uint16_t(random() % 300);
        std::vector<uint8_t> plain(width), vector(width);
        ShadingLine::gray8(in.data(), plain.data(), w.data(), b.data(), width, false);
        ShadingLine::gray8(in.data(), vector.data(), w.data(), b.data(), width, true);
        EXPECT_EQ(plain, vector) << width;
        std::vector<uint16_t> in16(width);
        for (auto& v : in16)
            v = uint16_t(random());
        std::vector<uint8_t> plain16(width), vector16(width);
        ShadingLine::gray16(in16.data(), plain16.data(), w.data(), b.data(), width, false);
        ShadingLine::gray16(in16.data(), vector16.data(), w.data(), b.data(), width, true);
        EXPECT_EQ(plain16, vector16) << width;
        const uint16_t* gains[3] = {w.data(), w.data() + width, w.data() + 2 * width};
        const long limit[3] = {width, width - width / 3, width};
        std::vector<uint8_t> plain3(3 * width, 9), vector3(3 * width, 9);
        ShadingLine::plane8(in.data(), width, plain3.data(), gains, b.data(), limit, false);
        ShadingLine::plane8(in.data(), width, vector3.data(), gains, b.data(), limit, true);
        EXPECT_EQ(plain3, vector3) << width;
        // Through the step with the vector forms off and on.
        CImg white = image<uint16_t>(width, 1, 3, PLANE_ORDER, w);
        CImg black = image<uint16_t>(width, 1, 1, PIXEL_ORDER, b);
        CShading step;
        prepare(step, white, black);
        std::vector<uint8_t> two(6 * width);
        for (auto& v : two)
            v = uint8_t(random());
        CImg first = image<uint8_t>(width, 2, 3, PLANE_ORDER, two);
        CImg second = first;
        CShading::setVector(false);
        ASSERT_EQ(step.IP(first), 0);
        CShading::setVector(true);
        ASSERT_EQ(step.IP(second), 0);
        EXPECT_EQ(bytes(first), bytes(second)) << width;
    }
}

TEST(ShadingStep, PlatenPaintsOutsideTheRectangle) {
    CShading step;
    CImg line = image<uint8_t>(2, 1, 1, PIXEL_ORDER, {90, 110});
    ASSERT_EQ(step.makeShadingData(line), 0);
    EXPECT_EQ(step.platen().usGray, 100);
    CImg page = image<uint8_t>(3, 3, 1, PIXEL_ORDER, std::vector<uint8_t>(9, 7));
    const long rect[4] = {1, 1, 2, 2};
    ASSERT_EQ(step.fixPlatenImage(page, rect), 0);
    EXPECT_EQ(bytes(page), (std::vector<uint8_t>{100, 100, 100, 100, 7, 100, 100, 100, 100}));
    ASSERT_EQ(step.fixPlatenImage(page), 0);
    EXPECT_EQ(bytes(page), std::vector<uint8_t>(9, 100));
    CImg colour = image<uint8_t>(1, 1, 3, PIXEL_ORDER, {1, 2, 3});
    EXPECT_EQ(step.fixPlatenImage(colour), 2);
}

// A colour page in line order becomes a new pixel-order page: its pixels are not kept, those outside
// the rectangle take the platen's colour levels in order and those inside stay 0.
TEST(ShadingStep, PlatenPaintsALineOrderColourPageAsANewPixelOrderPage) {
    CShading step;
    CImg line = image<uint8_t>(2, 1, 3, PIXEL_ORDER, {10, 20, 30, 30, 40, 50});
    ASSERT_EQ(step.makeShadingData(line), 0);
    ASSERT_TRUE(step.platen().bColor);
    EXPECT_EQ(step.platen().usColor[0], 20);
    EXPECT_EQ(step.platen().usColor[1], 30);
    EXPECT_EQ(step.platen().usColor[2], 40);
    CImg page = image<uint8_t>(3, 2, 3, PLANE_ORDER, std::vector<uint8_t>(18, 7));
    const long rect[4] = {1, 0, 2, 1};
    ASSERT_EQ(step.fixPlatenImage(page, rect), 0);
    EXPECT_EQ(page.getRGBOrder(), PIXEL_ORDER);
    EXPECT_EQ(page.getSync(), 9);
    EXPECT_EQ(bytes(page), (std::vector<uint8_t>{20, 30, 40, 0, 0, 0, 20, 30, 40,   // line 0: x = 1 inside
                                                  20, 30, 40, 20, 30, 40, 20, 30, 40})); // line 1 outside
    // A grey page with a colour platen, and a page of samples that are not bytes, are refused.
    CImg grey = image<uint8_t>(2, 1, 1, PIXEL_ORDER, {1, 2});
    EXPECT_EQ(step.fixPlatenImage(grey), 2);
    EXPECT_EQ(bytes(grey), (std::vector<uint8_t>{1, 2}));
    CImg deep = image<uint16_t>(1, 1, 3, PIXEL_ORDER, {1, 2, 3});
    EXPECT_EQ(step.fixPlatenImage(deep), 2);
    EXPECT_EQ(words(deep), (std::vector<uint16_t>{1, 2, 3}));
}

TEST(ShadingReferenceData, NinthFormatRotatesAndMasksTheWordsOfOneLine) {
    struct Case {
        const char* what;
        CImg second, third;
        std::vector<uint16_t> wantSecond, wantThird;
    };
    const std::vector<Case> cases = {
        {"colour line",
         line16({0x0001, 0x2000, 0x1FE0, 0xFFFF, 0x8000, 0x1234}),
         line16({0x0001, 0x0040, 0x0300, 0xFFFF, 0x00C0, 0x1234}),
         {0x0000, 0x0001, 0xFF00, 0xFF01, 0x0000, 0x9100},
         {0x0400, 0x0001, 0x000C, 0xFCFF, 0x0003, 0xD048}},
        // Two lines of grey: only the first line's words are rewritten.
        {"grey, two lines",
         line16({0xFFFF, 0x2000, 0x1234, 0xFFFF}, 1, PIXEL_ORDER, 2),
         line16({0xFFFF, 0x0040, 0x1234, 0xFFFF}, 1, PIXEL_ORDER, 2),
         {0xFF01, 0x0001, 0x1234, 0xFFFF},
         {0xFCFF, 0x0001, 0x1234, 0xFFFF}},
        {"no images", CImg(), CImg(), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CImg first = line16({0x1111, 0x2222, 0x3333});
        CImg firstCopy = first, second = c.second, third = c.third;
        CShading::formatShadingData9(firstCopy, second, third);
        EXPECT_EQ(words(second), c.wantSecond);
        EXPECT_EQ(words(third), c.wantThird);
        EXPECT_EQ(words(firstCopy), words(first));
    }
    // A description wider than its buffer: the words stop where the buffer does.
    CImg narrow = line16({0x2000, 0x2000, 0x2000});
    static_cast<Mrl::tagIMAGEINFO*>(narrow)->lWidth = 1000;
    CImg none;
    CShading::formatShadingData9(none, narrow, none);
    EXPECT_EQ(words(narrow), (std::vector<uint16_t>{1, 1, 1}));
}
