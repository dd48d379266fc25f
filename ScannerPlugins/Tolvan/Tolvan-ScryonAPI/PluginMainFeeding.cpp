// Feeding start and stop, and the sorter's states: the feeding start brings the sorter to Change
// Parameters, the parameters go to the device there, the feed starts when the sorter reaches On
// Line from Change Parameters, and the end of feeding is decided when it comes back On Line from
// Feeding. Failed requests become device exceptions.

#include "PluginMain.h"

#include "PluginLogging.h"
#include "Util/stdString.h"

#include <memory>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;
using QDR::Util::stdString::equalToNoCase;

namespace {

// DriverExceptions values this part of the plug-in reports.
constexpr int32_t DriverExceptionUnknown = -1;
constexpr int32_t DriverExceptionFreeTrack = 4;
constexpr int32_t DriverExceptionFeedFailure = 6;
constexpr int32_t DriverExceptionCoverOpen = 13;
constexpr int32_t DriverExceptionPocketFull = 14;
constexpr int32_t DriverExceptionCartridgeMissing = 18;
constexpr int32_t DriverExceptionExtendedParameter = 22;
constexpr int32_t DriverExceptionSorterErrorPending = 23;
constexpr int32_t DriverExceptionDoubleFeedSelfTestFailed = 24;

std::string Bounded(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// Copies and frees the receiver's record; a missing record leaves everything empty.
SorterMessageData TakeRecord(PARAM_TYPE second) {
    std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
    return record ? *record : SorterMessageData{};
}

std::string TakeDeviceId(PARAM_TYPE first) {
    std::unique_ptr<std::string> copy(reinterpret_cast<std::string*>(first));
    return copy ? *copy : std::string();
}

PARAM_TYPE Param(int64_t value) { return reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(value)); }

} // namespace

const char* PluginMain::GetDriverStateString(int state) {
    static const char* const names[] = {"Shut Down",           "Starting Up", "Shutting Down", "Change Parameters",
                                        "Changing Parameters", "On Line",     "Off Line",      "StandBy",
                                        "Feeding",             "Exception In Progress", "Locked"};
    return state >= 0 && state <= 10 ? names[state] : "UNKNOWN";
}

// ---------------------------------------------------------------------------------------------
// Feeding start and stop

bool PluginMain::StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, static_cast<int32_t>(feedSource), numberOfItems);
    // A run under way keeps its count and its end: starting again would reset them and ask the
    // feeding device for its parameters.
    if (m_Feeding && (m_StartFeedingPosted || m_PellixState == TransportFeeding)) {
        mLog.Log("ERROR: ", "StartFeeding while feeding");
        return call.Return(false);
    }
    ChangeDeviceState(deviceId, DeviceState_Idle);
    // A stop held back in an earlier run whose feed never started is not this run's.
    m_StopFeedingRequested = false;
    if (!PluginBase::StartFeeding(deviceId, feedSource, numberOfItems))
        return call.Return(false);
    m_StartFeedingPosted = true;
    PutMessage(UM_OnStartFeeding, reinterpret_cast<PARAM_TYPE>(new std::string(deviceId)), nullptr);
    return call.Return(true);
}

void PluginMain::OnStartFeeding(PARAM_TYPE first, PARAM_TYPE) {
    const std::string deviceId = TakeDeviceId(first);
    QDR_CALL_LOGGER(call, mLog, deviceId);
    m_ExceptionCausedStop = false;
    m_StopFeedingOnException = false;
    m_ReportFinishedItemAsDeleted = false;
    m_TestForTrackFreeWhenOnLine = false;
    m_DelayFeedingStoppedUntilOnline = false;
    m_ExceptionEndPending = false;
    m_ExceptionProcessedHit = false;
    m_LastDeviceError = 0;
    m_DeviceErrorFromStatus = 0;
    m_ItemsFed = 0;
    m_StateBeforeException = -1;
    m_DelayedFeedingStoppedReason = -1;
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    LogPellixStateChange(TransportFeeding);
    m_StartFeedingPosted = false;
    const bool scryon = !IsQmark(deviceId) && !IsBrevant(deviceId) && !IsWQmark(deviceId);
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        if (scryon) {
            const uint32_t mode = m_FeedSource != FeedSourceMainHopper ? 1 : 0;
            if (m_DeviceParameters.nFeedingMode != mode)
                m_DeviceParameters.nFeedingMode = mode;
        }
        const BOOL oneDoc = m_ItemsRequested == 1 ? 1 : 0;
        if (m_DeviceParameters.bOneDoc != oneDoc)
            m_DeviceParameters.bOneDoc = oneDoc;
    }
    TolvanAPI* api = m_pTolvanAPI.get();
    char state[256] = {};
    if (api == nullptr || api->SKAPI_GetDeviceStateString(xptId, state, sizeof state) == 0) {
        LogTolvanAPIError(deviceId);
        ProcessFailureTolvanState(xptId, deviceId);
        return;
    }
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    const uint32_t sorterState = receiver != nullptr ? receiver->CurrentSorterState() : 0;
    if (receiver == nullptr)
        mLog.Log("No window intialized, Line ", 10);
    mLog.Log("Current Sorter State: [", sorterState, "]");
    m_StartFeedingPending = true;
    if (sorterState == 3) {
        DeviceChangeParametersState(deviceId);
    } else if (api->SKAPI_ChangeParameters(xptId) == 0) {
        LogTolvanAPIError(deviceId);
        mLog.Log("ERROR: ", "SKAPI_ChangeParameters failed to succeed");
        ProcessFailureTolvanState(xptId, deviceId);
    }
}

bool PluginMain::StopFeeding(std::string deviceId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    if (!PluginInterface::StopFeeding(deviceId))
        return call.Return(false);
    // A run the core started is stopped also before the message thread has begun it.
    if (m_PellixState != TransportFeeding && !m_StartFeedingPosted)
        return call.Return(false);
    if (m_DeviceFeedingStarted) {
        PutMessage(UM_OnStopFeeding, reinterpret_cast<PARAM_TYPE>(new std::string(deviceId)), nullptr);
        return call.Return(true);
    }
    m_StopFeedingRequested = true;
    return call.Return(true);
}

void PluginMain::OnStopFeeding(PARAM_TYPE first, PARAM_TYPE) {
    const std::string deviceId = TakeDeviceId(first);
    QDR_CALL_LOGGER(call, mLog, deviceId);
    if (m_DelayFeedingStoppedUntilOnline)
        return;
    m_TestForTrackFreeWhenOnLine = false;
    m_DelayFeedingStoppedUntilOnline = false;
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    if (m_pTolvanAPI) {
        char state[256] = {};
        m_pTolvanAPI->SKAPI_GetDeviceStateString(xptId, state, sizeof state);
    }
    int expected = -1;
    m_FeedingStoppedReason.compare_exchange_strong(expected, FeedStopRequested);
    StopFeedingEx(deviceId);
}

void PluginMain::StopFeedingEx(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    if (!m_pTolvanAPI || m_pTolvanAPI->SKAPI_StopFeeding(xptId) == 0)
        LogTolvanAPIError(deviceId);
}

void PluginMain::CallScannerApiStopFeeding(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow)
        receiver->FeedingStopped();
    else
        mLog.Log("No window intialized, Line ", 11);
    StopFeedingEx(deviceId);
}

void PluginMain::OnFeedingStopped(PARAM_TYPE first, PARAM_TYPE second) {
    const auto reason = static_cast<PellixFeedingStoppedReasons>(reinterpret_cast<intptr_t>(first));
    const auto xptId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(second));
    QDR_CALL_LOGGER(call, mLog, static_cast<int32_t>(reason), xptId);
    const std::string deviceId = GetSerialNumberFromId(xptId);
    m_DeviceFeedingStarted = false;
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    auto report = [&](int line) {
        if (receiver != nullptr)
            receiver->FeedingStopped();
        else
            mLog.Log("No window intialized, Line ", line);
        PluginBase::FeedingStopped(deviceId, reason);
    };
    if (m_FeederLimitReached) {
        report(12);
        return;
    }
    if (receiver != nullptr) {
        const uint32_t sorterState = receiver->CurrentSorterState();
        mLog.Log("Current Sorter state: ", sorterState);
        if (sorterState == 8) {
            m_DelayedFeedingStoppedReason = reason;
            m_DelayFeedingStoppedUntilOnline = true;
            LogPellixStateChange(TransportFeeding);
            ChangeDeviceState(deviceId, DeviceState_Feeding);
            return;
        }
    }
    report(13);
}

bool PluginMain::TestForTrackFree(const std::string& deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    uint32_t state = 0;
    if (receiver != nullptr)
        state = receiver->CurrentSorterState();
    else
        mLog.Log("No window intialized, Line ", 14);
    mLog.Log("  Current state is ", state == 5 ? "" : "NOT ", "SorterStateOnLine");
    if (state != 5) {
        if (!m_FeederLimitReached)
            m_TestForTrackFreeWhenOnLine = true;
        return call.Return(false);
    }
    TolvanAPI* api = m_pTolvanAPI.get();
    if (api == nullptr)
        return call.Return(false);
    if (IsQmark(deviceId) || IsWQmark(deviceId) || IsBrevant(deviceId)) {
        BOOL free = 0;
        return call.Return(api->SKAPI_IsTrackFree(xptId, &free) != 0 && free == 1);
    }
    if (api->SKAPI_FreeTrack(xptId, IsHalvo(deviceId) ? 2 : 1) != 0)
        return call.Return(true);
    if (api->SKAPI_FreeTrack(xptId, 1) != 0)
        return call.Return(true);
    DWORD pocketStatus = 0;
    api->SKAPI_GetFullPocketStatus(xptId, &pocketStatus);
    receiver = m_pMsgRcvThreadWindow;
    if (receiver == nullptr) {
        mLog.Log("No window intialized, Line ", 15);
        return call.Return(false);
    }
    if (pocketStatus == 2)
        return call.Return(false);
    if (!m_FeederLimitReached)
        receiver->SetFreeTrackNeeded(true);
    return call.Return(false);
}

// ---------------------------------------------------------------------------------------------
// Sorter states

void PluginMain::OnSorterNewState(PARAM_TYPE, PARAM_TYPE second) {
    const SorterMessageData record = TakeRecord(second);
    const std::string& deviceId = record.DeviceSerialNumber;
    const auto state = static_cast<int>(record.Value);
    QDR_CALL_LOGGER(call, mLog, deviceId, state);
    mLog.Log("New Sorter State: [", state, ": ", GetDriverStateString(state), "]");
    if (state == 3) {
        DeviceChangeParametersState(deviceId);
    } else if (state == 8) {
        if (m_StopFeedingRequested.exchange(false))
            PutMessage(UM_OnStopFeeding, reinterpret_cast<PARAM_TYPE>(new std::string(deviceId)), nullptr);
    } else if (state == 5) {
        DeviceOnLineState(deviceId);
    }
}

void PluginMain::OnSorterStandBy(PARAM_TYPE, PARAM_TYPE second) {
    const SorterMessageData record = TakeRecord(second);
    QDR_CALL_LOGGER(call, mLog, record.DeviceSerialNumber, record.Value);
    if (record.Value == 1)
        PutMessage(UM_DoScannerDisconnected, nullptr, nullptr);
}

void PluginMain::OnSorterHopperEmpty(PARAM_TYPE, PARAM_TYPE second) {
    const SorterMessageData record = TakeRecord(second);
    QDR_CALL_LOGGER(call, mLog, record.DeviceSerialNumber, record.XptID);
    if (m_FeedSource != FeedSourceMainHopper)
        return;
    int expected = -1;
    if (m_FeedingStoppedReason.compare_exchange_strong(expected, MainHopperEmpty))
        StopFeedingEx(record.DeviceSerialNumber);
}

void PluginMain::OnSorterMaintenanceRequest(PARAM_TYPE, PARAM_TYPE second) {
    const SorterMessageData record = TakeRecord(second);
    QDR_CALL_LOGGER(call, mLog, record.DeviceSerialNumber);
    FirePassthroughEvent(record.DeviceSerialNumber, "WMPAR_CARTRIDGE_MAINTENANCE_REQUEST", "");
}

void PluginMain::OnDeviceOnLineState(PARAM_TYPE first, PARAM_TYPE) {
    std::unique_ptr<uint64_t> xptId(reinterpret_cast<uint64_t*>(first));
    QDR_CALL_LOGGER(call, mLog);
    std::string deviceId;
    if (xptId)
        deviceId = GetSerialNumberFromId(static_cast<uint32_t>(*xptId));
    DeviceOnLineState(deviceId);
}

void PluginMain::PostSorterException(const std::string& deviceId, uint32_t xptId) {
    auto record = std::make_unique<SorterMessageData>();
    record->DeviceSerialNumber = deviceId;
    record->XptID = xptId;
    record->Value = 0;
    PutMessage(UM_OnSorterException, Param(0), reinterpret_cast<PARAM_TYPE>(record.release()));
}

void PluginMain::DeviceOnLineState(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    uint32_t previous = 0;
    if (receiver != nullptr)
        previous = receiver->PreviousSorterState();
    else
        mLog.Log("No window intialized, Line ", 20);
    mLog.Log("Previous State: [", previous, ": ", GetDriverStateString(static_cast<int>(previous)),
             "] ExceptionCausedStop: [", m_ExceptionCausedStop.load(), "]");
    TolvanAPI* api = m_pTolvanAPI.get();

    if (previous == 3 && api != nullptr) {
        if (receiver != nullptr) {
            if (receiver->IsFreeTrackNeeded()) {
                if (!TestForTrackFree(deviceId)) {
                    m_ExceptionFromStatus = DriverExceptionFreeTrack;
                    m_HandleStopBecauseNoSorterStateChange = true;
                    PostSorterException(deviceId, xptId);
                    return;
                }
                receiver->SetFreeTrackNeeded(false);
            }
        } else {
            mLog.Log("No window intialized, Line ", 21);
        }
        bool reportMissingCartridge = false;
        BOOL printEnable = 0;
        {
            std::lock_guard<std::mutex> lock(m_OptionsMutex);
            reportMissingCartridge = m_UniqueOptionsReader.GetBool("Inkjet", "ReportMissingInkCartridgeException", false);
            printEnable = m_DeviceParameters.bPrintEnable;
        }
        if (reportMissingCartridge && m_NeedRearEndorser && (IsSx(deviceId) || IsWQmark(deviceId) || IsHalvo(deviceId))) {
            BOOL inserted = 0;
            DWORD cartridge = 0;
            if (api->SKAPI_GetPrinterCartridgeInfo(xptId, &inserted, &cartridge) != 0 && inserted == 0) {
                mLog.Log("Reporting Missing Ink Cartridge Exception");
                m_ExceptionFromStatus = DriverExceptionCartridgeMissing;
                m_HandleStopBecauseNoSorterStateChange = true;
                PostSorterException(deviceId, xptId);
                return;
            }
        }
        if (printEnable != 0 && !m_InkjetEndorsementEnabled)
            SendPrintInfo(deviceId, 0);
        if (receiver != nullptr)
            receiver->SetIgnoreItemMessagesBool(false);
        else
            mLog.Log("No window intialized, Line ", 22);
        if (api->SKAPI_StartFeeding(xptId) != 0) {
            m_DeviceFeedingStarted = true;
            if (receiver != nullptr)
                receiver->FeedingStarted();
            else
                mLog.Log("No window intialized, Line ", 23);
        } else {
            mLog.Log("ERROR: ", "failed to start feeding device");
            ProcessFailureTolvanState(xptId, deviceId);
        }
        m_ExtendedParameterFailed = false;
        ChangeDeviceState(deviceId, DeviceState_Feeding);
    } else if (previous == 8) {
        if (m_ExceptionCausedStop) {
            mLog.Log("HandlingException: [", m_HandlingException.load(), "]");
            mLog.Log("HandleStopBecauseNoSorterStateChange: [", m_HandleStopBecauseNoSorterStateChange.load(), "]");
            mLog.Log("DelayFeedingStoppedUntilOnline: [", m_DelayFeedingStoppedUntilOnline.load(), "]");
            mLog.Log("ExceptionProcessedHit: [", m_ExceptionProcessedHit.load(), "]");
            if (m_HandlingException) {
                if (!IsWQmark(deviceId))
                    m_ExceptionEndPending = true;
                if (m_ExceptionProcessedHit.exchange(false)) {
                    PutMessage(UM_EndedExceptionHandling, Param(xptId), nullptr);
                    if (!m_HandleStopBecauseNoSorterStateChange)
                        return;
                }
            } else if (m_DelayFeedingStoppedUntilOnline) {
                if (receiver != nullptr)
                    receiver->FeedingStopped();
                else
                    mLog.Log("No window intialized, Line ", 24);
                mLog.Log("Posting OnFeedingStopped Reason: [", m_DelayedFeedingStoppedReason.load(), "]");
                PutMessage(UM_OnFeedingStopped, Param(m_DelayedFeedingStoppedReason), Param(xptId));
            }
        } else {
            int reason;
            if (m_FeedingStoppedReason == FeedStopRequested)
                reason = FeedStopRequested;
            else if (m_ItemsRequested == 0)
                reason = MainHopperEmpty;
            else if (m_ItemsFed >= m_ItemsRequested)
                reason = FeedRequestFinished;
            else
                reason = MainHopperEmpty;
            // A report held back while the sorter still fed keeps the reason first reported.
            if (m_DelayFeedingStoppedUntilOnline)
                reason = m_DelayedFeedingStoppedReason;
            mLog.Log("Posting OnFeedingStopped Reason: [", reason, "]");
            PutMessage(UM_OnFeedingStopped, Param(reason), Param(xptId));
        }
    }
    if (m_TestForTrackFreeWhenOnLine) {
        TestForTrackFree(deviceId);
        m_TestForTrackFreeWhenOnLine = false;
    }
}

void PluginMain::ProcessFailureTolvanState(uint32_t xptId, const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, xptId, deviceId);
    const int32_t type = GetTypeFromId(xptId);
    TolvanAPI* api = m_pTolvanAPI.get();
    int32_t exception = DriverExceptionUnknown;
    if (api != nullptr) {
        char text[256] = {};
        api->SKAPI_GetEngineApiErrorString(type, text, sizeof text);
        mLog.Log("API Error is ", Bounded(text, sizeof text));
        DWORD engineError = 0;
        api->SKAPI_GetEngineApiError(type, &engineError);
    }
    if (m_FeederLimitReached) {
        exception = DriverExceptionFeedFailure;
    } else {
        DWORD deviceError = 0;
        char text[256] = {};
        if (api != nullptr) {
            api->SKAPI_GetDeviceError(xptId, &deviceError);
            api->SKAPI_GetDeviceErrorString(xptId, text, sizeof text);
        }
        mLog.Log("Device Error is [", deviceError, "]: ", Bounded(text, sizeof text));
        const uint64_t code = api != nullptr ? api->GetLastAPIRet() : 0;
        m_DeviceErrorFromStatus = code;
        switch (code) {
        case 293:
            exception = DriverExceptionSorterErrorPending;
            break;
        case 296:
            exception = DriverExceptionPocketFull;
            break;
        case 297:
            exception = DriverExceptionCoverOpen;
            break;
        case 300:
            exception = DriverExceptionFreeTrack;
            break;
        case 337:
            exception = DriverExceptionDoubleFeedSelfTestFailed;
            break;
        default:
            exception = DriverExceptionUnknown;
            break;
        }
    }
    if (m_ExtendedParameterFailed && exception != DriverExceptionUnknown)
        exception = DriverExceptionExtendedParameter;
    m_ExceptionFromStatus = exception;
    // Raised before the exception is posted: the message thread may report it, and the core answer
    // it with ExceptionProcessed, before this thread goes on; no sorter state change ends it.
    m_HandleStopBecauseNoSorterStateChange = true;
    PostSorterException(deviceId, xptId);
}
