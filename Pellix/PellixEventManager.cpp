#include "PellixEventManager.h"

#include "IniFile/IniFile.h"
#include "PellixDLL/PellixPathManager.h"
#include "PellixEventRequester.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Application event ids plus one.
enum EventNumber : int32_t {
    NewStateEvent = 1,
    IsDeadEvent = 2,
    StartingUpEvent = 3,
    ChangeOptionsEvent = 4,
    EnablingOptionsEvent = 5,
    ReadyToFeedEvent = 6,
    InExceptionStateEvent = 7,
    ExceptionCompleteEvent = 8,
    FeedingEvent = 9,
    ShuttingDownEvent = 10,
    ShutDownEvent = 11,
    FeedingStoppedEvent = 12,
    NewItemEvent = 13,
    SetItemOutputEvent = 14,
    ItemInPocketEvent = 15,
    PassThroughEvent = 16,
    OverrideOptionsEvent = 17,
    TrackIsClearEvent = 18,
    ItemIsSuspendedEvent = 19,
    ReadyToSetEndorsementEvent = 20,
    CleaningEvent = 21,
    StartingCleaningEvent = 22,
};

} // namespace

PellixLoggingSettings PellixLoggingSettings::Read() {
    PellixLoggingSettings settings;
    std::string home = PellixPathManager::GetGenericDataPath();
    settings.iniPath = home + "/Quandor/Logging/Pellix/Pellix.ini";
    QDR::IniFile::IniFile ini(settings.iniPath);
    settings.name = ini.GetString("Logging", "Name", "Pellix");
    settings.autoLogToDiskPath = ini.GetString("Logging", "AutoLogToDiskPath", home + "/Quandor/Logging/Logs");
    settings.numberOfRecords = std::max(0, ini.GetInt("Logging", "NumberOfRecords", 10000));
    settings.lengthOfRecord = std::max(0, ini.GetInt("Logging", "LengthOfRecord", 256));
    settings.autoLogToDiskEnabled = ini.GetBool("Logging", "AutoLogToDiskEnabled", false);
    return settings;
}

// ---- records ----

void PellixEventManager::EventInfo::Fire(PellixEventRequester* requester) {
    switch (m_EventNumber) {
    case IsDeadEvent:
        requester->ReadyToFireOnTransportIsDead();
        break;
    case StartingUpEvent:
        requester->ReadyToFireOnTransportStartingUpState();
        break;
    case EnablingOptionsEvent:
        requester->ReadyToFireOnTransportEnablingOptionsState();
        break;
    case FeedingEvent:
        requester->ReadyToFireOnTransportFeedingState();
        break;
    case ShuttingDownEvent:
        requester->ReadyToFireOnTransportShuttingDownState();
        break;
    case ShutDownEvent:
        requester->ReadyToFireOnTransportShutDownState();
        break;
    case NewItemEvent:
        requester->ReadyToFireOnTransportNewItem();
        break;
    case OverrideOptionsEvent:
        requester->ReadyToFireOnTransportOverrideOptions();
        break;
    case TrackIsClearEvent:
        requester->ReadyToFireOnTransportTrackIsClear();
        break;
    case CleaningEvent:
        requester->ReadyToFireTransportCleaningState();
        break;
    case StartingCleaningEvent:
        requester->ReadyToFireTransportStartingCleaningState();
        break;
    default:
        break;
    }
}

void PellixEventManager::PrevStateInfo::Fire(PellixEventRequester* requester) {
    if (m_EventNumber == ChangeOptionsEvent)
        requester->ReadyToFireOnTransportChangeOptionsState(m_PreviousState);
    else if (m_EventNumber == ReadyToFeedEvent)
        requester->ReadyToFireOnTransportReadyToFeedState(m_PreviousState);
}

void PellixEventManager::OnTransportNewStateInfo::Fire(PellixEventRequester* requester) {
    if (m_EventNumber == NewStateEvent)
        requester->ReadyToFireOnTransportNewState(m_NewState, m_PreviousState);
}

void PellixEventManager::SetEndorsementInfo::Fire(PellixEventRequester* requester) {
    if (m_EventNumber == ReadyToSetEndorsementEvent)
        requester->ReadyToFireOnTransportReadyToSetEndorsement(m_Side, m_Mode);
}

void PellixEventManager::ExceptionStateInfo::Fire(PellixEventRequester* requester) {
    if (m_EventNumber == InExceptionStateEvent)
        requester->ReadyToFireOnTransportInExceptionState(m_Exception);
    else if (m_EventNumber == ExceptionCompleteEvent)
        requester->ReadyToFireOnTransportExceptionComplete(m_Exception);
}

void PellixEventManager::OnTransportFeedingStoppedInfo::Fire(PellixEventRequester* requester) {
    if (m_EventNumber == FeedingStoppedEvent)
        requester->ReadyToFireOnTransportFeedingStopped(m_Reason, m_ItemsFed, m_ItemsRequested);
}

void PellixEventManager::EventInfoEx::Fire(PellixEventRequester* requester) {
    if (m_EventNumber == NewItemEvent)
        requester->ReadyToFireOnTransportNewItemEx(m_Data);
}

void PellixEventManager::ItemIdInfo::Fire(PellixEventRequester* requester) {
    switch (m_EventNumber) {
    case SetItemOutputEvent:
        requester->ReadyToFireOnTransportSetItemOutput(m_ItemId);
        break;
    case ItemInPocketEvent:
        requester->ReadyToFireOnTransportItemInPocket(m_ItemId);
        break;
    case ItemIsSuspendedEvent:
        requester->ReadyToFireOnItemIsSuspended(m_ItemId);
        break;
    default:
        break;
    }
}

void PellixEventManager::PassThroughAnswer::Deliver(bool answer) {
    std::lock_guard lock(m_Mutex);
    if (m_Target)
        *m_Target = answer;
}

void PellixEventManager::PassThroughAnswer::Detach() {
    std::lock_guard lock(m_Mutex);
    m_Target = nullptr;
}

void PellixEventManager::OnTransportPassThroughEventInfo::Fire(PellixEventRequester* requester) {
    if (m_EventNumber != PassThroughEvent)
        return;
    requester->ReadyToFireOnTransportPassThroughEvent(m_EventName.c_str(), m_Arguments.c_str(),
                                                      m_Caller ? &m_Answer : nullptr);
    if (m_Caller)
        m_Caller->Deliver(m_Answer);
}

// ---- the manager ----

PellixEventManager::PellixEventManager() {
    PellixLoggingSettings settings = PellixLoggingSettings::Read();
    m_SharedLogger = std::make_unique<QDR::Logging::CoreSharedLogger>(
        settings.name.c_str(), static_cast<uint32_t>(settings.numberOfRecords),
        static_cast<uint32_t>(settings.lengthOfRecord));
    if (settings.autoLogToDiskEnabled)
        m_SharedLogger->m_MemoryLogger.SetLoggingToDisk(settings.autoLogToDiskPath.c_str(), "Pellix");
    else
        m_SharedLogger->m_MemoryLogger.DisableLoggingToDisk();
    m_Log.m_SharedLogger = m_SharedLogger.get();
}

// Records still queued go unfired; the log is closed after them.
PellixEventManager::~PellixEventManager() {
    std::lock_guard lock(m_QueueMutex);
    m_Queue.clear();
}

void PellixEventManager::Use(PellixEventRequester* requester) {
    QDR_CALL_LOGGER(call, m_Log, requester);
    {
        std::lock_guard lock(m_QueueMutex);
        m_pRequester = requester;
    }
    if (requester)
        requester->Use(this);
}

template <class Record> void PellixEventManager::AddToQueue(Record&& record) {
    auto owned = std::make_unique<std::decay_t<Record>>(std::forward<Record>(record));
    bool held;
    {
        std::lock_guard lock(m_QueueMutex);
        m_Queue.push_back(std::move(owned));
        held = m_EventsHeld;
    }
    if (!held)
        ProcessQueuedEvents();
}

void PellixEventManager::DisableEvents(bool hold, bool deliver) {
    QDR_CALL_LOGGER(call, m_Log, hold);
    {
        std::lock_guard lock(m_QueueMutex);
        m_EventsHeld = hold;
    }
    if (!hold && deliver)
        ProcessQueuedEvents();
}

void PellixEventManager::ProcessQueuedEvents() {
    std::unique_lock lock(m_QueueMutex);
    if (m_Delivering) {
        lock.unlock();
        m_Log.Log("PellixEventManager:: Postponing event handling. In prior event handler.");
        return;
    }
    m_Delivering = true;
    m_DeliveringThread = std::this_thread::get_id();
    // The held flag and the queue are tested afresh before every record: events queued by a
    // handler, on any thread, are delivered here after it returns, and a handler that holds events
    // stops the loop.
    while (!m_Queue.empty() && !m_EventsHeld) {
        std::unique_ptr<EventInfo> record = std::move(m_Queue.front());
        m_Queue.pop_front();
        PellixEventRequester* requester = m_pRequester;
        lock.unlock();
        // A handler that throws must not end the delivery of the events behind it, nor cross
        // into the export or the driver thread that started the delivery.
        try {
            if (requester)
                record->Fire(requester);
            else
                m_Log.Log("ERROR: PellixEventManager:: No event requester attached. Event dropped: ",
                          record->GetEventNumber());
        } catch (const std::exception& e) {
            m_Log.Log("ERROR: PellixEventManager:: Event handler threw an exception. Event = ",
                      record->GetEventNumber(), ": ", QDR::StringFormat::str_obj(e.what()));
        } catch (...) {
            m_Log.Log("ERROR: PellixEventManager:: Event handler threw an exception. Event = ",
                      record->GetEventNumber());
        }
        record.reset();
        lock.lock();
    }
    m_Delivering = false;
    m_DeliveringThread = std::thread::id();
    m_DeliveryEnded.notify_all();
}

bool PellixEventManager::WaitForDeliveryOnOtherThread(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_QueueMutex);
    const std::thread::id self = std::this_thread::get_id();
    return m_DeliveryEnded.wait_for(lock, limit, [&] { return !m_Delivering || m_DeliveringThread == self; });
}

// Neither of these two writes a call record: the dump writes its lines and nothing else.
void PellixEventManager::RemoveAllQueuedEvents() {
    std::deque<std::unique_ptr<EventInfo>> removed;
    std::lock_guard lock(m_QueueMutex);
    removed.swap(m_Queue);
}

void PellixEventManager::DumpAllQueuedEvents() {
    std::lock_guard lock(m_QueueMutex);
    for (const auto& record : m_Queue)
        m_Log.Log("PellixEventManager.Queued Event = ", record->GetEventNumber());
}

// ---- queue operations ----

void PellixEventManager::QueueOnTransportNewState(PellixTransportStates newState,
                                                  PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, newState, previousState);
    AddToQueue(OnTransportNewStateInfo(NewStateEvent, previousState, newState));
}
void PellixEventManager::QueueOnTransportIsDead() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(IsDeadEvent));
}
void PellixEventManager::QueueOnTransportStartingUpState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(StartingUpEvent));
}
void PellixEventManager::QueueOnTransportChangeOptionsState(PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, previousState);
    AddToQueue(PrevStateInfo(ChangeOptionsEvent, previousState));
}
void PellixEventManager::QueueOnTransportEnablingOptionsState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(EnablingOptionsEvent));
}
void PellixEventManager::QueueOnTransportReadyToFeedState(PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, previousState);
    AddToQueue(PrevStateInfo(ReadyToFeedEvent, previousState));
}
void PellixEventManager::QueueOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) {
    QDR_CALL_LOGGER(call, m_Log, side, mode);
    AddToQueue(SetEndorsementInfo(ReadyToSetEndorsementEvent, side, mode));
}
void PellixEventManager::QueueOnTransportInExceptionState(const ExceptionInfo& exception) {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(ExceptionStateInfo(InExceptionStateEvent, exception));
}
void PellixEventManager::QueueOnTransportExceptionComplete(const ExceptionInfo& exception) {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(ExceptionStateInfo(ExceptionCompleteEvent, exception));
}
void PellixEventManager::QueueOnTransportFeedingState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(FeedingEvent));
}
void PellixEventManager::QueueOnTransportShuttingDownState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(ShuttingDownEvent));
}
void PellixEventManager::QueueOnTransportShutDownState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(ShutDownEvent));
}
void PellixEventManager::QueueOnTransportCleaningState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(CleaningEvent));
}
void PellixEventManager::QueueOnTransportStartingCleaningState() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(StartingCleaningEvent));
}
void PellixEventManager::QueueOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                        long itemsRequested) {
    QDR_CALL_LOGGER(call, m_Log, reason, itemsFed, itemsRequested);
    AddToQueue(OnTransportFeedingStoppedInfo(FeedingStoppedEvent, reason, itemsFed, itemsRequested));
}
void PellixEventManager::QueueOnTransportNewItem() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(NewItemEvent));
}
void PellixEventManager::QueueOnTransportNewItemEx(void* data) {
    QDR_CALL_LOGGER(call, m_Log, data);
    AddToQueue(EventInfoEx(NewItemEvent, data));
}
void PellixEventManager::QueueOnTransportSetItemOutput(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    AddToQueue(ItemIdInfo(SetItemOutputEvent, itemId));
}
void PellixEventManager::QueueOnTransportItemInPocket(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    AddToQueue(ItemIdInfo(ItemInPocketEvent, itemId));
}
void PellixEventManager::QueueOnTransportPassThroughEvent(const char* eventName, const char* arguments,
                                                          bool* result) {
    QDR_CALL_LOGGER(call, m_Log);
    std::shared_ptr<PassThroughAnswer> answer = result ? std::make_shared<PassThroughAnswer>(result) : nullptr;
    AddToQueue(OnTransportPassThroughEventInfo(PassThroughEvent, eventName, arguments, answer,
                                               result ? *result : false));
    // From here on the caller owns its flag again: a later delivery answers into the record only.
    if (answer)
        answer->Detach();
}
void PellixEventManager::QueueOnTransportOverrideOptions() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(OverrideOptionsEvent));
}
void PellixEventManager::QueueOnTransportTrackIsClear() {
    QDR_CALL_LOGGER(call, m_Log);
    AddToQueue(EventInfo(TrackIsClearEvent));
}
void PellixEventManager::QueueOnItemIsSuspended(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    AddToQueue(ItemIdInfo(ItemIsSuspendedEvent, itemId));
}

// ---- fire operations ----

void PellixEventManager::FireOnTransportNewState(PellixTransportStates newState, PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, newState, previousState);
    OnTransportNewState(newState, previousState);
}
void PellixEventManager::FireOnTransportIsDead() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportIsDead();
}
void PellixEventManager::FireOnTransportStartingUpState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportStartingUpState();
}
void PellixEventManager::FireOnTransportChangeOptionsState(PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, previousState);
    OnTransportChangeOptionsState(previousState);
}
void PellixEventManager::FireOnTransportEnablingOptionsState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportEnablingOptionsState();
}
void PellixEventManager::FireOnTransportReadyToFeedState(PellixTransportStates previousState) {
    QDR_CALL_LOGGER(call, m_Log, previousState);
    OnTransportReadyToFeedState(previousState);
}
void PellixEventManager::FireOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) {
    QDR_CALL_LOGGER(call, m_Log, side, mode);
    OnTransportReadyToSetEndorsement(side, mode);
}
void PellixEventManager::FireOnTransportInExceptionState(const ExceptionInfo& exception) {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportInExceptionState(exception);
}
void PellixEventManager::FireOnTransportExceptionComplete(const ExceptionInfo& exception) {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportExceptionComplete(exception);
}
void PellixEventManager::FireOnTransportFeedingState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportFeedingState();
}
void PellixEventManager::FireOnTransportShuttingDownState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportShuttingDownState();
}
void PellixEventManager::FireOnTransportShutDownState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportShutDownState();
}
void PellixEventManager::FireOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                       long itemsRequested) {
    QDR_CALL_LOGGER(call, m_Log, reason, itemsFed, itemsRequested);
    OnTransportFeedingStopped(reason, itemsFed, itemsRequested);
}
void PellixEventManager::FireOnTransportNewItem() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportNewItem();
}
void PellixEventManager::FireOnTransportSetItemOutput(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    OnTransportSetItemOutput(itemId);
}
void PellixEventManager::FireOnTransportItemInPocket(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    OnTransportItemInPocket(itemId);
}
void PellixEventManager::FireOnTransportPassThroughEvent(const char* eventName, const char* arguments, bool* result) {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportPassThroughEvent(eventName, arguments, result);
}
void PellixEventManager::FireOnTransportOverrideOptions() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportOverrideOptions();
}
void PellixEventManager::FireOnTransportTrackIsClear() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportTrackIsClear();
}
void PellixEventManager::FireOnItemIsSuspended(long itemId) {
    QDR_CALL_LOGGER(call, m_Log, itemId);
    OnItemIsSuspended(itemId);
}
void PellixEventManager::FireTransportCleaningState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportCleaningState();
}
void PellixEventManager::FireTransportStartingCleaningState() {
    QDR_CALL_LOGGER(call, m_Log);
    OnTransportStartingCleaningState();
}
