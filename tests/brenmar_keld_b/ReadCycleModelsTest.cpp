// Read-cycle branches over a simulated scanner: the document check of the 215 and 230 (models no
// simulated board connects as, put in place by the test state), the VU30's scan mode from its rear
// diverter, and the long read's upper bound on the library's clock.

#include "KeldSimFixture.h"

#include "ItemRead.h"
#include "LibraryClock.h"

using namespace keldb;

namespace {

using ReadCycleModels = KeldSimTest;

// Arms (command 1 with a non-zero second byte) the scanner took since the log was cleared.
int Arms() {
    int n = 0;
    for (const LQScannerSimRequest& r : brmtest::Log())
        n += !r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.index == 3 && r.result >= 0 &&
             r.dataLength >= 3 && r.data[1] == 1 && r.data[2] != 0;
    return n;
}

int ReadItem() {
    int64_t front = 9, rear = 9;
    char codeLine[256] = {};
    int length = 9;
    return brm::funcLQ200GetImage(nullptr, nullptr, nullptr, nullptr, &front, &rear, codeLine, &length, 1);
}

TEST_F(ReadCycleModels, The215And230EnableScanningOnlyForADocumentThatIsThere) {
    for (int model : {215, 230}) {
        for (bool document : {false, true}) {
            SCOPED_TRACE(model * 10 + document);
            brmtest::Sim().Reset();
            ResetKeldBlock();
            const uint32_t device = OpenScanner();
            Identified(model);
            brm::FindConfigRow(109)->value = 3000;
            if (document)
                AddDocument(device);
            brm::iUpdateCfg = 0;
            brmtest::Sim().ClearLog();
            Texts().clear();
            const int result = ReadItem();
            EXPECT_TRUE(Traced("LQ230 Doc Ready - LQ2GetStatus"));
            EXPECT_EQ(brm::iGetImageBusy, 0);
            if (!document) {
                // Nothing in the feeder within parameter 109: scanning stays off, the
                // configuration is sent before the next item.
                EXPECT_EQ(result, -212);
                EXPECT_TRUE(Traced("LQ230 -- No ScanEnable/No Checks"));
                EXPECT_FALSE(Traced("LQ2EnableScan - 2993"));
                EXPECT_EQ(Arms(), 0);
                EXPECT_EQ(brm::iEnableScan, 0);
                EXPECT_EQ(brm::iUpdateCfg, 1);
            } else {
                EXPECT_FALSE(Traced("LQ230 -- No ScanEnable/No Checks"));
                EXPECT_TRUE(Traced("LQ2EnableScan - 2993"));
                EXPECT_GE(Arms(), 1);
                EXPECT_NE(result, -212) << "the waiting document was read";
            }
            CloseScanner();
        }
    }
}

// The VU30 reads its scan mode from the rear diverter: closed, the cycle turns to the scan mode
// of a closed diverter (parameter 191 to 1) and sends the configuration; open, it keeps 0.
TEST_F(ReadCycleModels, TheVu30ScanModeFollowsItsRearDiverter) {
    for (int open : {0, 1}) {
        SCOPED_TRACE(open);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        const uint32_t device = OpenScanner(LQSCANNERSIM_BOARD_VU30);
        ASSERT_EQ(brmtest::Sim().SetCondition(device, LQSCANNERSIM_COND_COVER_OPEN, open), 1);
        unsigned status = 0, errors = 0;
        ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
        EXPECT_EQ((status & 0x2000u) != 0, open != 0);
        brm::funcSetParameter(191, 0);
        brm::iUpdateCfg = 0;
        // A cycle already running: only the VU30's checks before it are made.
        brm::iGetImageBusy = 1;
        Texts().clear();
        EXPECT_EQ(ReadItem(), -212);
        EXPECT_TRUE(Traced("VU30 LQ2GetStatus bReturn 1"));
        EXPECT_EQ(brm::KELDGetParam(191), open ? 0 : 1);
        EXPECT_EQ(Traced("LQ2InitDeviceFromFile/FromMem"), !open);
        brm::iGetImageBusy = 0;
        CloseScanner();
    }
}

// A long read ends at 10 x parameter 109 + 60 s whatever the track shows: then as a jam, with
// scanning off and the special mode as it was. Short of that bound it ends as any empty read.
TEST_F(ReadCycleModels, ALongReadEndsAtItsBoundAsAJam) {
    const int wait = 1000;
    struct Case {
        const char* name;
        int64_t jumpMs; // how far the clock moves once the read polls
        int expected;
    };
    const Case cases[] = {
        {"past the wait, short of the bound", 40000, -212},
        {"at the bound", 10 * wait + 60000, -220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brmtest::Sim().Reset();
        ResetKeldBlock();
        OpenScanner();
        brm::FindConfigRow(109)->value = wait;
        const int special = brm::KELDGetParam(312);
        {
            brmtest::JumpingClock clock(brm::ScaledMs(c.jumpMs), [] { return brm::iGetImageBusy == 1; });
            int64_t size = 5;
            EXPECT_EQ(brm::funcLQ200GetImageLong(nullptr, nullptr, &size, 1), c.expected);
            EXPECT_TRUE(clock.jumped);
            EXPECT_EQ(size, 0);
            EXPECT_EQ(brm::iEnableScan, 0);
            EXPECT_EQ(brm::iGetImageBusy, 0);
            EXPECT_EQ(brm::KELDGetParam(312), special);
            CloseScanner();
        }
    }
}

} // namespace
