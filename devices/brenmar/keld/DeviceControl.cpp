// The LQ2 generation's status answers, eject, clear, pocket and franking, and its small device
// settings. Every device call goes through the connection of the driver binding.

#include "DeviceControl.h"

#include "BatchPrinting.h"
#include "Clock.h"
#include "Lq2Calls.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "KeldParts.h"
#include "StatusPolling.h"
#include "Trace.h"
#include "WinServices.h"

#include <cstdio>
#include <cstring>

namespace brm {
namespace {

constexpr int kErrorNoDocument = -212;
constexpr int kErrorResetScanner = -219;
constexpr int kErrorJamCode = -220;
constexpr int kErrorDoubleFeedCode = -217;
constexpr int kItemStatusBits = 0x700014;

StatusWords Read() { return ReadStatusWords(dwDeviceID); }

// Scanning off on the device and in the library's flags.
bool DisableScanning() {
    iEnableScan = 0;
    iEnableOK = 0;
    return LQ2DisableScan(dwDeviceID) != 0;
}

void ResetEarlyScan() { iScanEarly1 = iScanEarly2 = iScanEarly3 = 0; }

void ForgetItem() {
    sMICR[0] = '\0';
    pDIBPtrFront = nullptr;
    pDIBPtrBack = nullptr;
}

// An error left scanning enabled: the next status call disables it first (and enables it again
// when it was on).
int RecoverOutstandingError() {
    if (iErrorOutStanding == 0)
        return 0;
    iErrorOutStanding = 0;
    if (iEnableScan != 0) {
        if (!DisableScanning())
            return ConvertedDriverError();
        SleepMs(1);
        if (LQ2EnableScan(dwDeviceID) == 0) {
            iEnableScan = 0;
            return ConvertedDriverError();
        }
        iEnableScan = 1;
        return 0;
    }
    iEnableScan = 0;
    return LQ2DisableScan(dwDeviceID) != 0 ? 0 : ConvertedDriverError();
}

// The status answer of KELDStatus (check = false) and of parameter 169 (check = true).
int StatusAnswer(bool check) {
    if (check)
        Trace(1, "funcLQ200StatusCheck");
    if (const int recovered = RecoverOutstandingError(); recovered < 0)
        return recovered;
    StatusWords words;
    if (check || iRealScannerType != 7200)
        words = Read();
    Trace(2, check ? "7Check: LQ2GetStatus iStatus %d, dwLq2Status %x, dwLq2Errs %x"
                   : "7: LQ2GetStatus iStatus %d, dwLq2Status %x, dwLq2Errs %x",
          words.read, words.status, words.errors);
    if (words.read == 0 || words.Empty()) {
        words = WaitForStatusWords(dwDeviceID, words);
        if (words.read == 0) {
            iUpdateCfg = 1;
            return ConvertedDriverError();
        }
    }
    const unsigned both = 0x1000 | 0x10;
    if (iEnableScan == 0 && iRealScannerType == 440 && (words.status & both) == both) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            words = Read();
            Trace(1, "InterLock2(%d) LQ2GetStatus bReturn %d, dwLq2Status %x, dwLq2Errs %x", attempt, words.read,
                  words.status, words.errors);
            if ((words.status & both) != both)
                break;
            if (attempt == 4) {
                iGetImageBusy = 0;
                return kErrorResetScanner;
            }
            SleepMs(100);
        }
    }
    const bool inkJet = funcLQ400GetParameter(31) != 0;
    if (words.status & kStatusPowerOn) {
        Trace(1, "LQ2ClearPowerOnFlag");
        LQ2ClearPowerOnFlag(dwDeviceID);
        Trace(2, "funcLQ200Update");
        funcLQ200Update(258);
        Trace(2, "funcLQ200Status2");
        words = Read();
        Trace(2, "8: LQ2GetStatus iStatus %d, dwStatusFlag %x, dwErrorFlag %x", words.read, words.status,
              words.errors);
    }
    if (words.Empty()) {
        iUpdateCfg = 1;
        return -618;
    }
    const unsigned e = words.errors, s = words.status;
    if (IsRealType({230, 215, 440, 30, 240, 250, 7200})) {
        const bool forceEject = KELDGetParam(184) != 0;
        const bool skip = (forceEject && (e & kErrorJam) && IsRealType({440, 230, 30, 240, 250, 7200})) ||
                          (forceEject && e == 2 && iRealScannerType == 30) ||
                          (!check && (e & kErrorDoubleFeed) && iRealScannerType == 7200) || e == 0 ||
                          (KELDGetParam(7) == 2 && (e & kErrorDoubleFeed));
        if (!skip) {
            Trace(1, check ? "LQ2ClearErrors 5862" : "LQ2ClearErrors 5");
            const int blink = KELDGetParam(181);
            if (!check && blink >= 1 && blink <= 2000)
                SleepMs(blink);
            LQ2ClearErrors(dwDeviceID, 0);
            LQ2ClearErrors(dwDeviceID, 0);
            iDocumentSyncCount = 0;
        }
    }
    if ((s & kStatusInkJetHead) == 0 && inkJet && KELDGetParam(164) != 0)
        return -553;
    if (const int result = ErrorWordResult(e); result != 0) {
        iUpdateCfg = 1;
        return result;
    }
    if (!check) {
        if (iRealScannerType == 30 && iEnableScan == 0 && (s & 0x800)) {
            iUpdateCfg = 1;
            return kErrorJamCode;
        }
        if (iRealScannerType == 7200 && (s & 0x10000000) && (s & kStatusDocumentInTrack) == 0) {
            Trace(2, "USER Halted -- Not Scanning -- KELDStatus");
            return -646;
        }
    }
    if (e & kErrorFranker) {
        iUpdateCfg = 1;
        iScannerStatus = -644;
        return 0;
    }
    if (KELDGetParam(111) != 0) {
        const unsigned mask = check ? 0x700004u : unsigned(kItemStatusBits);
        return (s & mask) != 0 ? 1 : 0;
    }
    const bool batch = KELDGetParam(160) != 0;
    if (IsRealType({230, 440, 240, 7200}) && batch) {
        const bool trackBit = (s & kStatusDocumentInTrack) && IsRealType({230, 240, 7200});
        const bool synchronising = check ? iPhotoSyncFlag != 0 : (iPhotoSyncFlag != 0 || iDocumentSyncCount != 0);
        if (iScanEarly3 == 0) {
            const bool seen = check ? ((s & kStatusPhotoSync) || trackBit || iPhotoSyncFlag != 0)
                                    : ((s & kStatusFeederLoaded) || (s & kStatusPhotoSync) || trackBit ||
                                       iPhotoSyncFlag != 0 || iDocumentSyncCount != 0);
            if (seen)
                iScanEarly3 = 1;
        } else if (iScanEarly3 == 1 && !synchronising &&
                   (s & (kStatusFeederLoaded | kStatusPhotoSync | kStatusDocumentInTrack)) == 0) {
            iScanEarly3 = 0;
        }
        if (check)
            return iScanEarly3;
        return (s & kStatusFeederLoaded) ? 1 : iScanEarly3;
    }
    if (check)
        return 0;
    return (s & kStatusFeederLoaded) ? 1 : 0;
}

// At most 50 reads 40 ms apart, ending once the track bit has been seen set and then clear.
void WatchModeThreeEject() {
    bool seen = false;
    for (int i = 0; i < 50; ++i) {
        const StatusWords words = Read();
        Trace(0, "*****EJECT DOCUMENT MODE 3 status = %x, %x, %d", words.status, words.errors, words.read);
        if (words.status & kStatusDocumentInTrack)
            seen = true;
        else if (seen)
            break;
        SleepMs(40);
    }
}

int EjectModeThree() {
    if (KELDGetParam(191) != 2 || (Read().status & 0x2000) == 0)
        return kErrorBadParameter;
    funcLQ400SetParameter(191, 3);
    if (iEnableScan != 0) {
        if (!DisableScanning())
            return ConvertedDriverError();
        SleepMs(2);
        if (LQ2EnableScan(dwDeviceID) == 0)
            return ConvertedDriverError();
        iEnableScan = 1;
        WatchModeThreeEject();
    } else {
        if (LQ2EnableScan(dwDeviceID) == 0)
            return ConvertedDriverError();
        iEnableScan = 1;
        WatchModeThreeEject();
        if (LQ2DisableScan(dwDeviceID) == 0)
            return ConvertedDriverError();
        iEnableScan = 0;
    }
    funcLQ400SetParameter(191, 2);
    return 0;
}

// Batch scanning (parameter 160) is off for the duration of a clear.
class BatchScanPause {
public:
    BatchScanPause() : saved_(KELDGetParam(160)) {
        if (saved_ != 0)
            funcLQ400SetParameter(160, 0);
    }
    void Restore() {
        if (saved_ != 0)
            funcLQ400SetParameter(160, saved_);
    }
    bool WasOn() const { return saved_ != 0; }

private:
    int saved_;
};

bool IsFeedingError(int result) {
    return result == -607 || result == kErrorJamCode || result == kErrorDoubleFeedCode || result == -216;
}

} // namespace

int funcLQ200Status() { return StatusAnswer(false); }

int funcLQ200StatusCheck() { return StatusAnswer(true); }

int funcLQ200EjectDocument(int pocket, int mode) {
    (void)mode;
    iPhotoSyncFlag = 0;
    iDocumentSyncCount = 0;
    ResetEarlyScan();
    if (iRealScannerType == 30 && pocket == 3)
        return EjectModeThree();
    if (LQ2EjectDocument(dwDeviceID, pocket) == 0)
        return ConvertedDriverError();
    if (IsRealType({230, 215, 240, 250, 7200, 440, 30})) {
        Trace(1, "LQ2ClearErrors 6");
        SleepMs(iRealScannerType == 7200 ? 6000 : 3000);
        LQ2ClearErrors(dwDeviceID, 0);
        LQ2ClearErrors(dwDeviceID, 0);
    }
    if (iEnableScan != 0) {
        if (!DisableScanning()) {
            // A failed disable is reported; a jam on the track still says so.
            const StatusWords words = Read();
            if (words.status & (0x800 | kStatusPhotoSync))
                return kErrorJamCode;
            return ConvertedDriverError();
        }
        SleepMs(2);
        if (LQ2EnableScan(dwDeviceID) == 0)
            return ConvertedDriverError();
        iEnableScan = 1;
    } else if (!DisableScanning()) {
        return ConvertedDriverError();
    }
    iErrorOutStanding = 0;
    const StatusWords words = Read();
    if ((words.status & 0x800) || ((words.status & kStatusPhotoSync) && iRealScannerType != 30)) {
        Trace(1, "Eject - Scan Paper Jam");
        return kErrorJamCode;
    }
    return 0;
}

int funcLQ200ClearDocument(int a, int b) {
    (void)a, (void)b;
    const int waiting = KELDGetParam(169);
    iPhotoSyncFlag = 0;
    iDocumentSyncCount = 0;
    if (!IsRealType({230, 215, 240, 250, 7200, 440, 30})) {
        ResetEarlyScan();
        return 0;
    }
    BatchScanPause batch;
    Trace(2, "funcLQ200ClearDocument#1:");
    if (iGetImageBusy != 0) {
        Trace(2, "funcLQ200ClearDocument#2:");
        batch.Restore();
        return kErrorNoDocument;
    }
    Trace(2, "funcLQ200ClearDocument#3:  Before funcGetStatus1");
    if (iErrorOutStanding != 0) {
        iErrorOutStanding = 0;
        if (!DisableScanning()) {
            iGetImageBusy = 0;
            batch.Restore();
            return ConvertedDriverError();
        }
        SleepMs(1);
    }
    const int status = funcGetStatus(dwDeviceID);
    Trace(2, "funcClearDocument#4:  Before funcGetStatus2");
    if (status < 0) {
        batch.Restore();
        return status;
    }
    if (waiting == 0) {
        batch.Restore();
        Trace(2, "KELDClearDocument - No Document - Disabling");
        LQ2ClearErrors(dwDeviceID, 0);
        LQ2ClearErrors(dwDeviceID, 0);
        if (iEnableScan != 0 && batch.WasOn()) {
            if (!DisableScanning())
                return ConvertedDriverError();
            SleepMs(2);
        }
        return kErrorNoDocument;
    }
    iGetImageBusy = 1;
    if (iEnableScan == 0) {
        Trace(1, "LQ2EnableScan");
        iEnableOK = 1;
        iDocumentStatus = 0;
        if (LQ2EnableScan(dwDeviceID) == 0) {
            iEnableScan = 0;
            iGetImageBusy = 0;
            batch.Restore();
            return ConvertedDriverError();
        }
        iEnableScan = 1;
        iEnableOK = 1;
    }
    Trace(2, "funcClearDocument#1: Scan Enabled");
    int expected = 0;
    if (KELDGetParam(1) != 0)
        expected |= 1;
    if (KELDGetParam(43) != 0 || KELDGetParam(42) != 0)
        expected |= 2;
    if (KELDGetParam(43) != 0)
        expected |= 4;
    int64_t waitMs = iCheckAvail != 0 ? 2000 : 0;
    if (iRealScannerType == 30)
        waitMs = 2000;
    if (IsRealType({230, 440, 240, 7200}) && KELDGetParam(160) != 0)
        waitMs += 500;
    Trace(2, "dwClockBeginTime = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, iScannerStatus = %d",
          long(win::GetTickCount()), long(win::GetTickCount()), iDocumentStatus, expected, iScannerStatus);
    Trace(2, "funcClearDocument#1: Starting");
    const auto deadline = DeadlineAfterMs(waitMs + KELDGetParam(109));
    while ((iDocumentStatus & expected) != expected && !DeadlinePassed(deadline) && iScannerStatus >= 0) {
        StatusChange(0, 0);
        SleepMs(1);
    }
    Trace(2, "dwClockEndTime   = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, iScannerStatus = %d",
          long(win::GetTickCount()), long(win::GetTickCount()), iDocumentStatus, expected, iScannerStatus);
    Trace(2, "funcClearDocument#1: Done scan, get information");
    if (iEnableScan == 0) {
        Trace(2, "NO Cheques -- iEnableScan Zero");
        ForgetItem();
        batch.Restore();
        iGetImageBusy = 0;
        return kErrorNoDocument;
    }
    Trace(2, "funcClearDocument#9: Get MICR");
    Trace(2, "funcClearDocument#A: Get Front");
    Trace(2, "funcClearDocument#B: Get Back");
    int pending = 0;
    const bool complete = (iDocumentStatus & expected) == expected;
    if (!complete && iScannerStatus >= 0) {
        Trace(1, "NO Cheques -- timeout");
        const int now = funcGetStatus(dwDeviceID);
        pending = now < 0 ? now : kErrorNoDocument;
    }
    if (complete) {
        if (iScanEarly2 > iScanEarly1)
            ++iScanEarly1;
        else if (iBatchPrintSet != 0)
            BatchPrintString(1);
    }
    batch.Restore();
    Trace(2, "funcClearDocument#C: Done");
    if (iLQ230DFStatus == kErrorDoubleFeedCode) {
        Trace(1, "LQ2ClearErrors 7051");
        LQ2ClearErrors(dwDeviceID, 0);
        LQ2ClearErrors(dwDeviceID, 0);
        pending = kErrorDoubleFeedCode;
    }
    iLQ230DFStatus = 0;
    iDocumentStatus = 0;
    iGetImageBusy = 0;
    iErrorOutStanding = 0;
    if (iScannerStatus < 0)
        pending = iScannerStatus;
    iEnableScan = 0;
    iEnableOK = 0;
    if (IsFeedingError(pending)) {
        iBatchPrintSet = 0;
        Trace(1, "LQ2DisableScan");
        Trace(1, "LQ2DisableScan");
        bool disabled = LQ2DisableScan(dwDeviceID) != 0;
        if (IsRealType({230, 440, 240, 7200}) && KELDGetParam(160) != 0)
            disabled = LQ2DisableScan(dwDeviceID) != 0 && disabled;
        if (!disabled)
            pending = ConvertedDriverError();
        ResetEarlyScan();
    } else if (pending == kErrorNoDocument) {
        iBatchPrintSet = 0;
        Trace(1, "LQ2DisableScan");
        if (LQ2DisableScan(dwDeviceID) == 0)
            pending = ConvertedDriverError();
        ResetEarlyScan();
    } else {
        Trace(1, "LQ2DisableScan - cea2");
        LQ2DisableScan(dwDeviceID);
    }
    ForgetItem();
    if (iErrorStatus != 0) {
        const int error = iErrorStatus;
        iErrorStatus = 0;
        Trace(2, "1iErrorStatus = %d", error);
        ResetEarlyScan();
        return error;
    }
    if (pending != 0) {
        Trace(2, "17dwReturn = %ld", long(pending));
        iBatchPrintSet = 0;
        ResetEarlyScan();
        return pending;
    }
    Trace(2, "iStatusFront = %d", 0);
    return kErrorDoubleFeedCode;
}

int BRMSetPocket(int pocket) {
    if (KELDGetParam(32) == 1 && LQ2SetDestinationPocket(dwDeviceID, pocket) == 0)
        return ConvertedDriverError();
    uint32_t since = uint32_t(win::GetTickCount()) - dwRearImageTicks;
    if (iRealScannerType == 440 && KELDGetParam(185) != 0 && since < 600) {
        Trace(0, "Pocket Sleeping!!!!!");
        SleepMs(600 - since);
    }
    const StatusWords words = Read();
    Trace(1, "SetPocketStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x, Wait %d", words.read, words.status,
          words.errors, int(since));
    return (words.errors & kErrorJam) ? kErrorJamCode : 1;
}

int BRMSetFrank(int a, int b, int c) {
    if (KELDGetParam(196) != 3)
        return 1;
    if (LQ2Frank(dwDeviceID, uint16_t(a), uint16_t(b), uint16_t(c)) == 0)
        return ConvertedDriverError();
    return 1;
}

int SetLQ200Micr(const char* iniFileName, int number, int value) {
    if (iniFileName != nullptr && std::strlen(iniFileName) < 256)
        std::snprintf(LQ200IniFileName, sizeof LQ200IniFileName, "%s", iniFileName);
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    const char* key = nullptr;
    switch (number) {
    case 193:
        LQ2SetConfig_MicrGain(dwDeviceID, value, 0);
        key = "MICR Gain (x0.01)";
        break;
    case 194:
        LQ2SetConfig_MicrAgc(dwDeviceID, value, 0);
        key = "MICR AGC";
        break;
    case 191:
        LQ2SetConfig_ScanMode(dwDeviceID, value);
        key = "SCAN Mode";
        break;
    default:
        return 1;
    }
    if (pMemoryTempFile != nullptr)
        WritePrivateProfileStringToMemory("Scanner", key, text, pMemoryTempFile, 8192);
    return 1;
}

int funcLQ200DownLoadFirmWare(const char* name) {
    return LQ2UpdateFirmw(dwDeviceID, name) != 0 ? 1 : ConvertedDriverError();
}

int CheckPrintCarriage() {
    const StatusWords words = Read();
    Trace(1, "CheckPrintCarriage bReturn %d, dwStatusFlag %x, dwErrorFlag %x", words.read, words.status,
          words.errors);
    return (words.status & kStatusInkJetHead) ? 1 : 0;
}

int ClearPW7200HaltFlag() {
    Trace(2, "ClearPW7200HaltFlag");
    return LQ2ClearPowerOnFlag(dwDeviceID);
}

int WritePrivateProfileIntToMemory(const char* section, const char* key, int value, char* text, long size) {
    char number[32];
    std::snprintf(number, sizeof number, "%0d", value);
    return WritePrivateProfileStringToMemory(section, key, number, text, size);
}

char* MakeSafeFileName(const char* name) {
    cKeldSideTempFileName[0] = '\0';
    CopySafeFileName(name, cKeldSideTempFileName);
    return cKeldSideTempFileName;
}

} // namespace brm
