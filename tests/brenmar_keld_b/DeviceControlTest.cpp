// Eject, clear, pocket and the small device settings over a simulated RE240, and the model rules
// that no simulated board reaches, by state injection.

#include "KeldSimFixture.h"

#include "DeviceControl.h"
#include "StatusPolling.h"

using namespace keldb;

namespace {

class DeviceControl : public KeldSimTest {
protected:
    // Scanning on, as a read cycle leaves it, and the item's parts ready. (The simulated 24x never
    // raises the document-in-track bit 0x04, so the ready bits tell that the document is in.)
    static bool StartItem(uint32_t device) {
        AddDocument(device, 0, "<123456789< 0001234<");
        if (LQ2EnableScan(brm::dwDeviceID) == 0)
            return false;
        brm::iEnableScan = 1;
        unsigned status = 0, errors = 0;
        return PollUntil([&] { return LQ2GetStatus(brm::dwDeviceID, &status, &errors) != 0 && (status & 0x700000u) != 0; });
    }
};

TEST_F(DeviceControl, AClearScansTheItemThroughAndSaysSo) {
    const uint32_t device = OpenScanner();
    brm::FindConfigRow(1)->value = 1;
    brm::FindConfigRow(43)->value = 1;
    brm::FindConfigRow(109)->value = 5000;
    brm::FindConfigRow(111)->value = 1; // ready parts count as an item waiting
    ASSERT_TRUE(StartItem(device));
    brm::iScanEarly1 = brm::iScanEarly2 = 3;
    EXPECT_EQ(brm::funcLQ200ClearDocument(0, 0), -217);
    EXPECT_EQ(brm::iEnableScan, 0);
    EXPECT_EQ(brm::iGetImageBusy, 0);
    EXPECT_EQ(brm::iDocumentStatus, 0);
    EXPECT_EQ(brm::pDIBPtrFront, nullptr);
    EXPECT_TRUE(Traced("funcClearDocument#C: Done"));
    EXPECT_TRUE(Traced("iStatusFront = 0"));
    unsigned status = 0, errors = 0;
    ASSERT_NE(LQ2GetStatus(brm::dwDeviceID, &status, &errors), 0);
    EXPECT_EQ(status & 0x80u, 0u);
}

TEST_F(DeviceControl, AClearDuringAReadCycleKeepsBatchScanning) {
    OpenScanner();
    brm::FindConfigRow(111)->value = 1;
    brm::funcLQ400SetParameter(160, 1);
    ASSERT_EQ(brm::KELDGetParam(160), 1);
    brm::iGetImageBusy = 1;
    EXPECT_EQ(brm::funcLQ200ClearDocument(0, 0), -212);
    EXPECT_EQ(brm::KELDGetParam(160), 1);
    EXPECT_EQ(brm::iGetImageBusy, 1);
}

TEST_F(DeviceControl, EjectAndPocket) {
    const uint32_t device = OpenScanner();
    ASSERT_TRUE(StartItem(device));
    brm::iScanEarly3 = 1;
    EXPECT_EQ(brm::funcLQ200EjectDocument(1, 0), 0);
    EXPECT_EQ(brm::iScanEarly3, 0);
    EXPECT_EQ(brm::iEnableScan, 1); // scanning was on: on again
    EXPECT_TRUE(Traced("LQ2ClearErrors 6"));
    // No sorter: no pocket is sent, but a jam is still reported.
    brm::FindConfigRow(32)->value = 0;
    EXPECT_EQ(brm::BRMSetPocket(2), 1);
    LQ2DisableScan(brm::dwDeviceID);
    brm::iEnableScan = 0;
    AddDocument(device, LQSCANNERSIM_DOC_JAM);
    ASSERT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
    unsigned status = 0, errors = 0;
    ASSERT_TRUE(PollUntil([&] { return LQ2GetStatus(brm::dwDeviceID, &status, &errors) != 0 && (errors & 0x80u); }));
    EXPECT_EQ(brm::BRMSetPocket(2), -220);
}

TEST_F(DeviceControl, SettingsAndNames) {
    OpenScanner();
    EXPECT_EQ(brm::SetLQ200Micr("other.tmp", 195, 5), 1);
    EXPECT_STREQ(brm::LQ200IniFileName, "other.tmp");
    const std::string tooLong(256, 'n');
    EXPECT_EQ(brm::SetLQ200Micr(tooLong.c_str(), 193, 80), 1);
    EXPECT_STREQ(brm::LQ200IniFileName, "other.tmp");
    EXPECT_EQ(brm::SetLQ200Micr(nullptr, 194, 1), 1);
    struct Case {
        const char* name;
        int blanks;
        std::string expected;
    };
    const std::string longName(300, 'f');
    const Case cases[] = {{"a b.tif", 0, "a"},          {"a b.tif", 1, "a b.tif"},       {" lead", 0, ""},
                          {longName.c_str(), 1, std::string(255, 'f')}, {nullptr, 0, ""}};
    for (const Case& c : cases) {
        brm::FindConfigRow(104)->value = c.blanks;
        EXPECT_EQ(brm::MakeSafeFileName(c.name), c.expected);
    }
    brm::FindConfigRow(196)->value = 0;
    EXPECT_EQ(brm::BRMSetFrank(1, 2, 3), 1);
}

using ModelRules = KeldTest;

TEST_F(ModelRules, VU30PocketThreeNeedsScanModeTwo) {
    Identified(30);
    brm::FindConfigRow(191)->value = 1;
    EXPECT_EQ(brm::funcLQ200EjectDocument(3, 0), -102);
    brm::FindConfigRow(191)->value = 2; // no scanner: the status bit is not there either
    EXPECT_EQ(brm::funcLQ200EjectDocument(3, 0), -102);
}

TEST_F(ModelRules, ModelsWithoutTheClearAnswerAtOnce) {
    for (int model : {200, 205, 220}) {
        Identified(model);
        brm::iScanEarly1 = brm::iScanEarly2 = brm::iScanEarly3 = 1;
        brm::iPhotoSyncFlag = 1;
        EXPECT_EQ(brm::funcLQ200ClearDocument(0, 0), 0) << model;
        EXPECT_EQ(brm::iScanEarly3, 0);
        EXPECT_EQ(brm::iPhotoSyncFlag, 0);
    }
}

} // namespace
