// The status and error words of a simulated scanner turned into result codes: feeding faults,
// the empty hopper, a scanner that leaves the bus, and the per-item marks of the read cycle's poll.

#include "KeldSimFixture.h"

#include "DeviceControl.h"
#include "StatusPolling.h"
#include "BrenmarPlatform.h"
#include "Clock.h"

#include <vector>

using namespace keldb;

namespace {

using StatusPolling = KeldSimTest;

TEST_F(StatusPolling, FeedingFaultsBecomeTheirResultCodes) {
    struct Case {
        int fault;
        int doubleFeedMode; // parameter 7
        int expected;
        int recorded; // iLQ230DFStatus afterwards
    };
    const Case cases[] = {
        {LQSCANNERSIM_DOC_JAM, 1, -220, -220},
        {LQSCANNERSIM_DOC_DOUBLE_FEED, 1, -217, -220},
        // Double feeds only recorded: kept on the device for the read cycle, not returned.
        {LQSCANNERSIM_DOC_DOUBLE_FEED, 2, 0, -217},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault * 10 + c.doubleFeedMode);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        const uint32_t device = OpenScanner();
        brm::FindConfigRow(7)->value = c.doubleFeedMode;
        brm::iUpdateCfg = 0;
        AddDocument(device, c.fault);
        AddDocument(device);
        ASSERT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
        unsigned status = 0, errors = 0;
        ASSERT_TRUE(PollUntil([&] {
            return LQ2GetStatus(brm::dwDeviceID, &status, &errors) != 0 && (errors & 0xC0) != 0;
        }));
        EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), c.expected);
        EXPECT_EQ(brm::iLQ230DFStatus, c.recorded);
        EXPECT_EQ(brm::iUpdateCfg, c.expected != 0 ? 1 : 0);
        // Cleared on the device unless the double feed is only recorded.
        LQ2GetStatus(brm::dwDeviceID, &status, &errors);
        EXPECT_EQ(errors != 0, c.doubleFeedMode == 2);
        CloseScanner();
    }
}

// The VU30's status byte has error bits of its own: the driver layer gives them as the jam, the
// feeding and the franker bits, and none as a double feed.
TEST_F(StatusPolling, Vu30FeedingFaultsBecomeTheirResultCodes) {
    struct Case {
        int fault;
        unsigned bit;
        int expected; // funcGetStatus
        int recorded; // iScannerStatus afterwards
        int polled;   // iScannerStatus after a poll of the read cycle
    };
    const Case cases[] = {
        {LQSCANNERSIM_DOC_JAM, 0x80, -220, 0, -220},
        {LQSCANNERSIM_DOC_DOUBLE_FEED, 0x02, -216, 0, -216},
        // A franker error refuses nothing: it is left for the read cycle.
        {LQSCANNERSIM_DOC_FRANKER, 0x100, 0, -644, -644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        const uint32_t device = OpenScanner(LQSCANNERSIM_BOARD_VU30);
        AddDocument(device, c.fault);
        AddDocument(device);
        brm::iUpdateCfg = 0;
        ASSERT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
        unsigned status = 0, errors = 0;
        ASSERT_TRUE(PollUntil([&] { return LQ2GetStatus(brm::dwDeviceID, &status, &errors) != 0 && errors != 0; }));
        EXPECT_EQ(errors, c.bit);
        EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), c.expected);
        EXPECT_EQ(brm::iScannerStatus, c.recorded);
        EXPECT_EQ(brm::iLQ230DFStatus, 0);
        EXPECT_EQ(brm::iUpdateCfg, 1);
        // Only the 22x to 24x types clear device errors here: the VU30 keeps its error.
        ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
        EXPECT_EQ(errors, c.bit);
        brm::iScannerStatus = 0;
        brm::StatusChange(0, 0);
        EXPECT_EQ(brm::iScannerStatus, c.polled);
        CloseScanner();
    }
}

// The next item is armed early from the scanner's ready bit, which the RE240 reports and the VU30
// has not; once per outstanding early scan.
TEST_F(StatusPolling, TheNextItemIsArmedEarlyWhenTheScannerIsReadyForIt) {
    for (int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        SCOPED_TRACE(board);
        const bool ready = board == LQSCANNERSIM_BOARD_RE240;
        brmtest::Sim().Reset();
        ResetKeldBlock();
        const uint32_t device = OpenScanner(board);
        AddDocument(device);
        brm::FindConfigRow(160)->value = 1;
        brm::iEnableOK = brm::iEnableScan = brm::iLQ230Fast = 1;
        unsigned status = 0, errors = 0;
        ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
        EXPECT_EQ((status & 0x1000000u) != 0, ready);
        EXPECT_NE(status & 0x10u, 0u);
        Texts().clear();
        brm::StatusChange(0, 0);
        EXPECT_EQ(Traced("LQ2EnableEarlyScan 1 All ScanBatch Models"), ready);
        EXPECT_EQ(brm::iScanEarly2, ready ? 1 : 0);
        brm::StatusChange(0, 0);
        EXPECT_EQ(brm::iScanEarly2, ready ? 1 : 0);
        if (ready) {
            // The armed document is taken.
            EXPECT_TRUE(PollUntil([&] { return brmtest::Sim().HopperCount(device) == 0; }));
        }
        brm::iLQ230Fast = 0;
        CloseScanner();
    }
}

// A scanner fresh on the bus reports its power-on flag: the initialisation's status check clears it
// once and sends the configuration again; later status reads find it clear.
TEST_F(StatusPolling, TheInitialisationClearsThePowerOnFlagAndSendsTheConfigurationAgain) {
    for (int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        SCOPED_TRACE(board);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        CloseScanner();
        LQScannerSimConfig config;
        brmtest::Sim().DefaultConfig(board, &config);
        uint32_t device = 0;
        ASSERT_EQ(brmtest::Sim().Attach(&config, &device), 1);
        brm::ClearSerialNumberCache();
        Texts().clear();
        ASSERT_EQ(brm::KELDInitPath(nullptr, "NOINI", nullptr), 1);
        const std::vector<std::string> texts = Texts();
        const auto at = [&texts](const std::string& part, size_t from) {
            for (size_t i = from; i < texts.size(); ++i)
                if (texts[i].find(part) != std::string::npos)
                    return i;
            return texts.size();
        };
        const size_t cleared = at("LQ2ClearPowerOnFlag", 0);
        ASSERT_LT(cleared, texts.size());
        EXPECT_EQ(at("LQ2ClearPowerOnFlag", cleared + 1), texts.size());
        EXPECT_LT(at("LQ2InitDeviceFromFile/FromMem", cleared), texts.size());
        size_t clears = 0;
        for (const LQScannerSimRequest& r : brmtest::Log())
            clears += !r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 3 && r.result >= 0 &&
                      r.dataLength == 2 && r.data[1] == 3;
        EXPECT_EQ(clears, 1u);
        unsigned status = 0, errors = 0;
        ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
        EXPECT_EQ(status & 0x2u, 0u);
        Texts().clear();
        EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), 0);
        EXPECT_FALSE(Traced("LQ2ClearPowerOnFlag"));
        CloseScanner();
    }
}

TEST_F(StatusPolling, TheStatusPollRecordsAJamForTheReadCycle) {
    const uint32_t device = OpenScanner();
    AddDocument(device, LQSCANNERSIM_DOC_JAM);
    ASSERT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
    brm::iEnableScan = 1;
    ASSERT_TRUE(PollUntil([&] {
        brm::StatusChange(0, 0);
        return brm::iScannerStatus != 0;
    }));
    EXPECT_EQ(brm::iScannerStatus, -220);
    EXPECT_EQ(brm::iUpdateCfg, 1);
}

TEST_F(StatusPolling, ForcedEjectKeepsAJamOnTheDevice) {
    const uint32_t device = OpenScanner();
    Identified(230); // a model no simulated board connects as
    brm::FindConfigRow(184)->value = 1;
    AddDocument(device, LQSCANNERSIM_DOC_JAM);
    ASSERT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
    unsigned status = 0, errors = 0;
    ASSERT_TRUE(PollUntil([&] { return LQ2GetStatus(brm::dwDeviceID, &status, &errors) != 0 && (errors & 0x80u); }));
    EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), -220);
    EXPECT_EQ(brm::iScannerStatus, -220);
    EXPECT_FALSE(Traced("LQ2ClearErrors 2"));
    ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
    EXPECT_NE(errors & 0x80u, 0u);
}

TEST_F(StatusPolling, ThePW7200AlwaysWaitsForItsWords) {
    OpenScanner();
    Identified(7200);
    EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), 0);
    EXPECT_TRUE(Traced("Waiting for LQ2GetStatus to come on line."));
    EXPECT_FALSE(Traced("3: LQ2GetStatus"));
}

TEST_F(StatusPolling, BatchScanningStaysAvailableWhileASynchronisationIsPending) {
    OpenScanner();
    brm::funcLQ400SetParameter(160, 1);
    brm::iScanEarly3 = 1;
    brm::iPhotoSyncFlag = 1;
    EXPECT_EQ(brm::funcLQ200Status(), 1);
    EXPECT_EQ(brm::iScanEarly3, 1);
    brm::iPhotoSyncFlag = 0;
    brm::iDocumentSyncCount = 1;
    EXPECT_EQ(brm::funcLQ200Status(), 1);
    EXPECT_EQ(brm::funcLQ200StatusCheck(), 0); // the check waits only for the photo synchronisation
    brm::iScanEarly3 = 1;
    brm::iDocumentSyncCount = 0;
    EXPECT_EQ(brm::funcLQ200Status(), 0);
    EXPECT_EQ(brm::iScanEarly3, 0);
}

TEST_F(StatusPolling, AnEmptyHopperGivesNoDocument) {
    for (int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        SCOPED_TRACE(board);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        Texts().clear();
        OpenScanner(board);
        EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), 0);
        EXPECT_EQ(brm::iCheckAvail, 0);
        EXPECT_EQ(brm::funcLQ200Status(), 0);
        EXPECT_EQ(brm::funcLQ200ClearDocument(0, 0), -212);
        EXPECT_TRUE(Traced("KELDClearDocument - No Document - Disabling"));
        CloseScanner();
    }
}

// Records each sleep to the microsecond, as the time scale makes them.
class MicrosecondClock final : public brm::Clock {
public:
    MicrosecondClock() { brm::SetClock(this); }
    ~MicrosecondClock() override { brm::SetClock(nullptr); }
    std::chrono::steady_clock::time_point SteadyNow() override { return now; }
    timespec MonotonicNow() override { return timespec{0, 0}; }
    void SleepFor(std::chrono::milliseconds duration) override { SleepForUs(duration); }
    void SleepForUs(std::chrono::microseconds duration) override {
        slept.push_back(duration.count());
        now += duration;
    }
    std::chrono::steady_clock::time_point now{};
    std::vector<int64_t> slept;
};

// The delayed status sleeps its clamped step while the scanner answers 0, at least once over the
// total, and ends at the first other status.
TEST_F(StatusPolling, TheDelayedStatusSleepsItsClampedStepUntilTheTotalOrAnotherStatus) {
    const uint32_t device = OpenScanner();
    const auto us = [](int64_t ms) { return ms * 1000 / brenmar::TimeScale(); };
    struct Case {
        int step, total;
        std::vector<int64_t> slept;
    };
    const Case cases[] = {
        {0, 0, {us(16)}},
        {1000, 100, {us(500)}},
        {30, 100, {us(30), us(30), us(30), us(30)}},
        {40, 80, {us(40), us(40)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << "/" << c.total);
        MicrosecondClock clock;
        EXPECT_EQ(brm::KELDStatusDelay(c.step, c.total), 0);
        EXPECT_EQ(clock.slept, c.slept);
    }
    AddDocument(device);
    MicrosecondClock clock;
    EXPECT_EQ(brm::KELDStatusDelay(16, 1000), 1);
    EXPECT_EQ(clock.slept, std::vector<int64_t>{});
}

TEST_F(StatusPolling, AWaitingDocumentIsAvailable) {
    for (int board : {LQSCANNERSIM_BOARD_RE240, LQSCANNERSIM_BOARD_VU30}) {
        SCOPED_TRACE(board);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        Texts().clear();
        const uint32_t device = OpenScanner(board);
        AddDocument(device);
        EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), 0);
        EXPECT_EQ(brm::iCheckAvail, 1);
        EXPECT_TRUE(Traced("A Check is Available or Ready"));
        EXPECT_EQ(brm::funcLQ200Status(), 1);
        // The check never answers 1 only because a document waits in the feeder.
        EXPECT_EQ(brm::funcLQ200StatusCheck(), 0);
        CloseScanner();
    }
}

TEST_F(StatusPolling, AScannerThatIsGoneGivesNoOpenDeviceOrTheConvertedDriverError) {
    const uint32_t device = OpenScanner();
    boardStaysOnTheBus_ = false;
    ASSERT_EQ(brmtest::Sim().Detach(device), 1);
    // The slot still answers, with empty words, for the whole reconnect delay.
    EXPECT_EQ(brm::funcGetStatus(brm::dwDeviceID), -618);
    EXPECT_EQ(brm::iUpdateCfg, 1);
    EXPECT_TRUE(Traced("Waiting for LQ2GetStatus to come on line."));
    brm::iUpdateCfg = 0;
    EXPECT_EQ(brm::funcLQ200Status(), -618);
    EXPECT_EQ(brm::iUpdateCfg, 1);
    // A connection that is closed fails the read itself: the driver layer's error, converted.
    LQ2CloseConnection(brm::dwDeviceID);
    brm::iUpdateCfg = 0;
    const int result = brm::funcGetStatus(brm::dwDeviceID);
    EXPECT_LT(result, 0);
    EXPECT_EQ(result, brm::ConvertedDriverError());
    EXPECT_EQ(brm::iUpdateCfg, 1);
    // The poll only marks the configuration for sending again.
    brm::iUpdateCfg = 0;
    brm::StatusChange(0, 0);
    EXPECT_EQ(brm::iUpdateCfg, 1);
    EXPECT_EQ(brm::iScannerStatus, 0);
    brm::dwDeviceID = 0;
}

TEST_F(StatusPolling, AnItemDeliversEachPartOnce) {
    const uint32_t device = OpenScanner();
    brm::FindConfigRow(1)->value = 1;
    brm::FindConfigRow(43)->value = 1;
    AddDocument(device, 0, "<123456789< 0001234<");
    ASSERT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
    brm::iEnableScan = 1;
    ASSERT_TRUE(PollUntil([&] {
        brm::StatusChange(0, 0);
        return (brm::iDocumentStatus & 7) == 7;
    }));
    EXPECT_NE(brm::dwRearImageTicks, 0u);
    EXPECT_EQ(brm::iScannerStatus, 0);
    // Each handler ran once although the ready bits stay set over the polls.
    auto count = [](const std::string& part) {
        int n = 0;
        for (const std::string& text : Texts())
            n += text.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 5; ++i)
        brm::StatusChange(0, 0);
    EXPECT_EQ(count("cbMICRRaw Start"), 1);
    EXPECT_EQ(count("cbFrontImage Start"), 1);
    EXPECT_EQ(count("cbRearImage Start"), 1);
}

TEST(StatusWords, TheFirstErrorBitWithACodeDecides) {
    brenmar::test::WorkFolder folder;
    brm::test::ResetLibraryState();
    brm::test::SetScannerState({200, 240, 200, 1});
    struct Case {
        unsigned errors;
        int doubleFeedMode;
        int expected;
    };
    const Case cases[] = {
        {0x001, 1, -614}, {0x002, 1, -216}, {0x004, 1, -607}, {0x040, 1, -217}, {0x040, 2, 0},
        {0x080, 1, -220}, {0x082, 1, -216}, {0x0C0, 2, -220}, {0x100, 1, 0},    {0x008, 1, 0},
    };
    for (const Case& c : cases) {
        brm::FindConfigRow(7)->value = c.doubleFeedMode;
        EXPECT_EQ(brm::ErrorWordResult(c.errors), c.expected) << std::hex << c.errors;
    }
    brm::test::ResetLibraryState();
}

} // namespace
