// The gamma and contrast, colour-to-grey and sRGB steps of the chain on small pages.
#include "PixvoKorrin/ColorToGray.h"
#include "PixvoKorrin/GRC.h"
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/SRGBConversion.h"
#include "PixvoKorrin/ToneSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Mrl::Pixvo;

namespace {

CImg page(long width, long height, long spp, unsigned long order = Mrl::PIXEL_ORDER, long sync = 0) {
    CImg image;
    if (sync == 0)
        sync = CImg::calcMinSync(width, 8, spp, order);
    EXPECT_TRUE(image.createImg(0, 0, width, height, sync, 8, spp, order, 300, 200));
    std::mt19937 random(static_cast<unsigned>(width * 131 + height * 7 + spp));
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = static_cast<unsigned char>(random());
    return image;
}

std::vector<unsigned char> bytes(const CImg& image) {
    return {image.getImage(), image.getImage() + image.getImageSize()};
}

tagGRCINFO grcRecord(unsigned char brightness, unsigned char contrast) {
    tagGRCINFO r{};
    r.ulSize = sizeof r;
    r.ucBrightness = brightness;
    r.ucContrast = contrast;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 256; ++i)
            r.ucTables[t][i] = static_cast<unsigned char>(255 - i + t); // the driver's own tables
    return r;
}

} // namespace

TEST(GammaContrastStep, TheContrastIndexFollowsItsTable) {
    // contrast 1-36 -> 1, 37-72 -> 2, 73-109 -> 3, 110-145 -> 4, 146-182 -> 5, 183-218 -> 6, 219-255 -> 7
    const int last[7] = {36, 72, 109, 145, 182, 218, 255};
    int index = 1;
    for (int contrast = 1; contrast <= 255; ++contrast) {
        if (contrast > last[index - 1])
            ++index;
        EXPECT_EQ(CGRC::contrastIndex(static_cast<unsigned char>(contrast)), index) << contrast;
    }
}

TEST(GammaContrastStep, TheRecordGetsTheTablesOfTheModeAndKeepsDriverTablesWithoutBrightnessOrContrast) {
    struct Case {
        long mode;
        bool photo, ed;
        unsigned char a, contrast;
    };
    const Case cases[] = {{COLOR_MODE_GRAY, false, false, 90, 128}, {COLOR_MODE_COLOR, true, false, 200, 20},
                          {COLOR_MODE_BINARY, false, true, 128, 255}, {COLOR_MODE_BINARY, false, false, 40, 150}};
    using B = MRT4::GammaBuilderImp;
    for (const Case& c : cases) {
        CGRC step;
        step.setMode(c.mode, c.photo, c.ed);
        tagGRCINFO r = grcRecord(c.a, c.contrast);
        const tagGRCINFO before = r;
        CImg image = page(4, 2, 1);
        ASSERT_EQ(step.setInfo(image, &r), 0);
        const unsigned char ci = CGRC::contrastIndex(c.contrast);
        unsigned char want[256];
        if (c.mode == COLOR_MODE_GRAY)
            B::buildGrayGamma(want, 256, c.a, ci);
        else if (c.mode == COLOR_MODE_COLOR)
            B::buildColorGamma(want, 256, c.a, ci);
        else if (c.ed)
            B::buildErrorDiffusionGamma(want, 256, c.a, ci);
        else
            B::buildBinGamma(want, 256, c.a, ci);
        if (c.mode == COLOR_MODE_COLOR) {
            EXPECT_EQ(std::memcmp(r.ucTables[0], before.ucTables[0], 256), 0);
            for (int t = 1; t < 4; ++t)
                EXPECT_EQ(std::memcmp(r.ucTables[t], want, 256), 0) << t;
        } else {
            EXPECT_EQ(std::memcmp(r.ucTables[0], want, 256), 0) << c.mode;
            EXPECT_EQ(std::memcmp(r.ucTables[1], before.ucTables[1], 768), 0);
        }
    }
    for (auto [a, contrast] : {std::pair<unsigned char, unsigned char>{0, 100}, {100, 0}, {0, 0}}) {
        CGRC step;
        step.setMode(COLOR_MODE_GRAY, false, false);
        tagGRCINFO r = grcRecord(a, contrast);
        const tagGRCINFO before = r;
        CImg image = page(4, 2, 1);
        ASSERT_EQ(step.setInfo(image, &r), 0);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
}

TEST(GammaContrastStep, ModeKeepsOnlyTheFlagOfItsKind) {
    CGRC step;
    step.setMode(COLOR_MODE_GRAY, true, true);
    EXPECT_TRUE(step.photo());
    EXPECT_FALSE(step.errorDiffusion());
    step.setMode(COLOR_MODE_BINARY, true, true);
    EXPECT_FALSE(step.photo());
    EXPECT_TRUE(step.errorDiffusion());
    step.setMode(COLOR_MODE_COLOR, false, true);
    EXPECT_FALSE(step.photo());
    EXPECT_FALSE(step.errorDiffusion());
}

TEST(GammaContrastStep, OnlyTheWindowOfEachLineIsMapped) {
    tagGRCINFO r = grcRecord(0, 0);
    CImg image = page(200, 5, 1);
    Mrl::tagIMAGEINFO* d = image;
    d->lXpos = 100;
    d->lWidth = 50;
    const auto before = bytes(image);
    ASSERT_EQ(CGRC::GRC(image, r), 0);
    for (long y = 0; y < 5; ++y)
        for (long x = 0; x < 200; ++x) {
            const unsigned char was = before[y * 200 + x];
            EXPECT_EQ(image.getImage()[y * 200 + x], x >= 100 && x < 150 ? r.ucTables[0][was] : was) << x;
        }
    // A large window (mapped two samples at a time) ends on a byte of its own as well.
    CImg large = page(1000, 300, 1);
    d = large;
    d->lXpos = 3;
    d->lWidth = 990;
    const auto l0 = bytes(large);
    ASSERT_EQ(CGRC::GRC(large, r), 0);
    for (long y = 0; y < 300; ++y)
        for (long x = 0; x < 1000; ++x) {
            const unsigned char was = l0[y * 1000 + x];
            ASSERT_EQ(large.getImage()[y * 1000 + x], x >= 3 && x < 993 ? r.ucTables[0][was] : was) << x << " " << y;
        }
    // Colour through tables 1, 2, 3 sample by sample.
    CImg colour = page(7, 3, 3);
    const auto c0 = bytes(colour);
    ASSERT_EQ(CGRC::GRC(colour, r), 0);
    for (size_t i = 0; i < c0.size(); ++i)
        EXPECT_EQ(colour.getImage()[i], r.ucTables[1 + i % 3][c0[i]]);
}

TEST(GammaContrastStep, WindowsOutsideTheLineAndOtherPagesAreRefusedUnchanged) {
    tagGRCINFO r = grcRecord(0, 0);
    struct Case {
        const char* what;
        long spp, xpos, width;
        unsigned long order;
        long result;
    };
    const Case cases[] = {
        {"negative position", 1, -1, 10, Mrl::PIXEL_ORDER, 2},
        {"window past the line", 1, 150, 51, Mrl::PIXEL_ORDER, 2},
        {"colour window past the line", 3, 10, 191, Mrl::PIXEL_ORDER, 2},
        {"huge width", 1, 1, 0x7FFFFFFFFFFFFFFF, Mrl::PIXEL_ORDER, 2},
        {"colour in line order", 3, 0, 200, Mrl::PLANE_ORDER, 1},
        {"window that just fits", 1, 150, 50, Mrl::PIXEL_ORDER, 0},
    };
    for (const Case& c : cases) {
        CImg image = page(200, 4, c.spp, c.order);
        Mrl::tagIMAGEINFO* d = image;
        d->lXpos = c.xpos;
        d->lWidth = c.width;
        const auto before = bytes(image);
        EXPECT_EQ(CGRC::GRC(image, r), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(bytes(image), before) << c.what;
        }
    }
    CImg bilevel;
    bilevel.createImg(16, 2, 1, 1, Mrl::PIXEL_ORDER);
    EXPECT_EQ(CGRC::GRC(bilevel, r), 2);
    CGRC step;
    CImg image = page(4, 2, 1);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    r.ulSize = 1039;
    EXPECT_EQ(step.setInfo(image, &r), 2);
}

TEST(ColourToGreyStep, GreyIsTheWeightedSumOverAThousand) {
    struct Case {
        unsigned char r, g, b, grey;
    };
    const Case cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {0, 0, 0, 0},
                          {1, 1, 1, 1}, {10, 20, 30, 18}};
    for (const Case& c : cases) {
        CImg image;
        image.createImg(1, 1, 8, 3, Mrl::PIXEL_ORDER, 300, 300);
        image.getImage()[0] = c.r;
        image.getImage()[1] = c.g;
        image.getImage()[2] = c.b;
        ASSERT_EQ(CColorToGray::ColorToGray(image), 0);
        EXPECT_EQ(image.getImage()[0], c.grey) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
    // Every pixel of a padded page, its position and resolutions kept, its lines its width long.
    CImg image = page(33, 9, 3, Mrl::PIXEL_ORDER, 112);
    Mrl::tagIMAGEINFO* d = image;
    d->lXpos = 5;
    d->lYpos = 6;
    const auto before = bytes(image);
    ASSERT_EQ(CColorToGray::ColorToGray(image), 0);
    EXPECT_EQ(image.getSpp(), 1);
    EXPECT_EQ(image.getSync(), 33);
    EXPECT_EQ(image.getImageSize(), 33u * 9u);
    EXPECT_EQ(image.getXpos(), 5);
    EXPECT_EQ(image.getYpos(), 6);
    EXPECT_EQ(image.getXResolution(), 300);
    EXPECT_EQ(image.getYResolution(), 200);
    for (long y = 0; y < 9; ++y)
        for (long x = 0; x < 33; ++x) {
            const unsigned char* p = before.data() + y * 112 + 3 * x;
            EXPECT_EQ(image.getImage()[y * 33 + x], (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
        }
}

TEST(ColourToGreyStep, OnlyPixelOrderColourPagesAreTaken) {
    CColorToGray step;
    CImg grey = page(4, 2, 1), lines = page(4, 2, 3, Mrl::PLANE_ORDER), colour = page(4, 2, 3);
    EXPECT_EQ(step.setInfo(grey, nullptr), 2);
    EXPECT_EQ(step.setInfo(colour, nullptr), 0);
    EXPECT_EQ(step.setInfo(lines, nullptr), 0);
    const auto before = bytes(lines);
    EXPECT_EQ(step.IP(lines), 1);
    EXPECT_EQ(bytes(lines), before);
    EXPECT_EQ(step.IP(grey), 2);
    EXPECT_EQ(grey.getSpp(), 1);
}

namespace {

unsigned char srgbReference(const long* m, const unsigned char* s, int i) {
    const long double v =
        std::floor((static_cast<long double>(m[3 * i]) * s[0] + static_cast<long double>(m[3 * i + 1]) * s[1] +
                    static_cast<long double>(m[3 * i + 2]) * s[2] + 512) /
                   1024);
    return v >= 255 ? 255 : v <= 0 ? 0 : static_cast<unsigned char>(v);
}

MRT4::tagSRGBCONVERSIONINFO srgbRecord(int type, std::initializer_list<long> m = {}) {
    MRT4::tagSRGBCONVERSIONINFO r{};
    r.ulSize = sizeof r;
    r.Type = type;
    std::copy(m.begin(), m.end(), r.Matrix);
    return r;
}

} // namespace

TEST(SRGBStep, WhiteAndBlackStayUnderTheFeederMatrix) {
    long m[3][3];
    MRT4::getSRGBMatrixFeeder(m, 0);
    EXPECT_EQ(m[0][0] + m[0][1] + m[0][2], 1022);
    EXPECT_EQ(m[1][0] + m[1][1] + m[1][2], 1022);
    EXPECT_EQ(m[2][0] + m[2][1] + m[2][2], 1023);
    for (int type : {0, 1}) {
        MRT4::CSRGBConversion step;
        auto r = srgbRecord(type);
        CImg image;
        image.createImg(2, 1, 8, 3, Mrl::PIXEL_ORDER);
        std::memset(image.getImage(), 255, 3);
        ASSERT_EQ(step.setInfo(image, &r), 0);
        ASSERT_EQ(step.IP(image), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(image.getImage()[i], 255) << type;
            EXPECT_EQ(image.getImage()[3 + i], 0) << type;
        }
    }
}

TEST(SRGBStep, EveryPixelFollowsItsMatrixWithHalvesRoundedUp) {
    long feeder[3][3], flatbed[3][3];
    MRT4::getSRGBMatrixFeeder(feeder, 0);
    MRT4::getSRGBMatrixFlatbed(flatbed, 0);
    const long big = 1L << 52;
    struct Case {
        const char* what;
        MRT4::tagSRGBCONVERSIONINFO record;
        const long* m;
    };
    const auto own = srgbRecord(2, {512, 0, 0, -1024, 2048, 0, 1, 1, 1});
    const auto huge = srgbRecord(2, {big, -big, 0, -big, big, big, 3, -7, 1L << 40});
    const Case cases[] = {{"feeder", srgbRecord(0), &feeder[0][0]},
                          {"flatbed", srgbRecord(1), &flatbed[0][0]},
                          {"own matrix", own, own.Matrix},
                          {"huge values", huge, huge.Matrix}};
    for (const Case& c : cases) {
        MRT4::CSRGBConversion step;
        CImg image = page(61, 17, 3, Mrl::PIXEL_ORDER, 190);
        auto record = c.record;
        ASSERT_EQ(step.setInfo(image, &record), 0);
        const auto before = bytes(image);
        ASSERT_EQ(step.IP(image), 0);
        for (long y = 0; y < 17; ++y)
            for (long x = 0; x < 61; ++x)
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(image.getImage()[y * 190 + 3 * x + i], srgbReference(c.m, &before[y * 190 + 3 * x], i))
                        << c.what << " " << x << " " << y;
        // The line padding is not touched.
        for (long y = 0; y < 17; ++y)
            EXPECT_EQ(std::memcmp(image.getImage() + y * 190 + 183, before.data() + y * 190 + 183, 7), 0);
    }
    // 0.5 goes up: 512 / 1024 of a level 1 sample.
    const long half[9] = {512, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char pixel[3] = {1, 0, 0};
    MRT4::CSRGBConversion::SRGBConversionLine(pixel, 1, half);
    EXPECT_EQ(pixel[0], 1);
}

TEST(SRGBStep, TheVectorFormGivesThePlainFormsBytes) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        long m[9];
        for (long& v : m) {
            const int kind = static_cast<int>(random() % 4);
            v = kind == 0 ? long(random() % 65536) - 32768 : kind == 1 ? long(random() % 4097) - 2048
                : kind == 2 ? (random() % 2 ? 32767 : -32768) : long(random() % 2049);
        }
        const long width = round < 200 ? round : long(random() % 3000);
        std::vector<unsigned char> a(size_t(3 * width) + 8), b;
        for (auto& v : a)
            v = static_cast<unsigned char>(random() % 4 == 0 ? (random() % 2) * 255 : random());
        b = a;
        MRT4::CSRGBConversion::SRGBConversionLine(a.data(), width, m);
        MRT4::CSRGBConversion::SRGBConversionLinePlain(b.data(), width, m);
        ASSERT_EQ(a, b) << "round " << round << " width " << width;
    }
}

TEST(SRGBStep, PagesOfEveryWidthUpToAThousandMatchThePlainFormLineByLine) {
    // The model matrices and the 16-bit extremes, over odd heights with padded lines: every line as
    // the plain form gives it, the padding untouched.
    long feeder[3][3], flatbed[3][3];
    MRT4::getSRGBMatrixFeeder(feeder, 0);
    MRT4::getSRGBMatrixFlatbed(flatbed, 0);
    const auto extremes = srgbRecord(2, {32767, -32768, 32767, -32768, 32767, -32768, 1, -1, 32767});
    const auto own = srgbRecord(2, {1024, 0, 0, 0, 1024, 0, 0, 0, 1024});
    const std::pair<MRT4::tagSRGBCONVERSIONINFO, const long*> cases[] = {
        {srgbRecord(0), &feeder[0][0]},
        {srgbRecord(1), &flatbed[0][0]},
        {extremes, extremes.Matrix},
        {own, own.Matrix}};
    for (long width = 1; width <= 1000; ++width) {
        const auto& [record, m] = cases[width % 4];
        const long height = 1 + 2 * (width % 3), sync = 3 * width + width % 5;
        CImg image = page(width, height, 3, Mrl::PIXEL_ORDER, sync);
        // A white and a black run: the clamps at both ends.
        std::memset(image.getImage(), 255, size_t(3 * width / 2));
        std::memset(image.getImage() + (height - 1) * sync, 0, size_t(width));
        auto expected = bytes(image);
        for (long y = 0; y < height; ++y)
            MRT4::CSRGBConversion::SRGBConversionLinePlain(expected.data() + y * sync, width, m);
        MRT4::CSRGBConversion step;
        auto r = record;
        ASSERT_EQ(step.setInfo(image, &r), 0);
        ASSERT_EQ(step.IP(image), 0);
        ASSERT_EQ(bytes(image), expected) << "width " << width << " height " << height;
    }
}

TEST(SRGBStep, OtherPagesPassAndAnUnknownTypeIsRefused) {
    MRT4::CSRGBConversion step;
    auto r = srgbRecord(3);
    CImg colour = page(5, 3, 3), grey = page(5, 3, 1), planes = page(5, 3, 3, Mrl::PLANE_ORDER);
    ASSERT_EQ(step.setInfo(colour, &r), 0);
    const auto c = bytes(colour), g = bytes(grey), p = bytes(planes);
    EXPECT_EQ(step.IP(colour), 2);
    EXPECT_EQ(bytes(colour), c);
    EXPECT_EQ(step.IP(grey), 0);
    EXPECT_EQ(bytes(grey), g);
    EXPECT_EQ(step.IP(planes), 0);
    EXPECT_EQ(bytes(planes), p);
    r.ulSize = 80;
    EXPECT_EQ(step.setInfo(colour, &r), 2);
    EXPECT_EQ(step.setInfo(colour, nullptr), 2);
}

TEST(ToneSteps, TheChainMakesTheseStepsByName) {
    for (const char* name : {"GRC", "ColorToGray", "SRGBConversion", "PutImageOnSide"}) {
        std::unique_ptr<CIPBase> step(makeToneStep(name));
        ASSERT_NE(step, nullptr) << name;
        EXPECT_STREQ(step->getName(), name);
    }
    EXPECT_EQ(makeToneStep("Shading"), nullptr);
    EXPECT_EQ(makeToneStep(nullptr), nullptr);
}
