// The duplex size detector on generated front and back pairs, the shadow-edge filters' rules and
// the slant log.
#include "DetectFixtures.h"
#include "DetectSizeWithDuplex2.h"
#include "MrlIp/SlantAndSize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

using Mrl::Ip::CDetectSizeWithDuplex2;
using Info = CDetectSizeWithDuplex2::tagDETECTSIZEINFO;
namespace fs = std::filesystem;

// A pair whose front lamp shadows the sheet's bottom edge (-1) or its top edge (+1).
const mrlsynth::DuplexPair& pair(double skew, long offset, int frontLamp = -1) {
    static std::map<std::tuple<double, long, int>, mrlsynth::DuplexPair> cache;
    auto it = cache.find({skew, offset, frontLamp});
    if (it == cache.end()) {
        auto spec = detect2::lightSpec(skew, frontLamp);
        spec.imageHeightMm = 130;
        it = cache.emplace(std::tuple{skew, offset, frontLamp}, mrlsynth::drawDuplexPair(spec, offset)).first;
    }
    return it->second;
}

CDetectSizeWithDuplex2::tagOPTION optionFor(const mrlsynth::ScannedSide& front, long offset, bool side) {
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.dwSize = sizeof o;
    o.lMargin = 0;
    o.lTrimLength = -1;
    o.lShift = offset;
    o.bSide = side;
    o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
    o.lTopMargin = static_cast<long>(front.truth.top) - 10;
    o.lTailMargin = front.height - static_cast<long>(front.truth.bottom);
    return o;
}

// Both results of one detector (front, then back), the pair fed in strips of the given height.
std::pair<Info, Info> run(const mrlsynth::DuplexPair& p, long strip, CDetectSizeWithDuplex2::tagOPTION o,
                          bool swap = false) {
    CDetectSizeWithDuplex2 d;
    EXPECT_EQ(d.Initialize(detect2::setOf(p.front), detect2::setOf(p.back), o, swap), 0);
    const long h = p.front.height;
    for (long y = 0; y < h; y += strip) {
        const long n = std::min(strip, h - y);
        const auto f = detect2::setOf(p.front, y, n), b = detect2::setOf(p.back, y, n);
        EXPECT_EQ(y + strip >= h ? d.last(f, b) : (y == 0 ? d.first(f, b) : d.mid(f, b)), 0);
    }
    Info front{}, back{};
    front.dwSize = back.dwSize = sizeof(Info);
    o.bSide = 1;
    EXPECT_EQ(d.result(front, o), 0);
    o.bSide = 0;
    EXPECT_EQ(d.result(back, o), 0);
    return {front, back};
}

bool sameResult(const Info& a, const Info& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr double kDuplexCornerAllowance = 5.5;

class DuplexPairs : public ::testing::TestWithParam<double> {};

TEST_P(DuplexPairs, FindsTheFrontsCornersAndSlantWholeAndInStrips) {
    const auto& p = pair(GetParam(), 12);
    const auto o = optionFor(p.front, p.backOffsetLines, true);
    const auto [front, back] = run(p, p.front.height, o);
    std::printf("duplex skew %.1f: corners within %.2f px, slant off by %.3f deg\n", GetParam(),
                detect2::cornerError(p.front.truth, front.P), detect2::slantError(p.front.truth, front.slant));
    EXPECT_LE(detect2::cornerError(p.front.truth, front.P), kDuplexCornerAllowance)
        << front.P[0].x << "," << front.P[0].y << " " << front.P[2].x << "," << front.P[2].y;
    EXPECT_LE(detect2::slantError(p.front.truth, front.slant), 0.2) << front.slant.x << "," << front.slant.y;
    for (long strip : {1L, 7L, 64L}) {
        const auto [f, b] = run(p, strip, o);
        EXPECT_TRUE(sameResult(f, front)) << "strips of " << strip;
        EXPECT_TRUE(sameResult(b, back)) << "strips of " << strip;
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, DuplexPairs, ::testing::Values(0.0, 2.0, -3.0, 5.0));

TEST(DuplexDetector, TheShiftedSideMovesUpByTheShift) {
    const auto& p = pair(2.0, 12);
    auto o = optionFor(p.front, 12, true);
    o.dwFilterFlags = 2; // the length checks would see the two sides' lines differently
    // The back (bSide 0, not the swap flag) is the shifted side for a positive shift.
    const auto [front, back] = run(p, p.front.height, o);
    CDetectSizeWithDuplex2 d;
    ASSERT_EQ(d.Initialize(detect2::setOf(p.front), detect2::setOf(p.back), o, false), 0);
    ASSERT_EQ(d.last(detect2::setOf(p.front), detect2::setOf(p.back)), 0);
    Info again{};
    again.dwSize = sizeof again;
    o.bSide = 0;
    ASSERT_EQ(d.result(again, o), 0);
    EXPECT_TRUE(sameResult(again, back));
    // The back shows the sheet 12 lines lower; moved up by the shift it lies where the front's does.
    EXPECT_NEAR(double(back.top), double(front.top), 4.0);
}

// The truth as a shifted side reports it: moved up by the given lines.
mrlsynth::SideTruth lifted(mrlsynth::SideTruth t, long lines) {
    for (auto& c : t.corners)
        c[1] -= double(lines);
    return t;
}

// Swapped images (the front searched for the top shadow) negate the shift with them: each mirrored
// edge lands on its own side's sheet, and the lagging side (the back for a positive shift) is still
// the one moved up.
TEST(DuplexDetector, SwappedImagesKeepTheShiftsSense) {
    for (bool swap : {false, true})
        for (long offset : {10L, -10L}) {
            const auto& p = pair(2.0, offset, swap ? +1 : -1);
            auto o = optionFor(p.front, offset, true);
            o.dwFilterFlags = 2; // the length checks would see the two sides' lines differently
            const auto [front, back] = run(p, 64, o, swap);
            const double ef = detect2::cornerError(lifted(p.front.truth, offset < 0 ? -offset : 0), front.P);
            const double eb = detect2::cornerError(lifted(p.back.truth, offset > 0 ? offset : 0), back.P);
            std::printf("swap %d, shift %ld: front corners within %.2f px, back %.2f px\n", swap, offset, ef,
                        eb);
            EXPECT_LE(ef, kDuplexCornerAllowance) << swap << " " << offset;
            EXPECT_LE(eb, kDuplexCornerAllowance) << swap << " " << offset;
            EXPECT_LE(detect2::slantError(p.front.truth, front.slant), 0.2) << swap << " " << offset;
            EXPECT_LE(detect2::slantError(p.back.truth, back.slant), 0.2) << swap << " " << offset;
        }
}

TEST(DuplexDetector, RefusesOptionsAndPairsThatDisagree) {
    const auto& p = pair(0.0, 12);
    auto o = optionFor(p.front, 12, true);
    CDetectSizeWithDuplex2 d;
    for (uint32_t size : {175u, 177u}) {
        auto bad = o;
        bad.dwSize = size;
        EXPECT_EQ(d.Initialize(detect2::setOf(p.front), detect2::setOf(p.back), bad, false), Mrl::MRL_E_INVALIDARG);
    }
    auto noDpi = detect2::setOf(p.back);
    noDpi.ydpi = 0;
    EXPECT_EQ(d.Initialize(detect2::setOf(p.front), noDpi, o, false), Mrl::MRL_E_INVALIDARG);
    ASSERT_EQ(d.Initialize(detect2::setOf(p.front, 0, 50), detect2::setOf(p.back, 0, 50), o, false), 0);
    struct Case {
        const char* what;
        void (*change)(Mrl::Ip::CImg::tagIMGSET&);
    } cases[] = {
        {"width", [](Mrl::Ip::CImg::tagIMGSET& s) { s.width += 1; }},
        {"stride", [](Mrl::Ip::CImg::tagIMGSET& s) { s.sync += 4; }},
        {"depth", [](Mrl::Ip::CImg::tagIMGSET& s) { s.bpp = 24; }},
        {"resolution", [](Mrl::Ip::CImg::tagIMGSET& s) { s.ydpi += 1; }},
        {"order", [](Mrl::Ip::CImg::tagIMGSET& s) { s.order = 1; }},
        {"height", [](Mrl::Ip::CImg::tagIMGSET& s) { s.height -= 1; }},
    };
    for (const auto& c : cases) {
        auto b = detect2::setOf(p.back, 0, 50);
        c.change(b);
        EXPECT_EQ(d.first(detect2::setOf(p.front, 0, 50), b), Mrl::MRL_E_INVALIDARG) << c.what;
    }
    EXPECT_EQ(d.linesReceived(), 0);
    Mrl::Ip::CImg::tagIMGSET none{};
    EXPECT_EQ(d.last(none, none), 0);
    EXPECT_EQ(d.last(none, detect2::setOf(p.back, 0, 5)), Mrl::MRL_INVALID_DATA);
    EXPECT_EQ(d.last(detect2::setOf(p.front, 0, 5), none), Mrl::MRL_INVALID_DATA);
    Info info{};
    info.dwSize = 121;
    EXPECT_EQ(d.result(info, o), Mrl::MRL_E_INVALIDARG);
}

// Strips are read as wide as the images given at set-up: strips narrower than either are refused,
// whichever image the swap takes first.
TEST(DuplexDetector, StripsNarrowerThanEitherSetUpImageAreRefused) {
    constexpr long narrow = 100, wide = 300, h = 40;
    std::vector<unsigned char> pixels(size_t(narrow * h), 200);
    const Mrl::Ip::CImg::tagIMGSET strip{pixels.data(), narrow, h, narrow, 300, 300, 8, 0};
    auto wider = strip;
    wider.image = nullptr;
    wider.width = wide;
    wider.sync = wide;
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.dwSize = sizeof o;
    o.lMargin = o.lTrimLength = -1;
    o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
    for (bool swap : {false, true})
        for (bool wideFirst : {false, true}) {
            CDetectSizeWithDuplex2 d;
            ASSERT_EQ(d.Initialize(wideFirst ? wider : strip, wideFirst ? strip : wider, o, swap), 0);
            EXPECT_EQ(d.first(strip, strip), Mrl::MRL_E_INVALIDARG) << swap << wideFirst;
            EXPECT_EQ(d.last(strip, strip), Mrl::MRL_E_INVALIDARG) << swap << wideFirst;
            EXPECT_EQ(d.linesReceived(), 0) << swap << wideFirst;
        }
}

// The fall-back rectangle from the option margins: a right side that the right margin puts left of
// the page's first column starts again from the left side.
TEST(DuplexDetector, TheFallBackRightSideStaysOnThePage) {
    constexpr long w = 100, h = 40;
    std::vector<unsigned char> pixels(size_t(w * h), 200);
    const Mrl::Ip::CImg::tagIMGSET set{pixels.data(), w, h, w, 300, 300, 8, 0};
    struct Case {
        long left, right, wantLeft, wantRight;
    } cases[] = {
        {0, 7, 0, 93}, {10, 99, 10, 1}, {10, 100, 10, 0}, {10, 150, 10, 90}, {0, 150, 0, 100}, {-3, 150, 0, 100},
        // A right margin below 0 would reach past the page: the same as one past its width.
        {10, -5, 10, 90},
    };
    for (const auto& c : cases) {
        CDetectSizeWithDuplex2::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lMargin = o.lTrimLength = -1;
        o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
        o.lLeftMargin = c.left;
        o.lRightMargin = c.right;
        o.lTopMargin = 2;
        CDetectSizeWithDuplex2 d;
        ASSERT_EQ(d.Initialize(set, set, o, false), 0);
        ASSERT_EQ(d.last(set, set), 0);
        Info info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(d.result(info, o), 0);
        EXPECT_EQ(info.left, c.wantLeft) << c.left << " " << c.right;
        EXPECT_EQ(info.right, c.wantRight) << c.left << " " << c.right;
        EXPECT_EQ(info.top, 2);
        EXPECT_EQ(info.bottom, h);
        EXPECT_EQ(info.P[1].x, c.wantRight);
        EXPECT_EQ(info.P[2].x, c.wantRight);
        EXPECT_EQ(info.P[0].x, c.wantLeft);
    }
}

TEST(DuplexDetector, APageShorterThanTheQueueFallsBackWithTheLinesReceived) {
    const auto& p = pair(0.0, 12);
    auto o = optionFor(p.front, 12, true);
    o.lLeftMargin = 4;
    o.lTopMargin = 2;
    o.lRightMargin = 6;
    CDetectSizeWithDuplex2 d;
    ASSERT_EQ(d.Initialize(detect2::setOf(p.front), detect2::setOf(p.back), o, false), 0);
    ASSERT_EQ(d.last(detect2::setOf(p.front, 0, 3), detect2::setOf(p.back, 0, 3)), 0);
    Info info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(d.result(info, o), 0);
    EXPECT_EQ(info.slant.x, 1);
    EXPECT_EQ(info.slant.y, 0);
    EXPECT_EQ(info.left, 4);
    EXPECT_EQ(info.top, 2);
    EXPECT_EQ(info.right, p.front.width - 6);
    EXPECT_EQ(info.bottom, 3);
}

// A result asked for before the last strips (the extended detector's caller may do so) leaves the
// later results to every line received: the strips that follow are not lost on the cleaned edges.
TEST(DuplexDetector, StripsAfterAResultCountInTheNextResult) {
    auto unequal = detect2::lightSpec(2.0, -1);
    unequal.imageHeightMm = 130;
    unequal.xdpi = 300;
    unequal.ydpi = 200;
    const auto drawn = mrlsynth::drawDuplexPair(unequal, 12);
    for (const mrlsynth::DuplexPair* p : {&pair(2.0, 12), &drawn}) {
        const auto o = optionFor(p->front, 12, true);
        const auto [front, back] = run(*p, p->front.height, o);
        const long h = p->front.height;
        for (long cut : {40L, h / 2})
            for (uint8_t early : {0, 1}) {
                CDetectSizeWithDuplex2 d;
                ASSERT_EQ(d.Initialize(detect2::setOf(p->front), detect2::setOf(p->back), o, false), 0);
                ASSERT_EQ(d.first(detect2::setOf(p->front, 0, cut), detect2::setOf(p->back, 0, cut)), 0);
                auto side = o;
                side.bSide = early;
                Info first{};
                first.dwSize = sizeof first;
                ASSERT_EQ(d.result(first, side), 0);
                ASSERT_EQ(d.last(detect2::setOf(p->front, cut, h - cut), detect2::setOf(p->back, cut, h - cut)), 0);
                Info f{}, b{};
                f.dwSize = b.dwSize = sizeof(Info);
                side.bSide = 1;
                ASSERT_EQ(d.result(f, side), 0);
                side.bSide = 0;
                ASSERT_EQ(d.result(b, side), 0);
                EXPECT_TRUE(sameResult(f, front)) << p->front.xdpi << " dpi, cut " << cut << ", early side " << int(early);
                EXPECT_TRUE(sameResult(b, back)) << p->front.xdpi << " dpi, cut " << cut << ", early side " << int(early);
            }
    }
}

TEST(DuplexDetector, ColumnsAreResampledAndLineValuesKeptAtUnequalResolutions) {
    // 200 x 300 dpi: one and a half times the columns, the line values as they were.
    auto spec = detect2::lightSpec(0, -1);
    spec.xdpi = 200;
    spec.ydpi = 300;
    const auto p = mrlsynth::drawDuplexPair(spec, 0);
    auto o = optionFor(p.front, 0, true);
    CDetectSizeWithDuplex2 d;
    ASSERT_EQ(d.Initialize(detect2::setOf(p.front), detect2::setOf(p.back), o, false), 0);
    ASSERT_EQ(d.last(detect2::setOf(p.front), detect2::setOf(p.back)), 0);
    const std::vector<long> before = d.filterA()->m_edge;
    Info info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(d.result(info, o), 0);
    const auto& after = d.filterA()->m_edge;
    ASSERT_EQ(long(after.size()), p.front.width * 300 / 200);
    // The cleaned edge at each resampled column is one of the edge's own line values.
    long kept = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] >= 0 && std::find(before.begin(), before.end(), after[i]) != before.end())
            ++kept;
    EXPECT_GT(kept, long(after.size()) / 2);
}

TEST(DuplexDetector, ShortShadowRunsAreRemovedAndTheTopFilterLooksOneReducedLineUpInItsSecondForm) {
    CDetectSizeWithDuplex2 d;
    Mrl::Ip::CEdgeFlt_TopShadowEdge first;
    Mrl::Ip::CEdgeFlt_TopShadowEdge2 second;
    Mrl::Ip::CImg::tagIMGSET set{nullptr, 100, 10, 100, 300, 300, 8, 0};
    first.init(set, 5);
    second.init(set, 5);
    EXPECT_EQ(first.m_top, 5 * 2);
    EXPECT_EQ(second.m_top, 2);
    // 5 mm at 300 dpi are 59 columns: a run of 59 goes, a run of 60 stays.
    first.m_edge.assign(200, -1);
    std::fill(first.m_edge.begin() + 10, first.m_edge.begin() + 69, 40);
    std::fill(first.m_edge.begin() + 100, first.m_edge.begin() + 160, 40);
    first.noizegate(300, 300);
    EXPECT_EQ(first.m_edge[20], -1);
    EXPECT_EQ(first.m_edge[130], 40);
}

// A side's bottom edge that holds the document's bottom beside a band high on the page (as a
// carrier sheet's belt shows in the columns beside the document): the steep join between them is
// one outline segment. The slant comes from the longest segment, by length: while the document's
// bottom is the longer, both edges agree on its slant; once the join is longer (though narrower
// than the document's bottom), the sides disagree and the side is level.
TEST(DuplexDetector, ASideSlantFollowsTheLongestOutlineSegmentNotTheWidest) {
    const long W = 1000, H = 900;
    struct Case {
        long beltColumns;
        bool slanted;
    } cases[] = {{200, true}, {300, false}};
    for (const Case& c : cases) {
        std::vector<unsigned char> front(size_t(W * H), 255), back(size_t(W * H), 255);
        for (long i = 50; i < 950; ++i) {
            // The back's top shadow falls one line in 40 columns; the back's column i is the
            // front's column W - 1 - i, where the front's bottom shadow falls alike.
            const long top = 100 + (i - 50) / 40;
            for (long y = top; y < top + 20; ++y)
                back[size_t(y * W + i)] = 0;
            const long bottom = (i < 50 + c.beltColumns ? 160 : 700) + (i - 50) / 40;
            for (long y = bottom - 30; y < bottom; ++y)
                front[size_t(y * W + W - 1 - i)] = 0;
        }
        const Mrl::Ip::CImg::tagIMGSET f{front.data(), W, H, W, 150, 150, 8, 0};
        const Mrl::Ip::CImg::tagIMGSET b{back.data(), W, H, W, 150, 150, 8, 0};
        CDetectSizeWithDuplex2::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
        o.dwFilterFlags = 2;
        CDetectSizeWithDuplex2 d;
        ASSERT_EQ(d.Initialize(f, b, o, false), 0);
        ASSERT_EQ(d.last(f, b), 0);
        Info info{};
        info.dwSize = sizeof info;
        o.bSide = 0;
        ASSERT_EQ(d.result(info, o), 0);
        if (c.slanted) {
            EXPECT_GT(info.slant.y, 0) << c.beltColumns;
            EXPECT_NEAR(double(info.slant.x) / double(info.slant.y), 40.0, 1.0) << c.beltColumns;
        } else {
            EXPECT_EQ(info.slant.x, 1) << c.beltColumns;
            EXPECT_EQ(info.slant.y, 0) << c.beltColumns;
        }
    }
}

// Fed bottom-up, the first image's shadow is found by a top filter and its line values are turned
// back into the image's own lines: the same band seen top-down on the second image gives the
// mirrored values.
TEST(DuplexDetector, AReversedFeedTurnsTheFirstImagesEdgeBackUpsideDown) {
    constexpr long w = 200, h = 120;
    std::vector<unsigned char> first(w * h, 255), second(w * h, 255);
    for (long y = 80; y < 96; ++y)
        for (long x = 20; x <= 180; ++x) {
            first[y * w + x] = 20;
            second[(h - 1 - y) * w + x] = 20;
        }
    for (uint32_t flags : {0u, 1u}) {
        CDetectSizeWithDuplex2::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lTrimLength = o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
        o.bReverseFeed = 1;
        o.dwFilterFlags = flags;
        const Mrl::Ip::CImg::tagIMGSET a{first.data(), w, h, w, 300, 300, 8, 0}, b{second.data(), w, h, w, 300, 300, 8, 0};
        CDetectSizeWithDuplex2 d;
        ASSERT_EQ(d.Initialize(a, b, o, false), 0);
        ASSERT_EQ(d.last(a, b), 0);
        Info info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(d.result(info, o), 0);
        const auto& ea = d.filterA()->m_edge;
        const auto& eb = d.filterB()->m_edge;
        ASSERT_EQ(ea.size(), eb.size());
        for (size_t x = 0; x < ea.size(); ++x) {
            if (eb[x] < 0)
                EXPECT_LT(ea[x], 0) << x;
            else
                EXPECT_EQ(ea[x], h - 1 - eb[x]) << flags << " " << x;
        }
        // Inside the band of the first image, as it lies there.
        EXPECT_GE(ea[100], 80) << flags;
        EXPECT_LE(ea[100], 96) << flags;
    }
}

// --- slant log ---

class SlantLog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("slantlog-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("PELLIX_MORROW_DEBUG_DIR", dir.c_str(), 1);
        Mrl::Ip::resetSlantLogForTesting();
    }
    void TearDown() override {
        Mrl::Ip::resetSlantLogForTesting();
        ::unsetenv("PELLIX_MORROW_DEBUG_DIR");
        fs::remove_all(dir);
    }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(SlantLog, LinesForASlantAndForNone) {
    EXPECT_EQ(Mrl::Ip::slantLogLine({3, 100}).substr(0, 11), "100,-3,-1.7");
    EXPECT_EQ(Mrl::Ip::slantLogLine({3, 100}), "100,-3,-1.718358");
    EXPECT_EQ(Mrl::Ip::slantLogLine({1, 0}), "\r\nCannot detect!");
    EXPECT_EQ(Mrl::Ip::slantLogLine({5000000000L, 3}), "5000000000,3,0.000000");
}

TEST_F(SlantLog, AppendsOnlyToAnExistingFileCheckedOnce) {
    const fs::path log = dir / "detectslant.log";
    Mrl::Ip::OutputSlantData_ForDebug({3, 100});
    EXPECT_FALSE(fs::exists(log));
    std::ofstream(log) << "before\n";
    Mrl::Ip::OutputSlantData_ForDebug({3, 100});
    EXPECT_EQ(read(log), "before\n");
    Mrl::Ip::resetSlantLogForTesting();
    Mrl::Ip::OutputSlantData_ForDebug({3, 100});
    Mrl::Ip::OutputSlantData_ForDebug({1, 0});
    EXPECT_EQ(read(log), "before\n100,-3,-1.718358\n\r\nCannot detect!\n");
}

TEST_F(SlantLog, NeverWritesThroughALink) {
    const fs::path target = dir / "elsewhere";
    std::ofstream(target) << "";
    fs::create_symlink(target, dir / "detectslant.log");
    Mrl::Ip::OutputSlantData_ForDebug({3, 100});
    EXPECT_EQ(read(target), "");
    EXPECT_FALSE(Mrl::Ip::IsOutputSlantLog());
}

TEST_F(SlantLog, ADuplexPairLogsEveryOtherSlant) {
    const fs::path log = dir / "detectslant.log";
    std::ofstream(log) << "";
    std::atomic_ref<int>(g_IsFront).store(1);
    for (long y : {10L, 20L, 30L, 40L})
        Mrl::Ip::OutputSlantData_ForDebugDuplex({1000, y});
    EXPECT_EQ(std::atomic_ref<int>(g_IsFront).load(), 1);
    const std::string text = read(log);
    EXPECT_NE(text.find("1000,10,"), std::string::npos);
    EXPECT_EQ(text.find("1000,20,"), std::string::npos);
    EXPECT_NE(text.find("1000,30,"), std::string::npos);
    // Any non-zero flag a caller left marks the front: it is logged and the flag cleared.
    std::atomic_ref<int>(g_IsFront).store(2);
    Mrl::Ip::OutputSlantData_ForDebugDuplex({1000, 50});
    EXPECT_EQ(std::atomic_ref<int>(g_IsFront).load(), 0);
    EXPECT_NE(read(log).find("1000,50,"), std::string::npos);
}

} // namespace
