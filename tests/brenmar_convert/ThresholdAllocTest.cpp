// The threshold converter when memory runs out: every allocation failing in turn leaves the
// conversion going on with the caller's record unchanged, and nothing thrown leaves the export.
#include "FailingAllocator.h"
#include "ConvertTestSupport.h"

namespace brenmar::converttest {
namespace {

using failalloc::Armed;

class ThresholdAllocTest : public ConvertTest {};

TEST_F(ThresholdAllocTest, TheRedFilterOrTheRaiseWithoutMemoryStillConverts) {
    Scanner();
    brm::KELDSetParam(171, 2);
    // Paper with one thin mid-grey stroke the red filter darkens.
    Bytes grey = Record(200, 200, 8, 200);
    std::fill(grey.begin() + 8, grey.end(), 230);
    for (int y = 20; y < 60; ++y)
        for (int x = 100; x < 106; ++x)
            grey[8 + size_t(y) * 200 + x] = 100;
    const Bytes before = grey;
    int failures = 0;
    for (long n = 0;; ++n) {
        Bytes out = Record(200, 200, 1, 0, 64);
        int used = 0, result = -1;
        bool fired;
        {
            Armed armed(n);
            result = funcThresholdImageEx(Head(grey), 48, Head(out), 1, &used);
            fired = armed.fired();
        }
        EXPECT_EQ(result, 0) << "allocation " << n;
        EXPECT_EQ(grey, before) << "allocation " << n;
        EXPECT_EQ(Head(out)->width, 200);
        if (!fired) {
            // With memory the stroke is black at threshold 48.
            EXPECT_TRUE(Bit(out, 30, 102));
            break;
        }
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

} // namespace
} // namespace brenmar::converttest
