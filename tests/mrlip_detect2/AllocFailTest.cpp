// Every allocation of the size detectors and entry points failing in turn: the memory code and
// nothing leaked (the sanitizer tree's leak check sees the rest).
#include "DetectFixtures.h"
#include "DetectSize3.h"
#include "DetectSlantAndSizeEx_OneRadiate2.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "DetectSizeWithDuplex2.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/SlantAndSize.h"
#include "SideEdge.h"

#include "FailingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using failalloc::Armed;
using Mrl::MRL_E_NOMEMORY;

bool okOrMemory(int32_t r) { return r == 0 || r == MRL_E_NOMEMORY; }

// Runs one attempt per allocation until an attempt makes none fail; every attempt must answer 0 or
// the memory code.
template <class Attempt>
void everyAllocationFailing(Attempt attempt) {
    int failures = 0;
    for (long n = 0; n < 100000; ++n) {
        int32_t r = 0;
        bool fired = false;
        {
            Armed armed(n);
            r = attempt();
            fired = armed.fired();
        }
        EXPECT_TRUE(okOrMemory(r)) << n << ": " << r;
        if (!fired)
            break;
        failures += r == MRL_E_NOMEMORY;
    }
    EXPECT_GT(failures, 0);
}

mrlsynth::SideSpec smallSpec(int lamp) {
    auto spec = detect2::lightSpec(3, lamp);
    spec.xdpi = spec.ydpi = 100;
    return spec;
}

TEST(SizeDetectorAllocationFailures, OneSidedAnswersTheMemoryCode) {
    const auto& s = detect2::lightSide(smallSpec(1));
    everyAllocationFailing([&] {
        Mrl::Ip::CDetectSize3 d;
        Mrl::Ip::CDetectSize3::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lThreshold1 = 50;
        o.lThreshold2 = 10;
        o.bShadowTop = 1;
        Mrl::Ip::CDetectSize3::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        return d.result(detect2::setOf(s), info, o);
    });
}

TEST(SizeDetectorAllocationFailures, DuplexAnswersTheMemoryCode) {
    auto spec = smallSpec(-1);
    const auto pair = mrlsynth::drawDuplexPair(spec, 4);
    everyAllocationFailing([&] {
        Mrl::Ip::CDetectSizeWithDuplex2 d;
        Mrl::Ip::CDetectSizeWithDuplex2::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lShift = 4;
        o.lTrimLength = o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
        o.dwFilterFlags = 2;
        int32_t r = d.Initialize(detect2::setOf(pair.front), detect2::setOf(pair.back), o, false);
        if (r == 0)
            r = d.last(detect2::setOf(pair.front), detect2::setOf(pair.back));
        Mrl::Ip::CDetectSizeWithDuplex2::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        if (r == 0)
            r = d.result(info, o);
        return r;
    });
}

TEST(SizeDetectorAllocationFailures, DarkBackgroundAnswersTheMemoryCode) {
    MrlSynth::DarkSideSpec spec;
    spec.xdpi = spec.ydpi = 100;
    spec.skewDeg = 3;
    const auto side = MrlSynth::drawDarkSide(spec);
    const auto info = detect2::describe(side);
    everyAllocationFailing([&] {
        Mrl::Ip::CDetectSlantAndSize_SideEdge d;
        Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION o{};
        o.dwSize = 136;
        o.lPaperLevel = 50;
        o.lMinRun = 2000;
        o.lSideMargin = 1500;
        int32_t r = d.Initialize(&info, &o);
        if (r == 0)
            r = d.Image(&info);
        if (r == 0)
            r = d.Calc(&o);
        return r;
    });
}

TEST(SizeDetectorAllocationFailures, EntryPointsAnswerTheMemoryCodeAndKeepNoHandle) {
    const auto& s = detect2::lightSide(smallSpec(1));
    tagMRLIMAGEINFO page{};
    page.dwSize = 104;
    page.lpImage = const_cast<unsigned char*>(s.pixels.data());
    page.lWidth = s.width;
    page.lHeight = s.height;
    page.lSync = s.sync;
    page.lBps = 8;
    page.lSpp = 1;
    page.lXResolution = page.lYResolution = 100;
    everyAllocationFailing([&] {
        tagSLANTSIZEINFO r{};
        r.dwSize = sizeof r;
        r.lSetup1 = r.lSetup2 = r.lSetup3 = r.lSetup4 = -1;
        int32_t result = 0;
        for (uint32_t op : {0u, 1u, 5u}) {
            r.dwOperation = op;
            result = DetectSlantAndSize(op == 5 ? nullptr : &page, &r);
            if (result != 0)
                break;
        }
        r.dwOperation = 4;
        DetectSlantAndSize(nullptr, &r);
        EXPECT_EQ(r.pHandle, nullptr);
        return result;
    });
    everyAllocationFailing([&] {
        tagSLANTSIZEINFO2 r{};
        r.dwSize = sizeof r;
        return DetectSlantAndSize3(&page, &r) == MRL_E_NOMEMORY ? MRL_E_NOMEMORY : 0;
    });
}

tagMRLIMAGEINFO infoOf(const mrlsynth::ScannedSide& s) {
    tagMRLIMAGEINFO i{};
    i.dwSize = 104;
    i.lpImage = const_cast<unsigned char*>(s.pixels.data());
    i.lWidth = s.width;
    i.lHeight = s.height;
    i.lSync = s.sync;
    i.tImageSize = static_cast<uint64_t>(s.sync * s.height);
    i.lBps = 8;
    i.lSpp = 1;
    i.lXResolution = s.xdpi;
    i.lYResolution = s.ydpi;
    return i;
}

// A type-13 duplex page that runs out of memory in its back result: the front results are in the
// record, the back results are not written, and the step answers the memory code converted (8).
TEST(SizeDetectorAllocationFailures, ADuplexBackFailureKeepsTheFrontResults) {
    auto spec = detect2::lightSpec(3, -1);
    const auto pair = mrlsynth::drawDuplexPair(spec, 4);
    tagMRLIMAGEINFO front = infoOf(pair.front), back = infoOf(pair.back);
    struct Request {
        tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
        tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
        tagDETECTSLANTSIZEEX_SCANINFO scan{};
        int32_t phase(int32_t p, tagMRLIMAGEINFO* image) {
            rec.basic.dwPhase = p;
            return DetectSlantAndSizeEx(image, &rec.basic);
        }
    };
    const auto made = [&](Request& q) {
        q.rec.basic.dwSize = sizeof q.rec;
        q.rec.basic.dwType = 13;
        q.rec.basic.dwResultFlags = 7;
        q.rec.pScannerInfo = &q.scanner;
        q.rec.pScanInfo = &q.scan;
        q.scanner.cbsize = sizeof q.scanner;
        q.scanner.duplex_offset = 4;
        q.scan.cbsize = sizeof q.scan;
        q.scan.DuplexScan = 1;
        q.scan.pImg = &back;
        return q.phase(0, &front);
    };
    // The front results and the back results, as bytes.
    const size_t frontAt = offsetof(tagDETECTSLANTSIZEEXBASIC, rectXY), backAt = offsetof(tagDETECTSLANTSIZEEX_SCANINFO, rectXY);
    const size_t frontBytes = sizeof(tagDETECTSLANTSIZEEXBASIC) - frontAt;
    const size_t backBytes = offsetof(tagDETECTSLANTSIZEEX_SCANINFO, bCarrierSheetMode) - backAt;
    const auto frontOf = [&](const Request& q) {
        const auto* p = reinterpret_cast<const unsigned char*>(&q.rec.basic) + frontAt;
        return std::vector<unsigned char>(p, p + frontBytes);
    };
    const auto backOf = [&](const Request& q) {
        const auto* p = reinterpret_cast<const unsigned char*>(&q.scan) + backAt;
        return std::vector<unsigned char>(p, p + backBytes);
    };
    Request clean;
    ASSERT_EQ(made(clean), 0);
    ASSERT_EQ(clean.phase(5, &front), 0);
    clean.phase(4, nullptr);
    const std::vector<unsigned char> none(frontBytes, 0);
    ASSERT_NE(frontOf(clean), none);
    ASSERT_NE(backOf(clean), std::vector<unsigned char>(backBytes, 0));
    int frontKept = 0;
    for (long n = 0; n < 100000; ++n) {
        Request q;
        ASSERT_EQ(made(q), 0);
        int32_t r = 0;
        bool fired = false;
        {
            failalloc::Armed armed(n);
            r = q.phase(5, &front);
            fired = armed.fired();
        }
        q.phase(4, nullptr);
        // An allocation whose failure the detector works around leaves the results whole.
        if (!fired || r == 0) {
            EXPECT_EQ(r, 0) << n;
            EXPECT_EQ(frontOf(q), frontOf(clean)) << n;
            EXPECT_EQ(backOf(q), backOf(clean)) << n;
            if (!fired)
                break;
            continue;
        }
        EXPECT_EQ(backOf(q), std::vector<unsigned char>(backBytes, 0)) << n;
        if (frontOf(q) == frontOf(clean)) {
            EXPECT_EQ(r, 8) << n;
            ++frontKept;
        } else {
            EXPECT_EQ(frontOf(q), none) << n;
        }
    }
    EXPECT_GT(frontKept, 0);
}

// The pair path of detector type 11 with each allocation of its result step failing in turn: the
// memory code with nothing written, or with only the front written (the back side failed), or the
// unfailing answer; a result step repeated after a failure gives the unfailing answer. Also where
// the edges are resampled for unequal resolutions.
TEST(SizeDetectorAllocationFailures, OneRadiatePairResultIsWholeOrOnlyTheFrontAndARepeatIsUnchanged) {
    using PairRecord = tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX;
    for (const int ydpi : {300, 150}) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = 2;
        spec.xdpi = 300;
        spec.ydpi = ydpi;
        const auto pair = mrlsynth::drawDuplexPair(spec, 4);
        tagMRLIMAGEINFO front = infoOf(pair.front), back = infoOf(pair.back);
        // Phases 0 and 1 with the whole pair; the record as phase 6 finds it.
        auto prepared = [&] {
            PairRecord r;
            std::memset(&r, 0, sizeof r);
            r.basic.dwSize = sizeof r;
            r.basic.dwType = 11;
            r.basic.dwResultFlags = 7;
            r.bDuplex = 1;
            r.backOffset = 4;
            r.topMargin = r.leftMargin = r.rightMargin = -1;
            r.pBackImage = &back;
            for (uint32_t phase : {0u, 1u}) {
                r.basic.dwPhase = phase;
                EXPECT_EQ(DetectSlantAndSizeEx(&front, &r.basic), 0) << phase;
            }
            r.basic.dwPhase = 6;
            return r;
        };
        auto frontOf = [](const PairRecord& r) { return reinterpret_cast<const char*>(&r.basic.rectXY); };
        auto backOf = [](const PairRecord& r) { return reinterpret_cast<const char*>(&r.backRectXY); };
        constexpr size_t kResults = 7 * sizeof(Mrl::tagPOINT);
        PairRecord want = prepared();
        ASSERT_EQ(DetectSlantAndSizeEx(nullptr, &want.basic), 0);
        ASSERT_GT(want.basic.rectSize.x, 0);
        want.basic.dwPhase = 4;
        DetectSlantAndSizeEx(nullptr, &want.basic);
        int onlyFront = 0;
        for (long n = 0; n < 100000; ++n) {
            PairRecord r = prepared();
            const PairRecord before = r;
            int32_t code = 0;
            bool fired = false;
            {
                Armed armed(n);
                code = DetectSlantAndSizeEx(nullptr, &r.basic);
                fired = armed.fired();
            }
            const bool frontWhole = std::memcmp(frontOf(r), frontOf(want), kResults) == 0;
            const bool backWhole = std::memcmp(backOf(r), backOf(want), kResults) == 0;
            const bool frontUntouched = std::memcmp(frontOf(r), frontOf(before), kResults) == 0;
            const bool backUntouched = std::memcmp(backOf(r), backOf(before), kResults) == 0;
            if (code == 0) {
                EXPECT_TRUE(frontWhole && backWhole) << ydpi << " dpi, allocation " << n;
            } else {
                EXPECT_EQ(code, 8) << ydpi << " dpi, allocation " << n;
                EXPECT_TRUE(backUntouched) << ydpi << " dpi, allocation " << n;
                EXPECT_TRUE(frontUntouched || frontWhole) << ydpi << " dpi, allocation " << n;
                onlyFront += frontWhole;
            }
            EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 0) << ydpi << " dpi, allocation " << n;
            EXPECT_EQ(std::memcmp(frontOf(r), frontOf(want), kResults), 0) << ydpi << " dpi, repeat after " << n;
            EXPECT_EQ(std::memcmp(backOf(r), backOf(want), kResults), 0) << ydpi << " dpi, repeat after " << n;
            r.basic.dwPhase = 4;
            DetectSlantAndSizeEx(nullptr, &r.basic);
            if (!fired)
                break;
        }
        EXPECT_GT(onlyFront, 0) << ydpi << " dpi";
    }
}

// The older entry point on a noisy side (specks and shot noise: its edges need their smoothing)
// with each allocation failing in turn: the memory code with no detector kept, or the record of
// the unfailing run.
TEST(SizeDetectorAllocationFailures, OlderEntryPointAnswersTheMemoryCodeOrTheUnfailingRecord) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 2;
    spec.topMm = 15;
    spec.imageHeightMm = 120;
    spec.optics.dirtPerCm2 = 0.05;
    spec.optics.electronsPerLevel = 20;
    const auto& s = detect2::lightSide(spec);
    tagMRLIMAGEINFO page = infoOf(s);
    auto detect = [&](tagSLANTSIZEINFO& r) {
        r = tagSLANTSIZEINFO{};
        r.dwSize = sizeof r;
        r.lSetup1 = r.lSetup2 = r.lSetup3 = r.lSetup4 = -1;
        r.lResult3 = r.lResult4 = r.lResult5 = r.lResult6 = -1;
        int32_t code = 0;
        for (uint32_t op : {0u, 1u, 5u}) {
            r.dwOperation = op;
            code = DetectSlantAndSize(op == 5 ? nullptr : &page, &r);
            if (code != 0)
                break;
        }
        return code;
    };
    tagSLANTSIZEINFO want;
    ASSERT_EQ(detect(want), 0);
    want.dwOperation = 4;
    ASSERT_EQ(DetectSlantAndSize(nullptr, &want), 0);
    ASSERT_LE(detect2::slantError(s.truth, {want.slantVector[0], want.slantVector[1]}), 0.2);
    int failures = 0;
    for (long n = 0; n < 100000; ++n) {
        tagSLANTSIZEINFO r;
        int32_t code = 0;
        bool fired = false;
        {
            Armed armed(n);
            code = detect(r);
            fired = armed.fired();
        }
        if (code == 0) {
            EXPECT_EQ(std::memcmp(&r.leftTop, &want.leftTop, 112), 0)
                << "allocation " << n << ": slant (" << r.slantVector[0] << ", " << r.slantVector[1] << ")";
            r.dwOperation = 4;
            EXPECT_EQ(DetectSlantAndSize(nullptr, &r), 0);
        } else {
            EXPECT_EQ(code, MRL_E_NOMEMORY) << n;
            EXPECT_EQ(r.pHandle, nullptr) << n;
            ++failures;
        }
        if (!fired)
            break;
    }
    EXPECT_GT(failures, 0);
}


// A median that cannot get its work memory must not leave an edge unsmoothed behind an answer of
// success: each detector answers the memory code or exactly its unfailing result.
template <class Attempt, class Result>
void memoryCodeOrUnfailingResult(Attempt attempt, const Result& want) {
    int failures = 0;
    for (long n = 0; n < 100000; ++n) {
        Result got{};
        int32_t r = 0;
        bool fired = false;
        {
            Armed armed(n);
            r = attempt(got);
            fired = armed.fired();
        }
        if (r == 0)
            EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << "allocation " << n;
        else
            EXPECT_EQ(r, MRL_E_NOMEMORY) << n;
        failures += r != 0;
        if (!fired)
            break;
    }
    EXPECT_GT(failures, 0);
}

TEST(SizeDetectorAllocationFailures, TheLaterDetectorsAnswerTheMemoryCodeOrTheUnfailingResult) {
    mrlsynth::SideSpec spec = detect2::lightSpec(3, 1);
    spec.optics.dirtPerCm2 = 0.05;
    spec.optics.electronsPerLevel = 20;
    const auto& s = detect2::lightSide(spec);
    using Info3 = Mrl::Ip::CDetectSize3::tagDETECTSIZEINFO;
    auto oneSided = [&](Info3& info) {
        Mrl::Ip::CDetectSize3 d;
        Mrl::Ip::CDetectSize3::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lThreshold1 = 50;
        o.lThreshold2 = 10;
        o.bShadowTop = 1;
        info = Info3{};
        info.dwSize = sizeof info;
        return d.result(detect2::setOf(s), info, o);
    };
    Info3 want3{};
    ASSERT_EQ(oneSided(want3), 0);
    {
        SCOPED_TRACE("one-sided");
        memoryCodeOrUnfailingResult(oneSided, want3);
    }

    auto pairSpec = detect2::lightSpec(3, -1);
    pairSpec.optics.dirtPerCm2 = 0.05;
    const auto pair = mrlsynth::drawDuplexPair(pairSpec, 4);
    auto duplex = [&](Info3& info) {
        Mrl::Ip::CDetectSizeWithDuplex2 d;
        Mrl::Ip::CDetectSizeWithDuplex2::tagOPTION o{};
        o.dwSize = sizeof o;
        o.lShift = 4;
        o.lTrimLength = o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
        o.dwFilterFlags = 2;
        info = Info3{};
        info.dwSize = sizeof info;
        int32_t r = d.Initialize(detect2::setOf(pair.front), detect2::setOf(pair.back), o, false);
        if (r == 0)
            r = d.last(detect2::setOf(pair.front), detect2::setOf(pair.back));
        if (r == 0)
            r = d.result(info, o);
        return r;
    };
    Info3 wantPair{};
    ASSERT_EQ(duplex(wantPair), 0);
    {
        SCOPED_TRACE("duplex");
        memoryCodeOrUnfailingResult(duplex, wantPair);
    }

    MrlSynth::DarkSideSpec dark;
    dark.xdpi = dark.ydpi = 200;
    dark.skewDeg = 3;
    const auto side = MrlSynth::drawDarkSide(dark);
    const auto info = detect2::describe(side);
    struct DarkResult {
        int64_t rect[4];
        Mrl::tagPOINT slant;
        Mrl::tagPOINT corners[4];
    };
    auto darkBackground = [&](DarkResult& res) {
        Mrl::Ip::CDetectSlantAndSize_SideEdge d;
        Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION o{};
        o.dwSize = 136;
        o.lPaperLevel = 50;
        o.lMinRun = 2000;
        o.lSideMargin = 1500;
        res = DarkResult{};
        int32_t r = d.Initialize(&info, &o);
        if (r == 0)
            r = d.Image(&info);
        if (r == 0)
            r = d.Calc(&o);
        if (r == 0)
            r = d.GetResult(res.rect, &res.slant, res.corners);
        return r;
    };
    DarkResult wantDark{};
    ASSERT_EQ(darkBackground(wantDark), 0);
    {
        SCOPED_TRACE("dark background");
        memoryCodeOrUnfailingResult(darkBackground, wantDark);
    }
}

} // namespace
