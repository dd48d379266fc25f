// The read cycle's answers that come before it polls the device.

#include "BrenmarTestSupport.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

namespace {

class ReadCycleTest : public brenmar::test::BrenmarTest {
protected:
    ReadCycleTest() { brm::test::SetScannerState({200, 240, 200, 1}); }
    ~ReadCycleTest() override {
        brm::iGetImageBusy = 0;
        brm::iLQ230DFStatus = 0;
        brm::iUpdateCfg = 0;
        brm::iEnableOK = 0;
        delete[] brm::ptrbUVImage;
        brm::ptrbUVImage = nullptr;
    }
    static void Store(int number, int value) {
        brm::ConfigFileEntry* row = brm::FindConfigRow(number);
        ASSERT_NE(row, nullptr) << number;
        row->value.store(value);
    }
    int Read() {
        int64_t front = 9, rear = 9;
        char codeLine[256] = {};
        int length = 9;
        return brm::funcLQ200GetImage(nullptr, nullptr, nullptr, nullptr, &front, &rear, codeLine, &length, 1);
    }
};

TEST_F(ReadCycleTest, AJamKeptFromTheItemBeforeIsReportedOnce) {
    for (int model : {240, 250, 440}) {
        brm::test::SetScannerState({200, model, 200, 1});
        brm::iLQ230DFStatus = -220;
        EXPECT_EQ(Read(), -220) << model;
        EXPECT_EQ(brm::iLQ230DFStatus, 0) << model;
        EXPECT_EQ(brm::iScannerStatus, 0);
    }
    // Other models do not keep it.
    brm::test::SetScannerState({200, 230, 200, 1});
    brm::iLQ230DFStatus = -220;
    brm::iGetImageBusy = 1;
    EXPECT_EQ(Read(), -212);
    EXPECT_EQ(brm::iLQ230DFStatus, -220);
}

TEST_F(ReadCycleTest, ASecondCycleIsRefusedWhileOneRuns) {
    brm::iGetImageBusy = 1;
    EXPECT_EQ(Read(), -212);
    EXPECT_EQ(brm::iGetImageBusy, 1) << "the running cycle keeps its flag";
}

TEST_F(ReadCycleTest, TheUltravioletBufferComesWithTheUltravioletMode) {
    brm::iGetImageBusy = 1;
    EXPECT_EQ(Read(), -212);
    EXPECT_EQ(brm::ptrbUVImage, nullptr);
    // Stored as an ini file would leave them, whatever the model's rules for setting them.
    Store(119, 5);
    EXPECT_EQ(Read(), -212);
    ASSERT_NE(brm::ptrbUVImage, nullptr);
    EXPECT_EQ(brm::ptrbUVImage[0] | brm::ptrbUVImage[1], 0) << "nothing kept yet";
}

TEST_F(ReadCycleTest, NoUltravioletOpticsNoUltravioletImage) {
    // Without a scanner the optics cannot be asked for: none.
    int64_t size = 5;
    EXPECT_EQ(brm::funcLQ200GetImageUV(nullptr, nullptr, &size, 1), -101);
    EXPECT_EQ(size, 0);
}

} // namespace

namespace {

class LongReadTest : public brenmar::test::BrenmarTest {
protected:
    LongReadTest() { brm::test::SetScannerState({200, 240, 200, 1}); }
    ~LongReadTest() override {
        brm::iGetImageBusy = 0;
        brm::iEnableScan = brm::iEnableOK = 0;
    }
};

TEST_F(LongReadTest, RefusalsOfTheLongScan) {
    long size = 7;
    brm::test::SetScannerState({200, 240, 200, 0});
    EXPECT_EQ(brm::BRMScanLong(nullptr, nullptr, &size, 1), -100);
    EXPECT_EQ(brm::BRMScanUV(nullptr, nullptr, &size, 1), -100);
    brm::test::SetScannerState({200, 240, 200, 1});
    EXPECT_EQ(brm::BRMScanLong(nullptr, nullptr, &size, 3), -104);
    for (int mode : {0, 2, 3, 5, 8})
        EXPECT_EQ(brm::BRMScanUV(nullptr, nullptr, &size, mode), -104) << mode;
    // Without a scanner to ask, no ultraviolet optics.
    EXPECT_EQ(brm::BRMScanUV(nullptr, nullptr, &size, 1), -125);
    for (int model : {230, 30, 440}) {
        brm::test::SetScannerState({200, model, 200, 1});
        EXPECT_EQ(brm::BRMScanLong(nullptr, nullptr, &size, 1), -125) << model;
        int64_t bytes = 5;
        EXPECT_EQ(brm::funcLQ200GetImageLong(nullptr, nullptr, &bytes, 1), -101) << model;
        EXPECT_EQ(bytes, 0);
    }
}

TEST_F(LongReadTest, TheSpecialModeIsPutBackOnEveryReturn) {
    const int before = brm::KELDGetParam(312);
    int64_t bytes = 5;
    brm::iGetImageBusy = 1;
    EXPECT_EQ(brm::funcLQ200GetImageLong(nullptr, nullptr, &bytes, 1), -212);
    EXPECT_EQ(brm::KELDGetParam(312), before);
    brm::iGetImageBusy = 0;
    // No scanner behind the connection: the read fails once the special mode is set.
    EXPECT_LT(brm::funcLQ200GetImageLong(nullptr, nullptr, &bytes, 1), 0);
    EXPECT_EQ(brm::KELDGetParam(312), before);
    EXPECT_EQ(bytes, 0);
}

} // namespace
