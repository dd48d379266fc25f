// The first half of an item's road: new items, their upstream data, the pocket decision with the
// plug-in's instructions, and the plug-in's own reference per item.
//
// A plug-in message names its item by the plug-in item id; the host acts on exactly that record,
// also when the plug-in reports items out of order. Records are read and written under the item
// lock; a record found before the lock was let go is found again by its item number.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixConstantsToString.h"
#include "PellixEventManager.h"
#include "XptDrivers/PluginDocumentValues.h"

#include <algorithm>

using QDR::Thread::PARAM_TYPE;
using XptDocumentValues::FitsPluginItemId;
using XptDocumentValues::ReadDecimal;

namespace {

// Names a record as the one the running item event is about, when one is given; the earlier one
// is named again at the end.
class NamedItemScope {
public:
    NamedItemScope(std::atomic<ItemInfo*>& record, ItemInfo* item) : m_Record(record), m_Previous(record.load()) {
        if (item != nullptr)
            m_Record.store(item);
    }
    ~NamedItemScope() { m_Record.store(m_Previous); }
    NamedItemScope(const NamedItemScope&) = delete;
    NamedItemScope& operator=(const NamedItemScope&) = delete;

private:
    std::atomic<ItemInfo*>& m_Record;
    ItemInfo* m_Previous;
};

// The item has had its pocket decision: the application released it, or holds it suspended.
bool DecisionTaken(const ItemInfo& item) {
    return !item.IsWaitingForAppRelease() || item.IsSuspended();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// New items

void ScannerPlugIn_XptDriver::NewItem(std::string deviceId, int32_t pluginItemId) {
    QDR_CALL_LOGGER(call, Log(), deviceId, pluginItemId);
    if (!CheckConnected(deviceId))
        return;
    QueuePluginMessage("UM_OnPluginNewItem", UM_OnPluginNewItem, PackMessage(deviceId, "", false, pluginItemId),
                       nullptr);
}

void ScannerPlugIn_XptDriver::NewItemEx(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    XmlFileInfo document;
    document.Read(xml);
    const int64_t pluginItemId = ReadDecimal(document.GetValue("/NewItemData/ItemNumber", true));
    if (!CheckConnected(deviceId))
        return;
    Log().Log("New Item XML:");
    WriteXmlStringToLog(xml);
    // The id goes back to the plug-in as a 32-bit number; another item would be named.
    if (!FitsPluginItemId(pluginItemId)) {
        Log().Log("ERROR: NewItemEx()", "Invalid plug-in item id (", pluginItemId, "). Ignoring the item.");
        return;
    }
    QueuePluginMessage("UM_OnPluginNewItem", UM_OnPluginNewItem, PackMessage(deviceId, "", false, pluginItemId),
                       nullptr);
    QueuePluginMessage("UM_OnPluginNewItemData", UM_OnPluginNewItemData, PackMessage(deviceId, xml, false, 0),
                       nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginNewItem(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    m_NewItemPluginId = UnpackMessageLong(first);
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;
    PellixEventManager* manager = EventManager();
    if (manager == nullptr)
        return;
    // No plug-in message is handled until the item exists, that is until its event is fired.
    SetPendingNewItem();
    manager->QueueOnTransportNewItem();
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportNewItem() {
    QDR_CALL_LOGGER(call, Log());
    ItemInfo* item = PellixDriverBase::NewItem();
    if (!m_Plugin.IsPluginLoaded()) {
        ClearPendingNewItem();
        Log().Log("No active plug-in. Ignoring request.");
        return;
    }
    if (item == nullptr) {
        ClearPendingNewItem();
        return;
    }

    int64_t pluginItemId = 0;
    std::vector<std::pair<PellixSides, std::string>> endorsements;
    {
        auto lock = LockItems();
        unsigned long number = item->GetItemNumber();
        item = m_ItemList.GetItemByNumber(number);
        if (item != nullptr) {
            if (item->GetDriverItemId() == 0)
                item->SetDriverItemId(m_NewItemPluginId.load());
            item->SetWaitingForDriverReleaseState(true);
            for (PellixSides side : {TransportFront, TransportRear}) {
                long position = 0;
                if (GetDefaultEndorsementPosition(side, position))
                    item->SetEndorsementPosition(side, position);
            }
            // Next-item-early texts, rear first.
            for (PellixSides side : {TransportRear, TransportFront}) {
                if (GetPluginEndorseMode(side) == EndorseModeNextItemEarly)
                    endorsements.emplace_back(side, GetItemEndorsementXML(side, item, false));
            }
            if (m_bImagesRequested.load())
                item->SetImageCaptureRequested(true);
            pluginItemId = item->GetDriverItemId();
        }
    }
    for (auto& [side, document] : endorsements) {
        if (!document.empty())
            m_Plugin.SetEndorseText(GetDeviceId(), side, document);
    }
    ClearPendingNewItem();
    if (item != nullptr && m_PluginAPIVersion >= QDR::Util::VersionInfo("1.3"))
        m_Plugin.ItemCreated(GetDeviceId(), static_cast<int32_t>(pluginItemId));
}

// ---------------------------------------------------------------------------------------------
// Code lines and upstream data

void ScannerPlugIn_XptDriver::StoreCodeLines(ItemInfo& item, const XmlFileInfo& document, const std::string& root) {
    const int32_t readers = m_SorterInfo.GetMicrReaderCount();
    for (int32_t n = 1; n <= readers; ++n) {
        std::string value = document.GetValue(root + "/MICR" + std::to_string(n), true);
        if (!value.empty())
            item.SetMicrText(n, value);
    }
    if (!m_GenericOptions.NeedOcr())
        return;
    // Every wanted line: the wanted lines need not be the first ones.
    for (int32_t n = 1; n <= GenericOptions::MaxOcrLines; ++n) {
        GenericOptions::OcrLineInfo line;
        if (!m_GenericOptions.GetOcrLineInfo(n, line) || !line.needed)
            continue;
        std::string value = document.GetValue(root + "/OCR" + std::to_string(n), true);
        if (!value.empty())
            item.SetOcrText(n, value);
    }
}

// Item data that the plug-in reported while its device was connected is kept also when the device
// went away before the report was handled: the record is the only place it is kept.
void ScannerPlugIn_XptDriver::OnPluginNewItemData(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string xml = UnpackMessageXML(first);
    CleanupMessage(first);
    XmlFileInfo document;
    document.Read(xml);
    const int64_t pluginItemId = ReadDecimal(document.GetValue("/NewItemData/ItemNumber", true));
    auto lock = LockItems();
    ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
    if (item == nullptr) {
        Log().Log("ERROR: Received NewItemData for item ", pluginItemId, ", which does not exist.");
        return;
    }
    StoreCodeLines(*item, document, "/NewItemData");
}

void ScannerPlugIn_XptDriver::EndOfUpstreamData(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    if (!CheckConnected(deviceId))
        return;
    Log().Log("  End of upstream data XML:");
    WriteXmlStringToLog(xml);
    QueuePluginMessage("UM_OnPluginEndOfUpstreamData", UM_OnPluginEndOfUpstreamData,
                       PackMessage(deviceId, xml, false, 0), nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginEndOfUpstreamData(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string xml = UnpackMessageXML(first);
    CleanupMessage(first);
    XmlFileInfo document;
    document.Read(xml);
    const int64_t pluginItemId = ReadDecimal(document.GetValue("/ItemUpstreamData/ItemNumber", true));
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (item == nullptr) {
            Log().Log("ERROR: Received EndOfUpstreamData for item ", pluginItemId, ", which does not exist.");
            return;
        }
        // One decision per item: a repeated report neither changes the decided record nor asks again.
        if (DecisionTaken(*item)) {
            Log().Log("ERROR: Received EndOfUpstreamData for item ", pluginItemId,
                      ", whose pocket decision is made. Ignoring message.");
            return;
        }
        StoreCodeLines(*item, document, "/ItemUpstreamData");
        if (document.PathExists("/ItemUpstreamData/ItemState#"))
            item->SetItemState(static_cast<PellixItemStates>(
                ReadDecimal(document.GetValue("/ItemUpstreamData/ItemState#", true))));
        else
            item->SetItemState(PellixItemInProcess);
    }
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportSetItemOutput(static_cast<long>(pluginItemId));
}

void ScannerPlugIn_XptDriver::GetDriverUpstreamData(ItemInfo& item) {
    QDR_CALL_LOGGER(call, Log(), item.GetDriverItemId());
}

// ---------------------------------------------------------------------------------------------
// The pocket decision

std::vector<std::pair<PellixSides, std::string>> ScannerPlugIn_XptDriver::EndorsementsDueAtOutput(ItemInfo* item) {
    std::vector<std::pair<PellixSides, std::string>> documents;
    for (int32_t mode : {static_cast<int32_t>(EndorseModeCurrentItem), static_cast<int32_t>(EndorseModeNextItemLate)}) {
        for (PellixSides side : {TransportRear, TransportFront}) {
            if (GetPluginEndorseMode(side) == mode)
                documents.emplace_back(side, GetItemEndorsementXML(side, item, false));
        }
    }
    return documents;
}

void ScannerPlugIn_XptDriver::SendProcessItem(const std::vector<std::pair<PellixSides, std::string>>& endorsements,
                                              const std::string& instructions, long itemId) {
    const std::string deviceId = GetDeviceId();
    for (auto [side, document] : endorsements) {
        if (!document.empty())
            m_Plugin.SetEndorseText(deviceId, side, document);
    }
    m_Plugin.ProcessItem(deviceId, instructions);
    if (!m_ShuttingDownPlugin.load() && m_FlowReporting.load()) {
        if (PellixEventManager* manager = EventManager())
            manager->FireOnTransportPassThroughEvent("ItemProcessed", std::to_string(itemId).c_str(), nullptr);
    }
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportSetItemOutput(long pluginItemId) {
    QDR_CALL_LOGGER(call, Log(), pluginItemId);
    // The driver base reads the id -1 as "the current item"; a plug-in may number an item so. That
    // record is then made the current item for the call, never the eldest one held.
    ItemInfo* named = nullptr;
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (pluginItemId == -1) {
            named = item;
            if (named == nullptr) {
                Log().Log("ERROR: Unable to find item for SetItemOutput.");
                return;
            }
        }
        // A second report queued before the first decision was taken: that decision stands.
        if (item != nullptr && DecisionTaken(*item)) {
            Log().Log("ERROR: SetItemOutput for item ", pluginItemId,
                      ", whose pocket decision is made. Ignoring request.");
            return;
        }
    }
    m_InSetItemOutputHook = true;
    {
        // The record the plug-in named, whatever the order in which it reports its items.
        NamedItemScope scope(m_pItemOfRunningEvent, named);
        PellixDriverBase::SetItemOutput(false, pluginItemId);
    }
    m_InSetItemOutputHook = false;

    std::string instructions;
    std::vector<std::pair<PellixSides, std::string>> endorsements;
    long itemId = 0;
    bool suspended = false;
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
        if (item == nullptr) {
            Log().Log("ERROR: Unable to find item for SetItemOutput.");
            return;
        }
        // Continued as the handler returned: ContinueItem sends the instructions, once.
        if (item->WasContinued()) {
            Log().Log("Item was continued by the application; ContinueItem sends its instructions.");
            return;
        }
        suspended = item->IsSuspended();
        if (!suspended) {
            item->SetWaitingForAppReleaseState(false);
            instructions = GetItemProcessingInstructions(item);
            if (m_Plugin.IsPluginLoaded())
                endorsements = EndorsementsDueAtOutput(item);
            itemId = item->GetItemId();
        }
    }
    if (suspended) {
        // The plug-in gets no instructions until the application continues the item.
        Log().Log("m_MsgQueue.PutMessage(UM_OnFireItemIsSuspended,", pluginItemId, ");");
        m_MsgQueue.PutMessage(UM_OnFireItemIsSuspended, reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(pluginItemId)),
                              nullptr);
        return;
    }
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring request.");
        return;
    }
    SendProcessItem(endorsements, instructions, itemId);
}

std::string ScannerPlugIn_XptDriver::GetItemProcessingInstructions(ItemInfo* item) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (item == nullptr)
        return call.Return(std::string());
    auto lock = LockItems();
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemProcessInstructions", path);
    auto add = [&](const std::string& name, const std::string& value) {
        document.AddValueTranslated(path, name, value, true);
    };
    add("ItemNumber", std::to_string(item->GetDriverItemId()));
    add("TargetLogicalPocket", std::to_string(item->GetTargetPocket()));
    struct Side {
        PellixSides side;
        const char* name;
        int32_t maxLines;
    };
    const Side sides[] = {{TransportRear, "Rear", m_SorterInfo.GetRearEndorserMaxLines()},
                          {TransportFront, "Front", m_SorterInfo.GetFrontEndorserMaxLines()}};
    for (const Side& side : sides) {
        if (!item->NeedEndorse(side.side))
            continue;
        // An item holds ten lines per side.
        const long lines = std::min<long>(side.maxLines, ItemInfo::EndorseLineCount);
        for (long n = 1; n <= lines; ++n) {
            std::string text = item->GetEndorseText(side.side, n);
            if (!text.empty())
                add(std::string(side.name) + "EndorseLine" + std::to_string(n), text);
        }
    }
    for (const Side& side : sides) {
        if (!item->NeedStamp(side.side))
            continue;
        add(std::string(side.name) + "StampNumber", std::to_string(item->GetStampNumber(side.side)));
        add(std::string(side.name) + "StampPosition", std::to_string(item->GetStampPosition(side.side)));
    }
    if (item->NeedEncode())
        add("EncodeText", item->GetEncodeText());
    const PellixItemStates state = item->GetItemState();
    if (state == PellixItemRejected || state == PellixItemDeleted || state == PellixItemHandPocketed)
        add("ItemState", PellixConstantsToString::ItemStatesToString(state));
    std::string text;
    document.Write(text);
    return call.Return(text);
}

bool ScannerPlugIn_XptDriver::ContinueItem() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    // The item is the one the driver base continued (the oldest one the application held): a look
    // of this thread's own, before or after, may find another one, as the driver's thread brings
    // items on meanwhile and releasing the suspension changes which item is current.
    unsigned long number = 0;
    if (!PellixDriverBase::ContinueItem(&number))
        return call.Return(false);

    std::string instructions;
    std::vector<std::pair<PellixSides, std::string>> endorsements;
    long itemId = 0;
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByNumber(number);
        if (item == nullptr) {
            Log().Log("ERROR: ContinueItem()", "The item left the list.");
            return call.Return(false);
        }
        instructions = GetItemProcessingInstructions(item);
        if (!m_Plugin.IsPluginLoaded()) {
            Log().Log("No active plug-in. Ignoring request.");
            return call.Return(false);
        }
        endorsements = EndorsementsDueAtOutput(item);
        item->SetWaitingForAppReleaseState(false);
        itemId = item->GetItemId();
    }
    SendProcessItem(endorsements, instructions, itemId);
    return call.Return(true);
}

// ---------------------------------------------------------------------------------------------
// The item the per-item operations act on

ItemInfo* ScannerPlugIn_XptDriver::GetCurrentItem() {
    // The record an item event being fired names comes first.
    if (ItemInfo* item = GetItemOfRunningEvent())
        return item;
    if (IsInItemInPocketEvent())
        return m_ItemList.GetEldestItem();
    if (IsInNewItemEvent())
        return m_ItemList.GetYoungestItem();
    if (!IsInSetItemOutputEvent() && !m_InSetItemOutputHook.load() && m_InPassThroughEvent.load()) {
        int32_t decisionItem = m_DoubleFeedDecisionItem.load();
        if (decisionItem >= 0)
            return m_ItemList.GetItemByDriverId(decisionItem);
    }
    return m_ItemList.GetEldestItemWaitingForAppRelease();
}

// ---------------------------------------------------------------------------------------------
// The plug-in's own reference per item

bool ScannerPlugIn_XptDriver::SetItemReference(std::string deviceId, void* reference, int32_t pluginItemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, reference, pluginItemId);
    if (!CheckConnected(deviceId))
        return call.Return(false);
    // Looked up and written under the item lock: the record may be leaving the list meanwhile.
    auto lock = LockItems();
    ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
    if (item == nullptr) {
        Log().Log("ERROR: Unable to locate item id ", pluginItemId);
        return call.Return(false);
    }
    item->SetInternalItemReference(reinterpret_cast<long>(reference));
    return call.Return(true);
}

bool ScannerPlugIn_XptDriver::GetItemReference(std::string deviceId, void*& reference, int32_t pluginItemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, pluginItemId);
    reference = nullptr;
    if (!CheckConnected(deviceId))
        return call.Return(false);
    auto lock = LockItems();
    ItemInfo* item = m_ItemList.GetItemByDriverId(pluginItemId);
    if (item == nullptr) {
        Log().Log("ERROR: Unable to locate item id ", pluginItemId);
        return call.Return(false);
    }
    reference = reinterpret_cast<void*>(item->GetInternalItemReference());
    return call.Return(true);
}
