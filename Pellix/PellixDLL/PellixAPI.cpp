// The exported functions of libPellix and the load-time initialiser that creates the API object.
// Every export forwards to the method of the same name; none lets an exception out.

#include "PellixDLL/PellixAPI.h"

#include "PellixDLL/PellixApiClass.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

// The core is linked never to be unloaded: its utility log stays for the process, so that the
// threads still logging while an application ends without shutting down keep a live log.
extern "C" __attribute__((visibility("hidden"))) int QdrUtilityLogKeptUntilExit() { return 1; }

namespace {

// The one API object. A function-local static, so that it exists before the load-time initialiser
// runs whatever the order of static initialisation in the library.
std::atomic<CPellixAPIClass*>& TheDllObject() {
    static std::atomic<CPellixAPIClass*> object{nullptr};
    return object;
}

// Export calls running now on every thread, and those of this thread (nested through the
// application's event handlers). A call is counted before it looks for the API object, so that a
// shut-down that has withdrawn the object and then finds no other call counted deletes it safely.
std::atomic<long> g_CallsRunning{0};
thread_local long t_CallsRunningHere = 0;

class RunningCall {
public:
    RunningCall() noexcept {
        ++t_CallsRunningHere;
        g_CallsRunning.fetch_add(1);
    }
    ~RunningCall() {
        g_CallsRunning.fetch_sub(1);
        --t_CallsRunningHere;
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
};

// How long a shut-down waits for other threads' calls to leave the API object.
constexpr std::chrono::seconds OtherCallsWait{5};

// Serialises making and deleting the API object.
std::mutex& LifeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes the API object out of reach of new calls and waits for the other threads' calls to leave
// it; when they do not within the bound, puts it back and answers false.
bool WithdrawInstance(CPellixAPIClass* api) {
    TheDllObject().store(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + OtherCallsWait;
    while (g_CallsRunning.load() > t_CallsRunningHere) {
        if (std::chrono::steady_clock::now() >= deadline) {
            TheDllObject().store(api);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs one method on the API object: 16 when there is none, 1 when the method throws.
template <class Work> long Forward(const char* exportName, Work&& work) noexcept {
    RunningCall running;
    CPellixAPIClass* api = TheDllObject().load();
    if (api == nullptr)
        return PellixReturn_NotInitialized;
    try {
        return work(*api);
    } catch (const std::exception& error) {
        api->LogFailure(exportName, error.what());
    } catch (...) {
        api->LogFailure(exportName, "unknown exception");
    }
    return PellixReturn_UnexpectedFailure;
}

// Creates and starts the API object; the result of the start is the caller's.
long CreateAndStart() noexcept {
    CPellixAPIClass* api = nullptr;
    try {
        api = new CPellixAPIClass();
    } catch (...) {
        return PellixReturn_UnexpectedFailure;
    }
    TheDllObject().store(api);
    try {
        return api->DLLStartUp();
    } catch (const std::exception& error) {
        api->LogFailure("DLLStartUp", error.what());
    } catch (...) {
        api->LogFailure("DLLStartUp", "unknown exception");
    }
    return PellixReturn_UnexpectedFailure;
}

__attribute__((constructor)) void my_init() {
    CreateAndStart();
}

// Unloading deletes nothing; the library is linked so that it is never unmapped.
__attribute__((destructor)) void my_fini() {}

} // namespace

#define FORWARD(method, ...) Forward(__func__, [&](CPellixAPIClass& api) { return api.method(__VA_ARGS__); })

long Pellix_SetMsgHandler(PellixMessageHandler callback) {
    return FORWARD(Pellix_SetMsgHandler, callback);
}

long Pellix_GetState(long* state) {
    return FORWARD(GetState, state);
}

long Pellix_GetStateString(char* buffer, long length) {
    return FORWARD(GetStateString, buffer, length);
}

long Pellix_DLLStartUp(void) {
    std::lock_guard life(LifeMutex());
    if (TheDllObject().load() != nullptr)
        return PellixReturn_RequestNotAllowedInCurrentState;
    return CreateAndStart();
}

long Pellix_DLLShutDown(void) {
    std::lock_guard life(LifeMutex());
    CPellixAPIClass* instance = TheDllObject().load();
    auto withdraw = [instance] { return WithdrawInstance(instance); };
    long code = FORWARD(DLLShutDown, withdraw);
    if (instance != nullptr && code == PellixReturn_Success) {
        try {
            delete instance;
        } catch (...) {
        }
    }
    return code;
}

long Pellix_StartUp(void) {
    return FORWARD(StartUp);
}

long Pellix_ShutDown(void) {
    return FORWARD(ShutDown);
}

long Pellix_EnableOptions(void) {
    return FORWARD(EnableOptions);
}

long Pellix_StartFeeding(long feedSource, long itemCount) {
    return FORWARD(StartFeeding, feedSource, itemCount);
}

long Pellix_StopFeeding(void) {
    return FORWARD(StopFeeding);
}

long Pellix_ClearTrack(void) {
    return FORWARD(ClearTrack);
}

long Pellix_GetItemFeedSource(long* feedSource) {
    return FORWARD(GetItemFeedSource, feedSource);
}

long Pellix_SetTargetLogicalPocket(long pocket) {
    return FORWARD(SetTargetLogicalPocket, pocket);
}

long Pellix_GetTargetLogicalPocket(long* pocket) {
    return FORWARD(GetTargetLogicalPocket, pocket);
}

long Pellix_SetItemID(long itemId) {
    return FORWARD(SetItemID, itemId);
}

long Pellix_GetItemID(long* itemId) {
    return FORWARD(GetItemID, itemId);
}

long Pellix_GetMicrText(long index, char* buffer, long length) {
    return FORWARD(GetMicrText, index, buffer, length);
}

long Pellix_GetOcrText(long index, char* buffer, long length) {
    return FORWARD(GetOcrText, index, buffer, length);
}

long Pellix_SetEncodeText(char* text) {
    return FORWARD(SetEncodeText, text);
}

long Pellix_GetEncodeText(char* buffer, long length) {
    return FORWARD(GetEncodeText, buffer, length);
}

long Pellix_SetEndorseText(long side, long line, char* text) {
    return FORWARD(SetEndorseText, side, line, text);
}

long Pellix_GetEndorseText(long side, long line, char* buffer, long length) {
    return FORWARD(GetEndorseText, side, line, buffer, length);
}

long Pellix_SetFixedEndorseText(long side, long line, char* text) {
    return FORWARD(SetFixedEndorseText, side, line, text);
}

long Pellix_SetStampNumber(long side, long stampNumber, long stampPosition) {
    return FORWARD(SetStampNumber, side, stampNumber, stampPosition);
}

long Pellix_GetStampNumber(long side, long* number) {
    return FORWARD(GetStampNumber, side, number);
}

long Pellix_SetMicrofilmText(char* text) {
    return FORWARD(SetMicrofilmText, text);
}

long Pellix_GetMicrofilmText(char* buffer, long length) {
    return FORWARD(GetMicrofilmText, buffer, length);
}

long Pellix_SetMicrofilmBlipType(long blipType) {
    return FORWARD(SetMicrofilmBlipType, blipType);
}

long Pellix_GetMicrofilmBlipType(long* blipType) {
    return FORWARD(GetMicrofilmBlipType, blipType);
}

long Pellix_SetImageFileSetDirectory(char* folder) {
    return FORWARD(SetImageFileSetDirectory, folder);
}

long Pellix_GetImageFileSetDirectory(char* buffer, long length) {
    return FORWARD(GetImageFileSetDirectory, buffer, length);
}

long Pellix_SetImageFileSetHeaderText(char* text) {
    return FORWARD(SetImageFileSetHeaderText, text);
}

long Pellix_GetImageFileSetHeaderText(char* buffer, long length) {
    return FORWARD(GetImageFileSetHeaderText, buffer, length);
}

long Pellix_SetImageFileSetName(char* name) {
    return FORWARD(SetImageFileSetName, name);
}

long Pellix_GetImageFileSetName(char* buffer, long length) {
    return FORWARD(GetImageFileSetName, buffer, length);
}

long Pellix_SetImageFileSetItemText(char* text) {
    return FORWARD(SetImageFileSetItemText, text);
}

long Pellix_GetImageFileSetItemText(char* buffer, long length) {
    return FORWARD(GetImageFileSetItemText, buffer, length);
}

long Pellix_GetPassthroughProperty(char* name, char* buffer, long length) {
    return FORWARD(GetPassthroughProperty, name, buffer, length);
}

long Pellix_SetPassthroughProperty(char* name, char* value) {
    return FORWARD(SetPassthroughProperty, name, value);
}

long Pellix_CallPassthroughMethod(char* method, char* buffer, long length) {
    return FORWARD(CallPassthroughMethod, method, buffer, length);
}

long Pellix_WriteLogDebugMessage(char* text) {
    return FORWARD(WriteLogDebugMessage, text);
}

long Pellix_WriteLogErrorMessage(char* text) {
    return FORWARD(WriteLogErrorMessage, text);
}

long Pellix_GetTransportInfo(char* section, char* key, char* buffer, long length) {
    return FORWARD(GetTransportInfo, section, key, buffer, length);
}

long Pellix_SetGenericOptionFileName(char* file) {
    return FORWARD(SetGenericOptionFileName, file);
}

long Pellix_GetGenericOptionFileName(char* buffer, long length) {
    return FORWARD(GetGenericOptionFileName, buffer, length);
}

long Pellix_SetGenericOption(char* section, char* key, char* value) {
    return FORWARD(SetGenericOption, section, key, value);
}

long Pellix_GetGenericOption(char* section, char* key, char* buffer, long length) {
    return FORWARD(GetGenericOption, section, key, buffer, length);
}

long Pellix_GetInfo(const char* section, const char* key, char* buffer, long length) {
    return FORWARD(GetInfo, section, key, buffer, length);
}

long Pellix_SetDriverOption(char* section, char* key, char* value) {
    return FORWARD(SetDriverOption, section, key, value);
}

long Pellix_GetDriverOption(char* section, char* key, char* buffer, long length) {
    return FORWARD(GetDriverOption, section, key, buffer, length);
}

long Pellix_SetDriverOptionFileName(char* file) {
    return FORWARD(SetDriverOptionFileName, file);
}

long Pellix_GetDriverOptionFileName(char* buffer, long length) {
    return FORWARD(GetDriverOptionFileName, buffer, length);
}

long Pellix_SetFeedMode(long feedMode) {
    return FORWARD(SetFeedMode, feedMode);
}

long Pellix_GetFeedMode(long* feedMode) {
    return FORWARD(GetFeedMode, feedMode);
}

long Pellix_SuspendItem(void) {
    return FORWARD(SuspendItem);
}

long Pellix_ContinueItem(void) {
    return FORWARD(ContinueItem);
}

long Pellix_PrepareToChangeOptions(void) {
    return FORWARD(PrepareToChangeOptions);
}

long Pellix_GetFinalPhysicalPocket(long* pocket) {
    return FORWARD(GetFinalPhysicalPocket, pocket);
}

long Pellix_SetRecoveryDisplayCodeLine(char* text) {
    return FORWARD(SetRecoveryDisplayCodeLine, text);
}

long Pellix_GetItemState(long* itemState) {
    return FORWARD(GetItemState, itemState);
}

long Pellix_SetItemReference(long reference) {
    return FORWARD(SetItemReference, reference);
}

long Pellix_GetItemReference(long* reference) {
    return FORWARD(GetItemReference, reference);
}

long Pellix_EnableLogging(long enable) {
    return FORWARD(EnableLogging, enable);
}

long Pellix_GetImageAddress(long side, long colorType, long* address) {
    return FORWARD(GetImageAddress, side, colorType, address);
}

long Pellix_GetImageByteCount(long side, long colorType, long* byteCount) {
    return FORWARD(GetImageByteCount, side, colorType, byteCount);
}

long Pellix_GetHandlingException(long* flag) {
    return FORWARD(GetHandlingException, flag);
}

long Pellix_GetExceptionType(long* exceptionType) {
    return FORWARD(GetExceptionType, exceptionType);
}

long Pellix_GetExceptionDevice(long* exceptionDevice) {
    return FORWARD(GetExceptionDevice, exceptionDevice);
}

long Pellix_GetOEMExceptionType(long* oemType) {
    return FORWARD(GetOEMExceptionType, oemType);
}

long Pellix_GetOEMExceptionName(char* buffer, long length) {
    return FORWARD(GetOEMExceptionName, buffer, length);
}

long Pellix_RemoveItem(void) {
    return FORWARD(RemoveItem);
}

long Pellix_GetTransportID(long* transportId) {
    return FORWARD(GetTransportID, transportId);
}

long Pellix_IQASetDocType(char* documentType) {
    return FORWARD(IQASetDocType, documentType);
}

long Pellix_IQAAnyTestFailed(long* flag) {
    return FORWARD(IQAAnyTestFailed, flag);
}

long Pellix_IQAGetTestResultValue(long side, long colorType, long test, long result, long* value) {
    return FORWARD(IQAGetTestResultValue, side, colorType, test, result, value);
}

long Pellix_IQAGetTestFailureCount(long side, long colorType, long test, long* count) {
    return FORWARD(IQAGetTestFailureCount, side, colorType, test, count);
}

long Pellix_IQAGetTestFailureID(long side, long colorType, long test, long failure, long* id) {
    return FORWARD(IQAGetTestFailureID, side, colorType, test, failure, id);
}

long Pellix_IQAGetTestFailureText(long side, long colorType, long test, long failure, char* buffer,
                                  long length) {
    return FORWARD(IQAGetTestFailureText, side, colorType, test, failure, buffer, length);
}

long Pellix_IQAGetTestTime(long side, long colorType, long test, long* time) {
    return FORWARD(IQAGetTestTime, side, colorType, test, time);
}

long Pellix_GetImageBase64(long side, long colorType, char* buffer, long length) {
    return FORWARD(GetImageBase64, side, colorType, buffer, length);
}

long Pellix_SaveImageToFile(long side, long colorType, char* file) {
    return FORWARD(SaveImageToFile, side, colorType, file);
}

long Pellix_GetVersion(char* buffer, long length) {
    return FORWARD(GetVersion, buffer, length);
}

long Pellix_SetImageFileSetItemBinData(char* data, long byteCount) {
    return FORWARD(SetImageFileSetItemBinData, data, byteCount);
}

long Pellix_GetImageFileSetItemBinData(char* buffer, long length) {
    return FORWARD(GetImageFileSetItemBinData, buffer, length);
}

long Pellix_SetEndorsementPosition(long side, long position) {
    return FORWARD(SetEndorsementPosition, side, position);
}

long Pellix_SetTransportInfoFileName(char* file) {
    return FORWARD(SetTransportInfoFileName, file);
}

long Pellix_GetTransportInfoFileName(char* buffer, long length) {
    return FORWARD(GetTransportInfoFileName, buffer, length);
}

long Pellix_SetPluginDataDirectory(char* folder) {
    return FORWARD(SetPluginDataDirectory, folder);
}

long Pellix_GetPluginDataDirectory(char* buffer, long length) {
    return FORWARD(GetPluginDataDirectory, buffer, length);
}

long Pellix_SaveLogToFile(char* file, long clear) {
    return FORWARD(SaveLogToFile, file, clear);
}

long Pellix_ReturnValueToString(long code, char* buffer, long length) {
    return FORWARD(ReturnValueToString, code, buffer, length);
}

long Pellix_DisableEvents(long hold) {
    return FORWARD(DisableEvents, hold != 0);
}

long Pellix_SkipDefaultEventHandling(long skip) {
    return FORWARD(SkipDefaultEventHandling, skip);
}

long Pellix_GetItemsFed(long* count) {
    return FORWARD(GetItemsFed, count);
}

long Pellix_GetItemsRequested(long* count) {
    return FORWARD(GetItemsRequested, count);
}

long Pellix_GetPreviousState(long* state) {
    return FORWARD(GetPreviousState, state);
}

long Pellix_GetPassThroughEventArgs(char* buffer, long length) {
    return FORWARD(GetPassThroughEventArgs, buffer, length);
}

long Pellix_StartCleaningMode(long cleaningMode) {
    return FORWARD(StartCleaningMode, cleaningMode);
}

long Pellix_CancelCleaningMode(void) {
    return FORWARD(CancelCleaningMode);
}
