// The conversions run on the calling thread and on an image worker at once: each keeps its state
// per call, the red filter never writes the shared source, and the density pair is read whole.
#include "ConvertTestSupport.h"

#include <atomic>
#include <thread>

namespace brenmar::converttest {
namespace {

class ConvertThreadTest : public ConvertTest {};

TEST_F(ConvertThreadTest, ConversionsAtOnceGiveTheirSingleResults) {
    Scanner();
    brm::KELDSetParam(171, 2);
    const Bytes front = GreyCheck(640, 200, 200, 10, 1);
    const Bytes rear = GreyCheck(640, 200, 200, 10, 2);
    auto convert = [](const Bytes& source, Bytes& edge, Bytes& area, Bytes& threshold) {
        EXPECT_EQ(funcConvGrayImageEdgeDetectBWEx(Head(source), nullptr, 450, 0x2D3, Head(edge)), 0);
        EXPECT_EQ(funcConvGrayImageArea(Head(source), nullptr, Head(area), 0x200), 0);
        int used = 0;
        EXPECT_EQ(funcThresholdImageEx(Head(source), 96, Head(threshold), 1, &used), 0);
    };
    Bytes e1 = Record(640, 200, 1, 0), a1 = e1, t1 = e1, e2 = e1, a2 = e1, t2 = e1;
    convert(front, e1, a1, t1);
    convert(rear, e2, a2, t2);

    const Bytes frontBefore = front, rearBefore = rear;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            int dark = 0, total = 0;
            const int percent = KELDAPICheckDensity(&dark, &total);
            EXPECT_EQ(percent, total > 0 ? static_cast<int>(int64_t(dark) * 100 / total) : 0);
        }
    });
    for (int round = 0; round < 4; ++round) {
        Bytes e3 = Record(640, 200, 1, 0), a3 = e3, t3 = e3, e4 = e3, a4 = e3, t4 = e3;
        std::thread worker([&] { convert(rear, e4, a4, t4); });
        convert(front, e3, a3, t3);
        worker.join();
        EXPECT_EQ(e3, e1);
        EXPECT_EQ(a3, a1);
        EXPECT_EQ(t3, t1);
        EXPECT_EQ(e4, e2);
        EXPECT_EQ(a4, a2);
        EXPECT_EQ(t4, t2);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(front, frontBefore);
    EXPECT_EQ(rear, rearBefore);
}

} // namespace
} // namespace brenmar::converttest
