// The handle and phase protocol of the slant-and-size entry point: creation by type, refusals,
// release, phase 5's choices and handles the library does not know.
#include "DetectSlantAndSizeEx.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "SlantSizeFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using Mrl::Ip::CDetectSlantAndSizeBase;

namespace {

tagDETECTSLANTSIZEEX_ONERADIATE typeEight(int32_t phase) {
    tagDETECTSLANTSIZEEX_ONERADIATE r{};
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 8;
    r.basic.dwPhase = phase;
    r.basic.dwResultFlags = 7;
    for (int64_t& v : r.sensorPos)
        v = -1;
    for (int64_t& v : r.margin)
        v = -1;
    return r;
}

const CDetectSlantAndSizeBase* held(const tagDETECTSLANTSIZEEXBASIC& r) {
    return static_cast<const CDetectSlantAndSizeBase*>(r.hDetect);
}

TEST(SlantSizeProtocol, ShortRecordsNullRecordsAndUnknownTypesAreRefused) {
    auto r = typeEight(0);
    r.basic.dwSize = 135;
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 87);
    EXPECT_EQ(r.basic.hDetect, nullptr);
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, nullptr), 87);
    for (int32_t type : {0, 7, 9, 12, 14, -1}) {
        for (int32_t phase : {0, 5, 6}) {
            auto t = typeEight(phase);
            t.basic.dwType = type;
            EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &t.basic), 120) << type << "/" << phase;
            EXPECT_EQ(t.basic.hDetect, nullptr);
        }
    }
}

TEST(SlantSizeProtocol, ReleaseWithoutADetectorAndTheReleaseFunction) {
    auto r = typeEight(4);
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
    EXPECT_EQ(ReleaseSlantSizeExHandle(nullptr), 0);
    EXPECT_EQ(ReleaseSlantSizeExHandle(&r.basic), 0);

    r.basic.dwPhase = 0;
    const auto& side = slantsize::lightSide(slantsize::lightSpec(2, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);
    ASSERT_EQ(DetectSlantAndSizeEx(&page, &r.basic), 0);
    ASSERT_NE(r.basic.hDetect, nullptr);
    EXPECT_TRUE(CDetectSlantAndSizeBase::IsLive(r.basic.hDetect));
    void* was = r.basic.hDetect;
    EXPECT_EQ(ReleaseSlantSizeExHandle(&r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
    EXPECT_FALSE(CDetectSlantAndSizeBase::IsLive(was));
}

TEST(SlantSizeProtocol, PhaseZeroTwiceKeepsTheFirstDetector) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(2, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);
    auto r = typeEight(0);
    ASSERT_EQ(DetectSlantAndSizeEx(&page, &r.basic), 0);
    void* first = r.basic.hDetect;
    EXPECT_EQ(DetectSlantAndSizeEx(&page, &r.basic), 87);
    EXPECT_EQ(r.basic.hDetect, first);
    EXPECT_TRUE(CDetectSlantAndSizeBase::IsLive(first));
    EXPECT_EQ(held(r.basic)->lastPhase(), 0);
    r.basic.dwPhase = 4;
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
}

TEST(SlantSizeProtocol, PhasesOutsideTheTableReachTheDispatcherAndAnswer87) {
    for (int32_t phase : {7, -1, 100}) {
        auto r = typeEight(phase);
        EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 87) << phase;
        // Created and stored: the caller releases it.
        ASSERT_NE(r.basic.hDetect, nullptr);
        EXPECT_EQ(held(r.basic)->lastPhase(), phase);
        EXPECT_EQ(ReleaseSlantSizeExHandle(&r.basic), 0);
    }
}

TEST(SlantSizeProtocol, PhaseFiveOnAFreshHandleRunsTheWholeSideAndAfterStripsOnlyTheResult) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(2, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);

    auto whole = typeEight(5);
    ASSERT_EQ(DetectSlantAndSizeEx(&page, &whole.basic), 0);
    ASSERT_NE(whole.basic.hDetect, nullptr);
    EXPECT_EQ(held(whole.basic)->lastPhase(), 5);
    EXPECT_NE(whole.basic.slantVector.x, 0);

    auto strips = typeEight(0);
    ASSERT_EQ(DetectSlantAndSizeEx(&page, &strips.basic), 0);
    const long h = side.height;
    for (long y = 0; y < h; y += 64) {
        const long n = std::min(64L, h - y);
        tagMRLIMAGEINFO part = slantsize::describe(side, y, n);
        strips.basic.dwPhase = y == 0 ? 1 : (y + n >= h ? 3 : 2);
        ASSERT_EQ(DetectSlantAndSizeEx(&part, &strips.basic), 0) << y;
    }
    // After the strips phase 5 only asks for the result: it must match the whole side's.
    strips.basic.dwPhase = 5;
    ASSERT_EQ(DetectSlantAndSizeEx(nullptr, &strips.basic), 0);
    EXPECT_EQ(std::memcmp(&strips.basic.rectXY, &whole.basic.rectXY, 112), 0);
    EXPECT_EQ(ReleaseSlantSizeExHandle(&whole.basic), 0);
    EXPECT_EQ(ReleaseSlantSizeExHandle(&strips.basic), 0);
}

TEST(SlantSizeProtocol, HandlesTheLibraryDoesNotKnowAreRefusedNotUsed) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(2, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);
    auto r = typeEight(0);
    ASSERT_EQ(DetectSlantAndSizeEx(&page, &r.basic), 0);
    // A copy of the record released first: the original's handle is stale.
    auto copy = r;
    copy.basic.dwPhase = 4;
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &copy.basic), 0);
    for (int32_t phase : {1, 2, 3, 5, 6}) {
        r.basic.dwPhase = phase;
        const auto before = r;
        EXPECT_EQ(DetectSlantAndSizeEx(&page, &r.basic), 87) << phase;
        EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0) << phase;
    }
    // Releasing the stale handle drops it without a second delete.
    r.basic.dwPhase = 4;
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 87);
    EXPECT_EQ(r.basic.hDetect, nullptr);
    // A forged one.
    int local = 0;
    r.basic.hDetect = &local;
    r.basic.dwPhase = 6;
    EXPECT_EQ(DetectSlantAndSizeEx(&page, &r.basic), 87);
    EXPECT_EQ(ReleaseSlantSizeExHandle(&r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
}

// A type-8 record shorter than its 224 bytes is refused at every phase without a byte read past
// its end: the record lies just before a page that cannot be read.
TEST(SlantSizeProtocol, TypeEightRefusesAShortRecordAtEveryPhase) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(2, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);
    const long pg = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, static_cast<size_t>(2 * pg), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + pg, static_cast<size_t>(pg), PROT_NONE), 0);
    auto* cut = reinterpret_cast<tagDETECTSLANTSIZEEXBASIC*>(static_cast<char*>(map) + pg - 136);
    struct Case {
        const char* name;
        bool strips;   // strips fed with the full record first
        int32_t phase;
    } cases[] = {{"result", false, 6}, {"whole page after set-up", false, 5}, {"result after strips", true, 5},
                 {"first strip", false, 1}, {"middle strip", false, 2}, {"last strip", false, 3}};
    for (const Case& c : cases) {
        auto full = typeEight(0);
        ASSERT_EQ(DetectSlantAndSizeEx(&page, &full.basic), 0) << c.name;
        if (c.strips) {
            full.basic.dwPhase = 1;
            ASSERT_EQ(DetectSlantAndSizeEx(&page, &full.basic), 0) << c.name;
            full.basic.dwPhase = 3;
            ASSERT_EQ(DetectSlantAndSizeEx(nullptr, &full.basic), 0) << c.name;
        }
        std::memcpy(cut, &full, 136);
        cut->dwSize = 136;
        cut->dwPhase = c.phase;
        unsigned char before[136];
        std::memcpy(before, cut, 136);
        EXPECT_EQ(DetectSlantAndSizeEx(c.phase == 5 || c.phase == 6 ? nullptr : &page, cut), 87) << c.name;
        EXPECT_EQ(std::memcmp(before, cut, 136), 0) << c.name;
        // The detector is kept: the full record still gets its result.
        if (c.phase == 5 || c.phase == 6) {
            full.basic.dwPhase = c.phase;
            EXPECT_EQ(DetectSlantAndSizeEx(c.strips ? nullptr : &page, &full.basic), 0) << c.name;
            EXPECT_NE(full.basic.slantVector.x, 0) << c.name;
        }
        EXPECT_EQ(ReleaseSlantSizeExHandle(&full.basic), 0);
    }
    munmap(map, static_cast<size_t>(2 * pg));
}

} // namespace
