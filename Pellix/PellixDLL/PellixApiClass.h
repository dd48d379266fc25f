#pragma once
// The object behind the exported functions: one instance per process, created when the library is
// loaded. It is the event manager of the transport driver it owns, owns the core's log and keeps
// what the application's event handlers may ask about the event in progress.

#include "Logging/QdrLogger.h"
#include "PellixAPIInterfaceBase.h"
#include "PellixDLL/PellixAPI.h"
#include "PellixDLL/PellixReturnValues.h"
#include "PellixEventManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CPellixAPIClass : public PellixEventManager {
public:
    CPellixAPIClass();
    ~CPellixAPIClass() override;
    CPellixAPIClass(const CPellixAPIClass&) = delete;
    CPellixAPIClass& operator=(const CPellixAPIClass&) = delete;

    long DLLStartUp();
    void SetupIniFiles();
    // `withdraw`, when given, runs once the shut-down is allowed and before anything is taken down:
    // it keeps other threads' calls out of this object, or answers false when it cannot.
    long DLLShutDown(const std::function<bool()>& withdraw = {});

    // Event delivery to the application.
    long Pellix_SetMsgHandler(PellixMessageHandler callback);
    long DisableEvents(bool hold);
    long SkipDefaultEventHandling(long skip);

    // Transport control and state.
    long StartUp();
    long ShutDown();
    long EnableOptions();
    long PrepareToChangeOptions();
    long StartFeeding(long feedSource, long itemCount);
    long StopFeeding();
    long ClearTrack();
    long SuspendItem();
    long ContinueItem();
    long SetFeedMode(long feedMode);
    long GetFeedMode(long* feedMode);
    long GetState(long* state);
    long GetStateString(char* buffer, long length);
    long GetPreviousState(long* state);
    long GetItemsFed(long* count);
    long GetItemsRequested(long* count);
    long StartCleaningMode(long cleaningMode);
    long CancelCleaningMode();

    // Logging and version.
    long EnableLogging(long enable);
    long WriteLogDebugMessage(char* text);
    long WriteLogErrorMessage(char* text);
    long SaveLogToFile(char* file, long clear);
    long GetVersion(char* buffer, long length);
    long ReturnValueToString(long code, char* buffer, long length);

    // Item data.
    long GetItemFeedSource(long* feedSource);
    long SetTargetLogicalPocket(long pocket);
    long GetTargetLogicalPocket(long* pocket);
    long SetItemID(long itemId);
    long GetItemID(long* itemId);
    long GetMicrText(long index, char* buffer, long length);
    long GetOcrText(long index, char* buffer, long length);
    long SetEncodeText(char* text);
    long GetEncodeText(char* buffer, long length);
    long SetEndorseText(long side, long line, char* text);
    long GetEndorseText(long side, long line, char* buffer, long length);
    long SetFixedEndorseText(long side, long line, char* text);
    long SetStampNumber(long side, long stampNumber, long stampPosition);
    long GetStampNumber(long side, long* number);
    long SetMicrofilmText(char* text);
    long GetMicrofilmText(char* buffer, long length);
    long SetMicrofilmBlipType(long blipType);
    long GetMicrofilmBlipType(long* blipType);
    long GetFinalPhysicalPocket(long* pocket);
    long SetRecoveryDisplayCodeLine(char* text);
    long GetItemState(long* itemState);
    long SetItemReference(long reference);
    long GetItemReference(long* reference);
    long SetEndorsementPosition(long side, long position);
    long RemoveItem();

    // Exceptions.
    long GetHandlingException(long* flag);
    long GetExceptionType(long* exceptionType);
    long GetExceptionDevice(long* exceptionDevice);
    long GetOEMExceptionType(long* oemType);
    long GetOEMExceptionName(char* buffer, long length);

    // Options, information and pass-through.
    long GetTransportInfo(char* section, char* key, char* buffer, long length);
    long GetTransportInfoFileName(char* buffer, long length);
    long SetTransportInfoFileName(char* file);
    long GetGenericOption(char* section, char* key, char* buffer, long length);
    long SetGenericOption(char* section, char* key, char* value);
    long GetGenericOptionFileName(char* buffer, long length);
    long SetGenericOptionFileName(char* file);
    long GetDriverOption(char* section, char* key, char* buffer, long length);
    long SetDriverOption(char* section, char* key, char* value);
    long GetDriverOptionFileName(char* buffer, long length);
    long SetDriverOptionFileName(char* file);
    long GetInfo(const char* section, const char* key, char* buffer, long length);
    long GetTransportID(long* transportId);
    long SetPluginDataDirectory(char* folder);
    long GetPluginDataDirectory(char* buffer, long length);
    long GetPassthroughProperty(char* name, char* buffer, long length);
    long SetPassthroughProperty(char* name, char* value);
    long CallPassthroughMethod(char* method, char* buffer, long length);
    long GetPassThroughEventArgs(char* buffer, long length);

    // Image file sets.
    long SetImageFileSetDirectory(char* folder);
    long GetImageFileSetDirectory(char* buffer, long length);
    long SetImageFileSetHeaderText(char* text);
    long GetImageFileSetHeaderText(char* buffer, long length);
    long SetImageFileSetName(char* name);
    long GetImageFileSetName(char* buffer, long length);
    long SetImageFileSetItemText(char* text);
    long GetImageFileSetItemText(char* buffer, long length);
    long SetImageFileSetItemBinData(char* data, long byteCount);
    long GetImageFileSetItemBinData(char* buffer, long length);

    // Images and image quality.
    long GetImageAddress(long side, long colorType, long* address);
    long GetImageByteCount(long side, long colorType, long* byteCount);
    long GetImageBase64(long side, long colorType, char* buffer, long length);
    long SaveImageToFile(long side, long colorType, char* file);
    long IQASetDocType(char* documentType);
    long IQAAnyTestFailed(long* flag);
    long IQAGetTestResultValue(long side, long colorType, long test, long result, long* value);
    long IQAGetTestFailureCount(long side, long colorType, long test, long* count);
    long IQAGetTestFailureID(long side, long colorType, long test, long failure, long* id);
    long IQAGetTestFailureText(long side, long colorType, long test, long failure, char* buffer, long length);
    long IQAGetTestTime(long side, long colorType, long test, long* time);

    // One record about an ini value read (four arguments) or written (with the code).
    void LogIniFileValue(const std::string& method, const std::string& section, const std::string& key,
                         const std::string& value);
    void LogIniFileValue(const std::string& method, const std::string& section, const std::string& key,
                         const std::string& value, long code);

    // Records an exception caught at the C boundary; the export then answers UnexpectedFailure.
    void LogFailure(const char* exportName, const char* what) noexcept;

    // The 22 On operations: each calls the application's callback.
    void OnTransportNewState(PellixTransportStates newState, PellixTransportStates previousState) override;
    void OnTransportIsDead() override;
    void OnTransportStartingUpState() override;
    void OnTransportChangeOptionsState(PellixTransportStates previousState) override;
    void OnTransportEnablingOptionsState() override;
    void OnTransportReadyToFeedState(PellixTransportStates previousState) override;
    void OnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) override;
    void OnTransportInExceptionState(const ExceptionInfo& exception) override;
    void OnTransportExceptionComplete(const ExceptionInfo& exception) override;
    void OnTransportFeedingState() override;
    void OnTransportShuttingDownState() override;
    void OnTransportShutDownState() override;
    void OnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                   long itemsRequested) override;
    void OnTransportNewItem() override;
    void OnTransportSetItemOutput(long itemId) override;
    void OnTransportItemInPocket(long itemId) override;
    void OnTransportPassThroughEvent(const char* name, const char* arguments, bool* result) override;
    void OnTransportOverrideOptions() override;
    void OnTransportTrackIsClear() override;
    void OnItemIsSuspended(long itemId) override;
    void OnTransportCleaningState() override;
    void OnTransportStartingCleaningState() override;

private:
    long NotStarted();
    // Calls the application's callback; a callback that throws is logged and the delivery goes on.
    void CallApplication(long eventId, unsigned long param);
    void WriteShutDownLog();

    std::unique_ptr<PellixAPIInterfaceBase> m_Driver;
    // Event data and flags: written on the delivering thread, read from any thread.
    std::atomic<PellixTransportStates> m_AnnouncedState{TransportShutDown};
    std::atomic<PellixTransportStates> m_AnnouncedPreviousState{TransportShutDown};
    std::atomic<long> m_ItemsRequested{0};
    std::atomic<long> m_ItemsFed{0};
    std::atomic<bool> m_InSetItemOutputEvent{false};
    std::atomic<int> m_InPassThroughEvent{0}; // pass-through events in progress, on any thread
    std::atomic<bool> m_InNewStateEvent{false};
    std::atomic<bool> m_InShutDownEvent{false};
    std::atomic<bool> m_InFeedingStoppedEvent{false};
    std::atomic<bool> m_HandlingException{false};
    std::atomic<bool> m_SkipDefaultEventHandling{false};
    // Application callbacks in progress, on any thread.
    std::atomic<int> m_HandlersRunning{0};
    // Holds taken through Pellix_DisableEvents and not yet released.
    std::atomic<int32_t> m_ApplicationHolds{0};
    std::mutex m_PassThroughEventArgsMutex;
    std::string m_PassThroughEventArgs;
    std::atomic<bool> m_Started{false};
    QDR::Logging::CoreSharedLogger m_SharedLog;
    QDR::Logging::CoreLogger m_Log;
    std::atomic<PellixMessageHandler> m_MsgHandler{nullptr};
};
