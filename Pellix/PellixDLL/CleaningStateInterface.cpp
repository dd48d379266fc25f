// The core's cleaning run. Callbacks arrive on the plug-in's threads: those the run needs append
// their data to a queue and post a message; the handlers take one entry each and call the plug-in
// on the driver's message thread. m_Mutex guards the queues and flags and is never held while the
// plug-in or the driver is called, since either may call back.

#include "PellixDLL/CleaningStateInterface.h"

#include "PluginCInterface/PellixCInterface.h"
#include "PluginCInterface/PluginCInterfaceWrapper.h"
#include "Util/XmlFileInfo.h"

#include <climits>
#include <cstdlib>

using QDR::StringFormat::str_obj;
using QDR::Thread::PARAM_TYPE;

namespace {

// An item number from a document of the plug-in; 0 when the element is missing.
int64_t ItemNumberFrom(const std::string& xml, const char* path) {
    XmlFileInfo document;
    document.Read(xml);
    return std::strtoll(document.GetValue(path, true).c_str(), nullptr, 10);
}

// The plug-in's item numbers are 32-bit: a larger number is held to the range.
int32_t PluginItemNumber(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

QDR::Logging::CoreLogger& CleaningStateInterface::Log() const {
    QDR::Logging::CoreLogger* logger = m_pLogger.load();
    return logger ? *logger : QDR::PellixInterface::SilentLogger();
}

void CleaningStateInterface::SetCallbackInterfaces(QDR::Logging::CoreLogger* logger,
                                                   PellixAndCleaningModeInterface* driver,
                                                   PluginCInterfaceWrapper* plugin) {
    m_pLogger = logger;
    QDR_CALL_LOGGER(call, Log(), static_cast<const void*>(logger), static_cast<const void*>(driver),
                    static_cast<const void*>(plugin));
    m_OrigXptInterface = driver;
    m_pPlugin = plugin;
    if (driver == nullptr)
        return;
    QDR::Thread::MessageQueue& queue = driver->MsgQueue();
    queue.AddMessageToMap(UM_OnItemCreated, [this](PARAM_TYPE a, PARAM_TYPE b) { OnItemCreated(a, b); });
    queue.AddMessageToMap(UM_OnProcessItem, [this](PARAM_TYPE a, PARAM_TYPE b) { OnProcessItem(a, b); });
    queue.AddMessageToMap(UM_OnItemCompleted, [this](PARAM_TYPE a, PARAM_TYPE b) { OnItemCompleted(a, b); });
    queue.AddMessageToMap(UM_OnReadyToChangeOptions,
                          [this](PARAM_TYPE a, PARAM_TYPE b) { OnReadyToChangeOptions(a, b); });
    queue.AddMessageToMap(UM_OnDeviceIsIdle, [this](PARAM_TYPE a, PARAM_TYPE b) { OnDeviceIsIdle(a, b); });
    queue.AddMessageToMap(UM_OnStartCleaning, [this](PARAM_TYPE a, PARAM_TYPE b) { OnStartCleaning(a, b); });
    queue.AddTimerToMap(TM_CleaningStartWait, [this](uint32_t) { OnStartWaitEnded(); });
}

void CleaningStateInterface::SetPluginCompatbilitiy(QDR::Util::VersionInfo version) {
    QDR_CALL_LOGGER(call, Log(), version.GetVersionAsString());
    std::lock_guard lock(m_Mutex);
    m_PluginVersion = version;
}

bool CleaningStateInterface::StartCleaning(std::string deviceId) {
    if (m_pLogger.load() == nullptr)
        return false;
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    if (m_OrigXptInterface.load() == nullptr) {
        Log().Log("Error: m_OrigXptInterface is NULL. Returning False.");
        return call.Return(false);
    }
    if (m_pPlugin.load() == nullptr) {
        Log().Log("Error: m_pPlugin is NULL. Returning False.");
        return call.Return(false);
    }
    {
        // What an earlier run left behind would stall this one: its items would meet this run's
        // items at the front of m_ItemData.
        std::lock_guard lock(m_Mutex);
        ResetRunLocked();
    }
    Post(m_OnStartCleaningData, std::move(deviceId), UM_OnStartCleaning, "PutMessage(UM_OnStartCleaning)");
    return call.Return(true);
}

bool CleaningStateInterface::CancelCleaning(std::string deviceId) {
    if (m_pLogger.load() == nullptr)
        return false;
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    if (m_OrigXptInterface.load() == nullptr) {
        Log().Log("Error: m_OrigXptInterface is NULL. Returning False.");
        return call.Return(false);
    }
    PluginCInterfaceWrapper* plugin = m_pPlugin.load();
    if (plugin == nullptr) {
        Log().Log("Error: m_pPlugin is NULL. Returning False.");
        return call.Return(false);
    }
    plugin->StopFeeding(deviceId);
    return call.Return(true);
}

void CleaningStateInterface::ResetRunLocked() {
    m_StartingCleaning = false;
    m_ExpectingDeviceIsIdle = false;
    m_Finishing = false;
    m_ItemCreatedData.clear();
    m_ProcessItemData.clear();
    m_ItemCompletedData.clear();
    m_OnReadyToChangeOptionsData.clear();
    m_OnDeviceIsIdleData.clear();
    m_OnStartCleaningData.clear();
    m_ItemData.clear();
}

template <class Queue, class Entry>
void CleaningStateInterface::Post(Queue& queue, Entry entry, Messages message, const char* logText) {
    {
        std::lock_guard lock(m_Mutex);
        queue.push_back(std::move(entry));
    }
    Log().Log(str_obj(logText));
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->MsgQueue().PutMessage(message, nullptr, nullptr);
}

template <class Queue, class Entry>
bool CleaningStateInterface::TakeEldest(Queue& queue, Entry& entry, const char* queueName) {
    {
        std::lock_guard lock(m_Mutex);
        if (!queue.empty()) {
            entry = std::move(queue.front());
            queue.pop_front();
            return true;
        }
    }
    Log().Log("Warning: No items in ", str_obj(queueName), ". Returning");
    return false;
}

bool CleaningStateInterface::CheckFrontItem(int64_t itemNumber, bool remove) {
    bool empty = false;
    int64_t front = 0;
    {
        std::lock_guard lock(m_Mutex);
        empty = m_ItemData.empty();
        if (!empty) {
            front = m_ItemData.front().ItemId;
            if (front == itemNumber) {
                if (remove)
                    m_ItemData.pop_front();
                return true;
            }
        }
    }
    if (empty)
        Log().Log("Error: m_ItemData empty");
    else
        Log().Log("Error: front ItemId(", front, ") != ItemNumber(", itemNumber, ")");
    return false;
}

// ---- message handlers ----

void CleaningStateInterface::OnStartCleaning(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    std::string deviceId;
    if (!TakeEldest(m_OnStartCleaningData, deviceId, "m_OnStartCleaningData"))
        return;
    {
        std::lock_guard lock(m_Mutex);
        m_StartingCleaning = true;
    }
    PluginCInterfaceWrapper* plugin = m_pPlugin.load();
    if (plugin == nullptr)
        return;
    // Until the feed starts, the run waits on the plug-in's answers: bounded.
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load()) {
        m_StartWait = driver->CleaningStartWait();
        driver->MsgQueue().StartTimer(TM_CleaningStartWait, static_cast<uint64_t>(m_StartWait.count()));
    }
    PellixDeviceStates state = plugin->GetDeviceState(deviceId);
    Log().Log("m_pPlugin state is ", static_cast<int32_t>(state));
    switch (state) {
    case DeviceState_Connected:
    case DeviceState_Idle:
        plugin->PrepareToChangeOptions(deviceId);
        break;
    case DeviceState_ReadyToChangeOptions:
        Post(m_OnReadyToChangeOptionsData, std::move(deviceId), UM_OnReadyToChangeOptions,
             "PutMessage(UM_OnReadyToChangeOptions)");
        break;
    default:
        Log().Log("Error: StartCleaning called when plugin is in wrong state.");
        // Nothing would move the run on from here: it ends, back in ChangeOptions.
        AbandonRun();
        break;
    }
}

void CleaningStateInterface::OnStartWaitEnded() {
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    if (driver != nullptr)
        driver->MsgQueue().StopTimer(TM_CleaningStartWait);
    bool starting;
    bool feeding;
    bool finishing;
    {
        std::lock_guard lock(m_Mutex);
        starting = m_StartingCleaning;
        feeding = !starting && m_ExpectingDeviceIsIdle;
        finishing = m_Finishing;
    }
    if (starting)
        Log().Log("Error: The plug-in did not answer the start of the cleaning run within ", m_StartWait.count(), " ms.");
    else if (feeding)
        Log().Log("Error: The plug-in did not report the device idle after the cleaning feed within ",
                  m_StartWait.count(), " ms.");
    else if (finishing)
        Log().Log("Error: The plug-in did not answer the end of the cleaning run within ", m_StartWait.count(), " ms.");
    else
        return;
    AbandonRun();
}

void CleaningStateInterface::OnReadyToChangeOptions(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    std::string deviceId;
    if (!TakeEldest(m_OnReadyToChangeOptionsData, deviceId, "m_OnReadyToChangeOptionsData"))
        return;
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    PluginCInterfaceWrapper* plugin = m_pPlugin.load();
    if (driver == nullptr || plugin == nullptr)
        return;
    bool starting;
    {
        std::lock_guard lock(m_Mutex);
        starting = m_StartingCleaning;
        if (!starting)
            m_Finishing = false;
    }
    if (!starting) {
        // The device is back in option change after the feed: the run is over.
        driver->MsgQueue().StopTimer(TM_CleaningStartWait);
        if (!driver->CleaningModeFinished())
            Log().Log("Error: CleaningModeFinished returned false.");
        return;
    }
    // The cleaning feed runs with the defaults, never with the application's options.
    GenericOptions defaults;
    std::string genericOptions = driver->ConvertGenericOptionsObjectToXmlString(defaults);
    std::string uniqueOptions = driver->ConvertIniFileToXmlString("", "UniqueOptions");
    {
        // Set before the call: the plug-in may report idle from inside it.
        std::lock_guard lock(m_Mutex);
        m_ExpectingDeviceIsIdle = true;
    }
    plugin->EnableOptions(deviceId, genericOptions, uniqueOptions);
}

void CleaningStateInterface::OnDeviceIsIdle(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    std::string deviceId;
    if (!TakeEldest(m_OnDeviceIsIdleData, deviceId, "m_OnDeviceIsIdleData"))
        return;
    PluginCInterfaceWrapper* plugin = m_pPlugin.load();
    if (plugin == nullptr)
        return;
    bool starting;
    {
        std::lock_guard lock(m_Mutex);
        starting = m_StartingCleaning;
        if (starting) {
            m_StartingCleaning = false;
            m_ExpectingDeviceIsIdle = true;
        } else {
            m_Finishing = true;
        }
    }
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    if (starting) {
        // The one-item feed ends with the device's idle report: bounded as the start is.
        if (driver != nullptr)
            driver->MsgQueue().StartTimer(TM_CleaningStartWait, static_cast<uint64_t>(m_StartWait.count()));
        plugin->StartFeeding(deviceId, FeedSourceMainHopper, 1);
    } else {
        // The device's answer to the preparation ends the run: bounded too.
        if (driver != nullptr)
            driver->MsgQueue().StartTimer(TM_CleaningStartWait, static_cast<uint64_t>(m_StartWait.count()));
        plugin->PrepareToChangeOptions(deviceId);
    }
}

void CleaningStateInterface::OnItemCreated(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    ItemEventData entry;
    if (!TakeEldest(m_ItemCreatedData, entry, "m_ItemCreatedData"))
        return;
    bool tellPlugin;
    {
        std::lock_guard lock(m_Mutex);
        m_ItemData.push_back(ItemData{entry.ItemNumber, nullptr});
        tellPlugin = m_PluginVersion >= QDR::Util::VersionInfo("1.3");
    }
    PluginCInterfaceWrapper* plugin = m_pPlugin.load();
    if (tellPlugin && plugin != nullptr)
        plugin->ItemCreated(entry.DeviceId, PluginItemNumber(entry.ItemNumber));
}

void CleaningStateInterface::OnProcessItem(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    ItemEventData entry;
    if (!TakeEldest(m_ProcessItemData, entry, "m_ProcessItemData"))
        return;
    ItemInfo item;
    item.SetItemId(entry.ItemNumber);
    item.SetItemNumber(static_cast<unsigned long>(entry.ItemNumber));
    item.SetDriverItemId(entry.ItemNumber);
    item.SetFeedSource(FeedSourceMainHopper);
    item.SetWaitingForAppReleaseState(true);
    item.SetTargetPocket(1);
    item.SetFinalPhysicalPocket(1);
    if (!CheckFrontItem(entry.ItemNumber, false))
        return;
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    PluginCInterfaceWrapper* plugin = m_pPlugin.load();
    if (driver == nullptr || plugin == nullptr)
        return;
    plugin->ProcessItem(entry.DeviceId, driver->GetItemProcessingInstructions(&item));
}

void CleaningStateInterface::OnItemCompleted(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    ItemEventData entry;
    if (!TakeEldest(m_ItemCompletedData, entry, "m_ItemCompletedData"))
        return;
    if (!CheckFrontItem(entry.ItemNumber, true))
        return;
    if (PluginCInterfaceWrapper* plugin = m_pPlugin.load())
        plugin->ItemCompleted(entry.DeviceId, PluginItemNumber(entry.ItemNumber));
}

// ---- plug-in callbacks ----

void CleaningStateInterface::AbandonRun() {
    {
        std::lock_guard lock(m_Mutex);
        ResetRunLocked();
    }
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    if (driver != nullptr)
        driver->MsgQueue().StopTimer(TM_CleaningStartWait);
    if (driver != nullptr && !driver->CleaningModeFinished())
        Log().Log("Error: CleaningModeFinished returned false.");
}

void CleaningStateInterface::PluginInitializationComplete(bool hadErrors) {
    QDR_CALL_LOGGER(call, Log(), hadErrors);
}

void CleaningStateInterface::RequestPluginDisconnect() {
    QDR_CALL_LOGGER(call, Log());
    // The driver unloads the plug-in: the run cannot go on, and the transport must not stay in
    // StartingCleaning, where it can be neither shut down nor cancelled.
    AbandonRun();
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->RequestPluginDisconnect();
}

void CleaningStateInterface::SendPassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->SendPassThroughMessage(std::move(deviceId), std::move(xml));
}

PellixDeviceStates CleaningStateInterface::GetPellixDeviceState(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    return call.Return(driver != nullptr ? driver->GetPellixDeviceState(std::move(deviceId))
                                         : DeviceState_Unknown);
}

void CleaningStateInterface::InitializingDevices() {
    QDR_CALL_LOGGER(call, Log());
}

void CleaningStateInterface::DevicesInitialized() {
    QDR_CALL_LOGGER(call, Log());
}

void CleaningStateInterface::DeviceConnected(std::string) {
    QDR_CALL_LOGGER(call, Log());
}

void CleaningStateInterface::DeviceDisconnected(std::string deviceId) {
    QDR_CALL_LOGGER(call, Log());
    // Without its device the run would wait for ever; end it, then let the driver declare the
    // transport dead as at any other time.
    AbandonRun();
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->DeviceDisconnected(std::move(deviceId));
}

bool CleaningStateInterface::ReadyToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    Post(m_OnReadyToChangeOptionsData, std::move(deviceId), UM_OnReadyToChangeOptions,
         "PutMessage(UM_OnReadyToChangeOptions)");
    return call.Return(true);
}

bool CleaningStateInterface::OptionsEnabled(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId);
    return call.Return(true);
}

void CleaningStateInterface::DeviceIsIdle(std::string deviceId) {
    bool expected;
    {
        std::lock_guard lock(m_Mutex);
        expected = m_ExpectingDeviceIsIdle;
        m_ExpectingDeviceIsIdle = false;
    }
    if (!expected) {
        Log().Log("Warning: Ignoring DeviceIsIdle as we are not expecting this.");
        return;
    }
    QDR_CALL_LOGGER(call, Log(), deviceId);
    Post(m_OnDeviceIsIdleData, std::move(deviceId), UM_OnDeviceIsIdle, "PutMessage(UM_OnDeviceIsIdle)");
}

void CleaningStateInterface::ButtonPushed(std::string deviceId, PellixButtonTypes button) {
    QDR_CALL_LOGGER(call, Log(), deviceId, button);
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->ButtonPushed(std::move(deviceId), button);
}

void CleaningStateInterface::StartedExceptionHandling(std::string deviceId, std::string exceptionXml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->StartedExceptionHandling(std::move(deviceId), std::move(exceptionXml));
}

void CleaningStateInterface::EndedExceptionHandling(std::string deviceId) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    if (PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load())
        driver->EndedExceptionHandling(std::move(deviceId));
}

bool CleaningStateInterface::UseBatchEndorseMode(std::string deviceId, PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side);
    return call.Return(false);
}

bool CleaningStateInterface::UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side);
    return call.Return(false);
}

bool CleaningStateInterface::UseNextItemEndorseMode(std::string deviceId, PellixSides side,
                                                    bool beforeUpstreamData) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side, beforeUpstreamData);
    return call.Return(false);
}

void CleaningStateInterface::FeedingStopped(std::string deviceId, PellixFeedSources source,
                                            PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(call, Log(), deviceId, source, reason);
}

void CleaningStateInterface::NewItem(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER(call, Log(), deviceId, itemId);
    Post(m_ItemCreatedData, ItemEventData{std::move(deviceId), itemId}, UM_OnItemCreated,
         "PutMessage(UM_OnItemCreated)");
}

void CleaningStateInterface::NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string) {
    QDR_CALL_LOGGER(call, Log(), deviceId, static_cast<const void*>(bytes), byteCount, "XML");
}

void CleaningStateInterface::EndOfUpstreamData(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    int64_t itemNumber = ItemNumberFrom(xml, "/ItemUpstreamData/ItemNumber");
    Post(m_ProcessItemData, ItemEventData{std::move(deviceId), itemNumber}, UM_OnProcessItem,
         "PutMessage(UM_OnProcessItem)");
}

void CleaningStateInterface::ItemSuspended(std::string deviceId, int32_t itemId) {
    QDR_CALL_LOGGER(call, Log(), deviceId, itemId);
}

void CleaningStateInterface::ItemFinished(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    int64_t itemNumber = PluginItemNumber(ItemNumberFrom(xml, "/ItemFinishedData/ItemNumber"));
    Post(m_ItemCompletedData, ItemEventData{std::move(deviceId), itemNumber}, UM_OnItemCompleted,
         "PutMessage(UM_OnItemCompleted)");
}

bool CleaningStateInterface::GetDriverOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), fileName);
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    return call.Return(driver != nullptr && driver->GetDriverOptionsFileName(fileName));
}

bool CleaningStateInterface::GetGenericOptionsFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), fileName);
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    return call.Return(driver != nullptr && driver->GetGenericOptionsFileName(fileName));
}

bool CleaningStateInterface::GetTransportInfoFileName(std::string& fileName) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), fileName);
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    return call.Return(driver != nullptr && driver->GetTransportInfoFileName(fileName));
}

void CleaningStateInterface::NewItemEx(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    int64_t itemNumber = ItemNumberFrom(xml, "/NewItemData/ItemNumber");
    Post(m_ItemCreatedData, ItemEventData{std::move(deviceId), itemNumber}, UM_OnItemCreated,
         "PutMessage(UM_OnItemCreated)");
}

bool CleaningStateInterface::SetItemReference(std::string deviceId, void* reference, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, static_cast<const void*>(reference), itemId);
    std::lock_guard lock(m_Mutex);
    for (ItemData& item : m_ItemData) {
        if (item.ItemId == itemId) {
            item.ItemReference = reference;
            return call.Return(true);
        }
    }
    return call.Return(false);
}

bool CleaningStateInterface::GetItemReference(std::string deviceId, void*& reference, int32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, static_cast<const void*>(reference), itemId);
    std::lock_guard lock(m_Mutex);
    for (const ItemData& item : m_ItemData) {
        if (item.ItemId == itemId) {
            reference = item.ItemReference;
            return call.Return(true);
        }
    }
    return call.Return(false);
}

bool CleaningStateInterface::UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side,
                                                             std::string) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side, "XML");
    return call.Return(false);
}

bool CleaningStateInterface::RequestItemEndorsement(std::string deviceId, PellixSides side, std::string) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side, "XML");
    return call.Return(false);
}

bool CleaningStateInterface::GetPellixAppID(std::string deviceId, int32_t itemId, int32_t&) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, itemId);
    return call.Return(false);
}

bool CleaningStateInterface::SendOEMLoggingMessage(const char* text, ...) {
    PellixAndCleaningModeInterface* driver = m_OrigXptInterface.load();
    return driver != nullptr && driver->SendOEMLoggingMessage(text);
}

bool CleaningStateInterface::OemCleaningModeFinished(std::string deviceId, bool success) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, success);
    return call.Return(false);
}
