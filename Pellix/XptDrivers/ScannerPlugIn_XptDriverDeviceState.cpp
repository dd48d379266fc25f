// The device's life as the plug-in reports it: disconnection, the plug-in's request to be
// disconnected, idle reports and buttons.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

void ScannerPlugIn_XptDriver::DeviceDisconnected(std::string deviceId) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    m_DeviceConnected = false;
    if (m_ShuttingDownPlugin.load()) {
        Log().Log("Device \"", deviceId, "\" disconnected during ShutdownPlugin() call");
        return;
    }
    if (!m_PluginSelected.load()) {
        Log().Log("ERROR: false == m_PluginSelected so ignoring device disconnected");
        return;
    }
    QueuePluginMessage("UM_OnPluginDeviceDisconnected", UM_OnPluginDeviceDisconnected,
                       PackMessage(deviceId, "", false, 0), nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginDeviceDisconnected(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    CleanupMessage(first);
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring message.");
        return;
    }
    UnloadScannerPlugin();
    QueueIsDeadOnce();
}

void ScannerPlugIn_XptDriver::RequestPluginDisconnect() {
    QDR_CALL_LOGGER(call, Log());
    QueuePluginMessage("UM_OnPluginDisconnectRequested", UM_OnPluginDisconnectRequested, nullptr, nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginDisconnectRequested(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    CleanupMessage(first);
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring message.");
        return;
    }
    // A plug-in that is only being probed is not the transport's yet.
    if (!m_PluginSelected.load())
        return;
    UnloadScannerPlugin();
    QueueIsDeadOnce();
}

void ScannerPlugIn_XptDriver::DeviceIsIdle(std::string deviceId) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    if (!CheckConnected(deviceId))
        return;
    bool releaseFeedingStopped = false;
    PellixFeedingStoppedReasons reason = FeedRequestFinished;
    {
        std::lock_guard<std::mutex> lock(m_FeedingStoppedMutex);
        if (m_FeedingStoppedPending && !m_ConcurrentFeeding.load()) {
            releaseFeedingStopped = true;
            reason = m_FeedingStoppedReason;
            m_FeedingStoppedPending = false;
        }
    }
    // The held report goes first, so that it is handled before the idle report that released it.
    if (releaseFeedingStopped)
        QueuePluginMessage("UM_OnPluginFeedingStopped", UM_OnPluginFeedingStopped,
                           PackMessage(deviceId, "", false, static_cast<int64_t>(reason)), nullptr);
    QueuePluginMessage("UM_OnPluginDeviceIsIdle", UM_OnPluginDeviceIsIdle, PackMessage(deviceId, "", false, 0),
                       nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginDeviceIsIdle(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;
    if (m_ReadyToFeedOnIdle.exchange(false)) {
        if (m_AwaitedPluginReply == "DeviceIsIdle")
            StopPluginReplyTimer();
        SetTransportState(TransportReadyToFeed);
    }
}

void ScannerPlugIn_XptDriver::ButtonPushed(std::string deviceId, PellixButtonTypes button) {
    QDR_CALL_LOGGER(call, Log(), deviceId, button);
    CheckConnected(deviceId);
}
