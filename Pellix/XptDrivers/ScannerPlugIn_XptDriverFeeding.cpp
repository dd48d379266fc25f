// Feeding: starting and stopping the plug-in's feed, and its report that feeding has stopped.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixEventManager.h"

#include <chrono>
#include <cstdint>
#include <limits>

using QDR::Thread::PARAM_TYPE;

bool ScannerPlugIn_XptDriver::StartFeeding(PellixFeedSources source, long count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), source, count);
    // The plug-in takes the count as a 32-bit number, where 0 means feeding without a count: a
    // larger count would become another one, or none at all.
    if (count > std::numeric_limits<int32_t>::max()) {
        Log().Log("ERROR: StartFeeding()", "Invalid item count (", count, ")");
        return call.Return(false);
    }
    if (!PellixDriverBase::StartFeeding(source, count))
        return call.Return(false);
    if (count != 0 && m_PluginName == "KestrovanQF") {
        Log().Log("Error: This transport can't feed specified count.");
        return call.Return(false);
    }
    m_EndorsementLookAhead = 0;

    bool needEndorser[2];
    {
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        needEndorser[TransportFront] = m_GenericOptions.NeedFrontEndorser();
        needEndorser[TransportRear] = m_GenericOptions.NeedRearEndorser();
    }
    const bool loaded = m_Plugin.IsPluginLoaded();
    for (PellixSides side : {TransportFront, TransportRear}) {
        if (!needEndorser[side])
            continue;
        std::string document;
        switch (GetPluginEndorseMode(side)) {
        case 1: // batch
        case 4: // next item, early
        case 5: // next item, late
            document = GetItemEndorsementXML(side, nullptr, false);
            break;
        case 2: // current item: the document only announces the mode
            document = GetItemEndorsementXML(side, nullptr, true);
            break;
        default:
            break;
        }
        if (!document.empty() && loaded)
            m_Plugin.SetEndorseText(GetDeviceId(), side, document);
    }

    // The plug-in is asked to feed before the application sees the Feeding state.
    m_StopFeedingCountAtStart = m_StopFeedingCount.load();
    m_EnterFeedingPending = true;
    PostMessage(UM_OnProcessFeedingRequest, "UM_OnProcessFeedingRequest");
    PostMessage(UM_StartFeedingRequest, "UM_StartFeedingRequest");
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::ProcessFeedingRequest(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (m_StopFeedingCount.load() != m_StopFeedingCountAtStart.load()) {
        // Stopped after the request was accepted: the stop has reached the plug-in already, and a
        // start after it would feed on.
        Log().Log("Feeding was stopped before the plug-in was started. Ignoring message.");
        m_EnterFeedingPending = false;
        return;
    }
    if (m_Plugin.IsPluginLoaded()) {
        FeedInfo feed = GetFeedInfo();
        m_Plugin.StartFeeding(GetDeviceId(), feed.RequestedSource, static_cast<int32_t>(feed.RequestedCount));
    } else {
        // Unloaded by a shut-down that came in after the request: there is nothing to feed.
        Log().Log("No active plug-in. Ignoring message.");
        m_EnterFeedingPending = false;
        return;
    }
    // The plug-in may report items, or the end of the feed, before UM_StartFeedingRequest comes up:
    // the transport is in Feeding before any of its reports is handled.
    EnterFeeding();
}

void ScannerPlugIn_XptDriver::OnStartFeedingRequest(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    EnterFeeding();
}

void ScannerPlugIn_XptDriver::EnterFeeding() {
    // Once per request: a feed that has already ended is not entered again.
    if (!m_EnterFeedingPending.exchange(false))
        return;
    const PellixTransportStates state = m_PellixState.load();
    if (state == TransportShuttingDown || state == TransportShutDown) {
        Log().Log("Transport is shutting down. Not entering Feeding.");
        return;
    }
    SetTransportState(TransportFeeding);
}

bool ScannerPlugIn_XptDriver::StopFeeding() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (m_bStopFeedingRequested.load()) {
        ++m_StopFeedingCount;
        return call.Return(true);
    }
    if (!PellixDriverBase::StopFeeding())
        return call.Return(false);
    // Counted before the plug-in hears it, so that a start queued behind it is not sent after it.
    ++m_StopFeedingCount;
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring request.");
        return call.Return(true);
    }
    // Armed before the call: the plug-in may report the end of feeding from inside it.
    StartFeedingStopWait();
    if (m_Plugin.StopFeeding(GetDeviceId()))
        return call.Return(true);
    // Refused by the plug-in: a later request must reach it again.
    if (m_FeedingStopDeadline.exchange(0) != 0)
        m_MsgQueue.StopTimer(TM_FeedingStopWait);
    --m_StopFeedingCount;
    m_bStopFeedingRequested.store(false);
    return call.Return(false);
}

// A plug-in that never reports the end of feeding after a stop would hold the transport in
// Feeding for good: past the reply bound it is given up as a silent plug-in is.
void ScannerPlugIn_XptDriver::StartFeedingStopWait() {
    const auto deadline = std::chrono::steady_clock::now() + m_PluginReplyTimeout;
    m_FeedingStopDeadline = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    m_MsgQueue.StartTimer(TM_FeedingStopWait, static_cast<uint64_t>(m_PluginReplyTimeout.count()));
}

void ScannerPlugIn_XptDriver::OnFeedingStopWaitEnded() {
    const int64_t deadline = m_FeedingStopDeadline.load();
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // An early firing, or one already due when the wait ended, is not a time-out.
    if (deadline != 0 && now < deadline)
        return;
    m_MsgQueue.StopTimer(TM_FeedingStopWait);
    int64_t expected = deadline;
    if (deadline == 0 || !m_FeedingStopDeadline.compare_exchange_strong(expected, 0))
        return;
    const PellixTransportStates state = m_PellixState.load();
    if (state == TransportExceptionInProgress) {
        // The user is handling an exception: the plug-in ends the feed after it.
        StartFeedingStopWait();
        return;
    }
    // A run that ended, and any run after it, is no longer waited for.
    if (state != TransportFeeding || !m_bStopFeedingRequested.load())
        return;
    Log().Log("ERROR: The plug-in did not answer FeedingStopped within ",
              static_cast<long long>(m_PluginReplyTimeout.count()), " ms. Giving up.");
    QueueIsDeadOnce();
}

void ScannerPlugIn_XptDriver::FeedingStopped(std::string deviceId, PellixFeedSources source,
                                             PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(call, Log(), deviceId, source, reason);
    if (!CheckConnected(deviceId))
        return;
    if (m_ConcurrentFeeding.load()) {
        QueuePluginMessage("UM_OnPluginFeedingStopped", UM_OnPluginFeedingStopped,
                           PackMessage(deviceId, "", false, static_cast<int64_t>(reason)), nullptr);
        return;
    }
    // Held until the device reports idle (DeviceIsIdle).
    std::lock_guard<std::mutex> lock(m_FeedingStoppedMutex);
    m_FeedingStoppedReason = reason;
    m_FeedingStoppedPending = true;
}

void ScannerPlugIn_XptDriver::OnPluginFeedingStopped(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    const auto reason = static_cast<PellixFeedingStoppedReasons>(UnpackMessageLong(first));
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;
    if (m_FeedingStopDeadline.exchange(0) != 0)
        m_MsgQueue.StopTimer(TM_FeedingStopWait);
    FeedInfo feed = GetFeedInfo();
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportFeedingStopped(reason, feed.ItemsFed, feed.RequestedCount);
}
