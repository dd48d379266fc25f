// The colour-gap step over MrlIp's corrector: strips give the whole page's lines, an empty result
// leaves the strip empty, and the step's refusals.
#include "PixvoKorrin/ColorGapCorrect.h"

#include "FilterPages.h"
#include "MrlIp/ColorGap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Mrl::Pixvo;

namespace {

CImg imageOf(DrawnPage& page, long y, long lines, long dpi) {
    CImg image;
    EXPECT_TRUE(image.createImg(page.width, lines, 8, 3, 0, dpi, dpi));
    for (long k = 0; k < lines; ++k)
        std::memcpy(image.getImage() + k * image.getSync(), page.at(0, y + k), page.width * 3);
    return image;
}

MRT4::tagCOLORGAPCORRECTINFO info(int turned = 0) { return {sizeof(MRT4::tagCOLORGAPCORRECTINFO), turned}; }

std::vector<unsigned char> bytes(CImg& image) {
    return {image.getImage(), image.getImage() + image.getHeight() * image.getSync()};
}

} // namespace

TEST(ColorGapStep, StripsOfTenTenAndFiveGiveTheWholePage) {
    DrawnPage page = drawPage(31, 25, 3, 5);
    for (int turned : {0, 1}) {
        // The whole page through the corrector with the step's record.
        tagMRLIMAGEINFO d = page.desc(250);
        DrawnPage copy = page;
        d.lpImage = copy.pixels.data();
        COLORGAPINFO r{};
        r.dwSize = 160;
        r.bLast = 1;
        r.dwLightOrder = static_cast<uint32_t>(turned);
        ASSERT_EQ(ColorGapCorrect(&d, &d, &r), 0);
        const std::vector<unsigned char> reference = copy.pixels;

        CColorGapCorrect step;
        auto record = info(turned);
        CImg whole = imageOf(page, 0, 25, 250);
        ASSERT_EQ(step.setInfo(whole, &record), RTN_OK);
        ASSERT_EQ(step.IP(whole), RTN_OK);
        EXPECT_EQ(bytes(whole), reference);

        CImg a = imageOf(page, 0, 10, 250), b = imageOf(page, 10, 10, 250), c = imageOf(page, 20, 5, 250);
        ASSERT_EQ(step.setInfoFirst(a, &record), RTN_OK);
        ASSERT_EQ(step.IPFirst(a), RTN_OK);
        EXPECT_TRUE(a.isNull()); // nothing written yet: nothing passed on
        ASSERT_EQ(step.IPMiddle(b), RTN_OK);
        EXPECT_EQ(b.getHeight(), 7);
        ASSERT_EQ(step.IPLast(c), RTN_OK);
        EXPECT_EQ(c.getHeight(), 18);
        std::vector<unsigned char> joined = bytes(b);
        const auto tail = bytes(c);
        joined.insert(joined.end(), tail.begin(), tail.end());
        EXPECT_EQ(joined, reference) << turned;

        // An empty last strip carries the held lines in the remembered format.
        CImg f = imageOf(page, 0, 20, 250), l;
        ASSERT_EQ(step.setInfoFirst(f, &record), RTN_OK);
        ASSERT_EQ(step.IPFirst(f), RTN_OK);
        EXPECT_EQ(f.getHeight(), 7);
        CImg rest = imageOf(page, 20, 5, 250);
        ASSERT_EQ(step.IPMiddle(rest), RTN_OK);
        ASSERT_EQ(step.IPLast(l), RTN_OK);
        EXPECT_EQ(l.getHeight(), 13);
        EXPECT_EQ(l.getWidth(), 31);
        EXPECT_EQ(l.getYResolution(), 250);
        joined = bytes(f);
        for (CImg* s : {&rest, &l}) {
            const auto more = bytes(*s);
            joined.insert(joined.end(), more.begin(), more.end());
        }
        EXPECT_EQ(joined, reference);
    }
}

TEST(ColorGapStep, RefusesOtherPagesAndRecords) {
    CColorGapCorrect step;
    EXPECT_STREQ(step.getName(), "ColorGapCorrect");
    CImg gray;
    ASSERT_TRUE(gray.createImg(16, 20, 8, 1, 0, 300, 300));
    MRT4::tagCOLORGAPCORRECTINFO wrong{24, 0};
    EXPECT_EQ(step.setInfo(gray, &wrong), RTN_PAR);
    EXPECT_EQ(step.setInfo(gray, nullptr), RTN_PAR);
    auto record = info();
    ASSERT_EQ(step.setInfo(gray, &record), RTN_OK);
    EXPECT_EQ(step.IP(gray), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.IPFirst(gray), RTN_NOT_SUPPORTED);
    CImg planes;
    ASSERT_TRUE(planes.createImg(16, 20, 8, 3, 1, 300, 300));
    EXPECT_EQ(step.IP(planes), RTN_NOT_SUPPORTED);
    CImg none;
    EXPECT_EQ(step.IP(none), RTN_PAR); // given to the corrector, which has nothing to work on
}
