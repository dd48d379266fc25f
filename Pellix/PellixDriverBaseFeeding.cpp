// Feeding: the feed mode, starting and stopping, clearing the track, the track-clear test, the
// feeding-stopped event, endorse modes at the start of feeding, and item recovery.

#include "PellixDriverBase.h"

#include "PellixEventManager.h"

PellixReturnValues PellixDriverBase::SetFeedModeEx(PellixFeedModes mode) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), mode);
    PellixTransportStates state = m_PellixState.load();
    if (state != TransportChangeOptions && state != TransportReadyToFeed) {
        LogWrongStateMethodError("PellixDriverBase::SetFeedModeEx");
        return call.Return(PellixReturn_RequestNotAllowedInCurrentState);
    }
    if (mode == TransportFeedModeReadAndKey && !CanSuspendItems()) {
        Log().Log("ERROR: SetFeedModeEx(TransportFeedModeReadAndKey)",
                  "This transport cannot suspend items.");
        return call.Return(PellixReturn_FeatureNotEnabled);
    }
    if (mode != TransportFeedModeNormal && mode != TransportFeedModeReadAndKey)
        Log().Log("Warning: SetFeedModeEx()", "Storing feed mode ", static_cast<int32_t>(mode),
                  ", which is not a known feed mode.");
    m_FeedMode.store(mode);
    return call.Return(PellixReturn_Success);
}

bool PellixDriverBase::SetFeedMode(PellixFeedModes mode) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), mode);
    return call.Return(SetFeedModeEx(mode) == PellixReturn_Success);
}

PellixFeedModes PellixDriverBase::GetFeedMode() {
    return m_FeedMode.load();
}

bool PellixDriverBase::CanSuspendItems() {
    return m_SorterInfo.GetCanSuspendItems();
}

bool PellixDriverBase::StartFeeding(PellixFeedSources source, long count) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), source, count);
    PellixTransportStates state = m_PellixState.load();
    bool inRecovery;
    {
        std::lock_guard lock(m_FeedInfoMutex);
        inRecovery = m_FeedInfo.InRecovery != 0;
    }
    if (state != TransportReadyToFeed && state != TransportFeeding &&
        !(state == TransportExceptionInProgress && inRecovery)) {
        LogWrongStateMethodError("PellixDriverBase::StartFeeding");
        return call.Return(false);
    }

    const char* missing = nullptr;
    switch (source) {
    case FeedSourceMainHopper:
        missing = m_SorterInfo.GetMainHopperPresent() ? nullptr : "Hopper is not installed.";
        break;
    case FeedSourceMergeHopper:
        missing = m_SorterInfo.GetMergeHopperPresent() ? nullptr : "Merge hopper is not installed.";
        break;
    case FeedSourceManualDrop:
        missing = m_SorterInfo.GetDropStationPresent() ? nullptr : "Manual drop station is not installed.";
        break;
    case FeedSourceCardScanner:
        missing = m_SorterInfo.GetCardScannerPresent() ? nullptr : "Card scanner is not installed.";
        break;
    case FeedSourceAlternateScanner:
        missing = m_SorterInfo.GetAlternateScannerPresent() ? nullptr : "Alternate scanner is not installed.";
        break;
    case FeedSourceCardMSR:
        missing = m_SorterInfo.GetCardMSRPresent() ? nullptr : "Card MSR is not installed.";
        break;
    default:
        Log().Log("ERROR: StartFeeding()", "Invalid feed source (", source, ")");
        return call.Return(false);
    }
    if (missing) {
        Log().Log("ERROR: StartFeeding()", QDR::StringFormat::str_obj(missing));
        return call.Return(false);
    }
    if (count < 0) {
        Log().Log("ERROR: StartFeeding()", "Invalid item count (", count, ")");
        return call.Return(false);
    }

    {
        std::lock_guard lock(m_FeedInfoMutex);
        m_FeedInfo.FeedingRequested = true;
        m_FeedInfo.RequestedSource = source;
        m_FeedInfo.ItemFeedSource = source;
        m_FeedInfo.RequestedCount = count;
        m_FeedInfo.ItemsFed = 0;
    }

    // Delivered at once, on this thread: the application gives the lines during the call.
    for (PellixSides side : {TransportFront, TransportRear}) {
        if (GetActiveEndorseMode(side) == EndorseModeOEM_Batch) {
            m_bInBatchEndorsementEvent.store(true);
            ReadyToFireOnTransportReadyToSetEndorsement(side, EndorseModeOEM_Batch);
            m_bInBatchEndorsementEvent.store(false);
        }
    }
    for (PellixSides side : {TransportFront, TransportRear}) {
        PellixEndorseMode mode = GetActiveEndorseMode(side);
        if (mode == EndorseModeNextItemEarly || mode == EndorseModeNextItemLate)
            ReadyToFireOnTransportReadyToSetEndorsement(side, EndorseModeNextItem);
    }
    return call.Return(true);
}

PellixEndorseMode PellixDriverBase::GetActiveEndorseMode(PellixSides side) {
    int32_t wanted;
    int32_t declared;
    if (side == TransportFront) {
        wanted = m_GenericOptions.GetFrontEndorserEmulatedMode();
        declared = m_FrontPluginEndorseMode.load();
    } else if (side == TransportRear) {
        wanted = m_GenericOptions.GetRearEndorserEmulatedMode();
        declared = m_RearPluginEndorseMode.load();
    } else {
        return EndorseModeScannerDefault;
    }
    int32_t mode = 0;
    switch (wanted) {
    case -1:
        mode = declared;
        break;
    case 1:
        mode = declared != 0 ? 1 : 0;
        break;
    case 2:
        mode = declared == 2 ? 2 : 0;
        break;
    case 3:
        if (declared == 2)
            mode = 5;
        else if (declared == 3 || declared == 4 || declared == 5)
            mode = declared;
        break;
    default:
        break;
    }
    return static_cast<PellixEndorseMode>(mode);
}

void PellixDriverBase::SetPluginEndorseMode(PellixSides side, int32_t mode) {
    if (side == TransportFront)
        m_FrontPluginEndorseMode.store(mode);
    else if (side == TransportRear)
        m_RearPluginEndorseMode.store(mode);
}

int32_t PellixDriverBase::GetPluginEndorseMode(PellixSides side) const {
    if (side == TransportFront)
        return m_FrontPluginEndorseMode.load();
    if (side == TransportRear)
        return m_RearPluginEndorseMode.load();
    return 0;
}

void PellixDriverBase::ReadyToFireOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) {
    QDR::Logging::CallLogger call(Log(), "PellixDriverBase::ReadyToFireOnTransportReadyToSetEndorsement",
                                  side, mode);
    PellixEventRequester::ReadyToFireOnTransportReadyToSetEndorsement(side, mode);
}

void PellixDriverBase::SetItemFeedSource(ItemInfo& item) {
    QDR_CALL_LOGGER(call, Log(), item.GetItemId());
    std::lock_guard lock(m_FeedInfoMutex);
    item.SetFeedSource(m_FeedInfo.ItemFeedSource);
}

long PellixDriverBase::GetItemFeedSource() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    auto lock = LockItems();
    ItemInfo* item = GetCurrentItem();
    if (!item) {
        Log().Log("ERROR: GetItemFeedSource()", "No current item.");
        return call.Return(-1L);
    }
    return call.Return(static_cast<long>(item->GetFeedSource()));
}

bool PellixDriverBase::StopFeeding() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    PellixTransportStates state = m_PellixState.load();
    if (state != TransportFeeding && state != TransportExceptionInProgress) {
        LogWrongStateMethodError("PellixDriverBase::StopFeeding");
        return call.Return(false);
    }
    m_bStopFeedingRequested.store(true);
    std::lock_guard lock(m_FeedInfoMutex);
    m_FeedInfo.FeedingRequested = false;
    return call.Return(true);
}

bool PellixDriverBase::ClearTrack() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!ClearTrackAllowed())
        return call.Return(false);
    RejectItemsOfClearedTrack();
    return call.Return(true);
}

bool PellixDriverBase::ClearTrackAllowed() {
    if (m_PellixState.load() == TransportFeeding)
        return true;
    LogWrongStateMethodError("PellixDriverBase::ClearTrack");
    return false;
}

void PellixDriverBase::RejectItemsOfClearedTrack() {
    auto lock = LockItems();
    long reject = m_RejectPocketNumber.load();
    for (unsigned long i = 0; ItemInfo* item = m_ItemList[i]; ++i) {
        // Items the application still holds keep their output, and so do items the device has
        // already reported in their pocket: they are there and reach the image file set.
        if (item->IsWaitingForAppRelease() || item->GetItemState() != PellixItemInProcess)
            continue;
        item->ClearAllOutput();
        item->SetTargetPocket(reject);
        item->SetFinalPhysicalPocket(reject);
        item->SetOutputSet(true);
        item->SetWaitingForAppReleaseState(false);
        item->SetSuspendState(false);
        item->SetItemState(PellixItemRejected);
    }
    m_bClearTrackRequested.store(true);
}

void PellixDriverBase::TestForTrackClear() {
    QDR_CALL_LOGGER(call, Log());
    unsigned long count = m_ItemList.ItemCount();
    Log().Log("m_ItemList.ItemCount() = ", count,
              ", m_bNeedToFireTrackClear = ", m_bNeedToFireTrackClear.load());
    if (m_PellixState.load() == TransportFeeding || count != 0)
        return;
    if (!m_bNeedToFireTrackClear.exchange(false))
        return;
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportTrackIsClear();
    Log().Log("BILHWM ", m_ItemListHighWaterMark.load());
    m_ItemListHighWaterMark.store(0);
}

void PellixDriverBase::ReadyToFireOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                            long itemsRequested) {
    QDR_CALL_LOGGER(call, Log(), reason, itemsFed, itemsRequested);
    // The application hears FeedingStopped first; the state events wait for the release.
    HoldEvents();
    bool waits;
    {
        // A stop the device decided around its exception follows the exception's end: the
        // transport goes back to its state from before the exception and leaves that for ReadyToFeed.
        std::lock_guard stateLock(m_StateMutex);
        waits = m_bDeviceExceptionOpen;
        if (waits)
            m_FeedingStoppedAfterException.push_back({reason, itemsFed, itemsRequested});
        else
            SetTransportState(TransportReadyToFeed);
    }
    if (waits)
        Log().Log("An exception is in progress. FeedingStopped waits for its end.");
    else
        PellixEventRequester::ReadyToFireOnTransportFeedingStopped(reason, itemsFed, itemsRequested);
    ReleaseEvents();
}

// ---- feeding contexts and recovery ----

PellixDriverBase::FeedInfo PellixDriverBase::GetFeedInfo() {
    std::lock_guard lock(m_FeedInfoMutex);
    return m_FeedInfo;
}

void PellixDriverBase::PushFeedInfo() {
    QDR_CALL_LOGGER(call, Log());
    unsigned long count = m_ItemList.ItemCount();
    std::lock_guard lock(m_FeedInfoMutex);
    FeedInfo saved = m_FeedInfo;
    m_FeedInfo = FeedInfo();
    m_FeedInfo.InRecovery = 1;
    m_FeedInfo.ItemCountAtPush = static_cast<int32_t>(count);
    m_FeedInfo.NestedRecovery = !m_FeedInfoStack.empty();
    m_FeedInfoStack.push_back(saved);
}

void PellixDriverBase::PopFeedInfo() {
    QDR_CALL_LOGGER(call, Log());
    std::lock_guard lock(m_FeedInfoMutex);
    if (m_FeedInfoStack.empty()) {
        Log().Log("ERROR: Feed info stack is empty.  Ignoring pop request.");
        return;
    }
    m_FeedInfo = m_FeedInfoStack.back();
    m_FeedInfoStack.pop_back();
}

PellixDriverBase::FeedInfo PellixDriverBase::PeekFeedInfo() {
    QDR_CALL_LOGGER(call, Log());
    std::lock_guard lock(m_FeedInfoMutex);
    if (m_FeedInfoStack.empty()) {
        Log().Log("ERROR: Feed info stack is empty.  Returning current feed info.");
        return m_FeedInfo;
    }
    return m_FeedInfoStack.back();
}

void PellixDriverBase::SetExceptionHandlerDelay(long delay) {
    QDR_CALL_LOGGER(call, Log(), delay);
    std::lock_guard lock(m_FeedInfoMutex);
    m_FeedInfo.ExceptionHandlerDelay = delay;
}

void PellixDriverBase::BeginItemRecovery(bool logged, bool clearItemList) {
    QDR_CALL_LOGGER(call, Log(), logged);
    if (clearItemList)
        ClearItemList();
}

void PellixDriverBase::EndItemRecovery(bool logged) {
    QDR_CALL_LOGGER(call, Log(), logged);
    RecoveryResumeFeedingOrStop();
}

void PellixDriverBase::RecoveryResumeFeedingOrStop() {
    QDR_CALL_LOGGER(call, Log());
    // Directly, without events: the feeding-stopped hook or the resumed feed leaves this state.
    {
        std::lock_guard stateLock(m_StateMutex);
        m_PellixState.store(TransportExceptionInProgress);
    }

    FeedInfo saved = PeekFeedInfo();
    FeedInfo recovery = GetFeedInfo();
    long requested = saved.RequestedCount;
    long owed = requested < 1 ? 0 : requested - recovery.ItemsFed - recovery.ItemCountAtPush;

    if (!recovery.NestedRecovery && (requested == 0 || owed > 0)) {
        long count = requested == 0 ? 0 : requested - saved.ItemsFed;
        if (StartFeeding(saved.RequestedSource, count)) {
            // The resumed request outlives the recovery context: the device is started from the
            // restored context, so it must carry the remaining count, not the original one.
            FeedInfo resumed = GetFeedInfo();
            PopFeedInfo();
            std::lock_guard lock(m_FeedInfoMutex);
            m_FeedInfo.FeedingRequested = true;
            m_FeedInfo.RequestedSource = resumed.RequestedSource;
            m_FeedInfo.ItemFeedSource = resumed.ItemFeedSource;
            m_FeedInfo.RequestedCount = resumed.RequestedCount;
            m_FeedInfo.ItemsFed = 0;
            return;
        }
        // A refused resume would leave the transport in ExceptionInProgress for good.
        Log().Log("ERROR: RecoveryResumeFeedingOrStop()", "Feeding could not be resumed.");
        PopFeedInfo();
        if (PellixEventManager* manager = EventManager())
            manager->QueueOnTransportFeedingStopped(ExceptionDetected, saved.ItemsFed, requested);
        return;
    }

    // The context is restored before FeedingStopped is queued, so that entering ReadyToFeed
    // resets the restored context.
    PopFeedInfo();
    PellixEventManager* manager = EventManager();
    if (!manager)
        return;
    if (!recovery.NestedRecovery)
        manager->QueueOnTransportFeedingStopped(FeedRequestFinished, requested, requested);
    else
        manager->QueueOnTransportFeedingStopped(ExceptionDetected, recovery.ItemsFed,
                                                recovery.RequestedCount);
}

bool PellixDriverBase::HaveHandDrop() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(m_SorterInfo.GetDropStationPresent());
}

bool PellixDriverBase::HaveMainHopper() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(m_SorterInfo.GetMainHopperPresent());
}

bool PellixDriverBase::HaveMergeHopper() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(m_SorterInfo.GetMergeHopperPresent());
}
