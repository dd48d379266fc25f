// The frame every export stands on: the guards that keep exceptions inside, the calls into parts
// not in the library yet, and the one clock with its test-only time scale.

#include "BrenmarTestSupport.h"

#include "Clock.h"
#include "ExportGuard.h"
#include "KeldState.h"
#include "Lq2Calls.h"
#include "StatusConversion.h"
#include "ParamStore.h"
#include "Trace.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using brenmar::test::BrenmarTest;

namespace {

std::vector<std::string> gTexts;

int Collect(uint64_t text) {
    gTexts.emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

class FrameTest : public BrenmarTest {
protected:
    FrameTest() {
        gTexts.clear();
        const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, Collect}};
        brm::test::SetCallbackRows(rows, 1);
        brm::uiDelayLQ200 = 0;
    }
    bool Traced(const std::string& part) const {
        for (const std::string& text : gTexts) {
            if (text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(FrameTest, GuardsAnswerTheFailureValueAndTraceWhateverTheLevel) {
    EXPECT_EQ(brm::GuardedResult("Alloc", []() -> int { throw std::bad_alloc(); }), -106);
    EXPECT_EQ(brm::GuardedResult("Runtime", []() -> int { throw std::runtime_error("broken"); }), -1);
    EXPECT_EQ(brm::GuardedResult("Other", []() -> int { throw 5; }), -1);
    EXPECT_EQ(brm::GuardedResult("Fine", [] { return 7; }), 7);
    EXPECT_EQ(brm::GuardedPointer("Pointer", []() -> char* { throw std::bad_alloc(); }), nullptr);
    brm::gLq2LastError = 0;
    EXPECT_EQ(brm::GuardedDriverCall("LQ2Call", 0, []() -> int { throw std::runtime_error("device"); }), 0);
    EXPECT_EQ(brm::gLq2LastError, -1);
    EXPECT_TRUE(Traced(" -- ERROR: Alloc failed: out of memory"));
    EXPECT_TRUE(Traced("ERROR: Runtime failed: broken"));
    EXPECT_TRUE(Traced("ERROR: LQ2Call failed: device"));
    EXPECT_FALSE(Traced("Fine"));
}

TEST_F(FrameTest, WithoutAConnectionTheParameterReadsTakeTheirFailurePath) {
    brm::test::SetScannerState({200, 240, 200, 1});
    EXPECT_EQ(brm::KELDGetParam(224), 0); // no connection: no status word
    EXPECT_EQ(brm::KELDGetParam(230), 0);
    brm::FindConfigRow(167)->value = 240;
    EXPECT_EQ(brm::KELDGetParam(230), -615);
    EXPECT_EQ(brm::KELDGetParam(215), 0);
    // Without a connection the serial read fails and leaves the serial text empty.
    EXPECT_STREQ(brm::szScannerSerialNumber, "");
    EXPECT_EQ(brm::KELDGetParam(207), 0);
    // No connection: the status read fails and its driver error is converted.
    const int converted = brm::funcLQ2ConvertQVStatus(LQ2GetLastError());
    EXPECT_LT(converted, 0);
    EXPECT_EQ(brm::KELDGetParam(169), converted);
    EXPECT_EQ(brm::KELDSetParam(178, 1), 1);
    EXPECT_EQ(brm::funcLQ400SetPrint(35, 0, "logo.bmp"), converted);
    EXPECT_EQ(brm::funcLQ400ClearPrint(0, 0), 0);
    brm::test::SetScannerState({200, 30, 200, 1});
    EXPECT_EQ(brm::KELDGetParam(210), 0);
    // Without a connection the identification read fails: no product, no "KF" variant.
    EXPECT_FALSE(Traced("ERROR: KELDGetScannerInfo"));
    brm::iLQ200UpdateCfg = 1;
    EXPECT_EQ(brm::KELDSetParam(1, 1), -106);
    EXPECT_EQ(brm::FindConfigRow(1)->value.load(), 1);
    EXPECT_EQ(brm::KELDSetParam(36, 1), 0);
}

TEST_F(FrameTest, TheClientCallbackRunsOutsideTheTableLock) {
    brenmar::test::InAProcessOfItsOwn([] {
        static int calls = 0;
        calls = 0;
        const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, [](uint64_t) {
                                                     ++calls;
                                                     brm::test::SetCallbackRows(nullptr, 0);
                                                     return 0;
                                                 }}};
        brm::test::SetCallbackRows(rows, 1);
        brm::HexLogFile("first");
        brm::HexLogFile("second");
        EXPECT_EQ(calls, 1);
        EXPECT_NE(pellix::test::ReadFile("OutputDebugString.log").find("] second\n"), std::string::npos);
    });
}

class RecordingClock final : public brm::Clock {
public:
    std::chrono::steady_clock::time_point SteadyNow() override { return now; }
    timespec MonotonicNow() override { return {}; }
    void SleepFor(std::chrono::milliseconds duration) override {
        slept.push_back(duration.count());
        now += duration;
    }
    std::chrono::steady_clock::time_point now{};
    std::vector<int64_t> slept;
};

TEST(BrenmarClock, TheTimeScaleDividesSleepsAndDeadlines) {
    // Read once per process: this test sets it before anything reads it.
    setenv("PELLIX_BRENMAR_TIME_SCALE", "10", 1);
    RecordingClock clock;
    brm::SetClock(&clock);
    EXPECT_EQ(brm::ScaledMs(1000).count(), 100);
    EXPECT_EQ(brm::ScaledMs(5).count(), 1);
    EXPECT_EQ(brm::ScaledMs(0).count(), 0);
    brm::SleepMs(3000);
    brm::SleepMs(0);
    ASSERT_EQ(clock.slept.size(), 1u);
    EXPECT_EQ(clock.slept[0], 300);
    const auto deadline = brm::DeadlineAfterMs(15000);
    EXPECT_FALSE(brm::DeadlinePassed(deadline));
    clock.now += std::chrono::milliseconds(1500);
    EXPECT_TRUE(brm::DeadlinePassed(deadline));
    brm::SetClock(nullptr);
    unsetenv("PELLIX_BRENMAR_TIME_SCALE");
}

} // namespace
