// The plug-in message queue: plug-in callbacks pack their arguments and queue them; the driver's
// message thread takes them one at a time, oldest first, and runs their handlers.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include <cstring>

using QDR::StringFormat::str_obj;
using QDR::Thread::PARAM_TYPE;

namespace {

MessageStorage* Storage(PARAM_TYPE message) { return reinterpret_cast<MessageStorage*>(message); }

} // namespace

PARAM_TYPE ScannerPlugIn_XptDriver::PackMessage(const std::string& deviceId, const std::string& xml, bool flag,
                                                int64_t number) {
    auto* storage = new MessageStorage;
    storage->m_DeviceId = deviceId;
    storage->m_Xml = xml;
    storage->m_Flag = flag;
    storage->m_Number = number;
    return reinterpret_cast<PARAM_TYPE>(storage);
}

PARAM_TYPE ScannerPlugIn_XptDriver::PackMessage(const std::string& deviceId, const std::string& xml, int64_t byteCount,
                                                const uint8_t* bytes) {
    auto* storage = new MessageStorage;
    storage->m_DeviceId = deviceId;
    storage->m_Xml = xml;
    // Without bytes, or with a count that is not positive, the record carries no image.
    if (bytes != nullptr && byteCount > 0) {
        storage->m_Image = std::make_unique<uint8_t[]>(static_cast<size_t>(byteCount));
        std::memcpy(storage->m_Image.get(), bytes, static_cast<size_t>(byteCount));
        storage->m_Number = byteCount;
    }
    return reinterpret_cast<PARAM_TYPE>(storage);
}

std::string ScannerPlugIn_XptDriver::UnpackMessageDeviceId(PARAM_TYPE message) {
    return message != nullptr ? Storage(message)->m_DeviceId : std::string();
}

std::string ScannerPlugIn_XptDriver::UnpackMessageXML(PARAM_TYPE message) {
    return message != nullptr ? Storage(message)->m_Xml : std::string();
}

bool ScannerPlugIn_XptDriver::UnpackMessageBool(PARAM_TYPE message) {
    return message != nullptr && Storage(message)->m_Flag;
}

int64_t ScannerPlugIn_XptDriver::UnpackMessageLong(PARAM_TYPE message) {
    return message != nullptr ? Storage(message)->m_Number : 0;
}

const uint8_t* ScannerPlugIn_XptDriver::UnpackMessageImagePointer(PARAM_TYPE message) {
    return message != nullptr ? Storage(message)->m_Image.get() : nullptr;
}

void ScannerPlugIn_XptDriver::CleanupMessage(PARAM_TYPE message) { delete Storage(message); }

// ---------------------------------------------------------------------------------------------
// Queueing and dispatch

void ScannerPlugIn_XptDriver::QueuePluginMessage(const char* name, uint32_t id, PARAM_TYPE first, PARAM_TYPE second) {
    QDR_CALL_LOGGER(call, Log(), str_obj(name));
    PellixTransportStates state = m_PellixState.load();
    if (state == TransportShutDown) {
        Log().Log("Warning: Pellix State is ShutDown.  Returning");
        CleanupMessage(first);
        return;
    }
    if (state == TransportShuttingDown) {
        Log().Log("Warning: Pellix State is ShuttingDown.  Returning");
        CleanupMessage(first);
        return;
    }
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::CoreQueue, id);
#endif
    m_PluginMsgQueue.PushTail(id, first, second);
    PostMessage(UM_CheckPluginMsgQueue, "UM_CheckPluginMsgQueue");
}

void ScannerPlugIn_XptDriver::OnCheckPluginMsgQueue(PARAM_TYPE, PARAM_TYPE) { ProcessNextPluginMessage(); }

bool ScannerPlugIn_XptDriver::ProcessNextPluginMessage() {
    {
        std::lock_guard<std::mutex> lock(m_PendingNewItemMutex);
        if (m_PendingNewItem) {
            ++m_SkippedMessageChecks;
            Log().Log("No Plug-in message Processed, pending new item.");
            return false;
        }
    }
    uint32_t id = 0;
    PARAM_TYPE first = nullptr;
    PARAM_TYPE second = nullptr;
    if (!m_PluginMsgQueue.PopHead(id, first, second))
        return false;
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::CorePick, id);
#endif

    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    switch (id) {
    case UM_OnPluginDisconnectRequested:
        OnPluginDisconnectRequested(first, second);
        break;
    case UM_OnPluginDeviceConnected:
        OnPluginDeviceConnected(first, second);
        break;
    case UM_OnPluginDeviceDisconnected:
        OnPluginDeviceDisconnected(first, second);
        break;
    case UM_OnPluginReadyToChangeOptions:
        OnPluginReadyToChangeOptions(first, second);
        break;
    case UM_OnPluginOptionsEnabled:
        if (m_AwaitedPluginReply == "OptionsEnabled")
            StopPluginReplyTimer();
        OnPluginOptionsEnabled(first, second);
        break;
    case UM_OnPluginDeviceIsIdle:
        OnPluginDeviceIsIdle(first, second);
        break;
    case UM_OnPluginFeedingStopped:
        OnPluginFeedingStopped(first, second);
        break;
    case UM_OnPluginInitializingDevices:
        OnPluginInitializingDevices(first, second);
        break;
    case UM_OnPluginDevicesInitialized:
        OnPluginDevicesInitialized(first, second);
        break;
    case UM_OnPluginInitializationComplete:
        OnPluginInitializationComplete(first, second);
        break;
    case UM_OnPluginNewItem:
        OnPluginNewItem(first, second);
        break;
    case UM_OnPluginNewImage:
        OnPluginNewImage(first, second);
        break;
    case UM_OnPluginEndOfUpstreamData:
        OnPluginEndOfUpstreamData(first, second);
        break;
    case UM_OnPluginItemSuspended:
        OnPluginItemSuspended(first, second);
        break;
    case UM_OnPluginItemFinished:
        OnPluginItemFinished(first, second);
        break;
    case UM_OnPluginExceptionStarted:
        OnPluginExceptionStarted(first, second);
        break;
    case UM_OnPluginExceptionEnded:
        OnPluginExceptionEnded(first, second);
        break;
    case UM_OnPluginNewItemData:
        OnPluginNewItemData(first, second);
        break;
    default:
        Log().Log("ERROR: Unsupported plug-in message ID: ", id);
        CleanupMessage(first);
        break;
    }
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::CheckConnected(const std::string& deviceId) {
    if (m_DeviceConnected.load())
        return true;
    Log().Log("ERROR: Device (", deviceId, ") is not connected. Ignoring message.");
    return false;
}

void ScannerPlugIn_XptDriver::SetPendingNewItem() {
    std::lock_guard<std::mutex> lock(m_PendingNewItemMutex);
    m_PendingNewItem = true;
}

void ScannerPlugIn_XptDriver::ClearPendingNewItem() {
    uint64_t skipped = 0;
    {
        std::lock_guard<std::mutex> lock(m_PendingNewItemMutex);
        m_PendingNewItem = false;
        skipped = m_SkippedMessageChecks;
        m_SkippedMessageChecks = 0;
    }
    // Each skipped check left one message behind; one check per message brings them all forward,
    // still oldest first.
    for (uint64_t i = 0; i < skipped; ++i)
        PostMessage(UM_CheckPluginMsgQueue, "UM_CheckPluginMsgQueue");
}

// ---------------------------------------------------------------------------------------------
// Callbacks answered at once

PellixDeviceStates ScannerPlugIn_XptDriver::GetPellixDeviceState(std::string) { return DeviceState_Unknown; }

bool ScannerPlugIn_XptDriver::SendOEMLoggingMessage(const char* text, ...) { return m_OemLogger.LogStr(text); }

bool ScannerPlugIn_XptDriver::SendOEMLoggingMessageEx(const char* text) { return m_OemLogger.LogStr(text); }
