// The second half of an item's road: images, the plug-in's finish report, pocketing and removal,
// suspension, the deletion of all items when the transport dies, the track-clear rule and the
// application's ClearTrack.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixEventManager.h"
#include "Util/stdString.h"
#include "XptDrivers/PluginDocumentValues.h"

using QDR::Thread::PARAM_TYPE;
using XptDocumentValues::ReadDecimal;

// ---------------------------------------------------------------------------------------------
// Images

void ScannerPlugIn_XptDriver::NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, bytes, byteCount, "XML");
    if (!CheckConnected(deviceId))
        return;
    Log().Log("  New Image XML:");
    WriteXmlStringToLog(xml);
    // Nothing is read from a buffer the plug-in did not give, nor for a count that is not positive.
    if (bytes == nullptr || byteCount <= 0) {
        Log().Log("Warning: NewImage() without image bytes (", bytes, ", ", byteCount,
                  " bytes): the image is taken as empty.");
        bytes = nullptr;
        byteCount = 0;
    }
    QueuePluginMessage("UM_OnPluginNewImage", UM_OnPluginNewImage,
                       PackMessage(deviceId, xml, static_cast<int64_t>(byteCount), static_cast<const uint8_t*>(bytes)),
                       nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginNewImage(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string xml = UnpackMessageXML(first);
    Log().Log("  New Image XML:");
    WriteXmlStringToLog(xml);
    XmlFileInfo document;
    document.Read(xml);
    const int64_t pluginItemId = ReadDecimal(document.GetValue("/NewImage/ItemNumber", true));
    const PellixSides side = QDR::Util::stdString::equalToNoCase(document.GetValue("/NewImage/Side", true), "Rear")
                                 ? TransportRear
                                 : TransportFront;
    const int32_t colorType = StringToPellixImageColorType(document.GetValue("/NewImage/ColorType", true));
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (item == nullptr) {
            Log().Log("ERROR: Received NewImage for item ", pluginItemId, ", which does not exist.");
        } else if (colorType >= 0) {
            // The record keeps its own copy; an empty image empties the slot.
            item->SetImageInfo(side, static_cast<PellixImageColorTypes>(colorType), UnpackMessageImagePointer(first),
                               static_cast<long>(UnpackMessageLong(first)));
        }
    }
    CleanupMessage(first);
}

// ---------------------------------------------------------------------------------------------
// Finishing and pocketing

void ScannerPlugIn_XptDriver::ItemFinished(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    Log().Log("  Item Finished XML:");
    WriteXmlStringToLog(xml);
    QueuePluginMessage("UM_OnPluginItemFinished", UM_OnPluginItemFinished, PackMessage(deviceId, xml, false, 0),
                       nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginItemFinished(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string xml = UnpackMessageXML(first);
    CleanupMessage(first);
    XmlFileInfo document;
    document.Read(xml);
    const int64_t pluginItemId = ReadDecimal(document.GetValue("/ItemFinishedData/ItemNumber", true));
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (item == nullptr) {
            Log().Log("ERROR: Received PluginItemFinished for item ", pluginItemId, ", which does not exist.");
            return;
        }
        StoreCodeLines(*item, document, "/ItemFinishedData");
        if (document.PathExists("/ItemFinishedData/ItemState#"))
            item->SetItemState(static_cast<PellixItemStates>(
                ReadDecimal(document.GetValue("/ItemFinishedData/ItemState#", true))));
        else
            item->SetItemState(PellixItemInPocket);
        if (document.PathExists("/ItemFinishedData/FinalPhysicalPocket"))
            item->SetFinalPhysicalPocket(
                static_cast<long>(ReadDecimal(document.GetValue("/ItemFinishedData/FinalPhysicalPocket", true))));
    }
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportItemInPocket(static_cast<long>(pluginItemId));
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportItemInPocket(long pluginItemId) {
    QDR_CALL_LOGGER(call, Log(), pluginItemId);
    ItemInfo* item;
    long pocket;
    PellixItemStates state;
    {
        auto lock = LockItems();
        item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (item == nullptr) {
            Log().Log("ERROR: Unable to locate item id ", pluginItemId);
            return;
        }
        pocket = item->GetFinalPhysicalPocket();
        state = item->GetItemState();
    }
    // The record the plug-in named is the one pocketed and removed, in whatever order items finish.
    PellixDriverBase::ItemInPocket(pocket, state, true, item);
}

void ScannerPlugIn_XptDriver::OnReadyToRemoveItemFromList(ItemInfo& item) {
    long pluginItemId;
    PellixItemStates state;
    {
        auto lock = LockItems();
        pluginItemId = item.GetDriverItemId();
        state = item.GetItemState();
    }
    QDR_CALL_LOGGER(call, Log(), pluginItemId);
    bool sink;
    {
        std::lock_guard<std::mutex> lock(m_ImageCaptureMutex);
        sink = m_pImageCaptureDiskWriter != nullptr;
    }
    if (sink && state == PellixItemInPocket)
        SaveImageFileSetInfo(item);
    if (!(m_PluginAPIVersion >= QDR::Util::VersionInfo("1.3")))
        return;
    if (m_Plugin.IsPluginLoaded())
        m_Plugin.ItemCompleted(GetDeviceId(), static_cast<int32_t>(pluginItemId));
    auto lock = LockItems();
    if (item.GetInternalItemReference() != 0)
        Log().Log("ERROR: Plug-in item reference should have been nulled out before returning from ItemCompleted.");
}

// ---------------------------------------------------------------------------------------------
// Suspension and removal

bool ScannerPlugIn_XptDriver::SuspendItem() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!PellixDriverBase::SuspendItem())
        return call.Return(false);
    unsigned long number;
    {
        auto lock = LockItems();
        ItemInfo* item = GetCurrentItem();
        if (item == nullptr || !m_Plugin.IsPluginLoaded())
            return call.Return(false);
        number = item->GetItemNumber();
    }
    // The plug-in is given the item number, not its own item id.
    return call.Return(m_Plugin.SuspendItem(GetDeviceId(), static_cast<int32_t>(number)));
}

void ScannerPlugIn_XptDriver::OnFireItemIsSuspended(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (!m_DeviceConnected.load()) {
        Log().Log("ERROR: Device (", GetDeviceId(), ") is not connected. Ignoring message.");
        return;
    }
    // The message names the suspended item by its plug-in item id.
    const long pluginItemId = static_cast<long>(reinterpret_cast<intptr_t>(first));
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (item == nullptr) {
            Log().Log("ERROR: Received PluginItemSuspended for item ", static_cast<void*>(first),
                      ", which does not exist.");
            return;
        }
    }
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnItemIsSuspended(pluginItemId);
}

void ScannerPlugIn_XptDriver::ItemSuspended(std::string deviceId, int32_t pluginItemId) {
    QDR_CALL_LOGGER(call, Log(), deviceId, pluginItemId);
    if (!CheckConnected(deviceId))
        return;
    QueuePluginMessage("UM_OnPluginItemSuspended", UM_OnPluginItemSuspended,
                       PackMessage(deviceId, "", false, pluginItemId), nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginItemSuspended(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    CleanupMessage(first);
}

// The export reaches RemoveItemEx: the item is marked deleted there, so that the application's
// RemoveItem has its effect whichever way it comes.
PellixReturnValues ScannerPlugIn_XptDriver::RemoveItemEx() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    PellixReturnValues result = PellixDriverBase::RemoveItemEx();
    if (result != PellixReturn_Success)
        return call.Return(result);
    // The suspended item the driver base accepted. The record stays in the list; ContinueItem
    // tells the plug-in that it is deleted.
    auto lock = LockItems();
    if (ItemInfo* item = m_ItemList.GetEldestItemWaitingForAppRelease())
        item->SetItemState(PellixItemDeleted);
    return call.Return(result);
}

bool ScannerPlugIn_XptDriver::RemoveItem() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(RemoveItemEx() == PellixReturn_Success);
}

void ScannerPlugIn_XptDriver::DeleteActiveItems() {
    QDR_CALL_LOGGER(call, Log());
    for (;;) {
        ItemInfo* item;
        long pocket;
        {
            auto lock = LockItems();
            item = m_ItemList.GetEldestItem();
            if (item == nullptr)
                return;
            pocket = item->GetFinalPhysicalPocket();
        }
        const unsigned long count = m_ItemList.ItemCount();
        PellixDriverBase::ItemInPocket(pocket, PellixItemDeleted, true, item);
        if (m_ItemList.ItemCount() >= count) {
            Log().Log("ERROR: DeleteActiveItems()", "An item did not leave the list.");
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The track

void ScannerPlugIn_XptDriver::TestForTrackClear() {
    QDR_CALL_LOGGER(call, Log());
    const unsigned long count = m_ItemList.ItemCount();
    const PellixTransportStates state = m_PellixState.load();
    Log().Log("m_ItemList.ItemCount() = ", count, ", m_bNeedToFireTrackClear = ", m_bNeedToFireTrackClear.load(),
              ", m_PellixState = ", state);
    if (state == TransportFeeding || state == TransportExceptionInProgress || count != 0)
        return;
    if (!m_bNeedToFireTrackClear.exchange(false))
        return;
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportTrackIsClear();
    Log().Log("BILHWM ", m_ItemListHighWaterMark.load());
    m_ItemListHighWaterMark = 0;
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportTrackIsClear() {
    QDR_CALL_LOGGER(call, Log());
    PellixDriverBase::ReadyToFireOnTransportTrackIsClear();
    // A PrepareToChangeOptions that waited for the track: its state change follows the event.
    if (m_PendingTransportState.exchange(TransportUnknownState) == TransportChangeOptions)
        SetTransportState(TransportChangeOptions);
}

bool ScannerPlugIn_XptDriver::ClearTrack() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    // The driver base's state check first: only while feeding is the loaded plug-in (and its
    // interface version) left alone by the driver's thread. The items the base marks for the
    // cleared track are rejected only once everything below has taken the request.
    if (!ClearTrackAllowed())
        return call.Return(false);
    if (!(m_PluginAPIVersion >= QDR::Util::VersionInfo("1.7"))) {
        Log().Log("ERROR: ClearTrack: ", "ClearTrack() is not supported on this transport");
        return call.Return(false);
    }
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("ERROR: ClearTrack: ", "Plugin is not loaded so ClearTrack is ignored");
        return call.Return(false);
    }
    // The items are rejected only once the plug-in has taken the request: one it refuses leaves
    // every item, and the items still to come, as they were.
    if (!m_Plugin.ClearTrack(GetDeviceId()))
        return call.Return(false);
    RejectItemsOfClearedTrack();
    return call.Return(true);
}
