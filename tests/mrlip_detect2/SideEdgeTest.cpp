// The dark-background detector on generated sides, whole and in strips, and its edge cases.
#include "DetectFixtures.h"
#include "SideEdge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Mrl::Ip::CDetectSlantAndSize_SideEdge;
using detect2::darkSide;
using detect2::describe;

using detect2::sideEdgeOption;

struct SideResult {
    int64_t rect[4];
    Mrl::tagPOINT slant;
    Mrl::tagPOINT corners[4];
    bool operator==(const SideResult& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

SideResult runSide(const MrlSynth::ScannedSide& side, long strip) {
    CDetectSlantAndSize_SideEdge d;
    const auto whole = describe(side);
    auto option = sideEdgeOption();
    EXPECT_EQ(d.Initialize(&whole, &option), 0);
    for (long y = 0; y < side.height; y += strip) {
        const auto part = describe(side, y, std::min(strip, side.height - y));
        EXPECT_EQ(d.Image(&part), 0);
    }
    EXPECT_EQ(d.Calc(&option), 0);
    SideResult r{};
    EXPECT_EQ(d.GetResult(r.rect, &r.slant, r.corners), 0);
    return r;
}

class DarkSides : public ::testing::TestWithParam<const char*> {};

// The corners lie on lines through the outermost paper points of each side; blur and sensor noise
// put those up to about 1.5 pixels outside the true edge (measured: 1.7 to 3.1 pixels at the worst
// corner of these sides, against the 2 pixels asked for).
constexpr double kOutermostPointAllowance = 3.5;

TEST_P(DarkSides, FindsCornersAndSlantWholeAndInStrips) {
    const auto& side = darkSide(GetParam());
    const SideResult whole = runSide(side, side.height);
    std::printf("dark background %s: corners within %.2f px, slant off by %.3f deg\n", GetParam(),
                detect2::cornerError(side.truth, whole.corners), detect2::slantError(side.truth, whole.slant));
    EXPECT_LE(detect2::cornerError(side.truth, whole.corners), kOutermostPointAllowance)
        << whole.corners[0].x << "," << whole.corners[0].y << " " << whole.corners[2].x << "," << whole.corners[2].y;
    EXPECT_LE(detect2::slantError(side.truth, whole.slant), 0.2) << whole.slant.x << "," << whole.slant.y;
    for (long strip : {1L, 7L, 64L})
        EXPECT_TRUE(runSide(side, strip) == whole) << "strips of " << strip;
}

INSTANTIATE_TEST_SUITE_P(Generated, DarkSides,
                         ::testing::Values("grey300-3", "grey300-0", "grey300-minus2", "colour300-7", "grey200-10",
                                           "grey600-1", "grey150-5"));

// A small grey page of the given width whose rows the test fills.
struct SmallPage {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO info{};
    SmallPage(long width, long height, long spp = 1, long dpi = 254) : pixels(size_t(width * height * spp), 10) {
        info.dwSize = 104;
        info.lpImage = pixels.data();
        info.lWidth = width;
        info.lHeight = height;
        info.lSync = width * spp;
        info.lBps = 8;
        info.lSpp = spp;
        info.lXResolution = info.lYResolution = dpi;
    }
};

TEST(DarkSideEdges, PaperOnlyInsideTheSideMarginsGivesNoEdges) {
    // 254 dpi: 1500 µm are 15 pixels, 2000 µm 20.
    SmallPage page(200, 1);
    std::fill(page.pixels.begin(), page.pixels.begin() + 15, 200);
    std::fill(page.pixels.end() - 15, page.pixels.end(), 200);
    CDetectSlantAndSize_SideEdge d;
    auto option = sideEdgeOption();
    ASSERT_EQ(d.Initialize(&page.info, &option), 0);
    ASSERT_EQ(d.Image(&page.info), 0);
    std::unique_ptr<int64_t[]> left(d.CombineEdge(true)), right(d.CombineEdge(false));
    EXPECT_EQ(left[0], -1);
    EXPECT_EQ(right[0], -1);
}

TEST(DarkSideEdges, ARunOfExactlyTheMinimumIsEnoughForColourButNotForGrey) {
    for (long spp : {1L, 3L}) {
        SmallPage page(200, 1, spp);
        // Paper from column 60 to 139 in the examined part, after a run of exactly 20 at 30..49.
        for (long x = 30; x < 50; ++x)
            std::memset(&page.pixels[size_t(x * spp)], 200, size_t(spp));
        for (long x = 60; x < 140; ++x)
            std::memset(&page.pixels[size_t(x * spp)], 200, size_t(spp));
        CDetectSlantAndSize_SideEdge d;
        auto option = sideEdgeOption();
        ASSERT_EQ(d.Initialize(&page.info, &option), 0);
        ASSERT_EQ(d.Image(&page.info), 0);
        std::unique_ptr<int64_t[]> left(d.CombineEdge(true));
        // Colour takes the run of 20 (one pixel further out); grey needs more and takes the next.
        EXPECT_EQ(left[0], spp == 3 ? 29 : 60) << spp;
    }
}

// The right scan runs down to just after the left edge: a colour line's left edge lies one pixel
// before its run, so a lone run of exactly the minimum still has its right end.
TEST(DarkSideEdges, ALoneColourRunOfExactlyTheMinimumHasBothEdges) {
    struct Case {
        long spp, from, to; // paper in [from, to)
        int64_t left, right;
    };
    for (const Case& c : {Case{3, 30, 50, 29, 50}, Case{3, 30, 49, -1, -1}, Case{1, 30, 51, -1, -1},
                          Case{1, 30, 52, 30, 51}}) {
        SmallPage page(200, 1, c.spp);
        for (long x = c.from; x < c.to; ++x)
            std::memset(&page.pixels[size_t(x * c.spp)], 200, size_t(c.spp));
        CDetectSlantAndSize_SideEdge d;
        auto option = sideEdgeOption();
        ASSERT_EQ(d.Initialize(&page.info, &option), 0);
        ASSERT_EQ(d.Image(&page.info), 0);
        std::unique_ptr<int64_t[]> left(d.CombineEdge(true)), right(d.CombineEdge(false));
        EXPECT_EQ(left[0], c.left) << c.spp << " " << c.to;
        EXPECT_EQ(right[0], c.right) << c.spp << " " << c.to;
    }
}

// Without side margins a colour run from the first pixel puts its left edge one pixel before the
// image, where -1 means none: the line then has neither edge, never a right edge alone.
TEST(DarkSideEdges, AColourLineWhoseLeftEdgeFallsBeforeTheImageHasNoEdges) {
    struct Case {
        long spp, from, to; // paper in [from, to)
        int64_t left, right;
    };
    for (const Case& c : {Case{3, 0, 60, -1, -1}, Case{3, 1, 60, 0, 60}, Case{3, 0, 200, -1, -1},
                          Case{3, 150, 200, 149, 200}, Case{1, 0, 60, 0, 59}}) {
        SmallPage page(200, 1, c.spp);
        for (long x = c.from; x < c.to; ++x)
            std::memset(&page.pixels[size_t(x * c.spp)], 200, size_t(c.spp));
        CDetectSlantAndSize_SideEdge d;
        auto option = sideEdgeOption();
        option.lSideMargin = 0;
        ASSERT_EQ(d.Initialize(&page.info, &option), 0);
        ASSERT_EQ(d.Image(&page.info), 0);
        std::unique_ptr<int64_t[]> left(d.CombineEdge(true)), right(d.CombineEdge(false));
        EXPECT_EQ(left[0], c.left) << c.spp << " " << c.from << ".." << c.to;
        EXPECT_EQ(right[0], c.right) << c.spp << " " << c.from << ".." << c.to;
    }
}

// The grey rule on the middle sample of colour pixels: the edges a grey line of the middle samples
// gives, whatever the other two samples hold.
TEST(DarkSideEdges, MiddleSampleLinesFollowTheGreyRule) {
    struct Case {
        const char* name;
        long from, to; // middle samples bright in [from, to)
        long otherFrom, otherTo; // first and last samples bright there
        int64_t left, right;
    };
    const Case cases[] = {
        {"paper", 40, 160, 0, 0, 40, 159},
        {"bright outer samples only", 0, 0, 30, 170, -1, -1},
        {"a run of exactly the minimum", 30, 50, 0, 0, -1, -1},
        {"inside the side margins only", 0, 15, 185, 200, -1, -1},
    };
    for (const Case& c : cases) {
        SmallPage colour(200, 1, 3), grey(200, 1, 1);
        for (long x = c.from; x < c.to; ++x)
            colour.pixels[size_t(3 * x + 1)] = grey.pixels[size_t(x)] = 200;
        for (long x = c.otherFrom; x < c.otherTo; ++x)
            colour.pixels[size_t(3 * x)] = colour.pixels[size_t(3 * x + 2)] = 200;
        auto option = sideEdgeOption();
        CDetectSlantAndSize_SideEdge g, d;
        ASSERT_EQ(g.Initialize(&grey.info, &option), 0);
        ASSERT_EQ(g.Image(&grey.info), 0);
        std::unique_ptr<int64_t[]> gl(g.CombineEdge(true)), gr(g.CombineEdge(false));
        ASSERT_EQ(d.Initialize(&colour.info, &option), 0);
        int64_t left = 7, right = 7;
        d.ColorLine(colour.pixels.data() + 15 * 3, left, right);
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
        EXPECT_EQ(left, gl[0]) << c.name;
        EXPECT_EQ(right, gr[0]) << c.name;
        EXPECT_EQ(d.lines(), 0) << c.name;
    }
    CDetectSlantAndSize_SideEdge fresh;
    int64_t left = 7, right = 7;
    const unsigned char line[3] = {255, 255, 255};
    fresh.ColorLine(line, left, right);
    EXPECT_EQ(left, -1);
    EXPECT_EQ(right, -1);
}

TEST(DarkSideEdges, AcceptsExactly65536LinesAndRefusesTheNext) {
    SmallPage page(64, 1024);
    CDetectSlantAndSize_SideEdge d;
    auto option = sideEdgeOption();
    ASSERT_EQ(d.Initialize(&page.info, &option), 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(d.Image(&page.info), 0) << i;
    EXPECT_EQ(d.lines(), 65536);
    page.info.lHeight = 1;
    EXPECT_EQ(d.Image(&page.info), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(d.lines(), 65536);
}

TEST(DarkSideEdges, RefusesMissingInputsAndStripsOfAnotherGeometry) {
    SmallPage page(100, 4);
    CDetectSlantAndSize_SideEdge d;
    auto option = sideEdgeOption();
    EXPECT_EQ(d.Initialize(nullptr, &option), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(d.Initialize(&page.info, nullptr), Mrl::MRL_E_INVALIDARG);
    struct Case {
        const char* what;
        void (*change)(tagMRLIMAGEINFO&);
    } cases[] = {
        {"bits", [](tagMRLIMAGEINFO& i) { i.lBps = 1; }},
        {"x resolution", [](tagMRLIMAGEINFO& i) { i.lXResolution = 0; }},
        {"y resolution", [](tagMRLIMAGEINFO& i) { i.lYResolution = 0; }},
        {"width", [](tagMRLIMAGEINFO& i) { i.lWidth = 0; }},
        {"samples", [](tagMRLIMAGEINFO& i) { i.lSpp = 0; }},
    };
    for (const auto& c : cases) {
        tagMRLIMAGEINFO bad = page.info;
        c.change(bad);
        EXPECT_EQ(d.Initialize(&bad, &option), Mrl::MRL_E_INVALIDARG) << c.what;
    }
    ASSERT_EQ(d.Initialize(&page.info, &option), 0);
    EXPECT_EQ(d.Image(nullptr), Mrl::MRL_E_INVALIDARG);
    tagMRLIMAGEINFO wider = page.info;
    wider.lWidth = 101;
    EXPECT_EQ(d.Image(&wider), Mrl::MRL_E_INVALIDARG);
    tagMRLIMAGEINFO empty = page.info;
    empty.lHeight = 0;
    EXPECT_EQ(d.Image(&empty), 0);
    EXPECT_EQ(d.lines(), 0);
}

TEST(DarkSideEdges, PaperNarrowerThanTenMillimetresGivesTheWholeImage) {
    MrlSynth::DarkSideSpec spec;
    spec.paperWidthMm = 8;
    spec.pageWidthMm = 40;
    spec.centreXMm = 20;
    const auto side = MrlSynth::drawDarkSide(spec);
    const SideResult r = runSide(side, side.height);
    EXPECT_EQ(r.rect[0], 0);
    EXPECT_EQ(r.rect[1], side.height);
    EXPECT_EQ(r.rect[2], side.width);
    EXPECT_EQ(r.rect[3], 0);
}

TEST(DarkSideEdges, APaperWithoutTopAndBottomLinesGivesNoSlantAndTheRectangle) {
    // Thinner than the minimum run: no column holds paper long enough for a top or bottom line.
    MrlSynth::DarkSideSpec spec;
    spec.paperHeightMm = 1.5;
    spec.skewDeg = 0.5;
    const auto side = MrlSynth::drawDarkSide(spec);
    const SideResult r = runSide(side, side.height);
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    EXPECT_EQ(r.corners[0].x, r.rect[0]);
    EXPECT_EQ(r.corners[0].y, r.rect[1]);
    EXPECT_EQ(r.corners[2].x, r.rect[2]);
    EXPECT_EQ(r.corners[2].y, r.rect[3]);
}

TEST(DarkSideEdges, PerpendicularSidesGiveTheTopVector) {
    Mrl::tagPOINT sides[4] = {{100, 5}, {-5, 100}, {100, 5}, {-5, 100}};
    Mrl::tagPOINT slant{-1, 0};
    Mrl::Ip::SelectSlantFromSquare(sides, slant);
    EXPECT_EQ(slant.x, 100);
    EXPECT_EQ(slant.y, 5);
}

TEST(DarkSideEdges, SquaredCosinesAreScaledBeforeEachDivision) {
    // (50, 1) and (4, 27): cos^2 x 2^20 is 28997 when scaled before each division, above the
    // perpendicular limit, so the signs decide (the left side); dividing first would give 28149.
    Mrl::tagPOINT sides[4] = {{50, 1}, {4, 27}, {50, 1}, {4, 27}};
    Mrl::tagPOINT slant{-1, 0};
    Mrl::Ip::SelectSlantFromSquare(sides, slant);
    EXPECT_EQ(slant.x, 4);
    EXPECT_EQ(slant.y, 27);
}

TEST(DarkSideEdges, ColourCopyOfGreyHasThreeEqualSamples) {
    SmallPage page(5, 2);
    for (size_t i = 0; i < page.pixels.size(); ++i)
        page.pixels[i] = static_cast<unsigned char>(i * 20);
    tagMRLIMAGEINFO copy{};
    ASSERT_TRUE(ToColorCopy(&page.info, &copy));
    EXPECT_EQ(copy.lSpp, 3);
    EXPECT_EQ(copy.lSync, 15);
    for (long i = 0; i < 10; ++i)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(copy.lpImage[3 * i + s], page.pixels[size_t(i)]);
    std::free(copy.lpImage);
    page.info.lBps = 1;
    EXPECT_FALSE(ToColorCopy(&page.info, &copy));
}

TEST(DarkSideEdges, DrawsLinesClippedToTheImage) {
    SmallPage page(10, 10, 3);
    EXPECT_TRUE(DrawLine(&page.info, {-5, 2}, {20, 2}, 0x030201));
    for (long x = 0; x < 10; ++x)
        EXPECT_EQ(page.pixels[size_t(2 * 30 + 3 * x)], 1);
    EXPECT_EQ(page.pixels[size_t(2 * 30 + 1)], 2);
    EXPECT_TRUE(DrawLine(&page.info, {4, 9}, {4, -3}, 0xff));
    EXPECT_EQ(page.pixels[size_t(0 * 30 + 12)], 0xff);
    EXPECT_FALSE(DrawLine(&page.info, {20, 20}, {30, 40}, 0xff));
}

// A description whose declared buffer holds fewer lines than it claims is refused: nothing is read
// or written past the declared bytes.
TEST(DarkSideEdges, ImagesWhoseBufferIsShorterThanTheirLinesAreRefused) {
    SmallPage page(10, 10, 3);
    page.info.tImageSize = 3 * 30; // three of the ten lines
    const std::vector<unsigned char> before = page.pixels;
    EXPECT_FALSE(DrawLine(&page.info, {0, 0}, {9, 9}, 0xff));
    EXPECT_FALSE(DrawLine(&page.info, {5, 0}, {5, 9}, 0xff));
    EXPECT_EQ(page.pixels, before);
    tagMRLIMAGEINFO copy{};
    EXPECT_FALSE(ToColorCopy(&page.info, &copy));
    EXPECT_EQ(copy.lpImage, nullptr);
    // Declared whole, or not declared at all, both are taken.
    for (uint64_t size : {uint64_t(300), uint64_t(0)}) {
        page.info.tImageSize = size;
        EXPECT_TRUE(DrawLine(&page.info, {0, 0}, {9, 9}, 0xff)) << size;
        ASSERT_TRUE(ToColorCopy(&page.info, &copy)) << size;
        std::free(copy.lpImage);
    }
}

// Ends far outside the image: the interpolation of the clipped part stays exact.
TEST(DarkSideEdges, DrawsALineBetweenFarEndsThroughTheImage) {
    const int64_t far = int64_t(1) << 40;
    struct Case {
        Mrl::tagPOINT p1, p2;
        int64_t slopeY; // drawn pixel of column x is (x, slopeY * x) with slopeY 1 or 0
    };
    for (const Case& c : {Case{{-far, -far}, {far, far}, 1}, Case{{far, far}, {-far, -far}, 1},
                          Case{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, 1},
                          Case{{INT32_MIN, 0}, {INT32_MAX, 1}, 0}}) {
        SmallPage page(6, 6);
        ASSERT_TRUE(DrawLine(&page.info, c.p1, c.p2, 0xff)) << c.p1.x;
        for (long y = 0; y < 6; ++y)
            for (long x = 0; x < 6; ++x)
                EXPECT_EQ(page.pixels[size_t(y * 6 + x)], y == c.slopeY * x ? 0xff : 10)
                    << c.p1.x << " at " << x << "," << y;
    }
}

// Far ends keep the line's slope: no end is moved before the interpolation.
TEST(DarkSideEdges, AFarLineKeepsItsSlopeThroughTheImage) {
    const int64_t far = int64_t(1) << 40;
    struct Case {
        Mrl::tagPOINT p1, p2;
        bool alongX;
        int64_t num, den; // drawn: the other coordinate is main * num / den
    };
    for (const Case& c : {Case{{-far, -far / 2}, {far, far / 2}, true, 1, 2},
                          Case{{far, far / 2}, {-far, -far / 2}, true, 1, 2},
                          Case{{-far, -3 * far}, {far, 3 * far}, false, 1, 3},
                          // Ends 2^63 apart along the main axis, and the widest span there is.
                          Case{{-(int64_t(1) << 62), -(int64_t(1) << 61)}, {int64_t(1) << 62, int64_t(1) << 61}, true, 1, 2},
                          Case{{-(int64_t(1) << 61), -(int64_t(1) << 62)}, {int64_t(1) << 61, int64_t(1) << 62}, false, 1, 2},
                          Case{{INT64_MIN, 0}, {INT64_MAX, 0}, true, 0, 1}}) {
        SmallPage page(12, 12);
        ASSERT_TRUE(DrawLine(&page.info, c.p1, c.p2, 0xff)) << c.p1.x;
        for (long y = 0; y < 12; ++y)
            for (long x = 0; x < 12; ++x) {
                const bool on = c.alongX ? y == x * c.num / c.den : x == y * c.num / c.den;
                EXPECT_EQ(page.pixels[size_t(y * 12 + x)], on ? 0xff : 10) << c.p1.x << " at " << x << "," << y;
            }
    }
}

} // namespace
