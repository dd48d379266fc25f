// The adaptive-region driver with each of its allocations failing in turn. The program replaces the
// allocator (FailingAllocator.h), so it stands alone.
#include "BinalizeMethods.h"

#include "FailingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace Mrl::detail;

// A strip with text-like strokes on paper and a textured patch, so that every stage has work.
std::vector<unsigned char> Strip(long W, long H) {
    std::vector<unsigned char> gray(size_t(W * H), 200);
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            if ((x / 6) % 5 == 0 && y > 8 && y < H - 8)
                gray[size_t(y * W + x)] = 30;
            if (x > W / 2 && y > H / 2)
                gray[size_t(y * W + x)] = ((x + y) % 2) != 0 ? 60 : 230;
        }
    return gray;
}

// What each failing allocation gave, one letter per allocation in the order the driver makes them:
// 'n' the driver failed with 14, 'm' with 8 (out of memory where it is raised), 'o' it went on and
// succeeded.
TEST(AdaptRegionAllocation, EachStageAnswersItsOwnCodeAndAFailureLeavesTheDestination) {
    const long W = 96, H = 64;
    const std::vector<unsigned char> gray = Strip(W, H);
    const GrayView src{gray.data(), W, W, H};
    const long sync = (W + 31) / 32 * 4;
    const AdaptParams p = adaptRegionParams(128, 128);
    std::vector<unsigned char> whole(size_t(sync * H), 0x5A);
    int32_t error = 0;
    ASSERT_TRUE(adaptRegionBin(BitView{whole.data(), sync, uint64_t(whole.size())}, src, p, false, error));
    std::string outcomes;
    for (long n = 0; n < 100000; ++n) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> dst(whole.size(), 0x5A);
        error = 0;
        bool ok = false;
        bool fired = false;
        {
            failalloc::Armed armed(n);
            ok = adaptRegionBin(BitView{dst.data(), sync, uint64_t(dst.size())}, src, p, false, error);
            fired = armed.fired();
        }
        if (!fired) {
            EXPECT_TRUE(ok);
            break;
        }
        if (ok) {
            outcomes += 'o';
            continue;
        }
        EXPECT_TRUE(error == Mrl::MRL_OUTOFMEMORY || error == Mrl::MRL_NOMEM) << error;
        outcomes += error == Mrl::MRL_NOMEM ? 'm' : 'n';
        EXPECT_TRUE(dst == std::vector<unsigned char>(whole.size(), 0x5A)) << "nothing written on failure";
    }
    // Classification fails the driver; the rough image and its copy end the correction with the
    // codes untouched; the run-length filter raises out of memory; the mixed image (the source's
    // copy) fails the driver; the smoothing and the smoothed slices raise out of memory; the mixing
    // and the threshold lines fail the driver.
    EXPECT_TRUE(std::regex_match(outcomes, std::regex("n+oom+nm+n+"))) << outcomes;
}

} // namespace
