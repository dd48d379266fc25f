#pragma once
// A concrete driver that stands where the plug-in host stands, an application that records the
// events it receives, and a fixture that sets both up the way the API object does, in a private
// HOME with a small log ring of its own.

#include "PellixDriverBase.h"
#include "PellixEventManager.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PellixExports.h"

namespace pellix::test {

struct Event {
    int id;
    uint64_t param;
    bool operator==(const Event& other) const { return id == other.id && param == other.param; }
};
std::ostream& operator<<(std::ostream& out, const Event& event);
using Events = std::vector<Event>;

// NewState's parameter: the new state in the high half, the old one in the low half.
Event NewState(PellixTransportStates newState, PellixTransportStates oldState);
// ReadyToSetEndorsement's parameter: the side in the high half, the mode in the low half.
Event Endorsement(PellixSides side, int mode);

// Stands where the API object stands: every On operation becomes an application event.
class RecordingApplication : public PellixEventManager {
public:
    // Runs inside every event, after it is recorded.
    std::function<void(const Event&)> handler;

    Events TakeEvents();
    Events PeekEvents();
    std::vector<std::thread::id> Threads();
    long LastItemsFed() const { return m_ItemsFed; }
    long LastItemsRequested() const { return m_ItemsRequested; }

    void OnTransportNewState(PellixTransportStates newState, PellixTransportStates oldState) override;
    void OnTransportIsDead() override { Deliver({EvIsDead, 0}); }
    void OnTransportStartingUpState() override { Deliver({EvStartingUp, 0}); }
    void OnTransportChangeOptionsState(PellixTransportStates old) override {
        Deliver({EvChangeOptions, static_cast<uint64_t>(old)});
    }
    void OnTransportEnablingOptionsState() override { Deliver({EvEnablingOptions, 0}); }
    void OnTransportReadyToFeedState(PellixTransportStates old) override {
        Deliver({EvReadyToFeed, static_cast<uint64_t>(old)});
    }
    void OnTransportInExceptionState(const ExceptionInfo&) override { Deliver({EvInExceptionState, 0}); }
    void OnTransportExceptionComplete(const ExceptionInfo&) override { Deliver({EvExceptionComplete, 0}); }
    void OnTransportFeedingState() override { Deliver({EvFeeding, 0}); }
    void OnTransportShuttingDownState() override { Deliver({EvShuttingDown, 0}); }
    void OnTransportShutDownState() override { Deliver({EvShutDown, 0}); }
    void OnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long fed, long requested) override;
    void OnTransportNewItem() override { Deliver({EvNewItem, 0}); }
    void OnTransportSetItemOutput(long id) override {
        Deliver({EvSetItemOutput, static_cast<uint64_t>(id)});
    }
    void OnTransportItemInPocket(long id) override {
        Deliver({EvItemInPocket, static_cast<uint64_t>(id)});
    }
    void OnTransportTrackIsClear() override { Deliver({EvTrackIsClear, 0}); }
    void OnItemIsSuspended(long id) override { Deliver({EvItemIsSuspended, static_cast<uint64_t>(id)}); }
    void OnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) override;
    void OnTransportCleaningState() override { Deliver({EvCleaning, 0}); }
    void OnTransportStartingCleaningState() override { Deliver({EvStartingCleaning, 0}); }

private:
    void Deliver(const Event& event);

    std::mutex m_Mutex;
    Events m_Events;
    std::vector<std::thread::id> m_Threads;
    std::atomic<long> m_ItemsFed{0};
    std::atomic<long> m_ItemsRequested{0};
};

// The device side as the tests script it.
struct TestCapabilities {
    std::string model = "TD-1";
    std::string serialNumber = "0001";
    bool mainHopper = true;
    bool mergeHopper = false;
    bool dropStation = false;
    bool cardScanner = false;
    bool alternateScanner = false;
    bool cardMSR = false;
    bool canSuspend = true;
    int32_t pocketCount = 3;
    int32_t rejectPocket = 3;
    int32_t defaultPocket = 1;
    int32_t frontEndorserLines = 0; // 0: no front endorser
    int32_t rearEndorserLines = 0;
    bool micrEncoder = false;
    int32_t microfilmerLineLength = 0; // 0: no microfilmer
    bool frontStamp = false;
    bool rearStamp = false;
    StampTypes stampType = StampTypeRollOn;
};

// Stands in for the plug-in host: supplies the pure operations and turns the three item events
// into the base's item operations, the way the host does.
class TestDriver : public PellixDriverBase {
public:
    TestCapabilities capabilities;
    bool translateResult = true;
    // Fills the record's code lines when its output is asked for.
    std::function<void(ItemInfo&)> upstream;
    // A refused StartFeeding, to provoke a refused resume.
    bool refuseStartFeeding = false;

    // The final pocket and state the device reports for a record, by its driver item id.
    void FinishItem(long driverItemId, long pocket, PellixItemStates state = PellixItemInPocket);
    std::vector<long> RemovedItemIds();
    int startFeedingCalls = 0;

    void ReadyToFireOnTransportNewItem() override;
    void ReadyToFireOnTransportSetItemOutput(long driverItemId) override;
    void ReadyToFireOnTransportItemInPocket(long driverItemId) override;
    ItemInfo* GetCurrentItem() override;
    std::string GetDriverName() override { return "TestDriver"; }
    std::string GetManufacturer() override { return "TestMaker"; }
    void SetupSorterInfoVariables() override;
    void GetDriverUpstreamData(ItemInfo& item) override;
    bool TranslateGenericOptions() override;
    void OnReadyToRemoveItemFromList(ItemInfo& item) override;
    bool StartFeeding(PellixFeedSources source, long count) override;

    // Test access to the base's state.
    using PellixDriverBase::Log;
    using PellixDriverBase::m_bClearTrackRequested;
    using PellixDriverBase::m_bExceptionHandlingDisabledByApp;
    using PellixDriverBase::m_bImagesRequested;
    using PellixDriverBase::m_bInBatchEndorsementEvent;
    using PellixDriverBase::m_bNeedToFireTrackClear;
    using PellixDriverBase::m_bNewImageFileSet;
    using PellixDriverBase::m_bStopFeedingRequested;
    using PellixDriverBase::m_CleaningMode;
    using PellixDriverBase::m_EndorsementLookAhead;
    using PellixDriverBase::m_EventHoldCount;
    using PellixDriverBase::m_FeedInfo;
    using PellixDriverBase::m_FixedEndorsementManager;
    using PellixDriverBase::m_GenericOptions;
    using PellixDriverBase::m_ImageFileSetHeaderText;
    using PellixDriverBase::m_ImageFileSetName;
    using PellixDriverBase::m_ItemList;
    using PellixDriverBase::m_ItemListHighWaterMark;
    using PellixDriverBase::m_NextItemId;
    using PellixDriverBase::m_NextItemNumber;
    using PellixDriverBase::m_PellixState;
    using PellixDriverBase::m_RejectPocketNumber;
    using PellixDriverBase::m_SorterInfo;

private:
    std::mutex m_TestMutex;
    std::map<long, std::pair<long, PellixItemStates>> m_Finished;
    std::vector<long> m_Removed;
    long m_NextPluginItem = 1;
};

// One record of the log ring: its nesting level and text.
struct LogLine {
    int indent;
    std::string text;
};

// Every test gets its own HOME with a logging ini naming a small ring, the recording application
// as event manager and a driver set up as the API object sets it up at load time, with the option
// files in <home>/data.
class DriverTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets `driver` up to log into `log` and report to `app`, with the option files in
    // DataFolder(), in the order of the API object's start-up, and initializes it.
    void InitializeDriver(QDR::Logging::CoreLogger& log);

    // The texts of the ring's records, oldest first.
    std::vector<LogLine> LogLines();
    bool HasLine(const std::string& text);
    size_t CountLines(const std::string& text);
    // The position of the first record with exactly that text after `from`; -1 when none.
    long FindLine(const std::string& text, long from = -1);
    std::string LogText();
    void ClearLog();

    // Rewrites GenericOptions.ini.
    void WriteGenericOptions(const std::string& text);
    std::filesystem::path DataFolder() const { return home() / "data"; }

    // The road the plug-in host takes: StartUp, StartingUp, ChangeOptions (the device reports its
    // capabilities), EnableOptions, EnablingOptions, ReadyToFeed. Events are dropped afterwards.
    void BringToReadyToFeed();
    // From ReadyToFeed: StartFeeding(main hopper, count) and Feeding.
    void StartFeedingFromMainHopper(long count = 0);
    // The plug-in reports: a new document, its upstream data, its pocket.
    long FeedNewItem();
    void ReportOutput(long driverItemId);
    void ReportInPocket(long driverItemId, long pocket = 1, PellixItemStates state = PellixItemInPocket);

    std::unique_ptr<RecordingApplication> app;
    std::unique_ptr<TestDriver> driver;

private:
    std::string m_RingName;
    std::unique_ptr<QDR::Logging::CoreSharedLogger> m_Ring;
    QDR::Logging::CoreLogger m_Log;
};

} // namespace pellix::test
