// The calling thread's image steps only read the grey front while the image workers encode it: the
// sweep, the simple-threshold pass with the red filter on, the second optical read and a special
// document's thresholds leave its pixels as they were.
#include "Orientation.h"
#include "ScanTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace brenmar::scantest {
namespace {

class FrontThreadTest : public ScanTest {};

TEST_F(FrontThreadTest, TheGreyFrontIsNeverWrittenWhileAWorkerReadsIt) {
    const std::string text = DigitLine(31);
    Bytes grey = GreyLine(text);
    // A reddish band that the red filter would darken.
    for (int y = 100; y < 300; ++y)
        for (int x = 100; x < 900; ++x)
            grey[8 + size_t(y) * 1700 + size_t(x)] = 150;
    LoadFront(grey);
    Magnetic(text);
    brm::KELDSetParam(151, 100), brm::KELDSetParam(153, 50), brm::KELDSetParam(154, 40);
    brm::KELDSetParam(171, 2);
    ASSERT_EQ(brm::KELDGetParam(171), 2);
    brm::KELDSetParam(11, 5);
    ASSERT_EQ(BRMScanSetSpecialDocument(1, 1, text.substr(0, 9).data(), const_cast<char*>(""), 2, 0, 8, 0), 0);

    std::atomic<bool> done{false};
    std::atomic<long> sums{0};
    const uint8_t* pixels = KeldPixels(State().pcBRMScanFront);
    const size_t count = grey.size() - 8;
    std::thread worker([&] {
        while (!done.load()) {
            long sum = 0;
            for (size_t i = 0; i < count; i += 7)
                sum += pixels[i];
            sums.fetch_add(sum != 0);
        }
    });
    // The images are made only once the worker reads: a loaded machine may start it late.
    const auto readingBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sums.load() == 0 && std::chrono::steady_clock::now() < readingBy)
        std::this_thread::yield();
    State().iScanOptions = 0x1 | 0x2 | 0x20000;
    brm::scan::FrontResult r;
    const int front = brm::scan::BRMScanFrontBitonal("front.tif", 0, 0, &r);
    State().szOCRMICR[0] = 0;
    const int second = brm::scan::SecondOpticalRead(0);
    char codeLine[256] = {};
    int quality = 0, contrast = 0;
    const int special = brm::scan::SpecialDocumentProcessing(0, 0, 0, const_cast<char*>("special.tif"), State().szBRMMICR,
                                                             codeLine, nullptr, &quality, &contrast, nullptr);
    done = true;
    worker.join();
    EXPECT_EQ(front, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(special, 0);
    EXPECT_GT(sums.load(), 0);
    EXPECT_GT(Count("iSetCountTotal"), 0) << "the red filter ran";
    EXPECT_EQ(std::memcmp(State().pcBRMScanFront, grey.data(), grey.size()), 0);
}

} // namespace
} // namespace brenmar::scantest
