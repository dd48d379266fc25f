#include "MsxMsgRcvThreadWindow.h"

#include "OEM-API/TolvanAPIWrapper.h"
#include "PluginLogging.h"
#include "ProcessEnd.h"
#include "TolvanNames.h"
#include "TolvanSettings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

PELLIX_PLUGIN_FILE_LOG()

using QDR::StringFormat::ptr_obj;
using QDR::Thread::PARAM_TYPE;

namespace {

constexpr unsigned SorterStatePeriodMs = 250;
constexpr unsigned HopperEmptyPeriodMs = 5000;
// How long the destructor waits for a callback still inside the object.
constexpr auto CallbackDrainLimit = std::chrono::seconds(30);

constexpr uint32_t DeviceStateOnLine = 5;
constexpr int32_t TransportShutDownState = 0;
constexpr int32_t TransportStartingUpState = 1;
constexpr int32_t TransportShuttingDownState = 7;

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

} // namespace

MsxMsgRcvThreadWindow::MsxMsgRcvThreadWindow() {
    m_TolvanApiMessageProcessedFuture = m_TolvanApiMessageProcessedPromise.get_future();
    m_MessageQueue.AddTimerToMap(SorterStateTimer, [this](uint32_t id) { onTimer(id); });
    m_MessageQueue.AddTimerToMap(HopperEmptyTimer, [this](uint32_t id) { onTimer(id); });
}

MsxMsgRcvThreadWindow::~MsxMsgRcvThreadWindow() {
    StopTimer(SorterStateTimer);
    StopTimer(HopperEmptyTimer);
    {
        std::lock_guard<std::mutex> lock(m_HandshakeMutex);
        m_Closing = true;
        ReleaseHeldThreadLocked();
    }
    {
        std::unique_lock<std::mutex> lock(m_CallbackMutex);
        if (!m_CallbacksDone.wait_for(lock, CallbackDrainLimit, [this] { return m_ActiveCallbacks == 0; }))
            mLog.Log("ERROR: a front-library callback is still running while its receiver is destroyed.");
    }
    m_MessageQueue.StopNow();
}

void MsxMsgRcvThreadWindow::StartTimer(TimerIDs id, unsigned nominalMilliseconds) {
    const auto period = TolvanPlugin::Scaled(std::chrono::milliseconds(nominalMilliseconds));
    m_MessageQueue.StartTimer(id, static_cast<uint64_t>(period.count()));
}

void MsxMsgRcvThreadWindow::StopTimer(TimerIDs id) { m_MessageQueue.StopTimer(id); }

// ---------------------------------------------------------------------------------------------
// Set-up and queries

void MsxMsgRcvThreadWindow::UsePlugin(ReceiverClient* plugin) {
    std::lock_guard<std::mutex> lock(m_HandshakeMutex);
    m_pPlugin = plugin;
    if (plugin == nullptr)
        ReleaseHeldThreadLocked();
}

void MsxMsgRcvThreadWindow::UseAPI(TolvanAPI* api) {
    m_pTolvanApi = api;
    if (api != nullptr)
        StartTimer(SorterStateTimer, SorterStatePeriodMs);
    else
        StopTimer(SorterStateTimer);
}

void MsxMsgRcvThreadWindow::SetXptID(uint32_t xptId, const std::string& serialNumber, int32_t deviceType) {
    {
        std::lock_guard<std::mutex> lock(m_DeviceMutex);
        m_XptID = xptId;
        m_DeviceSerialNumber = serialNumber;
        m_DeviceType = deviceType;
    }
    if (deviceType >= 2 && deviceType <= 4)
        m_HopperEmptyTiming = true;
}

void MsxMsgRcvThreadWindow::GetXptID(uint32_t& xptId, std::string& serialNumber, int32_t& deviceType) {
    std::lock_guard<std::mutex> lock(m_DeviceMutex);
    xptId = m_XptID;
    serialNumber = m_DeviceSerialNumber;
    deviceType = m_DeviceType;
}

void MsxMsgRcvThreadWindow::FeedingStarted() {
    m_FeedingStarted = true;
    if (m_HopperEmptyTiming)
        StartTimer(HopperEmptyTimer, HopperEmptyPeriodMs);
}

bool MsxMsgRcvThreadWindow::FeedingStopped() {
    m_FeedingStarted = false;
    StopTimer(HopperEmptyTimer);
    return CheckForSorterStateChange();
}

uint32_t MsxMsgRcvThreadWindow::CurrentSorterState() {
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_CurrentSorterState;
}

uint32_t MsxMsgRcvThreadWindow::PreviousSorterState() {
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_PreviousSorterState;
}

bool MsxMsgRcvThreadWindow::SetCurrentSorterState(uint32_t state) {
    std::lock_guard<std::mutex> lock(m_StateMutex);
    if (state != m_CurrentSorterState) {
        m_PreviousSorterState = m_CurrentSorterState;
        m_CurrentSorterState = state;
    }
    return true;
}

bool MsxMsgRcvThreadWindow::IsFreeTrackNeeded() {
    std::lock_guard<std::mutex> lock(m_FreeTrackMutex);
    return m_FreeTrackNeeded;
}

bool MsxMsgRcvThreadWindow::SetFreeTrackNeeded(bool needed) {
    std::lock_guard<std::mutex> lock(m_FreeTrackMutex);
    m_FreeTrackNeeded = needed;
    return true;
}

void MsxMsgRcvThreadWindow::SetIgnoreItemMessagesBool(bool ignore) { m_IgnoreItemMessages = ignore; }

bool MsxMsgRcvThreadWindow::GetOnSorterExceptionMessageEventWaitBool() { return m_OnSorterExceptionMessageEventWait; }

void MsxMsgRcvThreadWindow::SetOnSorterExceptionMessageEventWaitBool(bool wait) {
    m_OnSorterExceptionMessageEventWait = wait;
}

bool MsxMsgRcvThreadWindow::GetWaitingForSignal() {
    const bool waiting = m_WaitingForSignalToContinueForDocCompleted;
    mLog.Log("The value of m_WaitingForSignalToContinueForDocCompleted ", TrueFalse(waiting));
    return waiting;
}

// ---------------------------------------------------------------------------------------------
// The hand-shake

void MsxMsgRcvThreadWindow::ReleaseHeldThreadLocked() {
    if (!m_Holding)
        return;
    try {
        m_TolvanApiMessageProcessedPromise.set_value(true);
    } catch (const std::future_error&) {
        // Already released.
    }
}

void MsxMsgRcvThreadWindow::StopHolding() {
    std::lock_guard<std::mutex> lock(m_HandshakeMutex);
    m_Closing = true;
    ReleaseHeldThreadLocked();
}

bool MsxMsgRcvThreadWindow::CallbackRunning() {
    std::lock_guard<std::mutex> lock(m_CallbackMutex);
    return m_ActiveCallbacks != 0;
}

void MsxMsgRcvThreadWindow::SignalThreadToContinue() {
    mLog.Log("m_TolvanApiMessageProcessedPromise set");
    std::string error;
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(m_HandshakeMutex);
        try {
            m_TolvanApiMessageProcessedPromise.set_value(true);
        } catch (const std::future_error& e) {
            error = e.what();
            code = e.code().value();
        }
    }
    if (!error.empty())
        mLog.Log("ERROR: future_error caught: e.what() = [", error, "], e.code() = [", code, "]");
    mLog.Log("The value of m_WaitingForSignalToContinueForDocCompleted ",
             TrueFalse(m_WaitingForSignalToContinueForDocCompleted));
}

void MsxMsgRcvThreadWindow::WaitForSignalToContinue() {
    {
        std::lock_guard<std::mutex> lock(m_HandshakeMutex);
        // Detached or going away: nobody is left to answer.
        if (m_pPlugin.load() == nullptr || m_Closing)
            return;
        m_Holding = true;
    }
    mLog.Log("The value of m_WaitingForSignalToContinueForDocCompleted ",
             TrueFalse(m_WaitingForSignalToContinueForDocCompleted));
    mLog.Log("m_TolvanApiMessageProcessedFuture.wait");
    // Only this thread waits on the future and renews it; signals go to the promise under the lock.
    m_TolvanApiMessageProcessedFuture.wait();
    mLog.Log("m_TolvanApiMessageProcessedFuture.done");
    m_WaitingForSignalToContinueForDocCompleted = false;
    mLog.Log("Tolvan Api message processed.");
    std::lock_guard<std::mutex> lock(m_HandshakeMutex);
    m_Holding = false;
    m_TolvanApiMessageProcessedPromise = std::promise<bool>();
    m_TolvanApiMessageProcessedFuture = m_TolvanApiMessageProcessedPromise.get_future();
}

// ---------------------------------------------------------------------------------------------
// The callback path

void MsxMsgRcvThreadWindow::MacMessageCallback(int engineType, char* text, int messageId, void* data) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::ReceiverIn, messageId);
#endif
    {
        std::lock_guard<std::mutex> lock(m_CallbackMutex);
        ++m_ActiveCallbacks;
    }
    try {
        // The device's serial number: read no further than the front library's serial field.
        const std::string device =
            text != nullptr ? std::string(text, strnlen(text, sizeof(DeviceListStruct::DeviceSerialNumber))) : "(null)";
        QDR_CALL_LOGGER(call, mLog, engineType, device, messageId, ptr_obj(data));
        OnTolvanApiMsg(reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(messageId)), static_cast<PARAM_TYPE>(data));
    } catch (const std::exception& e) {
        mLog.Log("ERROR: exception in the front library's message callback: ", e.what());
    } catch (...) {
        mLog.Log("ERROR: exception in the front library's message callback.");
    }
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::ReceiverOut, messageId);
#endif
    std::lock_guard<std::mutex> lock(m_CallbackMutex);
    --m_ActiveCallbacks;
    m_CallbacksDone.notify_all();
}

const char* MsxMsgRcvThreadWindow::TolvanApiMsgString(int64_t messageId) {
    switch (messageId) {
    case WMPAR_SORTER_CONNECTED:
        return "WMPAR_SORTER_CONNECTED";
    case WMPAR_SORTER_DISCONNECTED:
        return "WMPAR_SORTER_DISCONNECTED";
    case WMPAR_SORTER_NEW_DOCUMENT:
        return "WMPAR_SORTER_NEW_DOCUMENT";
    case WMPAR_SORTER_MICR_AVAILABLE:
        return "WMPAR_SORTER_MICR_AVAILABLE";
    case WMPAR_SORTER_SET_ITEM_OUTPUT:
        return "WMPAR_SORTER_SET_ITEM_OUTPUT";
    case WMPAR_SORTER_DOCUMENT_INSIDE_POCKET:
        return "WMPAR_SORTER_DOCUMENT_INSIDE_POCKET";
    case WMPAR_SORTER_EXCEPTION:
        return "WMPAR_SORTER_EXCEPTION";
    case WMPAR_IMAGES_READY:
        return "WMPAR_IMAGES_READY";
    case WMPAR_SNIPPETS_READY:
        return "WMPAR_SNIPPETS_READY";
    case WMPAR_DOC_COMPLETED:
        return "WMPAR_DOC_COMPLETED";
    case WMPAR_STANDBY:
        return "WMPAR_STANDBY";
    case WMPAR_SET_DOWNSTREAM_OPTIONS:
        return "WMPAR_SET_DOWNSTREAM_OPTIONS";
    case WMPAR_COMPRESSED_IMG_FOR_DECISION:
        return "WMPAR_COMPRESSED_IMG_FOR_DECISION";
    case WMPAR_CARTRIDGE_MAINTENANCE_REQUEST:
        return "WMPAR_CARTRIDGE_MAINTENANCE_REQUEST";
    default:
        break;
    }
    // One buffer per thread: the text stays valid until that thread's next call.
    static thread_local char unknown[100];
    std::snprintf(unknown, sizeof unknown, "UNKNOWN (%lu)", static_cast<unsigned long>(messageId));
    return unknown;
}

void MsxMsgRcvThreadWindow::OnTolvanApiMsg(PARAM_TYPE messageIdParameter, PARAM_TYPE dataParameter) {
    const int64_t messageId = static_cast<int64_t>(reinterpret_cast<intptr_t>(messageIdParameter));
    void* data = dataParameter;

    uint64_t value = 0;
    uint64_t shown = 0;
    if (data != nullptr) {
        switch (messageId) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 9:
        case 12:
            value = *static_cast<const uint32_t*>(data);
            shown = value;
            break;
        case 10:
        case 11:
            std::memcpy(&value, data, sizeof value);
            shown = value;
            break;
        case 7:
        case 8:
        case 13:
            value = reinterpret_cast<uintptr_t>(data);
            std::memcpy(&shown, data, sizeof shown);
            break;
        default:
            break;
        }
    }
    QDR_CALL_LOGGER(call, mLog, TolvanApiMsgString(messageId), shown);

    ReceiverClient* plugin = m_pPlugin;
    if (TolvanPlugin::ProcessEnding()) {
        if (plugin != nullptr && messageId == WMPAR_SORTER_DISCONNECTED && plugin->GetWaitingForSorterDisconnected())
            plugin->ReleaseSorterDisconnectedBlock();
        mLog.Log("Ignoring message from Native API because the process is ending");
        HandBackRecord(messageId, value);
        return;
    }
    if (plugin != nullptr) {
        if (messageId == WMPAR_SORTER_DISCONNECTED) {
            if (plugin->GetWaitingForSorterDisconnected())
                plugin->ReleaseSorterDisconnectedBlock();
            else
                plugin->SetSorterMessageReceived();
        } else {
            plugin->SetSorterMessageReceived();
            CheckForSorterStateChange();
        }
    }

    const int32_t transportState = plugin != nullptr ? plugin->GetTransportState() : TransportShuttingDownState;
    mLog.Log("Current Pellix State: [", TolvanPlugin::TransportStateName(transportState), "]");

    if (plugin == nullptr || transportState == TransportShutDownState || transportState == TransportShuttingDownState) {
        StopTimer(SorterStateTimer);
        StopTimer(HopperEmptyTimer);
        mLog.Log("Ignoring message from Native API because Pellix is ShutDown or ShuttingDown");
        HandBackRecord(messageId, value);
        return;
    }

    if (plugin->GetHandlingException() || UntrustedItemMessageReceived) {
        mLog.Log("Ignoring messages until OnLine state hit.");
        UntrustedItemMessageReceived = true;
        switch (messageId) {
        case 2:
        case 3:
        case 5:
        case 7:
        case 8:
        case 9:
            mLog.Log("Ignoring untrusted item message (handling exception)");
            HandBackRecord(messageId, value);
            return;
        case 4: {
            mLog.Log("Ignoring untrusted item message (handling exception)");
            uint32_t xptId = 0;
            {
                std::lock_guard<std::mutex> lock(m_DeviceMutex);
                xptId = m_XptID;
            }
            TolvanAPI* api = m_pTolvanApi;
            const bool pocketed = api != nullptr && api->SKAPI_SetPocket(xptId, static_cast<DWORD>(value), 1) != 0;
            mLog.Log("XptID: ", xptId, "MSX Doc ID: ", static_cast<uint32_t>(value), "Pocket: ", 1, ") = ",
                     TrueFalse(pocketed));
            return;
        }
        case 6:
            if (LOWORD(value) == 321) {
                mLog.Log("Ignoring DEVICE_ERR_INVALID_SEND_PRINTER for ignored item.");
                return;
            }
            break;
        case 16:
            mLog.Log("Cartridge Needs to be Cleaned.");
            PostMessageToParent(UM_OnSorterMaintenanceRequest, 0, 0);
            break;
        default:
            break;
        }
    }

    LogLowLevelApiState();

    switch (messageId) {
    case WMPAR_SORTER_CONNECTED:
        PostMessageToParent(UM_OnSorterConnected, 0, 0);
        plugin->ReleaseSorterConnectedBlock();
        break;
    case WMPAR_SORTER_DISCONNECTED:
        if (transportState == TransportStartingUpState) {
            plugin->SetDisconnectedWhileStartingUp();
            mLog.Log("Received Disconnected Message from Scanner while StartingUp. Potentially Firmware.");
        } else {
            PostMessageToParent(UM_OnSorterDisconnected, 1, value);
            mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SORTER_DISCONNECTED.  Signal to continue expected in "
                     "PluginMain::OnSorterDisconnected");
            WaitForSignalToContinue();
        }
        break;
    case WMPAR_SORTER_NEW_DOCUMENT:
        if (m_HopperEmptyTiming)
            StopTimer(HopperEmptyTimer);
        mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SORTER_NEW_DOCUMENT.  Signal to continue expected in "
                 "PluginMain::ItemCreated ");
        if (!plugin->GetHandlingException())
            StopTimer(SorterStateTimer);
        if (CurrentSorterState() == DeviceStateOnLine && !CheckForSorterStateChange())
            mLog.Log("ERROR: CurrentSorterState is OnLine, but API is reporting new items.");
        PostMessageToParent(UM_OnSorterNewDocument, 2, value);
        WaitForSignalToContinue();
        break;
    case WMPAR_SORTER_MICR_AVAILABLE:
        mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SORTER_MICR_AVAILABLE.  Signal to continue expected in "
                 "PluginMain::OnSorterMicrAvailable ");
        PostMessageToParent(UM_OnSorterMicrAvailable, 3, value);
        WaitForSignalToContinue();
        break;
    case WMPAR_SORTER_SET_ITEM_OUTPUT:
        mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SORTER_SET_ITEM_OUTPUT.  Signal to continue expected in "
                 "PluginMain::ProcessItem ");
        PostMessageToParent(UM_OnSorterSetItemOutput, 4, value);
        WaitForSignalToContinue();
        break;
    case WMPAR_SORTER_DOCUMENT_INSIDE_POCKET:
        mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SORTER_DOCUMENT_INSIDE_POCKET.  Signal to continue expected in "
                 "PluginMain::OnSorterDocumentInsidePocket ");
        PostMessageToParent(UM_OnSorterDocumentInsidePocket, 5, value);
        WaitForSignalToContinue();
        break;
    case WMPAR_SORTER_EXCEPTION:
        HandleException(plugin, transportState, value);
        break;
    case WMPAR_IMAGES_READY:
    case WMPAR_COMPRESSED_IMG_FOR_DECISION:
        mLog.Log("Waiting in OnTolvanApiMsg ", TolvanApiMsgString(messageId),
                 ".  Signal to continue expect in PluginMain::OnSorterImagesReady");
        PostMessageToParent(UM_OnSorterImagesReady, messageId, value);
        WaitForSignalToContinue();
        break;
    case WMPAR_SNIPPETS_READY:
        PostMessageToParent(UM_OnSorterSnippetsReady, 8, value);
        break;
    case WMPAR_DOC_COMPLETED:
        mLog.Log("Waiting in OnTolvanApiMsg WMPAR_DOC_COMPLETED.  Signal to continue expect in "
                 "PluginMain::ItemCompleted ");
        m_WaitingForSignalToContinueForDocCompleted = true;
        PostMessageToParent(UM_OnSorterDocumentComplete, 9, value);
        StartTimer(SorterStateTimer, SorterStatePeriodMs);
        if (m_HopperEmptyTiming)
            StartTimer(HopperEmptyTimer, HopperEmptyPeriodMs);
        WaitForSignalToContinue();
        break;
    case WMPAR_STANDBY:
        PostMessageToParent(UM_OnSorterStandBy, 10, value);
        break;
    case WMPAR_SET_DOWNSTREAM_OPTIONS:
        mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SET_DOWNSTREAM_OPTIONS.  Signal to continue expect in "
                 "PluginMain::ProcessItem ");
        PostMessageToParent(UM_OnSorterSetDownstreamOptions, 12, value);
        WaitForSignalToContinue();
        break;
    case WMPAR_CARTRIDGE_MAINTENANCE_REQUEST:
        mLog.Log("Cartridge Needs to be Cleaned.");
        break;
    default:
        break;
    }
}

void MsxMsgRcvThreadWindow::HandBackRecord(int64_t messageId, uint64_t value) {
    TolvanAPI* api = m_pTolvanApi;
    auto* images = reinterpret_cast<ImagesStruct*>(static_cast<uintptr_t>(value));
    if (api == nullptr || images == nullptr)
        return;
    uint64_t handedBack = 1;
    if (messageId == WMPAR_IMAGES_READY || messageId == WMPAR_COMPRESSED_IMG_FOR_DECISION)
        handedBack = api->SKAPI_FreeImagesBuffer(images);
    else if (messageId == WMPAR_SNIPPETS_READY)
        handedBack = api->SKAPI_FreeSnippetBuffer(images);
    // Once the process ends the front library takes nothing back: the record stays held for the
    // rest of the process instead of being dropped.
    if (handedBack == 0 && TolvanPlugin::ProcessEnding()) {
        static std::mutex& heldMutex = *new std::mutex;
        static std::vector<ImagesStruct*>& held = *new std::vector<ImagesStruct*>;
        std::lock_guard<std::mutex> lock(heldMutex);
        held.push_back(images);
    }
}

void MsxMsgRcvThreadWindow::HandleException(ReceiverClient* plugin, int32_t transportState, uint64_t value) {
    if (plugin->GetHandlingException()) {
        mLog.Log("Received OnTolvanApiMsg for WMPAR_SORTER_EXCEPTION while already in an exception, ignoring.");
        return;
    }
    StartTimer(SorterStateTimer, SorterStatePeriodMs);
    const uint64_t code = LOWORD(value);
    const bool holds = !(code == 0 || code == 314 || code == 316 || code == 324 || code == 325 || code == 326 ||
                         code == 328 || (code == 315 && transportState == TransportStartingUpState));
    mLog.Log("PostMessageToParent(UM_OnSorterException)");
    if (!holds) {
        PostMessageToParent(UM_OnSorterException, 6, value);
        return;
    }
    // Raised before the post: the plug-in releases an exception hold only while this flag is set,
    // and its handler may run before this thread gets to the wait.
    m_OnSorterExceptionMessageEventWait = true;
    PostMessageToParent(UM_OnSorterException, 6, value);
    mLog.Log("Waiting in OnTolvanApiMsg WMPAR_SORTER_EXCEPTION.  Signal to continue expect in "
             "PluginMain::ExceptionProcessed");
    WaitForSignalToContinue();
    m_OnSorterExceptionMessageEventWait = false;
}

void MsxMsgRcvThreadWindow::PostMessageToParent(uint32_t message, int64_t firstParameter, uint64_t value) {
    auto record = std::make_unique<SorterMessageData>();
    {
        std::lock_guard<std::mutex> lock(m_DeviceMutex);
        record->DeviceSerialNumber = m_DeviceSerialNumber;
        record->XptID = m_XptID;
    }
    record->Value = value;
    ReceiverClient* plugin = m_pPlugin;
    if (plugin == nullptr) {
        // Detached on the way here: no handler will give the front library its image record back.
        if (message == UM_OnSorterImagesReady || message == UM_OnSorterSnippetsReady)
            HandBackRecord(firstParameter, value);
        return;
    }
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::ReceiverPost, firstParameter);
#endif
    plugin->PutMessage(message, reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(firstParameter)),
                       reinterpret_cast<PARAM_TYPE>(record.release()));
}

bool MsxMsgRcvThreadWindow::CheckForSorterStateChange() {
    ReceiverClient* plugin = m_pPlugin;
    if (plugin == nullptr) {
        StopTimer(HopperEmptyTimer);
        return false;
    }
    uint32_t xptId = 0;
    {
        std::lock_guard<std::mutex> lock(m_DeviceMutex);
        xptId = m_XptID;
    }
    const uint32_t state = plugin->GetDeviceState(xptId);
    // A change and its post go together: of two threads that change the state at once, the plug-in
    // gets the later change last, so that its state stays the receiver's. The post only queues.
    std::lock_guard<std::mutex> posting(m_StatePostMutex);
    {
        std::lock_guard<std::mutex> lock(m_StateMutex);
        if (state == m_CurrentSorterState)
            return false;
        m_PreviousSorterState = m_CurrentSorterState;
        m_CurrentSorterState = state;
    }
    if (state == DeviceStateOnLine && UntrustedItemMessageReceived) {
        mLog.Log("Resetting UntrustedItemMessageReceived");
        UntrustedItemMessageReceived = false;
    }
    mLog.Log("PostMessage(UM_OnSorterStateChange, WMPAR_NEW_STATE, ", state, ")");
    PostMessageToParent(UM_OnSorterStateChange, WMPAR_NEW_STATE, state);
    return true;
}

void MsxMsgRcvThreadWindow::onTimer(unsigned timerId) {
    try {
        if (timerId == HopperEmptyTimer) {
            StopTimer(HopperEmptyTimer);
            if (m_HopperEmptyTiming && m_FeedingStarted)
                PostMessageToParent(UM_OnSorterHopperEmpty, WMPAR_HOPPER_EMPTY, 0);
        } else if (timerId == SorterStateTimer) {
            uint32_t xptId = 0;
            {
                std::lock_guard<std::mutex> lock(m_DeviceMutex);
                xptId = m_XptID;
            }
            if (xptId != 0)
                CheckForSorterStateChange();
        }
    } catch (...) {
        mLog.Log("ERROR: exception in the receiver's timer ", timerId);
    }
}

void MsxMsgRcvThreadWindow::LogLowLevelApiState() {
    TolvanAPI* api = m_pTolvanApi;
    if (api == nullptr) {
        mLog.Log("ERROR: ", "Unable to get low-level API state. API not loaded");
        return;
    }
    uint32_t xptId = 0;
    int32_t deviceType = 0;
    {
        std::lock_guard<std::mutex> lock(m_DeviceMutex);
        xptId = m_XptID;
        deviceType = m_DeviceType;
    }
    char buffer[256] = {};
    if (api->SKAPI_GetDeviceStateString(xptId, buffer, sizeof buffer) != 1) {
        mLog.Log("ERROR: ", "Unable to get low-level API state. GetDeviceStateString() failed");
        return;
    }
    // The library may fill the whole buffer without a terminating NUL.
    auto text = [&buffer] { return std::string(buffer, strnlen(buffer, sizeof buffer)); };
    mLog.Log("Tolvan API State:");
    mLog.Log("  (Device State): ", text());
    DWORD code = 0;
    api->SKAPI_GetEngineApiError(deviceType, &code);
    mLog.Log("  (Api): ", code);
    api->SKAPI_GetEngineApiErrorString(deviceType, buffer, sizeof buffer);
    mLog.Log("  (Api): ", text());
    api->SKAPI_GetUsbError(xptId, &code);
    mLog.Log("  (Usb): ", code);
    api->SKAPI_GetUsbErrorString(xptId, buffer, sizeof buffer);
    mLog.Log("  (Usb): ", text());
    api->SKAPI_GetDeviceError(xptId, &code);
    mLog.Log("  (Device): ", code);
    api->SKAPI_GetDeviceErrorString(xptId, buffer, sizeof buffer);
    mLog.Log("  (Device): ", text());
    api->SKAPI_GetSorterError(xptId, &code);
    mLog.Log("  (Sorter): ", code);
    if (code != 0)
        mLog.Log("Motor Stall Condition:", (code >> 24) & 0xFF, " Error Code:", (code >> 16) & 0xFF,
                 " Pass Index:", (code >> 8) & 0xFF, " Sensor Index:", code & 0xFF);
    api->SKAPI_GetSorterErrorString(xptId, buffer, sizeof buffer);
    mLog.Log("  (Sorter): ", text());
}
