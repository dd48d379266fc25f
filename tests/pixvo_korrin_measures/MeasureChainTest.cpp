// The page-measuring steps inside the chain of the real libPixvoMRT4.so, on generated pages: blank
// pages, the colour-or-grey decision and the output it sets, the background painting, the page
// brought to its detected resolution and border removal; whole pages and strips decide alike.
#include "Pages.h"
#include "PixvoKorrin/PixvoMRT4.h"
#include "TempDir.h"
#include "TestPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using namespace measures;

namespace {

Mrl::tagIMAGEINFO desc(const CImg& page, long bps, long spp) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = page.getWidth();
    d.lHeight = page.getHeight();
    d.lBps = bps;
    d.lSpp = spp;
    d.lSync = CImg::calcMinSync(d.lWidth, bps, spp, 0);
    d.tImageSize = static_cast<unsigned long>(d.lSync * d.lHeight);
    d.lXResolution = page.getXResolution();
    d.lYResolution = page.getYResolution();
    return d;
}

struct Mrt4MeasureChain : ::testing::Test {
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
    tagFILTERSIMPLEXINFO record(const CImg& page, long outBps, long outSpp) {
        tagFILTERSIMPLEXINFO r{};
        r.ulSize = sizeof r;
        r.scanInfo = desc(page, 8, page.getSpp());
        r.outputInfo = desc(page, outBps, outSpp);
        r.normal.ulSize = 168;
        r.special.ulSize = 104;
        return r;
    }
    int whole(const CImg& page, tagFILTERSIMPLEXINFO& r, CImg& out) {
        CImg input = page;
        return FilterSimplex(chain, out, input, &r);
    }
    // The page as a first strip of `first` lines, middle strips of `middle` lines and the rest last.
    int strips(const CImg& page, tagFILTERSIMPLEXINFO& r, long first, long middle, CImg& out) {
        std::vector<long> cuts{first};
        long left = page.getHeight() - first;
        while (left > middle + 1) {
            cuts.push_back(middle);
            left -= middle;
        }
        cuts.push_back(left);
        long y = 0;
        int result = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            CImg strip;
            strip.createImg(page.getWidth(), cuts[i], page.getSync(), 8, page.getSpp(), 0, page.getXResolution(),
                            page.getYResolution());
            std::memcpy(strip.getImage(), page.getImage() + y * page.getSync(), strip.getImageSize());
            CImg piece;
            result |= i == 0                  ? FilterSimplexFirst(chain, piece, strip, &r)
                      : i + 1 < cuts.size() ? FilterSimplexMiddle(chain, piece, strip, &r)
                                            : FilterSimplexLast(chain, piece, strip, &r);
            if (!piece.isNull() && !out.appendImg(piece))
                return 99;
            y += cuts[i];
        }
        return result;
    }
};

TEST_F(Mrt4MeasureChain, BlankPagesAreToldFromWrittenOnesWholeAndInStrips) {
    for (long dpi : {200L, 300L})
        for (Form form : {Form::Grey, Form::Colour})
            for (Kind kind : {Kind::Sheet, Kind::Blank, Kind::Text, Kind::ColourPrint}) {
                SCOPED_TRACE(std::to_string(dpi) + " dpi, form " + std::to_string(int(form)) + ", kind " +
                             std::to_string(int(kind)));
                const CImg& p = page(kind, form, dpi);
                const unsigned char blank = kind == Kind::Sheet || kind == Kind::Blank;
                tagBLANKPAGEINFO verdict{24, 20, 0x77};
                tagFILTERSIMPLEXINFO r = record(p, 8, p.getSpp());
                r.normal.pBlankPageInfo = &verdict;
                CImg out;
                ASSERT_EQ(whole(p, r, out), 0);
                EXPECT_EQ(verdict.bBlankPage, blank);
                EXPECT_TRUE(samePixels(out, p)); // the page is delivered as it was
                verdict.bBlankPage = 0x77;
                CImg joined;
                ASSERT_EQ(strips(p, r, 100, 64, joined), 0);
                EXPECT_EQ(verdict.bBlankPage, blank);
                EXPECT_TRUE(samePixels(joined, p));
            }
    // A record of another size is refused.
    const CImg& p = page(Kind::Sheet, Form::Grey, 200);
    tagBLANKPAGEINFO wrong{32, 20, 0};
    tagFILTERSIMPLEXINFO r = record(p, 8, 1);
    r.normal.pBlankPageInfo = &wrong;
    CImg out;
    EXPECT_EQ(whole(p, r, out), 2);
}

TEST_F(Mrt4MeasureChain, TheColourDecisionSetsTheOutputWholeAndInStrips) {
    const struct {
        Kind kind;
        long bps, spp;
        const char* name;
    } cases[] = {{Kind::ColourPrint, 8, 3, "colour print"},
                 {Kind::Photo, 8, 1, "photograph"},
                 {Kind::Sheet, 1, 1, "blank sheet"}};
    for (long dpi : {200L, 300L})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
            const CImg& p = page(c.kind, Form::Colour, dpi);
            tagDETECTCOLORORGRAYINFO request{};
            request.ulSize = 56;
            request.lSensitivityOfAutoColor = 3;
            request.Mode = 0;
            tagGRAYTOBINARYINFO bin{sizeof bin, 0, 128, 0};
            tagFILTERSIMPLEXINFO r = record(p, 8, 3);
            r.normal.pDetectColorOrGrayInfo = &request;
            r.normal.pGrayToBinaryInfo = &bin;
            CImg out;
            ASSERT_EQ(whole(p, r, out), 0);
            EXPECT_EQ(out.getBps(), c.bps);
            EXPECT_EQ(out.getSpp(), c.spp);
            EXPECT_EQ(out.getWidth(), p.getWidth());
            EXPECT_EQ(out.getHeight(), p.getHeight());
            if (c.spp == 3) {
                EXPECT_TRUE(samePixels(out, p));
            }
            CImg joined;
            ASSERT_EQ(strips(p, r, 37, 50, joined), 0);
            EXPECT_TRUE(samePixels(joined, out));
        }
    // Without the binarisation record the decision is refused.
    const CImg& p = page(Kind::ColourPrint, Form::Colour, 200);
    tagDETECTCOLORORGRAYINFO request{56, 3, 0, 0, 0, 0, 0, 0, 0};
    tagFILTERSIMPLEXINFO r = record(p, 8, 3);
    r.normal.pDetectColorOrGrayInfo = &request;
    CImg out;
    EXPECT_EQ(whole(p, r, out), 2);
}

TEST_F(Mrt4MeasureChain, TheBackgroundIsPaintedOnlyWhenAsked) {
    for (Form form : {Form::Grey, Form::Colour}) {
        const CImg& p = page(Kind::Blank, form, 200);
        tagFILTERSIMPLEXINFO r = record(p, 8, p.getSpp());
        CImg plain;
        ASSERT_EQ(whole(p, r, plain), 0);
        EXPECT_TRUE(samePixels(plain, p));
        r.normal.bColorSaturation = 1;
        CImg painted, joined;
        ASSERT_EQ(whole(p, r, painted), 0);
        EXPECT_FALSE(samePixels(painted, p));
        ASSERT_EQ(strips(p, r, 64, 64, joined), 0);
        EXPECT_TRUE(samePixels(joined, painted));
    }
}

TEST_F(Mrt4MeasureChain, APageGoesToTheResolutionItsContentHas) {
    for (Form form : {Form::Grey, Form::Colour}) {
        const CImg& p = page(Kind::Text, form, 600);
        tagFILTERSIMPLEXINFO r = record(p, 8, p.getSpp());
        r.normal.bDetectResolution = 1;
        CImg out, joined;
        ASSERT_EQ(whole(p, r, out), 0);
        EXPECT_EQ(out.getXResolution(), 300);
        EXPECT_EQ(out.getYResolution(), 300);
        EXPECT_EQ(out.getWidth(), p.getWidth() * 300 / 600);
        EXPECT_EQ(out.getHeight(), p.getHeight() * 300 / 600);
        ASSERT_EQ(strips(p, r, 200, 300, joined), 0);
        EXPECT_TRUE(samePixels(joined, out));
    }
}

TEST_F(Mrt4MeasureChain, BorderRemovalNeedsTheCornersAndLeavesAPageWithoutOutlineAsItIs) {
    const CImg& p = page(Kind::Text, Form::Grey, 200);
    tagREMOVEBORDERINFO border{16, 0};
    tagFILTERSIMPLEXINFO r = record(p, 8, 1);
    r.special.pRemoveBorderInfo = &border;
    CImg out;
    EXPECT_EQ(whole(p, r, out), 5);
    tagDETECT4POINTSINFO points{};
    points.ulSize = sizeof points;
    r.special.pDetect4PointsInfo = &points;
    CImg kept, joined;
    ASSERT_EQ(whole(p, r, kept), 0);
    EXPECT_TRUE(samePixels(kept, p));
    ASSERT_EQ(strips(p, r, 50, 50, joined), 0);
    EXPECT_TRUE(samePixels(joined, p));
}

} // namespace

TEST(Mrt4MeasureLibrary, ALoadedChainGivesTheBlankVerdictAndTheColourDecision) {
    TempDir dir;
    ::setenv("PELLIX_MORROW_DEBUG_DIR", dir.path().c_str(), 1);
    void* library = dlopen(pellix_test_path("Mrt4MeasureChainTests", "PIXVO_MRT4_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Create = void* (*)();
    using Delete = void (*)(void*);
    using Filter = int (*)(void*, CImg&, CImg&, tagFILTERSIMPLEXINFO*);
    auto create = reinterpret_cast<Create>(dlsym(library, "_ZN3Mrl5Pixvo4MRT411createPixvoEv"));
    auto destroy = reinterpret_cast<Delete>(dlsym(library, "_ZN3Mrl5Pixvo4MRT411deletePixvoEPv"));
    auto filter = reinterpret_cast<Filter>(
        dlsym(library, "_ZN3Mrl5Pixvo4MRT413FilterSimplexEPvRNS0_4CImgES4_PNS1_20tagFILTERSIMPLEXINFOE"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    ASSERT_NE(filter, nullptr);
    void* chain = create();
    ASSERT_NE(chain, nullptr);
    for (Kind kind : {Kind::Sheet, Kind::ColourPrint}) {
        const CImg& p = page(kind, Form::Colour, 200);
        tagFILTERSIMPLEXINFO r{};
        r.ulSize = sizeof r;
        r.scanInfo = desc(p, 8, 3);
        r.outputInfo = desc(p, 8, 3);
        r.normal.ulSize = 168;
        r.special.ulSize = 104;
        tagDETECTCOLORORGRAYINFO request{56, 3, 0, 0, 0, 0, 0, 0, 0};
        tagGRAYTOBINARYINFO bin{sizeof bin, 0, 128, 0};
        tagBLANKPAGEINFO verdict{24, 20, 0x77};
        r.normal.pDetectColorOrGrayInfo = &request;
        r.normal.pGrayToBinaryInfo = &bin;
        r.normal.pBlankPageInfo = &verdict;
        CImg input = p, out;
        ASSERT_EQ(filter(chain, out, input, &r), 0);
        // A blank sheet leaves as a blank bilevel page, colour print as the colour page it is.
        EXPECT_EQ(verdict.bBlankPage, kind == Kind::Sheet ? 1 : 0);
        EXPECT_EQ(out.getBpp(), kind == Kind::Sheet ? 1 : 24);
    }
    destroy(chain);
    dlclose(library);
    ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
}
