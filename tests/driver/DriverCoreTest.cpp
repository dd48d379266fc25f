// The state machine, the events of a state change, event holding, the banner and the capability
// description written when the transport has started up.

#include "DriverTestSupport.h"

#include <climits>

#include "PellixDLL/PellixPathManager.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <thread>

namespace pellix::test {
namespace {

using ::testing::ElementsAreArray;

class DriverCoreTest : public DriverTest {};

struct StateEntry {
    PellixTransportStates state;
    int event; // -1: no event of its own
    bool eventCarriesOldState;
};

const StateEntry StateEntries[] = {
    {TransportShutDown, EvShutDown, false},
    {TransportStartingUp, EvStartingUp, false},
    {TransportChangeOptions, EvChangeOptions, true},
    {TransportEnablingOptions, EvEnablingOptions, false},
    {TransportReadyToFeed, EvReadyToFeed, true},
    {TransportFeeding, EvFeeding, false},
    {TransportExceptionInProgress, -1, false},
    {TransportShuttingDown, EvShuttingDown, false},
    {TransportCleaning, EvCleaning, false},
    {TransportStartingCleaning, EvStartingCleaning, false},
};

TEST_F(DriverCoreTest, EveryAcceptedChangeFiresNewStateWithBothStatesThenTheStateEvent) {
    for (const StateEntry& entry : StateEntries) {
        SCOPED_TRACE(PellixLogName(entry.state));
        // A start that has no side work on the way out, unlike StartingUp, Feeding and Cleaning.
        PellixTransportStates old =
            entry.state == TransportShuttingDown ? TransportEnablingOptions : TransportShuttingDown;
        driver->m_PellixState.store(old);
        app->TakeEvents();

        EXPECT_EQ(driver->SetTransportState(entry.state), SetTransportStateSuccess);
        EXPECT_EQ(driver->GetTransportState(), entry.state);

        Events expected{NewState(entry.state, old)};
        if (entry.event >= 0)
            expected.push_back({entry.event, entry.eventCarriesOldState ? static_cast<uint64_t>(old) : 0});
        EXPECT_EQ(app->TakeEvents(), expected);
    }
}

TEST_F(DriverCoreTest, TheCurrentStateAgainIsRefusedWithALogLineAndNoEventAndResetsNoCounter) {
    driver->SetTransportState(TransportStartingUp);
    driver->SetTransportState(TransportChangeOptions);
    driver->SetTransportState(TransportEnablingOptions);
    driver->SetTransportState(TransportReadyToFeed);
    driver->m_FeedInfo.ItemsFed = 5;
    driver->m_bStopFeedingRequested.store(true);
    app->TakeEvents();
    ClearLog();

    EXPECT_EQ(driver->SetTransportState(TransportReadyToFeed), SetTransportStateAlreadyInState);

    EXPECT_TRUE(app->TakeEvents().empty());
    EXPECT_TRUE(HasLine("State is unchanged.  Ignoring state change request.")) << LogText();
    EXPECT_TRUE(HasLine("<- PellixDriverBase::SetTransportState(TransportReadyToFeed) returned "
                        "SetTransportStateAlreadyInState"))
        << LogText();
    EXPECT_EQ(driver->m_FeedInfo.ItemsFed, 5);
    EXPECT_TRUE(driver->m_bStopFeedingRequested.load());
}

TEST_F(DriverCoreTest, EnteringReadyToFeedResetsTheFeedCountersAndTheStopAndClearRequests) {
    driver->m_PellixState.store(TransportFeeding);
    driver->m_FeedInfo.ItemsFed = 7;
    driver->m_FeedInfo.FeedingRequested = true;
    driver->m_bStopFeedingRequested.store(true);
    driver->m_bClearTrackRequested.store(true);

    driver->SetTransportState(TransportReadyToFeed);

    EXPECT_EQ(driver->m_FeedInfo.ItemsFed, 0);
    EXPECT_FALSE(driver->m_FeedInfo.FeedingRequested);
    EXPECT_FALSE(driver->m_bStopFeedingRequested.load());
    EXPECT_FALSE(driver->m_bClearTrackRequested.load());
}

TEST_F(DriverCoreTest, TheEventsOfAStateChangeArriveOnTheThreadThatChangedTheState) {
    std::thread::id changer;
    std::thread other([&] {
        changer = std::this_thread::get_id();
        driver->SetTransportState(TransportStartingUp);
    });
    other.join();

    EXPECT_EQ(app->PeekEvents().size(), 2u);
    for (std::thread::id thread : app->Threads())
        EXPECT_EQ(thread, changer);
}

TEST_F(DriverCoreTest, AnApplicationHoldKeepsTheEventsOfSeveralChangesUntilItsReleaseThenFiresThemInOrder) {
    driver->DisableEvents(true);
    driver->SetTransportState(TransportStartingUp);
    driver->SetTransportState(TransportChangeOptions);
    EXPECT_TRUE(app->PeekEvents().empty());

    driver->DisableEvents(false);

    EXPECT_EQ(app->TakeEvents(), (Events{NewState(TransportStartingUp, TransportShutDown),
                                         {EvStartingUp, 0},
                                         NewState(TransportChangeOptions, TransportStartingUp),
                                         {EvChangeOptions, TransportStartingUp}}));
    EXPECT_EQ(driver->m_EventHoldCount, 0);
}

TEST_F(DriverCoreTest, HoldsNestAndOnlyTheLastReleaseLetsTheEventsGo) {
    driver->DisableEvents(true);
    driver->DisableEvents(true);
    driver->SetTransportState(TransportStartingUp);
    driver->DisableEvents(false);
    EXPECT_TRUE(app->PeekEvents().empty());

    driver->DisableEvents(false);
    EXPECT_EQ(app->TakeEvents().size(), 2u);
}

TEST_F(DriverCoreTest, ExtraReleasesDoNothingSoALaterHoldStillHolds) {
    driver->DisableEvents(false);
    driver->DisableEvents(false);
    EXPECT_EQ(driver->m_EventHoldCount, 0);

    driver->DisableEvents(true);
    driver->SetTransportState(TransportStartingUp);
    EXPECT_TRUE(app->PeekEvents().empty()) << "a hold after surplus releases must hold";

    driver->DisableEvents(false);
    EXPECT_EQ(app->TakeEvents().size(), 2u);
    EXPECT_EQ(driver->m_EventHoldCount, 0);
}

// However many holds are taken, the count never wraps round to a value that lets events flow.
TEST_F(DriverCoreTest, HoldsBeyondTheCountsRangeStillHold) {
    driver->m_EventHoldCount = INT32_MAX;
    driver->DisableEvents(true);
    EXPECT_EQ(driver->m_EventHoldCount, INT32_MAX);
    driver->SetTransportState(TransportStartingUp);
    driver->DisableEvents(false);
    EXPECT_TRUE(app->PeekEvents().empty()) << "still held";
    EXPECT_GT(driver->m_EventHoldCount, 0);

    driver->m_EventHoldCount = 1;
    driver->DisableEvents(false);
    EXPECT_EQ(app->TakeEvents().size(), 2u);
}

TEST_F(DriverCoreTest, AHandlerThatHoldsEventsDuringADeliveryKeepsTheRestHeld) {
    // The hold taken inside the NewState handler outlives the state change's own release.
    bool held = false;
    app->handler = [&](const Event& event) {
        if (event.id == EvNewState && !held) {
            held = true;
            driver->DisableEvents(true);
        }
    };
    driver->SetTransportState(TransportStartingUp);
    EXPECT_EQ(app->PeekEvents().size(), 1u);

    app->handler = nullptr;
    driver->DisableEvents(false);
    EXPECT_EQ(app->TakeEvents().size(), 2u);
}

TEST_F(DriverCoreTest, LeavingFeedingWithAnEmptyListAfterAnItemFiresNewStateReadyToFeedThenTrackIsClear) {
    driver->m_PellixState.store(TransportFeeding);
    driver->m_bNeedToFireTrackClear.store(true);
    driver->m_ItemListHighWaterMark.store(4);
    ClearLog();

    driver->SetTransportState(TransportReadyToFeed);

    EXPECT_EQ(app->TakeEvents(), (Events{NewState(TransportReadyToFeed, TransportFeeding),
                                         {EvReadyToFeed, TransportFeeding},
                                         {EvTrackIsClear, 0}}));
    EXPECT_TRUE(HasLine("BILHWM 4")) << LogText();
    EXPECT_EQ(driver->m_ItemListHighWaterMark.load(), 0u);
}

TEST_F(DriverCoreTest, StartUpCompletionRewritesTheCapabilityFileBeforeChangeOptionsAndPellixDataAfterIt) {
    const auto transportInfo = DataFolder() / "TransportInfo.ini";
    const auto pellixData = DataFolder() / "PellixData.ini";
    WriteFile(transportInfo, "[General]\nMake=Stale\nStaleKey=1\n");
    std::string infoDuringEvent;
    bool dataExistedDuringEvent = true;
    app->handler = [&](const Event& event) {
        if (event.id == EvChangeOptions) {
            infoDuringEvent = ReadFile(transportInfo);
            dataExistedDuringEvent = std::filesystem::exists(pellixData);
        }
    };
    driver->SetTransportState(TransportStartingUp);

    driver->SetTransportState(TransportChangeOptions);

    EXPECT_NE(infoDuringEvent.find("Make=Test"), std::string::npos) << infoDuringEvent;
    EXPECT_NE(infoDuringEvent.find("NativeAPI=TestDriver"), std::string::npos) << infoDuringEvent;
    EXPECT_EQ(infoDuringEvent.find("StaleKey"), std::string::npos) << infoDuringEvent;
    EXPECT_FALSE(dataExistedDuringEvent);
    EXPECT_TRUE(std::filesystem::exists(pellixData));
    EXPECT_EQ(driver->GetTransportInfo("General", "Model"), "TD-1");
}

TEST_F(DriverCoreTest, ReturningFromCleaningClearsTheCleaningModeAndRewritesNothing) {
    const auto transportInfo = DataFolder() / "TransportInfo.ini";
    WriteFile(transportInfo, "[General]\nMake=Kept\n");
    for (PellixTransportStates from : {TransportCleaning, TransportStartingCleaning}) {
        driver->m_PellixState.store(from);
        driver->m_CleaningMode.store(PellixCleaningMode);

        driver->SetTransportState(TransportChangeOptions);

        EXPECT_EQ(driver->m_CleaningMode.load(), CleaningModeUnknown);
        EXPECT_EQ(ReadFile(transportInfo), "[General]\nMake=Kept\n");
        EXPECT_FALSE(std::filesystem::exists(DataFolder() / "PellixData.ini"));
    }
}

TEST_F(DriverCoreTest, AFailedCapabilityWriteLeavesNoEarlierDevicesFileAndIsLogged) {
    const auto transportInfo = DataFolder() / "TransportInfo.ini";
    WriteFile(transportInfo, "[General]\nMake=Old\n");
    // The capability file is written beside itself under a temporary name; a folder in its place
    // makes that write fail.
    std::filesystem::create_directories(DataFolder() / ("TransportInfo.writing" + std::to_string(getpid())) /
                                        "x");
    driver->SetTransportState(TransportStartingUp);
    ClearLog();

    driver->SetTransportState(TransportChangeOptions);

    EXPECT_EQ(ReadFile(transportInfo), "") << "the description of an earlier device stayed";
    EXPECT_TRUE(HasLine("ERROR: Pellix was unable to create the TransportInfo.ini file")) << LogText();
    EXPECT_EQ(driver->GetTransportState(), TransportChangeOptions);
    EXPECT_EQ(driver->m_SorterInfo.GetMake(), "Test") << "the description in memory stays valid";
}

TEST_F(DriverCoreTest, AValueTheDescriptionCannotHoldLeavesOnlyThatKeyOutOfTheNextDevicesFile) {
    const auto transportInfo = DataFolder() / "TransportInfo.ini";
    driver->SetTransportState(TransportStartingUp);
    driver->SetTransportState(TransportChangeOptions);
    ASSERT_EQ(driver->GetTransportInfo("General", "Model"), "TD-1");
    // The next start-up finds another device whose serial number no ini line can hold.
    driver->capabilities.model = "SX-9";
    driver->capabilities.pocketCount = 12;
    driver->capabilities.serialNumber = "\n    ";
    driver->m_PellixState.store(TransportShutDown);
    driver->SetTransportState(TransportStartingUp);
    ClearLog();

    driver->SetTransportState(TransportChangeOptions);

    const std::string written = ReadFile(transportInfo);
    EXPECT_EQ(driver->GetTransportInfo("General", "Model"), "SX-9") << written;
    EXPECT_EQ(driver->GetTransportInfo("General", "PocketCount"), "12") << written;
    EXPECT_EQ(driver->GetTransportInfo("General", "Make"), "Test") << written;
    EXPECT_EQ(driver->GetTransportInfo("General", "NativeAPI"), "TestDriver") << written;
    EXPECT_EQ(written.find("SerialNumber"), std::string::npos) << written;
    EXPECT_TRUE(HasLine("ERROR: Pellix was unable to create the TransportInfo.ini file")) << LogText();
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
        EXPECT_EQ(entry.path().filename().string().find(".writing"), std::string::npos) << entry.path();
}

TEST_F(DriverCoreTest, InitializeWritesTheBannerAndTheVersionEntries) {
    std::vector<std::string> texts;
    for (const LogLine& line : LogLines())
        texts.push_back(line.text);
    long start = FindLine(std::string(42, '='));
    ASSERT_GE(start, 0) << LogText();
    const std::string data = DataFolder().string();
    std::vector<std::string> banner(texts.begin() + start,
                                    texts.begin() + std::min<long>(start + 11, texts.size()));
    EXPECT_THAT(banner, ElementsAreArray({
                            std::string(42, '='),
                            std::string("   Pellix control created"),
                            std::string("     Pellix for: TestMaker"),
                            std::string("         Driver: TestDriver"),
                            std::string("        Version: 4.9.1.1"),
                            "     Pellix Dir: " + PellixPathManager::GetPellixParentPath(),
                            " Parent Process: " + PellixPathManager::ApplicationPath(),
                            "    Sorter Info: " + data + "/TransportInfo.ini",
                            "Generic Options: " + data + "/GenericOptions.ini",
                            " Unique Options: " + data + "/DriverOptions.ini",
                            std::string(42, '='),
                        }));

    std::string qdrData = ReadFile(home() / ".Quandor/Common/QdrData.ini");
    EXPECT_NE(qdrData.find(PellixPathManager::GetPellixPath() + "=4.9.1.1"), std::string::npos) << qdrData;
    EXPECT_NE(qdrData.find("[PreviousVersion]"), std::string::npos) << qdrData;
    EXPECT_NE(qdrData.find("PluginInfo="), std::string::npos) << qdrData;
    EXPECT_EQ(driver->GetVersion(), "4.9.1.1");
    EXPECT_EQ(driver->GetTransportID(), 1);
}

TEST_F(DriverCoreTest, ACommonDataFileThatCannotBeWrittenIsLoggedAndInitializeStillSucceeds) {
    // A folder where the file should be: every write of the common data file fails.
    const std::filesystem::path qdrData = home() / ".Quandor/Common/QdrData.ini";
    std::filesystem::remove(qdrData);
    std::filesystem::create_directories(qdrData);
    ClearLog();

    EXPECT_TRUE(driver->Initialize());

    EXPECT_TRUE(HasLine("ClearVersion unsuccessful!")) << LogText();
    EXPECT_TRUE(HasLine("Write failed. [Version]" + PellixPathManager::GetPellixPath() + "=4.9.1.1")) << LogText();
    EXPECT_TRUE(HasLine("Clearing of [Plugins]PluginInfo failed!")) << LogText();
    EXPECT_TRUE(std::filesystem::is_directory(qdrData));
}

TEST_F(DriverCoreTest, TheStateLogLinesNameTheStatesAndAMissingTextPrintsAsNull) {
    driver->m_PellixState.store(TransportFeeding);
    ClearLog();
    EXPECT_TRUE(driver->LogDriverStateChanged(TransportFeeding, TransportReadyToFeed));
    EXPECT_TRUE(driver->LogDriverStateChanged(TransportUnknownState, static_cast<PellixTransportStates>(12)));
    EXPECT_TRUE(driver->LogDriverStateError("jammed"));
    EXPECT_TRUE(driver->LogDriverStateError(nullptr));
    EXPECT_TRUE(driver->LogWrongStateMethodError("PellixDriverBase::ClearTrack"));

    std::vector<std::string> texts;
    for (const LogLine& line : LogLines())
        texts.push_back(line.text);
    EXPECT_THAT(texts, ElementsAreArray({
                           "Pellix state changed from \"TransportFeeding\" to \"TransportReadyToFeed\"",
                           "Pellix state changed from \"TransportUnknownState\" to \"Unknown value : 12\"",
                           "ERROR: Pellix driver state error(TransportFeeding) : jammed",
                           "ERROR: Pellix driver state error(TransportFeeding) : (null)",
                           "ERROR[Wrong State]: PellixDriverBase::ClearTrack called in TransportFeeding",
                       }));
}

} // namespace
} // namespace pellix::test
