// The item flow (new item, output, pocket, suspension, removal), item identity, target pocket,
// code lines, best code line, item state, reference and final pocket.

#include "PellixDriverBase.h"

#include "Util/stdString.h"

#include <climits>
#include <cstdint>

using QDR::StringFormat::format;

namespace {

// Marks the item event being delivered: its flag and the record it names. Both are restored when
// the delivery ends, also when a handler throws.
class ItemEventScope {
public:
    ItemEventScope(std::atomic<bool>& flag, std::atomic<ItemInfo*>& record, ItemInfo* item)
        : m_Flag(flag), m_Record(record), m_PreviousRecord(record.load()) {
        m_Record.store(item);
        m_Flag.store(true);
    }
    ~ItemEventScope() {
        m_Flag.store(false);
        m_Record.store(m_PreviousRecord);
    }
    ItemEventScope(const ItemEventScope&) = delete;
    ItemEventScope& operator=(const ItemEventScope&) = delete;

private:
    std::atomic<bool>& m_Flag;
    std::atomic<ItemInfo*>& m_Record;
    ItemInfo* m_PreviousRecord;
};

// Keeps a record named as the one the running item event is about, without an event flag.
class ItemRecordScope {
public:
    ItemRecordScope(std::atomic<ItemInfo*>& record, ItemInfo* item)
        : m_Record(record), m_Previous(record.load()) {
        m_Record.store(item);
    }
    ~ItemRecordScope() { m_Record.store(m_Previous); }
    ItemRecordScope(const ItemRecordScope&) = delete;
    ItemRecordScope& operator=(const ItemRecordScope&) = delete;

private:
    std::atomic<ItemInfo*>& m_Record;
    ItemInfo* m_Previous;
};

// The item whose output this thread is completing, per driver, by item number (the record may
// leave the list meanwhile); innermost first.
struct CompletingItem {
    const PellixDriverBase* driver;
    unsigned long itemNumber;
    const CompletingItem* outer;
};
thread_local const CompletingItem* t_CompletingItem = nullptr;

class CompletingItemScope {
public:
    CompletingItemScope(const PellixDriverBase* driver, unsigned long itemNumber)
        : m_Entry{driver, itemNumber, t_CompletingItem} {
        t_CompletingItem = &m_Entry;
    }
    ~CompletingItemScope() { t_CompletingItem = m_Entry.outer; }
    CompletingItemScope(const CompletingItemScope&) = delete;
    CompletingItemScope& operator=(const CompletingItemScope&) = delete;

private:
    CompletingItem m_Entry;
};

const char* const CompleteOutputName = "PellixDriverBase::CompleteOutput";

} // namespace

// ---- records ----

ItemInfo* PellixDriverBase::GetItemOfRunningEvent() {
    for (const CompletingItem* entry = t_CompletingItem; entry; entry = entry->outer) {
        if (entry->driver == this)
            return m_ItemList.GetItemByNumber(entry->itemNumber);
    }
    return m_pItemOfRunningEvent.load();
}

ItemInfo* PellixDriverBase::FindItemByNumber(unsigned long itemNumber) {
    return m_ItemList.GetItemByNumber(itemNumber);
}

void PellixDriverBase::RemoveRecord(ItemInfo* item) {
    if (m_pItemOfRunningEvent.load() == item)
        m_pItemOfRunningEvent.store(nullptr);
    long id = item->GetItemId();
    // The list removes the eldest record with an id; an application may give two records one id.
    if (m_ItemList.GetItemById(id) != item) {
        id = LONG_MIN;
        item->SetItemId(id);
    }
    m_ItemList.RemoveItem(id);
}

ItemInfo* PellixDriverBase::CurrentItemOrLog(const char* tag) {
    ItemInfo* item = GetCurrentItem();
    if (!item)
        Log().Log(QDR::StringFormat::str_obj(tag), "No current item.");
    return item;
}

// ---- the item flow ----

ItemInfo* PellixDriverBase::NewItem() {
    QDR_CALL_LOGGER(call, Log());
    {
        std::lock_guard lock(m_FeedInfoMutex);
        ++m_FeedInfo.ItemsFed;
    }
    m_bNeedToFireTrackClear.store(true);

    ItemInfo* item;
    unsigned long number;
    bool announce;
    {
        auto lock = LockItems();
        item = m_ItemList.AddItem(m_NextItemId++);
        unsigned long count = m_ItemList.ItemCount();
        if (count > m_ItemListHighWaterMark.load()) {
            m_ItemListHighWaterMark.store(count);
            Log().Log("ILHWM ", count);
        }
        number = m_NextItemNumber;
        item->SetItemNumber(number);
        if (++m_NextItemNumber == 0)
            m_NextItemNumber = 1;
        SetItemFeedSource(*item);
        item->SetWaitingForAppReleaseState(true);
        item->SetTargetPocket(m_HardwareDefaultPocket.load());
        item->SetFinalPhysicalPocket(m_HardwareDefaultPocket.load());

        const bool front = m_GenericOptions.NeedFrontEndorser();
        const bool rear = m_GenericOptions.NeedRearEndorser();
        for (PellixSides side : {TransportFront, TransportRear}) {
            if (side == TransportFront ? !front : !rear)
                continue;
            for (long line = 1; line <= FixedEndorsementManager::LineCount; ++line) {
                std::string text = m_FixedEndorsementManager.GetCurrentItemLineOutput(side, line);
                if (!text.empty())
                    item->SetEndorseText(side, line, text);
            }
        }
        m_FixedEndorsementManager.IncrementItemNumber();
        m_EndorsementLookAhead.fetch_sub(1);

        announce = !m_bClearTrackRequested.load();
        if (!announce)
            item->SetItemKnownToApp(false);
    }

    if (announce) {
        ItemEventScope scope(m_bInNewItemEvent, m_pItemOfRunningEvent, item);
        PellixEventRequester::ReadyToFireOnTransportNewItem();
        for (PellixSides side : {TransportFront, TransportRear}) {
            if (GetActiveEndorseMode(side) == EndorseModeNextItemEarly)
                ReadyToFireOnTransportReadyToSetEndorsement(side, EndorseModeNextItem);
        }
    }

    auto lock = LockItems();
    item = FindItemByNumber(number);
    if (!item) {
        Log().Log("ERROR: NewItem()", "The new item left the list during its event.");
        return nullptr;
    }
    SetDriverItemId(item->GetItemId());
    if (m_bImagesRequested.load())
        item->SetImageCaptureRequested(true);
    return item;
}

void PellixDriverBase::SetItemOutput(bool release, long driverItemId) {
    QDR_CALL_LOGGER(call, Log(), release, driverItemId);
    ItemInfo* item;
    unsigned long number;
    long itemId;
    {
        auto lock = LockItems();
        item = driverItemId == -1 ? GetCurrentItem() : m_ItemList.GetItemByDriverId(driverItemId);
        if (!item) {
            Log().Log("Couldn't get current item");
            return;
        }
        const bool clearTrack = m_bClearTrackRequested.load();
        if (!item->GetItemKnownToApp() || clearTrack) {
            Log().Log("Item is not known to app, or clear track was requested");
            if (clearTrack) {
                Log().Log("ClearTrack requested, setting item rejected");
                item->SetItemState(PellixItemRejected);
                long reject = m_RejectPocketNumber.load();
                {
                    // The pocket setting acts on the current item: the record is that item here.
                    ItemRecordScope record(m_pItemOfRunningEvent, item);
                    SetTargetLogicalPocket(reject);
                }
                item->SetFinalPhysicalPocket(reject);
            }
            if (release) {
                Log().Log("Setting release state");
                item->SetWaitingForAppReleaseState(false);
                item->SetOutputSet(true);
            }
            return;
        }

        GetDriverUpstreamData(*item);
        if (m_GenericOptions.NeedIQAUpstream()) {
            if (IQABindingLoaded()) {
                IQAStartNewDocument(*item);
                item->IQASetDocType(IQAGetDocumentType());
            } else {
                Log().Log("ERROR: IQA control not created. IQA could not start new document in upstream.");
            }
        }
        std::string best = GetBestCodeLine(*item);
        item->SetBestCodeLine(best);
        item->SetRecoveryDisplayCodeLine(best);
        item->SetContinued(false);
        number = item->GetItemNumber();
        itemId = item->GetItemId();
    }

    // The record stays the current item through the event and the endorsement events after it.
    ItemRecordScope record(m_pItemOfRunningEvent, item);
    {
        ItemEventScope scope(m_bInSetItemOutputEvent, m_pItemOfRunningEvent, item);
        PellixEventRequester::ReadyToFireOnTransportSetItemOutput(itemId);
    }
    bool suspended;
    {
        auto lock = LockItems();
        item = FindItemByNumber(number);
        if (!item) {
            Log().Log("ERROR: SetItemOutput()", "The item left the list during its event.");
            return;
        }
        // Continued by another thread as the handler returned: ContinueItem completes the output.
        suspended = item->IsSuspended() || item->WasContinued();
    }
    if (suspended)
        return;
    Log().Log("Item is not suspended, release state ", release);
    CompleteOutputOf(number, release);
}

void PellixDriverBase::CompleteOutput(ItemInfo* item, bool release) {
    unsigned long number;
    {
        auto lock = LockItems();
        if (!item) {
            m_bInSetItemOutputEvent.store(true);
            item = GetCurrentItem();
            m_bInSetItemOutputEvent.store(false);
        }
        if (!item) {
            QDR::Logging::CallLogger call(Log(), CompleteOutputName, release);
            Log().Log("ERROR: CompleteOutput()", "No current item.");
            return;
        }
        number = item->GetItemNumber();
    }
    CompleteOutputOf(number, release);
}

// SetItemOutput and ContinueItem come here directly; the call log names CompleteOutput all the same.
void PellixDriverBase::CompleteOutputOf(unsigned long itemNumber, bool release) {
    QDR::Logging::CallLogger call(Log(), CompleteOutputName, release);
    // The item is the current item in the endorsement events, on this thread whatever item event
    // another thread fires meanwhile.
    CompletingItemScope completing(this, itemNumber);
    for (PellixSides side : {TransportFront, TransportRear}) {
        PellixEndorseMode mode = GetActiveEndorseMode(side);
        if (mode == EndorseModeCurrentItem)
            ReadyToFireOnTransportReadyToSetEndorsement(side, EndorseModeCurrentItem);
        else if (mode == EndorseModeNextItemLate)
            ReadyToFireOnTransportReadyToSetEndorsement(side, EndorseModeNextItem);
    }

    auto lock = LockItems();
    ItemInfo* item = FindItemByNumber(itemNumber);
    if (!item) {
        Log().Log("ERROR: CompleteOutput()", "The item left the list before its output was complete.");
        return;
    }
    SetDriverRecoveryDisplayCodeLine(item->GetRecoveryDisplayCodeLine());
    if (m_bImagesRequested.load()) {
        item->SetImageFileSetDir(m_ImageFileSetDirectory);
        item->SetImageFileSetName(m_ImageFileSetName);
        if (m_bNewImageFileSet) {
            m_bNewImageFileSet = false;
            item->SetFirstItemInFileSet();
            item->SetImageFileSetHeaderText(m_ImageFileSetHeaderText);
        }
    }
    item->SetOutputSet(true);
    if (release)
        item->SetWaitingForAppReleaseState(false);
}

void PellixDriverBase::ItemInPocket(long finalPocket, PellixItemStates finalState, bool checkForTrackClear,
                                    ItemInfo* item) {
    QDR_CALL_LOGGER(call, Log(), finalPocket, format("ItemState: ", finalState),
                    format("CheckForTrackClear: ", checkForTrackClear));
    unsigned long number;
    long itemId;
    bool known;
    {
        auto lock = LockItems();
        if (!item)
            item = m_ItemList.GetEldestItem();
        if (!item) {
            Log().Log("ERROR: ItemInPocket()", "No item in the list.");
            return;
        }
        number = item->GetItemNumber();
        itemId = item->GetItemId();
        known = item->GetItemKnownToApp();
        if (known) {
            item->SetFinalPhysicalPocket(finalPocket);
            if (item->GetItemState() == PellixItemInProcess) {
                item->SetItemState(finalState);
                item->SetIsComplete(true);
                Log().Log("Item ID = ", itemId, " (", item->GetDriverItemId(), ") Is Finally Complete!");
            }
            if (m_GenericOptions.NeedIQADownstream()) {
                if (IQABindingLoaded()) {
                    IQAStartNewDocument(*item);
                    std::string documentType = item->IQAGetDocType();
                    if (!documentType.empty() &&
                        !QDR::Util::stdString::equalToNoCase(documentType, m_LastIQADocumentType)) {
                        m_LastIQADocumentType = documentType;
                        IQASetDocumentType(documentType);
                    }
                } else {
                    Log().Log(
                        "ERROR: IQA control not created. IQA could not start new document in downstream.");
                }
            }
        }
    }

    if (known) {
        ItemEventScope scope(m_bInItemInPocketEvent, m_pItemOfRunningEvent, item);
        PellixEventRequester::ReadyToFireOnTransportItemInPocket(itemId);
    }

    {
        auto lock = LockItems();
        item = FindItemByNumber(number);
        if (!item) {
            Log().Log("ERROR: ItemInPocket()", "The item left the list during its event.");
        } else {
            itemId = item->GetItemId();
            if ((finalState == PellixItemRejected || finalState == PellixItemDeleted) &&
                item->IsFirstItemInFileSet()) {
                Log().Log("Deleted item ", itemId, " is first in a fileset; fixing list.");
                unsigned long position = 0;
                bool found = false;
                for (; ItemInfo* record = m_ItemList[position]; ++position) {
                    if (record == item) {
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    Log().Log("ERROR: Couldn't find the item in the list!");
                } else if (ItemInfo* younger = m_ItemList[position + 1]) {
                    younger->SetFirstItemInFileSet();
                    Log().Log("Tagging younger item ", younger->GetItemId(), " as first in list.");
                } else {
                    Log().Log("No younger items, so tagging base flag as changed.");
                    m_bNewImageFileSet = true;
                }
            }
        }
    }

    if (item) {
        // The concrete driver hands the record's data on (and may call the plug-in) without the lock;
        // records leave the list only on this thread.
        OnReadyToRemoveItemFromList(*item);
        auto lock = LockItems();
        item = FindItemByNumber(number);
        if (item) {
            Log().Log("Removing Item ID = ", item->GetItemId(), " from the item list");
            RemoveRecord(item);
        }
    }

    if (checkForTrackClear)
        TestForTrackClear();
}

void PellixDriverBase::ClearItemList() {
    QDR_CALL_LOGGER(call, Log());
    for (;;) {
        ItemInfo* item;
        unsigned long number;
        {
            auto lock = LockItems();
            item = m_ItemList.GetEldestItem();
            if (!item)
                return;
            number = item->GetItemNumber();
        }
        OnReadyToRemoveItemFromList(*item);
        auto lock = LockItems();
        if (ItemInfo* record = FindItemByNumber(number))
            RemoveRecord(record);
    }
}

bool PellixDriverBase::SuspendItem() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!CanSuspendItems()) {
        Log().Log("ERROR: SuspendItem()", "This transport cannot suspend items.");
        return call.Return(false);
    }
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: SuspendItem()");
    if (!item)
        return call.Return(false);
    item->SetSuspendState(true);
    return call.Return(true);
}

bool PellixDriverBase::ContinueItem() {
    return ContinueItem(nullptr);
}

bool PellixDriverBase::ContinueItem(unsigned long* itemNumber) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (itemNumber != nullptr)
        *itemNumber = 0;
    OnContinueItemRequested();
    if (m_bInSetItemOutputEvent.load()) {
        Log().Log("ERROR: ContinueItem()",
                  "Call is not allowed while the app is in the TransportSetItemOutput event handler.");
        return call.Return(false);
    }
    unsigned long number;
    {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetEldestItemWaitingForAppRelease();
        if (!item || !item->IsSuspended()) {
            Log().Log("ERROR: ContinueItem()", "No item is suspended.");
            return call.Return(false);
        }
        // Taken out of suspension before the output is completed, so that a second ContinueItem on
        // another thread cannot complete the same record again.
        item->SetSuspendState(false);
        item->SetContinued(true);
        number = item->GetItemNumber();
    }
    CompleteOutputOf(number, true);
    if (itemNumber != nullptr)
        *itemNumber = number;
    return call.Return(true);
}

PellixReturnValues PellixDriverBase::RemoveItemEx() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (m_bInSetItemOutputEvent.load()) {
        Log().Log("ERROR: RemoveItemEx()",
                  "Call is not allowed while the app is in the TransportSetItemOutput event handler.");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    auto lock = LockItems();
    ItemInfo* item = m_ItemList.GetEldestItemWaitingForAppRelease();
    if (item && item->IsSuspended())
        return call.Return(PellixReturn_Success);
    Log().Log("ERROR: RemoveItem()", "No suspended item.");
    return call.Return(PellixReturn_NoItemSuspended);
}

bool PellixDriverBase::RemoveItem() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(RemoveItemEx() == PellixReturn_Success);
}

// ---- hooks ----

void PellixDriverBase::ReadyToFireOnTransportNewItem() {}

void PellixDriverBase::OnReadyToRemoveItemFromList(ItemInfo& item) {
    QDR_CALL_LOGGER(call, Log(), item.GetItemId());
}

bool PellixDriverBase::SetDriverItemId(long) {
    return true;
}

bool PellixDriverBase::CompleteItem(ItemInfo& item) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), item.GetItemId());
    return call.Return(true);
}

void PellixDriverBase::HandPocketingComplete() {
    QDR_CALL_LOGGER(call, Log());
}

void PellixDriverBase::OnHandPocketItemInPocket(ItemInfo& item) {
    QDR_CALL_LOGGER(call, Log(), item.GetItemId());
}

void PellixDriverBase::SetDriverRecoveryDisplayCodeLine(std::string) {}

// ---- identity, pocket, code lines ----

PellixReturnValues PellixDriverBase::SetItemIDEx(long itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), itemId);
    if (!m_bInNewItemEvent.load() && !m_bInSetItemOutputEvent.load()) {
        Log().Log("ERROR: SetItemID()",
                  "This method can only be called from within the \"TransportNewItem\" or "
                  "\"TransportSetItemOutput\" event handler.");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    // The plug-in reads the application's item id as a 32-bit number.
    if (itemId <= 0 || itemId > INT32_MAX) {
        Log().Log("ERROR: SetItemID()", "Given invalid item ID (", itemId, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    auto lock = LockItems();
    // The record the running event names; in the SetItemOutput handler that need not be the youngest.
    ItemInfo* item = GetItemOfRunningEvent();
    if (!item)
        item = m_ItemList.GetYoungestItem();
    if (!item) {
        Log().Log("ERROR: SetItemID()", "No current item.");
        return call.Return(PellixReturn_NoCurrentItem);
    }
    item->SetItemId(itemId);
    SetDriverItemId(itemId);
    m_NextItemId = itemId + 1;
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetItemID(long itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), itemId);
    return call.Return(SetItemIDEx(itemId) == PellixReturn_Success);
}

long PellixDriverBase::GetItemID() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = GetCurrentItem();
    return call.Return(item ? item->GetItemId() : 0L);
}

PellixReturnValues PellixDriverBase::SetTargetLogicalPocketEx(long pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), pocket);
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: SetTargetLogicalPocket()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (!item->IsWaitingForAppRelease()) {
        Log().Log("ERROR: SetTargetLogicalPocket()", "Item has been released to the pocket.");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    const long reject = m_RejectPocketNumber.load();
    const long highest = m_GenericOptions.HighestLogicalPocket();
    if ((pocket > 0 && pocket <= highest) || pocket == reject) {
        item->SetTargetPocket(pocket);
        item->SetFinalPhysicalPocket(pocket);
        return call.Return(PellixReturn_Success);
    }
    Log().Log("ERROR: SetTargetLogicalPocket()", "Invalid logical pocket number (", pocket, ").");
    item->SetTargetPocket(reject);
    return call.Return(PellixReturn_RequestOutOfRange);
}

bool PellixDriverBase::SetTargetLogicalPocket(long pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), pocket);
    return call.Return(SetTargetLogicalPocketEx(pocket) == PellixReturn_Success);
}

long PellixDriverBase::GetTargetLogicalPocket() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetTargetLogicalPocket()");
    return call.Return(item ? item->GetTargetPocket() : 0L);
}

long PellixDriverBase::GetRejectPocketNumber() {
    return m_RejectPocketNumber.load();
}

PellixReturnValues PellixDriverBase::GetMicrTextEx(long reader, std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), reader);
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetMicrText()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (reader < 1 || reader > ItemInfo::MicrReaderCount) {
        Log().Log("ERROR: GetMicrText()", "Invalid reader number (", reader, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    text = item->GetMicrText(reader);
    return call.Return(PellixReturn_Success);
}

PellixReturnValues PellixDriverBase::GetOcrTextEx(long line, std::string& text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), line);
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetOcrText()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    if (line < 1 || line > ItemInfo::OcrLineCount) {
        Log().Log("ERROR: GetOcrText()", "Invalid reader number (", line, ").");
        return call.Return(PellixReturn_RequestOutOfRange);
    }
    text = item->GetOcrText(line);
    return call.Return(PellixReturn_Success);
}

std::string PellixDriverBase::GetMicrText(long reader) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), reader);
    std::string text;
    GetMicrTextEx(reader, text);
    return call.Return(text);
}

std::string PellixDriverBase::GetOcrText(long line) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), line);
    std::string text;
    GetOcrTextEx(line, text);
    return call.Return(text);
}

// ---- best code line, item state, reference, final pocket ----

int PellixDriverBase::GetCodeLineQuality(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), QDR::StringFormat::str_obj(text));
    int good = 0;
    int rejects = 0;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == ' ')
            continue;
        if (*c == '!')
            ++rejects;
        else
            ++good;
    }
    return call.Return(good - rejects);
}

const std::string PellixDriverBase::GetBestCodeLine(ItemInfo& item) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), item.GetItemId());
    std::string best = item.GetMicrText(1);
    int bestScore = GetCodeLineQuality(best.c_str());
    auto consider = [&](const std::string& candidate) {
        if (candidate.empty())
            return;
        int score = GetCodeLineQuality(candidate.c_str());
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    };
    for (long reader = 2; reader <= ItemInfo::MicrReaderCount; ++reader)
        consider(item.GetMicrText(reader));
    for (long line = 1; line <= ItemInfo::OcrLineCount; ++line)
        consider(item.GetOcrText(line));
    return call.Return(best);
}

bool PellixDriverBase::SetRecoveryDisplayCodeLine(const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), QDR::StringFormat::str_obj(text));
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: SetRecoveryDisplayCodeLine()");
    if (!item)
        return call.Return(false);
    if (!item->IsWaitingForAppRelease()) {
        Log().Log("ERROR: SetRecoveryDisplayCodeLine()", "Item has been released to the pocket.");
        return call.Return(false);
    }
    item->SetRecoveryDisplayCodeLine(text ? text : "");
    return call.Return(true);
}

PellixItemStates PellixDriverBase::GetItemState() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetItemState()");
    return call.Return(item ? item->GetItemState() : PellixItemStateUnknown);
}

PellixReturnValues PellixDriverBase::GetFinalPhysicalPocketEx(long* pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    long unused = 0;
    long& out = pocket ? *pocket : unused;
    out = 0;
    if (!m_bInItemInPocketEvent.load()) {
        Log().Log("ERROR: GetFinalPhysicalPocketEx()",
                  "This method can only be called from within the \"TransportItemInPocket\" event handler.");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetFinalPhysicalPocket()");
    if (!item)
        return call.Return(PellixReturn_NoCurrentItem);
    out = item->GetFinalPhysicalPocket();
    return call.Return(PellixReturn_Success);
}

long PellixDriverBase::GetFinalPhysicalPocket() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    long pocket = 0;
    GetFinalPhysicalPocketEx(&pocket);
    return call.Return(pocket);
}

bool PellixDriverBase::SetItemReference(long reference) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), reference);
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: SetItemReference()");
    if (!item)
        return call.Return(false);
    item->SetItemReference(reference);
    return call.Return(true);
}

PellixReturnValues PellixDriverBase::GetItemReferenceEx(long* reference) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    long unused = 0;
    long& out = reference ? *reference : unused;
    auto lock = LockItems();
    ItemInfo* item = CurrentItemOrLog("ERROR: GetItemReferenceEx()");
    if (!item) {
        out = 0;
        return call.Return(PellixReturn_NoCurrentItem);
    }
    out = item->GetItemReference();
    return call.Return(PellixReturn_Success);
}

long PellixDriverBase::GetItemReference() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    long reference = 0;
    GetItemReferenceEx(&reference);
    return call.Return(reference);
}
