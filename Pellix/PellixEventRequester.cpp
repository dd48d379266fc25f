#include "PellixEventRequester.h"

#include "PellixEventManager.h"

// Every base hook forwards through the manager's virtual table, so that a class derived from the
// manager receives the event.
#define FORWARD_TO_MANAGER(call)                                                                                      \
    if (PellixEventManager* manager = GetEventManager())                                                              \
        manager->call;

void PellixEventRequester::ReadyToFireOnTransportNewState(PellixTransportStates newState,
                                                          PellixTransportStates previousState) {
    FORWARD_TO_MANAGER(FireOnTransportNewState(newState, previousState));
}
void PellixEventRequester::ReadyToFireOnTransportIsDead() { FORWARD_TO_MANAGER(FireOnTransportIsDead()); }
void PellixEventRequester::ReadyToFireOnTransportStartingUpState() {
    FORWARD_TO_MANAGER(FireOnTransportStartingUpState());
}
void PellixEventRequester::ReadyToFireOnTransportChangeOptionsState(PellixTransportStates previousState) {
    FORWARD_TO_MANAGER(FireOnTransportChangeOptionsState(previousState));
}
void PellixEventRequester::ReadyToFireOnTransportEnablingOptionsState() {
    FORWARD_TO_MANAGER(FireOnTransportEnablingOptionsState());
}
void PellixEventRequester::ReadyToFireOnTransportReadyToFeedState(PellixTransportStates previousState) {
    FORWARD_TO_MANAGER(FireOnTransportReadyToFeedState(previousState));
}
void PellixEventRequester::ReadyToFireOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) {
    FORWARD_TO_MANAGER(FireOnTransportReadyToSetEndorsement(side, mode));
}
void PellixEventRequester::ReadyToFireOnTransportInExceptionState(const ExceptionInfo& exception) {
    FORWARD_TO_MANAGER(FireOnTransportInExceptionState(exception));
}
void PellixEventRequester::ReadyToFireOnTransportExceptionComplete(const ExceptionInfo& exception) {
    FORWARD_TO_MANAGER(FireOnTransportExceptionComplete(exception));
}
void PellixEventRequester::ReadyToFireOnTransportFeedingState() { FORWARD_TO_MANAGER(FireOnTransportFeedingState()); }
void PellixEventRequester::ReadyToFireOnTransportShuttingDownState() {
    FORWARD_TO_MANAGER(FireOnTransportShuttingDownState());
}
void PellixEventRequester::ReadyToFireOnTransportShutDownState() {
    FORWARD_TO_MANAGER(FireOnTransportShutDownState());
}
void PellixEventRequester::ReadyToFireOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                                                long itemsRequested) {
    FORWARD_TO_MANAGER(FireOnTransportFeedingStopped(reason, itemsFed, itemsRequested));
}
void PellixEventRequester::ReadyToFireOnTransportNewItem() { FORWARD_TO_MANAGER(FireOnTransportNewItem()); }
void PellixEventRequester::ReadyToFireOnTransportNewItemEx(void*) { FORWARD_TO_MANAGER(FireOnTransportNewItem()); }
void PellixEventRequester::ReadyToFireOnTransportSetItemOutput(long itemId) {
    FORWARD_TO_MANAGER(FireOnTransportSetItemOutput(itemId));
}
void PellixEventRequester::ReadyToFireOnTransportItemInPocket(long itemId) {
    FORWARD_TO_MANAGER(FireOnTransportItemInPocket(itemId));
}
void PellixEventRequester::ReadyToFireOnTransportPassThroughEvent(const char* eventName, const char* arguments,
                                                                  bool* result) {
    FORWARD_TO_MANAGER(FireOnTransportPassThroughEvent(eventName, arguments, result));
}
void PellixEventRequester::ReadyToFireOnTransportOverrideOptions() {
    FORWARD_TO_MANAGER(FireOnTransportOverrideOptions());
}
void PellixEventRequester::ReadyToFireOnTransportTrackIsClear() { FORWARD_TO_MANAGER(FireOnTransportTrackIsClear()); }
void PellixEventRequester::ReadyToFireOnItemIsSuspended(long itemId) {
    FORWARD_TO_MANAGER(FireOnItemIsSuspended(itemId));
}
void PellixEventRequester::ReadyToFireTransportCleaningState() { FORWARD_TO_MANAGER(FireTransportCleaningState()); }
void PellixEventRequester::ReadyToFireTransportStartingCleaningState() {
    FORWARD_TO_MANAGER(FireTransportStartingCleaningState());
}
