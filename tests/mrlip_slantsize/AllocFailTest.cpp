// Every allocation of the slant-and-size entry point and its type-13 detector failing in turn:
// a memory code, the handle unchanged when the detector itself cannot be made, and nothing left
// held after the release (the sanitizer tree's leak check sees the rest).
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "SlantSizeFixtures.h"

#include "FailingAllocator.h"

#include <gtest/gtest.h>

namespace {

using failalloc::Armed;

struct Request {
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    explicit Request(bool duplex) {
        rec.basic.dwSize = sizeof rec;
        rec.basic.dwType = 13;
        rec.basic.dwResultFlags = 31;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
        scanner.cbsize = sizeof scanner;
        for (int64_t& v : scanner.sensorPos)
            v = -1;
        scan.cbsize = sizeof scan;
        scan.DuplexScan = duplex;
        setting.cbsize = sizeof setting;
        for (int64_t* v : {&setting.simplex_edge_th[0], &setting.simplex_edge_th[1], &setting.duplex_edge_th[0],
                           &setting.duplex_edge_th[1], &setting.duplex_br_th[0], &setting.duplex_br_th[1]})
            *v = -1;
    }
    int32_t phase(int32_t p, tagMRLIMAGEINFO* image) {
        rec.basic.dwPhase = p;
        return DetectSlantAndSizeEx(image, &rec.basic);
    }
};

// A size detector whose memory ran out refuses later steps with its invalid-state code, which
// passes through.
bool acceptable(int32_t r) {
    return r == 0 || r == 8 || r == 87 || r == int32_t(0x80000002u) || r == int32_t(0x80000003u);
}

TEST(SlantSizeAllocationFailures, EveryStepAnswersAMemoryCodeAndReleasesCleanly) {
    const auto& side = slantsize::lightSide(slantsize::lightSpec(2, -1));
    tagMRLIMAGEINFO page = slantsize::describe(side);
    for (bool duplex : {false, true}) {
        bool madeNoneFail = false;
        for (long n = 0; n < 2000 && !madeNoneFail; ++n) {
            Request q(duplex);
            q.scan.pImg = &page;
            int32_t first, page5, result;
            void* made = nullptr;
            {
                Armed armed(n);
                first = q.phase(0, &page);
                made = q.rec.basic.hDetect;
                page5 = q.phase(5, &page);
                result = q.phase(6, nullptr);
                madeNoneFail = !armed.fired();
            }
            EXPECT_TRUE(acceptable(first)) << n << " " << first;
            EXPECT_TRUE(acceptable(page5)) << n << " " << page5;
            EXPECT_TRUE(acceptable(result)) << n << " " << result;
            if (n == 0) {
                // The detector itself could not be made: 8 and no handle.
                EXPECT_EQ(first, 8);
                EXPECT_EQ(made, nullptr);
            }
            EXPECT_EQ(q.phase(4, nullptr), 0);
            EXPECT_EQ(q.rec.basic.hDetect, nullptr);
        }
        EXPECT_TRUE(madeNoneFail) << duplex;
    }
}

} // namespace
