// The status and error words: a reading turned into a result code with the device errors cleared,
// the read cycle's poll that hands the per-item events to their handlers, and the raw words.

#include "StatusPolling.h"
#include "StatusConversion.h"

#include "BatchPrinting.h"
#include "Clock.h"
#include "Lq2Calls.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "Trace.h"
#include "WinServices.h"

namespace brm {
namespace {

constexpr int kErrorNoOpenDevice = -618;
constexpr int kErrorNoInkJetHead = -553;
constexpr int kErrorOperatingMode = -615;

uint32_t Ticks() { return uint32_t(win::GetTickCount()); }

// The device errors of the 22x-24x types: a forced-eject jam is recorded, a double feed that is
// only to be recorded stays on the device, anything else is cleared.
void HandleDeviceErrors(int connection, unsigned errors, bool forcedEjectType, bool traceDoubleFeed,
                        const char* clearTrace) {
    if (KELDGetParam(184) != 0 && (errors & kErrorJam) != 0 && forcedEjectType) {
        iScannerStatus = -220;
    } else if ((errors & kErrorDoubleFeed) != 0 && KELDGetParam(7) == 2) {
        if (traceDoubleFeed)
            Trace(1, "2:DFStat = DF, dwEF = %x", errors);
        iLQ230DFStatus = -217;
    } else {
        Trace(1, "%s", clearTrace);
        ClearDeviceErrors(connection);
    }
}

} // namespace

StatusWords ReadStatusWords(int connection) {
    StatusWords words;
    words.read = LQ2GetStatus(connection, &words.status, &words.errors) != 0 ? 1 : 0;
    if (words.read == 0)
        words.status = words.errors = 0;
    return words;
}

StatusWords WaitForStatusWords(int connection, StatusWords words) {
    Trace(2, "Waiting for LQ2GetStatus to come on line.");
    const auto deadline = DeadlineAfterMs(KELDGetParam(139));
    while (!DeadlinePassed(deadline)) {
        SleepMs(10);
        words = ReadStatusWords(connection);
        if (words.read != 0 && !words.Empty())
            break;
    }
    return words;
}

void ClearDeviceErrors(int connection) {
    const int blink = KELDGetParam(181);
    if (blink >= 1 && blink <= 2000)
        SleepMs(blink);
    LQ2ClearErrors(connection, 0);
    LQ2ClearErrors(connection, 0);
    iDocumentSyncCount = 0;
    iLQ230DFStatus = -220;
}

int ErrorWordResult(unsigned errors) {
    if (errors & kErrorWord614)
        return -614;
    if (errors & kErrorFeeding)
        return -216;
    if (errors & kErrorTooLong)
        return -607;
    if ((errors & kErrorDoubleFeed) && KELDGetParam(7) != 2)
        return -217;
    if (errors & kErrorJam)
        return -220;
    return 0;
}

int funcGetStatus(int connection) {
    iCheckAvail = 0;
    StatusWords words;
    if (iRealScannerType != 7200) {
        words = ReadStatusWords(connection);
        Trace(2, "3: LQ2GetStatus: bReturn = %d, dwStatusFlag = 0x%x, dwErrorFlag = 0x%x", words.read, words.status,
              words.errors);
    }
    if (words.read == 0 || words.Empty())
        words = WaitForStatusWords(connection, words);
    if (words.read == 0) {
        iUpdateCfg = 1;
        return ConvertedDriverError();
    }
    if (words.status & kStatusNoEarlyScan)
        iEnableOK = 0;
    if (words.Empty()) {
        iUpdateCfg = 1;
        return kErrorNoOpenDevice;
    }
    if (words.status & kStatusPowerOn) {
        Trace(1, "LQ2ClearPowerOnFlag");
        LQ2ClearPowerOnFlag(connection);
        funcLQ200Update(258);
        Trace(2, "funcGetStatus2");
        words = ReadStatusWords(connection);
        Trace(2, "LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", words.read, words.status, words.errors);
    }
    if (words.Empty()) {
        iUpdateCfg = 1;
        return kErrorNoOpenDevice;
    }
    if (words.errors != 0 && IsRealType({230, 220, 440, 240, 250, 7200}))
        HandleDeviceErrors(connection, words.errors, IsRealType({440, 230, 240, 250, 7200}), true,
                           "LQ2ClearErrors 2");
    if (const int result = ErrorWordResult(words.errors); result != 0) {
        iUpdateCfg = 1;
        return result;
    }
    if (words.errors & kErrorFranker) {
        iUpdateCfg = 1;
        iScannerStatus = -644;
    }
    if (words.status & (kStatusDocumentInTrack | kStatusFeederLoaded)) {
        iCheckAvail = 1;
        Trace(1, "A Check is Available or Ready");
    }
    if (funcLQ400GetParameter(31) != 0 && (words.status & kStatusInkJetHead) == 0)
        return kErrorNoInkJetHead;
    return 0;
}

void StatusChange(int kind, int data) {
    (void)kind, (void)data;
    const StatusWords words = ReadStatusWords(dwDeviceID);
    if (words.status & kStatusPhotoSync)
        iPhotoSyncFlag = 1;
    if (words.status & kStatusScanEnabled)
        iScanActuallyEnabled = 1;
    Trace(1, "cbStatusChange LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", words.read, words.status,
          words.errors);
    if (words.read == 0) {
        iUpdateCfg = 1;
    } else {
        if (words.errors != 0 && IsRealType({230, 220, 440, 240, 250}))
            HandleDeviceErrors(dwDeviceID, words.errors, IsRealType({440, 230, 240, 250}), false, "LQ2ClearErrors 1");
        int result = ErrorWordResult(words.errors);
        if (result == 0 && (words.errors & kErrorFranker))
            result = -644;
        if (result != 0) {
            iUpdateCfg = 1;
            iScannerStatus = result;
        } else {
            if (words.status & kStatusNoEarlyScan)
                iEnableOK = 0;
            const bool arm = iEnableOK != 0 && iEnableScan != 0 && KELDGetParam(160) != 0 && iLQ230Fast != 0 &&
                             iLQ230DFStatus == 0 && (words.status & kStatusNextItemReady) != 0 &&
                             (words.status & kStatusHoldEarlyScan) == 0 && iScanEarly2 - iScanEarly1 < 1 &&
                             (words.status & kStatusFeederLoaded) != 0;
            if (arm) {
                Trace(1, "LQ2EnableEarlyScan 1 All ScanBatch Models");
                if (iBatchPrintSet != 0)
                    BatchPrintString(1);
                ++iScanEarly2;
                LQ2EnableEarlyScan(dwDeviceID);
            }
        }
    }
    if (words.status & kStatusDocumentInTrack)
        iDocumentStatus |= 8;
    if (KELDGetParam(183) != 0) {
        if (words.status & kStatusFeederLoaded) {
            if (iFirstEmptyHopperTicks != 0 && Ticks() - iFirstEmptyHopperTicks > 200)
                win::MessageBeep(1);
            iFirstEmptyHopperTicks = 0;
        } else if (iFirstEmptyHopperTicks == 0) {
            iFirstEmptyHopperTicks = Ticks();
        }
    }
    if ((words.status & kStatusCodeLineReady) && (iDocumentStatus & 1) == 0) {
        cbMICRRaw(0, static_cast<RawMagneticRecord*>(LQ2GetMicrPtr(dwDeviceID)));
        iDocumentStatus |= 1;
    }
    if ((words.status & kStatusFrontReady) && (iDocumentStatus & 2) == 0) {
        cbFrontImage(0, 0);
        iDocumentStatus |= 2;
    }
    if ((words.status & kStatusRearReady) && (iDocumentStatus & 4) == 0) {
        cbRearImage(0, 0);
        iDocumentStatus |= 4;
    }
    if (words.status & kStatusRearReady) {
        if (dwRearImageTicks == 0)
            dwRearImageTicks = Ticks();
    } else {
        dwRearImageTicks = 0;
    }
}

int funcLQ200GetStatus() { return int(ReadStatusWords(dwDeviceID).status); }

int funcLQ200GetOperatingMode() {
    unsigned mode = 0;
    if (LQ2GetOperatingMode(dwDeviceID, &mode) == 1)
        return int(mode);
    return kErrorOperatingMode;
}

int BatchPrintString(int flag) {
    Trace(2, "BatchPrintString(%d), iStatus = %d", flag, 0);
    const int result = BatchPrintStringEx(flag, 0);
    Trace(2, "BatchPrintString(%d), iStatus = %d", flag, result);
    return result;
}

} // namespace brm
