// Resolution conversion through MrlIp's moiré reduction: strips give the whole page once the held
// lines are flushed, and the step's refusals and pass-throughs.
#include "Pages.h"
#include "PixvoKorrin/ResolutionConvertWithReduceMoire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using geometry::randomPage;

namespace {

tagRESOLUTIONCONVERTINFO record(long inW, long inH, long inDpi, long outDpi) {
    return {72, outDpi * inW / inDpi, outDpi * inH / inDpi, outDpi, outDpi, inW, inH, inDpi, inDpi};
}

CImg stripOf(const CImg& page, long y, long lines) {
    CImg strip;
    strip.createImg(page.getWidth(), lines, page.getSync(), 8, page.getSpp(), 0, page.getXResolution(),
                    page.getYResolution());
    std::memcpy(strip.getImage(), page.getImage() + y * page.getSync(), strip.getImageSize());
    return strip;
}

} // namespace

TEST(MoireConversionStep, StripsAndTheFlushGiveTheWholePage) {
    const std::vector<std::vector<long>> cuttings = {{120}, {1, 119}, {7, 7, 7, 99}, {60, 60}, {2, 50, 1, 1, 66},
                                                     {119, 1}, {40, 40, 40}};
    for (int bits : {8, 24})
        for (long in : {300L, 600L}) {
            const CImg page = randomPage(90, 120, bits, unsigned(in + bits), 0, in);
            const tagRESOLUTIONCONVERTINFO r = record(90, 120, in, in == 600 ? 300 : 200);
            CResolutionConvertWithReduceMoire whole;
            CImg expected = page;
            ASSERT_EQ(whole.setInfo(expected, const_cast<tagRESOLUTIONCONVERTINFO*>(&r)), 0);
            ASSERT_EQ(whole.IP(expected), 0);
            ASSERT_EQ(expected.getHeight(), r.lOutHeight);
            ASSERT_EQ(expected.getWidth(), r.lOutWidth);
            EXPECT_EQ(whole.record().hReduceMoire, nullptr);
            for (const auto& cuts : cuttings) {
                CResolutionConvertWithReduceMoire step;
                CImg joined;
                long y = 0, held = 0;
                for (size_t i = 0; i < cuts.size(); ++i) {
                    CImg strip = stripOf(page, y, cuts[i]);
                    void* info = const_cast<tagRESOLUTIONCONVERTINFO*>(&r);
                    const bool first = i == 0, last = i + 1 == cuts.size();
                    ASSERT_EQ(first ? step.setInfoFirst(strip, info) : step.setInfoMiddle(strip, info), 0);
                    if (first)
                        ASSERT_EQ(step.IPFirst(strip), 0);
                    else
                        ASSERT_EQ(last ? step.IPLast(strip) : step.IPMiddle(strip), 0);
                    if (first)
                        held = step.record().lHoldLines;
                    ASSERT_TRUE(joined.appendImg(strip));
                    y += cuts[i];
                }
                if (cuts.size() == 1) {
                    // One strip: the last call comes with an empty strip and flushes.
                    CImg none;
                    ASSERT_EQ(step.IPLast(none), 0);
                    ASSERT_TRUE(joined.appendImg(none));
                }
                {
                    EXPECT_GT(held, 0);
                    EXPECT_EQ(step.record().hReduceMoire, nullptr);
                }
                EXPECT_TRUE(geometry::samePixels(joined, expected)) << bits << " bits " << in << " dpi, " << cuts.size();
            }
        }
}

TEST(MoireConversionStep, StripWithoutOutputLinesBecomesEmpty) {
    const CImg page = randomPage(30, 30, 8, 3, 0, 600);
    tagRESOLUTIONCONVERTINFO r = record(30, 30, 600, 300);
    CResolutionConvertWithReduceMoire step;
    CImg first = stripOf(page, 0, 1);
    ASSERT_EQ(step.setInfoFirst(first, &r), 0);
    ASSERT_EQ(step.IPFirst(first), 0);
    // The first line is held back by the vertical window.
    EXPECT_TRUE(first.isNull());
    CImg rest = stripOf(page, 1, 29);
    ASSERT_EQ(step.IPLast(rest), 0);
    EXPECT_EQ(rest.getHeight(), 15);
}

TEST(MoireConversionStep, PagesAtTheAskedResolutionAndUnsuitablePagesPass) {
    tagRESOLUTIONCONVERTINFO r = record(20, 20, 300, 300);
    CResolutionConvertWithReduceMoire step;
    const CImg page = randomPage(20, 20, 8, 4, 0, 300);
    for (int state = 0; state < 3; ++state) {
        CImg image = page;
        ASSERT_EQ(step.setInfo(image, &r), 0);
        EXPECT_EQ(state == 0 ? step.IP(image) : state == 1 ? step.IPFirst(image) : step.IPLast(image), 0);
        EXPECT_TRUE(geometry::samePixels(image, page));
    }
    tagRESOLUTIONCONVERTINFO down = record(20, 20, 300, 200);
    CImg planes = randomPage(20, 20, 24, 5, 1);
    ASSERT_EQ(step.setInfo(planes, &down), 0);
    EXPECT_EQ(step.IP(planes), 1);
    CImg sixteen;
    sixteen.createImg(20, 20, 16, 1, 0, 300, 300);
    ASSERT_EQ(step.setInfo(sixteen, &down), 0);
    EXPECT_EQ(step.IP(sixteen), 1);
    CImg empty;
    EXPECT_EQ(step.IP(empty), 0);
    // No kernel for 300 to 250 dpi: no handle, and the conversion reports it.
    tagRESOLUTIONCONVERTINFO odd = record(20, 20, 300, 250);
    CImg image = page;
    ASSERT_EQ(step.setInfo(image, &odd), 0);
    EXPECT_EQ(step.IP(image), 2);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    tagRESOLUTIONCONVERTINFO size = down;
    size.lSize = 71;
    EXPECT_EQ(step.setInfo(image, &size), 2);
    EXPECT_STREQ(step.getName(), "ResolutionConvert");
}
