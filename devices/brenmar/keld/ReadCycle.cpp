// The item read cycle: enables scanning, polls the device until the item has delivered what the
// configuration asks for, hands out its code line and images and turns the device's states into
// one result.

#include "ItemRead.h"

#include "Clock.h"
#include "Convert.h"
#include "E13bReader.h"
#include "Iqa.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "Trace.h"
#include "WinServices.h"
#include "QvDecoder.h"
#include "Special.h"
#include "Verify.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" int LQ2GetStatus(int index, unsigned* status, unsigned* errors);
extern "C" int LQ2EnableScan(int index);
extern "C" int LQ2DisableScan(int index);
extern "C" int LQ2EnableEarlyScan(int index);
extern "C" int LQ2ClearErrors(int index, int value);
extern "C" int LQ2GetLastError();

namespace brm {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr unsigned kInTrack = 0x04;
constexpr unsigned kNoEarlyScan = 0x08;
constexpr unsigned kFeeder = 0x10;
constexpr unsigned kPhotoSync = 0x20;
constexpr unsigned kScanEnabled = 0x80;
constexpr unsigned kVu30Jam = 0x800;
constexpr unsigned kInterlock = 0x1000;
constexpr unsigned kReadyForNext = 0x1000000;
constexpr int kCodeLine = 1, kFront = 2, kRear = 4, kDocumentInTrack = 8;

// Types are the connected model's (every scanner is opened as generation 200).
bool Type(std::initializer_list<int> types) { return IsRealType(types); }

TimePoint Now() { return CurrentClock().SteadyNow(); }

long Tick() { return long(win::GetTickCount()); }

// A point of the wait as the tick count the traces show.
long TickAt(TimePoint start, long startTick, TimePoint at) {
    return startTick + long(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
}

struct Words {
    int read = 0;
    unsigned status = 0;
    unsigned errors = 0;
};

Words ReadWords() {
    Words w;
    w.read = LQ2GetStatus(dwDeviceID, &w.status, &w.errors);
    return w;
}

int DriverError() { return funcLQ2ConvertQVStatus(LQ2GetLastError()); }

void ClearErrors() {
    const int blink = KELDGetParam(181);
    if (blink >= 1 && blink <= 2000)
        SleepMs(blink);
    LQ2ClearErrors(dwDeviceID, 0);
    LQ2ClearErrors(dwDeviceID, 0);
    iDocumentSyncCount = 0;
}

// The 440 sends a double-fed item to the first pocket when the sorter still waits for a choice.
void PocketAfterDoubleFeed() {
    if (!Type({440}))
        return;
    if (KELDGetParam(32) == 1 && iNeedPocketSet != 0) {
        LQ400SetPocket(1);
        SleepMs(200);
    }
    SleepMs(500);
}

void ResetEarlyScan() { iScanEarly1 = iScanEarly2 = iScanEarly3 = 0; }

void ForgetItem() {
    sMICR[0] = '\0';
    pDIBPtrFront = nullptr;
    pDIBPtrBack = nullptr;
}

int Count(const char* text, char c) {
    int n = 0;
    for (; text != nullptr && *text != '\0'; ++text)
        n += *text == c;
    return n;
}

bool TooManySeparators(const char* codeLine) { return Count(codeLine, ':') > 2 || Count(codeLine, ';') > 2; }

// Waits for the device to answer with non-zero words, for parameter 139 ms at most.
Words WaitOnline(Words w) {
    const TimePoint end = DeadlineAfterMs(KELDGetParam(139));
    while ((w.read == 0 || (w.status == 0 && w.errors == 0)) && !DeadlinePassed(end)) {
        Trace(2, "Waiting for LQ2GetStatus to come on line.");
        SleepMs(10);
        w = ReadWords();
    }
    return w;
}

int FormatMask() {
    const int micr = KELDGetParam(1) != 0, frontOnly = KELDGetParam(42) != 0, both = KELDGetParam(43) != 0;
    return micr | (2 * frontOnly) | (2 * both) | (4 * both);
}

bool EarlyScanAllowed() {
    return KELDGetParam(160) != 0 && iLQ230Fast == 0 && iLQ230DFStatus == 0;
}

void StartEarlyScan(const char* text) {
    Trace(1, "%s", text);
    if (iBatchPrintSet != 0)
        BatchPrintString(1);
    LQ2EnableEarlyScan(dwDeviceID);
    ++iScanEarly2;
}

// The VU30's checks before an item; 0 to go on.
int Vu30Preparation() {
    Words w;
    if (KELDGetParam(191) == 0) {
        w = ReadWords();
        Trace(1, "VU30 LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", w.read, w.status, w.errors);
        if (w.read == 0) {
            iEnableOK = 0;
            return DriverError();
        }
        if ((w.status & 0x2000) == 0) {
            funcSetParameter(191, 1);
            iUpdateCfg = 1;
        }
    }
    w = ReadWords();
    Trace(1, "VU30 LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", w.read, w.status, w.errors);
    if (w.read == 0) {
        iEnableOK = 0;
        return DriverError();
    }
    for (int pass = 0; (w.status & kInTrack) != 0 && w.errors == 0 && pass < 50; ++pass) {
        SleepMs(20);
        w = ReadWords();
    }
    if (w.errors != 0 || (KELDGetParam(191) == 1 && (w.status & (kVu30Jam | kPhotoSync)) != 0)) {
        int result = funcGetStatus(dwDeviceID);
        if (result == 0)
            result = -220;
        Trace(1, "FAILING AT TOP OF GET IMAGE");
        return result;
    }
    if ((w.status & (kVu30Jam | kNoEarlyScan)) != 0 || iVU30ScanWhileDisabled != 0) {
        Trace(1, "Error or PhotoJam on VU30 -- No Scan");
        iVU30ScanWhileDisabled = 0;
        return -220;
    }
    return 0;
}

// Enables scanning when it is not; 0 to go on, else the cycle's result (the busy flag cleared).
int Enable() {
    if (iEnableScan != 0)
        return 0;
    if (Type({440})) {
        int held = 0;
        for (int reading = 0; reading < 5; ++reading) {
            const Words w = ReadWords();
            Trace(1, "InterLock(%d) LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", reading, w.read,
                  w.status, w.errors);
            if ((w.status & (kInterlock | kFeeder)) != (kInterlock | kFeeder))
                break;
            ++held;
            SleepMs(100);
        }
        if (held == 5) {
            iGetImageBusy = 0;
            return -219;
        }
    }
    if (Type({215, 230})) {
        const TimePoint end = DeadlineAfterMs(KELDGetParam(109));
        bool present = false;
        while (!present && !DeadlinePassed(end)) {
            const Words w = ReadWords();
            Trace(1, "LQ230 Doc Ready - LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x, iPhotoSync %d",
                  w.read, w.status, w.errors, iPhotoSyncFlag);
            present = w.errors != 0 || (w.status & (kFeeder | kPhotoSync | kVu30Jam)) != 0 || iPhotoSyncFlag != 0;
            if (!present)
                SleepMs(50);
        }
        if (!present) {
            LQ2DisableScan(dwDeviceID);
            iEnableScan = 0;
            iUpdateCfg = 1;
            Trace(1, "LQ230 -- No ScanEnable/No Checks");
            iGetImageBusy = 0;
            return -212;
        }
    }
    Trace(1, "LQ2EnableScan - 2993");
    iEnableOK = 1;
    iDocumentStatus = 0;
    iScanActuallyEnabled = 0;
    const TimePoint asked = Now();
    if (LQ2EnableScan(dwDeviceID) == 0) {
        iEnableScan = 0;
        iGetImageBusy = 0;
        return DriverError();
    }
    iEnableScan = 1;
    iEnableOK = 1;
    const int limit = KELDGetParam(214);
    if (limit > 100 && Now() - asked > ScaledMs(limit)) {
        iEnableOK = 0;
        LQ2DisableScan(dwDeviceID);
        iEnableScan = 0;
        iGetImageBusy = 0;
        return -207;
    }
    return 0;
}

void CallVbMicrClients() {
    for (int row = 0; row < kCallbackUsableRows && iEnableScan != 0; ++row) {
        ImageCallBackEntry entry;
        {
            std::lock_guard<std::mutex> hold(gCallbackTableMutex);
            entry = stImageCallBack[row];
        }
        if (entry.function == nullptr)
            break;
        if (entry.eventId != 0x40000000)
            continue;
        Trace(2, "Calling VBMICR stImageCallBack[%d]", row);
        entry.function(0x100000);
        Trace(2, "Back From VBMICR stImageCallBack[%d]", row);
    }
}

// Polls until the item has every part of the mask or its wait ends.
void WaitForItem(int mask) {
    const TimePoint start = Now();
    const long startTick = Tick();
    TimePoint base = start;
    if (Type({30})) {
        base += ScaledMs(2000);
        if (KELDGetParam(191) >= 1)
            base += ScaledMs(2000);
    } else if (iCheckAvail != 0) {
        base += ScaledMs(2000);
    }
    if (Type({230, 440, 240}) && KELDGetParam(160) != 0)
        base += ScaledMs(500);
    Trace(2, "1dwClockBeginTime = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, "
             "iScannerStatus = %d",
          startTick, Tick(), iDocumentStatus, mask, iScannerStatus);
    const int imageWaitMs = KELDGetParam(109);
    const std::chrono::milliseconds imageWait = ScaledMs(imageWaitMs);
    bool trackSeen = false, codeLineSeen = false, earlyStarted = false;
    int extensions = 0;
    while ((iDocumentStatus & mask) != mask && Now() < base + imageWait && iScannerStatus >= 0) {
        StatusChange(0, 0);
        SleepMs(1);
        if (!trackSeen && (iDocumentStatus & kDocumentInTrack) != 0) {
            trackSeen = true;
            if (!Type({440}))
                base += ScaledMs(5000);
        }
        if (!codeLineSeen && (iDocumentStatus & kCodeLine) != 0) {
            codeLineSeen = true;
            CallVbMicrClients();
        }
        if (Now() > base && extensions < 25) {
            ++extensions;
            const Words w = ReadWords();
            if (w.errors == 0 && (w.status & kNoEarlyScan) == 0 && (w.status & kInTrack) != 0) {
                Trace(2, "Adding Scanning Delay %d", int(TickAt(start, startTick, base)));
                base = Now() + ScaledMs(100);
            }
        }
        if (EarlyScanAllowed() && !earlyStarted && Now() - start > ScaledMs(650)) {
            const Words w = ReadWords();
            if ((w.status & (kReadyForNext | kFeeder)) == (kReadyForNext | kFeeder)) {
                StartEarlyScan("LQ2EnableEarlyScan 2");
                earlyStarted = true;
            }
        }
    }
    iPhotoSyncFlag = 0;
    if (iDocumentSyncCount > 0)
        --iDocumentSyncCount;
    Trace(1, "iDocumentStatus = %d, iDocumentFormat = %d, iScannerStatus = %d", iDocumentStatus, mask,
          iScannerStatus);
    const TimePoint end = base + imageWait;
    Trace(1, "dwClockBeginTime = %ld, Wait time = %ld, End Time = %ld", startTick, long(imageWaitMs),
          TickAt(start, startTick, end));
    Trace(1, "funcGetImage#1: Done scan, get information");
    if (KELDGetParam(168) != 0 && (ReadWords().status & kInTrack) != 0) {
        const TimePoint slowEnd = DeadlineAfterMs(Type({30, 240, 250}) ? 10000 : 5000);
        while ((iDocumentStatus & mask) != mask && !DeadlinePassed(slowEnd)) {
            StatusChange(0, 0);
            SleepMs(1);
        }
    }
    Trace(2, "2dwClockEndTime   = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, "
             "iScannerStatus = %d",
          TickAt(start, startTick, end), Tick(), iDocumentStatus, mask, iScannerStatus);
    Trace(2, "funcGetImage#1: Done scan, get information");
}

// The double-feed forgiveness: 0 when the item proves to be one document, else `result`.
int ForgiveDoubleFeed(int result, const char* codeLine, KELDMemImage* frontImage) {
    int rejects = Count(codeLine, '@');
    if (rejects < 2 && KELDGetParam(179) != 0 && TooManySeparators(codeLine))
        rejects = 2;
    int found = BRMScanExpectFind(codeLine);
    if (found < 0 && frontImage != nullptr && frontImage->width > 0 && frontImage->height > 0) {
        // The work image is sized from the front record, whatever its resolution.
        std::vector<uint8_t> work;
        try {
            work.assign(size_t(frontImage->width + 7) / 8 * size_t(frontImage->height) + 8 + 64, 0);
        } catch (const std::bad_alloc&) {
            work.clear();
        }
        auto* record = reinterpret_cast<KELDMemImage*>(work.data());
        char text[256], confidence[256];
        auto readAgain = [&] {
            std::memset(text, 0, sizeof text);
            std::memset(confidence, 0, sizeof confidence);
            FindE13BMicrMem(record, text, confidence);
            return BRMScanExpectFind(text);
        };
        if (!work.empty() && funcThresholdImage(frontImage, 128, record) >= 0)
            found = readAgain();
        if (!work.empty() && found < 0 && funcConvGrayImageEdgeDetectBWEx(frontImage, "", 600, 83, record) >= 0)
            found = readAgain();
    }
    int options = 0;
    if (found >= 0) {
        const std::vector<SpecialDocumentEntry> list = special::SpecialDocuments();
        if (size_t(found) < list.size())
            options = list[size_t(found)].options;
    }
    if ((options & 0x80) != 0)
        rejects = 2;
    if ((options & 0x20) != 0) {
        result = 0;
    } else if (rejects < 2 && pDIBPtrFront != nullptr) {
        const int edge = IQAStatusCombTopEdge(pDIBPtrFront, const_cast<char*>(codeLine));
        if (edge == 0)
            result = 0;
        else {
            Trace(1, "DFNS Image Error %x", edge);
            if ((KELDGetParam(117) & 2) != 0) {
                char line[64];
                std::snprintf(line, sizeof line, "DFNS Image Error %x", edge);
                LogFile(line);
            }
        }
    } else if (rejects >= 2) {
        Trace(1, "DFNS MICR ERRORS %d (%s)", rejects, codeLine);
        if ((KELDGetParam(117) & 2) != 0) {
            char line[400];
            std::snprintf(line, sizeof line, "DFNS MICR ERRORS %d (%s)", rejects, codeLine);
            LogFile(line);
        }
    }
    iLQ230DFStatus = 0;
    return result;
}

void SaveMagneticDecode() {
    if (std::strncmp(KELDGetParamString(159) != nullptr ? KELDGetParamString(159) : "", "QV", 2) != 0)
        return;
    MICRDEC_Data(cSAMagneticMicr, cSAMagMicrConfidence, iSAMagMicrOffset, cSAMagneticMicr2, cSAMagMicrConfidence2);
    std::memcpy(szSAVRKMICR, szVRKMICR, sizeof szSAVRKMICR);
}

// Whether scanning stays enabled for the next item; may change the result.
int NextItem(int result) {
    if (KELDGetParam(111) != 0) {
        Trace(2, "funcGetImage#D: LQ2EnableScan CFG_MISC_ENABLE_SCAN");
        iEnableOK = 1;
        iDocumentStatus = 0;
        iScanActuallyEnabled = 0;
        if (LQ2EnableScan(dwDeviceID) != 0) {
            iEnableScan = 1;
        } else {
            iEnableScan = 0;
            result = DriverError();
        }
    } else if (result == -607 || result == -220 || result == -217 || result == -227 || result == -216) {
        iEnableScan = 0;
        iEnableOK = 0;
        Trace(1, "LQ2DisableScan");
        if (Type({220})) {
            Trace(2, "funcGetImage: iErrorOutStanding = 1");
            iErrorOutStanding = 1;
        } else {
            Trace(1, "LQ2DisableScan");
            if (result == -217)
                PocketAfterDoubleFeed();
            if (Type({215, 230, 440, 30, 240, 250})) {
                const bool force = KELDGetParam(184) != 0;
                const bool kept = force && (((result == -607 || result == -220) && Type({440, 230, 30, 240, 250})) ||
                                            (result == -216 && Type({30})));
                if (kept) {
                    LQ2DisableScan(dwDeviceID);
                } else {
                    Trace(1, "LQ2ClearErrors 3705");
                    ClearErrors();
                }
            }
        }
        ResetEarlyScan();
    } else if (result == -212) {
        iEnableScan = 0;
        iEnableOK = 0;
        Trace(1, "LQ2DisableScan");
        if (LQ2DisableScan(dwDeviceID) == 0)
            result = DriverError();
        ResetEarlyScan();
    } else {
        iEnableScan = 0;
        iEnableOK = 0;
    }
    return result;
}

int ReadItem(char* frontFile, char* rearFile, KELDMemImage* frontImage, KELDMemImage* rearImage, int64_t* frontSize,
             int64_t* rearSize, char* codeLine, int* codeLineLength, int format) {
    char localLine[256] = {};
    if (codeLine == nullptr)
        codeLine = localLine;
    if (KELDGetParam(119) == 5 && ptrbUVImage == nullptr) {
        ptrbUVImage = new (std::nothrow) unsigned char[4000000];
        if (ptrbUVImage == nullptr)
            return -106;
        std::memset(ptrbUVImage, 0, 256);
    }
    if (Type({30}) && KELDGetParam(191) == 1) {
        const Words w = ReadWords();
        Trace(1, "*****START CHECKING STATUS status = %x, %x, %d", w.status, w.errors, iEnableScan);
    }
    iScannerStatus = 0;
    iEnableOK = 1;
    if (Type({240, 250, 440}) && iLQ230DFStatus == -220) {
        iLQ230DFStatus = 0;
        return -220;
    }
    if (Type({30})) {
        const int prepared = Vu30Preparation();
        if (prepared != 0)
            return prepared;
    }
    if (iUpdateCfg != 0) {
        Words w = ReadWords();
        Trace(1, "UC LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", w.read, w.status, w.errors);
        if (w.read == 0 || (w.status == 0 && w.errors == 0)) {
            w = WaitOnline(w);
            if (w.read == 0)
                iEnableOK = 0;
        }
        if (iEnableScan == 0 || (w.status & (kFeeder | kInTrack)) == 0) {
            Trace(2, "LQ2DisableScan");
            iEnableOK = 0;
            LQ2DisableScan(dwDeviceID);
            iEnableScan = 0;
            iUpdateCfg = 0;
            funcLQ200Update(258);
        }
    }
    if (iGetImageBusy != 0) {
        Trace(2, "funcGetImage#2:");
        return -212;
    }
    Trace(2, "funcGetImage#3:  Before funcGetStatus1");
    if (iErrorOutStanding != 0) {
        iErrorOutStanding = iEnableScan = iEnableOK = 0;
        if (LQ2DisableScan(dwDeviceID) == 0) {
            iGetImageBusy = 0;
            return DriverError();
        }
        SleepMs(1);
    }
    const int status = funcGetStatus(dwDeviceID);
    if (status < 0)
        return status;
    // The held QV tries belong to the item before; this one starts without them.
    micr::ClearHeldQvResults();
    iGetImageBusy = 1;
    SleepMs(5);
    const int enabled = Enable();
    if (enabled != 0)
        return enabled;

    Trace(2, "funcGetImage#1: Scan Enabled");
    iGetImageBusy = 1;
    const int mask = FormatMask();
    WaitForItem(mask);

    if (codeLineLength != nullptr)
        *codeLineLength = 0;
    if (iEnableScan == 0) {
        iGetImageBusy = 0;
        Trace(2, "NO Cheques -- iEnableScan Zero");
        ForgetItem();
        return -212;
    }
    if (EarlyScanAllowed() && iScanEarly2 - iScanEarly1 < 1) {
        const Words w = ReadWords();
        if ((w.status & (kReadyForNext | kFeeder)) == (kReadyForNext | kFeeder))
            StartEarlyScan("LQ2EnableEarlyScan 3");
    }
    int result = 0, statusMicr = 0, statusFront = 0, statusRear = 0, local = 0;
    Trace(2, "funcGetImage#9: Get MICR");
    if ((mask & kCodeLine) != 0 && (iDocumentStatus & kCodeLine) != 0) {
        statusMicr = funcLQ200GetMICR(codeLine, 70);
        if (codeLineLength != nullptr)
            *codeLineLength = int(std::strlen(codeLine));
        local |= kCodeLine;
    }
    Trace(2, "funcGetImage#A: Get Front");
    if ((mask & kFront) != 0 && (iDocumentStatus & kFront) != 0) {
        statusFront = funcLQ200GetFrontImage(frontFile, frontImage, frontSize, format, codeLine);
        local |= kFront;
        if ((mask & kCodeLine) != 0 && (iDocumentStatus & kCodeLine) != 0 && codeLineLength != nullptr)
            *codeLineLength = int(std::strlen(codeLine));
    }
    Trace(2, "funcGetImage#B: Get Back");
    if ((mask & kRear) != 0 && (iDocumentStatus & kRear) != 0) {
        statusRear = funcLQ200GetBackImage(rearFile, rearImage, rearSize, format);
        local |= kRear;
    }
    if (local != mask && iScannerStatus >= 0) {
        Trace(1, "iLocalDocumentFormat %d, iDocumentFormat %d, iScannerStatus %d", local, mask, iScannerStatus);
        Trace(1, "NO Cheques -- timeout  3933");
        const int polled = funcGetStatus(dwDeviceID);
        result = polled < 0 ? polled : (local != 0 ? -207 : -212);
        if (Type({440})) {
            const Words w = ReadWords();
            Trace(1, "Timeout? Interlock LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", w.read,
                  w.status, w.errors);
            if ((w.status & (kInterlock | kFeeder)) == (kInterlock | kFeeder))
                result = -219;
            if ((w.status & kVu30Jam) != 0)
                result = -220;
        }
        if (result == -212 && iScanActuallyEnabled == 0) {
            const Words w = ReadWords();
            if ((w.status & kScanEnabled) != 0) {
                Trace(1, "Scanner Never Scan Enabled -- Callback Missed");
            } else {
                Trace(1, "Scanner Never Scan Enabled -- Computer Sleep??");
                result = -216;
                LQ2DisableScan(dwDeviceID);
                iEnableScan = 0;
                iUpdateCfg = 1;
            }
        }
    }
    if (iEnableOK != 0 && iEnableScan != 0 && KELDGetParam(160) != 0 && iLQ230Fast != 0 && iLQ230DFStatus == 0 &&
        iScanEarly2 - iScanEarly1 < 1) {
        const Words w = ReadWords();
        Trace(1, "IStream iEnableOK %d, iEnableScan %d, SCANBATCH %d, Fast %d, DFStatus %d", iEnableOK, iEnableScan,
              KELDGetParam(160), iLQ230Fast, iLQ230DFStatus);
        Trace(1, "RDY %x, iScanDif %d, Photo %x", w.status & kReadyForNext, iScanEarly2 - iScanEarly1,
              w.status & kFeeder);
        if ((w.status & (kReadyForNext | kFeeder)) == (kReadyForNext | kFeeder)) {
            if (iBatchPrintSet != 0)
                BatchPrintString(1);
            ++iScanEarly2;
            LQ2EnableEarlyScan(dwDeviceID);
        }
    }
    iScanEarly3 = 0;
    if (local == mask) {
        if (iScanEarly2 > iScanEarly1) {
            ++iScanEarly1;
            const Words w = ReadWords();
            if ((w.status & (kFeeder | kPhotoSync)) != 0 || ((w.status & kInTrack) != 0 && Type({230, 240, 250})))
                ++iScanEarly3;
            Trace(2, "ScanEarly3 Status %08x, Error %08x, Check Available %d", w.status, w.errors, iScanEarly3);
        } else {
            ResetEarlyScan();
            if (iBatchPrintSet != 0)
                BatchPrintString(1);
        }
    }
    Trace(2, "funcGetImage#C: Done");

    if (Type({230, 220, 440, 240, 250}) && iLQ230DFStatus == -217) {
        Trace(1, "LQ2ClearErrors 3");
        PocketAfterDoubleFeed();
        ClearErrors();
        if (result != -207 && result != -212) {
            result = -217;
            if (Type({440}) && (ReadWords().status & kVu30Jam) != 0)
                result = -220;
            if (result == -217)
                result = ForgiveDoubleFeed(result, codeLine, frontImage);
        }
        iLQ230DFStatus = 0;
    }

    iLQ230DFStatus = 0;
    if (iUpdateCfg != 0 && KELDGetParam(184) == 0 && !Type({30})) {
        iEnableOK = 0;
        LQ2DisableScan(dwDeviceID);
        iEnableScan = 0;
        iUpdateCfg = 0;
        funcLQ200Update(258);
    }
    iDocumentStatus = 0;
    iGetImageBusy = 0;
    iErrorOutStanding = 0;
    if (iScannerStatus < 0) {
        result = iScannerStatus;
        Trace(1, "Setting dwReturn %d with iScannerStatus", result);
    }
    if (iLQ230Speed == 35)
        SleepMs(300);
    if (KELDGetParam(180) == 1 && result >= 0 && TooManySeparators(codeLine))
        result = -227;
    if (Type({30})) {
        Trace(1, "****CHECKING REVERSE MODE*******");
        if (KELDGetParam(191) == 1 && KELDGetParam(195) == 0 && result == 0) {
            Words w = ReadWords();
            Trace(1, "*****CHECKING STATUS status = %x, %x", w.status, w.errors);
            for (int pass = 0; (w.status & kInTrack) != 0 && pass < 50 && w.errors == 0; ++pass) {
                SleepMs(20);
                w = ReadWords();
                Trace(1, "*****CHECKING STATUS status = %x, %x", w.status, w.errors);
            }
            if (w.errors != 0) {
                Trace(1, "JAM TESTING: dwErrorFlag = %8x", w.errors);
                result = -220;
            } else if ((w.status & kVu30Jam) != 0) {
                result = -220;
            }
        }
    }
    result = NextItem(result);
    ForgetItem();

    if (iErrorStatus != 0) {
        const int error = iErrorStatus;
        iErrorStatus = 0;
        Trace(2, "1iErrorStatus = %d", error);
        ResetEarlyScan();
        return error;
    }
    const int codes[4] = {statusFront, statusRear, statusMicr, result};
    const char* texts[4] = {"1iStatusFront = %d", "1iStatusBack = %d", "1iStatusMICR = %d", "19dwReturn = %d"};
    for (int i = 0; i < 4; ++i) {
        if (codes[i] == 0)
            continue;
        Trace(2, texts[i], codes[i]);
        if (i == 3 && codes[i] == -217)
            SaveMagneticDecode();
        ResetEarlyScan();
        return codes[i];
    }
    SaveMagneticDecode();
    const Words w = ReadWords();
    Trace(1, "dwStatusFlag %x, dwErrorFlag %x, iScanEarly2 %d, iScanEarly1 %d", w.status, w.errors, iScanEarly2,
          iScanEarly1);
    if (Type({240, 440}) && KELDGetParam(160) != 0 && KELDGetParam(196) == 0 && KELDGetParam(32) == 0) {
        Trace(1, "LQ2EnableScan -- RE240/ZA440 Early Next Scan");
        iEnableOK = 1;
        iDocumentStatus = 0;
        iEnableScan = 1;
        LQ2EnableScan(dwDeviceID);
    }
    Trace(2, "funcGetImage#E Returning");
    return 0;
}

// Waits, up to `readings` readings 2 ms apart, for the track to be clear and error free.
Words WaitTrackClear(int readings) {
    Words w;
    for (int i = 0; i < readings; ++i) {
        w = ReadWords();
        if (w.errors == 0 && (w.status & kInTrack) == 0)
            break;
        SleepMs(2);
    }
    return w;
}

int ReadLong(char* file, KELDMemImage* image, int64_t* size, int format) {
    Trace(2, "funcGetImageLong#1:");
    if (size != nullptr)
        *size = 0;
    if (!Type({240, 250}))
        return -101;
    if (iGetImageBusy != 0) {
        Trace(2, "funcGetImageLong#2:");
        return -212;
    }
    if (iEnableScan != 0) {
        iEnableScan = iEnableOK = 0;
        if (LQ2DisableScan(dwDeviceID) == 0) {
            iGetImageBusy = 0;
            return DriverError();
        }
        SleepMs(1);
    }
    const int special = KELDGetParam(312);
    funcSetParameter(312, 2);
    funcLQ200Update(258);
    SleepMs(30);
    // Every return from here puts the special mode back.
    struct Restore {
        int value;
        ~Restore() { funcSetParameter(312, value); }
    } restore{special};

    iScannerStatus = 0;
    iEnableOK = 1;
    iDocumentStatus = 0;
    if (LQ2EnableScan(dwDeviceID) == 0) {
        iEnableScan = 0;
        iGetImageBusy = 0;
        return DriverError();
    }
    iEnableScan = iEnableOK = 1;
    const int status = funcGetStatus(dwDeviceID);
    if (status < 0)
        return status;
    iGetImageBusy = 1;
    const int mask = kFront;
    const int imageWait = KELDGetParam(109);
    const TimePoint start = Now();
    const long startTick = Tick();
    TimePoint base = start + ScaledMs(10 * int64_t(imageWait));
    // However long the document stays in the track, the read ends.
    const TimePoint limit = start + ScaledMs(10 * int64_t(imageWait) + 60000);
    Trace(2, "1dwClockBeginTime = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, "
             "iScannerStatus = %d",
          startTick, Tick(), iDocumentStatus, mask, iScannerStatus);
    bool trackSeen = false, tooLong = false;
    while ((iDocumentStatus & mask) != mask && Now() < base + ScaledMs(imageWait) && iScannerStatus >= 0) {
        StatusChange(0, 0);
        SleepMs(1);
        if (!trackSeen && (iDocumentStatus & kDocumentInTrack) != 0) {
            trackSeen = true;
            base += ScaledMs(5000);
        }
        const Words w = ReadWords();
        if (w.errors == 0 && (w.status & kInTrack) != 0)
            base = Now();
        if (Now() >= limit) {
            tooLong = true;
            break;
        }
    }
    iPhotoSyncFlag = 0;
    if (iDocumentSyncCount > 0)
        --iDocumentSyncCount;
    Trace(1, "iDocumentStatus = %d, iDocumentFormat = %d, iScannerStatus = %d, iEnableScan = %d", iDocumentStatus,
          mask, iScannerStatus, iEnableScan);
    const TimePoint end = base + ScaledMs(imageWait);
    Trace(1, "dwClockBeginTime = %ld, Wait time = %d, End Time = %ld", startTick, imageWait,
          TickAt(start, startTick, end));
    Trace(1, "funcGetImageLong#1: Done scan, get information");
    Trace(2, "2dwClockEndTime   = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, "
             "iScannerStatus = %d",
          TickAt(start, startTick, end), Tick(), iDocumentStatus, mask, iScannerStatus);
    Trace(2, "funcGetImageLong#1: Done scan, get information");
    if (iEnableScan == 0) {
        iGetImageBusy = 0;
        Trace(2, "NO Cheques -- iEnableScan Zero");
        ForgetItem();
        return -212;
    }
    int result = 0, statusFront = 0;
    if ((iDocumentStatus & kFront) != 0) {
        char codeLine[256] = {};
        statusFront = funcLQ200GetFrontImage(file, image, size, format, codeLine);
    } else if (iScannerStatus >= 0) {
        Trace(1, "iLocalDocumentFormat %d, iDocumentFormat %d, iScannerStatus %d", 0, mask, iScannerStatus);
        Trace(1, "NO Cheques -- timeout 4887");
        const int polled = funcGetStatus(dwDeviceID);
        result = tooLong ? -220 : (polled < 0 ? polled : -212);
    }
    WaitTrackClear(50);
    if (iEnableScan != 0) {
        iEnableScan = iEnableOK = 0;
        const int disabled = LQ2DisableScan(dwDeviceID);
        Trace(1, "2:iEnableScan, bReturn = %d", disabled);
        if (disabled == 0) {
            iGetImageBusy = 0;
            return DriverError();
        }
        SleepMs(3);
    }
    iGetImageBusy = 0;
    iDocumentStatus = 0;
    iErrorOutStanding = 0;
    const Words w = WaitTrackClear(250);
    Trace(2, "2: iIndex = %d, dwStatusFlag = %8x:%8x, iScannerStatus = %d, bReturn = %d, iDocumentStatus = %d", 0,
          w.status, w.errors, iScannerStatus, w.read, iDocumentStatus);
    if (result == -607 || result == -220 || result == -217 || result == -227 || result == -216) {
        iEnableScan = iEnableOK = 0;
        Trace(1, "LQ2DisableScan");
        ClearErrors();
    }
    ForgetItem();
    if (iErrorStatus != 0) {
        const int error = iErrorStatus;
        iErrorStatus = 0;
        Trace(2, "1iErrorStatus = %d", error);
        return error;
    }
    if (statusFront != 0) {
        Trace(2, "1iStatusFront = %d", statusFront);
        return statusFront;
    }
    if (result != 0) {
        Trace(2, "19dwReturn = %ld", long(result));
        return result;
    }
    if (iScannerStatus < 0) {
        Trace(2, "1.1dwReturn = %ld", long(iScannerStatus));
        return iScannerStatus;
    }
    funcSetParameter(312, special);
    const int updated = funcLQ200Update(258);
    Trace(2, "funcLq200Update = %d", updated);
    return updated;
}

} // namespace

int funcLQ200GetImage(char* frontFile, char* rearFile, KELDMemImage* frontImage, KELDMemImage* rearImage,
                      int64_t* frontSize, int64_t* rearSize, char* codeLine, int* codeLineLength, int format) {
    return ReadItem(frontFile, rearFile, frontImage, rearImage, frontSize, rearSize, codeLine, codeLineLength,
                    format);
}

int funcLQ200GetImageLong(char* file, KELDMemImage* image, int64_t* size, int format) {
    return ReadLong(file, image, size, format);
}

} // namespace brm
