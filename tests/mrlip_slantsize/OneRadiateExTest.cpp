// The type-13 detector through the entry point with the records and phase orders of the image
// chain's four-point steps, on generated one-sided, duplex and dark-background sides.
#include "DetectSlantAndSizeEx.h"
#include "DetectSlantAndSizeEx_OneRadiateEx.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/MrlLogger.h"
#include "SlantSizeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <unistd.h>
#include <vector>

using Mrl::Ip::CDetectSlantAndSize_OneRadiateEx;

namespace {

// The type-13 record and its sub-records as the chain fills them.
struct Request {
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};

    Request(long top, long bottomMargin, bool shadowTop, bool duplex, long offset = 0) {
        rec.basic.dwSize = sizeof rec;
        rec.basic.dwType = 13;
        rec.basic.dwResultFlags = 31;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
        scanner.cbsize = sizeof scanner;
        for (int64_t& v : scanner.sensorPos)
            v = -1;
        scanner.duplex_offset = offset;
        scan.cbsize = sizeof scan;
        scan.shadowID = shadowTop ? 1 : 0;
        scan.topMargin = top;
        scan.bottomMargin = bottomMargin;
        scan.DuplexScan = duplex ? 1 : 0;
        setting.cbsize = sizeof setting;
        setting.distance = 0;
        for (int64_t* v : {&setting.simplex_edge_th[0], &setting.simplex_edge_th[1], &setting.duplex_edge_th[0],
                           &setting.duplex_edge_th[1], &setting.duplex_br_th[0], &setting.duplex_br_th[1]})
            *v = -1;
    }
    Request(const Request&) = delete;
    tagDETECTSLANTSIZEEXBASIC* basic() { return &rec.basic; }
    int32_t phase(int32_t p, tagMRLIMAGEINFO* image) {
        rec.basic.dwPhase = p;
        return DetectSlantAndSizeEx(image, &rec.basic);
    }
};

// A description of the whole side without pixels, as phase 0 gets it.
tagMRLIMAGEINFO noPixels(tagMRLIMAGEINFO d) {
    d.lpImage = nullptr;
    d.tImageSize = 0;
    return d;
}

struct Corners {
    Mrl::tagPOINT lt, rt, lb, rb;
};

// Largest distance of a named corner from its truth (top-left, top-right, bottom-right,
// bottom-left), taking pixel indices as pixel centres.
template <class Truth>
double namedCornerError(const Truth& t, const Corners& c) {
    const Mrl::tagPOINT* named[4] = {&c.lt, &c.rt, &c.rb, &c.lb};
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(named[i]->x + 0.5 - t.corners[i][0], named[i]->y + 0.5 - t.corners[i][1]));
    return worst;
}

Corners front(const tagDETECTSLANTSIZEEXBASIC& b) { return {b.leftTop, b.rightTop, b.leftBottom, b.rightBottom}; }
Corners back(const tagDETECTSLANTSIZEEX_SCANINFO& s) { return {s.leftTop, s.rightTop, s.leftBottom, s.rightBottom}; }

// The underlying size detectors' own reach on these sides (their tests measure 2.5 to 5.3 px);
// the detector adds only the corner naming and the trimming, which is 0 here.
constexpr double kLightCornerAllowance = 5.5;
constexpr double kDarkCornerAllowance = 3.5;

// One side in strips of the given height (0: phase 1 with the whole image), then phase 6.
int32_t runSide(Request& q, const tagMRLIMAGEINFO& whole, const std::vector<tagMRLIMAGEINFO>& strips) {
    EXPECT_EQ(q.phase(4, nullptr), 0);
    tagMRLIMAGEINFO desc = noPixels(whole);
    int32_t r = q.phase(0, &desc);
    if (r != 0)
        return r;
    for (size_t i = 0; i < strips.size(); ++i) {
        tagMRLIMAGEINFO s = strips[i];
        const int32_t p = strips.size() == 1 ? 1 : (i == 0 ? 1 : (i + 1 == strips.size() ? 3 : 2));
        if ((r = q.phase(p, &s)) != 0)
            return r;
    }
    return q.phase(6, nullptr);
}

template <class Side>
std::vector<tagMRLIMAGEINFO> stripsOf(const Side& side, long strip) {
    std::vector<tagMRLIMAGEINFO> out;
    const long h = side.height;
    if (strip <= 0)
        strip = h;
    for (long y = 0; y < h; y += strip)
        out.push_back(slantsize::describe(side, y, std::min(strip, h - y)));
    return out;
}

bool sameResults(const tagDETECTSLANTSIZEEXBASIC& a, const tagDETECTSLANTSIZEEXBASIC& b) {
    return std::memcmp(&a.rectXY, &b.rectXY, 112) == 0;
}
bool sameBackResults(const tagDETECTSLANTSIZEEX_SCANINFO& a, const tagDETECTSLANTSIZEEX_SCANINFO& b) {
    return std::memcmp(&a.rectXY, &b.rectXY, 112) == 0;
}

struct LightCase {
    double skew;
    int lamp; // +1: the shadow lies above the top edge (shadowID 1)
};

class OneSided : public ::testing::TestWithParam<LightCase> {};

TEST_P(OneSided, CornersInTheirNamedOrderAndSlantInStripsAndWhole) {
    const auto [skew, lamp] = GetParam();
    const auto& side = slantsize::lightSide(slantsize::lightSpec(skew, lamp));
    const long top = long(side.truth.top) - 10, tail = side.height - long(side.truth.bottom);
    Request whole(top, tail, lamp > 0, false);
    const tagMRLIMAGEINFO page = slantsize::describe(side);
    ASSERT_EQ(runSide(whole, page, stripsOf(side, 0)), 0);
    const auto& b = whole.rec.basic;
    const double err = namedCornerError(side.truth, front(b));
    std::printf("type 13 one side skew %.1f lamp %+d: named corners within %.2f px, slant off %.3f deg\n", skew, lamp,
                err, slantsize::slantError(side.truth, b.slantVector));
    EXPECT_LE(err, kLightCornerAllowance);
    EXPECT_LE(slantsize::slantError(side.truth, b.slantVector), 0.2);
    // The rectangle is the size detector's box, untrimmed: around the document.
    EXPECT_NEAR(double(b.rectXY.x), side.truth.left, kLightCornerAllowance);
    EXPECT_NEAR(double(b.rectXY.y), side.truth.top, kLightCornerAllowance);
    EXPECT_NEAR(double(b.rectXY.x + b.rectSize.x), side.truth.right, kLightCornerAllowance);
    EXPECT_NEAR(double(b.rectXY.y + b.rectSize.y), side.truth.bottom, kLightCornerAllowance);
    for (long strip : {64L, 7L}) {
        Request part(top, tail, lamp > 0, false);
        ASSERT_EQ(runSide(part, page, stripsOf(side, strip)), 0) << strip;
        EXPECT_TRUE(sameResults(part.rec.basic, b)) << strip;
        EXPECT_EQ(part.phase(4, nullptr), 0);
    }
    // Phase 5 on a fresh handle gives the record of phases 1 and 6.
    Request five(top, tail, lamp > 0, false);
    tagMRLIMAGEINFO p = page;
    ASSERT_EQ(five.phase(5, &p), 0);
    EXPECT_TRUE(sameResults(five.rec.basic, b));
    // Phase 6 after it answers the same again.
    std::memset(&five.rec.basic.rectXY, 0, 112);
    ASSERT_EQ(five.phase(6, nullptr), 0);
    EXPECT_TRUE(sameResults(five.rec.basic, b));
    EXPECT_EQ(five.phase(4, nullptr), 0);
    EXPECT_EQ(whole.phase(4, nullptr), 0);
}

TEST(OneSidedRepeat, ARepeatedResultAtUnequalResolutionsAnswersTheSame) {
    // 300 x 200 dpi: the size detector brings its edges to one scale inside the result.
    auto spec = slantsize::lightSpec(2, -1);
    spec.ydpi = 200;
    const auto& side = slantsize::lightSide(spec);
    Request q(long(side.truth.top) - 10, side.height - long(side.truth.bottom), false, false);
    tagMRLIMAGEINFO page = slantsize::describe(side);
    ASSERT_EQ(q.phase(5, &page), 0);
    const auto first = q.rec.basic;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(q.phase(6, nullptr), 0);
        EXPECT_TRUE(sameResults(first, q.rec.basic)) << i;
    }
    EXPECT_EQ(q.phase(4, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, OneSided,
                         ::testing::Values(LightCase{0, -1}, LightCase{3, -1}, LightCase{-2, -1}, LightCase{3, 1},
                                           LightCase{-4, 1}));

// A pair whose front lamp shadows the sheet's bottom edge (-1) or its top edge (+1, shadowID 1).
const mrlsynth::DuplexPair& duplexPair(double skew, long offset, int frontLamp = -1) {
    static std::map<std::tuple<double, long, int>, mrlsynth::DuplexPair> cache;
    auto it = cache.find({skew, offset, frontLamp});
    if (it == cache.end()) {
        auto spec = slantsize::lightSpec(skew, frontLamp);
        spec.imageHeightMm = 130;
        it = cache.emplace(std::tuple{skew, offset, frontLamp}, mrlsynth::drawDuplexPair(spec, offset)).first;
    }
    return it->second;
}

// A pair: phases 4 and 0, then strips with the matching back strips (or one phase 5), then 6
// twice and 4.
int32_t runPair(Request& q, const mrlsynth::DuplexPair& p, long strip) {
    EXPECT_EQ(q.phase(4, nullptr), 0);
    tagMRLIMAGEINFO desc = noPixels(slantsize::describe(p.front));
    tagMRLIMAGEINFO backDesc = noPixels(slantsize::describe(p.back));
    q.scan.pImg = &backDesc;
    int32_t r = q.phase(0, &desc);
    if (r != 0)
        return r;
    if (strip <= 0) {
        tagMRLIMAGEINFO f = slantsize::describe(p.front), b = slantsize::describe(p.back);
        q.scan.pImg = &b;
        if ((r = q.phase(5, &f)) != 0)
            return r;
    } else {
        const auto fs = stripsOf(p.front, strip), bs = stripsOf(p.back, strip);
        for (size_t i = 0; i < fs.size(); ++i) {
            tagMRLIMAGEINFO f = fs[i], b = bs[i];
            q.scan.pImg = &b;
            const int32_t ph = i == 0 ? 1 : (i + 1 == fs.size() ? 3 : 2);
            if ((r = q.phase(ph, &f)) != 0)
                return r;
        }
    }
    q.scan.pImg = nullptr;
    if ((r = q.phase(6, nullptr)) != 0)
        return r;
    // The chain asks a second time on purpose: the same answer.
    const auto first = q.rec.basic;
    const auto firstBack = q.scan;
    r = q.phase(6, nullptr);
    EXPECT_TRUE(sameResults(first, q.rec.basic));
    EXPECT_TRUE(sameBackResults(firstBack, q.scan));
    return r;
}

class Duplex : public ::testing::TestWithParam<double> {};

TEST_P(Duplex, FrontInTheRecordBackInTheScanInfoWholeAndInStrips) {
    const double skew = GetParam();
    const auto& p = duplexPair(skew, 12);
    const long top = long(p.front.truth.top) - 10, tail = p.front.height - long(p.front.truth.bottom);
    Request whole(top, tail, false, true, p.backOffsetLines);
    ASSERT_EQ(runPair(whole, p, 0), 0);
    const double ef = namedCornerError(p.front.truth, front(whole.rec.basic));
    // The duplex size detector reports the lagging back side moved up by the offset.
    auto lifted = p.back.truth;
    for (auto& c : lifted.corners)
        c[1] -= double(p.backOffsetLines);
    const double eb = namedCornerError(lifted, back(whole.scan));
    std::printf("type 13 pair skew %.1f: front corners within %.2f px, slant off %.3f; back (lifted) %.2f px, %.3f deg\n", skew,
                ef, slantsize::slantError(p.front.truth, whole.rec.basic.slantVector), eb,
                slantsize::slantError(p.back.truth, whole.scan.slantVector));
    EXPECT_LE(ef, kLightCornerAllowance);
    EXPECT_LE(slantsize::slantError(p.front.truth, whole.rec.basic.slantVector), 0.2);
    EXPECT_LE(eb, kLightCornerAllowance);
    EXPECT_LE(slantsize::slantError(p.back.truth, whole.scan.slantVector), 0.2);
    // The chain's one-piece order (phase 1 with the whole pair, then 6) and two strip heights.
    for (long strip : {p.front.height, 64L, 13L}) {
        Request part(top, tail, false, true, p.backOffsetLines);
        ASSERT_EQ(runPair(part, p, strip), 0) << strip;
        EXPECT_TRUE(sameResults(part.rec.basic, whole.rec.basic)) << strip;
        EXPECT_TRUE(sameBackResults(part.scan, whole.scan)) << strip;
        EXPECT_EQ(part.phase(4, nullptr), 0);
    }
    EXPECT_EQ(whole.phase(4, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, Duplex, ::testing::Values(0.0, 2.0, -3.0));

// Shadow ID 1 hands the size detector its images swapped: the offset keeps its sense (the back's
// lines behind the front's), so each side's corners lie on its own sheet and the lagging side is the
// one reported moved up, the back for a positive offset and the front for a negative one.
TEST(DuplexSwapped, TheOffsetKeepsItsSenseWithTheShadowOnTheTop) {
    for (long offset : {10L, -10L}) {
        const auto& p = duplexPair(2.0, offset, +1);
        const long top = long(p.front.truth.top) - 10, tail = p.front.height - long(p.front.truth.bottom);
        Request q(top, tail, true, true, offset);
        ASSERT_EQ(runPair(q, p, 64), 0) << offset;
        auto frontTruth = p.front.truth, backTruth = p.back.truth;
        for (auto& c : (offset < 0 ? frontTruth : backTruth).corners)
            c[1] -= double(offset < 0 ? -offset : offset);
        const double ef = namedCornerError(frontTruth, front(q.rec.basic));
        const double eb = namedCornerError(backTruth, back(q.scan));
        std::printf(
            "type 13 pair, shadow on the top, offset %ld: front corners within %.2f px, back %.2f px\n",
            offset, ef, eb);
        EXPECT_LE(ef, kLightCornerAllowance) << offset;
        EXPECT_LE(eb, kLightCornerAllowance) << offset;
        EXPECT_LE(slantsize::slantError(p.front.truth, q.rec.basic.slantVector), 0.2) << offset;
        EXPECT_LE(slantsize::slantError(p.back.truth, q.scan.slantVector), 0.2) << offset;
        EXPECT_EQ(q.phase(4, nullptr), 0);
    }
}

TEST(BlackBack, CornersAndSlantOfADocumentOnADarkBacking) {
    for (const char* name : {"grey300-3", "grey300-minus2", "grey300-0"}) {
        const auto& side = slantsize::darkSide(name);
        Request q(0, 0, false, false);
        q.scanner.bIsBackBlack = 1;
        const tagMRLIMAGEINFO page = slantsize::describe(side);
        std::vector<tagMRLIMAGEINFO> strips;
        for (long y = 0; y < side.height; y += 64)
            strips.push_back(slantsize::describe(side, y, std::min(64L, side.height - y)));
        ASSERT_EQ(runSide(q, page, strips), 0) << name;
        const auto& b = q.rec.basic;
        const double err = namedCornerError(side.truth, front(b));
        std::printf("type 13 black back %s: named corners within %.2f px, slant off %.3f deg\n", name, err,
                    slantsize::slantError(side.truth, b.slantVector));
        EXPECT_LE(err, kDarkCornerAllowance) << name;
        EXPECT_LE(slantsize::slantError(side.truth, b.slantVector), 0.2) << name;
        EXPECT_EQ(q.phase(4, nullptr), 0);
    }
}

// Reaches the detector's mode and its size detector.
struct Probe : CDetectSlantAndSize_OneRadiateEx {
    using CDetectSlantAndSize_OneRadiateEx::m_bDuplex;
    using CDetectSlantAndSize_OneRadiateEx::m_sideEdge;
    using CDetectSlantAndSize_OneRadiateEx::m_duplex;
    using CDetectSlantAndSize_OneRadiateEx::ConvertDuplexError;
    using CDetectSlantAndSize_OneRadiateEx::RectFromBox;
};

TEST(OneRadiateEx, ModesAndDefaultsFromTheSubRecords) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(3, -1));
    tagMRLIMAGEINFO desc = noPixels(slantsize::describe(side));
    const int64_t mm = 300 * 10 / 254;
    {
        // Black back wins over duplex, and clears the duplex flag.
        Request q(0, 0, false, true);
        q.scanner.bIsBackBlack = 1;
        q.scan.pImg = &desc;
        Probe d;
        q.rec.basic.dwPhase = 0;
        ASSERT_EQ(d.Proc(&desc, q.basic()), 0);
        EXPECT_EQ(d.mode(), CDetectSlantAndSize_OneRadiateEx::Mode::BlackBack);
        EXPECT_EQ(d.m_bDuplex, 0);
    }
    {
        // A 48-byte scanner-info record: its black-back byte is not read.
        Request q(0, 0, false, false);
        q.scanner.cbsize = 48;
        q.scanner.bIsBackBlack = 1;
        Probe d;
        ASSERT_EQ(d.Proc(&desc, q.basic()), 0);
        EXPECT_EQ(d.mode(), CDetectSlantAndSize_OneRadiateEx::Mode::Simplex);
    }
    for (bool shadowTop : {false, true}) {
        // Negative trims keep one millimetre, doubled at the shadowed (simplex) edge.
        Request q(0, 0, shadowTop, false);
        for (int64_t& v : q.setting.revise_margin_front)
            v = -1;
        Probe d;
        ASSERT_EQ(d.Proc(&desc, q.basic()), 0);
        EXPECT_EQ(d.marginFront()[0], shadowTop ? 2 * mm : mm);
        EXPECT_EQ(d.marginFront()[1], mm);
        EXPECT_EQ(d.marginFront()[2], mm);
        EXPECT_EQ(d.marginFront()[3], shadowTop ? mm : 2 * mm);
    }
    {
        // Duplex: the back doubles the other edge.
        Request q(0, 0, false, true);
        for (int64_t& v : q.setting.revise_margin_front)
            v = -1;
        for (int64_t& v : q.setting.revise_margin_back)
            v = -1;
        q.setting.revise_margin_back[1] = 7;
        Probe d;
        ASSERT_EQ(d.Proc(&desc, q.basic()), 0);
        EXPECT_EQ(d.mode(), CDetectSlantAndSize_OneRadiateEx::Mode::Duplex);
        EXPECT_EQ(d.marginFront()[3], 2 * mm);
        EXPECT_EQ(d.marginBack()[0], 2 * mm);
        EXPECT_EQ(d.marginBack()[1], 7);
        EXPECT_EQ(d.marginBack()[3], mm);
    }
    {
        // A zero brightness threshold in black-back mode becomes 50.
        const auto& dark = slantsize::darkSide("grey300-3");
        tagMRLIMAGEINFO dd = noPixels(slantsize::describe(dark));
        Request q(0, 0, false, false);
        q.scanner.bIsBackBlack = 1;
        q.setting.simplex_edge_th[0] = 0;
        Probe d;
        ASSERT_EQ(d.Proc(&dd, q.basic()), 0);
        Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION o{};
        o.dwSize = sizeof o;
        d.m_sideEdge->GetInformation(&o);
        EXPECT_EQ(o.lPaperLevel, 50);
    }
    {
        // The carrier-sheet mode takes a duplex scan; one side alone is refused.
        Request q(0, 0, false, true);
        q.scan.bCarrierSheetMode = 1;
        EXPECT_EQ(q.phase(0, &desc), 0);
        EXPECT_EQ(q.phase(4, nullptr), 0);
        Request one(0, 0, false, false);
        one.scan.bCarrierSheetMode = 1;
        EXPECT_EQ(one.phase(0, &desc), 87);
        EXPECT_EQ(one.phase(6, nullptr), 87);
        EXPECT_EQ(one.phase(4, nullptr), 0);
    }
}

TEST(OneRadiateEx, ProcessFlagsSetTheDuplexOptionAndNoBandRefusesTheFirstStrip) {
    const auto& p = duplexPair(2.0, 12);
    tagMRLIMAGEINFO front = slantsize::describe(p.front), backImage = slantsize::describe(p.back);
    struct Case {
        uint32_t flags;
        uint8_t noBand;
        uint32_t edgeMode;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 0, 1}, Case{4, 0, 2}, Case{6, 0, 3}, Case{7, 1, 3}}) {
        Request q(0, 0, false, true, 12);
        q.setting.dwProcessFlag = c.flags;
        q.scan.pImg = &backImage;
        Probe d;
        q.rec.basic.dwPhase = 0;
        ASSERT_EQ(d.Proc(&front, q.basic()), 0) << c.flags;
        Mrl::Ip::CDetectSizeWithDuplex2::tagOPTION o{};
        d.m_duplex->get_current_option(o);
        EXPECT_EQ(o.bReverseFeed, c.noBand) << c.flags;
        EXPECT_EQ(o.dwFilterFlags, c.edgeMode) << c.flags;
        q.rec.basic.dwPhase = 1;
        EXPECT_EQ(d.Proc(&front, q.basic()), c.noBand ? 87 : 0) << c.flags;
    }
    // Below 152 bytes the flags are not read.
    Request q(0, 0, false, true, 12);
    q.setting.cbsize = 151;
    q.setting.dwProcessFlag = 7;
    q.scan.pImg = &backImage;
    Probe d;
    q.rec.basic.dwPhase = 0;
    ASSERT_EQ(d.Proc(&front, q.basic()), 0);
    Mrl::Ip::CDetectSizeWithDuplex2::tagOPTION o{};
    d.m_duplex->get_current_option(o);
    EXPECT_EQ(o.bReverseFeed, 0);
    EXPECT_EQ(o.dwFilterFlags, 0u);
}

TEST(OneRadiateEx, RecordsAndSubRecordsAreCheckedAtInitialisation) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(3, -1));
    tagMRLIMAGEINFO desc = noPixels(slantsize::describe(side));
    struct Case {
        const char* name;
        void (*spoil)(Request&);
        bool nullImage;
    };
    const Case cases[] = {
        {"record of 159 bytes", [](Request& q) { q.rec.basic.dwSize = 159; }, false},
        {"no scanner-info", [](Request& q) { q.rec.pScannerInfo = nullptr; }, false},
        {"no scan-info", [](Request& q) { q.rec.pScanInfo = nullptr; }, false},
        {"no image", [](Request&) {}, true},
        {"scanner-info of 47 bytes", [](Request& q) { q.scanner.cbsize = 47; }, false},
        {"scan-info of 71 bytes", [](Request& q) { q.scan.cbsize = 71; }, false},
        {"duplex with a scan-info of 207 bytes", [](Request& q) { q.scan.cbsize = 207; q.scan.DuplexScan = 1; }, false},
    };
    for (const auto& c : cases) {
        Request q(0, 0, false, false);
        c.spoil(q);
        EXPECT_EQ(q.phase(0, c.nullImage ? nullptr : &desc), 87) << c.name;
        EXPECT_NE(q.rec.basic.hDetect, nullptr) << c.name;
        EXPECT_EQ(q.phase(4, nullptr), 0) << c.name;
    }
    // The chain's sizes pass, and a duplex scan-info of 208 bytes holds the back results.
    Request q(0, 0, false, true);
    q.scan.cbsize = 208;
    EXPECT_EQ(q.phase(0, &desc), 0);
    EXPECT_EQ(q.phase(4, nullptr), 0);
}

TEST(OneRadiateEx, AFailedInitialisationRefusesBandsPagesAndResultsAndWritesNothing) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(3, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);
    for (bool duplex : {false, true}) {
        for (bool blackBack : {false, true}) {
            Request q(0, 0, false, duplex);
            q.scanner.bIsBackBlack = blackBack;
            q.setting.cbsize = 100;
            q.scan.pImg = &page;
            EXPECT_EQ(uint32_t(q.phase(0, &page)), 0x80000003u) << duplex << blackBack;
            auto before = q.rec;
            for (int32_t p : {1, 2, 3, 5, 6}) {
                EXPECT_EQ(q.phase(p, &page), 87) << p;
                before.basic.dwPhase = p;
                EXPECT_EQ(std::memcmp(&before, &q.rec, sizeof before), 0) << p;
            }
            EXPECT_EQ(q.phase(4, nullptr), 0);
        }
    }
    // Phase 5 on a fresh handle with a bad setting record: the same, and a zero resolution too.
    Request q(0, 0, false, false);
    q.setting.cbsize = 127;
    EXPECT_EQ(uint32_t(q.phase(5, &page)), 0x80000003u);
    EXPECT_EQ(q.phase(6, nullptr), 87);
    EXPECT_EQ(q.phase(4, nullptr), 0);
    tagMRLIMAGEINFO flat = page;
    flat.lXResolution = 0;
    Request z(0, 0, false, false);
    EXPECT_NE(z.phase(5, &flat), 0);
    EXPECT_EQ(z.phase(6, nullptr), 87);
    EXPECT_EQ(z.phase(4, nullptr), 0);
}

// A copy of the first `bytes` of a side's pixels in a buffer of exactly that size, and a
// description of it with the given line length (a plane's, for plane order) and lines.
struct Held {
    std::unique_ptr<unsigned char[]> pixels;
    tagMRLIMAGEINFO desc{};
    Held(const mrlsynth::ScannedSide& s, size_t bytes, long sync, long lines) : pixels(new unsigned char[bytes]) {
        std::memcpy(pixels.get(), s.pixels.data(), bytes);
        desc = slantsize::describe(s);
        desc.lpImage = pixels.get();
        desc.lSync = sync;
        desc.lHeight = lines;
        desc.tImageSize = bytes;
    }
};

// In every mode, the phases that read pixels refuse a description whose buffer (its image size,
// here the buffer's own) is smaller than its lines before reading any: plane order on the light
// modes, pixel order on the dark backing, front and back.
TEST(OneRadiateEx, ABufferThatDoesNotHoldTheDescribedLinesIsRefusedInEveryModeAndWritesNothing) {
    auto spec = slantsize::lightSpec(2, -1);
    spec.bits = 24;
    spec.planeOrder = true;
    const auto& colour = slantsize::lightSide(spec);
    const auto pair = mrlsynth::drawDuplexPair(spec, 0);
    const auto& grey = slantsize::lightSide(slantsize::lightSpec(2, -1));
    ASSERT_TRUE(colour.planeOrder && pair.front.planeOrder && pair.back.planeOrder);
    ASSERT_FALSE(grey.planeOrder);

    enum class Mode { Simplex, Duplex, CarrierSheet, BlackBack };
    struct Spoil {
        const char* name;
        long extraLines, extraSync;
        long shortLines;     // lines the buffer lacks of the description
        bool wholeLine;      // the whole line given as a plane's
        bool front, back;    // which sides are spoiled
    };
    const Spoil spoils[] = {
        {"a line more than the buffer", 1, 0, 0, false, true, true},
        {"the whole line as a plane's", 0, 0, 0, true, true, true},
        {"lines wider than stored", 0, 8, 0, false, true, true},
        {"a buffer a line short", 0, 0, 1, false, true, true},
        {"a back buffer a line short", 0, 0, 1, false, false, true},
    };
    auto held = [](const mrlsynth::ScannedSide& s, const Spoil* spoil) {
        const long h = s.height;
        const long plane = s.planeOrder ? s.sync / 3 : s.sync;
        const long line = s.sync;
        if (spoil == nullptr)
            return std::make_unique<Held>(s, size_t(line * h), plane, h);
        const long stored = spoil->shortLines > 0 ? h - spoil->shortLines : h;
        const long sync = spoil->wholeLine ? line : plane + spoil->extraSync;
        auto out = std::make_unique<Held>(s, size_t(line * stored), sync, h + spoil->extraLines);
        return out;
    };
    auto request = [](Mode m) {
        auto q = std::make_unique<Request>(0, 0, false, m == Mode::Duplex || m == Mode::CarrierSheet);
        q->scan.bCarrierSheetMode = m == Mode::CarrierSheet;
        q->scanner.bIsBackBlack = m == Mode::BlackBack;
        return q;
    };
    for (const Mode m : {Mode::Simplex, Mode::Duplex, Mode::CarrierSheet, Mode::BlackBack}) {
        const bool two = m == Mode::Duplex || m == Mode::CarrierSheet;
        // The dark-backing detector takes pixel-order lines only.
        const auto& front = m == Mode::BlackBack ? grey : two ? pair.front : colour;
        const auto& back = pair.back;
        // Described as stored, the page is taken, whole and as one strip.
        for (int32_t p : {5, 1}) {
            auto q = request(m);
            auto f = held(front, nullptr), b = held(back, nullptr);
            tagMRLIMAGEINFO desc = noPixels(f->desc), backDesc = noPixels(b->desc);
            q->scan.pImg = two ? &backDesc : nullptr;
            ASSERT_EQ(q->phase(0, &desc), 0);
            q->scan.pImg = two ? &b->desc : nullptr;
            EXPECT_EQ(q->phase(p, &f->desc), 0) << int(m) << " phase " << p;
            EXPECT_EQ(q->phase(4, nullptr), 0);
        }
        // A caller need not declare the size: such a page is taken as before.
        {
            auto q = request(m);
            auto f = held(front, nullptr), b = held(back, nullptr);
            f->desc.tImageSize = 0;
            b->desc.tImageSize = 0;
            tagMRLIMAGEINFO desc = noPixels(f->desc), backDesc = noPixels(b->desc);
            q->scan.pImg = two ? &backDesc : nullptr;
            ASSERT_EQ(q->phase(0, &desc), 0);
            q->scan.pImg = two ? &b->desc : nullptr;
            EXPECT_EQ(q->phase(5, &f->desc), 0) << int(m) << " without a size";
            EXPECT_EQ(q->phase(4, nullptr), 0);
        }
        for (const Spoil& s : spoils) {
            // One side alone has no back to spoil; a pixel-order line is the whole line.
            if ((!two && !s.front) || (s.wholeLine && !front.planeOrder))
                continue;
            for (int32_t p : {1, 2, 3, 5}) {
                auto q = request(m);
                auto f = held(front, s.front ? &s : nullptr), b = held(back, s.back ? &s : nullptr);
                tagMRLIMAGEINFO desc = noPixels(held(front, nullptr)->desc), backDesc = noPixels(b->desc);
                q->scan.pImg = two ? &backDesc : nullptr;
                ASSERT_EQ(q->phase(0, &desc), 0);
                q->scan.pImg = two ? &b->desc : nullptr;
                const auto rec = q->rec;
                const auto scan = q->scan;
                EXPECT_EQ(q->phase(p, &f->desc), 87) << int(m) << " " << s.name << " phase " << p;
                q->rec.basic.dwPhase = rec.basic.dwPhase;
                EXPECT_EQ(std::memcmp(&rec, &q->rec, sizeof rec), 0) << int(m) << " " << s.name << " phase " << p;
                EXPECT_EQ(std::memcmp(&scan, &q->scan, sizeof scan), 0) << int(m) << " " << s.name << " phase " << p;
                EXPECT_EQ(q->phase(4, nullptr), 0);
            }
        }
    }
}

TEST(OneRadiateEx, BoxCornersWithoutSlantStayUntrimmedWhileTheRectangleIsTrimmed) {
    const int64_t margins[4] = {4, 6, 8, 10};
    Mrl::tagPOINT xy, size;
    Probe::RectFromBox(100, 50, 900, 450, {0, 0}, margins, false, 0, 0, xy, size);
    EXPECT_EQ(xy.x, 103);
    EXPECT_EQ(xy.y, 52);
    EXPECT_EQ(size.x, 896 - 103);
    EXPECT_EQ(size.y, 445 - 52);
    Probe::RectFromBox(100, 50, 900, 450, {1, 0}, margins, true, 300, 300, xy, size);
    EXPECT_EQ(xy.x, 103);
    EXPECT_EQ(size.x, 896 - 103);
    Probe::RectFromBox(100, 50, 900, 450, {100, 0}, margins, false, 0, 0, xy, size);
    EXPECT_EQ(xy.x, 106);
    EXPECT_EQ(xy.y, 54);
    EXPECT_EQ(size.x, 892 - 106);
    EXPECT_EQ(size.y, 440 - 54);
}

TEST(OneRadiateEx, DumpResultLogsFrontAndBackValuesInItsOrder) {
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("slantsize-dump-" + std::to_string(getpid()) + ".log");
    std::ofstream(path).put('x');
    Mrl::MrlLogger::createLogger(path.c_str());
    ASSERT_TRUE(Mrl::MrlLogger::isLogOn());
    Request q(0, 0, false, true);
    auto& b = q.rec.basic;
    b.leftTop = {1, 2};
    b.leftBottom = {3, 4};
    b.rightTop = {5, 6};
    b.rightBottom = {7, 8};
    b.rectXY = {9, 10};
    b.rectSize = {11, 12};
    b.slantVector = {13, -14};
    q.scan.leftTop = {0x100000001, 21};
    q.scan.slantVector = {23, 24};
    CDetectSlantAndSize_OneRadiateEx d;
    d.DumpResult(&b);
    Mrl::MrlLogger::releaseLogger();
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    fs::remove(path);
    const std::string expected =
        "[Result]\nleftTop.x=1\nleftTop.y=2\nleftBottom.x=3\nleftBottom.y=4\nrightTop.x=5\nrightTop.y=6\n"
        "rightBottom.x=7\nrightBottom.y=8\nrectXY.cx=9\nrectXY.cy=10\nrectSize.cx=11\nrectSize.cy=12\n"
        "slantVector.x=13\nslantVector.y=-14\nleftTop(Back).x=1\nleftTop(Back).y=21\nleftBottom(Back).x=0\n"
        "leftBottom(Back).y=0\nrightTop(Back).x=0\nrightTop(Back).y=0\nrightBottom(Back).x=0\n"
        "rightBottom(Back).y=0\nrectXY(Back).cx=0\nrectXY(Back).cy=0\nrectSize(Back).cx=0\n"
        "rectSize(Back).cy=0\nslantVector(Back).x=23\nslantVector(Back).y=24\n";
    EXPECT_EQ(text.str(), expected);
}

TEST(OneRadiateEx, DuplexErrorsMapToTheirLowWordOrToTheMemoryCode) {
    EXPECT_EQ(Probe::ConvertDuplexError(int32_t(0x80070057u)), 0x57);
    EXPECT_EQ(Probe::ConvertDuplexError(int32_t(0x8007000Eu)), 14);
    EXPECT_EQ(Probe::ConvertDuplexError(int32_t(0x80000003u)), 8);
    EXPECT_EQ(Probe::ConvertDuplexError(int32_t(0x80040001u)), 8);
}

} // namespace
