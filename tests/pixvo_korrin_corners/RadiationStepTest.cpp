// The edge-radiation four-point steps (one side, and both sides of a two-sided page) through their
// own interface on generated checks in front of a bright backing, and the cut-out step.
#include "CornerPages.h"
#include "MrlIp/MrlLogger.h"
#include "PixvoKorrin/CutOut.h"
#include "PixvoKorrin/Detect4Points.h"
#include "PixvoKorrin/Detect4PointsDuplex.h"
#include "PixvoKorrin/PutImageOnSide.h"
#include "RadiationRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

mrlsynth::SideSpec brightSpec(double skew) {
    mrlsynth::SideSpec s;
    s.skewDeg = skew;
    s.leftMm = 25;
    s.topMm = 20;
    s.imageHeightMm = 120;
    s.xdpi = s.ydpi = 200;
    s.optics.lampSide = -1;
    s.optics.backingReflectance = 0.92; // a white roller, brighter than the paper
    s.seed = static_cast<uint32_t>(300 + skew * 10);
    return s;
}

const mrlsynth::DuplexPair& brightPair(double skew) {
    static std::map<double, mrlsynth::DuplexPair> cache;
    auto it = cache.find(skew);
    if (it == cache.end())
        it = cache.emplace(skew, mrlsynth::drawDuplexPair(brightSpec(skew), 0)).first;
    return it->second;
}

using radiation::duplexRecord;
using radiation::Pair;
using radiation::param;
using radiation::points;
using radiation::runPair;
using radiation::runSide;

} // namespace

class EdgeRadiation : public ::testing::TestWithParam<double> {};

TEST_P(EdgeRadiation, OneSideCornersWholeAndInStripsGiveOneRecord) {
    const double skew = GetParam();
    const auto& p = brightPair(skew);
    const CImg page = corners::image(p.front);
    tagDETECT4POINTSINFO whole = points(p.front);
    tagDETECT4POINTSPARAM r = param(whole, p.front);
    CDetect4Points step;
    EXPECT_STREQ(step.getName(), "Detect4Points");
    ASSERT_EQ(runSide(step, page, r, 0), RTN_OK);
    EXPECT_EQ(step.handle(), nullptr);
    long c[8];
    corners::corners8(whole, c);
    const double e = corners::cornerError(p.front.truth, c);
    std::printf("edge radiation, one side, skew %.1f deg: corners within %.2f px\n", skew, e);
    EXPECT_LE(e, 5.5);
    // The side given whole (phases 1 and 6) and in strips: one detection record.
    for (long height : {200L, 64L, 13L}) {
        tagDETECT4POINTSINFO part = points(p.front);
        tagDETECT4POINTSPARAM q = param(part, p.front);
        ASSERT_EQ(runSide(step, page, q, height), RTN_OK) << height;
        EXPECT_TRUE(corners::sameRecord(part, whole)) << height;
    }
}

TEST_P(EdgeRadiation, BothSidesCornersWholeAndInStripsGiveOneRecordPair) {
    const double skew = GetParam();
    const auto& p = brightPair(skew);
    CDetect4PointsDuplex step;
    EXPECT_STREQ(step.getName(), "Detect4PointsDuplex");
    Pair whole;
    ASSERT_EQ(runPair(step, p, whole, 0), RTN_OK);
    EXPECT_EQ(step.handle(), nullptr);
    long c[8];
    corners::corners8(whole.front, c);
    const double ef = corners::cornerError(p.front.truth, c);
    corners::corners8(whole.back, c);
    const double eb = corners::cornerError(p.back.truth, c);
    std::printf("edge radiation, both sides, skew %.1f deg: front within %.2f px, back within %.2f px\n", skew, ef, eb);
    EXPECT_LE(ef, 5.5);
    EXPECT_LE(eb, 5.5);
    for (long height : {200L, 64L}) {
        Pair part;
        ASSERT_EQ(runPair(step, p, part, height), RTN_OK) << height;
        EXPECT_TRUE(corners::sameRecord(part.front, whole.front)) << height;
        EXPECT_TRUE(corners::sameRecord(part.back, whole.back)) << height;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, EdgeRadiation, ::testing::Values(0.0, 0.5, 2.0, -3.0));

TEST(EdgeRadiation, OneSideRecordsCarryTheParametersAndTheTrims) {
    const auto& p = brightPair(0.5);
    CImg page = corners::image(p.front);
    // A record of 168 bytes is accepted and gives zero trims.
    tagDETECT4POINTSINFO d = points(p.front);
    d.ulSize = 168;
    d.lTopTrim = 5;
    tagDETECT4POINTSPARAM r = param(d, p.front);
    r.lDetectParam[0] = 7;
    r.bFront = 1;
    r.bRotate180 = true;
    CDetect4Points step;
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    EXPECT_NE(step.handle(), nullptr);
    const auto& q = step.lastRecords();
    EXPECT_EQ(q.detect.basic.dwSize, 160u);
    EXPECT_EQ(q.detect.basic.dwType, 13);
    EXPECT_EQ(q.detect.basic.dwResultFlags, 31u);
    EXPECT_EQ(q.scanner.cbsize, 56u);
    EXPECT_EQ(q.scanner.sensorPos[0], 7);
    EXPECT_EQ(q.scan.cbsize, 216u);
    EXPECT_EQ(q.scan.shadowID, 1u);
    EXPECT_EQ(q.scan.topMargin, d.lTopMargin);
    EXPECT_EQ(q.setting.cbsize, 200u);
    EXPECT_EQ(q.setting.distance, 0);
    EXPECT_EQ(q.setting.duplex_br_th[1], -1);
    EXPECT_EQ(q.setting.revise_margin_front[0], 0);
    EXPECT_EQ(q.setting.bIsBaseBack[0], 1);
    EXPECT_EQ(q.setting.bIsBaseBack[1], 1);
    // A full record's trims in the order top, left, right, bottom.
    tagDETECT4POINTSINFO full = points(p.front);
    full.lTopTrim = 1;
    full.lLeftTrim = 2;
    full.lRightTrim = 3;
    full.lBottomTrim = 4;
    tagDETECT4POINTSPARAM r2 = param(full, p.front);
    ASSERT_EQ(step.setInfo(page, &r2), RTN_OK);
    EXPECT_EQ(step.lastRecords().setting.revise_margin_front[0], 1);
    EXPECT_EQ(step.lastRecords().setting.revise_margin_front[1], 2);
    EXPECT_EQ(step.lastRecords().setting.revise_margin_front[2], 3);
    EXPECT_EQ(step.lastRecords().setting.revise_margin_front[3], 4);
    int64_t words[12] = {};
    CDetect4Points::setTrimData(full, words);
    EXPECT_EQ(words[8], 1);
    EXPECT_EQ(words[11], 4);
    int64_t untouched[12] = {};
    CDetect4Points::setTrimData(d, untouched);
    EXPECT_EQ(untouched[8], 0);
    // Refusals: no record, another size, a detection record too short; setInfoLast of a 64-byte record.
    EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
    tagDETECT4POINTSPARAM bad = r2;
    bad.ulSize = 64;
    EXPECT_EQ(step.setInfo(page, &bad), RTN_PAR);
    EXPECT_EQ(step.setInfoLast(page, &bad), RTN_PAR);
    tagDETECT4POINTSINFO shortRecord = full;
    shortRecord.ulSize = 160;
    tagDETECT4POINTSPARAM r3 = param(shortRecord, p.front);
    EXPECT_EQ(step.setInfo(page, &r3), RTN_PAR);
    EXPECT_EQ(step.setInfoMiddle(page, nullptr), RTN_OK);
    // The last strip brings the final paper size and margins into the kept record.
    ASSERT_EQ(step.setInfo(page, &r2), RTN_OK);
    tagDETECT4POINTSINFO later = full;
    later.Size = {123, 45};
    later.lRightMargin = 6;
    tagDETECT4POINTSPARAM r4 = param(later, p.front);
    ASSERT_EQ(step.setInfoLast(page, &r4), RTN_OK);
    EXPECT_EQ(full.Size.cx, 123);
    EXPECT_EQ(full.lRightMargin, 6);
}

TEST(EdgeRadiation, CarrierSheetModeSwitchesItsRecordAndThresholdsOnTogether) {
    const auto& p = brightPair(0.0);
    for (bool sheet : {false, true}) {
        CDetect4PointsDuplex step;
        Pair out;
        CImg front = corners::image(p.front), back = corners::image(p.back);
        tagDETECT4POINTSDUPLEXINFO r = duplexRecord(out, &back, p);
        r.bCarrierSheetMode = sheet;
        r.bIsBaseBack[1] = true;
        out.back.lLeftTrim = 3;
        ASSERT_EQ(step.setInfo(front, &r), RTN_OK);
        const auto& q = step.lastRecords();
        EXPECT_EQ(q.scan.DuplexScan, 1);
        EXPECT_EQ(q.scan.bCarrierSheetMode, sheet ? 1 : 0);
        EXPECT_EQ(q.scanner.duplex_offset, p.backOffsetLines);
        EXPECT_EQ(q.setting.dwProcessFlag, sheet ? 28u : 0u);
        EXPECT_EQ(q.setting.duplex_cs_edge_th[0], sheet ? 30 : -1);
        EXPECT_EQ(q.setting.duplex_cs_edge_th[1], sheet ? 30 : -1);
        EXPECT_EQ(q.setting.duplex_cs_br_th[0], sheet ? 110 : -1);
        EXPECT_EQ(q.setting.csinfo_count, sheet ? 1 : 0);
        EXPECT_EQ(q.setting.pCSInfo != nullptr, sheet);
        EXPECT_EQ(q.setting.bIsBaseBack[0], 0);
        EXPECT_EQ(q.setting.bIsBaseBack[1], 1);
        EXPECT_EQ(q.setting.revise_margin_back[1], 3);
        EXPECT_EQ(q.sheet.cbsize, 88u);
        EXPECT_EQ(q.sheet.th_br[0], sheet ? 0x505050u : 0x808080u);
        EXPECT_EQ(q.sheet.len_belt, 9700);
        EXPECT_EQ(q.sheet.len_ignore, 1000);
        EXPECT_EQ(q.sheet.dwTh_black, 32768u);
        EXPECT_EQ(q.sheet.SheetSize[0], 216000);
        EXPECT_EQ(q.sheet.SheetSize[1], 332000);
        EXPECT_EQ(q.sheet.SheetMargin[0], 11000);
        EXPECT_EQ(q.sheet.SheetMargin[3], 400);
        // A result record shorter than 200 bytes leaves its revise margins 0.
        out.back.ulSize = 168;
        tagDETECTSLANTSIZEEX_SETTINGINFO settings{};
        settings.revise_margin_back[1] = 99;
        out.front.lTopTrim = 4;
        step.setTrimData(settings);
        EXPECT_EQ(settings.revise_margin_back[1], 0);
        EXPECT_EQ(settings.revise_margin_front[0], 4);
    }
}

TEST(EdgeRadiation, DuplexRefusalsAndTheDumpOfTheSubRecords) {
    TempDir dir;
    const std::string log = dir.file("MrlIp.log");
    writeWhole(log, "");
    Mrl::MrlLogger::createLogger(log.c_str());
    const auto& p = brightPair(0.0);
    CDetect4PointsDuplex step;
    Pair out;
    CImg front = corners::image(p.front), back = corners::image(p.back);
    EXPECT_EQ(step.setInfo(front, nullptr), RTN_PAR);
    tagDETECT4POINTSDUPLEXINFO r = duplexRecord(out, &back, p);
    r.ulSize = 95;
    EXPECT_EQ(step.setInfo(front, &r), RTN_PAR);
    r = duplexRecord(out, &back, p);
    r.pFront = nullptr;
    EXPECT_EQ(step.setInfo(front, &r), RTN_PAR);
    r = duplexRecord(out, &back, p);
    out.front.ulSize = 200;
    EXPECT_EQ(step.setInfo(front, &r), RTN_PAR);
    EXPECT_EQ(step.setInfoMiddle(front, &r), RTN_PAR);
    EXPECT_EQ(step.setInfoLast(front, &r), RTN_PAR);
    r = duplexRecord(out, &back, p);
    ASSERT_EQ(step.setInfo(front, &r), RTN_OK);
    CDetect4PointsDuplex::DumpInfo(step.lastRecords().detect);
    const std::string text = readWhole(log);
    Mrl::MrlLogger::releaseLogger();
    for (const char* line :
         {"CDetect4PointsDuplex::setInfo lpInfo = NULL.", "CDetect4PointsDuplex::setInfo size error.",
          "CDetect4PointsDuplex::setInfo front or back = NULL.", "CDetect4PointsDuplex::setInfo front or back size error.",
          "[pScannerInfo]", "cbsize=56", "sensorPos[0].x=-1", "[pScanInfo]", "DuplexScan=1", "[pSettingInfo]",
          "dwProcessFlag=0", "csinfo_count=0"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The cut-out.

namespace {

CImg numbered(long w, long h, long spp) {
    CImg page;
    page.createImg(w, h, w * spp, 8, spp, 0, 200, 200);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w * spp; ++x)
            page.getImage()[y * page.getSync() + x] = static_cast<unsigned char>((y * 7 + x) % 251 + 1);
    return page;
}

tagCUTOUTINFO cut(long sx, long sy, long sw, long sh, long dx, long dy, long dw, long dh) {
    return tagCUTOUTINFO{sizeof(tagCUTOUTINFO), sx, sy, sw, sh, dx, dy, dw, dh, nullptr};
}

} // namespace

TEST(CutOut, CopiesTheRectangleToItsPlaceAndCutsAtThePageEdges) {
    struct Case {
        tagCUTOUTINFO info;
        long srcX, srcY, dstX, dstY, width, height; // what is copied
    } cases[] = {
        {cut(5, 3, 20, 10, 0, 0, 30, 12), 5, 3, 0, 0, 20, 10},
        {cut(5, 3, 20, 10, -10, 0, 30, 12), 15, 3, 0, 0, 10, 10},   // starts 10 further in, 10 fewer
        {cut(5, 3, 20, 10, 4, -2, 30, 12), 5, 5, 4, 0, 20, 8},
        {cut(30, 0, 20, 10, 0, 0, 30, 12), 30, 0, 0, 0, 10, 10},    // the page ends at column 40
        {cut(0, 0, 40, 30, 0, 0, 16, 9), 0, 0, 0, 0, 16, 9},        // the new page ends first
        {cut(0, 0, 40, 30, 50, 0, 16, 9), 0, 0, 0, 0, 0, 0},        // placed outside: nothing
    };
    for (int spp : {1, 3})
        for (const Case& c : cases) {
            const CImg page = numbered(40, 25, spp);
            CImg work = page;
            CCutOut step;
            EXPECT_STREQ(step.getName(), "CutOut");
            tagCUTOUTINFO info = c.info;
            ASSERT_EQ(step.setInfo(work, &info), RTN_OK);
            ASSERT_EQ(step.IP(work), RTN_OK);
            ASSERT_EQ(work.getWidth(), info.lDstWidth);
            ASSERT_EQ(work.getHeight(), info.lDstHeight);
            ASSERT_EQ(work.getSync(), info.lDstWidth * spp);
            for (long y = 0; y < work.getHeight(); ++y)
                for (long x = 0; x < work.getWidth(); ++x)
                    for (long s = 0; s < spp; ++s) {
                        const bool inside = x >= c.dstX && x < c.dstX + c.width && y >= c.dstY && y < c.dstY + c.height;
                        const unsigned char expected =
                            inside ? page.getImage()[(y - c.dstY + c.srcY) * page.getSync() +
                                                     (x - c.dstX + c.srcX) * spp + s]
                                   : 0;
                        ASSERT_EQ(work.getImage()[y * work.getSync() + x * spp + s], expected)
                            << spp << " " << c.info.lSrcXOffset << " " << c.info.lDstXOffset << " at " << x << "," << y;
                    }
        }
}

TEST(CutOut, RefusalsLeaveThePageAsItWas) {
    const CImg page = numbered(40, 25, 1);
    auto unchanged = [&](const CImg& work) {
        return work.getWidth() == 40 && work.getHeight() == 25 &&
               std::memcmp(work.getImage(), page.getImage(), page.getImageSize()) == 0;
    };
    CCutOut step;
    CImg work = page;
    EXPECT_EQ(step.setInfo(work, nullptr), RTN_PAR);
    tagCUTOUTINFO info = cut(0, 0, 10, 10, 0, 0, 10, 10);
    info.ulSize = 72;
    EXPECT_EQ(step.setInfo(work, &info), RTN_PAR);
    // A height of 0 leaves the page and answers 0.
    info = cut(0, 0, 10, 10, 0, 0, 10, 0);
    ASSERT_EQ(step.setInfo(work, &info), RTN_OK);
    EXPECT_EQ(step.IP(work), RTN_OK);
    EXPECT_TRUE(unchanged(work));
    // Negative source offsets are refused without touching the page.
    for (auto [x, y] : {std::pair{-1L, 0L}, std::pair{0L, -5L}}) {
        info = cut(x, y, 10, 10, 0, 0, 10, 10);
        ASSERT_EQ(step.setInfo(work, &info), RTN_OK);
        EXPECT_EQ(step.IP(work), RTN_PAR);
        EXPECT_TRUE(unchanged(work));
    }
    // Not 8 bits per sample; colour stored plane by plane.
    info = cut(0, 0, 10, 10, 0, 0, 10, 10);
    ASSERT_EQ(step.setInfo(work, &info), RTN_OK);
    CImg wide;
    wide.createImg(8, 4, 16, 16, 1, 0, 200, 200);
    EXPECT_EQ(step.IP(wide), RTN_PAR);
    CImg planes;
    planes.createImg(8, 4, 8, 8, 3, Mrl::PLANE_ORDER, 200, 200);
    EXPECT_EQ(step.IP(planes), RTN_PAR);
    EXPECT_EQ(planes.getRGBOrder(), Mrl::PLANE_ORDER);
    // No strip form.
    EXPECT_EQ(step.IPFirst(work), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.IPMiddle(work), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.IPLast(work), RTN_NOT_SUPPORTED);
}

// A step that paints its platen colour, as the shading step does.
struct Platen : CIPDummy, CPlatenPainter {
    long fixPlatenImage(CImg& image, long left, long top, long right, long bottom) override {
        calls++;
        EXPECT_EQ(left | top | right | bottom, 0); // the whole new page
        std::memset(image.getImage(), 77, image.getImageSize());
        return RTN_OK;
    }
    int calls = 0;
};

TEST(CutOut, ThePlatenFillPreparesTheNewPage) {
    Platen platen;
    const CImg page = numbered(40, 25, 1);
    CImg work = page;
    tagCUTOUTINFO info = cut(0, 0, 10, 10, 0, 0, 20, 20);
    info.pShading = &platen;
    CCutOut step;
    ASSERT_EQ(step.setInfo(work, &info), RTN_OK);
    ASSERT_EQ(step.IP(work), RTN_OK);
    EXPECT_EQ(platen.calls, 1);
    EXPECT_EQ(work.getImage()[15 * work.getSync() + 15], 77);
    EXPECT_EQ(work.getImage()[2 * work.getSync() + 3], page.getImage()[2 * page.getSync() + 3]);
}
