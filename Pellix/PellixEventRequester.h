#pragma once
// Root of the transport driver's classes: one hook per transport event. The event manager calls a
// hook when the event's turn comes; the base hook hands the event to the manager's Fire operation,
// which reaches the application. A driver overrides a hook to act at the moment of delivery.

#include "PellixConstants.h"

#include <atomic>

class PellixEventManager;
class ExceptionInfo;

class PellixEventRequester {
public:
    PellixEventRequester() = default;
    PellixEventRequester(const PellixEventRequester&) = delete;
    PellixEventRequester& operator=(const PellixEventRequester&) = delete;
    virtual ~PellixEventRequester() = default;

    // Hooks, in slot order. Without an attached manager a hook does nothing.
    virtual void ReadyToFireOnTransportNewState(PellixTransportStates newState, PellixTransportStates previousState);
    virtual void ReadyToFireOnTransportIsDead();
    virtual void ReadyToFireOnTransportStartingUpState();
    virtual void ReadyToFireOnTransportChangeOptionsState(PellixTransportStates previousState);
    virtual void ReadyToFireOnTransportEnablingOptionsState();
    virtual void ReadyToFireOnTransportReadyToFeedState(PellixTransportStates previousState);
    virtual void ReadyToFireOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode);
    virtual void ReadyToFireOnTransportInExceptionState(const ExceptionInfo& exception);
    virtual void ReadyToFireOnTransportExceptionComplete(const ExceptionInfo& exception);
    virtual void ReadyToFireOnTransportFeedingState();
    virtual void ReadyToFireOnTransportShuttingDownState();
    virtual void ReadyToFireOnTransportShutDownState();
    virtual void ReadyToFireOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                      long itemsRequested);
    virtual void ReadyToFireOnTransportNewItem();
    // No event of its own: the data is dropped and the application sees NewItem.
    virtual void ReadyToFireOnTransportNewItemEx(void* data);
    virtual void ReadyToFireOnTransportSetItemOutput(long itemId);
    virtual void ReadyToFireOnTransportItemInPocket(long itemId);
    virtual void ReadyToFireOnTransportPassThroughEvent(const char* eventName, const char* arguments, bool* result);
    virtual void ReadyToFireOnTransportOverrideOptions();
    virtual void ReadyToFireOnTransportTrackIsClear();
    virtual void ReadyToFireOnItemIsSuspended(long itemId);
    virtual void ReadyToFireTransportCleaningState();
    virtual void ReadyToFireTransportStartingCleaningState();

    // Called by PellixEventManager::Use, which binds both objects to each other.
    void Use(PellixEventManager* manager) { m_pEventManager.store(manager); }

protected:
    PellixEventManager* GetEventManager() const { return m_pEventManager.load(); }

private:
    std::atomic<PellixEventManager*> m_pEventManager{nullptr};
};
