// The page-measuring steps with their objects linked in, over MrlIp's real measures: the
// colour-or-grey threshold table and records, the resolution estimate, the blank-page thresholds
// and verdicts, border removal and the background painting, on generated pages.
#include "Pages.h"

#include "PixvoKorrin/AddOn.h"
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForSimplex.h"
#include "PixvoKorrin/ColorGapCorrect.h"
#include "PixvoKorrin/ColorSaturate.h"
#include "PixvoKorrin/CutOffset.h"
#include "PixvoKorrin/CutOut.h"
#include "PixvoKorrin/Detect4Points.h"
#include "PixvoKorrin/Detect4PointsDuplex.h"
#include "PixvoKorrin/DetectColorOrGray.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/DetectRes.h"
#include "PixvoKorrin/DropOutColor.h"
#include "PixvoKorrin/EmphasisColor.h"
#include "PixvoKorrin/ExtendBitData12To16.h"
#include "PixvoKorrin/FilterSteps.h"
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/GrayToBinary.h"
#include "PixvoKorrin/IsBlankPage.h"
#include "PixvoKorrin/MeasureSteps.h"
#include "PixvoKorrin/RemoveBorder.h"
#include "PixvoKorrin/ResolutionConvert.h"
#include "PixvoKorrin/ResolutionConvertWithReduceMoire.h"
#include "PixvoKorrin/Reverse.h"
#include "PixvoKorrin/Rotate90x.h"

#include <gtest/gtest.h>

#include <limits>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using namespace measures;

namespace {

CImg plainPage(long width, long height, long bps, long spp, long xdpi, long ydpi, unsigned char fill) {
    CImg image;
    image.createImg(width, height, bps, spp, 0, xdpi, ydpi);
    std::memset(image.getImage(), fill, image.getImageSize());
    return image;
}

// ---- colour or grey -------------------------------------------------------------------------

TEST(Mrt4ColourOrGreyThresholds, BuiltTablesStartAtZeroAndNeverExceedTheirLevel) {
    for (int s = 1; s <= 7; ++s) {
        ColorOrGrayThresholdBuilderImp builder;
        builder.setSensitivity(s);
        unsigned char table[256];
        ASSERT_TRUE(builder.BuildThreshold(table, 256)) << s;
        EXPECT_EQ(table[0], 0) << s;
        int belowLevel = 0;
        for (int i = 0; i < 256; ++i) {
            ASSERT_LE(table[i], i) << s << " at " << i;
            belowLevel += table[i] < i;
        }
        EXPECT_GT(belowLevel, 128) << s;
    }
    // A higher sensitivity gives every level a threshold at least as high.
    ColorOrGrayThresholdBuilderImp low, high;
    low.setSensitivity(1);
    high.setSensitivity(7);
    unsigned char a[256], b[256];
    ASSERT_TRUE(low.BuildThreshold(a, 256));
    ASSERT_TRUE(high.BuildThreshold(b, 256));
    for (int i = 0; i < 256; ++i)
        EXPECT_LE(a[i], b[i]) << i;
}

TEST(Mrt4ColourOrGreyThresholds, RefusalsAndOffsets) {
    ColorOrGrayThresholdBuilderImp builder;
    unsigned char table[256];
    EXPECT_FALSE(builder.BuildThreshold(table, 255));
    EXPECT_FALSE(builder.BuildThreshold(nullptr, 256));
    for (int s : {0, 8, -1}) {
        builder.setSensitivity(s);
        EXPECT_FALSE(builder.BuildThreshold(table, 256)) << s;
    }
    builder.setSensitivity(3);
    const double want[8] = {0.0, 0.001, 0.03, 0.065, 0.11, 0.15, 0.195, 0.25};
    double o = -1;
    EXPECT_EQ(builder.GetOffset(&o, 0), 0); // its own sensitivity
    EXPECT_EQ(o, want[3]);
    for (int s = 1; s <= 7; ++s) {
        EXPECT_EQ(builder.GetOffset(&o, s), 0);
        EXPECT_EQ(o, want[s]);
    }
    EXPECT_EQ(builder.GetOffset(&o, -1), 87);
    EXPECT_EQ(builder.GetOffset(&o, 8), 259);
    EXPECT_EQ(builder.GetOffset(nullptr, 2), 0);
    EXPECT_EQ(builder.getMinSensitivity(), 1);
    EXPECT_EQ(builder.getMaxSensitivity(), 7);
    EXPECT_EQ(builder.SetGammaTable(table, 256), 0);
    // The table has one row: the selector a two-sided calibration gives has no values.
    builder.setOffsetTableSelector(1);
    EXPECT_EQ(builder.GetOffset(&o, 2), 87);
    EXPECT_FALSE(builder.BuildThreshold(table, 256));
}

TEST(Mrt4ColourOrGreyThresholds, GammaModelAndItsInverse) {
    ColorOrGrayThresholdBuilderImp b;
    EXPECT_DOUBLE_EQ(b.gmm(10), 13.06);
    EXPECT_DOUBLE_EQ(b.gmm(255), 391.25 - 102.75 + 0.5);
    EXPECT_DOUBLE_EQ(b.gmminv(13.06), 10);
    for (double x = 25; x <= 255; x += 10)
        EXPECT_NEAR(b.gmminv(b.gmm(x)), x, 1e-9) << x;
}

tagDETECTCOLORORGRAYINFO colourRequest(int mode, long sensitivity = 3) {
    tagDETECTCOLORORGRAYINFO r{};
    r.ulSize = 56;
    r.lSensitivityOfAutoColor = sensitivity;
    r.ulIntensityOfAutoColor = 9;
    r.Mode = mode;
    r.lLength = 1234;
    return r;
}

struct ColourDecision {
    long result;
    int word;
    CDetectColorOrGray step;
};

std::unique_ptr<ColourDecision> decide(const CImg& page, tagDETECTCOLORORGRAYINFO& request,
                                       ColorOrGrayThresholdBuilder* builder, int preset = -7) {
    auto d = std::make_unique<ColourDecision>();
    d->word = preset;
    CImg image = page;
    tagDETECTCOLORORGRAYPARAM param = buildDetectColorOrGray(&request, builder, &d->word);
    d->word = preset;
    EXPECT_EQ(d->step.setInfo(image, &param), 0);
    d->result = d->step.IP(image);
    return d;
}

TEST(Mrt4ColourOrGreyStep, RefusesBadRecordsAndStrips) {
    CDetectColorOrGray step;
    CImg image = plainPage(8, 8, 8, 3, 300, 300, 200);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    tagDETECTCOLORORGRAYINFO request = colourRequest(0);
    tagDETECTCOLORORGRAYPARAM param = buildDetectColorOrGray(&request, nullptr, nullptr);
    param.ulSize = 63;
    EXPECT_EQ(step.setInfo(image, &param), 2);
    param.ulSize = 64;
    param.pDetectColorOrGrayInfo = nullptr;
    EXPECT_EQ(step.setInfo(image, &param), 2);
    param.pDetectColorOrGrayInfo = &request;
    EXPECT_EQ(step.setInfoFirst(image, &param), 0);
    EXPECT_EQ(step.setInfoMiddle(image, nullptr), 0);
    EXPECT_EQ(step.setInfoLast(image, nullptr), 0);
    EXPECT_EQ(step.IPFirst(image), 1);
    EXPECT_EQ(step.IPMiddle(image), 1);
    EXPECT_EQ(step.IPLast(image), 1);
    EXPECT_STREQ(step.getName(), "DetectColorOrGray");
}

TEST(Mrt4ColourOrGreyStep, RecordsForTheDecision) {
    const CImg& colour = page(Kind::ColourPrint, Form::Colour, 300);
    ColorOrGrayThresholdBuilderImp builder;
    // Candidates by mode; an unknown mode asks for nothing and reads as colour.
    const struct {
        int mode;
        uint32_t request;
    } modes[] = {{0, 0x800081}, {1, 0x800080}, {2, 0x800001}, {5, 0}};
    for (const auto& m : modes) {
        tagDETECTCOLORORGRAYINFO request = colourRequest(m.mode);
        auto d = decide(colour, request, &builder);
        EXPECT_EQ(d->step.modeRecord().dwRequest, m.request) << m.mode;
        if (m.mode == 5) {
            EXPECT_EQ(d->word, 0);
            EXPECT_EQ(d->step.modeRecord().dwResult, 0u);
        }
    }
    tagDETECTCOLORORGRAYINFO request = colourRequest(0);
    auto d = decide(colour, request, &builder);
    const tagDETECT_COLOR_INFO& c = d->step.colorRecord();
    EXPECT_EQ(c.dwSize, 424u);
    EXPECT_EQ(c.lType, 5);
    EXPECT_EQ(c.lWidth, colour.getWidth());
    EXPECT_EQ(c.lHeight, colour.getHeight());
    EXPECT_EQ(c.lXResolution, 300);
    EXPECT_EQ(c.dwThresholdMode, 3u);
    EXPECT_EQ(c.lTableNo, 3);
    EXPECT_EQ(c.lSensitivity, 9);
    EXPECT_EQ(c.dwOption, 0u); // no low-resolution word at 300 dpi
    EXPECT_EQ(c.lBandLength, 1234);
    unsigned char built[256];
    builder.setSensitivity(3);
    ASSERT_TRUE(builder.BuildThreshold(built, 256));
    EXPECT_EQ(std::memcmp(c.bThreshold, built, 256), 0);
    const tagDETECT_GRAY_INFO& g = d->step.grayRecord();
    EXPECT_EQ(g.dwSize, 120u);
    int64_t geometry[4];
    std::memcpy(geometry, reinterpret_cast<const unsigned char*>(&g) + 24, sizeof geometry);
    EXPECT_EQ(geometry[0], colour.getWidth());
    EXPECT_EQ(geometry[1], colour.getHeight());
    EXPECT_EQ(geometry[2], 300);
    EXPECT_EQ(geometry[3], 300);
    EXPECT_EQ(g.bBinarizeThreshold, 146);
    EXPECT_EQ(g.bGrayThresholdA, 146 - 55);
    EXPECT_EQ(g.bGrayThresholdB, 146 + 30);
    EXPECT_EQ(g.bWhiteThreshold, grayWhiteStart());
    EXPECT_EQ(g.lBandLength, 1234);
    EXPECT_EQ(g.lLeftMargin, 300 * 20 / 254);
    EXPECT_EQ(g.lRightMargin, 300 * 20 / 254);

    // At 200 dpi the low-resolution word; without a builder, or with one that cannot build, table
    // mode 2.
    const CImg& low = page(Kind::ColourPrint, Form::Colour, 200);
    EXPECT_EQ(decide(low, request, &builder)->step.colorRecord().dwOption, 0x10000005u);
    EXPECT_EQ(decide(low, request, nullptr)->step.colorRecord().dwThresholdMode, 2u);
    tagDETECTCOLORORGRAYINFO eight = colourRequest(0, 8);
    EXPECT_EQ(decide(low, eight, &builder)->step.colorRecord().dwThresholdMode, 2u);
    // After a two-sided light calibration the chain's builder has selector 1: table mode 2.
    ColorOrGrayThresholdBuilderImp twoSided;
    twoSided.setOffsetTableSelector(1);
    EXPECT_EQ(decide(low, request, &twoSided)->step.colorRecord().dwThresholdMode, 2u);
}

TEST(Mrt4ColourOrGreyStep, GeneratedPagesAreDecidedAtSeveralResolutions) {
    ColorOrGrayThresholdBuilderImp builder;
    for (long dpi : {200L, 300L, 600L}) {
        // Paper at 85 % of a white reference that reads 255 (the colour pages) lies below the
        // chain's white start of the grey curve: such a page is grey; a blank sheet at the level
        // the white calibration gives it (85 % of a 90 % target) is white.
        const struct {
            Kind kind;
            int word;
            const char* name;
        } cases[] = {{Kind::ColourPrint, 0, "colour print"},
                     {Kind::Photo, 1, "grey photograph"},
                     {Kind::Text, 1, "type on paper below the white start"},
                     {Kind::Sheet, 2, "blank sheet"}};
        for (const auto& c : cases) {
            tagDETECTCOLORORGRAYINFO request = colourRequest(0);
            auto d = decide(page(c.kind, Form::Colour, dpi), request, &builder);
            EXPECT_EQ(d->result, 0) << c.name << " at " << dpi;
            EXPECT_EQ(d->word, c.word) << c.name << " at " << dpi;
        }
        // Asked for colour or bilevel only, the photograph is bilevel; colour print stays colour.
        tagDETECTCOLORORGRAYINFO bilevelOrColour = colourRequest(2), greyOrColour = colourRequest(1);
        EXPECT_EQ(decide(page(Kind::Photo, Form::Colour, dpi), bilevelOrColour, &builder)->word, 2) << dpi;
        EXPECT_EQ(decide(page(Kind::ColourPrint, Form::Colour, dpi), bilevelOrColour, &builder)->word, 0) << dpi;
        EXPECT_EQ(decide(page(Kind::Sheet, Form::Colour, dpi), greyOrColour, &builder)->word, 1) << dpi;
    }
}

TEST(Mrt4ColourOrGreyStep, AFailedDecisionStillWritesTheWord) {
    ColorOrGrayThresholdBuilderImp builder;
    tagDETECTCOLORORGRAYINFO request = colourRequest(0);
    auto d = decide(plainPage(40, 30, 8, 1, 300, 300, 200), request, &builder, 7); // a grey page
    EXPECT_NE(d->result, 0);
    EXPECT_EQ(d->word, 0);
}

TEST(Mrt4ColourOrGreyRecord, GreySliceLimitsAndShortRecords) {
    const struct {
        long slice;
        int lower, higher;
    } cases[] = {{-3, 91, 176}, {0, 91, 176}, {1, 82, 191}, {3, 118, 176}, {6, 136, 146}, {7, 146, 146}, {8, 146, 146},
                 {1000, 146, 146}};
    for (const auto& c : cases) {
        // The caller fills the named record whole: all nine fields, 72 bytes.
        tagDETECTCOLORORGRAYINFO request = colourRequest(0);
        request.ulSize = sizeof request;
        request.lGraySlice = c.slice;
        request.lGrayOption = 77;
        int word = 9;
        const tagDETECTCOLORORGRAYPARAM p = buildDetectColorOrGray(&request, nullptr, &word);
        EXPECT_EQ(p.ulSize, 64u);
        EXPECT_EQ(p.ucGrayBase, 146);
        EXPECT_EQ(p.ucLowerGrayThreshold, c.lower) << c.slice;
        EXPECT_EQ(p.ucHigherGrayThreshold, c.higher) << c.slice;
        EXPECT_EQ(p.lGrayOption, 77);
        EXPECT_EQ(p.pnColorMode, &word);
        EXPECT_EQ(word, 0);
    }
    // A record of 56 bytes has no slice or option: nothing beyond its size is read.
    struct {
        tagDETECTCOLORORGRAYINFO record;
    } shortForm{colourRequest(0)};
    shortForm.record.lGraySlice = 5;
    shortForm.record.lGrayOption = 99;
    const tagDETECTCOLORORGRAYPARAM p = buildDetectColorOrGray(&shortForm.record, nullptr, nullptr);
    EXPECT_EQ(p.ucLowerGrayThreshold, 91);
    EXPECT_EQ(p.lGrayOption, 0);
    // A record under 56 bytes has no mode (all three candidates), length or margins.
    struct {
        tagDETECTCOLORORGRAYINFO record;
    } tiny{colourRequest(2)};
    tiny.record.ulSize = 48;
    tiny.record.lTopMargin = 3;
    EXPECT_EQ(readColorOrGrayRequest(&tiny.record).Mode, 0);
    EXPECT_EQ(readColorOrGrayRequest(&tiny.record).lLength, 0);
    EXPECT_EQ(readColorOrGrayRequest(&tiny.record).lTopMargin, 0);
    EXPECT_EQ(readColorOrGrayRequest(&tiny.record).lSensitivityOfAutoColor, 3);
    tiny.record.ulSize = 56;
    EXPECT_EQ(readColorOrGrayRequest(&tiny.record).Mode, 2);
    EXPECT_EQ(readColorOrGrayRequest(&tiny.record).lLength, 1234);
    // The builder takes the low 32 bits of the sensitivity.
    ColorOrGrayThresholdBuilderImp builder;
    tagDETECTCOLORORGRAYINFO wide = colourRequest(0, (5L << 32) | 4);
    buildDetectColorOrGray(&wide, &builder, nullptr);
    EXPECT_EQ(builder.sensitivity(), 4);
}

TEST(Mrt4ColourOrGreyRecord, WhiteStartIsWhereTheGreyCurveReachesWhiteForGood) {
    unsigned char curve[256];
    GammaBuilderImp::buildGrayGamma(curve, 256, 128, 4);
    const int start = grayWhiteStart();
    ASSERT_EQ(curve[255], 255);
    for (int i = start; i < 256; ++i)
        EXPECT_EQ(curve[i], 255) << i;
    if (start > 0) {
        EXPECT_LT(curve[start - 1], 255);
    }
}

TEST(Mrt4ColourOrGreyRecord, TheDecisionSetsTheOutputAndTheStepsItLeavesOut) {
    tagGRAYTOBINARYINFO bin{sizeof bin, 8, 0, 0};
    tagGRCINFO grc{};
    grc.ucBrightness = grc.ucContrast = 5;
    tagEMPHASISEDGEINFO edge{16, 2};
    auto side = [&] {
        tagNORMALFILTERINFO n{};
        n.pGrayToBinaryInfo = &bin;
        n.pGRCInfo = &grc;
        n.pEmphasisEdgeInfo = &edge;
        n.bInverse = 1;
        return n;
    };
    Mrl::tagIMAGEINFO out{};
    tagNORMALFILTERINFO n = side();
    applyColorOrGray(1, n, out);
    EXPECT_EQ(out.lBps, 8);
    EXPECT_EQ(out.lSpp, 1);
    EXPECT_EQ(n.pGrayToBinaryInfo, nullptr);
    EXPECT_EQ(n.bInverse, 0);
    EXPECT_EQ(n.pGRCInfo, &grc);
    n = side();
    applyColorOrGray(0, n, out);
    EXPECT_EQ(out.lSpp, 3);
    EXPECT_EQ(n.pGrayToBinaryInfo, nullptr);
    EXPECT_EQ(n.bInverse, 0);
    n = side();
    applyColorOrGray(2, n, out);
    EXPECT_EQ(out.lBps, 1);
    EXPECT_EQ(out.lSpp, 1);
    EXPECT_EQ(n.pGrayToBinaryInfo, &bin);
    EXPECT_EQ(n.bInverse, 1);
    EXPECT_EQ(n.pEmphasisEdgeInfo, nullptr); // whole-page binarisation
    EXPECT_EQ(n.pGRCInfo, nullptr);
    bin.Method = 0;
    grc.ucContrast = 0;
    n = side();
    applyColorOrGray(2, n, out);
    EXPECT_EQ(n.pEmphasisEdgeInfo, &edge);
    EXPECT_EQ(n.pGRCInfo, &grc);
    bin.Method = 8;
    n = side();
    applyColorOrGray(2, n, out);
    EXPECT_EQ(n.pEmphasisEdgeInfo, nullptr);
    EXPECT_EQ(n.pGRCInfo, &grc); // contrast 0: kept
}

// The chain object with its colour-or-grey step of the front in view.
struct ColourChain : CSpecialFilter {
    CDetectColorOrGray* colourStep() {
        return dynamic_cast<CDetectColorOrGray*>(m_steps[CNormalFilter::SlotDetectColorOrGray][0].ip());
    }
    const Mrl::tagIMAGEINFO& output() const { return setup().outputInfo; }
};

TEST(Mrt4ColourOrGreyInTheChain, ATwoSidedCalibrationLeavesTheColourTestWithTableMode2) {
    const CImg& p = page(Kind::ColourPrint, Form::Colour, 200);
    tagDETECTCOLORORGRAYINFO request = colourRequest(0);
    tagGRAYTOBINARYINFO bin{sizeof bin, 0, 128, 0};
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    for (Mrl::tagIMAGEINFO* d : {&r.scanInfo, &r.outputInfo}) {
        *d = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(p));
        d->lpImage = nullptr;
    }
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    r.normal.pDetectColorOrGrayInfo = &request;
    r.normal.pGrayToBinaryInfo = &bin;
    for (long sides : {1L, 2L}) {
        ColourChain chain;
        ASSERT_EQ(chain.AdjustLightFirst(nullptr, sides), 0);
        CImg image = p;
        ASSERT_EQ(chain.NormalFilterSimplex(image, &r, true), 0);
        ASSERT_NE(chain.colourStep(), nullptr);
        const tagDETECT_COLOR_INFO& c = chain.colourStep()->colorRecord();
        EXPECT_EQ(c.dwThresholdMode, sides == 2 ? 2u : 3u) << sides;
        EXPECT_EQ(c.dwOption, 0x10000005u);
        const tagDETECT_GRAY_INFO& g = chain.colourStep()->grayRecord();
        EXPECT_EQ(g.bBinarizeThreshold, 146);
        EXPECT_EQ(g.bWhiteThreshold, 238); // the grey curve at brightness 128, contrast 4
        EXPECT_EQ(chain.output().lSpp, 3); // decided colour
        EXPECT_EQ(image.getSpp(), 3);
        EXPECT_TRUE(samePixels(image, p));
    }
}

// ---- resolution ----------------------------------------------------------------------------

// Every pixel of a page taken `factor` times in both directions, at `factor` times its resolution.
CImg replicated(const CImg& page, long factor) {
    CImg out;
    const long spp = page.getSpp();
    out.createImg(page.getWidth() * factor, page.getHeight() * factor, 8, spp, 0, page.getXResolution() * factor,
                  page.getYResolution() * factor);
    for (long y = 0; y < out.getHeight(); ++y)
        for (long x = 0; x < out.getWidth(); ++x)
            for (long s = 0; s < spp; ++s)
                out.getImage()[y * out.getSync() + x * spp + s] =
                    page.getImage()[(y / factor) * page.getSync() + (x / factor) * spp + s];
    return out;
}

long detectResolution(const CImg& page, long* result = nullptr, long params[4] = nullptr, long* answer = nullptr) {
    CDetectRes step;
    long detected = -5;
    tagDETECTRESINFO info{sizeof info, &detected, {{0, 0, 0, 0}}};
    if (params != nullptr)
        std::memcpy(info.lDetectResParam, params, sizeof info.lDetectResParam);
    CImg image = page;
    EXPECT_EQ(step.setInfo(image, &info), 0);
    const long r = step.IP(image);
    if (answer != nullptr)
        *answer = r;
    if (result != nullptr)
        *result = detected;
    EXPECT_TRUE(samePixels(image, page)); // the page is not changed
    return r == 0 ? detected : -1;
}

TEST(Mrt4ResolutionStep, FinerDetailGivesAHigherResolution) {
    for (Form form : {Form::Grey, Form::Colour}) {
        // 10-point type: stems of about 2.5 pixels at 300 dpi (two thirds), 5 at 600 (half).
        const long at300 = detectResolution(page(Kind::Text, form, 300));
        const long at600 = detectResolution(page(Kind::Text, form, 600));
        EXPECT_EQ(at300, 200) << int(form);
        EXPECT_EQ(at600, 300) << int(form);
        // The same sheet taken at 150 dpi and enlarged to 300 carries no more detail than at 300.
        const long enlarged = detectResolution(replicated(page(Kind::Text, form, 150), 2));
        EXPECT_GE(enlarged, 150) << int(form);
        EXPECT_LE(enlarged, at300) << int(form);
    }
    // Blank paper holds no detail: the floor.
    EXPECT_EQ(detectResolution(page(Kind::Blank, Form::Grey, 300)), 150);
    EXPECT_EQ(detectResolution(page(Kind::Sheet, Form::Grey, 300)), 150);
}

TEST(Mrt4ResolutionStep, RecordsRefusalsAndUnequalResolutions) {
    CDetectRes step;
    CImg image = plainPage(300, 200, 8, 1, 300, 300, 128);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    tagDETECTRESINFO bad{40, nullptr, {{0, 0, 0, 0}}};
    EXPECT_EQ(step.setInfo(image, &bad), 2);
    EXPECT_EQ(step.IPFirst(image), 1);
    EXPECT_EQ(step.IPMiddle(image), 1);
    EXPECT_EQ(step.IPLast(image), 1);
    EXPECT_EQ(step.setInfoMiddle(image, nullptr), 0);
    EXPECT_EQ(step.setInfoLast(image, nullptr), 0);
    long detected = 0;
    tagDETECTRESINFO info{sizeof info, &detected, {{1, 2, 3, 4}}};
    ASSERT_EQ(step.setInfoFirst(image, &info), 0);
    ASSERT_EQ(step.IP(image), 0);
    const tagDETECT_RESOLUTION_INFO& r = step.record();
    EXPECT_EQ(r.dwSize, 128u);
    EXPECT_EQ(r.dwOperation, 4u);
    EXPECT_EQ(r.pHandle, nullptr);
    EXPECT_EQ(r.lWidth, 300);
    EXPECT_EQ(r.lHeight, 200);
    EXPECT_EQ(r.lEdgeThreshold, -1);
    EXPECT_EQ(r.lCompareFactor, -1);
    EXPECT_EQ(r.lCellSize, -1);
    // The settings in the order third, fourth, first, second.
    EXPECT_EQ(r.lLeftMargin, 3);
    EXPECT_EQ(r.lRightMargin, 4);
    EXPECT_EQ(r.lTopMargin, 1);
    EXPECT_EQ(r.lBottomMargin, 2);
    EXPECT_EQ(detected, 150);
    // 200 by 100 dpi: not supported, and the result stays as it was.
    long untouched = -5, answer = 0;
    detectResolution(plainPage(300, 200, 8, 1, 200, 100, 128), &untouched, nullptr, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(untouched, -5);
    // Pages the estimate cannot read are refused.
    detectResolution(plainPage(300, 200, 1, 1, 300, 300, 0), &untouched, nullptr, &answer);
    EXPECT_EQ(answer, 2);
    detectResolution(plainPage(300, 200, 16, 1, 300, 300, 0), &untouched, nullptr, &answer);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(untouched, -5);
    // Margins that leave nothing: refused.
    long all[4] = {100, 100, 150, 150};
    detectResolution(plainPage(300, 200, 8, 1, 300, 300, 0), &untouched, all, &answer);
    EXPECT_EQ(answer, 2);
}

// ---- blank page ----------------------------------------------------------------------------

TEST(Mrt4BlankPageThresholds, TheTablesFigures) {
    EXPECT_EQ(BlankSkipThresh::GetThresh(20, 8, 300), 2083);  // grey, 300 dpi, slice 20
    EXPECT_EQ(BlankSkipThresh::GetThresh(10, 24, 250), 1509); // colour at 250: 3623 * 250 / 600
    EXPECT_EQ(BlankSkipThresh::GetThresh(15, 1, 200), 1388);  // bilevel: 94.7 * 15 - 32 = 1388.5
    EXPECT_EQ(BlankSkipThresh::GetThresh(20, 16, 300), 0);    // a 16-bit page has no row
    EXPECT_EQ(BlankSkipThresh::GetThresh(0, 8, 300), 0);
    // Every point of every row, exactly.
    const long slices[4] = {10, 20, 50, 100};
    const long resolutions[5] = {150, 200, 300, 400, 600};
    const long grey[5][4] = {{367, 647, 1834, 38000},
                             {571, 1011, 2880, 75000},
                             {1127, 2083, 5597, 100000},
                             {1879, 3150, 8566, 160000},
                             {3491, 6281, 15525, 400000}};
    const long bin[5][4] = {{676, 1356, 3686, 100000},
                            {915, 1862, 5025, 150000},
                            {1484, 2922, 7823, 220000},
                            {2026, 3951, 10541, 300000},
                            {3270, 6187, 16108, 470000}};
    const long colour[5][4] = {{357, 659, 1768, 37000},
                               {557, 1034, 2869, 75000},
                               {1118, 2069, 5599, 100000},
                               {1737, 3231, 8484, 160000},
                               {3623, 6438, 15650, 400000}};
    for (int r = 0; r < 5; ++r)
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(BlankSkipThresh::GetThreshGray(slices[s], resolutions[r]), grey[r][s]);
            EXPECT_EQ(BlankSkipThresh::GetThreshBin(slices[s], resolutions[r]), bin[r][s]);
            EXPECT_EQ(BlankSkipThresh::GetThreshColor(slices[s], resolutions[r]), colour[r][s]);
        }
    // Between, beyond and below the points; other resolutions scale the 600 row.
    EXPECT_EQ(BlankSkipThresh::GetThreshGray(35, 300), 2083 + (5597 - 2083) * 15 / 30);
    EXPECT_EQ(BlankSkipThresh::GetThreshGray(150, 300), 100000 + (100000 - 5597) * 50 / 50);
    EXPECT_EQ(BlankSkipThresh::GetThreshGray(5, 300), 563); // 1127 / 2 = 563.5
    EXPECT_EQ(BlankSkipThresh::GetThreshGray(-10, 300), -1127);
    EXPECT_EQ(BlankSkipThresh::GetThreshBin(20, 1200), 6187 * 2);
    EXPECT_EQ(BlankSkipThresh::GetThreshColor(15, 100), (3623 + 6438) / 2 * 100 / 600);
    // Enormous slices saturate instead of overflowing.
    EXPECT_GT(BlankSkipThresh::GetThreshGray(1L << 62, 300), 1L << 62);
    EXPECT_DOUBLE_EQ(BlankSkipThresh::GetThreshFrom2Point(10, 100, 20, 300, 15), 200);
}

// Each piece is slope times slice plus intercept in double precision, truncated: where that and
// the exact rational differ by one, the double value holds (a colour page at 200 dpi, slice 150).
TEST(Mrt4BlankPageThresholds, EachPieceIsTakenInDoublePrecision) {
    EXPECT_EQ(BlankSkipThresh::GetThreshColor(150, 200), 147130);
    const long xs[5] = {0, 10, 20, 50, 100};
    const long colour200[5] = {0, 557, 1034, 2869, 75000};
    for (long slice = -30; slice <= 400; ++slice) {
        int k = 0;
        while (k < 3 && slice > xs[k + 1])
            ++k;
        const double slope = double(colour200[k + 1] - colour200[k]) / double(xs[k + 1] - xs[k]);
        const double intercept = double(colour200[k]) - slope * double(xs[k]);
        EXPECT_EQ(BlankSkipThresh::GetThreshColor(slice, 200), static_cast<long>(slope * double(slice) + intercept))
            << slice;
    }
}

struct BlankTest {
    long result;
    unsigned char verdict;
    tagCOUNT_EDGE_INFO edges;
    long threshold;
};

BlankTest blankTest(const CImg& page, long slice, unsigned char preset = 0x5A) {
    std::unique_ptr<CIPBase> step(makeMeasureStep("IsBlankPage"));
    auto* blank = dynamic_cast<CIsBlankPage*>(step.get());
    EXPECT_NE(blank, nullptr);
    unsigned char verdict = preset;
    tagISBLANKPAGEPARAM param{sizeof param, 0, slice, 0, &verdict, {{128, 128}}};
    CImg image = page;
    EXPECT_EQ(blank->setInfo(image, &param), 0);
    EXPECT_EQ(verdict, 0); // cleared by setInfo
    verdict = preset;
    const long r = blank->IP(image);
    EXPECT_TRUE(samePixels(image, page));
    return {r, verdict, blank->edgeRecord(), blank->threshold()};
}

TEST(Mrt4BlankPageStep, BlankAndWrittenPagesInEveryFormAndResolution) {
    for (long dpi : {200L, 300L})
        for (Form form : {Form::Grey, Form::Colour, Form::Bilevel}) {
            SCOPED_TRACE(std::to_string(dpi) + " dpi, form " + std::to_string(int(form)));
            const BlankTest blank = blankTest(page(Kind::Blank, form, dpi), 20);
            EXPECT_EQ(blank.result, 0);
            EXPECT_EQ(blank.verdict, 1) << blank.edges.dwEdgeCountX + blank.edges.dwEdgeCountY << " edges against "
                                        << blank.threshold;
            for (Kind written : {Kind::Text, Kind::ColourPrint}) {
                const BlankTest t = blankTest(page(written, form, dpi), 20);
                EXPECT_EQ(t.result, 0);
                EXPECT_EQ(t.verdict, 0) << t.edges.dwEdgeCountX + t.edges.dwEdgeCountY << " edges against "
                                        << t.threshold;
            }
        }
    // The record of the count: edge-extracting binarisation at the two levels, 5 mm in.
    const CImg& grey = page(Kind::Text, Form::Grey, 300);
    const BlankTest t = blankTest(grey, 20);
    EXPECT_EQ(t.edges.dwSize, 56u);
    EXPECT_EQ(t.edges.dwBinMethod, 10u);
    EXPECT_EQ(t.edges.lLevel1, 128);
    EXPECT_EQ(t.edges.lLevel2, 128);
    const long m = static_cast<long>(300 * 5 / 25.4);
    EXPECT_EQ(t.edges.rcArea.left, m);
    EXPECT_EQ(t.edges.rcArea.top, m);
    EXPECT_EQ(t.edges.rcArea.right, grey.getWidth() - m);
    EXPECT_EQ(t.edges.rcArea.bottom, grey.getHeight() - m);
    EXPECT_EQ(t.threshold, 2083);
    EXPECT_EQ(blankTest(page(Kind::Text, Form::Colour, 300), 10).threshold, 1118);
}

// Resolutions far beyond any scanner's take the whole page as the counted area, without
// overflowing on the way to the 5-millimetre margin.
TEST(Mrt4BlankPageStep, ExtremeResolutionsCountTheWholePage) {
    for (long dpi : {std::numeric_limits<long>::max(), std::numeric_limits<long>::max() / 5 + 1}) {
        const BlankTest t = blankTest(plainPage(64, 48, 8, 1, dpi, dpi, 255), 20);
        EXPECT_EQ(t.result, 0);
        EXPECT_EQ(t.edges.rcArea.left, 0);
        EXPECT_EQ(t.edges.rcArea.right, 64);
    }
}

// A bilevel page at 200 dpi whose edges inside the 5 mm margin are exactly `edges` (1388 or 1389):
// single black pixels (4 edges each), one pair side by side (6) and one on the area's left border
// (3, the edge to its left lies outside).
CImg countedBilevelPage(long edges) {
    CImg page = plainPage(400, 300, 1, 1, 200, 200, 0);
    auto set = [&](long x, long y) { page.getImage()[y * page.getSync() + x / 8] |= 0x80 >> (x % 8); };
    long singles = edges / 4;
    if (edges % 4 == 1) {
        singles -= 2;
        set(39, 100); // the area starts at column 39
        set(200, 250);
        set(201, 250);
    }
    long placed = 0;
    for (long y = 45; y < 250 && placed < singles; y += 3)
        for (long x = 45; x < 350 && placed < singles; x += 3, ++placed)
            set(x, y);
    return page;
}

TEST(Mrt4BlankPageStep, AtMostTheThresholdIsBlank) {
    for (long edges : {1388L, 1389L}) {
        const BlankTest t = blankTest(countedBilevelPage(edges), 15);
        ASSERT_EQ(t.result, 0);
        ASSERT_EQ(t.edges.dwEdgeCountX + t.edges.dwEdgeCountY, uint32_t(edges));
        EXPECT_EQ(t.threshold, 1388);
        EXPECT_EQ(t.verdict, edges == 1388 ? 1 : 0) << edges;
    }
}

TEST(Mrt4BlankPageStep, SliceZeroNarrowPagesAndRefusals) {
    // Slice 0 switches the test off: not blank, whatever the page.
    const BlankTest off = blankTest(page(Kind::Blank, Form::Grey, 300), 0);
    EXPECT_EQ(off.result, 0);
    EXPECT_EQ(off.verdict, 0);
    // Narrower than twice the margin: the whole page is counted.
    const BlankTest narrow = blankTest(plainPage(70, 500, 8, 1, 300, 300, 220), 20);
    EXPECT_EQ(narrow.result, 0);
    EXPECT_EQ(narrow.edges.rcArea.left, 0);
    EXPECT_EQ(narrow.edges.rcArea.right, 70);
    EXPECT_EQ(narrow.edges.rcArea.bottom, 500);
    EXPECT_EQ(narrow.verdict, 1);
    // A 16-bit page cannot be counted: 2 and kept (not judged blank).
    const BlankTest deep = blankTest(plainPage(400, 400, 16, 1, 300, 300, 0), 20);
    EXPECT_EQ(deep.result, 2);
    EXPECT_EQ(deep.verdict, 0x5A); // no verdict written
    // An empty page, bad records and strips.
    CIsBlankPage step;
    CImg empty;
    unsigned char verdict = 7;
    tagISBLANKPAGEPARAM param{sizeof param, 0, 20, 0, &verdict, {{128, 128}}};
    ASSERT_EQ(step.setInfoFirst(empty, &param), 0);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(step.IP(empty), 2);
    param.ulSize = 40;
    EXPECT_EQ(step.setInfo(empty, &param), 2);
    EXPECT_EQ(step.setInfo(empty, nullptr), 2);
    EXPECT_EQ(step.IPFirst(empty), 1);
    EXPECT_EQ(step.IPMiddle(empty), 1);
    EXPECT_EQ(step.IPLast(empty), 1);
    EXPECT_EQ(step.setInfoMiddle(empty, nullptr), 0);
    EXPECT_STREQ(step.getName(), "IsBlankPage");
}

TEST(Mrt4BlankPageStep, TheChainMakesItWithItsOffsetTable) {
    std::unique_ptr<CIPBase> step(makeMeasureStep("IsBlankPage"));
    auto* blank = dynamic_cast<CIsBlankPage*>(step.get());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->binValue(), 257u);
    const double want[10][2] = {{100, -0.16}, {150, 0.36}, {200, -0.1}, {240, -0.1}, {300, -0.17},
                                {400, -0.27}, {600, -0.44}, {0, 0},     {0, 0},      {0, 0}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(blank->offsets()[i].dResolution, want[i][0]) << i;
        EXPECT_EQ(blank->offsets()[i].dOffset, want[i][1]) << i;
    }
    EXPECT_EQ(CIsBlankPage().binValue(), 257u);
    EXPECT_EQ(makeMeasureStep("Nothing"), nullptr);
    EXPECT_EQ(makeMeasureStep(nullptr), nullptr);
    for (const char* name : {"DetectColorOrGray", "DetectRes", "RemoveBorder", "ColorSaturate"}) {
        std::unique_ptr<CIPBase> made(makeMeasureStep(name));
        ASSERT_NE(made, nullptr) << name;
        EXPECT_STREQ(made->getName(), name);
    }
}

// ---- border removal ------------------------------------------------------------------------

TEST(Mrt4BorderRemoval, MarginsPullTowardTheMiddle) {
    EXPECT_EQ(CRemoveBorder::CalcMargin(90, 100, 0, 10), 82);
    EXPECT_EQ(CRemoveBorder::CalcMargin(90, 100, 0, 60), 90); // the margin is too large for the span
    EXPECT_EQ(CRemoveBorder::CalcMargin(10, 100, 0, 10), 18);
    EXPECT_EQ(CRemoveBorder::CalcMargin(50, 100, 0, 10), 50);
    EXPECT_EQ(CRemoveBorder::CalcMargin(101, 100, 0, 10), 101); // outside the span
    EXPECT_EQ(CRemoveBorder::CalcMargin(90, 100, 0, 0), 90);
    EXPECT_EQ(CRemoveBorder::CalcMargin(5, 5, 5, 1), 5);
    EXPECT_EQ(CRemoveBorder::CalcMargin(90, 100, 0, 50), 50); // 2d = 100 < 101: the span shrinks to one line
}

TEST(Mrt4BorderRemoval, ListsReachTheMaskDoubledAndTheCallersStayAsTheyWere) {
    CRemoveBorder step;
    CImg image = plainPage(200, 200, 8, 1, 200, 200, 90);
    const CImg before = image;
    EdgeList left{{120, 350}, {118, 400}}, right{{300, 350}};
    const EdgeList leftBefore = left;
    tagREMOVEBORDERPARAM param{sizeof param, 7, &left, &right};
    ASSERT_EQ(step.setInfo(image, &param), 0);
    step.IP(image);
    ASSERT_EQ(step.leftEdge().size(), 2u);
    EXPECT_EQ(step.leftEdge()[0].x, 120);
    EXPECT_EQ(step.leftEdge()[0].y, 700);
    EXPECT_EQ(step.leftEdge()[1].y, 800);
    EXPECT_EQ(step.rightEdge()[0].y, 700);
    const tagDETOUTLINEINFO& mask = step.maskRecord();
    EXPECT_EQ(mask.dwSize, 64u);
    EXPECT_EQ(mask.dwEraseLen1, 0u);
    EXPECT_EQ(mask.dwEraseLen2, 0u);
    EXPECT_EQ(mask.bValid, 1u);
    EXPECT_EQ(mask.lLeftCount, 2);
    EXPECT_EQ(mask.lRightCount, 1);
    EXPECT_EQ(mask.pLeft, step.leftEdge().data());
    EXPECT_EQ(mask.lMaskMargin, 0);
    EXPECT_EQ(mask.dwLevel, 0u);
    EXPECT_EQ(left[0].y, leftBefore[0].y);
    EXPECT_EQ(left[1].y, leftBefore[1].y);
}

TEST(Mrt4BorderRemoval, TheChainsScaleMapsThePointsToTheMaskedPage) {
    CRemoveBorder step;
    CImg image = plainPage(200, 200, 8, 1, 200, 200, 90);
    EdgeList left{{120, 350}, {-7, 401}}, right{{300, 351}};
    tagREMOVEBORDERPARAM param{sizeof param, 0, &left, &right};
    ASSERT_EQ(step.setInfo(image, &param), 0);
    // The same resolution on both pages: the points as detected.
    step.setScale(200, 200, 200, 200);
    step.IP(image);
    EXPECT_EQ(step.leftEdge()[0].x, 120);
    EXPECT_EQ(step.leftEdge()[0].y, 350);
    EXPECT_EQ(step.rightEdge()[0].y, 351);
    // Scanned at 300, masked at 200 across and 100 down; terms that are not positive change nothing.
    step.setScale(200, 300, 100, 300);
    step.setScale(0, 1, 1, -1);
    step.IP(image);
    EXPECT_EQ(step.leftEdge()[0].x, 80);
    EXPECT_EQ(step.leftEdge()[0].y, 116);
    EXPECT_EQ(step.leftEdge()[1].x, -4);
    EXPECT_EQ(step.leftEdge()[1].y, 133);
    EXPECT_EQ(step.rightEdge()[0].x, 200);
    EXPECT_EQ(step.rightEdge()[0].y, 117);
    EXPECT_EQ(left[0].y, 350);
}

TEST(Mrt4BorderRemoval, EmptyListsMaskNothingAndAFailedMaskIsReported) {
    CRemoveBorder step;
    CImg image = plainPage(120, 80, 8, 1, 200, 200, 90);
    const CImg before = image;
    tagREMOVEBORDERPARAM param{sizeof param, 0, nullptr, nullptr};
    ASSERT_EQ(step.setInfo(image, &param), 0);
    EXPECT_EQ(step.IP(image), 0);
    EXPECT_EQ(step.maskRecord().lLeftCount, 0);
    EXPECT_EQ(step.maskRecord().lRightCount, 0);
    EXPECT_TRUE(samePixels(image, before));
    EdgeList none;
    param.pLeftEdge = &none;
    param.pRightEdge = &none;
    ASSERT_EQ(step.setInfo(image, &param), 0);
    EXPECT_EQ(step.IP(image), 0);
    EXPECT_TRUE(samePixels(image, before));
    // The mask cannot work on a 16-bit page: the step says so instead of reporting success.
    CImg deep = plainPage(120, 80, 16, 1, 200, 200, 90);
    EXPECT_EQ(step.IP(deep), 2);
}

TEST(Mrt4BorderRemoval, AnInwardMarginMovesTheLinesBeforeTheMask) {
    CRemoveBorder step;
    CImg image = plainPage(120, 120, 8, 1, 100, 100, 90);
    std::vector<Mrl::tagPOINT> left{{10, 0}, {10, 90}, {10, 100}}, right{{100, 0}, {100, 100}};
    tagDETOUTLINEINFO record{};
    record.dwSize = 64;
    record.bValid = 1;
    record.pLeft = left.data();
    record.lLeftCount = 3;
    record.pRight = right.data();
    record.lRightCount = 2;
    record.lMaskMargin = -2540; // 2.54 mm: 10 lines at 100 dpi
    step.Mask(image, record);
    EXPECT_EQ(left[0].y, 10);
    EXPECT_EQ(left[1].y, 82);
    EXPECT_EQ(left[2].y, 90);
    EXPECT_EQ(right[1].y, 90);
    // A margin under one line leaves the outline as it is.
    std::vector<Mrl::tagPOINT> kept{{10, 0}, {10, 100}};
    record.pLeft = kept.data();
    record.lLeftCount = 2;
    record.lRightCount = 0;
    record.lMaskMargin = -200;
    step.Mask(image, record);
    EXPECT_EQ(kept[1].y, 100);
}

// An outline reaching across nearly all of the coordinate range still has its lines pulled in: the
// height of the outline is not wrapped to a negative one.
TEST(Mrt4BorderRemoval, AnInwardMarginMovesTheLinesOfAnOutlineOfAnyHeight) {
    CRemoveBorder step;
    CImg image = plainPage(16, 16, 16, 1, 100, 100, 90); // the mask refuses it; the lines move first
    const long top = -6000000000000000000L, bottom = 6000000000000000000L;
    std::vector<Mrl::tagPOINT> left{{10, top}, {10, bottom}}, right{{100, bottom}};
    tagDETOUTLINEINFO record{};
    record.dwSize = 64;
    record.bValid = 1;
    record.pLeft = left.data();
    record.lLeftCount = 2;
    record.pRight = right.data();
    record.lRightCount = 1;
    record.lMaskMargin = -2540; // 10 lines at 100 dpi
    step.Mask(image, record);
    EXPECT_EQ(left[0].y, CRemoveBorder::CalcMargin(top, bottom, top, 10));
    EXPECT_EQ(left[1].y, CRemoveBorder::CalcMargin(bottom, bottom, top, 10));
    EXPECT_EQ(right[0].y, left[1].y);
    EXPECT_GT(left[0].y, top);
    EXPECT_LT(left[1].y, bottom);
}

TEST(Mrt4BorderRemoval, RecordsAndStrips) {
    CRemoveBorder step;
    CImg image = plainPage(20, 20, 8, 1, 200, 200, 90);
    tagREMOVEBORDERPARAM param{40, 0, nullptr, nullptr};
    EXPECT_EQ(step.setInfo(image, &param), 2);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    param.ulSize = 32;
    EXPECT_EQ(step.setInfoFirst(image, &param), 1);
    EXPECT_EQ(step.setInfoMiddle(image, &param), 1);
    EXPECT_EQ(step.setInfoLast(image, &param), 1);
    EXPECT_EQ(step.IPFirst(image), 1);
    EXPECT_EQ(step.IPMiddle(image), 1);
    EXPECT_EQ(step.IPLast(image), 1);
}

// A record holding only its size word, ending where readable memory ends: a step must read the
// size and refuse it without touching the bytes a full record would have.
TEST(Mrt4StepRecords, ARecordShorterThanItsStepIsRefusedWithoutReadingPastIt) {
    const long pageBytes = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 2 * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(map);
    ASSERT_EQ(mprotect(base + pageBytes, pageBytes, PROT_NONE), 0);
    auto* record = reinterpret_cast<unsigned long*>(base + pageBytes - sizeof(unsigned long));
    *record = sizeof(unsigned long);
    CImg image = plainPage(20, 20, 8, 3, 200, 200, 0); // a page every step takes up to its record
    CRemoveBorder border;
    CEPubFilter epub;
    CTextImageDirection text;
    CBinIPFilter bin;
    CEraseBackPage eraseBack;
    CRmvShadow shadow;
    CCollectArrayForDuplex duplex;
    CCollectArrayForSimplex simplex;
    CColorGapCorrect gap;
    CCutOffset cutOffset;
    CCutOut cutOut;
    CDetect4PointsDuplex corners2;
    CDetect4Points corners;
    CDetectOutlineDuplex outline;
    CDetectColorOrGray colourOrGrey;
    CDetectRes res;
    CExtendBitData12To16 extend;
    CGrayToBinary binary;
    CIsBlankPage blank;
    CEmphasisColor emphasis;
    CDropOutColor dropOut;
    CReverse reverse;
    CResolutionConvertNormal convert;
    CResolutionConvertWithReduceMoire moire;
    CAddOn addOn;
    CRotate90x rotate;
    using Call = long (CIPBase::*)(CImg&, void*);
    const Call set = &CIPBase::setInfo, middle = &CIPBase::setInfoMiddle, last = &CIPBase::setInfoLast;
    const struct {
        const char* step;
        CIPBase& ip;
        Call call;
    } cases[] = {{"RemoveBorder", border, set},
                 {"EPubFilter", epub, set},
                 {"TextImageDirection", text, set},
                 {"BinIPFilter", bin, set},
                 {"EraseBackPage", eraseBack, set},
                 {"RmvShadow", shadow, set},
                 {"CollectArrayForDuplex", duplex, set},
                 {"CollectArrayForSimplex", simplex, set},
                 {"ColorGapCorrect", gap, set},
                 {"CutOffset", cutOffset, set},
                 {"CutOut", cutOut, set},
                 {"Detect4PointsDuplex", corners2, set},
                 {"Detect4PointsDuplex", corners2, middle},
                 {"Detect4PointsDuplex", corners2, last},
                 {"Detect4Points", corners, set},
                 {"Detect4Points", corners, last},
                 {"DetectOutlineDuplex", outline, set},
                 {"DetectOutlineDuplex", outline, last},
                 {"DetectColorOrGray", colourOrGrey, set},
                 {"DetectRes", res, set},
                 {"CExtendBitData12To16", extend, set},
                 {"GrayToBinary", binary, set},
                 {"IsBlankPage", blank, set},
                 {"EmphasisColor", emphasis, set},
                 {"DropOutColor", dropOut, set},
                 {"Reverse", reverse, set},
                 {"ResolutionConvert", convert, set},
                 {"ResolutionConvert", moire, set},
                 {"AddOn", addOn, set},
                 {"Rotate90x", rotate, set}};
    for (const auto& c : cases) {
        EXPECT_EQ((c.ip.*c.call)(image, record), 2) << c.step;
        EXPECT_STREQ(c.ip.getName(), c.step);
    }
    munmap(map, 2 * pageBytes);
}

// ---- background colour ---------------------------------------------------------------------

size_t distinctLevels(const CImg& image) {
    std::set<unsigned char> levels(image.getImage(), image.getImage() + image.getImageSize());
    return levels.size();
}

TEST(Mrt4ColourSaturationStep, EvensOutTheBackgroundOfGreyAndColourPages) {
    for (Form form : {Form::Grey, Form::Colour}) {
        const CImg& blank = page(Kind::Blank, form, 200);
        CImg image = blank;
        CColorSaturate step;
        ASSERT_EQ(step.setInfo(image, nullptr), 0);
        ASSERT_EQ(step.IP(image), 0) << int(form);
        const tagCOLOR_SATURATION_INFO& r = step.record();
        EXPECT_EQ(r.dwSize, 104u);
        EXPECT_EQ(r.dwOperation, 4u);
        EXPECT_EQ(r.pHandle, nullptr);
        EXPECT_EQ(r.lReservedLevel, -1);
        EXPECT_EQ(r.lEdgeThreshold, 15);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
        auto at = [&](size_t offset) {
            int64_t v;
            std::memcpy(&v, bytes + offset, sizeof v);
            return v;
        };
        EXPECT_EQ(at(24), 0);
        EXPECT_EQ(at(32), 0);
        EXPECT_EQ(at(40), blank.getWidth());
        EXPECT_EQ(at(48), 0);
        EXPECT_EQ(at(56), 0);
        EXPECT_EQ(at(64), blank.getHeight());
        EXPECT_EQ(at(72), blank.getWidth());
        EXPECT_EQ(at(80), blank.getHeight());
        EXPECT_EQ(r.dwPaintMode, 0u);
        // The paper's noise is painted over with its one colour.
        EXPECT_LT(distinctLevels(image), distinctLevels(blank)) << int(form);
        EXPECT_FALSE(samePixels(image, blank));
    }
}

TEST(Mrt4ColourSaturationStep, OnlyEightBitPagesAndWholePages) {
    CColorSaturate step;
    for (long bps : {1L, 16L}) {
        CImg image = plainPage(40, 40, bps, 1, 200, 200, 0);
        EXPECT_EQ(step.IP(image), 2) << bps;
    }
    CImg image = plainPage(40, 40, 8, 1, 200, 200, 0);
    EXPECT_EQ(step.IPFirst(image), 1);
    EXPECT_EQ(step.IPMiddle(image), 1);
    EXPECT_EQ(step.IPLast(image), 1);
    EXPECT_EQ(step.setInfoFirst(image, nullptr), 0);
    EXPECT_EQ(step.setInfoMiddle(image, nullptr), 0);
    EXPECT_EQ(step.setInfoLast(image, nullptr), 0);
    CImg empty;
    EXPECT_EQ(step.ColorSaturate(empty, 4), 2);
}

TEST(Mrt4ColourSaturationStep, NoOperationLeavesAWorkingObjectBehind) {
    // The record is made anew on every call, so a working object left in it could never be used
    // or released again.
    struct Case {
        long operation;
        long result;
    };
    const CImg& blank = page(Kind::Blank, Form::Colour, 200);
    CColorSaturate step;
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 2}, Case{3, 0}, Case{5, 0}, Case{0, 0}}) {
        CImg image = blank;
        EXPECT_EQ(step.ColorSaturate(image, c.operation), c.result) << c.operation;
        EXPECT_EQ(step.record().pHandle, nullptr) << c.operation;
        EXPECT_TRUE(samePixels(image, blank)) << c.operation;
    }
}

} // namespace

namespace {

// A bilevel page of 80 x 1000 pixels whose first `darkRows` rows are all set (dark): a dark share of
// darkRows / 10 percent.
CImg darkRowsPage(long darkRows, long dpi) {
    CImg image;
    EXPECT_TRUE(image.createImg(80, 1000, 1, 1, Mrl::PIXEL_ORDER, dpi, dpi));
    std::memset(image.getImage(), 0, image.getImageSize());
    std::memset(image.getImage(), 0xFF, static_cast<size_t>(darkRows * image.getSync()));
    return image;
}

struct BinTest {
    long result;
    unsigned char verdict;
    tagISBLANKINFO record;
};

BinTest binTest(CIsBlankPage& step, const CImg& page, long percent, unsigned long option = 0) {
    unsigned char verdict = 0x5A;
    tagISBLANKPAGEPARAM param{sizeof param, option, 20, percent, &verdict, {{128, 128}}};
    CImg image = page;
    EXPECT_EQ(step.setInfo(image, &param), 0);
    verdict = 0x5A;
    const long r = step.IsBlankPageForBin(image);
    EXPECT_TRUE(samePixels(image, page));
    return {r, verdict, step.binRecord()};
}

} // namespace

TEST(Mrt4BlankPageStep, BilevelRatioTestMovesThePercentageByTheResolutionsOffset) {
    std::unique_ptr<CIPBase> made(makeMeasureStep("IsBlankPage"));
    auto* step = dynamic_cast<CIsBlankPage*>(made.get());
    ASSERT_NE(step, nullptr);
    // The chain's table: 100 -0.16, 150 +0.36, 200 -0.1, 240 -0.1, 300 -0.17, 400 -0.27, 600 -0.44.
    struct Row {
        long dpi;
        double offset;
        long darkRows; // tenths of a percent
        unsigned char verdict;
    };
    const Row rows[] = {
        {150, 0.36, 13, 1},
        {150, 0.36, 14, 0}, // 1.36 %
        {600, -0.44, 5, 1},
        {600, -0.44, 6, 0}, // 0.56 %
        {300, -0.17, 8, 1},
        {300, -0.17, 9, 0}, // 0.83 %
        {250, -0.1 - 0.07 / 6, 8, 1},
        {250, -0.1 - 0.07 / 6, 9, 0}, // between 240 and 300: 0.888 %
        {1200, -0.44, 5, 1},
        {50, -0.16, 8, 1},
        {50, -0.16, 9, 0}, // beyond the ends: the end's offset
        {300, -0.17, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dpi) + " dpi, " + std::to_string(r.darkRows) + " dark rows");
        EXPECT_NEAR(step->resolutionOffset(r.dpi), r.offset, 1e-9);
        const BinTest t = binTest(*step, darkRowsPage(r.darkRows, r.dpi), 1);
        EXPECT_EQ(t.result, 0);
        EXPECT_EQ(t.verdict, r.verdict);
        int16_t threshold[2] = {0, 0};
        std::memcpy(threshold, t.record.ratThreshold, sizeof threshold);
        EXPECT_EQ(threshold[0], std::lround((1 + r.offset) * 100));
        EXPECT_EQ(threshold[1], 10000);
        EXPECT_EQ(+t.record.ratMeasured[0], r.darkRows * 80);
        EXPECT_EQ(+t.record.ratMeasured[1], 80000);
    }
    // The record the library gets: bit count, the chain's level 257 (its defaults), no frame.
    const BinTest plain = binTest(*step, darkRowsPage(3, 300), 1);
    EXPECT_EQ(+plain.record.dwSize, 116u);
    EXPECT_EQ(+plain.record.lLevel, 257);
    EXPECT_EQ(+plain.record.byMode, 0);
    EXPECT_EQ(+plain.record.byFrame, 0);
    EXPECT_EQ(+binTest(*step, darkRowsPage(3, 300), 1, 1).record.byMode, 1);
    // Percentages beyond 0 to 100 are held there.
    int16_t threshold[2] = {0, 0};
    std::memcpy(threshold, binTest(*step, darkRowsPage(3, 300), -5).record.ratThreshold, sizeof threshold);
    EXPECT_EQ(threshold[0], 0);
    std::memcpy(threshold, binTest(*step, darkRowsPage(3, 300), 500).record.ratThreshold, sizeof threshold);
    EXPECT_EQ(threshold[0], 10000);

    // A step made with the frame flag leaves out the frame runs; one without a table moves nothing.
    const CIsBlankPage::tagRESOFFSET none[10]{};
    CIsBlankPage framed(7, none, true);
    const BinTest f = binTest(framed, darkRowsPage(3, 300), 1);
    EXPECT_EQ(+f.record.byFrame, 1);
    EXPECT_EQ(+f.record.lLevel, 7);
    EXPECT_EQ(framed.resolutionOffset(300), 0.0);

    // Grey and colour pages are not for this test; an empty page is refused.
    const BinTest grey = binTest(*step, page(Kind::Text, Form::Grey, 300), 1);
    EXPECT_EQ(grey.result, 1);
    EXPECT_EQ(grey.verdict, 0x5A) << "a refused page writes no verdict";
    CImg empty;
    EXPECT_EQ(step->IsBlankPageForBin(empty), 2);
}
