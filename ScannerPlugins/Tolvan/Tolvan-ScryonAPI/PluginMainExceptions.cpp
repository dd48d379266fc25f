// Device failures reported to the core: the exception messages of the front library, the
// transport exception with its document, the core's answers to it, and its end.

#include "PluginMain.h"

#include "ExceptionReporting.h"
#include "PluginLogging.h"
#include "SorterExceptionMessages.h"

#include <memory>
#include <vector>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;
using namespace TolvanPlugin;

namespace {

PARAM_TYPE Number(uint64_t value) { return reinterpret_cast<PARAM_TYPE>(static_cast<uintptr_t>(value)); }

constexpr int32_t TransportFeedingState = 5;
constexpr int32_t TransportExceptionInProgressState = 6;

} // namespace

PluginMain::DriverExceptions PluginMain::GetSorterErrorOfDevice(const std::string& deviceId, uint32_t xptId) {
    if (IsQmark(deviceId))
        return GetQMarkSorterError(xptId);
    if (IsWQmark(deviceId))
        return GetWQMarkSorterError(xptId);
    if (IsHalvo(deviceId))
        return GetHalvoSorterError(xptId);
    return GetSxSorterError(xptId);
}

void PluginMain::ReleaseExceptionThread(int line) {
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    if (receiver == nullptr) {
        mLog.Log("No window intialized, Line ", line);
        return;
    }
    if (receiver->GetOnSorterExceptionMessageEventWaitBool()) {
        mLog.Log("Signal Thread To Continue for WMPAR_SORTER_EXCEPTION");
        receiver->SignalThreadToContinue();
    }
}

void PluginMain::OnSorterException(PARAM_TYPE, PARAM_TYPE second) {
    SorterMessageData record;
    {
        std::unique_ptr<SorterMessageData> owned(reinterpret_cast<SorterMessageData*>(second));
        if (owned)
            record = *owned;
    }
    const uint32_t documentId = static_cast<uint32_t>((record.Value >> 16) & 0xFFFFu);
    const auto errorCode = static_cast<uint16_t>(record.Value & 0xFFFFu);
    QDR_CALL_LOGGER(call, mLog, "Doc:", documentId, " ErrorCode:", errorCode, " Param: ParamData");
    mLog.Log("DocID=", documentId, " ErrorCode=", errorCode);
    const std::string deviceId = record.DeviceSerialNumber;
    FirePassthroughEvent(deviceId, "SORTER_EXCEPTION", std::to_string(documentId) + " " + std::to_string(errorCode));
    m_ExceptionCausedStop = true;
    m_DriverException = DriverExceptionNone;

    SorterExceptionInput input;
    input.errorCode = errorCode;
    input.transportState = m_PellixState;
    input.ignoreFrankerFailure = m_IgnoreFrankerFailure;
    input.handlingException = m_HandlingException;
    input.exceptionFromStatus = m_ExceptionFromStatus;
    input.deviceErrorFromStatus = static_cast<int32_t>(m_DeviceErrorFromStatus.load());
    input.lastDeviceError = m_LastDeviceError;
    const SorterExceptionOutcome out =
        DecideSorterException(input, [&] { return GetSorterErrorOfDevice(deviceId, record.XptID); });

    m_LastDeviceError = out.lastDeviceError;
    m_ExceptionFromStatus = out.exceptionFromStatus;
    m_DeviceErrorFromStatus = static_cast<uint64_t>(static_cast<uint32_t>(out.deviceErrorFromStatus));
    m_DriverException = out.driverException;
    m_ExceptionCausedStop = out.exceptionCausedStop;
    if (out.stopFeedingOnException)
        m_StopFeedingOnException = true;
    if (out.reportFinishedItemAsDeleted)
        m_ReportFinishedItemAsDeleted = true;
    for (const std::string& line : out.logLines)
        mLog.Log(line);
    if (out.feederLimitReached)
        m_FeederLimitReached = *out.feederLimitReached;
    for (const auto& [name, arguments] : out.events)
        FirePassthroughEvent(deviceId, name, arguments);

    switch (out.action) {
    case SorterExceptionAction::Release:
        ReleaseExceptionThread(10);
        break;
    case SorterExceptionAction::Report:
        HandleException(deviceId, out.driverException);
        break;
    case SorterExceptionAction::FeedingStopped:
        mLog.Log("Posting OnFeedingStopped Reason: [", "MainHopperEmpty", "]");
        PutMessage(UM_OnFeedingStopped, Number(MainHopperEmpty), Number(GetTransportIdFromString(deviceId)));
        break;
    case SorterExceptionAction::None:
        break;
    }
}

void PluginMain::HandleException(const std::string& deviceId, int driverException) {
    const char* name = GetDriverExceptionString(static_cast<DriverExceptions>(driverException));
    QDR_CALL_LOGGER(call, mLog, name);
    m_HandlingException = true;
    const ExceptionChoice choice = ChooseException(driverException);
    m_ExceptionType = choice.type;
    m_ExceptionDevice = choice.device;
    if (choice.disconnect)
        m_DisconnectAfterException = true;
    const int32_t state = m_PellixState;
    if (state != TransportExceptionInProgressState)
        m_StateBeforeException = state;
    if (m_StopFeedingOnException.exchange(false))
        StopFeedingEx(deviceId);
    LogPellixStateChange(TransportExceptionInProgressState);
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow)
        receiver->SetIgnoreItemMessagesBool(true);
    else
        mLog.Log("No window intialized, Line ", 11);
    SendExceptionXML(choice.severity, name, deviceId);
}

std::string PluginMain::GetExceptionMessage(const std::string& section, const std::string& key) {
    return TolvanPlugin::GetExceptionMessage(m_LocalDataDirectory + "/" + ExceptionMessageFileName, section, key);
}

void PluginMain::SendExceptionXML(int severity, const std::string& name, const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, severity, name, deviceId);
    const SorterFamily family = IsHalvo(deviceId)                         ? SorterFamily::Halvo
                                : IsQmark(deviceId) || IsWQmark(deviceId) ? SorterFamily::QMark
                                                                          : SorterFamily::Sx;
    const OemError oem = GetOemError(family, m_LastDeviceError, m_LastSorterError);
    const ExceptionText text = SplitExceptionMessage(GetExceptionMessage(ExceptionMessageSection, name), name);
    ExceptionChoice choice;
    choice.severity = severity;
    choice.type = m_ExceptionType;
    choice.device = m_ExceptionDevice;
    const std::string document = BuildExceptionDocument(choice, text, oem);
    ChangeDeviceState(deviceId, DeviceState_HandlingException);
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow)
        receiver->FeedingStopped();
    else
        mLog.Log("No window intialized, Line ", 12);
    if (PellixInterface* host = m_pPellixInterface)
        host->StartedExceptionHandling(deviceId, document);
}

std::string PluginMain::WriteUnableToFreeTrackExceptionXml() {
    return BuildUnableToFreeTrackDocument(m_LocalDataDirectory + "/" + ExceptionMessageFileName);
}

bool PluginMain::ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) {
    const CoreCall inside(*this);
    ChangeDeviceState(deviceId, DeviceState_HandlingException);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    if (!PluginInterface::ExceptionProcessing(deviceId, handled, xml))
        return call.Return(false);
    handled = true;
    return call.Return(true);
}

bool PluginMain::ExceptionProcessed(std::string deviceId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    m_ExceptionProcessedHit = true;
    if (!PluginInterface::ExceptionProcessed(deviceId))
        return call.Return(false);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    DWORD state = 0;
    if (m_pTolvanAPI)
        m_pTolvanAPI->SKAPI_GetDeviceState(xptId, &state, 1);
    mLog.Log("HandleStopBecauseNoSorterStateChange: [", m_HandleStopBecauseNoSorterStateChange.load(), "]");
    mLog.Log("DW_SorterState: [", state, "]");
    // Begun outside Feeding, no end of a feed brings the sorter On Line from Feeding (it waits in
    // Change Parameters between feeds): the exception ends here or never.
    const bool outsideFeeding = m_StateBeforeException != TransportFeedingState;
    if (m_HandleStopBecauseNoSorterStateChange.exchange(false) ||
        (m_HandlingException && (state == 5 || outsideFeeding))) {
        m_ExceptionEndPending = true;
        mLog.Log("PutMessage(UM_EndedExceptionHandling)");
        PutMessage(UM_EndedExceptionHandling, Number(xptId), nullptr);
    } else {
        LogPellixStateChange(m_StateBeforeException);
    }
    ReleaseExceptionThread(13);
    return call.Return(true);
}

void PluginMain::OnEndedExceptionHandling(PARAM_TYPE first, PARAM_TYPE) {
    const auto xptId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first));
    QDR_CALL_LOGGER(call, mLog, xptId);
    const std::string deviceId = GetSerialNumberFromId(xptId);
    PellixInterface* host = m_pPellixInterface;
    // Taken before the items are reported: the core may complete the last of them on its own thread,
    // and ending the exception there clears the member before the track is looked at.
    const int32_t driverException = m_DriverException.load();

    // Each item still in the track is reported deleted under its own id.
    std::vector<int64_t> items;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        const int n = m_CheckQueue.Size();
        for (int i = 0; i < n; ++i) {
            int64_t itemId = 0;
            int64_t device = 0;
            if (m_CheckQueue.GetItemIdByIndex(itemId, device, i))
                items.push_back(itemId);
        }
    }
    for (const int64_t itemId : items) {
        XmlFileInfo document;
        std::string path;
        document.AddContainer("/ItemFinishedData", path);
        document.AddValueTranslated(path, "ItemNumber", std::to_string(itemId), true);
        document.AddValueTranslated(path, "ItemState", "PellixItemDeleted", true);
        document.AddValueTranslated(path, "ItemState#", "4", true);
        std::string text;
        document.Write(text);
        if (host != nullptr)
            host->ItemFinished(deviceId, text);
    }

    switch (driverException) {
    case DriverExceptionDocumentLost:
    case DriverExceptionJam:
    case DriverExceptionDoubleFeed:
    case DriverExceptionImageCompression:
    case DriverExceptionFeedFailure:
    case DriverExceptionFrankingFailed:
    case DriverExceptionEndorsementTooLong:
    case DriverExceptionMultipleFeed:
        if (!TestForTrackFree(deviceId)) {
            if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow) {
                DWORD status = 0;
                if (m_pTolvanAPI)
                    m_pTolvanAPI->SKAPI_GetFullPocketStatus(xptId, &status);
                if (status != 2 && !m_FeederLimitReached)
                    receiver->SetFreeTrackNeeded(true);
            } else {
                mLog.Log("No window intialized, Line ", 14);
            }
        }
        break;
    default:
        break;
    }

    if (!items.empty())
        return;
    // Cleared before the core hears of the end: a failure reported right after it is a new
    // exception, not one to ignore as part of this one. An exception that the core's completion of
    // the last item has ended meanwhile is not ended twice.
    if (!m_HandlingException.exchange(false)) {
        mLog.Log("The exception has ended already.");
        return;
    }
    if (m_DisconnectAfterException && host != nullptr)
        host->RequestPluginDisconnect();
    m_DriverException = DriverExceptionNone;
    // Outside Feeding the exception ends too, or the core would stay in it.
    if (host != nullptr)
        host->EndedExceptionHandling(deviceId);
    RestoreStateAfterException(deviceId);
}

void PluginMain::RestoreStateAfterException(const std::string& deviceId) {
    if (m_StateBeforeException == TransportFeedingState) {
        ChangeDeviceState(deviceId, DeviceState_Feeding);
        mLog.Log("Posting OnFeedingStopped Reason: [", "ExceptionDetected", "]");
        PutMessage(UM_OnFeedingStopped, Number(ExceptionDetected), Number(GetTransportIdFromString(deviceId)));
    } else {
        ChangeDeviceState(deviceId, DeviceState_Idle);
        PostDeviceIsIdle(deviceId);
        LogPellixStateChange(m_StateBeforeException);
    }
}
