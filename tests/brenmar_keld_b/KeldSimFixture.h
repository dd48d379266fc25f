#pragma once
// A simulated RE240 or VU30 opened through KELDInit; the state of models no simulated board
// connects is put in place by the test state.

#include "BrenmarTestSupport.h"
#include "SimFixture.h"

#include "Clock.h"
#include "Entry.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "ScannerInfo.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" {
int LQ2CloseConnection(int index);
int LQ2GetStatus(int index, unsigned* status, unsigned* errors);
int LQ2EnableScan(int index);
int LQ2DisableScan(int index);
}

namespace keldb {

// Puts the values of this layer's block back to their values at load.
inline void ResetKeldBlock() {
    using namespace brm;
    dwDeviceID = 0;
    iEnableScan = iGetImageBusy = iScanEarly1 = iScanEarly2 = iScanEarly3 = 0;
    iEnableOK = 1;
    iPhotoSyncFlag = iDocumentSyncCount = iErrorOutStanding = iErrorStatus = iNeedPocketSet = 0;
    sMICR[0] = '\0';
    pDIBPtrFront = pDIBPtrBack = nullptr;
    iDocumentStatus = iScannerStatus = iLQ230DFStatus = iCheckAvail = iScanActuallyEnabled = 0;
    dwRearImageTicks = 0;
    iFirstEmptyHopperTicks = 1;
    iBatchPrintSet = iBatchCounter = iBatchIncrement = iBatchPrintLimitSet = iBatchPrintLimit = 0;
    iBatchPrintReset = 0;
    iNextBatchCounter = -1;
    iBatchTextWidth = 600;
    dwBatchStartPosition = dwBatchMode = 0;
    sBatchPrintString[0] = pcBatchFont[0] = '\0';
    for (int slot = 0; slot < 16; ++slot) {
        bDocIDReset[slot] = 1024;
        iBatchCountReset[slot] = 0;
    }
    iPW7200BatchCounterStart = 0;
    iPrinterType = 0;
}

// Every trace text the client's debug callback receives.
inline std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
}

inline int CollectText(uint64_t text) {
    Texts().emplace_back(reinterpret_cast<const char*>(uintptr_t(text)));
    return 0;
}

inline bool Traced(const std::string& part) {
    for (const std::string& text : Texts())
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

class KeldTest : public brenmar::test::BrenmarTest {
protected:
    KeldTest() {
        brmtest::Sim(); // the time scale is set before the library first reads it
        ResetKeldBlock();
        Texts().clear();
        const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, CollectText}};
        brm::test::SetCallbackRows(rows, 1);
    }
    ~KeldTest() override { ResetKeldBlock(); }
    // An identified scanner of the model, connected or not.
    static void Identified(int model) { brm::test::SetScannerState({200, model, 200, 1}); }
};

class KeldSimTest : public KeldTest {
protected:
    void SetUp() override {
        ASSERT_NE(brmtest::Sim().handle, nullptr) << dlerror();
        brmtest::Sim().Reset();
    }
    void TearDown() override {
        CloseScanner();
        if (boardStaysOnTheBus_) {
            EXPECT_EQ(brmtest::Sim().OpenHandles(), 0);
        }
        brmtest::Sim().Reset();
    }

    // KELDExit when initialised (a test may have closed the connection under it), so that no
    // connection stays open.
    static void CloseScanner() {
        if (brm::giScannerInit != 0)
            brm::KELDExit();
        if (brm::dwDeviceID != 0)
            LQ2CloseConnection(brm::dwDeviceID);
        brm::dwDeviceID = 0;
    }

    // Attaches a board and opens it as an application does: KELDInit with the default tables,
    // so the connection, the identification and the printer kind are the library's own.
    uint32_t OpenScanner(int board = LQSCANNERSIM_BOARD_RE240, const char* serial = nullptr) {
        LQScannerSimConfig config;
        brmtest::Sim().DefaultConfig(board, &config);
        if (serial != nullptr)
            std::snprintf(config.serial, sizeof config.serial, "%s", serial);
        uint32_t device = 0;
        CloseScanner();
        EXPECT_EQ(brmtest::Sim().Attach(&config, &device), 1);
        brm::ClearSerialNumberCache();
        std::memset(brm::szScannerSerialNumber, 0, sizeof brm::szScannerSerialNumber);
        EXPECT_EQ(brm::KELDInitPath(nullptr, "NOINI", nullptr), 1);
        EXPECT_GT(brm::dwDeviceID, 0);
        EXPECT_EQ(brm::iRealScannerType, board == LQSCANNERSIM_BOARD_VU30 ? 30 : 240);
        Texts().clear();
        return device;
    }

    // Cleared by a test that takes the board off the bus: the driver layer then keeps the handle of
    // the board that left.
    bool boardStaysOnTheBus_ = true;

    static void AddDocument(uint32_t device, int fault = 0, const char* codeLine = nullptr) {
        LQScannerSimDocument document;
        brmtest::Sim().DefaultDocument(&document);
        document.fault = fault;
        if (codeLine != nullptr)
            std::snprintf(document.codeline, sizeof document.codeline, "%s", codeLine);
        ASSERT_EQ(brmtest::Sim().AddDocument(device, &document), 1);
    }

    // Polls until `done` holds or two simulated seconds pass.
    template <typename Done>
    static bool PollUntil(Done done) {
        for (int i = 0; i < 400; ++i) {
            if (done())
                return true;
            brm::SleepMs(10);
        }
        return done();
    }
};

} // namespace keldb
