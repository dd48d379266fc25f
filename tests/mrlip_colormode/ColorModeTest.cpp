// The colour mode of generated pages at 150 to 600 dpi as the chain asks for it, and the request
// rules of the decision.
#include "Pages.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace cmtest;

enum class Kind { ColourPrint, Fringed, Photo, Text, DustyBlank };

const Rgb& page(Kind kind, long dpi) {
    static std::map<std::pair<int, long>, Rgb> pages;
    auto key = std::make_pair(static_cast<int>(kind), dpi);
    auto it = pages.find(key);
    if (it != pages.end())
        return it->second;
    const long w = pixels(100, dpi), h = pixels(70, dpi);
    mrlsynth::ColourPage p;
    switch (kind) {
    case Kind::ColourPrint: p = mrlsynth::colourPrintPage(w, h, dpi); break;
    case Kind::Fringed: p = mrlsynth::fringedTextPage(w, h, dpi, 1.0 / 3, 2.0 / 3); break;
    case Kind::Photo: p = mrlsynth::photoPage(w, h, dpi); break;
    case Kind::Text: p = mrlsynth::colourOf(mrlsynth::textPage(w, h, dpi)); break;
    case Kind::DustyBlank: p = mrlsynth::dustyBlankPage(w, h, dpi); break;
    }
    return pages.emplace(key, Rgb(p)).first->second;
}

struct Decision {
    int32_t rc;
    uint32_t mode, runs, gray, grayCount;
};

Decision decide(Rgb page, uint32_t request, uint32_t option = ~0u) {
    tagDETECT_COLOR_INFO color = chainColorRecord(page.w, page.h, page.dpi);
    if (option != ~0u)
        color.dwOption = option;
    tagDETECT_GRAY_INFO gray = grayRecord(page.dpi);
    tagDETECTCOLORMODEINFO info{32, request, 0, 0, &color, &gray};
    tagMRLIMAGEINFO d = page.desc();
    const int32_t rc = DetectColorMode(&d, &info);
    return {rc, info.dwResult, color.dwColorLines, gray.dwIsGray, gray.dwGrayCount};
}

const long kResolutions[] = {150, 200, 300, 600};

TEST(ColourModeOfGeneratedPages, EachPageIsDecidedRightAtEveryResolution) {
    struct Case {
        Kind kind;
        uint32_t mode, lowResolutionMode;
        const char* name;
    } cases[] = {{Kind::ColourPrint, MRL_COLORMODE_COLOR, MRL_COLORMODE_COLOR, "colour print"},
                 {Kind::Photo, MRL_COLORMODE_GRAY, MRL_COLORMODE_GRAY, "grey photograph"},
                 // 10-point type at 200 dpi and below: stems of under 2 pixels read as gray
                 // levels of their own, and the histogram rule calls the page gray.
                 {Kind::Text, MRL_COLORMODE_BW, MRL_COLORMODE_GRAY, "black type"},
                 {Kind::DustyBlank, MRL_COLORMODE_BW, MRL_COLORMODE_BW, "dusty blank paper"}};
    for (long dpi : kResolutions)
        for (const Case& c : cases) {
            const Decision d = decide(page(c.kind, dpi), 0x800081);
            SCOPED_TRACE(testing::Message() << c.name << " at " << dpi << " dpi: runs " << d.runs << ", gray count "
                                            << d.grayCount);
            EXPECT_EQ(d.rc, 0);
            EXPECT_EQ(d.mode, dpi >= 300 ? c.mode : c.lowResolutionMode);
        }
}

TEST(ColourModeOfGeneratedPages, FringesOfLaggingChannelsBesideBlackTypeAreNotColour) {
    for (long dpi : kResolutions) {
        // With the fringe window at every resolution, and as the chain asks (window below 300 dpi).
        for (uint32_t option : {0x10000005u, ~0u}) {
            const Decision d = decide(page(Kind::Fringed, dpi), 0x800081, option);
            SCOPED_TRACE(testing::Message() << dpi << " dpi, option " << std::hex << option << std::dec << ": runs "
                                            << d.runs << ", gray count " << d.grayCount);
            EXPECT_EQ(d.rc, 0);
            EXPECT_EQ(d.runs, 0u);
            EXPECT_NE(d.mode, MRL_COLORMODE_COLOR);
        }
    }
}

TEST(ColourModeOfGeneratedPages, TheRequestNarrowsTheOutcome) {
    const Rgb& photo = page(Kind::Photo, 200);
    const Rgb& colour = page(Kind::ColourPrint, 200);
    EXPECT_EQ(decide(photo, 0x800080).mode, MRL_COLORMODE_GRAY);
    EXPECT_EQ(decide(photo, 0x800001).mode, MRL_COLORMODE_BW); // no gray test
    EXPECT_EQ(decide(photo, 0x81).mode, MRL_COLORMODE_GRAY);
    EXPECT_EQ(decide(colour, 0x800001).mode, MRL_COLORMODE_COLOR);
    EXPECT_EQ(decide(page(Kind::Text, 300), 0x800080).mode, MRL_COLORMODE_GRAY);
    EXPECT_EQ(decide(page(Kind::Text, 300), 0x81).mode, MRL_COLORMODE_BW);
}

TEST(ColourModeDecision, RequestRules) {
    Rgb colourPage = page(Kind::ColourPrint, 150);
    Rgb grey(40, 30, 150, 128);
    // One mode alone is decided without a test, whatever the page.
    {
        tagDETECTCOLORMODEINFO info{32, 0x800000, 0, 0, nullptr, nullptr};
        Rgb gray8(40, 30, 150);
        tagMRLIMAGEINFO d = gray8.desc();
        d.lSpp = 1;
        EXPECT_EQ(DetectColorMode(&d, &info), 0);
        EXPECT_EQ(info.dwResult, 0x800000u);
    }
    // The colour test needs 24 bits.
    {
        tagDETECT_COLOR_INFO color = chainColorRecord(40, 30, 150);
        tagDETECT_GRAY_INFO gray = grayRecord(150);
        tagDETECTCOLORMODEINFO info{32, 0x800081, 0, 0, &color, &gray};
        tagMRLIMAGEINFO d = grey.desc();
        d.lSpp = 1;
        d.lSync = 40;
        EXPECT_EQ(DetectColorMode(&d, &info), Mrl::MRL_E_INVALIDARG);
        EXPECT_EQ(info.dwResult, 0x800081u);
        // 0x81 runs only the gray test, on 8-bit pages too.
        info.dwRequest = 0x81;
        EXPECT_EQ(DetectColorMode(&d, &info), 0);
        EXPECT_EQ(info.dwResult, MRL_COLORMODE_BW); // an even page is white
        EXPECT_EQ(gray.dwGrayCount, 0xFFFFFFFFu);
    }
    // A colour page never reaches the gray test; the caller's handle stays as it was.
    {
        tagDETECT_COLOR_INFO color = chainColorRecord(colourPage.w, colourPage.h, 150);
        int marker = 0;
        color.hDetectColor = &marker;
        tagDETECT_GRAY_INFO gray = grayRecord(150);
        gray.dwGrayCount = 77;
        tagDETECTCOLORMODEINFO info{32, 0x800081, 0, 0, &color, &gray};
        tagMRLIMAGEINFO d = colourPage.desc();
        EXPECT_EQ(DetectColorMode(&d, &info), 0);
        EXPECT_EQ(info.dwResult, MRL_COLORMODE_COLOR);
        EXPECT_EQ(color.dwIsColor, 1u);
        EXPECT_GE(color.dwColorLines, 8u);
        EXPECT_EQ(color.hDetectColor, &marker);
        EXPECT_EQ(gray.dwGrayCount, 77u);
        // Without the colour bit the same page goes to the gray test alone.
        color.dwIsColor = color.dwColorLines = 77;
        info.dwRequest = 0x81;
        EXPECT_EQ(DetectColorMode(&d, &info), 0);
        EXPECT_EQ(color.dwIsColor, 77u);
        EXPECT_EQ(color.dwColorLines, 77u);
        EXPECT_NE(gray.dwGrayCount, 77u);
        EXPECT_EQ(info.dwResult, gray.dwIsGray != 0 ? MRL_COLORMODE_GRAY : MRL_COLORMODE_BW);
    }
    // Refusals and failures.
    struct Case {
        uint32_t size, request;
        bool colorRecord, grayRecord;
        uint32_t colorSize;
        int32_t rc;
        uint32_t result;
    } cases[] = {
        {31, 0x800081, true, true, 424, Mrl::MRL_E_INVALIDARG, 12345},     // record too small: not written
        {32, 0x800083, true, true, 424, Mrl::MRL_E_INVALIDARG, 0},         // an undefined bit
        {32, 0, true, true, 424, Mrl::MRL_E_INVALIDARG, 0},                // nothing to choose from
        {32, 0x800081, false, true, 424, Mrl::MRL_E_INVALIDARG, 0x800081}, // no colour record
        {32, 0x81, true, false, 424, Mrl::MRL_E_INVALIDARG, 0x81},         // no gray record
        {32, 0x800081, true, true, 4, -4, 0},                              // a 4-byte colour record has no geometry
    };
    for (const Case& c : cases) {
        tagDETECT_COLOR_INFO color = chainColorRecord(grey.w, grey.h, 150);
        color.dwSize = c.colorSize;
        tagDETECT_GRAY_INFO gray = grayRecord(150);
        tagDETECTCOLORMODEINFO info{c.size, c.request, 12345, 0, c.colorRecord ? &color : nullptr,
                                    c.grayRecord ? &gray : nullptr};
        tagMRLIMAGEINFO d = grey.desc();
        SCOPED_TRACE(testing::Message() << "size " << c.size << " request " << std::hex << c.request);
        EXPECT_EQ(DetectColorMode(&d, &info), c.rc);
        EXPECT_EQ(info.dwResult, c.result);
    }
    // Null page, null pixels, empty page, null record.
    tagDETECTCOLORMODEINFO info{32, 0x81, 0, 0, nullptr, nullptr};
    tagMRLIMAGEINFO d = grey.desc();
    EXPECT_EQ(DetectColorMode(nullptr, &info), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(DetectColorMode(&d, nullptr), Mrl::MRL_E_INVALIDARG);
    d.lpImage = nullptr;
    EXPECT_EQ(DetectColorMode(&d, &info), Mrl::MRL_E_INVALIDARG);
    d = grey.desc();
    d.lHeight = 0;
    EXPECT_EQ(DetectColorMode(&d, &info), Mrl::MRL_E_INVALIDARG);
}

TEST(ColourModeDecision, ADepthPastSixtyFourBitsIsNoneOfTheModes) {
    // Bits per sample times samples past 64 bits is neither the 24 bits of colour nor under the 8
    // of gray: the decision, the gray test and the fringe painter refuse such a page.
    Rgb colourPage = page(Kind::ColourPrint, 150);
    struct Depth {
        int64_t bps, spp;
    } depths[] = {{(int64_t(1) << 61) + 3, 8}, {int64_t(1) << 62, 4}, {INT64_MAX, 2}, {INT64_MAX, INT64_MAX}};
    for (const Depth& k : depths) {
        SCOPED_TRACE(testing::Message() << k.bps << " x " << k.spp);
        Rgb spoilt = colourPage;
        tagMRLIMAGEINFO d = spoilt.desc();
        d.lBps = k.bps;
        d.lSpp = k.spp;
        tagDETECT_COLOR_INFO color = chainColorRecord(spoilt.w, spoilt.h, 150);
        tagDETECT_GRAY_INFO gray = grayRecord(150);
        gray.dwIsGray = gray.dwGrayCount = 77;
        tagDETECTCOLORMODEINFO info{32, 0x800081, 0, 0, &color, &gray};
        EXPECT_EQ(DetectColorMode(&d, &info), Mrl::MRL_E_INVALIDARG);
        EXPECT_EQ(info.dwResult, 0x800081u);
        EXPECT_EQ(IsGrayImage(&d, &gray), Mrl::MRL_E_INVALIDARG);
        EXPECT_EQ(gray.dwIsGray, 77u);
        EXPECT_EQ(ReviseColorGap(&d), -4);
        EXPECT_EQ(spoilt.px, colourPage.px);
    }
}

} // namespace
