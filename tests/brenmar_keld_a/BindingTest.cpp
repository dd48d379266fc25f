// The driver binding and the identification on the static build over the simulated scanner: the
// memory ini the driver layer is given, the connection's close, the identification's settings and
// the serial number's cache.

#include "BrenmarTestSupport.h"
#include "SimFixture.h"

#include "DriverBinding.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "ScannerInfo.h"
#include "StatusConversion.h"

#include <cstring>
#include <string>

using brmtest::Sim;

namespace {

class Binding : public brenmar::test::BrenmarTest {
protected:
    Binding() {
        Sim().Reset();
        brm::ClearSerialNumberCache();
    }
    ~Binding() override {
        brm::funcLQ200Exit();
        Sim().Reset();
    }
    uint32_t Attach(int board, const char* serial = nullptr) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        if (serial != nullptr)
            std::snprintf(config.serial, sizeof config.serial, "%s", serial);
        uint32_t device = 0;
        EXPECT_EQ(Sim().Attach(&config, &device), 1);
        return device;
    }
};

TEST_F(Binding, TheDriverLayerIsGivenItsKeysInMemory) {
    ASSERT_NE(Sim().handle, nullptr);
    Attach(LQSCANNERSIM_BOARD_RE240);
    brm::FindConfigRow(201)->value = 2;
    brm::FindConfigRow(203)->value = 6;
    ASSERT_EQ(brm::funcLQ200Init("NOINI", ""), 0);
    EXPECT_GT(brm::dwDeviceID, 0);
    EXPECT_EQ(brm::iInitStatus, 1);
    ASSERT_NE(brm::pMemoryTempFile, nullptr);
    const std::string text = brm::pMemoryTempFile;
    for (const char* line : {"[LQ220DRIVER]\n", "\nRE240_Firmw=./RE240FIRMWARE.BIN\n",
                             "\nVU30_Firmw=./VU30FIRMWARE.BIN\n", "\nPACK_FW_FILENAME=./BRMFIRMWARE.BIN\n",
                             "\nFIRMW_LOAD_MODE=2\n", "\nDIAG_DIALOG_MODE=6\n", "\nFILE_WRITE_ALLOWED=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(brm::KELDGetParam(202), 0);
    EXPECT_GT(Sim().OpenHandles(), 0);
    EXPECT_EQ(brm::funcLQ200Exit(), 0);
    EXPECT_EQ(brm::pMemoryTempFile, nullptr);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    // A second exit finds no buffer and still clears and closes the index it holds.
    EXPECT_LT(brm::funcLQ200Exit(), 0);
}

TEST_F(Binding, ModeKeysComeFromTheIniOnlyAtTheirDefaults) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    std::ofstream("user.ini") << "[ACQ. SETUP]\nFIRMW_LOAD_MODE=1\nDIAG_DIALOG_MODE=3\nFirmware File=./fw/re240firmware.bin\n";
    brm::FindConfigRow(201)->value = 2;
    brm::FindConfigRow(203)->value = 4;
    ASSERT_EQ(brm::funcLQ200Init("user.ini", ""), 0);
    const std::string text = brm::pMemoryTempFile;
    EXPECT_NE(text.find("\nFIRMW_LOAD_MODE=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDIAG_DIALOG_MODE=4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nRE240_Firmw=./FW/RE240FIRMWARE.BIN\n"), std::string::npos) << text;
    EXPECT_EQ(brm::KELDGetParam(201), 1);
}

TEST_F(Binding, NoScannerOpensNothing) {
    EXPECT_LT(brm::funcLQ200Init("NOINI", ""), 0);
    EXPECT_EQ(Sim().OpenHandles(), 0);
    // Nor keeps its memory ini: a library unloaded after a failed start leaks nothing.
    EXPECT_EQ(brm::pMemoryTempFile, nullptr);
}

TEST_F(Binding, AnRe240IsIdentifiedFromItsTexts) {
    Attach(LQSCANNERSIM_BOARD_RE240, "123456");
    ASSERT_EQ(brm::funcLQ200Init("NOINI", ""), 0);
    int model = 0, family = 0;
    EXPECT_EQ(brm::LQ200GetScannerType(&model, &family), 240);
    EXPECT_EQ(family, 200);
    brm::iScannerType = 200;
    char serial[32] = {};
    int documents = -1, time = -1;
    EXPECT_EQ(brm::LQ200GetScannerSerialNumber(serial, &documents, &time), 200);
    EXPECT_STREQ(serial, "123456");
    EXPECT_EQ(brm::iRealScannerType, 240);
    EXPECT_EQ(brm::iSaveScannerType, 200);
    EXPECT_EQ(brm::KELDGetParam(167), 240);
    EXPECT_EQ(brm::iPrinterType, 3);
    // The diagnostic text of this driver layer is empty.
    EXPECT_EQ(brm::iDualMICRSupported, 0);
    char diagnostic[8] = "x";
    EXPECT_EQ(brm::BRMDiagnosticInfo(diagnostic, sizeof diagnostic), 0);
    EXPECT_STREQ(diagnostic, "");
}

TEST_F(Binding, TheSerialNumberIsCachedForTwoMinutes) {
    Attach(LQSCANNERSIM_BOARD_RE240, "125456");
    ASSERT_EQ(brm::funcLQ200Init("NOINI", ""), 0);
    brm::iScannerType = 200;
    char serial[32] = {};
    int documents = 0, time = 0;
    ASSERT_EQ(brm::LQ200GetScannerSerialNumber(serial, &documents, &time), 200);
    // A printer digit outside 1 to 4 is no printer kind.
    EXPECT_EQ(brm::iPrinterType, 0);
    brmtest::Sim().ClearLog();
    EXPECT_EQ(brm::LQ200GetScannerSerialNumber(serial, &documents, &time), 200);
    EXPECT_STREQ(serial, "125456");
    EXPECT_EQ(brmtest::Log().size(), 0u);
    // An empty serial text is never served from the cache.
    brm::ClearSerialNumberCache();
    EXPECT_EQ(brm::LQ200GetScannerSerialNumber(serial, &documents, &time), 200);
    EXPECT_GT(brmtest::Log().size(), 0u);
}

TEST_F(Binding, AVu30TurnsDoubleFeedDetectionOff) {
    Attach(LQSCANNERSIM_BOARD_VU30);
    ASSERT_EQ(brm::funcLQ200Init("NOINI", ""), 0);
    brm::test::SetScannerState({200, 200, -1, 0});
    brm::FindConfigRow(7)->value = 1;
    char serial[32] = {};
    int documents = 0, time = 0;
    EXPECT_EQ(brm::LQ200GetScannerSerialNumber(serial, &documents, &time), 200);
    EXPECT_EQ(brm::iRealScannerType, 30);
    EXPECT_EQ(brm::FindConfigRow(7)->value.load(), 0);
}

TEST_F(Binding, UpdateFlagsDisableResendAndEnable) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(brm::funcLQ200Init("NOINI", ""), 0);
    brm::test::SetScannerState({200, 240, 200, 1});
    ASSERT_EQ(brm::funcLQ200Update(brm::kUpdateEnableScan), 1);
    EXPECT_EQ(brm::iEnableScan, 1);
    // A re-send stops scanning and leaves it stopped.
    brmtest::Sim().ClearLog();
    EXPECT_EQ(brm::funcLQ200Update(brm::kUpdateResend), 1);
    EXPECT_EQ(brm::iEnableScan, 0);
    EXPECT_EQ(brm::iEnableOK, 0);
    bool sent = false;
    for (const LQScannerSimRequest& r : brmtest::Log())
        sent |= !r.bulk && r.request == 0x11 && r.index == 2 && r.dataLength >= 2 && (r.data[0] << 8 | r.data[1]) == 0x23;
    EXPECT_TRUE(sent);
    // Re-send and keep scanning as it was: off stays off, on comes back on.
    EXPECT_EQ(brm::funcLQ200Update(brm::kUpdateResend | brm::kUpdateRestoreScan), 1);
    EXPECT_EQ(brm::iEnableScan, 0);
    ASSERT_EQ(brm::funcLQ200Update(brm::kUpdateEnableScan), 1);
    EXPECT_EQ(brm::funcLQ200Update(brm::kUpdateResend | brm::kUpdateRestoreScan), 1);
    EXPECT_EQ(brm::iEnableScan, 1);
    EXPECT_EQ(brm::funcLQ200Disable(), 1);
    EXPECT_EQ(brm::iEnableScan, 0);
}

TEST_F(Binding, CleanModeSwitchesAndClearsTheEarlyScanCounters) {
    Attach(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(brm::funcLQ200Init("NOINI", ""), 0);
    brm::test::SetScannerState({200, 240, 200, 1});
    brm::iScanEarly1 = brm::iScanEarly2 = brm::iScanEarly3 = 2;
    brm::iPhotoSyncFlag = 1;
    brm::iDocumentSyncCount = 3;
    const int on = brm::BRMCleanMode(1);
    ASSERT_EQ(on, 1);
    EXPECT_EQ(brm::iDocumentSyncCount, 3);
    EXPECT_EQ(brm::BRMCleanMode(0), 1);
    EXPECT_EQ(brm::iScanEarly1 + brm::iScanEarly2 + brm::iScanEarly3 + brm::iPhotoSyncFlag + brm::iDocumentSyncCount, 0);
}

} // namespace
