// The tone and colour steps inside the chain of the real libPixvoMRT4.so: the gamma tables of the
// side's mode, colour to grey for a grey output, the sRGB matrix the chain picks, and the tables of
// each side on the two halves of a folio page.
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/PixvoMRT4.h"
#include "PixvoKorrin/SRGBConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

Mrl::tagIMAGEINFO desc(long width, long height, long spp) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = spp;
    d.lSync = width * spp;
    d.tImageSize = static_cast<unsigned long>(d.lSync * height);
    d.lXResolution = d.lYResolution = 300;
    return d;
}

CImg page(long width, long height, long spp) {
    CImg image;
    image.createImg(width, height, 8, spp, 0, 300, 300);
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = static_cast<unsigned char>(i * 37 + i / 5);
    return image;
}

tagGRCINFO grcRecord(unsigned char a, unsigned char c, int seed) {
    tagGRCINFO r{};
    r.ulSize = sizeof r;
    r.ucBrightness = a;
    r.ucContrast = c;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 256; ++i)
            r.ucTables[t][i] = static_cast<unsigned char>(i * (seed + t) + 3);
    return r;
}

struct ToneChain : ::testing::Test {
    char dir[64] = "/tmp/tonechainXXXXXX";
    void* chain = nullptr;
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        ::setenv("PELLIX_MORROW_DEBUG_DIR", dir, 1);
        chain = createPixvo();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        deletePixvo(chain);
        ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
        ::rmdir(dir);
    }
    tagFILTERSIMPLEXINFO simplex(long inSpp, long outSpp) {
        tagFILTERSIMPLEXINFO r{};
        r.ulSize = sizeof r;
        r.scanInfo = desc(16, 9, inSpp);
        r.outputInfo = desc(16, 9, outSpp);
        r.normal.ulSize = 168;
        r.special.ulSize = 104;
        return r;
    }
};

} // namespace

TEST_F(ToneChain, AGreyPageTakesTheGreyCurveOfItsBrightnessAndContrast) {
    auto r = simplex(1, 1);
    tagGRCINFO grc = grcRecord(150, 200, 1);
    r.normal.pGRCInfo = &grc;
    CImg input = page(16, 9, 1), output;
    const CImg before = input;
    ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
    unsigned char want[256];
    MRT4::GammaBuilderImp::buildGrayGamma(want, 256, 150, 6);
    EXPECT_EQ(std::memcmp(grc.ucTables[0], want, 256), 0); // the record holds the built table
    ASSERT_EQ(output.getImageSize(), before.getImageSize());
    for (unsigned long i = 0; i < output.getImageSize(); ++i)
        ASSERT_EQ(output.getImage()[i], want[before.getImage()[i]]) << i;
}

TEST_F(ToneChain, AColourPageForAGreyOutputBecomesGreyBeforeItsTablesApply) {
    auto r = simplex(3, 1);
    tagGRCINFO grc = grcRecord(0, 0, 3); // the driver's tables as they come
    r.normal.pGRCInfo = &grc;
    CImg input = page(16, 9, 3), output;
    const CImg before = input;
    ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
    ASSERT_EQ(output.getSpp(), 1);
    ASSERT_EQ(output.getSync(), 16);
    for (long i = 0; i < 16 * 9; ++i) {
        const unsigned char* p = before.getImage() + 3 * i;
        const unsigned char grey = static_cast<unsigned char>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
        ASSERT_EQ(output.getImage()[i], grc.ucTables[0][grey]) << i;
    }
}

TEST_F(ToneChain, ColourPagesGetTheFeederMatrixAndInPhotoModeThePhotoMatrix) {
    long feeder[3][3];
    getSRGBMatrixFeederPhoto(feeder, 0);
    for (bool photoMode : {false, true}) {
        auto r = simplex(3, 3);
        tagSRGBCONVERSIONINFO srgb{sizeof(tagSRGBCONVERSIONINFO), photoMode ? 1 : 0, {}};
        r.special.pSRGBConversionInfo = &srgb;
        r.normal.bPhoto = photoMode;
        CImg input = page(16, 9, 3), output;
        const CImg before = input;
        ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
        EXPECT_EQ(srgb.Type, photoMode ? 1 : 0); // the chain works on a copy
        for (long i = 0; i < 16 * 9; ++i)
            for (int k = 0; k < 3; ++k) {
                const unsigned char* p = before.getImage() + 3 * i;
                long v = (feeder[k][0] * p[0] + feeder[k][1] * p[1] + feeder[k][2] * p[2] + 512) >> 10;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                ASSERT_EQ(output.getImage()[3 * i + k], v) << photoMode << " " << i;
            }
    }
}

TEST_F(ToneChain, EachHalfOfAFolioPageTakesItsOwnSidesTables) {
    tagFILTERDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = r.outputInfo = desc(16, 9, 1);
    r.normal[0].ulSize = r.normal[1].ulSize = 168;
    r.special[0].ulSize = r.special[1].ulSize = 104;
    r.bFolio = true;
    tagGRCINFO front = grcRecord(0, 0, 1), back = grcRecord(0, 0, 5);
    r.normal[0].pGRCInfo = &front;
    r.normal[1].pGRCInfo = &back;
    // Raw rows of both sides: the front's samples at even places, the back's at odd ones from the end.
    CImg f, b, frontIn = page(32, 9, 1), backIn;
    const CImg raw = frontIn;
    ASSERT_EQ(FilterDuplex(f, b, frontIn, backIn, &r), 0);
    ASSERT_EQ(f.getWidth(), 32);
    ASSERT_EQ(f.getHeight(), 9);
    for (long y = 0; y < 9; ++y)
        for (long x = 0; x < 32; ++x) {
            const unsigned char* row = raw.getImage() + y * raw.getSync();
            const unsigned char in = x < 16 ? row[2 * x] : row[31 - 2 * (x - 16)];
            ASSERT_EQ(f.getImage()[y * f.getSync() + x], x < 16 ? front.ucTables[0][in] : back.ucTables[0][in])
                << x << " " << y;
        }
}

TEST_F(ToneChain, AfterALightAdjustmentOfBothSidesAFlatbedMatrixGivesWayToTheFeeders) {
    long flatbed[3][3], feeder[3][3];
    getSRGBMatrixFlatbed(flatbed, 0);
    getSRGBMatrixFeeder(feeder, 0);
    auto convert = [](const long (&m)[3][3], const unsigned char* p, int k) {
        const long v = (m[k][0] * p[0] + m[k][1] * p[1] + m[k][2] * p[2] + 512) >> 10;
        return v < 0 ? 0 : v > 255 ? 255 : v;
    };
    // The library's own chain: a flatbed record keeps its matrix until both sides are adjusted.
    for (bool twoSides : {false, true}) {
        if (twoSides) {
            ASSERT_EQ(AdjustLightFirst(nullptr, 2), 0);
        }
        auto r = simplex(3, 3);
        tagSRGBCONVERSIONINFO srgb{sizeof(tagSRGBCONVERSIONINFO), 1, {}};
        r.special.pSRGBConversionInfo = &srgb;
        CImg input = page(16, 9, 3), output;
        const CImg before = input;
        ASSERT_EQ(FilterSimplex(output, input, &r), 0);
        EXPECT_EQ(srgb.Type, 1);
        const auto& m = twoSides ? feeder : flatbed;
        for (long i = 0; i < 16 * 9; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(output.getImage()[3 * i + k], convert(m, before.getImage() + 3 * i, k))
                    << twoSides << " " << i;
    }
}

TEST_F(ToneChain, TheTextDirectionRecordTakesThePagesDirectionAndTheTurnFollowsIt) {
    // A direction left in the record from before is replaced by the page's own (none here), so the
    // page is not turned by it.
    auto r = simplex(1, 1);
    tagTEXTIMAGEDIRECTIONINFO text{};
    text.ulSize = sizeof text;
    text.tidlang = 1;
    text.nDeg = 90;
    text.dRad = 1.5;
    r.normal.pTextImageDirectionInfo = &text;
    CImg input = page(16, 9, 1), output;
    const CImg before = input;
    ASSERT_EQ(FilterSimplex(chain, output, input, &r), 0);
    EXPECT_EQ(text.nDeg, 0);
    EXPECT_EQ(text.dRad, 0.0);
    ASSERT_EQ(output.getWidth(), 16);
    ASSERT_EQ(output.getHeight(), 9);
    ASSERT_EQ(output.getImageSize(), before.getImageSize());
    EXPECT_EQ(std::memcmp(output.getImage(), before.getImage(), before.getImageSize()), 0);
}
