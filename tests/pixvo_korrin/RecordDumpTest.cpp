// Record sizes, the set-up size tables, the records the chain builds for its steps, and the dumps.
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/KorrinLogger.h"
#include "MrlIp/MrlLogger.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

Mrl::tagIMAGEINFO desc(long width, long height, long bps, long spp, long xdpi, long ydpi) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = bps;
    d.lSpp = spp;
    d.lSync = CImg::calcMinSync(width, bps, spp, 0);
    d.tImageSize = CImg::calcSize(d.lSync, height, spp, 0);
    d.lXResolution = xdpi;
    d.lYResolution = ydpi;
    return d;
}

tagFILTERDUPLEXINFO duplexRecord() {
    tagFILTERDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(2000, 3000, 8, 3, 300, 300);
    r.outputInfo = desc(1000, 1500, 8, 3, 150, 150);
    r.normal[0].ulSize = r.normal[1].ulSize = 168;
    r.special[0].ulSize = r.special[1].ulSize = 104;
    return r;
}

template <class T> std::string bytes(const T& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class Chain : public CSpecialFilter {};

struct LogOn {
    TempDir dir;
    std::string path = dir.file("Pixvo.log");
    LogOn() {
        writeWhole(path, "");
        Mrl::MrlLogger::releaseLogger();
        Mrl::MrlLogger::createLogger(path.c_str());
    }
    ~LogOn() { Mrl::MrlLogger::releaseLogger(); }
    std::vector<std::string> read() const { return lines(readWhole(path)); }
};

} // namespace

TEST(Mrt4StepRecords, RecordSizesAreThoseTheDriverWrites) {
    EXPECT_EQ(sizeof(tagFILTERSIMPLEXINFO), 488u);
    EXPECT_EQ(sizeof(tagFILTERDUPLEXINFO), 768u);
    EXPECT_EQ(sizeof(tagSPECIALFILTERINFO), 104u);
    EXPECT_EQ(sizeof(tagNORMALFILTERINFO), 168u);
    EXPECT_EQ(sizeof(tagSHADINGINFO), 232u);
    EXPECT_EQ(sizeof(tagGRCINFO), 1040u);
    EXPECT_EQ(sizeof(CImg), 112u);
    tagSHADINGINFO shading{};
    EXPECT_EQ(reinterpret_cast<char*>(&shading.white) - reinterpret_cast<char*>(&shading), 8);
    EXPECT_EQ(reinterpret_cast<char*>(&shading.black) - reinterpret_cast<char*>(&shading), 120);
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<Mrl::tagIMAGEINFO*>(shading.black)) -
                  reinterpret_cast<char*>(&shading),
              128);
}

TEST(Mrt4StepRecords, NormalSetUpSizeTables) {
    Chain chain;
    CImg image;
    struct Case {
        unsigned long size, front, back;
        long expected;
    };
    const Case cases[] = {
        {336, 120, 0, 0}, {352, 136, 0, 0}, {360, 144, 0, 0}, {376, 160, 0, 0}, {384, 168, 0, 0},
        {384, 100, 0, 2}, {464, 120, 120, 0}, {496, 136, 136, 0}, {512, 144, 168, 0}, {544, 160, 120, 0},
        {560, 168, 168, 0}, {560, 168, 100, 2}, {500, 168, 168, 2}, {0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        unsigned char setup[560] = {};
        std::memcpy(setup, &c.size, 8);
        std::memcpy(setup + 216, &c.front, 8);
        if (c.size >= 464)
            std::memcpy(setup + 384, &c.back, 8);
        setup[552] = 1;
        EXPECT_EQ(chain.CNormalFilter::setInfo(image, setup), c.expected) << c.size << "/" << c.front;
        if (c.expected == 0) {
            EXPECT_EQ(chain.setup().ulSize, c.size < 464 ? 384u : 560u);
            EXPECT_EQ(chain.setup().normal[0].ulSize, c.front);
            // The folio flag at 552 lies beyond the shorter two-sided forms.
            EXPECT_EQ(chain.setup().bFolio, c.size == 560);
        }
    }
    // A back record read from a short two-sided form stops at the form's end.
    unsigned char setup[560] = {};
    const unsigned long size = 464, version = 168;
    std::memcpy(setup, &size, 8);
    std::memcpy(setup + 216, &version, 8);
    std::memcpy(setup + 384, &version, 8);
    std::memset(setup + 464, 0xFF, 96);
    ASSERT_EQ(chain.CNormalFilter::setInfo(image, setup), 0);
    EXPECT_EQ(chain.setup().normal[1].pBlankPageInfo, nullptr);
    EXPECT_EQ(chain.setup().normal[1].pBinIPFilterInfo, nullptr);
    EXPECT_EQ(chain.CNormalFilter::setInfo(image, nullptr), 2);
}

TEST(Mrt4StepRecords, SequenceErrorsOfWholePageBinarisation) {
    Chain chain;
    CImg image;
    tagGRAYTOBINARYINFO binary{32, 8, 0, 0};
    tagERASEBACKPAGEINFO erase{24, 1, 0};
    tagGRCINFO grc{};
    grc.ulSize = 1040;
    grc.ucBrightness = grc.ucContrast = 10;
    tagDETECTCOLORORGRAYINFO detect{56, 0, 0, 0, 0, 0, 0, 0, 0};
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = 488;
    r.scanInfo = r.outputInfo = desc(10, 10, 8, 1, 300, 300);
    r.normal.ulSize = 168;
    r.normal.pGrayToBinaryInfo = &binary;
    r.normal.pEraseBackPageInfo = &erase;
    EXPECT_EQ(chain.setInfo(image, &r), 5);
    r.normal.pEraseBackPageInfo = nullptr;
    r.normal.pGRCInfo = &grc;
    EXPECT_EQ(chain.setInfo(image, &r), 5);
    r.normal.pDetectColorOrGrayInfo = &detect;
    EXPECT_EQ(chain.setInfo(image, &r), 0);
    binary.Method = 3;
    r.normal.pDetectColorOrGrayInfo = nullptr;
    EXPECT_EQ(chain.setInfo(image, &r), 0);
}

TEST(Mrt4StepRecords, ChainSetInfoRefusesWhatItCannotUse) {
    Chain chain;
    CImg image;
    tagFILTERDUPLEXINFO r = duplexRecord();
    EXPECT_EQ(chain.setInfo(image, &r), 0);
    EXPECT_EQ(chain.setInfo(image, nullptr), 2);
    r.outputInfo.lYResolution = 0;
    EXPECT_EQ(chain.setInfo(image, &r), 2);
    r = duplexRecord();
    r.scanInfo.lXResolution = -300;
    EXPECT_EQ(chain.setInfo(image, &r), 2);
    r = duplexRecord();
    r.normal[1].bAutoSize = true;
    EXPECT_EQ(chain.setInfo(image, &r), 2);
    tagDETECT4POINTSINFO points{};
    r.special[1].pDetect4PointsInfo = &points;
    EXPECT_EQ(chain.setInfo(image, &r), 0);
    r.special[0].bCardScan = true;
    r.special[0].pDetect4PointsInfo = &points;
    EXPECT_EQ(chain.setInfo(image, &r), 2);
    tagFEEDINGDIRECTIONINFO direction{40, 0, 0, 0, 0};
    r.special[0].pFeedingDirectionInfo = &direction;
    EXPECT_EQ(chain.setInfo(image, &r), 0);
    unsigned long wrong[70] = {500};
    EXPECT_EQ(chain.setInfo(image, wrong), 2);
}

TEST(Mrt4StepRecords, RecordsOfTheChainsOwnSteps) {
    Chain chain;
    CImg page;
    ASSERT_TRUE(page.createImg(2000, 3000, 8, 3, 0, 300, 300));
    tagFILTERDUPLEXINFO r = duplexRecord();
    tagDETECT4POINTSINFO front{}, back{};
    front.ulSize = back.ulSize = 208;
    front.rectDoc = {100, 200, 1100, 1700};
    front.lTopMargin = 30;
    front.lBottomMargin = 40;
    front.LeftTop = {100, 200};
    front.vectorSlant = {1, 0};
    back.bCarrierSheetMode = true;
    tagFEEDINGDIRECTIONINFO direction{40, 180, 2800, 11, 12};
    tagREMOVESHADOWINFO shadow{32, 600, 60, 90};
    r.special[0].pDetect4PointsInfo = &front;
    r.special[1].pDetect4PointsInfo = &back;
    r.special[0].pFeedingDirectionInfo = &direction;
    r.special[0].pRemoveShadowInfo = &shadow;
    r.normal[0].bAutoSize = true;
    ASSERT_EQ(chain.setInfo(page, &r), 0);

    const tagCOLLECTARRAYINFO collect = chain.buildCollectArray();
    const long collectWords[7] = {56, 0, 0, 0, 2000, 3000, 0};
    EXPECT_EQ(bytes(collect), std::string(reinterpret_cast<const char*>(collectWords), 56));
    const tagEXTENDBITDATAINFO extend = chain.buildExtendBitData();
    const long extendWords[7] = {56, 0, 0, 0, 2000, 0, 0};
    EXPECT_EQ(bytes(extend), std::string(reinterpret_cast<const char*>(extendWords), 56));

    const tagDETECT4POINTSPARAM d4 = chain.buildDetect4Points(0);
    EXPECT_EQ(d4.ulSize, 72u);
    EXPECT_EQ(d4.pDetect4PointsInfo, &front);
    EXPECT_EQ(d4.lDetectParam[3], -1);
    EXPECT_EQ(d4.lWidth, 2000);
    EXPECT_EQ(d4.bFront, 1);
    EXPECT_TRUE(d4.bRotate180);
    EXPECT_FALSE(chain.buildDetect4Points(1).bRotate180);

    chain.setCutOffset(2540);
    CImg backImage;
    const tagDETECT4POINTSDUPLEXINFO dd = chain.buildDetect4PointsDuplex(page, backImage);
    EXPECT_EQ(dd.ulSize, 96u);
    EXPECT_EQ(dd.pFront, &front);
    EXPECT_EQ(dd.pBack, &back);
    EXPECT_EQ(dd.lOffset, 30); // 2540 µm at the front image's 300 dpi
    EXPECT_EQ(dd.nShadowId, 1);
    EXPECT_TRUE(dd.bIsBaseBack[0]);
    EXPECT_FALSE(dd.bIsBaseBack[1]);
    EXPECT_TRUE(dd.bCarrierSheetMode);
    EXPECT_EQ(dd.pBackImage, &backImage);

    const tagCUTOFFSETINFO cut = chain.buildCutOffset(0);
    const long cutWords[4] = {32, 30, 0, 3000 + 30 + 40};
    EXPECT_EQ(bytes(cut), std::string(reinterpret_cast<const char*>(cutWords), 32));
    EXPECT_EQ(chain.buildCutOffset(1).lLength, 3000);

    const tagCORRECTDIRECTIONINFO dir = chain.buildCorrectDirection(0);
    EXPECT_EQ(dir.nCode, 2);
    EXPECT_EQ(dir.lLength, 2800);
    EXPECT_EQ(dir.lTopMargin, 11);
    EXPECT_EQ(dir.lBottomMargin, 12);
    EXPECT_EQ(dir.pRemoveShadowInfo, &shadow);
    EXPECT_TRUE(dir.bAutoSize);

    // Rotated front: the bottom margin, top flag 0; scaled by 150/300.
    const tagRMVSHADOWPARAM rs = chain.buildRmvShadow(0);
    const long shadowWords[4] = {32, 300, 45, 0};
    EXPECT_EQ(bytes(rs), std::string(reinterpret_cast<const char*>(shadowWords), 32));

    EXPECT_EQ(chain.buildColorGap(0).bRotate180, 1);
    EXPECT_EQ(chain.buildColorGap(1).bRotate180, 0);

    const tagAUTOSIZEINFO autosize = chain.buildAutoSize(0);
    const long autoWords[5] = {40, 100, 200, 1000, 1500};
    EXPECT_EQ(bytes(autosize), std::string(reinterpret_cast<const char*>(autoWords), 40));

    const tagRESOLUTIONCONVERTINFO res = chain.buildResolutionConvert(page);
    const long resWords[9] = {72, 1000, 1500, 150, 150, 2000, 3000, 300, 300};
    EXPECT_EQ(bytes(res), std::string(reinterpret_cast<const char*>(resWords), 72));
    const long emptyWords[9] = {72};
    EXPECT_EQ(bytes(chain.buildResolutionConvert(CImg())), std::string(reinterpret_cast<const char*>(emptyWords), 72));

    const tagCUTOUTINFO plain = chain.buildCutOut(page, 1);
    const long plainWords[9] = {80, 0, 0, 2000, 3000, 0, 0, 1000, 1500};
    EXPECT_EQ(bytes(plain).substr(0, 72), std::string(reinterpret_cast<const char*>(plainWords), 72));
    EXPECT_EQ(plain.pShading, nullptr);

    // Corner rescaling from the scan to the output resolution.
    EXPECT_TRUE(chain.rescaleCorners(0, 150, 150, 300, 300));
    EXPECT_EQ(front.rectDoc.right, 550);
    EXPECT_EQ(front.LeftTop.y, 100);
    EXPECT_EQ(front.lTopMargin, 30);
    EXPECT_FALSE(chain.rescaleCorners(0, 150, 150, 0, 300));
}

TEST(Mrt4StepRecords, CardScanCutOutCentresTheDocument) {
    Chain chain;
    CImg page;
    ASSERT_TRUE(page.createImg(1200, 800, 8, 1, 0, 150, 150));
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = 488;
    r.scanInfo = desc(2400, 1600, 8, 1, 300, 300);
    r.outputInfo = desc(1000, 600, 8, 1, 150, 150);
    r.outputInfo.lXpos = 5;
    r.outputInfo.lYpos = 7;
    r.normal.ulSize = 168;
    tagDETECT4POINTSINFO points{};
    points.rectDoc = {100, 50, 1100, 650};
    points.lTopMargin = 60;
    tagFEEDINGDIRECTIONINFO direction{40, 0, 0, 0, 0};
    r.special.pDetect4PointsInfo = &points;
    r.special.pFeedingDirectionInfo = &direction;
    r.special.bCardScan = true;
    ASSERT_EQ(chain.setInfo(page, &r), 0);
    const tagCUTOUTINFO c = chain.buildCutOut(page, 0);
    const long words[9] = {80, 100, 50, 1000, 600, (1200 - 1000) / 2 - 5, 150 * 60 / 300 - 7, 1000, 600};
    EXPECT_EQ(bytes(c).substr(0, 72), std::string(reinterpret_cast<const char*>(words), 72));
}

TEST(Mrt4StepRecords, SkewAndGenericStepRecords) {
    Chain chain;
    CImg grey, colour;
    ASSERT_TRUE(grey.createImg(10, 10, 8, 1, 0, 300, 300));
    ASSERT_TRUE(colour.createImg(10, 10, 8, 3, 0, 300, 300));
    tagFILTERDUPLEXINFO r = duplexRecord();
    r.bFolio = true;
    tagDETECT4POINTSINFO points{};
    points.LeftTop = {1, 2};
    points.RightTop = {3, 4};
    points.LeftBottom = {5, 6};
    points.RightBottom = {7, 8};
    points.vectorSlant = {1024, 3};
    tagSKEWCORRECTIONINFO skew{16, 1, 2};
    tagGRCINFO grc{};
    grc.ulSize = 1040;
    grc.ucBrightness = 0;
    tagEMPHASISEDGEINFO edge{16, 2};
    tagROTATE90XINFO rotate{16, 90};
    tagTEXTIMAGEDIRECTIONINFO text{32, 0, 0, 0, 0.0};
    for (int side = 0; side < 2; ++side) {
        r.special[side].pDetect4PointsInfo = &points;
        r.normal[side].bSkewCorrection = true;
        r.normal[side].bAutoSize = side == 0;
        r.normal[side].pSkewCorrectionInfo = &skew;
        r.normal[side].pGRCInfo = &grc;
        r.normal[side].pEmphasisEdgeInfo = &edge;
        r.normal[side].pRotate90xInfo = &rotate;
    }
    ASSERT_EQ(chain.setInfo(grey, &r), 0);
    const tagSKEWCORRECTPARAM s = chain.buildSkewCorrection(0, 0);
    const long corners[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1024, 3, 1000, 1500};
    EXPECT_EQ(std::memcmp(&s, corners, sizeof corners), 0);
    EXPECT_EQ(s.bPaperSize, 1);
    EXPECT_EQ(s.bRightAlign, 1); // front of a folio page
    EXPECT_EQ(s.pShading, nullptr);
    EXPECT_EQ(s.ulFillColour, 0u); // fill kind 2
    EXPECT_EQ(s.bAdjustByContents, 1);
    EXPECT_EQ(s.ucLevel, 132); // threshold for the default brightness 128
    EXPECT_EQ(chain.buildSkewCorrection(1, 0).bRightAlign, 0);
    // Middle strips carry no corners, but the settings.
    const tagSKEWCORRECTPARAM middle = chain.buildSkewCorrection(0, 2);
    EXPECT_EQ(middle.lCorner[0], 0);
    EXPECT_EQ(middle.bAdjustByContents, 1);
    skew.fill = 1;
    EXPECT_EQ(chain.buildSkewCorrection(0, 0).ulFillColour, 0xFFFFFFFFu);
    grc.ucBrightness = 255;
    EXPECT_EQ(chain.buildSkewCorrection(0, 0).ucLevel, 35);

    tagEMPHASISEDGEPARAM e{};
    ASSERT_TRUE(chain.buildEdgeEmphasis(grey, 0, e));
    const long greyRow[6] = {255, 1, 8, 192, 1, 16};
    EXPECT_EQ(e.ulSize, 88u);
    EXPECT_EQ(e.ulEmphasisLevel, 2u);
    EXPECT_TRUE(e.bV3);
    EXPECT_EQ(std::memcmp(&e.lLevel1Threshold, greyRow, sizeof greyRow), 0);
    ASSERT_TRUE(chain.buildEdgeEmphasis(colour, 0, e));
    const long colourRow[6] = {192, 1, 8, 1, 1, 16};
    EXPECT_EQ(std::memcmp(&e.lLevel1Threshold, colourRow, sizeof colourRow), 0);
    edge.ulEmphasisLevel = 6;
    EXPECT_FALSE(chain.buildEdgeEmphasis(grey, 0, e));

    tagROTATEPARAM rot{};
    ASSERT_TRUE(chain.buildRotation(0, rot));
    EXPECT_EQ(rot.lDegree, 90);
    ASSERT_TRUE(chain.buildRotation(1, rot));
    EXPECT_EQ(rot.lDegree, 270); // the back turns the other way
    r.normal[0].pRotate90xInfo = nullptr;
    r.normal[0].pTextImageDirectionInfo = &text;
    text.nDeg = 90;
    ASSERT_EQ(chain.setInfo(grey, &r), 0);
    ASSERT_TRUE(chain.buildRotation(0, rot));
    EXPECT_EQ(rot.lDegree, 270);
}

// Before a record is taken, and after one is refused, a page runs no step; a simplex record runs
// the front only, whatever back image the chain holds.
TEST(Mrt4StepRecords, NoRecordRunsNothingAndASimplexPageLeavesTheHeldBackImage) {
    Chain chain;
    CImg back;
    ASSERT_TRUE(back.createImg(8, 3, 8, 1, 0, 300, 300));
    std::memset(back.getImage(), 9, back.getImageSize());
    const std::string backBytes(reinterpret_cast<char*>(back.getImage()), back.getImageSize());
    chain.setBackImage(back);
    const unsigned char* held = chain.backImage().getImage();
    auto page = [] {
        CImg p;
        p.createImg(16, 6, 8, 1, 0, 300, 300);
        for (unsigned long i = 0; i < p.getImageSize(); ++i)
            p.getImage()[i] = static_cast<unsigned char>(i);
        return p;
    };
    auto untouched = [](const CImg& image, const unsigned char* pixels) {
        if (image.getImage() != pixels || image.getWidth() != 16 || image.getHeight() != 6)
            return false;
        for (unsigned long i = 0; i < image.getImageSize(); ++i)
            if (image.getImage()[i] != static_cast<unsigned char>(i))
                return false;
        return true;
    };
    for (int call = 0; call < 4; ++call) {
        CImg image = page();
        const unsigned char* pixels = image.getImage();
        long result = call == 0 ? chain.IP(image) : call == 1 ? chain.IPFirst(image) : call == 2 ? chain.IPMiddle(image)
                                                                                               : chain.IPLast(image);
        EXPECT_EQ(result, 0) << call;
        EXPECT_TRUE(untouched(image, pixels)) << call;
    }
    // A duplex record taken, then one refused: the refused one leaves none taken.
    tagFILTERDUPLEXINFO duplex = duplexRecord();
    duplex.normal[0].bInverse = duplex.normal[1].bInverse = true;
    CImg probe;
    ASSERT_EQ(chain.setInfo(probe, &duplex), 0);
    unsigned long wrong[70] = {767};
    ASSERT_EQ(chain.setInfo(probe, wrong), 2);
    CImg refused = page();
    const unsigned char* refusedPixels = refused.getImage();
    EXPECT_EQ(chain.IP(refused), 0);
    EXPECT_TRUE(untouched(refused, refusedPixels));

    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = r.outputInfo = desc(16, 6, 8, 1, 300, 300);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    r.normal.bInverse = true;
    CImg image = page();
    ASSERT_EQ(chain.setInfo(image, &r), 0);
    ASSERT_EQ(chain.IP(image), 0);
    ASSERT_EQ(image.getHeight(), 6);
    EXPECT_EQ(image.getImage()[1], 255 - 1); // the front went through the chain
    EXPECT_EQ(chain.backImage().getImage(), held);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chain.backImage().getImage()), chain.backImage().getImageSize()),
              backBytes);
}

// A card is turned the other way round: the front by (360 - d) mod 360, the back by the rest of a
// turn; the caller's angle is given back afterwards.
TEST(Mrt4StepRecords, ACardScanTurnsTheOtherWay) {
    auto pattern = [] {
        CImg p;
        p.createImg(6, 4, 8, 1, 0, 300, 300);
        for (unsigned long i = 0; i < p.getImageSize(); ++i)
            p.getImage()[i] = static_cast<unsigned char>(i + 1);
        return p;
    };
    const struct {
        long degree;
        long front, back; // the turns the card's sides get
    } cases[] = {{90, 270, 90}, {270, 90, 270}, {180, 180, 180}, {450, 270, 90}, {-90, 90, 270}, {0, 0, 0}};
    for (const auto& c : cases) {
        for (long side = 0; side < 2; ++side) {
            Chain chain;
            tagFILTERDUPLEXINFO r = duplexRecord();
            tagROTATE90XINFO rotate{16, c.degree};
            tagDETECT4POINTSINFO points{};
            tagFEEDINGDIRECTIONINFO direction{40, 0, 0, 0, 0};
            for (int s = 0; s < 2; ++s) {
                r.normal[s].pRotate90xInfo = &rotate;
                r.special[s].bCardScan = true;
                r.special[s].pDetect4PointsInfo = &points;
                r.special[s].pFeedingDirectionInfo = &direction;
            }
            CImg image = pattern();
            ASSERT_EQ(chain.setInfo(image, &r), 0);
            ASSERT_EQ(chain.execRotate90x(image, side, STATE_PAGE), 0) << c.degree << " " << side;
            EXPECT_EQ(rotate.lDegree, c.degree);
            Chain plain;
            CImg expected = pattern();
            tagROTATE90XINFO turn{16, side == 0 ? c.front : c.back};
            ASSERT_EQ(plain.Rotate90x(expected, &turn), 0);
            ASSERT_EQ(image.getWidth(), expected.getWidth()) << c.degree << " " << side;
            ASSERT_EQ(image.getHeight(), expected.getHeight());
            EXPECT_EQ(std::memcmp(image.getImage(), expected.getImage(), expected.getImageSize()), 0)
                << c.degree << " " << side;
        }
    }
}

// The duplex offset in lines: at the front image's resolution for the outline, at the scan's for
// the offset cut.
TEST(Mrt4StepRecords, TheDuplexOffsetTakesEachStepsOwnResolution) {
    Chain chain;
    tagFILTERDUPLEXINFO r = duplexRecord();
    r.scanInfo.lYResolution = 200;
    tagDETECT4POINTSINFO points{};
    r.special[0].pDetect4PointsInfo = r.special[1].pDetect4PointsInfo = &points;
    CImg front, back;
    ASSERT_TRUE(front.createImg(10, 10, 8, 3, 0, 300, 600));
    ASSERT_EQ(chain.setInfo(front, &r), 0);
    for (long micrometres : {0L, 2540L, -5080L, 100L}) {
        chain.setCutOffset(micrometres);
        EXPECT_EQ(chain.buildDetect4PointsDuplex(front, back).lOffset, micrometres * 600 / 25400) << micrometres;
        EXPECT_EQ(chain.buildCutOffset(0).lOffset, micrometres * 200 / 25400) << micrometres;
        EXPECT_EQ(chain.buildCutOffset(1).lOffset, micrometres * 200 / 25400) << micrometres;
    }
}


TEST(Mrt4RecordDump, NormalRecordOfSize136WritesNoLaterFields) {
    LogOn log;
    tagDETECTCOLORORGRAYINFO detect{32, 7, 9, 0, 0, 0, 0, 0, 0};
    tagBLANKPAGEINFO blank{24, 3, true};
    unsigned char storage[168];
    std::memset(storage, 0xEE, sizeof storage); // beyond the record's own size: never read
    tagNORMALFILTERINFO n{};
    n.ulSize = 136;
    n.bReduceMoire = true;
    n.pDetectColorOrGrayInfo = &detect;
    n.bInverse = true;
    n.pBlankPageInfo = &blank;
    n.bDetectResolution = 1;
    n.bColorSaturation = 0;
    std::memcpy(storage, &n, 136);
    KorrinLogger::writeNORMALFILTERINFO(reinterpret_cast<tagNORMALFILTERINFO*>(storage));
    char p1[64], p2[64];
    std::snprintf(p1, sizeof p1, "\t.pDetectColorOrGrayInfo   %10u", unsigned(reinterpret_cast<uintptr_t>(&detect)));
    std::snprintf(p2, sizeof p2, "\t.pBlankPageInfo\t\t      %10u", unsigned(reinterpret_cast<uintptr_t>(&blank)));
    const std::vector<std::string> expected = {
        "<NORMALFILTERINFO>",
        "\t.ulSize                          136",
        "\t.bReduceMoire                      1",
        p1,
        "\t    .ulSize                           32",
        "\t    .lSensitivityOfAutoColor           7",
        "\t    .ulIntensityOfAutoColor            9",
        "\t.pDropOutColorInfo                 0",
        "\t.pEmphasisColorInfo                0",
        "\t.pEraseBackPageInfo                0",
        "\t.pGRCInfo                          0",
        "\t.pEmphasisEdgeInfo                 0",
        "\t.bAutoSize                         0",
        "\t.bSkewCorrection                   0",
        "\t.pTextImageDirectionInfo           0",
        "\t.pRotate90xInfo                    0",
        "\t.pGrayToBinaryInfo                 0",
        "\t.bInverse                          1",
        p2,
        "\t    .ulSize                           24",
        "\t    .lBlankSkipSlice                   3",
        "\t    .bBlankPage                        1",
        "\t.bDetectResolution             1",
        "\t.bColorSaturation              0",
        "</NORMALFILTERINFO>",
    };
    EXPECT_EQ(log.read(), expected);
}

TEST(Mrt4RecordDump, ImageAndAdjustmentRecordsAndTheLogOff) {
    {
        LogOn log;
        const Mrl::tagIMAGEINFO d = desc(7, 3, 8, 3, 300, 200);
        KorrinLogger::writeIMAGEINFO(&d);
        tagADJUSTINFO adjust{};
        adjust.bDuplex = true;
        adjust.lXResolution = 600;
        adjust.FrontAdjustInfo.RedLED = 513;
        adjust.ScanInfo = 4;
        KorrinLogger::writeADJUSTINFO(&adjust);
        const auto got = log.read();
        ASSERT_EQ(got.size(), 13u + 28u);
        EXPECT_EQ(got[0], "<IMAGEINFO>");
        EXPECT_EQ(got[3], "    .lWidth                 7");
        EXPECT_EQ(got[6], "    .tImageSize            63");
        EXPECT_EQ(got[11], "    .lYResolution         200");
        EXPECT_EQ(got[14], "    .bDuplex                             1");
        EXPECT_EQ(got[15], "    .lXResolution                      600");
        EXPECT_EQ(got[23], "    .FrontAdjustInfo.RedLED            513");
        EXPECT_EQ(got[39], "    .ScanInfo\t                          4");
        EXPECT_EQ(got[40], "</ADJUSTINFO>");
    }
    TempDir dir;
    const std::string prefix = dir.file("dump");
    CImg image;
    ASSERT_TRUE(image.createImg(4, 2, 8, 1, 0));
    KorrinLogger::writeMrl(image, prefix.c_str());
    const Mrl::tagIMAGEINFO d = desc(1, 1, 8, 1, 1, 1);
    KorrinLogger::writeIMAGEINFO(&d);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Mrt4RecordDump, ImageDumpsTakeTheNextFreeNumberOwnerOnly) {
    LogOn log;
    const std::string prefix = log.dir.file("page");
    for (int n = 0; n < 5; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.mrl", n);
        writeWhole(log.dir.file(name), "x");
    }
    // A link planted under the next name is not followed.
    const std::string victim = log.dir.file("victim");
    writeWhole(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), log.dir.file("page005.mrl").c_str()), 0);
    CImg image;
    ASSERT_TRUE(image.createImg(4, 2, 8, 1, 0));
    image.getImage()[1] = 42;
    KorrinLogger::writeMrl(image, prefix.c_str());
    EXPECT_EQ(readWhole(victim), "keep");
    CImgFile back;
    ASSERT_TRUE(back.loadMrl(log.dir.file("page006.mrl").c_str()));
    EXPECT_EQ(back.getImage()[1], 42);
    EXPECT_EQ(std::filesystem::status(log.dir.file("page006.mrl")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
