// The client callback table: registration, replacement, removal and a full table; a device event's
// registration arms the scanner; debug texts traced on many threads while the table changes.

#include "KeldSimFixture.h"

#include "Callbacks.h"
#include "Trace.h"

#include <atomic>
#include <thread>

using namespace keldb;

namespace {

template <int N>
int Tagged(uint64_t) {
    return N;
}

// The used rows as (id, function's answer) pairs.
std::vector<std::pair<uint64_t, int>> Rows() {
    std::vector<std::pair<uint64_t, int>> rows;
    for (int row = 0; row < brm::kCallbackUsableRows && brm::stImageCallBack[row].function != nullptr; ++row)
        rows.emplace_back(brm::stImageCallBack[row].eventId, brm::stImageCallBack[row].function(0));
    return rows;
}

class CallbackTable : public KeldTest {
protected:
    CallbackTable() { brm::test::SetCallbackRows(nullptr, 0); }
};

TEST_F(CallbackTable, RegisterReplaceRemoveAndAFullTable) {
    using Rows_ = std::vector<std::pair<uint64_t, int>>;
    // Debug texts never touch the device.
    EXPECT_EQ(brm::funcSetUpCallBack(-1, Tagged<1>), 1);
    EXPECT_EQ(brm::funcSetUpCallBack(-1, Tagged<2>), 1);
    EXPECT_EQ(Rows(), (Rows_{{0xFFFFFFFFu, 2}}));
    // Ids other than the debug text: stored whatever they are, compared for equality.
    for (int id = 1; id <= 9; ++id)
        brm::funcSetUpCallBack(id, Tagged<10>);
    EXPECT_EQ(Rows().size(), 10u);
    EXPECT_EQ(brm::funcSetUpCallBack(0x100000, Tagged<3>), -608);
    EXPECT_EQ(Rows().size(), 10u);
    EXPECT_EQ(brm::funcSetUpCallBack(5, Tagged<5>), 1); // replacing works in a full table
    EXPECT_EQ(Rows()[5], (std::pair<uint64_t, int>{5, 5}));
    // Removal keeps the order of the others; a new row goes to the end of the used run.
    EXPECT_EQ(brm::funcSetUpCallBack(-1, nullptr), 1);
    Rows_ rows = Rows();
    ASSERT_EQ(rows.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rows[size_t(i)].first, uint64_t(i + 1));
    // No scanner: enabling scanning fails, the row stays.
    EXPECT_LT(brm::funcSetUpCallBack(0x100000, Tagged<3>), 0);
    EXPECT_EQ(Rows().back(), (std::pair<uint64_t, int>{0x100000, 3}));
    EXPECT_EQ(brm::stImageCallBack[10].function, nullptr);
    // A full table refuses even a removal of an id it does not hold; with room, that removal
    // answers 1 and changes no row.
    EXPECT_EQ(brm::funcSetUpCallBack(77, nullptr), -608);
    EXPECT_EQ(brm::funcSetUpCallBack(3, nullptr), 1);
    rows = Rows();
    EXPECT_EQ(brm::funcSetUpCallBack(77, nullptr), 1);
    EXPECT_EQ(Rows(), rows);
}

TEST_F(CallbackTable, ThePW7200RefusesTheVBMicrEvent) {
    brm::test::SetCallbackRows(nullptr, 0);
    Identified(240);
    ASSERT_EQ(brm::funcSetUpCallBack(0x40000000, nullptr), 1); // an empty row: no function kept
    const brm::ImageCallBackEntry kept[] = {{0x40000000, Tagged<4>}};
    brm::test::SetCallbackRows(kept, 1);
    Identified(7200);
    Texts().clear();
    brm::test::SetCallbackRows(kept, 1);
    EXPECT_EQ(brm::funcSetUpCallBack(0x40000000, Tagged<5>), -552);
    EXPECT_EQ(brm::funcSetUpCallBack(0x40000000, nullptr), -552);
    EXPECT_EQ(Rows(), (std::vector<std::pair<uint64_t, int>>{{0x40000000, 4}}));
}

TEST_F(CallbackTable, DebugTextsFromManyThreadsArriveWhole) {
    static std::atomic<int> whole{0}, broken{0};
    whole = broken = 0;
    auto check = [](uint64_t address) {
        const std::string text(reinterpret_cast<const char*>(uintptr_t(address)));
        // "%8d -- thread T line L" with the tick count in front.
        if (text.find(" -- thread ") == std::string::npos)
            return 0; // the registrar's own traces
        const bool ok = text.find(" line ") != std::string::npos && text.size() > 4 &&
                        text.compare(text.size() - 4, 4, " end") == 0;
        (ok ? whole : broken)++;
        return 0;
    };
    static decltype(+check) checker;
    checker = +check;
    ASSERT_EQ(brm::funcSetUpCallBack(-1, checker), 1);
    brm::uiDelayLQ200 = 1;
    constexpr int kThreads = 4, kLines = 2000;
    std::atomic<bool> stop{false};
    std::thread registrar([&] {
        // Rows are added, replaced and removed while the texts are raised.
        while (!stop) {
            brm::funcSetUpCallBack(-1, checker);
            brm::funcSetUpCallBack(0x100000 + 1, nullptr);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int line = 0; line < kLines; ++line)
                brm::Trace(1, "thread %d line %d end", t, line);
        });
    for (std::thread& thread : threads)
        thread.join();
    stop = true;
    registrar.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(whole.load(), kThreads * kLines);
}

using CallbackArming = KeldSimTest;

TEST_F(CallbackArming, ADeviceEventEnablesScanningOnce) {
    // The arm waits on the empty hopper for as long as the test takes, not the scanner's 500 ms.
    ASSERT_EQ(brmtest::Sim().SetCondition(OpenScanner(), LQSCANNERSIM_COND_FEED_WAITS, 1), 1);
    brm::iUpdateCfg = 1;
    EXPECT_EQ(brm::funcSetUpCallBack(0x100000, Tagged<1>), 1);
    EXPECT_EQ(brm::iEnableScan, 1);
    EXPECT_EQ(brm::iUpdateCfg, 0); // the pending configuration went out first
    EXPECT_TRUE(Traced("funcLQ200Update 6562"));
    EXPECT_TRUE(Traced("LQ2EnableScan -- 6660"));
    unsigned status = 0, errors = 0;
    ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
    EXPECT_NE(status & 0x80u, 0u);
    // Already enabled: a second registration sends nothing.
    Texts().clear();
    EXPECT_EQ(brm::funcSetUpCallBack(0x40000000, Tagged<2>), 1);
    EXPECT_FALSE(Traced("LQ2EnableScan -- 6660"));
}

TEST_F(CallbackArming, SomeRegistrationsLeaveScanningOff) {
    OpenScanner();
    struct Case {
        int model;
        brm::ClientCallBack function;
    };
    const Case cases[] = {{240, nullptr}, {440, Tagged<1>}, {7200, Tagged<1>}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Identified(c.model);
        brm::test::SetCallbackRows(nullptr, 0);
        brm::iEnableScan = 0;
        EXPECT_EQ(brm::funcSetUpCallBack(0x100000, c.function), 1);
        EXPECT_EQ(brm::iEnableScan, 0);
        unsigned status = 0, errors = 0;
        ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
        EXPECT_EQ(status & 0x80u, 0u);
    }
}

TEST_F(CallbackArming, WithoutAScannerTheRegistrationStaysAndTheErrorIsReported) {
    Identified(240); // no connection
    const int result = brm::funcSetUpCallBack(0x100000, Tagged<1>);
    EXPECT_LT(result, 0);
    EXPECT_EQ(brm::iEnableScan, 0);
    EXPECT_EQ(brm::stImageCallBack[1].eventId, 0x100000u); // row 0 holds the test's debug text row
}

} // namespace
