// The one-call scan when memory runs out: whichever allocation fails, the call answers and no
// image worker it started is left running past its return.
#include "FailingAllocator.h"

#include "BrenmarTestSupport.h"

#include "ImageWorkers.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "ScanState.h"
#include "Special.h"

#include <cstring>
#include <filesystem>
#include <vector>

extern "C" int BRMNoScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLineOut,
                         int* quality, int* contrast, int* status, KELDMemImage* front, KELDMemImage* rear,
                         char* codeLine);
extern "C" int BRMScanSetSpecialDocument(int count, int index, char* routing, char* account, int threshold,
                                         int minimum, int contrast, int options);

namespace {

size_t Threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A grey side at 200 dpi: paper with a few dark lines of writing.
std::vector<uint8_t> Side() {
    const int w = 1200, h = 550;
    std::vector<uint8_t> b(8 + size_t(w) * h, 210);
    *reinterpret_cast<KELDMemImage*>(b.data()) = KELDMemImage{int16_t(w), int16_t(h), 8, 200};
    for (int line = 0; line < 3; ++line)
        for (int y = 100 + 120 * line; y < 104 + 120 * line; ++y)
            for (int x = 100; x < w - 300; ++x)
                b[8 + size_t(y) * w + x] = 30;
    return b;
}

class ScanAllocTest : public brenmar::test::BrenmarTest {
protected:
    ScanAllocTest() {
        brm::test::SetScannerState({240, 240, 240, 1});
        brm::KELDSetParam(167, 240);
        brm::KELDSetParam(6, 1);
    }
    ~ScanAllocTest() override {
        brm::special::ClearSpecialDocuments();
        brm::BRMScanReleaseMemory();
    }
};

TEST_F(ScanAllocTest, NoWorkerOutlivesACallThatRunsOutOfMemory) {
    // A list entry that matches nothing: each lookup copies the list.
    ASSERT_EQ(BRMScanSetSpecialDocument(1, 1, const_cast<char*>("999999999"), const_cast<char*>(""), 1, 0, 600, 0), 0);
    std::vector<uint8_t> front = Side(), rear = Side();
    const size_t threads = Threads();
    bool reached = false;
    for (long n = 0; n < 100000 && !reached; ++n) {
        SCOPED_TRACE(n);
        char line[256] = {};
        int quality = 0, contrast = 0, status[32] = {};
        int result = 0;
        {
            failalloc::Armed armed(n);
            result = BRMNoScan(const_cast<char*>("f.tif"), const_cast<char*>("r.tif"), const_cast<char*>("f.jpg"),
                               const_cast<char*>("r.jpg"), line, &quality, &contrast, status,
                               reinterpret_cast<KELDMemImage*>(front.data()),
                               reinterpret_cast<KELDMemImage*>(rear.data()), const_cast<char*>("123"));
            reached = !armed.fired();
        }
        EXPECT_EQ(brm::iFrontJPEGThreadCreate + brm::iBackJPEGThreadCreate + brm::iBackTIFFThreadCreate, 0)
            << "result " << result;
        ASSERT_EQ(Threads(), threads) << "result " << result;
        if (reached)
            EXPECT_EQ(result, 0);
        else
            EXPECT_TRUE(result == 0 || result < 0);
    }
    EXPECT_TRUE(reached);
}

} // namespace
