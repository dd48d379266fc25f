#pragma once
// Turns the driver's events into calls of the application, one at a time and in the order they
// were raised. Events are queued with copies of their arguments and delivered by the thread that
// queued them, unless events are held or another thread's delivery loop runs: then that loop (or
// the thread that releases the hold) delivers them after its current handler returns. The queue
// lock is never held while an event is fired.

#include "ExceptionManager/ExceptionInfo.h"
#include "Logging/QdrLogger.h"
#include "PellixConstants.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class PellixEventRequester;

// The core's logging settings, from "Quandor/Logging/Pellix/Pellix.ini" in the home folder.
struct PellixLoggingSettings {
    std::string iniPath;
    std::string name = "Pellix";
    std::string autoLogToDiskPath;
    int32_t numberOfRecords = 10000;
    int32_t lengthOfRecord = 256;
    bool autoLogToDiskEnabled = false;

    static PellixLoggingSettings Read();
};

class PellixEventManager {
public:
    // Queued events. Each record owns copies of its arguments; the number is the application's
    // event id plus one.
    class EventInfo {
    public:
        explicit EventInfo(int32_t eventNumber) : m_EventNumber(eventNumber) {}
        virtual ~EventInfo() = default;
        // Calls the requester's hook for the event number; does nothing for a number not its own.
        virtual void Fire(PellixEventRequester* requester);
        int32_t GetEventNumber() const { return m_EventNumber; }

    protected:
        int32_t m_EventNumber;
    };

    class PrevStateInfo : public EventInfo {
    public:
        PrevStateInfo(int32_t eventNumber, PellixTransportStates previousState)
            : EventInfo(eventNumber), m_PreviousState(previousState) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        PellixTransportStates m_PreviousState;
    };

    class OnTransportNewStateInfo : public PrevStateInfo {
    public:
        OnTransportNewStateInfo(int32_t eventNumber, PellixTransportStates previousState,
                                PellixTransportStates newState)
            : PrevStateInfo(eventNumber, previousState), m_NewState(newState) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        PellixTransportStates m_NewState;
    };

    class SetEndorsementInfo : public EventInfo {
    public:
        SetEndorsementInfo(int32_t eventNumber, PellixSides side, PellixEndorseMode mode)
            : EventInfo(eventNumber), m_Side(side), m_Mode(mode) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        PellixSides m_Side;
        PellixEndorseMode m_Mode;
    };

    class ExceptionStateInfo : public EventInfo {
    public:
        ExceptionStateInfo(int32_t eventNumber, const ExceptionInfo& exception)
            : EventInfo(eventNumber), m_Exception(exception) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        ExceptionInfo m_Exception;
    };

    class OnTransportFeedingStoppedInfo : public EventInfo {
    public:
        OnTransportFeedingStoppedInfo(int32_t eventNumber, PellixFeedingStoppedReasons reason, int64_t itemsFed,
                                      int64_t itemsRequested)
            : EventInfo(eventNumber), m_Reason(reason), m_ItemsFed(itemsFed), m_ItemsRequested(itemsRequested) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        PellixFeedingStoppedReasons m_Reason;
        int64_t m_ItemsFed;
        int64_t m_ItemsRequested;
    };

    class EventInfoEx : public EventInfo {
    public:
        EventInfoEx(int32_t eventNumber, void* data) : EventInfo(eventNumber), m_Data(data) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        void* m_Data; // not owned
    };

    class ItemIdInfo : public EventInfo {
    public:
        ItemIdInfo(int32_t eventNumber, int64_t itemId) : EventInfo(eventNumber), m_ItemId(itemId) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        int64_t m_ItemId;
    };

    // The caller's answer flag of a pass-through event, shared by the Queue call and the record.
    // The record answers into its own flag while it fires and copies the answer to the caller only
    // while the caller still waits inside the Queue call: a postponed event never writes into a
    // finished call.
    class PassThroughAnswer {
    public:
        explicit PassThroughAnswer(bool* target) : m_Target(target) {}
        void Deliver(bool answer);
        void Detach();

    private:
        std::mutex m_Mutex;
        bool* m_Target;
    };

    class OnTransportPassThroughEventInfo : public EventInfo {
    public:
        OnTransportPassThroughEventInfo(int32_t eventNumber, const char* eventName, const char* arguments,
                                        std::shared_ptr<PassThroughAnswer> caller, bool initialAnswer)
            : EventInfo(eventNumber), m_EventName(eventName ? eventName : ""), m_Arguments(arguments ? arguments : ""),
              m_Caller(std::move(caller)), m_Answer(initialAnswer) {}
        void Fire(PellixEventRequester* requester) override;

    protected:
        std::string m_EventName;
        std::string m_Arguments;
        std::shared_ptr<PassThroughAnswer> m_Caller; // null when the caller gave no flag
        bool m_Answer;
    };

    PellixEventManager();
    PellixEventManager(const PellixEventManager&) = delete;
    PellixEventManager& operator=(const PellixEventManager&) = delete;
    virtual ~PellixEventManager();

    // Queue operations.
    virtual void QueueOnTransportNewState(PellixTransportStates newState, PellixTransportStates previousState);
    virtual void QueueOnTransportIsDead();
    virtual void QueueOnTransportStartingUpState();
    virtual void QueueOnTransportChangeOptionsState(PellixTransportStates previousState);
    virtual void QueueOnTransportEnablingOptionsState();
    virtual void QueueOnTransportReadyToFeedState(PellixTransportStates previousState);
    virtual void QueueOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode);
    virtual void QueueOnTransportInExceptionState(const ExceptionInfo& exception);
    virtual void QueueOnTransportExceptionComplete(const ExceptionInfo& exception);
    virtual void QueueOnTransportFeedingState();
    virtual void QueueOnTransportShuttingDownState();
    virtual void QueueOnTransportShutDownState();
    virtual void QueueOnTransportCleaningState();
    virtual void QueueOnTransportStartingCleaningState();
    virtual void QueueOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                long itemsRequested);
    virtual void QueueOnTransportNewItem();
    virtual void QueueOnTransportNewItemEx(void* data);
    virtual void QueueOnTransportSetItemOutput(long itemId);
    virtual void QueueOnTransportItemInPocket(long itemId);
    // Null texts become empty texts. `result` may be null; it is written only when the event is
    // delivered before this call returns.
    virtual void QueueOnTransportPassThroughEvent(const char* eventName, const char* arguments, bool* result);
    virtual void QueueOnTransportOverrideOptions();
    virtual void QueueOnTransportTrackIsClear();
    virtual void QueueOnItemIsSuspended(long itemId);

    virtual void RemoveAllQueuedEvents();
    virtual void DumpAllQueuedEvents();

    // Fire operations: call-logged, each calls its On operation.
    virtual void FireOnTransportNewState(PellixTransportStates newState, PellixTransportStates previousState);
    virtual void FireOnTransportIsDead();
    virtual void FireOnTransportStartingUpState();
    virtual void FireOnTransportChangeOptionsState(PellixTransportStates previousState);
    virtual void FireOnTransportEnablingOptionsState();
    virtual void FireOnTransportReadyToFeedState(PellixTransportStates previousState);
    virtual void FireOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode);
    virtual void FireOnTransportInExceptionState(const ExceptionInfo& exception);
    virtual void FireOnTransportExceptionComplete(const ExceptionInfo& exception);
    virtual void FireOnTransportFeedingState();
    virtual void FireOnTransportShuttingDownState();
    virtual void FireOnTransportShutDownState();
    virtual void FireOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                               long itemsRequested);
    virtual void FireOnTransportNewItem();
    virtual void FireOnTransportSetItemOutput(long itemId);
    virtual void FireOnTransportItemInPocket(long itemId);
    virtual void FireOnTransportPassThroughEvent(const char* eventName, const char* arguments, bool* result);
    virtual void FireOnTransportOverrideOptions();
    virtual void FireOnTransportTrackIsClear();
    virtual void FireOnItemIsSuspended(long itemId);
    virtual void FireTransportCleaningState();
    virtual void FireTransportStartingCleaningState();

    // On operations: nothing here; the API object overrides them to call the application. The
    // texts and the exception record are valid only until they return.
    virtual void OnTransportNewState(PellixTransportStates, PellixTransportStates) {}
    virtual void OnTransportIsDead() {}
    virtual void OnTransportStartingUpState() {}
    virtual void OnTransportChangeOptionsState(PellixTransportStates) {}
    virtual void OnTransportEnablingOptionsState() {}
    virtual void OnTransportReadyToFeedState(PellixTransportStates) {}
    virtual void OnTransportReadyToSetEndorsement(PellixSides, PellixEndorseMode) {}
    virtual void OnTransportInExceptionState(const ExceptionInfo&) {}
    virtual void OnTransportExceptionComplete(const ExceptionInfo&) {}
    virtual void OnTransportFeedingState() {}
    virtual void OnTransportShuttingDownState() {}
    virtual void OnTransportShutDownState() {}
    virtual void OnTransportFeedingStopped(PellixFeedingStoppedReasons, long, long) {}
    virtual void OnTransportNewItem() {}
    virtual void OnTransportSetItemOutput(long) {}
    virtual void OnTransportItemInPocket(long) {}
    virtual void OnTransportPassThroughEvent(const char*, const char*, bool*) {}
    virtual void OnTransportOverrideOptions() {}
    virtual void OnTransportTrackIsClear() {}
    virtual void OnItemIsSuspended(long) {}
    virtual void OnTransportCleaningState() {}
    virtual void OnTransportStartingCleaningState() {}

    // Binds the requester and the manager to each other.
    void Use(PellixEventRequester* requester);
    // Holding does not count: one release ends any number of holds, and delivers the held events
    // on the calling thread unless deliver is false (the caller then runs ProcessQueuedEvents).
    void DisableEvents(bool hold, bool deliver = true);
    // The delivery loop.
    void ProcessQueuedEvents();
    // Waits, bounded, while another thread's delivery loop runs (events queued meanwhile are fired
    // there); answers at once on the delivering thread itself. False on time-out.
    bool WaitForDeliveryOnOtherThread(std::chrono::milliseconds limit);

protected:
    QDR::Logging::CoreLogger& GetEventLog() { return m_Log; }

private:
    template <class Record> void AddToQueue(Record&& record);

    PellixEventRequester* m_pRequester = nullptr; // guarded by m_QueueMutex
    std::deque<std::unique_ptr<EventInfo>> m_Queue;
    std::mutex m_QueueMutex;
    bool m_EventsHeld = false;
    bool m_Delivering = false;
    std::thread::id m_DeliveringThread;
    std::condition_variable m_DeliveryEnded;
    std::unique_ptr<QDR::Logging::CoreSharedLogger> m_SharedLogger;
    QDR::Logging::CoreLogger m_Log;
};
