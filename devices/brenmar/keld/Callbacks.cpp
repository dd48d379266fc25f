// Registration in the client callback table. The table is changed and read under its mutex; the
// client's functions are called only after the mutex is released.

#include "Callbacks.h"

#include "Lq2Calls.h"
#include "KeldParts.h"
#include "ResultCodes.h"
#include "StatusPolling.h"
#include "Trace.h"

namespace brm {
namespace {


enum class Change { Replaced, Removed, Added, Full };

Change Register(uint64_t id, ClientCallBack function) {
    std::lock_guard<std::mutex> lock(gCallbackTableMutex);
    int row = 0;
    for (; row < kCallbackUsableRows && stImageCallBack[row].function != nullptr; ++row) {
        if (stImageCallBack[row].eventId != id)
            continue;
        if (function != nullptr) {
            stImageCallBack[row].function = function;
            return Change::Replaced;
        }
        for (int later = row; later < kCallbackRows - 1; ++later)
            stImageCallBack[later] = stImageCallBack[later + 1];
        stImageCallBack[kCallbackRows - 1] = ImageCallBackEntry{0, nullptr};
        return Change::Removed;
    }
    if (row == kCallbackUsableRows)
        return Change::Full;
    stImageCallBack[row] = ImageCallBackEntry{id, function};
    return Change::Added;
}

// A device event's registration gets the scanner ready: a pending configuration is sent and
// scanning is enabled when it is not.
int ArmScanner(ClientCallBack function) {
    Trace(2, "funcLQ200SetCallBack - LQ2GetStatus");
    const StatusWords words = ReadStatusWords(dwDeviceID);
    Trace(2, "9: LQ2GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", words.read, words.status, words.errors);
    if (iUpdateCfg != 0) {
        Trace(1, "LQ2DisableScan");
        LQ2DisableScan(dwDeviceID);
        iEnableScan = 0;
        iUpdateCfg = 0;
        Trace(2, "funcLQ200Update 6562");
        funcLQ200Update(258);
    }
    if (iEnableScan != 0 && (words.status & kStatusScanEnabled) != 0)
        return 1;
    if (IsRealType({440, 7200}) || function == nullptr)
        return 1;
    Trace(1, "LQ2EnableScan -- 6660");
    if (LQ2EnableScan(dwDeviceID) != 0) {
        iEnableScan = 1;
        return 1;
    }
    iEnableScan = 0;
    return ConvertedDriverError();
}

} // namespace

int funcSetUpCallBack(int eventId, ClientCallBack function) {
    Trace(1, "funcSetUpCallBack(%d,%ld)", eventId, long(reinterpret_cast<intptr_t>(function)));
    const uint64_t id = uint32_t(eventId);
    if (iRealScannerType == 7200 && id == kVBMicrEvent) {
        Trace(0, "PW7200 does not support VBMICR Event");
        return kErrorBadParameterValue;
    }
    switch (Register(id, function)) {
    case Change::Replaced:
    case Change::Removed:
        return 1;
    case Change::Full:
        return -608;
    case Change::Added:
        break;
    }
    if (id == kDebugTextEvent)
        return 1;
    return ArmScanner(function);
}

int CallbacksFor(uint64_t eventId, ClientCallBack (&functions)[kCallbackUsableRows], int (&rows)[kCallbackUsableRows]) {
    std::lock_guard<std::mutex> lock(gCallbackTableMutex);
    int count = 0;
    for (int row = 0; row < kCallbackUsableRows && stImageCallBack[row].function != nullptr; ++row) {
        if (stImageCallBack[row].eventId == eventId) {
            functions[count] = stImageCallBack[row].function;
            rows[count++] = row;
        }
    }
    return count;
}

} // namespace brm
