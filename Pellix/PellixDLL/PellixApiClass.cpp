#include "PellixDLL/PellixApiClass.h"

#include "IniFile/IniFile.h"
#include "PellixConstantsToString.h"
#include "PellixDriverBase.h"
#include "PellixDLL/PellixPathManager.h"
#include "PellixDLL/TransportDriverFactory.h"
#include "Util/Folders.h"
#include "Util/stdString.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>

using QDR::StringFormat::ptr_obj;
using QDR::StringFormat::str_obj;
using QDR::Util::stdString::charToString;

namespace {

constexpr char NotInitializedRecord[] = "DLL NOT INITIALIZED. Call DLLStartUp before any other Pellix call!";

std::string LoggingIniPath(const std::string& home) {
    return home + "/Quandor/Logging/Pellix/Pellix.ini";
}

// Writes the code into the exit record and hands it back.
template <class Call> long Result(Call& call, long code) {
    call.Return(static_cast<PellixReturnValues>(code));
    return code;
}

long BoolCode(bool accepted, long refusal = PellixReturn_RequestNotAllowedInCurrentState) {
    return accepted ? long(PellixReturn_Success) : refusal;
}

std::string OrNullText(const char* text) {
    return text ? text : "(null)";
}

// A number that the interface passes unconverted into a 32-bit enumeration: a value outside the
// 32-bit range becomes -1, which no enumeration accepts, rather than being cut to its low bits.
template <class E> E Unconverted(long value) {
    return static_cast<E>(value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value)
                                                                   : int32_t(-1));
}

uint64_t UpperLower(int32_t upper, int32_t lower) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(upper)) << 32) | static_cast<uint32_t>(lower);
}

// Application callbacks in progress on this thread, whatever instance made them.
thread_local int t_HandlersOnThisThread = 0;
// Pass-through events being delivered on this thread.
thread_local int t_PassThroughEventsOnThisThread = 0;

// Sets a flag for the duration of one application callback.
class FlagScope {
public:
    explicit FlagScope(std::atomic<bool>* flag) : m_Flag(flag) {
        if (m_Flag)
            *m_Flag = true;
    }
    ~FlagScope() {
        if (m_Flag)
            *m_Flag = false;
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::atomic<bool>* m_Flag;
};

} // namespace

// The method frame: the started check, then the entry record of the enclosing method.
#define API_FRAME(...)                                                                                       \
    if (!m_Started)                                                                                          \
        return NotStarted();                                                                                 \
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log __VA_OPT__(, ) __VA_ARGS__)

// A null out-parameter is never written through.
#define API_CHECK_OUT(out)                                                                                   \
    if ((out) == nullptr)                                                                                    \
    return Result(call, PellixReturn_TargetMemoryIsNotWritable)

#define API_METHOD_NAME QDR::StringFormat::CutFunctionName(__PRETTY_FUNCTION__)

// ---------------------------------------------------------------------------------------------
// Life cycle

CPellixAPIClass::CPellixAPIClass() {
    PellixLoggingSettings settings;
    try {
        settings = PellixLoggingSettings::Read();
    } catch (...) {
        // The defaults stand; the constructor cannot fail.
    }
    const char* name = settings.name.c_str();
    auto count = static_cast<uint32_t>(settings.numberOfRecords);
    auto length = static_cast<uint32_t>(settings.lengthOfRecord);
    m_SharedLog.OpenGlobalOrLocal(name, count, length);
    if (settings.autoLogToDiskEnabled)
        m_SharedLog.m_MemoryLogger.SetLoggingToDisk(settings.autoLogToDiskPath.c_str(), "Pellix");
    else
        m_SharedLog.m_MemoryLogger.DisableLoggingToDisk();
    m_Log.m_SharedLogger = &m_SharedLog;
}

CPellixAPIClass::~CPellixAPIClass() {
    // The driver points into this object (log, event manager): it goes first.
    m_Driver.reset();
}

long CPellixAPIClass::NotStarted() {
    m_Log.Log(NotInitializedRecord);
    return PellixReturn_NotInitialized;
}

long CPellixAPIClass::DLLStartUp() {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log);
    m_Driver.reset();
    if (CreateTransportDriver != nullptr)
        m_Driver.reset(CreateTransportDriver());
    if (!m_Driver)
        return Result(call, PellixReturn_UnexpectedFailure);
    m_Driver->UseLog(&m_Log);
    m_Driver->SetTransportEventManager(this);
    SetupIniFiles();
    if (!m_Driver->Initialize())
        return Result(call, PellixReturn_UnexpectedFailure);
    m_Started = true;
    return Result(call, PellixReturn_Success);
}

void CPellixAPIClass::SetupIniFiles() {
    QDR_CALL_LOGGER(call, m_Log);
    std::string folder = PellixPathManager::GetPellixDataPath();
    m_Driver->SetSorterInfoFile(PellixPathManager::JoinPath(folder, "TransportInfo.ini"));
    m_Driver->SetGenericOptionFileName(PellixPathManager::JoinPath(folder, "GenericOptions.ini"));
    m_Driver->SetDriverOptionFileName(PellixPathManager::JoinPath(folder, "DriverOptions.ini"));
    m_Driver->ResetIniFileSetByAppFlags();
}

long CPellixAPIClass::DLLShutDown(const std::function<bool()>& withdraw) {
    API_FRAME();
    if (m_Driver->GetTransportState() != TransportShutDown)
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    // Inside any handler the delivery that called it, and the driver under it, are still on this
    // thread's stack.
    if (m_InNewStateEvent || m_InShutDownEvent || t_HandlersOnThisThread > 0)
        return Result(call, PellixReturn_RequestNotAllowedInEvent);
    // The driver's thread may still be delivering the end of a shut-down it ran itself, or about
    // to: its state reads ShutDown before the closing events go out. Their handlers call into this
    // object, so nothing is taken down under them.
    const auto* driver = dynamic_cast<const PellixDriverBase*>(m_Driver.get());
    if ((driver != nullptr && driver->StateChangeUnderWay()) || m_HandlersRunning.load() > 0 ||
        !WaitForDeliveryOnOtherThread(std::chrono::milliseconds(0))) {
        m_Log.Log("ERROR: DLLShutDown()", "Events are being delivered on another thread.");
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    }
    if (withdraw && !withdraw()) {
        m_Log.Log("ERROR: DLLShutDown()", "Calls are running on another thread.");
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    }
    m_Driver.reset();
    m_Started = false;
    return Result(call, PellixReturn_Success);
}

void CPellixAPIClass::LogFailure(const char* exportName, const char* what) noexcept {
    m_Log.Log("ERROR: ", str_obj(exportName), " failed: ", str_obj(what));
}

// ---------------------------------------------------------------------------------------------
// Event delivery

void CPellixAPIClass::CallApplication(long eventId, unsigned long param) {
    PellixMessageHandler handler = m_MsgHandler.load();
    if (handler == nullptr)
        return;
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::CoreToApp, eventId);
#endif
    struct Running {
        std::atomic<int>& count;
        explicit Running(std::atomic<int>& c) : count(c) {
            ++count;
            ++t_HandlersOnThisThread;
        }
        ~Running() {
            --t_HandlersOnThisThread;
            --count;
        }
    } running(m_HandlersRunning);
    try {
        handler(eventId, param);
    } catch (const std::exception& error) {
        m_Log.Log("ERROR: The application's event handler threw an exception for event ", eventId, ": ",
                  str_obj(error.what()));
    } catch (...) {
        m_Log.Log("ERROR: The application's event handler threw an exception for event ", eventId, ".");
    }
}

void CPellixAPIClass::OnTransportNewState(PellixTransportStates newState,
                                          PellixTransportStates previousState) {
    m_AnnouncedState = newState;
    m_AnnouncedPreviousState = previousState;
    QDR_CALL_LOGGER(call, m_Log, newState, previousState);
    FlagScope flag(&m_InNewStateEvent);
    CallApplication(0, UpperLower(newState, previousState));
}

void CPellixAPIClass::OnTransportIsDead() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(1, 0);
}

void CPellixAPIClass::OnTransportStartingUpState() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(2, 0);
}

void CPellixAPIClass::OnTransportChangeOptionsState(PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, previousState);
    CallApplication(3, static_cast<unsigned long>(static_cast<long>(previousState)));
}

void CPellixAPIClass::OnTransportEnablingOptionsState() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(4, 0);
}

void CPellixAPIClass::OnTransportReadyToFeedState(PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, previousState);
    CallApplication(5, static_cast<unsigned long>(static_cast<long>(previousState)));
}

void CPellixAPIClass::OnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) {
    PellixSides loggedSide = side == TransportFront ? TransportFront : TransportRear;
    QDR_CALL_LOGGER(call, m_Log, loggedSide, mode);
    CallApplication(19, UpperLower(side, mode));
}

void CPellixAPIClass::OnTransportInExceptionState(const ExceptionInfo& exception) {
    m_HandlingException = true;
    QDR_CALL_LOGGER(call, m_Log, exception.Key());
    CallApplication(6, 0);
}

void CPellixAPIClass::OnTransportExceptionComplete(const ExceptionInfo& exception) {
    m_HandlingException = false;
    QDR_CALL_LOGGER(call, m_Log, exception.Key());
    CallApplication(7, 0);
}

void CPellixAPIClass::OnTransportFeedingState() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(8, 0);
}

void CPellixAPIClass::OnTransportShuttingDownState() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(9, 0);
}

void CPellixAPIClass::OnTransportShutDownState() {
    // An exception cut short (the device went away before its end) is over with the transport.
    m_HandlingException = false;
    QDR_CALL_LOGGER(call, m_Log);
    FlagScope flag(&m_InShutDownEvent);
    CallApplication(10, 0);
}

void CPellixAPIClass::OnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                long itemsRequested) {
    m_ItemsFed = itemsFed;
    m_ItemsRequested = itemsRequested;
    QDR_CALL_LOGGER(call, m_Log, reason, itemsFed, itemsRequested);
    FlagScope flag(&m_InFeedingStoppedEvent);
    CallApplication(11, static_cast<unsigned long>(static_cast<long>(reason)));
}

void CPellixAPIClass::OnTransportNewItem() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(12, 0);
}

void CPellixAPIClass::OnTransportSetItemOutput(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    FlagScope flag(&m_InSetItemOutputEvent);
    CallApplication(13, static_cast<unsigned long>(itemId));
}

void CPellixAPIClass::OnTransportItemInPocket(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    CallApplication(14, static_cast<unsigned long>(itemId));
}

void CPellixAPIClass::OnTransportPassThroughEvent(const char* name, const char* arguments, bool* result) {
    // An event may come while the application handles another on the same thread (from a call it
    // makes there): the other's arguments and decision are its own again when this one ends.
    const bool nested = t_PassThroughEventsOnThisThread > 0;
    std::string outerArguments;
    {
        std::lock_guard lock(m_PassThroughEventArgsMutex);
        outerArguments = std::exchange(m_PassThroughEventArgs, charToString(arguments));
    }
    const bool outerSkip = m_SkipDefaultEventHandling.exchange(false);
    QDR_CALL_LOGGER(call, m_Log, str_obj(name), str_obj(arguments));
    ++m_InPassThroughEvent;
    ++t_PassThroughEventsOnThisThread;
    CallApplication(15, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(name)));
    --t_PassThroughEventsOnThisThread;
    --m_InPassThroughEvent;
    if (result)
        *result = m_SkipDefaultEventHandling;
    if (nested) {
        {
            std::lock_guard lock(m_PassThroughEventArgsMutex);
            m_PassThroughEventArgs = std::move(outerArguments);
        }
        m_SkipDefaultEventHandling = outerSkip;
    }
}

void CPellixAPIClass::OnTransportOverrideOptions() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(16, 0);
}

void CPellixAPIClass::OnTransportTrackIsClear() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(17, 0);
}

void CPellixAPIClass::OnItemIsSuspended(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    CallApplication(18, static_cast<unsigned long>(itemId));
}

void CPellixAPIClass::OnTransportCleaningState() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(20, 0);
}

void CPellixAPIClass::OnTransportStartingCleaningState() {
    QDR_CALL_LOGGER(call, m_Log);
    CallApplication(21, 0);
}

long CPellixAPIClass::Pellix_SetMsgHandler(PellixMessageHandler callback) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, ptr_obj(reinterpret_cast<const void*>(callback)));
    m_MsgHandler = callback;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::DisableEvents(bool hold) {
    API_FRAME(hold);
    // The application's own holds, counted apart from the driver's: a release counts before the
    // events it lets go reach the application, whose handlers may then shut down.
    if (hold) {
        ++m_ApplicationHolds;
    } else {
        int32_t holds = m_ApplicationHolds.load();
        while (holds > 0 && !m_ApplicationHolds.compare_exchange_weak(holds, holds - 1)) {
        }
    }
    m_Driver->DisableEvents(hold);
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::SkipDefaultEventHandling(long skip) {
    API_FRAME(skip);
    if (!m_InPassThroughEvent) {
        m_Log.Log("Not in PassThroughEvent.");
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    }
    m_SkipDefaultEventHandling = skip != 0;
    return Result(call, PellixReturn_Success);
}

// ---------------------------------------------------------------------------------------------
// Transport control and state

long CPellixAPIClass::StartUp() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->StartUp()));
}

long CPellixAPIClass::ShutDown() {
    API_FRAME();
    // The shut-down runs when its ShuttingDown event is delivered. While the application holds
    // events nothing delivers it: the transport would stay in ShuttingDown, so it is not asked.
    if (m_ApplicationHolds.load() > 0) {
        m_Log.Log("ERROR: ShutDown()", "Events are held by the application.");
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    }
    if (!m_Driver->ShutDown())
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    WriteShutDownLog();
    return Result(call, PellixReturn_Success);
}

void CPellixAPIClass::WriteShutDownLog() {
    if (!m_SharedLog.m_MemoryLogger.LoggingToDiskEnabled())
        return;
    std::string home = PellixPathManager::GetGenericDataPath();
    // Unlike the constructor's default, this one lies below ".Quandor".
    std::string folder = PellixPathManager::JoinPath(home, ".Quandor/Logging/Logs");
    try {
        QDR::IniFile::IniFile ini(LoggingIniPath(home));
        folder = ini.GetString("Logging", "AutoLogToDiskPath", folder);
    } catch (...) {
    }
    int64_t now = QDR::StringFormat::NowMicroseconds();
    std::string name = "Pellix-" + QDR::StringFormat::GetNumericDateStamp(now) + "-" +
                       QDR::StringFormat::GetNumericTimeStamp(now) + "-ShutDown.log";
    QDR::CreateOwnerOnlyFolders(folder);
    m_SharedLog.m_MemoryLogger.WriteCurrentLogDataToFile(PellixPathManager::JoinPath(folder, name).c_str());
}

long CPellixAPIClass::EnableOptions() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->EnableOptions()));
}

long CPellixAPIClass::PrepareToChangeOptions() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->PrepareToChangeOptions()));
}

long CPellixAPIClass::StartFeeding(long feedSource, long itemCount) {
    if (!m_Started)
        return NotStarted();
    PellixFeedSources source = m_Driver->LongToPellixFeedSource(feedSource);
    auto call = itemCount == 0
                    ? m_Log.GetCallLoggerWithReturn(__PRETTY_FUNCTION__, source, "FeedContinuously")
                    : m_Log.GetCallLoggerWithReturn(__PRETTY_FUNCTION__, source, itemCount);
    return Result(call, BoolCode(m_Driver->StartFeeding(source, itemCount)));
}

long CPellixAPIClass::StopFeeding() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->StopFeeding()));
}

long CPellixAPIClass::ClearTrack() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->ClearTrack()));
}

long CPellixAPIClass::SuspendItem() {
    API_FRAME();
    if (!m_InSetItemOutputEvent)
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    return Result(call, BoolCode(m_Driver->SuspendItem()));
}

long CPellixAPIClass::ContinueItem() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->ContinueItem()));
}

long CPellixAPIClass::SetFeedMode(long feedMode) {
    API_FRAME(Unconverted<PellixFeedModes>(feedMode));
    // Only the two feed modes exist; anything else would be stored and answered back unchecked.
    if (feedMode != TransportFeedModeNormal && feedMode != TransportFeedModeReadAndKey)
        return Result(call, PellixReturn_RequestOutOfRange);
    return Result(call, m_Driver->SetFeedModeEx(static_cast<PellixFeedModes>(feedMode)));
}

long CPellixAPIClass::GetFeedMode(long* feedMode) {
    API_FRAME();
    API_CHECK_OUT(feedMode);
    PellixFeedModes mode = m_Driver->GetFeedMode();
    m_Log.Log("FeedMode = ", mode);
    *feedMode = mode;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetState(long* state) {
    API_FRAME();
    API_CHECK_OUT(state);
    *state = m_Driver->GetTransportState();
    m_Log.Log("TransportState = ", m_AnnouncedState.load());
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetStateString(char* buffer, long length) {
    API_FRAME();
    return Result(call,
                  CopyStrToRetBuffer(PellixConstantsToString::TransportStateToString(m_AnnouncedState.load()),
                                     buffer, length));
}

long CPellixAPIClass::GetPreviousState(long* state) {
    API_FRAME();
    API_CHECK_OUT(state);
    PellixTransportStates previous = m_AnnouncedPreviousState.load();
    *state = previous;
    m_Log.Log("PreviousState = ", previous);
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetItemsFed(long* count) {
    API_FRAME();
    API_CHECK_OUT(count);
    if (!m_InFeedingStoppedEvent) {
        m_Log.Log("Not in FeedingStopped Event.");
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    }
    *count = m_ItemsFed;
    m_Log.Log("Fed ", *count, "items.");
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetItemsRequested(long* count) {
    API_FRAME();
    API_CHECK_OUT(count);
    if (!m_InFeedingStoppedEvent) {
        m_Log.Log("Not in FeedingStopped Event.");
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    }
    *count = m_ItemsRequested;
    m_Log.Log("Requested ", *count, "items.");
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::StartCleaningMode(long cleaningMode) {
    auto mode = Unconverted<PellixCleaningModes>(cleaningMode);
    API_FRAME(mode);
    return Result(call, BoolCode(m_Driver->StartCleaningMode(mode)));
}

long CPellixAPIClass::CancelCleaningMode() {
    API_FRAME();
    return Result(call, BoolCode(m_Driver->CancelCleaningMode()));
}

// ---------------------------------------------------------------------------------------------
// Logging and version

long CPellixAPIClass::EnableLogging(long enable) {
    API_FRAME(std::string(enable ? "TRUE" : "FALSE"));
    m_SharedLog.m_MemoryLogger.m_LoggingEnabled = enable != 0;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::WriteLogDebugMessage(char* text) {
    if (!m_Started)
        return NotStarted();
    m_Log.Log("APP DEBUG: ", str_obj(text));
    return PellixReturn_Success;
}

long CPellixAPIClass::WriteLogErrorMessage(char* text) {
    if (!m_Started)
        return NotStarted();
    m_Log.Log("APP ERROR: ", str_obj(text));
    return PellixReturn_Success;
}

long CPellixAPIClass::SaveLogToFile(char* file, long clear) {
    API_FRAME(str_obj(file), clear != 0);
    return Result(call, m_Driver->SaveLogToFileEx(charToString(file).c_str(), clear != 0));
}

long CPellixAPIClass::GetVersion(char* buffer, long length) {
    API_FRAME();
    return Result(call, CopyStrToRetBuffer(m_Driver->GetVersion(), buffer, length));
}

long CPellixAPIClass::ReturnValueToString(long code, char* buffer, long length) {
    auto value = static_cast<int32_t>(static_cast<uint32_t>(code));
    const char* name = PellixReturnValueName(value);
    return CopyStrToRetBuffer(name ? std::string(name) : "Unknown value : " + std::to_string(value), buffer,
                              length);
}

// ---------------------------------------------------------------------------------------------
// Item data

long CPellixAPIClass::GetItemFeedSource(long* feedSource) {
    API_FRAME();
    API_CHECK_OUT(feedSource);
    long value = m_Driver->GetItemFeedSource();
    m_Log.Log("FeedSource = ", value);
    *feedSource = value;
    return Result(call, value == -1 ? PellixReturn_NoCurrentItem : PellixReturn_Success);
}

long CPellixAPIClass::SetTargetLogicalPocket(long pocket) {
    API_FRAME(pocket);
    return Result(call, m_Driver->SetTargetLogicalPocketEx(pocket));
}

long CPellixAPIClass::GetTargetLogicalPocket(long* pocket) {
    API_FRAME();
    API_CHECK_OUT(pocket);
    long value = m_Driver->GetTargetLogicalPocket();
    if (value != 0)
        m_Log.Log("TargetLogicalPocket = ", value);
    *pocket = value;
    return Result(call, value == 0 ? PellixReturn_NoCurrentItem : PellixReturn_Success);
}

long CPellixAPIClass::SetItemID(long itemId) {
    API_FRAME(itemId);
    return Result(call, m_Driver->SetItemIDEx(itemId));
}

long CPellixAPIClass::GetItemID(long* itemId) {
    API_FRAME();
    API_CHECK_OUT(itemId);
    long value = m_Driver->GetItemID();
    if (value != 0)
        m_Log.Log("ItemID = ", value);
    *itemId = value;
    return Result(call, value == 0 ? PellixReturn_NoCurrentItem : PellixReturn_Success);
}

long CPellixAPIClass::GetMicrText(long index, char* buffer, long length) {
    API_FRAME(index);
    std::string text;
    long code = m_Driver->GetMicrTextEx(index, text);
    m_Log.Log("Micr = \"", text, "\"");
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::GetOcrText(long index, char* buffer, long length) {
    API_FRAME(index);
    std::string text;
    long code = m_Driver->GetOcrTextEx(index, text);
    m_Log.Log("Ocr = \"", text, "\"");
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SetEncodeText(char* text) {
    API_FRAME(str_obj(text));
    return Result(call, m_Driver->SetEncodeTextEx(charToString(text).c_str()));
}

long CPellixAPIClass::GetEncodeText(char* buffer, long length) {
    API_FRAME();
    std::string text;
    long code = m_Driver->GetEncodeTextEx(text);
    m_Log.Log("EncodeText = \"", text, "\"");
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SetEndorseText(long side, long line, char* text) {
    if (!m_Started)
        return NotStarted();
    PellixSides converted = m_Driver->LongToPellixSide(side);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, converted, line, str_obj(text));
    return Result(call, m_Driver->SetEndorseTextEx(converted, line, charToString(text).c_str()));
}

long CPellixAPIClass::GetEndorseText(long side, long line, char* buffer, long length) {
    if (!m_Started)
        return NotStarted();
    PellixSides converted = m_Driver->LongToPellixSide(side);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, converted, line);
    std::string text;
    long code = m_Driver->GetEndorseTextEx(converted, line, text);
    m_Log.Log("EndorseText = \"", text, "\"");
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SetFixedEndorseText(long side, long line, char* text) {
    if (!m_Started)
        return NotStarted();
    PellixSides converted = m_Driver->LongToPellixSide(side);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, converted, line, str_obj(text));
    return Result(call, m_Driver->SetFixedEndorseTextEx(converted, line, charToString(text).c_str()));
}

long CPellixAPIClass::SetStampNumber(long side, long stampNumber, long stampPosition) {
    if (!m_Started)
        return NotStarted();
    PellixSides converted = m_Driver->LongToPellixSide(side);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, converted, stampNumber, stampPosition);
    return Result(call, m_Driver->SetStampNumberEx(converted, stampNumber, stampPosition));
}

long CPellixAPIClass::GetStampNumber(long side, long* number) {
    if (!m_Started)
        return NotStarted();
    PellixSides converted = m_Driver->LongToPellixSide(side);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, converted);
    API_CHECK_OUT(number);
    long value = m_Driver->GetStampNumber(converted);
    *number = value;
    return Result(call, value == 0 ? PellixReturn_NoCurrentItem : PellixReturn_Success);
}

long CPellixAPIClass::SetMicrofilmText(char* text) {
    API_FRAME(str_obj(text));
    return Result(call, m_Driver->SetMicrofilmTextEx(charToString(text).c_str()));
}

long CPellixAPIClass::GetMicrofilmText(char* buffer, long length) {
    API_FRAME();
    std::string text;
    long code = m_Driver->GetMicrofilmTextEx(text);
    m_Log.Log("MicrofilmText = \"", text, "\"");
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SetMicrofilmBlipType(long blipType) {
    if (!m_Started)
        return NotStarted();
    PellixBlipTypes converted = m_Driver->LongToPellixBlipType(blipType);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, converted);
    return Result(call, m_Driver->SetMicrofilmBlipTypeEx(converted));
}

long CPellixAPIClass::GetMicrofilmBlipType(long* blipType) {
    API_FRAME();
    API_CHECK_OUT(blipType);
    PellixBlipTypes value = m_Driver->GetMicrofilmBlipType();
    m_Log.Log("BlipType = ", value);
    *blipType = value;
    return Result(call, value == TransportNoBlip ? PellixReturn_NoCurrentItem : PellixReturn_Success);
}

long CPellixAPIClass::GetFinalPhysicalPocket(long* pocket) {
    API_FRAME();
    API_CHECK_OUT(pocket);
    long value = 0;
    long code = m_Driver->GetFinalPhysicalPocketEx(&value);
    m_Log.Log("FinalPhysicalPocket = ", value);
    *pocket = value;
    return Result(call, code);
}

long CPellixAPIClass::SetRecoveryDisplayCodeLine(char* text) {
    API_FRAME(str_obj(text));
    return Result(call, BoolCode(m_Driver->SetRecoveryDisplayCodeLine(charToString(text).c_str())));
}

long CPellixAPIClass::GetItemState(long* itemState) {
    API_FRAME();
    API_CHECK_OUT(itemState);
    PellixItemStates value = m_Driver->GetItemState();
    m_Log.Log("Item State = ", value);
    *itemState = value;
    return Result(call, value == 0 ? PellixReturn_RequestNotAllowedInCurrentState : PellixReturn_Success);
}

long CPellixAPIClass::SetItemReference(long reference) {
    API_FRAME(reference);
    return Result(call, BoolCode(m_Driver->SetItemReference(reference), PellixReturn_NoCurrentItem));
}

long CPellixAPIClass::GetItemReference(long* reference) {
    API_FRAME();
    API_CHECK_OUT(reference);
    long value = 0;
    long code = m_Driver->GetItemReferenceEx(&value);
    m_Log.Log("ItemReference = ", value);
    *reference = value;
    return Result(call, code);
}

long CPellixAPIClass::SetEndorsementPosition(long side, long position) {
    auto unconverted = Unconverted<PellixSides>(side);
    API_FRAME(unconverted, position);
    return Result(call, m_Driver->SetEndorsementPositionEx(unconverted, position));
}

long CPellixAPIClass::RemoveItem() {
    API_FRAME();
    return Result(call, m_Driver->RemoveItemEx());
}

// ---------------------------------------------------------------------------------------------
// Exceptions: the driver's last exception, while one is being handled.

long CPellixAPIClass::GetHandlingException(long* flag) {
    API_FRAME();
    API_CHECK_OUT(flag);
    bool handling = m_HandlingException;
    m_Log.Log("HandlingException = ", handling);
    *flag = handling ? 1 : 0;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetExceptionType(long* exceptionType) {
    API_FRAME();
    API_CHECK_OUT(exceptionType);
    PellixExceptionTypes value = m_HandlingException ? m_Driver->LastExceptionType() : TransportExceptionNone;
    m_Log.Log("ExceptionType = ", value);
    *exceptionType = value;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetExceptionDevice(long* exceptionDevice) {
    API_FRAME();
    API_CHECK_OUT(exceptionDevice);
    PellixExceptionDevices value =
        m_HandlingException ? m_Driver->LastExceptionDevice() : TransportExceptionDeviceNone;
    m_Log.Log("ExceptionDevice = ", value);
    *exceptionDevice = value;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetOEMExceptionType(long* oemType) {
    API_FRAME();
    API_CHECK_OUT(oemType);
    // The device maker's number reaches the application as its low 32 bits, sign-extended.
    long value =
        m_HandlingException
            ? static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(m_Driver->LastOEMExceptionType())))
            : 0;
    m_Log.Log("OEMExceptionType = ", value);
    *oemType = value;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetOEMExceptionName(char* buffer, long length) {
    API_FRAME();
    std::string name = m_HandlingException ? m_Driver->LastOEMExceptionName() : std::string();
    m_Log.Log("OEMExceptionName = ", name);
    return Result(call, CopyStrToRetBuffer(name, buffer, length));
}

// ---------------------------------------------------------------------------------------------
// Options, information and pass-through

void CPellixAPIClass::LogIniFileValue(const std::string& method, const std::string& section,
                                      const std::string& key, const std::string& value) {
    m_Log.Log(method, "[", section, "] ", key, " = \"", value, "\"");
}

void CPellixAPIClass::LogIniFileValue(const std::string& method, const std::string& section,
                                      const std::string& key, const std::string& value, long code) {
    m_Log.Log(method, "[", section, "] ", key, " = \"", value, "\" ", static_cast<PellixReturnValues>(code));
}

long CPellixAPIClass::GetTransportInfo(char* section, char* key, char* buffer, long length) {
    API_FRAME(str_obj(section), str_obj(key));
    std::string value = m_Driver->GetTransportInfo(charToString(section).c_str(), charToString(key).c_str());
    LogIniFileValue(API_METHOD_NAME, charToString(section), charToString(key), value);
    return Result(call, CopyStrToRetBuffer(value, buffer, length));
}

long CPellixAPIClass::GetTransportInfoFileName(char* buffer, long length) {
    API_FRAME();
    std::string path = m_Driver->GetTransportInfoFileName();
    m_Log.Log("TransportInforFileName = ", path);
    return Result(call, CopyStrToRetBuffer(path, buffer, length));
}

long CPellixAPIClass::SetTransportInfoFileName(char* file) {
    API_FRAME(str_obj(file));
    return Result(call, BoolCode(m_Driver->SetTransportInfoFileName(charToString(file).c_str())));
}

long CPellixAPIClass::GetGenericOption(char* section, char* key, char* buffer, long length) {
    API_FRAME(str_obj(section), str_obj(key));
    std::string value = m_Driver->GetGenericOption(charToString(section).c_str(), charToString(key).c_str());
    LogIniFileValue(API_METHOD_NAME, OrNullText(section), OrNullText(key), value);
    return Result(call, CopyStrToRetBuffer(value, buffer, length));
}

long CPellixAPIClass::SetGenericOption(char* section, char* key, char* value) {
    API_FRAME(str_obj(section), str_obj(key), str_obj(value));
    long code = BoolCode(m_Driver->SetGenericOption(charToString(section).c_str(), charToString(key).c_str(),
                                                    charToString(value).c_str()),
                         PellixReturn_ErrorWritingToFile);
    LogIniFileValue(API_METHOD_NAME, charToString(section), charToString(key), charToString(value), code);
    return Result(call, code);
}

long CPellixAPIClass::GetGenericOptionFileName(char* buffer, long length) {
    API_FRAME();
    std::string path = m_Driver->GetGenericOptionFileName();
    m_Log.Log(path);
    return Result(call, CopyStrToRetBuffer(path, buffer, length));
}

long CPellixAPIClass::SetGenericOptionFileName(char* file) {
    API_FRAME(str_obj(file));
    m_Driver->SetGenericOptionFileName(charToString(file));
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetDriverOption(char* section, char* key, char* buffer, long length) {
    API_FRAME(str_obj(section), str_obj(key));
    std::string value = m_Driver->GetDriverOption(charToString(section).c_str(), charToString(key).c_str());
    LogIniFileValue(API_METHOD_NAME, OrNullText(section), OrNullText(key), value);
    return Result(call, CopyStrToRetBuffer(value, buffer, length));
}

long CPellixAPIClass::SetDriverOption(char* section, char* key, char* value) {
    API_FRAME(str_obj(section), str_obj(key), str_obj(value));
    long code = BoolCode(m_Driver->SetDriverOption(charToString(section).c_str(), charToString(key).c_str(),
                                                   charToString(value).c_str()),
                         PellixReturn_ErrorWritingToFile);
    LogIniFileValue(API_METHOD_NAME, OrNullText(section), OrNullText(key), OrNullText(value), code);
    return Result(call, code);
}

long CPellixAPIClass::GetDriverOptionFileName(char* buffer, long length) {
    API_FRAME();
    std::string path = m_Driver->GetDriverOptionFileName();
    m_Log.Log(path);
    return Result(call, CopyStrToRetBuffer(path, buffer, length));
}

long CPellixAPIClass::SetDriverOptionFileName(char* file) {
    API_FRAME(str_obj(file));
    m_Driver->SetDriverOptionFileName(charToString(file));
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::GetInfo(const char* section, const char* key, char* buffer, long length) {
    API_FRAME(str_obj(section), str_obj(key));
    std::string value = m_Driver->GetInfo(charToString(section).c_str(), charToString(key).c_str());
    m_Log.Log("[", str_obj(section), "] ", str_obj(key), " = \"", value, "\"");
    return Result(call, CopyStrToRetBuffer(value, buffer, length));
}

long CPellixAPIClass::GetTransportID(long* transportId) {
    API_FRAME();
    API_CHECK_OUT(transportId);
    long value = m_Driver->GetTransportID();
    m_Log.Log("TransportID = ", value);
    *transportId = value;
    return Result(call, PellixReturn_Success);
}

long CPellixAPIClass::SetPluginDataDirectory(char* folder) {
    API_FRAME(str_obj(folder));
    return Result(call, BoolCode(m_Driver->SetApplicationSpecifiedDataDirectory(charToString(folder)),
                                 PellixReturn_TextTooLong));
}

long CPellixAPIClass::GetPluginDataDirectory(char* buffer, long length) {
    API_FRAME();
    std::string folder = m_Driver->GetApplicationSpecifiedDataDirectory();
    m_Log.Log("PluginDataDirectory = ", folder);
    return Result(call, CopyStrToRetBuffer(folder, buffer, length));
}

long CPellixAPIClass::GetPassthroughProperty(char* name, char* buffer, long length) {
    API_FRAME(str_obj(name));
    std::string value = m_Driver->GetPassthroughProperty(charToString(name));
    m_Log.Log("PassthroughProperty = \"", value, "\"");
    return Result(call, CopyStrToRetBuffer(value, buffer, length));
}

long CPellixAPIClass::SetPassthroughProperty(char* name, char* value) {
    API_FRAME(str_obj(name), str_obj(value));
    return Result(call, BoolCode(m_Driver->SetPassthroughProperty(charToString(name), charToString(value)),
                                 PellixReturn_UnableToSetProperty));
}

long CPellixAPIClass::CallPassthroughMethod(char* method, char* buffer, long length) {
    // No entry or exit record: a call text never reaches the core log through this export.
    if (!m_Started)
        return NotStarted();
    bool unsupported = false;
    return CopyStrToRetBuffer(m_Driver->CallPassthroughMethod(charToString(method), &unsupported), buffer,
                              length);
}

long CPellixAPIClass::GetPassThroughEventArgs(char* buffer, long length) {
    API_FRAME();
    if (!m_InPassThroughEvent)
        return Result(call, PellixReturn_RequestNotAllowedInCurrentState);
    std::string arguments;
    {
        std::lock_guard lock(m_PassThroughEventArgsMutex);
        arguments = m_PassThroughEventArgs;
    }
    return Result(call, CopyStrToRetBuffer(arguments, buffer, length));
}

// ---------------------------------------------------------------------------------------------
// Image file sets

long CPellixAPIClass::SetImageFileSetDirectory(char* folder) {
    API_FRAME(str_obj(folder));
    return Result(call, BoolCode(m_Driver->SetImageFileSetDirectory(charToString(folder).c_str()),
                                 PellixReturn_TextTooLong));
}

long CPellixAPIClass::GetImageFileSetDirectory(char* buffer, long length) {
    API_FRAME();
    std::string folder = m_Driver->GetImageFileSetDirectory();
    m_Log.Log("ImageFileSetDirectory = \"", folder, "\"");
    return Result(call, CopyStrToRetBuffer(folder, buffer, length));
}

long CPellixAPIClass::SetImageFileSetHeaderText(char* text) {
    API_FRAME(str_obj(text));
    return Result(call, m_Driver->SetImageFileSetHeaderTextEx(charToString(text).c_str()));
}

long CPellixAPIClass::GetImageFileSetHeaderText(char* buffer, long length) {
    API_FRAME();
    std::string text = m_Driver->GetImageFileSetHeaderText();
    m_Log.Log("ImageFileSetHeaderText = \"", text, "\"");
    return Result(call, CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SetImageFileSetName(char* name) {
    API_FRAME(str_obj(name));
    return Result(call, m_Driver->SetImageFileSetNameEx(charToString(name).c_str()));
}

long CPellixAPIClass::GetImageFileSetName(char* buffer, long length) {
    API_FRAME();
    std::string name = m_Driver->GetImageFileSetName();
    m_Log.Log("ImageFileSetName = \"", name, "\"");
    return Result(call, CopyStrToRetBuffer(name, buffer, length));
}

long CPellixAPIClass::SetImageFileSetItemText(char* text) {
    API_FRAME(str_obj(text));
    return Result(call, m_Driver->SetImageFileSetItemTextEx(charToString(text).c_str()));
}

long CPellixAPIClass::GetImageFileSetItemText(char* buffer, long length) {
    API_FRAME();
    std::string text;
    long code = m_Driver->GetImageFileSetItemTextEx(text);
    m_Log.Log("ImageFileSetItemText = \"", text, "\"");
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SetImageFileSetItemBinData(char* data, long byteCount) {
    API_FRAME();
    // A negative count would be read as "more than the maximum" and over-read the caller's buffer.
    if (byteCount < 0)
        return Result(call, PellixReturn_RequestOutOfRange);
    return Result(call, m_Driver->SetImageFileSetItemBinData(data, byteCount));
}

long CPellixAPIClass::GetImageFileSetItemBinData(char* buffer, long length) {
    API_FRAME();
    return Result(call, m_Driver->GetImageFileSetItemBinDataEx(buffer, length));
}

// ---------------------------------------------------------------------------------------------
// Images and image quality

long CPellixAPIClass::GetImageAddress(long side, long colorType, long* address) {
    if (!m_Started)
        return NotStarted();
    PellixSides convertedSide = m_Driver->LongToPellixSide(side);
    PellixImageColorTypes convertedType = m_Driver->LongToPellixImageColorType(colorType);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, convertedSide, convertedType);
    API_CHECK_OUT(address);
    long value = 0;
    long code = m_Driver->GetImageAddressEx(convertedSide, convertedType, &value);
    *address = value;
    return Result(call, code);
}

long CPellixAPIClass::GetImageByteCount(long side, long colorType, long* byteCount) {
    if (!m_Started)
        return NotStarted();
    PellixSides convertedSide = m_Driver->LongToPellixSide(side);
    PellixImageColorTypes convertedType = m_Driver->LongToPellixImageColorType(colorType);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, convertedSide, convertedType);
    API_CHECK_OUT(byteCount);
    long value = 0;
    long code = m_Driver->GetImageByteCountEx(convertedSide, convertedType, &value);
    *byteCount = value;
    return Result(call, code);
}

long CPellixAPIClass::GetImageBase64(long side, long colorType, char* buffer, long length) {
    if (!m_Started)
        return NotStarted();
    PellixSides convertedSide = m_Driver->LongToPellixSide(side);
    PellixImageColorTypes convertedType = m_Driver->LongToPellixImageColorType(colorType);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, convertedSide, convertedType);
    std::string text;
    long code = m_Driver->GetImageBase64Ex(convertedSide, convertedType, text);
    m_Log.Log("ImageBase64 = ", text.substr(0, 10));
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::SaveImageToFile(long side, long colorType, char* file) {
    if (!m_Started)
        return NotStarted();
    PellixSides convertedSide = m_Driver->LongToPellixSide(side);
    PellixImageColorTypes convertedType = m_Driver->LongToPellixImageColorType(colorType);
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, convertedSide, convertedType, str_obj(file));
    return Result(call,
                  m_Driver->SaveImageToFileEx(convertedSide, convertedType, charToString(file).c_str()));
}

long CPellixAPIClass::IQASetDocType(char* documentType) {
    API_FRAME(str_obj(documentType));
    return Result(call, m_Driver->IQASetDocTypeEx(charToString(documentType).c_str()));
}

long CPellixAPIClass::IQAAnyTestFailed(long* flag) {
    API_FRAME();
    API_CHECK_OUT(flag);
    long value = -1;
    long code = m_Driver->IQAAnyTestFailedEx(&value);
    m_Log.Log("IQAAnyTestFailed = ", value);
    *flag = value;
    return Result(call, code);
}

// The per-test exports pass the converted side and the colour type as the application gave it;
// their entry records show both converted.
#define API_IQA_FRAME(...)                                                                                   \
    if (!m_Started)                                                                                          \
        return NotStarted();                                                                                 \
    PellixSides convertedSide = m_Driver->LongToPellixSide(side);                                            \
    QDR_CALL_LOGGER_WITH_RETURN(call, m_Log, convertedSide, m_Driver->LongToPellixImageColorType(colorType), \
                                __VA_ARGS__)

long CPellixAPIClass::IQAGetTestResultValue(long side, long colorType, long test, long result, long* value) {
    API_IQA_FRAME(test, result);
    API_CHECK_OUT(value);
    long answer = 4294901760L; // 0xFFFF0000: no value
    long code = m_Driver->IQAGetTestResultValueEx(convertedSide, colorType, test, result, &answer);
    *value = answer;
    return Result(call, code);
}

long CPellixAPIClass::IQAGetTestFailureCount(long side, long colorType, long test, long* count) {
    API_IQA_FRAME(test);
    API_CHECK_OUT(count);
    long answer = -1;
    long code = m_Driver->IQAGetTestFailureCountEx(convertedSide, colorType, test, &answer);
    *count = answer;
    return Result(call, code);
}

long CPellixAPIClass::IQAGetTestFailureID(long side, long colorType, long test, long failure, long* id) {
    API_IQA_FRAME(test, failure);
    API_CHECK_OUT(id);
    long answer = 0;
    long code = m_Driver->IQAGetTestFailureIDEx(convertedSide, colorType, test, failure, &answer);
    *id = answer;
    return Result(call, code);
}

long CPellixAPIClass::IQAGetTestFailureText(long side, long colorType, long test, long failure, char* buffer,
                                            long length) {
    API_IQA_FRAME(test, failure);
    std::string text;
    long code = m_Driver->IQAGetTestFailureTextEx(convertedSide, colorType, test, failure, text);
    m_Log.Log("IQAFailureText = ", text);
    return Result(call, code != PellixReturn_Success ? code : CopyStrToRetBuffer(text, buffer, length));
}

long CPellixAPIClass::IQAGetTestTime(long side, long colorType, long test, long* time) {
    API_IQA_FRAME(test);
    API_CHECK_OUT(time);
    long answer = 0;
    long code = m_Driver->IQAGetTestTimeEx(convertedSide, colorType, test, &answer);
    *time = answer;
    return Result(call, code);
}
