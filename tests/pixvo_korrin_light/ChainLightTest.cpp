// The chain's light calibration on raw duplex scans of the sensor model, packed by the test: the
// calibration runs through its phases to its end, and with the references it leads to a white page
// through the chain's page road comes out the platen colour on both sides.
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/Shading.h"
#include "RawRows.h"
#include "SensorModel.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using namespace light_test;

namespace {

constexpr long kDpi = 300;

// Both sides of the scanner under the registers of a record. Calibration scans run along the
// sensor the other way from page scans: the chain mirrors the references it is given.
struct DuplexScanner {
    SensorModel side[2];
    DuplexScanner() { side[1].side = 1; }

    SidePlanes planes(const tagADJUSTINFO& info, int s, long rows, double reflectance, double exposure,
                      bool calibration) const {
        const tagADJUSTSUBINFO& sub = s == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo;
        const double led[3] = {double(sub.RedLED), double(sub.GreenLED), double(sub.BlueLED)};
        const SensorModel& m = side[s];
        const auto line = m.line(int(static_cast<signed char>(sub.Offset1)), sub.Gain1, led, reflectance, exposure);
        SidePlanes out(rows, std::vector<std::vector<uint16_t>>(3, std::vector<uint16_t>(m.width)));
        for (long y = 0; y < rows; ++y)
            for (int c = 0; c < 3; ++c)
                for (long k = 0; k < m.width; ++k)
                    out[y][c][calibration ? m.width - 1 - k : k] = line[3 * k + c];
        return out;
    }
    CImg scan(const tagADJUSTINFO& info, long rows, double exposure = 1.0, bool calibration = true,
              double reflectance = 1.0) const {
        return duplexRaw(planes(info, 0, rows, reflectance, exposure, calibration),
                         planes(info, 1, rows, reflectance, exposure, calibration), kDpi);
    }
};

tagADJUSTINFO adjustRecord() {
    tagADJUSTINFO info{};
    info.ulSize = sizeof info;
    info.bDuplex = 1;
    info.lXResolution = kDpi;
    info.ScanMode = 2;
    return info;
}

Mrl::tagIMAGEINFO desc(const CImg& image) { return *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image)); }

} // namespace

TEST(ChainLightCalibration, RawScansThroughThePhasesAndAWhitePageComesOutThePlatenColour) {
    DuplexScanner scanner;
    CSpecialFilter chain;
    tagADJUSTINFO info = adjustRecord();
    ASSERT_EQ(chain.AdjustLightFirst(&info, 2), 0);
    for (int phase = 0; phase < 7; ++phase) {
        CImg scan = scanner.scan(info, 4);
        ASSERT_EQ(chain.AdjustLightNext(scan, &info), 0) << phase;
    }
    CImg late = scanner.scan(info, 4);
    const tagADJUSTINFO done = info;
    EXPECT_EQ(chain.AdjustLightNext(late, &info), 4);
    EXPECT_EQ(std::memcmp(&done, &info, sizeof info), 0);
    EXPECT_GT(info.FrontAdjustInfo.RedLED, 0);
    EXPECT_GT(info.BackAdjustInfo.BlueLED, 0);

    // The references: the white platen and the dark, averaged over their rows.
    CImg whiteScan = scanner.scan(info, 8, scanner.side[0].referenceExposure);
    tagADJUSTINFO dark = info;
    for (tagADJUSTSUBINFO* s : {&dark.FrontAdjustInfo, &dark.BackAdjustInfo})
        s->RedLED = s->GreenLED = s->BlueLED = 0;
    CImg blackScan = scanner.scan(dark, 8, scanner.side[0].referenceExposure);
    CImg white[2], black[2];
    ASSERT_EQ(chain.AdjustLightLast(white[0], white[1], whiteScan, &info), 0);
    ASSERT_EQ(chain.AdjustLightLast(black[0], black[1], blackScan, &info), 0);
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(white[s].getHeight(), 1);
        ASSERT_EQ(white[s].getWidth(), scanner.side[s].width);
        ASSERT_EQ(white[s].getBps(), 16);
        ASSERT_EQ(chain.makeShadingData(white[s], black[s], &info, s, nullptr, 0), 0) << s;
    }

    // A white page through the page road with both sides' references.
    tagSHADINGINFO shading[2];
    tagFILTERDUPLEXINFO record{};
    record.ulSize = sizeof record;
    CImg page = scanner.scan(info, 12, scanner.side[0].referenceExposure, false);
    record.scanInfo = desc(page);
    record.scanInfo.lpImage = nullptr;
    record.scanInfo.lWidth /= 2; // one side's width: the raw row holds both
    record.scanInfo.lSync /= 2;
    record.outputInfo = record.scanInfo;
    record.outputInfo.lBps = 8; // pixel-order pages out
    record.outputInfo.ulRGBOrder = Mrl::PIXEL_ORDER;
    record.outputInfo.lSync = 3 * record.outputInfo.lWidth;
    record.normal[0].ulSize = record.normal[1].ulSize = 168;
    for (int s = 0; s < 2; ++s) {
        shading[s].ulSize = sizeof shading[s];
        shading[s].white = white[s];
        shading[s].black = black[s];
        record.special[s].ulSize = 104;
        record.special[s].pShadingInfo = &shading[s];
    }
    ASSERT_EQ(chain.setInfo(page, &record), 0);
    ASSERT_EQ(chain.IP(page), 0);
    CImg back;
    chain.getBackImage(back);
    const CImg* sides[2] = {&page, &back};
    for (int s = 0; s < 2; ++s) {
        const CImg& out = *sides[s];
        ASSERT_EQ(out.getBps(), 8) << s;
        ASSERT_EQ(out.getSpp(), 3);
        ASSERT_EQ(out.getRGBOrder(), Mrl::PIXEL_ORDER);
        ASSERT_EQ(out.getWidth(), scanner.side[s].width);
        const auto* step = dynamic_cast<const CShading*>(chain.shading(s));
        ASSERT_NE(step, nullptr);
        const tagSHADING_AVARAGE& platen = step->platen();
        ASSERT_TRUE(platen.bColor);
        EXPECT_NEAR(platen.usColor[0], 3845 / 16, 2);
        EXPECT_NEAR(platen.usColor[2], 4025 / 16, 2);
        for (long y = 0; y < out.getHeight(); ++y)
            for (long x = 0; x < out.getWidth(); ++x) {
                const long at = y * out.getSync() + 3 * x;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(out.getImage()[at + c], platen.usColor[c], 1)
                        << "side " << s << " line " << y << " pixel " << x << " colour " << c;
            }
    }
}

TEST(ChainLightCalibration, AScanTheChainCannotReduceStaysWithItsCaller) {
    CSpecialFilter chain;
    for (unsigned char duplex : {0, 1}) {
        tagADJUSTINFO info{};
        info.ulSize = sizeof info;
        info.bDuplex = duplex;
        info.lXResolution = kDpi;
        // 16-bit samples are not raw sensor data: the collection refuses them.
        CImg scan;
        ASSERT_TRUE(scan.createImg(8, 3, 16, 1, Mrl::PIXEL_ORDER, kDpi, kDpi));
        for (unsigned long i = 0; i < scan.getImageSize(); ++i)
            scan.getImage()[i] = static_cast<unsigned char>(i * 7 + 1);
        const CImg before(scan);
        CImg front, back;
        EXPECT_EQ(chain.AdjustLightLast(front, back, scan, &info), 2) << int(duplex);
        EXPECT_TRUE(front.isNull());
        EXPECT_TRUE(back.isNull());
        ASSERT_FALSE(scan.isNull()) << int(duplex);
        ASSERT_EQ(scan.getImageSize(), before.getImageSize());
        EXPECT_EQ(std::memcmp(scan.getImage(), before.getImage(), before.getImageSize()), 0);
    }
}

namespace {

// A page scan of both sides under the registers of a record: a darker document of stripes on the
// platen, the stripes' phase given.
CImg documentScan(const DuplexScanner& scanner, const tagADJUSTINFO& info, long rows, int phase) {
    SidePlanes sides[2];
    for (int s = 0; s < 2; ++s) {
        const tagADJUSTSUBINFO& sub = s == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo;
        const double led[3] = {double(sub.RedLED), double(sub.GreenLED), double(sub.BlueLED)};
        const SensorModel& m = scanner.side[s];
        sides[s].assign(rows, std::vector<std::vector<uint16_t>>(3, std::vector<uint16_t>(m.width)));
        for (long y = 0; y < rows; ++y)
            for (int c = 0; c < 3; ++c)
                for (long k = 0; k < m.width; ++k) {
                    const bool document = y > rows / 8 && y < rows - rows / 8;
                    const double reflectance = document ? 0.9 - 0.3 * ((k / 3 + y / 5 + phase) % 2) : 0.15;
                    sides[s][y][c][k] = m.sample(int(static_cast<signed char>(sub.Offset1)), sub.Gain1, led[c], c, k,
                                                 reflectance, m.referenceExposure);
                }
    }
    return duplexRaw(sides[0], sides[1], kDpi);
}

} // namespace

// With both sides' outlines found and both corrected from the lines as they are collected, the
// collected pages themselves are never written. A page that fails before its correction (here an
// outline too narrow to find) hands back no bytes of an earlier page: its images hold the
// collected page or nothing.
TEST(ChainLightCalibration, APageThatFailsBeforeItsCorrectionHoldsNoEarlierPagesBytes) {
    DuplexScanner scanner;
    for (SensorModel& m : scanner.side)
        m.width = 16; // narrower than the outline detector's erase length
    CSpecialFilter chain;
    tagADJUSTINFO info = adjustRecord();
    ASSERT_EQ(chain.AdjustLightFirst(&info, 2), 0);
    for (int phase = 0; phase < 7; ++phase) {
        CImg scan = scanner.scan(info, 4);
        ASSERT_EQ(chain.AdjustLightNext(scan, &info), 0) << phase;
    }
    CImg whiteScan = scanner.scan(info, 8, scanner.side[0].referenceExposure);
    tagADJUSTINFO dark = info;
    for (tagADJUSTSUBINFO* s : {&dark.FrontAdjustInfo, &dark.BackAdjustInfo})
        s->RedLED = s->GreenLED = s->BlueLED = 0;
    CImg blackScan = scanner.scan(dark, 8, scanner.side[0].referenceExposure);
    CImg white[2], black[2];
    ASSERT_EQ(chain.AdjustLightLast(white[0], white[1], whiteScan, &info), 0);
    ASSERT_EQ(chain.AdjustLightLast(black[0], black[1], blackScan, &info), 0);
    tagSHADINGINFO shading[2];
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(chain.makeShadingData(white[s], black[s], &info, s, nullptr, 0), 0) << s;
        shading[s].ulSize = sizeof shading[s];
        shading[s].white = white[s];
        shading[s].black = black[s];
    }
    constexpr long rows = 120;
    const CImg earlier = documentScan(scanner, info, rows, 1), page = documentScan(scanner, info, rows, 0);
    tagDETECT4POINTSINFO points[2]{};
    tagFILTERDUPLEXINFO record{};
    record.ulSize = sizeof record;
    record.scanInfo = desc(page);
    record.scanInfo.lpImage = nullptr;
    record.scanInfo.lWidth /= 2;
    record.scanInfo.lSync /= 2;
    record.outputInfo = record.scanInfo;
    record.outputInfo.lBps = 8;
    record.outputInfo.ulRGBOrder = Mrl::PIXEL_ORDER;
    record.outputInfo.lSync = 3 * record.outputInfo.lWidth;
    record.normal[0].ulSize = record.normal[1].ulSize = 168;
    for (int s = 0; s < 2; ++s) {
        record.special[s].ulSize = 104;
        record.special[s].pShadingInfo = &shading[s];
    }
    // An earlier page of the same size, found without outlines.
    CImg first = earlier;
    ASSERT_EQ(chain.setInfo(first, &record), 0);
    ASSERT_EQ(chain.IP(first), 0);
    CImg firstBack;
    chain.getBackImage(firstBack);

    for (int s = 0; s < 2; ++s) {
        points[s].ulSize = sizeof points[s];
        record.special[s].pDetect4PointsInfo = &points[s];
    }
    CImg failed = page;
    ASSERT_EQ(chain.setInfo(failed, &record), 0);
    ASSERT_NE(chain.IP(failed), 0);
    CImg failedBack;
    chain.getBackImage(failedBack);

    // The same page with the corrections made from the written pages: the collected pages as the
    // failing step left them. (An offset of 1 µm cuts no line.)
    chain.setCutOffset(1);
    CImg collected = page;
    ASSERT_EQ(chain.setInfo(collected, &record), 0);
    ASSERT_NE(chain.IP(collected), 0);
    CImg collectedBack;
    chain.getBackImage(collectedBack);
    ASSERT_EQ(collected.getBps(), 16);
    auto same = [](const CImg& a, const CImg& b) {
        return a.getImageSize() == b.getImageSize() && std::memcmp(a.getImage(), b.getImage(), a.getImageSize()) == 0;
    };
    EXPECT_TRUE(failed.isNull() || same(failed, collected));
    EXPECT_TRUE(failedBack.isNull() || same(failedBack, collectedBack));
}
