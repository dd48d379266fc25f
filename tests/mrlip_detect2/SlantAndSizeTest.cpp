// The older handle-based slant-and-size entry points: records, handles, corner naming and strips.
#include "DetectFixtures.h"
#include "DetectSize.h"
#include "MrlIp/SlantAndSize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <class Info>
Info newRecord() {
    Info r{};
    r.dwSize = sizeof r;
    r.lSetup1 = r.lSetup2 = r.lSetup3 = r.lSetup4 = -1;
    r.lResult3 = r.lResult4 = r.lResult5 = r.lResult6 = -1;
    if constexpr (std::is_same_v<Info, tagSLANTSIZEINFO2>) {
        // The detector's defaults, as the plain form asks for them.
        r.lEdgeTh1 = r.lEdgeTh2 = -1;
        r.lLengthX = r.lLengthY = -1;
    }
    return r;
}

tagMRLIMAGEINFO infoOf(const mrlsynth::ScannedSide& s, long first = 0, long lines = -1) {
    if (lines < 0)
        lines = s.height - first;
    tagMRLIMAGEINFO i{};
    i.dwSize = 104;
    i.lpImage = const_cast<unsigned char*>(s.pixels.data()) + first * s.sync;
    i.lWidth = s.width;
    i.lHeight = lines;
    i.lSync = s.sync;
    i.lBps = 8;
    i.lSpp = s.bits / 8;
    i.lXResolution = s.xdpi;
    i.lYResolution = s.ydpi;
    return i;
}

const mrlsynth::ScannedSide& shadowSide(int xdpi = 300, int ydpi = 300) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 2;
    spec.topMm = 15;
    spec.imageHeightMm = 120;
    spec.xdpi = xdpi;
    spec.ydpi = ydpi;
    return detect2::lightSide(spec);
}

template <class Info, class Fn>
Info detect(const mrlsynth::ScannedSide& s, long strip, Fn fn) {
    Info r = newRecord<Info>();
    auto whole = infoOf(s);
    EXPECT_EQ(fn(&whole, &r), 0);
    for (long y = 0; y < s.height; y += strip) {
        auto part = infoOf(s, y, std::min(strip, s.height - y));
        r.dwOperation = y == 0 ? 1 : (y + strip >= s.height ? 3 : 2);
        EXPECT_EQ(fn(&part, &r), 0);
    }
    r.dwOperation = 5;
    EXPECT_EQ(fn(nullptr, &r), 0);
    r.dwOperation = 4;
    EXPECT_EQ(fn(nullptr, &r), 0);
    EXPECT_EQ(r.pHandle, nullptr);
    return r;
}

TEST(OlderSlantAndSize, NamesTheDetectorsCornersAndKeepsItsAnswerInStrips) {
    const auto& s = shadowSide();
    const auto r = detect<tagSLANTSIZEINFO>(s, s.height, DetectSlantAndSize);
    // The detector's own answer, named: a slant with x larger than y gives leftTop = P4.
    Mrl::Ip::CDetectSize d;
    Mrl::Ip::CDetectSize::tagOPTION o{};
    o.dwSize = sizeof o;
    for (auto& v : o.sensorPos)
        v = -1;
    o.edge_th[0] = o.edge_th[1] = -1;
    o.length_x = o.length_y = -1;
    auto set = detect2::setOf(s);
    ASSERT_EQ(d.Initialize(set, &o), 0);
    ASSERT_EQ(d.first(set), 0);
    Mrl::Ip::CDetectSize::tagOPTION ro{};
    ro.dwSize = sizeof ro;
    for (auto& v : ro.margin)
        v = -1;
    Mrl::Ip::CDetectSize::tagDETECTSIZEINFO own{};
    own.dwSize = sizeof own;
    ASSERT_EQ(d.result(&own, &ro), 0);
    ASSERT_GT(own.slant.x, own.slant.y);
    EXPECT_EQ(r.leftTop.x, own.P[3].x);
    EXPECT_EQ(r.leftTop.y, own.P[3].y);
    EXPECT_EQ(r.rightTop.x, own.P[2].x);
    EXPECT_EQ(r.leftBottom.y, own.P[0].y);
    EXPECT_EQ(r.rightBottom.x, own.P[1].x);
    EXPECT_EQ(r.rcBound.left, own.left);
    EXPECT_EQ(r.rcBound.top, own.top);
    EXPECT_EQ(r.rcBound.right, own.right);
    EXPECT_EQ(r.rcBound.bottom, own.bottom);
    EXPECT_EQ(r.slantVector[0], own.slant.x);
    EXPECT_LE(detect2::slantError(s.truth, {r.slantVector[0], r.slantVector[1]}), 0.2);
    for (long strip : {1L, 7L, 64L}) {
        const auto again = detect<tagSLANTSIZEINFO>(s, strip, DetectSlantAndSize);
        EXPECT_EQ(std::memcmp(&again.leftTop, &r.leftTop, 112), 0) << strip;
    }
    const auto second = detect<tagSLANTSIZEINFO2>(s, 64, DetectSlantAndSize2);
    EXPECT_EQ(std::memcmp(&second.leftTop, &r.leftTop, 112), 0);
}

TEST(OlderSlantAndSize, AHigherVerticalResolutionIsAnsweredNotAborted) {
    const auto& s = shadowSide(300, 600);
    const auto r = detect<tagSLANTSIZEINFO>(s, 64, DetectSlantAndSize);
    EXPECT_GT(r.rcBound.right, r.rcBound.left);
    // A page without resolution is refused when the detector is made.
    auto page = infoOf(s);
    page.lXResolution = 0;
    auto rec = newRecord<tagSLANTSIZEINFO>();
    EXPECT_EQ(DetectSlantAndSize(&page, &rec), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(rec.pHandle, nullptr);
}

TEST(OlderSlantAndSize, RefusesRecordsOfAnotherSizeUntouched) {
    auto page = infoOf(shadowSide());
    EXPECT_EQ(DetectSlantAndSize(&page, nullptr), Mrl::MRL_E_NORESULT);
    EXPECT_EQ(DetectSlantAndSize2(&page, nullptr), Mrl::MRL_E_NORESULT);
    for (uint32_t size : {215u, 217u, 280u}) {
        auto r = newRecord<tagSLANTSIZEINFO>();
        r.dwSize = size;
        const auto before = r;
        EXPECT_EQ(DetectSlantAndSize(&page, &r), Mrl::MRL_E_NORESULT) << size;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
    for (uint32_t size : {216u, 279u, 281u}) {
        auto r = newRecord<tagSLANTSIZEINFO2>();
        r.dwSize = size;
        const auto before = r;
        EXPECT_EQ(DetectSlantAndSize2(&page, &r), Mrl::MRL_E_NORESULT) << size;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
}

TEST(OlderSlantAndSize, HandleRules) {
    auto page = infoOf(shadowSide(), 0, 50);
    auto r = newRecord<tagSLANTSIZEINFO>();
    struct Step {
        uint32_t op;
        int32_t expected;
    };
    // Without a detector: only release (a no-op) is accepted.
    for (const Step& s : {Step{5, Mrl::MRL_E_NORESULT}, Step{1, Mrl::MRL_E_NORESULT}, Step{2, Mrl::MRL_E_NORESULT},
                          Step{3, Mrl::MRL_E_NORESULT}, Step{4, 0}, Step{6, Mrl::MRL_E_NORESULT}}) {
        r.dwOperation = s.op;
        EXPECT_EQ(DetectSlantAndSize(&page, &r), s.expected) << s.op;
    }
    r.dwOperation = 0;
    ASSERT_EQ(DetectSlantAndSize(&page, &r), 0);
    void* held = r.pHandle;
    ASSERT_NE(held, nullptr);
    // Creating over a held detector is refused and keeps it.
    EXPECT_EQ(DetectSlantAndSize(&page, &r), Mrl::MRL_E_NORESULT);
    EXPECT_EQ(r.pHandle, held);
    // A copy of the record goes stale once the detector is released through the other.
    auto copy = r;
    r.dwOperation = 4;
    EXPECT_EQ(DetectSlantAndSize(&page, &r), 0);
    for (uint32_t op : {1u, 5u, 4u}) {
        copy.dwOperation = op;
        EXPECT_EQ(DetectSlantAndSize(&page, &copy), Mrl::MRL_E_NORESULT) << op;
    }
    int local = 0;
    copy.pHandle = &local;
    copy.dwOperation = 2;
    EXPECT_EQ(DetectSlantAndSize(&page, &copy), Mrl::MRL_E_NORESULT);
}

TEST(OlderSlantAndSize, StripsAfterTheResultAreRefusedAndTheResultRepeats) {
    const auto& s = shadowSide();
    auto page = infoOf(s);
    auto r = newRecord<tagSLANTSIZEINFO>();
    ASSERT_EQ(DetectSlantAndSize(&page, &r), 0);
    r.dwOperation = 1;
    ASSERT_EQ(DetectSlantAndSize(&page, &r), 0);
    r.dwOperation = 5;
    ASSERT_EQ(DetectSlantAndSize(nullptr, &r), 0);
    const auto first = r;
    r.dwOperation = 3;
    EXPECT_EQ(DetectSlantAndSize(&page, &r), Mrl::MRL_E_NORESULT);
    r.dwOperation = 5;
    EXPECT_EQ(DetectSlantAndSize(nullptr, &r), 0);
    EXPECT_EQ(std::memcmp(&r.leftTop, &first.leftTop, 112), 0);
    r.dwOperation = 4;
    EXPECT_EQ(DetectSlantAndSize(nullptr, &r), 0);
}

TEST(OlderSlantAndSize, AStripOfAnotherWidthEndsTheDetection) {
    auto page = infoOf(shadowSide(), 0, 50);
    auto r = newRecord<tagSLANTSIZEINFO>();
    ASSERT_EQ(DetectSlantAndSize(&page, &r), 0);
    auto wider = page;
    wider.lWidth -= 1;
    r.dwOperation = 1;
    EXPECT_EQ(DetectSlantAndSize(&wider, &r), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(r.pHandle, nullptr);
}

// Strips in buffers of exactly their declared size: one that holds fewer lines than described is
// refused before it is read, as a strip of the wrong layout is; one that declares no size is taken.
TEST(OlderSlantAndSize, AStripDeclaringABufferTooSmallForItsLinesEndsTheDetectionUnread) {
    const auto& grey = shadowSide();
    mrlsynth::SideSpec spec;
    spec.skewDeg = 2;
    spec.topMm = 15;
    spec.imageHeightMm = 120;
    spec.bits = 24;
    spec.planeOrder = true;
    const auto& colour = detect2::lightSide(spec);
    ASSERT_TRUE(colour.planeOrder);
    struct Case {
        const char* name;
        bool planes;
        long stored;      // lines in the buffer
        bool wholeLine;   // the whole line given as a plane's
        bool undeclared;  // no image size given
        int32_t answer;
    };
    const long lines = 60;
    const Case cases[] = {
        {"grey as stored", false, lines, false, false, 0},
        {"grey a line short", false, lines - 1, false, false, Mrl::MRL_E_INVALIDARG},
        {"grey of no declared size", false, lines, false, true, 0},
        {"planes as stored", true, lines, false, false, 0},
        {"planes a line short", true, lines - 1, false, false, Mrl::MRL_E_INVALIDARG},
        {"planes with the whole line as a plane's", true, lines, true, false, Mrl::MRL_E_INVALIDARG},
    };
    for (const Case& c : cases) {
        const auto& s = c.planes ? colour : grey;
        const size_t bytes = size_t(s.sync * c.stored);
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[bytes]);
        std::memcpy(pixels.get(), s.pixels.data(), bytes);
        auto strip = infoOf(s, 0, lines);
        strip.lpImage = pixels.get();
        strip.lSync = c.planes && !c.wholeLine ? s.sync / 3 : s.sync;
        strip.dwRGBOrder = c.planes ? 1 : 0;
        strip.tImageSize = c.undeclared ? 0 : bytes;
        auto r = newRecord<tagSLANTSIZEINFO>();
        ASSERT_EQ(DetectSlantAndSize(&strip, &r), 0) << c.name;
        r.dwOperation = 1;
        EXPECT_EQ(DetectSlantAndSize(&strip, &r), c.answer) << c.name;
        EXPECT_EQ(r.pHandle == nullptr, c.answer != 0) << c.name;
        r.dwOperation = 4;
        EXPECT_EQ(DetectSlantAndSize(nullptr, &r), 0);
    }
}

// The detector's own corners named by the slant: x larger than y (in page units) names them from
// P4 on, an upright slant from P1 on; both record forms.
TEST(OlderSlantAndSize, CornersAreNamedFromTheFirstPointOnlyForAnUprightSlant) {
    for (double skew : {2.0, -2.0}) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = skew;
        spec.topMm = 15;
        spec.imageHeightMm = 120;
        const auto& s = detect2::lightSide(spec);
        Mrl::Ip::CDetectSize d;
        Mrl::Ip::CDetectSize::tagOPTION o{};
        o.dwSize = sizeof o;
        for (auto& v : o.sensorPos)
            v = -1;
        o.edge_th[0] = o.edge_th[1] = -1;
        o.length_x = o.length_y = -1;
        const auto set = detect2::setOf(s);
        ASSERT_EQ(d.Initialize(set, &o), 0);
        ASSERT_EQ(d.first(set), 0);
        Mrl::Ip::CDetectSize::tagOPTION ro{};
        ro.dwSize = sizeof ro;
        for (auto& v : ro.margin)
            v = -1;
        Mrl::Ip::CDetectSize::tagDETECTSIZEINFO own{};
        own.dwSize = sizeof own;
        ASSERT_EQ(d.result(&own, &ro), 0);
        const bool upright = skew < 0;
        ASSERT_EQ(own.slant.y > own.slant.x, upright) << skew;
        const Mrl::tagPOINT* P = own.P;
        const Mrl::tagPOINT want[4] = {upright ? P[0] : P[3], upright ? P[3] : P[2], upright ? P[1] : P[0],
                                       upright ? P[2] : P[1]};
        const auto plain = detect<tagSLANTSIZEINFO>(s, 64, DetectSlantAndSize);
        const auto second = detect<tagSLANTSIZEINFO2>(s, 64, DetectSlantAndSize2);
        for (const auto* got : {&plain.leftTop, &second.leftTop}) {
            // left-top, right-top, left-bottom, right-bottom
            const Mrl::tagPOINT named[4] = {got[0], got[1], got[2], got[3]};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(named[k].x, want[k].x) << skew << ", corner " << k;
                EXPECT_EQ(named[k].y, want[k].y) << skew << ", corner " << k;
            }
        }
        EXPECT_LE(detect2::slantError(s.truth, {plain.slantVector[0], plain.slantVector[1]}), 0.2) << skew;
    }
}

// Strips whose first line is uniform are passed over unless the second form's mode asks for them:
// any non-zero mode does, also one whose low 32 bits are clear.
TEST(OlderSlantAndSize, SecondFormsModeExaminesStripsThatBeginWithAUniformLine) {
    const auto& s = shadowSide();
    const long strip = 64;
    std::vector<unsigned char> pixels = s.pixels;
    for (long y = 0; y < s.height; y += strip)
        std::fill_n(pixels.begin() + y * s.sync, s.width, static_cast<unsigned char>(200));
    mrlsynth::ScannedSide banded = s;
    banded.pixels = pixels;
    const auto plain = detect<tagSLANTSIZEINFO>(s, strip, DetectSlantAndSize);
    ASSERT_LE(detect2::slantError(s.truth, {plain.slantVector[0], plain.slantVector[1]}), 0.2);
    const auto skipped = detect<tagSLANTSIZEINFO>(banded, strip, DetectSlantAndSize);
    EXPECT_EQ(skipped.slantVector[0], 1);
    EXPECT_EQ(skipped.slantVector[1], 0);
    EXPECT_EQ(skipped.rcBound.bottom, 0);
    for (int64_t mode : {int64_t(0), int64_t(1), int64_t(-1), int64_t(0x10000), int64_t(1) << 32}) {
        auto r = newRecord<tagSLANTSIZEINFO2>();
        r.lMode = mode;
        auto whole = infoOf(banded);
        ASSERT_EQ(DetectSlantAndSize2(&whole, &r), 0);
        for (long y = 0; y < banded.height; y += strip) {
            auto part = infoOf(banded, y, std::min(strip, banded.height - y));
            r.dwOperation = y == 0 ? 1 : (y + strip >= banded.height ? 3 : 2);
            ASSERT_EQ(DetectSlantAndSize2(&part, &r), 0);
        }
        r.dwOperation = 5;
        ASSERT_EQ(DetectSlantAndSize2(nullptr, &r), 0);
        r.dwOperation = 4;
        ASSERT_EQ(DetectSlantAndSize2(nullptr, &r), 0);
        if (mode == 0) {
            EXPECT_EQ(std::memcmp(&r.leftTop, &skipped.leftTop, 112), 0);
        } else {
            EXPECT_LE(detect2::slantError(s.truth, {r.slantVector[0], r.slantVector[1]}), 0.2) << mode;
            EXPECT_NEAR(double(r.rcBound.bottom), double(plain.rcBound.bottom), 2.0) << mode;
        }
    }
}

} // namespace
