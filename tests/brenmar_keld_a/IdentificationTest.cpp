// Text matching of the identification, the SCSI inquiry table and the generation dispatchers.

#include "BrenmarTestSupport.h"

#include "DriverBinding.h"
#include "Entry.h"
#include "Identification.h"
#include "KeldState.h"
#include "LibraryClock.h"
#include "ParamStore.h"

#include <cstring>
#include <vector>

using brenmar::test::BrenmarTest;

namespace {

TEST(FindString, LowFiveBitsOfEachCharacter) {
    struct Case {
        const char* text;
        const char* pattern;
        bool found;
    };
    const Case cases[] = {
        {"BRM Corporation", "brm corporation", true}, {"Ledgerline Scanner Re240", "RE240", true},
        {"Scanner LQ200", "LQ2P0", true},             {"Scanner LQ200", "LQ2p0", true},
        {"a b", "a@b", true},                          {"a b", "a`b", true},
        {"QN 30", "QN 31", false},                     {"short", "longer pattern", false},
        {"anything", "", true},                        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brm::FindString(c.text, c.pattern), c.found) << c.text << " / " << c.pattern;
}

unsigned char* Inquiry(unsigned char (&record)[128], const char* vendor, const char* product) {
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 2, vendor, std::strlen(vendor));
    std::memcpy(record + 34, product, std::strlen(product));
    return record;
}

class ScsiIdentification : public BrenmarTest {};

TEST_F(ScsiIdentification, InquiryTable) {
    struct Case {
        const char* vendor;
        const char* product;
        int result;
        int saved;
    };
    const Case cases[] = {
        {"KELD SpA", "Scanner R1000", 2, 2},
        {"ZUQ SpA ", "Scanner R1500", 3, 3},
        {"ZUQ SpA", "Scanner R1500", -125, -1},
        {"BRM Corp.", "Ledgerline Scanner QN 30", 30, 30},
        {"VRK srl ", "Scanner LQ400", 400, 400},
        {"KAL SpA ", "Scanner LQ200", 200, 200},
        {"brm corporation", "LEDGERLINE SCANNER RE240", 200, 240},
        {"BRM Corporation", "Ledgerline Scanner Za440", 200, 440},
        {"KAL SpA ", "Scanner LQ410", 400, 300},
        {"KAL SpA ", "Scanner LQ300", 400, 300},
        {"BRM", "LQ300/350/400ES", 400, 300},
        {"Other", "Scanner", -125, -1},
    };
    for (const Case& c : cases) {
        brm::iSaveScannerType = -1;
        unsigned char record[128];
        EXPECT_EQ(brm::funcGetScannerType(Inquiry(record, c.vendor, c.product)), c.result) << c.product;
        EXPECT_EQ(brm::iSaveScannerType, c.saved) << c.product;
    }
}

TEST_F(ScsiIdentification, DispatchersWithoutTheScsiTransport) {
    EXPECT_EQ(brm::GetScannerType(), -1);
    char vendor[32] = "untouched";
    unsigned char adapter = 9, target = 9;
    for (int generation : {-1, -125, 0}) {
        brm::iScannerType = generation;
        EXPECT_EQ(brm::KELDGetScannerInfo(&adapter, &target, vendor, vendor, vendor, 0), -125);
        EXPECT_STREQ(vendor, "untouched");
    }
    brm::iScannerType = 400;
    EXPECT_EQ(brm::KELDGetScannerInfo(&adapter, &target, vendor, vendor, vendor, 0), -100);
    EXPECT_STREQ(vendor, "");
    EXPECT_EQ(brm::funcEjectDocument(0, 1), -542);
    EXPECT_EQ(brm::funcClearScanErrs(), -549);
    EXPECT_EQ(brm::funcGetScannerSerialNumber(vendor), -605);
    EXPECT_EQ(brm::funcGetScannerStatus(), -124);

    brm::test::SetScannerState({200, 240, 200, 1});
    EXPECT_EQ(brm::LQ400SetPocket(2), 1);
    brm::test::SetScannerState({200, 200, 200, 1});
    EXPECT_EQ(brm::funcClearDocument(1, 1), 0);
    EXPECT_EQ(brm::funcSendPrinterString(0, "", 0), 1);
    EXPECT_EQ(brm::funcSendPrinterString(0, nullptr, 0), 1);
    EXPECT_EQ(brm::funcSendPrinterString(0, "A", 0), -601);
    brm::iSaveScannerType = 230;
    EXPECT_EQ(brm::funcLoadPrinterFont("font.bin"), 1);
}

TEST_F(ScsiIdentification, AnOpenScannerKeepsItsGeneration) {
    brm::test::SetScannerState({200, 240, 200, 1});
    unsigned char adapter = 0, target = 0;
    EXPECT_EQ(brm::funcFindKELDScanner(&adapter, &target, nullptr), -125);
    EXPECT_EQ(brm::iScannerType, 200);
    // Without an open scanner the search leaves "no scanner": -100 when the inquiry ran at an
    // address in range, -125 when the address is outside; the caller's address stays.
    struct Case {
        unsigned char adapter, target;
        int generation;
    };
    ASSERT_GE(brm::KELDSetParam(101, 2), 0);
    for (const Case& c : {Case{0, 0, -100}, Case{1, 7, -100}, Case{0, 8, -125}, Case{2, 0, -125}}) {
        SCOPED_TRACE(testing::Message() << int(c.adapter) << "/" << int(c.target));
        brm::test::SetScannerState({-1, 200, -1, 0});
        adapter = c.adapter;
        target = c.target;
        EXPECT_EQ(brm::funcFindKELDScanner(&adapter, &target, nullptr), -125);
        EXPECT_EQ(brm::iScannerType, c.generation);
        EXPECT_EQ(adapter, c.adapter);
        EXPECT_EQ(target, c.target);
    }
    // A closed scanner's generation after a shut-down is lost as well.
    brm::test::SetScannerState({200, 240, 200, 0});
    adapter = target = 0;
    EXPECT_EQ(brm::funcFindKELDScanner(&adapter, &target, nullptr), -125);
    EXPECT_EQ(brm::iScannerType, -100);
}

class EntryState : public BrenmarTest {};

TEST_F(EntryState, StatusDelayClampsItsStepAndTotal) {
    // No scanner: the first status ends the wait at once.
    EXPECT_EQ(brm::KELDStatusDelay(0, 0), -124);
    EXPECT_EQ(brm::KELDStatusDelay(1000, 100), -124);
    EXPECT_EQ(brm::KELDDebug(1), 1);
    EXPECT_EQ(brm::giDebugMode, 1);
    EXPECT_EQ(brm::KELDDebug(7), 1);
    EXPECT_EQ(brm::giDebugMode, 0);
}

TEST_F(EntryState, CleanModeRefusals) {
    brm::test::SetScannerState({200, 240, 200, 1});
    EXPECT_EQ(brm::BRMCleanMode(2), -102);
    brm::test::SetScannerState({200, 205, 200, 1});
    EXPECT_EQ(brm::BRMCleanMode(1), -552);
}

TEST_F(EntryState, AdapterAndTargetThroughTheParameters) {
    brm::test::SetScannerState({400, 200, 400, 1});
    EXPECT_EQ(brm::funcKELDSetAdapterTarget(nullptr, 1, 5), 0);
}

// The one-second wait and the timer sleep on the library's clock, once, and read no time to spin on.
TEST(LibraryWaits, TheOneSecondWaitAndTheTimerSleepOnTheLibraryClock) {
    brmtest::SleepRecordingClock clock;
    brm::funcLQ400Wait1Sec();
    EXPECT_EQ(clock.slept, (std::vector<int64_t>{brm::ScaledMs(1000).count()}));
    brm::funcCreateTimer(1, 250);
    brm::funcCreateTimer(0, 0);
    brm::funcCreateTimer(0, -5);
    EXPECT_EQ(clock.slept, (std::vector<int64_t>{brm::ScaledMs(1000).count(), brm::ScaledMs(250).count()}));
    EXPECT_EQ(clock.reads, 0);
}

} // namespace
