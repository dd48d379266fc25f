// Optical CMC-7 reads and QV verifications on two threads at once: each call sees its own item
// whole, because both run under the library's MICR lock.
#include "BrenmarTestSupport.h"
#include "Cmc7Reader.h"
#include "Cmc7Render.h"
#include "ParamStore.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class Cmc7ThreadTest : public brenmar::test::BrenmarTest {
protected:
    Cmc7ThreadTest() {
        brm::test::ScannerState state;
        state.savedType = 240;
        state.reportedType = 240;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        brm::KELDSetParam(167, 240);
        brm::KELDSetParam(107, 2);
    }
};

TEST_F(Cmc7ThreadTest, ReadsAndVerificationsOnTwoThreadsStayApart) {
    cmc7test::Layout layout;
    layout.heightInches = 0.8;
    const std::string text = "<12345678<0987654321;0000012345;";
    std::vector<uint8_t> record = cmc7test::Record(cmc7test::Render(text, layout));
    std::atomic<int> wrongReads{0}, wrongResults{0};
    std::thread reader([&] {
        for (int k = 0; k < 40; ++k) {
            char line[80], confidence[80];
            FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence);
            wrongReads += text != line;
        }
    });
    std::thread verifier([&] {
        for (int k = 0; k < 400; ++k) {
            char optical[] = "12345678", confidence[] = "33333333", result[256];
            VerifyMicrData(optical, confidence, "12345678", "99999999", "12345678", "99999999", "12345678");
            VerifyMicrCMC7("12345678901@", "123456789012", "333333333333", result, 0);
            wrongResults += std::strcmp(result, "123456789012") != 0;
            wrongResults += LastCheckMicrStatus() != 3;
        }
    });
    reader.join();
    verifier.join();
    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_EQ(wrongResults.load(), 0);
    EXPECT_EQ(BLACK_MAX, brm::KELDGetParam(216));
}

} // namespace
