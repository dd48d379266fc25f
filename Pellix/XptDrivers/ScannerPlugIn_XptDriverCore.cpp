// The driver object: construction, the message map, start-up, shut-down, a dead transport,
// unloading the plug-in and destruction.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixEventManager.h"
#include "PluginCInterface/PellixCInterface.h"

#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <thread>

using QDR::StringFormat::str_obj;
using QDR::Thread::PARAM_TYPE;

// A wait given in milliseconds by the environment variable `name` when it holds a positive number,
// else `fallback`.
std::chrono::milliseconds ScannerPlugIn_XptDriver::WaitFromEnvironment(const char* name,
                                                                        std::chrono::milliseconds fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr)
        return fallback;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0)
        return fallback;
    return std::chrono::milliseconds(value);
}

// The bound of a plug-in's answer: PELLIX_PLUGIN_REPLY_TIMEOUT_MS; the bound of a plug-in thread's
// wait for the message thread: PELLIX_MESSAGE_THREAD_WAIT_MS.
ScannerPlugIn_XptDriver::ScannerPlugIn_XptDriver()
    : m_PluginReplyTimeout(WaitFromEnvironment("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", DefaultPluginReplyTimeout)),
      m_MessageThreadWait(WaitFromEnvironment("PELLIX_MESSAGE_THREAD_WAIT_MS", DefaultPluginReplyTimeout)) {
    SetUpMessages();
}

// Given once, before any plug-in is loaded.
void ScannerPlugIn_XptDriver::UseLog(QDR::Logging::CoreLogger* log) {
    PellixDriverBase::UseLog(log);
    m_OemErrorLog.m_SharedLogger = log != nullptr ? log->m_SharedLogger : nullptr;
}

ScannerPlugIn_XptDriver::~ScannerPlugIn_XptDriver() {
    Log().Log("Scanner Plug-in XptDriver Unloading.");
    // The message thread is stopped before the plug-in goes, so that no handler runs on while
    // the plug-in is unloaded under it.
    Log().Log("ShuttingDown[", m_QueueRunning.load(), "]");
    m_MsgQueue.StopTimer(TM_PluginReplyTimeout);
    m_MsgQueue.StopTimer(TM_FeedingStopWait);
    if (m_QueueStopped.load()) {
        m_QueueRunning = false;
    } else {
        Log().Log("m_MsgQueue.StopOnly() enter");
        bool stopped = m_MsgQueue.StopOnly();
        m_QueueStopped = stopped;
        Log().Log("m_MsgQueue.StopOnly() Completed: [", stopped, "]");
        if (stopped)
            m_QueueRunning = false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_QueueRunning.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Log().Log("Deconstructing without being Shutdown.");
            break;
        }
        Log().Log("Sleeping for 100 milliseconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m_Plugin.IsPluginLoaded())
        UnloadScannerPlugin();
    if (m_pImageCaptureDiskWriter)
        DisableImageFileSets();
    m_MsgQueue.StopNow();
}

std::string ScannerPlugIn_XptDriver::GetDriverName() { return "Plug-in"; }

std::string ScannerPlugIn_XptDriver::GetManufacturer() { return "Plug-ins"; }

QDR::Thread::MessageQueue& ScannerPlugIn_XptDriver::MsgQueue() { return m_MsgQueue; }

// ---------------------------------------------------------------------------------------------
// Message map

void ScannerPlugIn_XptDriver::SetUpMessages() {
    using Handler = void (ScannerPlugIn_XptDriver::*)(PARAM_TYPE, PARAM_TYPE);
    // Every handler runs on the message thread; nothing it throws may end that thread.
    auto add = [this](uint32_t id, const char* name, Handler handler) {
        m_MsgQueue.AddMessageToMap(id, [this, name, handler](PARAM_TYPE first, PARAM_TYPE second) {
            m_MessageThread = std::this_thread::get_id();
            try {
                (this->*handler)(first, second);
            } catch (const std::exception& error) {
                Log().Log("ERROR: ", name, " failed: ", str_obj(error.what()));
            } catch (...) {
                Log().Log("ERROR: ", name, " failed.");
            }
        });
    };
    add(UM_DoStartupProcessing, "OnDoStartupProcessing", &ScannerPlugIn_XptDriver::OnDoStartupProcessing);
    add(UM_StartFeedingRequest, "OnStartFeedingRequest", &ScannerPlugIn_XptDriver::OnStartFeedingRequest);
    add(UM_EnableOptionsRequest, "OnEnableOptionsRequest", &ScannerPlugIn_XptDriver::OnEnableOptionsRequestBounded);
    add(UM_OptionsEnabledRequest, "OnOptionsEnabled", &ScannerPlugIn_XptDriver::OnOptionsEnabled);
    add(UM_CheckPluginMsgQueue, "OnCheckPluginMsgQueue", &ScannerPlugIn_XptDriver::OnCheckPluginMsgQueue);
    add(UM_OnPluginPassThroughEvent, "OnPluginPassthroughEvent", &ScannerPlugIn_XptDriver::OnPluginPassthroughEventPosted);
    add(UM_OnFireItemIsSuspended, "OnFireItemIsSuspended", &ScannerPlugIn_XptDriver::OnFireItemIsSuspended);
    add(UM_OnInitPlugin, "OnDoBeginPluginInitialization", &ScannerPlugIn_XptDriver::OnDoBeginPluginInitialization);
    add(UM_OnSelectPlugin, "OnDoPluginSelection", &ScannerPlugIn_XptDriver::OnDoPluginSelection);
    add(UM_OnPluginReadyToSetEndorsementEvent, "OnPluginDoReadyToSetEndorsmentEvent",
        &ScannerPlugIn_XptDriver::OnPluginDoReadyToSetEndorsmentEventPosted);
    add(UM_OnInternalShutDown, "InternalShutDown", &ScannerPlugIn_XptDriver::InternalShutDown);
    add(UM_OnProcessFeedingRequest, "ProcessFeedingRequest", &ScannerPlugIn_XptDriver::ProcessFeedingRequest);
    m_MsgQueue.AddTimerToMap(TM_PluginReplyTimeout, [this](uint32_t id) {
        try {
            OnPluginReplyTimeout(id);
        } catch (...) {
            Log().Log("ERROR: OnPluginReplyTimeout failed.");
        }
    });
    m_MsgQueue.AddTimerToMap(TM_FeedingStopWait, [this](uint32_t) {
        try {
            OnFeedingStopWaitEnded();
        } catch (...) {
            Log().Log("ERROR: OnFeedingStopWaitEnded failed.");
        }
    });
}

void ScannerPlugIn_XptDriver::PostMessage(uint32_t id, const char* name, PARAM_TYPE first, PARAM_TYPE second) {
    Log().Log("m_MsgQueue.PutMessage(", name, ")");
    m_MsgQueue.PutMessage(id, first, second);
}

void ScannerPlugIn_XptDriver::PostMessageAndWait(uint32_t id, const char* name, PARAM_TYPE first,
                                                 PARAM_TYPE second) {
    Log().Log("m_MsgQueue.PutMessageAndWait(", name, ")");
    m_MsgQueue.PutMessageAndWait(id, first, second);
}

// The option change waits for the plug-in's OptionsEnabled no longer than the reply bound.
void ScannerPlugIn_XptDriver::OnEnableOptionsRequestBounded(PARAM_TYPE first, PARAM_TYPE second) {
    OnEnableOptionsRequest(first, second);
    if (m_PellixState.load() == TransportEnablingOptions)
        StartPluginReplyTimer("OptionsEnabled");
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool ScannerPlugIn_XptDriver::StartUp() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!PellixDriverBase::StartUp()) {
        Log().Log("ERROR: PellixDriverBase::StartUp() == false");
        return call.Return(false);
    }
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        m_PluginIndex = 0;
    }
    SetTransportState(TransportStartingUp);
    if (m_NeedPluginSearch.load()) {
        m_QueueRunning.exchange(true);
        m_QueueStopped = false;
        m_ShutDownHandedOver = false;
        PostMessage(UM_DoStartupProcessing, "UM_DoStartupProcessing");
        return call.Return(true);
    }
    if (m_DeviceConnected.load()) {
        DevicesInitialized();
        return call.Return(true);
    }
    return call.Return(false);
}

void ScannerPlugIn_XptDriver::OnDoStartupProcessing(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (!m_NeedPluginSearch.load())
        return;
    GetListOfPlugins();
    {
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        if (!m_QdrData.ClearValue("Plugins", "PluginInfo"))
            Log().Log(m_QdrData.m_ErrorText);
    }
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        m_PluginIndex = 0;
    }
    PostMessage(UM_OnInitPlugin, "UM_OnInitPlugin");
}

void ScannerPlugIn_XptDriver::QueueIsDeadOnce() {
    if (m_IsDeadQueued)
        return;
    m_IsDeadQueued = true;
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportIsDead();
}

// ---------------------------------------------------------------------------------------------
// A dead transport and shut-down

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportIsDead() {
    QDR_CALL_LOGGER(call, Log());
    DeleteActiveItems();
    PellixDriverBase::ReadyToFireOnTransportIsDead();
    SetTransportState(TransportShuttingDown);
}

bool ScannerPlugIn_XptDriver::ShutDown() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!PellixDriverBase::ShutDown())
        return call.Return(false);
    m_ShutDownWaitExpired = false;
    SetTransportState(TransportShuttingDown);
    // Fired on this thread, the shut-down did not end within its bound: it ends when the plug-in
    // returns.
    if (m_ShutDownWaitExpired.exchange(false))
        return call.Return(false);
    // The ShuttingDown event runs the shut-down. Queued while another thread delivers events, it is
    // fired there after the handler in progress: the caller waits for that, so that ShutDown returns
    // with the transport down wherever the event was fired.
    if (std::this_thread::get_id() != m_MessageThread.load()) {
        PellixEventManager* manager = EventManager();
        // How long to wait for another thread's event delivery to run the shut-down (tests shorten it).
        const std::chrono::milliseconds wait =
            WaitFromEnvironment("PELLIX_EVENT_DELIVERY_WAIT_MS", std::chrono::milliseconds(60000));
        if (manager != nullptr && !manager->WaitForDeliveryOnOtherThread(wait)) {
            // The transport is not down yet: the shut-down still runs when that handler returns.
            Log().Log("ERROR: ShutDown() The shut-down on the event thread did not end within ",
                      wait.count(), " ms.");
            return call.Return(false);
        }
        if (m_ShutDownWaitExpired.exchange(false))
            return call.Return(false);
        // Handed to the message thread by a plug-in's thread: that thread runs the shut-down
        // posted before this stop, then ends and is joined. A plug-in that holds the shut-down
        // there is not waited for beyond the reply bound: it ends when the plug-in returns.
        if (m_ShutDownHandedOver.exchange(false)) {
            if (!WaitForHandedOverShutDown())
                return call.Return(false);
            m_MsgQueue.StopOnly();
            m_MsgQueue.StopNow();
        }
        // The shut-down may have run on the message thread, which ends with the task it was in.
        JoinStoppedMessageThread();
    }
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::JoinStoppedMessageThread() {
    // Told to end by the internal shut-down: once it has, nothing of the driver runs on.
    if (std::this_thread::get_id() != m_MessageThread.load() && m_QueueStopped.load())
        m_MsgQueue.StopNow();
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportShuttingDownState() {
    QDR_CALL_LOGGER(call, Log());
    if (PellixEventManager* manager = EventManager())
        manager->FireOnTransportShuttingDownState();
    if (QDR::PellixInterface::InsidePluginCallback() || std::this_thread::get_id() == m_CallWatcher.load()) {
        // Fired on a plug-in's thread inside one of its callbacks: the shut-down unloads that
        // plug-in, which waits for its threads, so this thread must not wait for the shut-down.
        // ShutDown waits for it instead. So with the watcher of a call that holds the message
        // thread: that thread joins it before it can run the shut-down.
        {
            std::lock_guard<std::mutex> lock(m_InternalShutDownMutex);
            m_HandedOverAfter = m_InternalShutDownsEnded;
        }
        m_ShutDownHandedOver = true;
        PostMessage(UM_OnInternalShutDown, "UM_OnInternalShutDown");
        return;
    }
    if (!PostInternalShutDownAndWait()) {
        m_ShutDownWaitExpired = true;
        return;
    }
    // On an application thread, the shut-down returns only once the message thread has ended.
    JoinStoppedMessageThread();
}

bool ScannerPlugIn_XptDriver::PostInternalShutDownAndWait() {
    // On the message thread itself the shut-down runs inline.
    if (m_MsgQueue.GetThreadID() == pthread_self()) {
        PostMessageAndWait(UM_OnInternalShutDown, "UM_OnInternalShutDown");
        return true;
    }
    std::unique_lock<std::mutex> lock(m_InternalShutDownMutex);
    const uint64_t ended = m_InternalShutDownsEnded;
    lock.unlock();
    PostMessage(UM_OnInternalShutDown, "UM_OnInternalShutDown");
    lock.lock();
    if (m_InternalShutDownEnded.wait_for(lock, m_PluginReplyTimeout,
                                         [&] { return m_InternalShutDownsEnded != ended; }))
        return true;
    lock.unlock();
    Log().Log("ERROR: ShutDown() The shut-down on the message thread did not end within ",
              static_cast<long long>(m_PluginReplyTimeout.count()), " ms.");
    return false;
}

bool ScannerPlugIn_XptDriver::WaitForHandedOverShutDown() {
    std::unique_lock<std::mutex> lock(m_InternalShutDownMutex);
    if (m_InternalShutDownEnded.wait_for(lock, m_PluginReplyTimeout,
                                         [&] { return m_InternalShutDownsEnded != m_HandedOverAfter; }))
        return true;
    lock.unlock();
    Log().Log("ERROR: ShutDown() The shut-down on the message thread did not end within ",
              static_cast<long long>(m_PluginReplyTimeout.count()), " ms.");
    return false;
}

void ScannerPlugIn_XptDriver::InternalShutDown(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    ShutDownIQA();
    DisableImageFileSets();
    StopPluginReplyTimer();
    m_FeedingStopDeadline = 0;
    m_MsgQueue.StopTimer(TM_FeedingStopWait);
    if (m_Plugin.IsPluginLoaded()) {
        m_Plugin.ShutdownDevices();
        UnloadScannerPlugin();
    }
    m_NeedPluginSearch = true;
    m_PluginSelected = false;
    DisableImageFileSets();
    {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        m_PluginList.clear();
    }
    SetTransportState(TransportShutDown);

    Log().Log("m_MsgQueue.isActive() enter");
    bool active = m_MsgQueue.isActive();
    Log().Log("m_MsgQueue.isActive() returned [", active, "]");
    if (active && !m_QueueStopped.load()) {
        Log().Log("m_MsgQueue.StopOnly() enter");
        bool stopped = m_MsgQueue.StopOnly();
        Log().Log("m_MsgQueue.StopOnly() Completed: [", stopped, "]");
        if (stopped) {
            m_QueueStopped = true;
            m_QueueRunning = false;
        } else {
            m_QueueStopped = false;
        }
    } else {
        m_QueueRunning = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_InternalShutDownMutex);
        ++m_InternalShutDownsEnded;
    }
    m_InternalShutDownEnded.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Unloading

bool ScannerPlugIn_XptDriver::UnloadScannerPlugin() {
    if (!m_Plugin.IsPluginLoaded())
        return true;
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    Log().Log("Freezing Queue");
    FreezePluginQueue();
    // No call of another thread (an application's, or a plug-in's from a callback) enters from
    // now on; one still inside may be waiting on what the plug-in's shut-down ends.
    m_Plugin.ShutEntries();
    m_PluginHandlesImageFileSets = false;
    if (m_Plugin.IsPluginLoaded())
        m_Plugin.ShutdownPlugin();
    m_ShuttingDownPlugin = false;
    m_DeviceConnected = false;
    // What the plug-in reported or declared goes with it: the next plug-in's first idle report must
    // not fire its FeedingStopped or enter ReadyToFeed for it, nor its requests pass as declared.
    {
        std::lock_guard<std::mutex> lock(m_FeedingStoppedMutex);
        m_FeedingStoppedPending = false;
    }
    m_ReadyToFeedOnIdle = false;
    m_FrontPluginDefinedEndorsement = false;
    m_RearPluginDefinedEndorsement = false;
    Log().Log("ClearPlugInMessageQueue.");
    ClearPlugInMessageQueue();
    // The plug-in's objects go with its de-initialisation: only once every call has left them.
    const bool nobodyInside = m_Plugin.CloseEntries();
    if (!nobodyInside)
        Log().Log("ERROR: Another thread is still inside the plug-in. It is not de-initialised.");
    if (nobodyInside && m_Plugin.IsPluginLoaded())
        m_Plugin.DeInitializeDll();
    m_Plugin.UnLoadDllFromPath();
    EndPluginUnloading();
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::ClearPlugInMessageQueue() {
    uint32_t id = 0;
    PARAM_TYPE first = nullptr;
    PARAM_TYPE second = nullptr;
    while (m_PluginMsgQueue.PopHead(id, first, second)) {
        Log().Log("Ignoring Message ", id);
        CleanupMessage(first);
    }
    return true;
}

std::string ScannerPlugIn_XptDriver::GetDeviceId() {
    std::lock_guard<std::mutex> lock(m_DeviceIdMutex);
    return m_DeviceId;
}

