// The geometry steps inside the chain of the real libPixvoMRT4.so: a page brought to the output
// resolution (averaging or moiré reduction) and turned, whole and in strips, and a page fed the
// unusual way cut and turned with its corners.
#include "Pages.h"
#include "PixvoKorrin/PixvoMRT4.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using geometry::pixel;
using geometry::randomPage;

namespace {

Mrl::tagIMAGEINFO desc(long width, long height, long spp, long dpi) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = spp;
    d.lSync = width * spp;
    d.tImageSize = static_cast<unsigned long>(d.lSync * height);
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

struct ChainGeometry : ::testing::Test {
    TempDir dir;
    void* chain = nullptr;
    void SetUp() override {
        ::setenv("PELLIX_MORROW_DEBUG_DIR", dir.path().c_str(), 1);
        chain = createPixvo();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        deletePixvo(chain);
        ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
    }
    tagFILTERSIMPLEXINFO record(long width, long height, long spp, long inDpi, long outDpi) {
        tagFILTERSIMPLEXINFO r{};
        r.ulSize = sizeof r;
        r.scanInfo = desc(width, height, spp, inDpi);
        r.outputInfo = desc(width * outDpi / inDpi, height * outDpi / inDpi, spp, outDpi);
        r.normal.ulSize = 168;
        r.special.ulSize = 104;
        return r;
    }
    int strips(const CImg& page, tagFILTERSIMPLEXINFO& r, const std::vector<long>& cuts, CImg& out) {
        long y = 0;
        int result = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            CImg strip;
            strip.createImg(page.getWidth(), cuts[i], page.getSync(), 8, page.getSpp(), 0, page.getXResolution(),
                            page.getYResolution());
            std::memcpy(strip.getImage(), page.getImage() + y * page.getSync(), strip.getImageSize());
            CImg piece;
            result |= i == 0 ? FilterSimplexFirst(chain, piece, strip, &r)
                      : i + 1 < cuts.size() ? FilterSimplexMiddle(chain, piece, strip, &r)
                                            : FilterSimplexLast(chain, piece, strip, &r);
            if (!piece.isNull() && !out.appendImg(piece))
                return 99;
            y += cuts[i];
        }
        return result;
    }
};

} // namespace

TEST_F(ChainGeometry, PageComesAtTheOutputResolutionAndTurnedWholeOrInStrips) {
    for (int spp : {1, 3})
        for (bool moire : {false, true}) {
            SCOPED_TRACE(std::to_string(spp) + (moire ? " moire" : " averaging"));
            const CImg page = randomPage(61, 97, spp == 3 ? 24 : 8, unsigned(spp + moire), 0, 300);
            tagROTATE90XINFO turn{16, 90};
            tagFILTERSIMPLEXINFO r = record(61, 97, spp, 300, 200);
            r.normal.bReduceMoire = moire;
            r.normal.pRotate90xInfo = &turn;
            CImg whole, input = page;
            ASSERT_EQ(FilterSimplex(chain, whole, input, &r), 0);
            EXPECT_EQ(whole.getXResolution(), 200);
            EXPECT_EQ(whole.getYResolution(), 200);
            EXPECT_EQ(whole.getWidth(), 97 * 200 / 300);
            EXPECT_EQ(whole.getHeight(), 61 * 200 / 300);
            CImg joined;
            ASSERT_EQ(strips(page, r, {20, 20, 20, 37}, joined), 0);
            EXPECT_TRUE(geometry::samePixels(joined, whole));
        }
}

TEST_F(ChainGeometry, PageFedTheUnusualWayIsCutAndTurnedWithItsCorners) {
    const CImg page = randomPage(40, 120, 8, 3, 0, 300);
    tagFILTERSIMPLEXINFO r = record(40, 120, 1, 300, 300);
    r.outputInfo.lHeight = 100; // the cut-out makes the page the output's size
    tagFEEDINGDIRECTIONINFO direction{sizeof direction, 180, 90, 5, 5};
    tagDETECT4POINTSINFO points{};
    points.ulSize = sizeof points;
    points.LeftTop = {2, 3};
    points.RightBottom = {38, 97};
    points.rectDoc = {2, 3, 38, 97};
    r.special.pFeedingDirectionInfo = &direction;
    r.special.pDetect4PointsInfo = &points;
    CImg out, input = page;
    ASSERT_EQ(FilterSimplex(chain, out, input, &r), 0);
    ASSERT_EQ(out.getHeight(), 100);
    for (long y = 0; y < 100; ++y)
        for (long x = 0; x < 40; ++x)
            ASSERT_EQ(pixel(out, x, y), pixel(page, 39 - x, 99 - y));
    EXPECT_EQ(points.LeftTop.x, 2);
    EXPECT_EQ(points.LeftTop.y, 3);
    EXPECT_EQ(points.RightBottom.x, 38);
    EXPECT_EQ(points.RightBottom.y, 97);
    EXPECT_EQ(points.rectDoc.top, 3);
    // A length with margins of no lines is refused.
    direction.lLength = -10;
    CImg none, again = page;
    EXPECT_EQ(FilterSimplex(chain, none, again, &r), 2);
}
