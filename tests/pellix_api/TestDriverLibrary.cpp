// The transport driver of the test build of libPellix: a TestDriver per API object, scripted by the
// test program through the PellixTest_ functions.

#include "ExceptionManager/ExceptionInfo.h"
#include "PellixDLL/TransportDriverFactory.h"
#include "PellixEventManager.h"
#include "TestDriver.h"
#include "TestDriverControl.h"

#include <atomic>

namespace {

TestDriverScript& Script() {
    static TestDriverScript script;
    return script;
}

std::atomic<long> g_DriversCreated{0};

// The driver of the current API object; the library makes one at a time.
std::atomic<TestDriver*>& CurrentDriver() {
    static std::atomic<TestDriver*> driver{nullptr};
    return driver;
}

class LibraryTestDriver final : public TestDriver {
public:
    LibraryTestDriver() : TestDriver(Script()) { CurrentDriver() = this; }
    ~LibraryTestDriver() override {
        TestDriver* self = this;
        CurrentDriver().compare_exchange_strong(self, nullptr);
    }
};

} // namespace

PellixAPIInterfaceBase* CreateTransportDriver() {
    ++g_DriversCreated;
    return new LibraryTestDriver();
}

TestDriverScript* PellixTest_Script() {
    return &Script();
}

long PellixTest_DriversCreated() {
    return g_DriversCreated;
}

void PellixTest_SetState(long state) {
    if (TestDriver* driver = CurrentDriver())
        driver->SetState(static_cast<PellixTransportStates>(state));
}

void PellixTest_ChangeState(long state) {
    if (TestDriver* driver = CurrentDriver())
        driver->ChangeState(static_cast<PellixTransportStates>(state));
}

void PellixTest_QueueEvent(long eventId, long a, long b, long c, const char* text1) {
    TestDriver* driver = CurrentDriver();
    if (driver == nullptr)
        return;
    PellixEventManager* manager = driver->GetTransportEventManager();
    ExceptionInfo exception;
    exception.SetKey(text1 ? text1 : "");
    switch (eventId) {
    case 0:
        manager->QueueOnTransportNewState(static_cast<PellixTransportStates>(a),
                                          static_cast<PellixTransportStates>(b));
        break;
    case 1:
        manager->QueueOnTransportIsDead();
        break;
    case 2:
        manager->QueueOnTransportStartingUpState();
        break;
    case 3:
        manager->QueueOnTransportChangeOptionsState(static_cast<PellixTransportStates>(a));
        break;
    case 4:
        manager->QueueOnTransportEnablingOptionsState();
        break;
    case 5:
        manager->QueueOnTransportReadyToFeedState(static_cast<PellixTransportStates>(a));
        break;
    case 6:
        manager->QueueOnTransportInExceptionState(exception);
        break;
    case 7:
        manager->QueueOnTransportExceptionComplete(exception);
        break;
    case 8:
        manager->QueueOnTransportFeedingState();
        break;
    case 9:
        manager->QueueOnTransportShuttingDownState();
        break;
    case 10:
        manager->QueueOnTransportShutDownState();
        break;
    case 11:
        manager->QueueOnTransportFeedingStopped(static_cast<PellixFeedingStoppedReasons>(a), b, c);
        break;
    case 12:
        manager->QueueOnTransportNewItem();
        break;
    case 13:
        manager->QueueOnTransportSetItemOutput(a);
        break;
    case 14:
        manager->QueueOnTransportItemInPocket(a);
        break;
    case 16:
        manager->QueueOnTransportOverrideOptions();
        break;
    case 17:
        manager->QueueOnTransportTrackIsClear();
        break;
    case 18:
        manager->QueueOnItemIsSuspended(a);
        break;
    case 20:
        manager->QueueOnTransportCleaningState();
        break;
    case 21:
        manager->QueueOnTransportStartingCleaningState();
        break;
    default:
        break;
    }
}

bool PellixTest_QueuePassThroughEvent(const char* name, const char* arguments) {
    bool skip = false;
    if (TestDriver* driver = CurrentDriver())
        driver->GetTransportEventManager()->QueueOnTransportPassThroughEvent(name, arguments, &skip);
    return skip;
}

void PellixTest_FireReadyToSetEndorsement(long side, long mode) {
    if (TestDriver* driver = CurrentDriver())
        driver->ReadyToFireOnTransportReadyToSetEndorsement(static_cast<PellixSides>(side),
                                                            static_cast<PellixEndorseMode>(mode));
}
