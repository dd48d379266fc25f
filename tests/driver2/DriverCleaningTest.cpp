// The core's own cleaning run with the scripted test plug-in: what the application hears, what the
// plug-in is asked, and the run's failure paths; and the checks of the driver base that every
// cleaning request passes first.

#include "OwnDriverTest.h"

#include "PellixDLL/CleaningStateInterface.h"
#include "PluginCInterface/PellixCInterface.h"
#include "PluginCInterface/PluginCInterfaceWrapper.h"
#include "ScriptedPlugin.h"
#include "Thread/MessageQueue.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace pellix::test {
namespace {

using ::testing::ElementsAreArray;
namespace HC = QDR::PluginCInterface::HostCallback;

const char* const DeviceId = "SCRIPTED0";

// Stands where the plug-in host stands for cleaning: the driver as the cleaning run reaches it,
// owning the plug-in holder, the message queue and the cleaning object, and starting and
// finishing a run the way the host does. A run that cannot start gives the plug-in back and
// leaves cleaning.
class CleaningDriver : public TestDriver, public CleaningStateInterface::PellixAndCleaningModeInterface {
public:
    using TestDriver::GetTransportInfoFileName;
    using TestDriver::SetItemReference;
    using TestDriver::StartFeeding;

    std::string apiVersion = "1.7";
    bool cleaningSupported = true;
    // Hands the run no plug-in, so that it cannot start.
    bool withoutPlugin = false;

    ~CleaningDriver() override {
        // The worker goes first: its handlers use the cleaning object and the plug-in.
        m_Queue.Stop();
        m_Plugin.reset();
    }

    void Load(const std::string& path) {
        m_Plugin = std::make_unique<PluginCInterfaceWrapper>(m_pLog);
        ASSERT_TRUE(m_Plugin->LoadDllFromPath(path));
        ASSERT_TRUE(m_Plugin->InitializeDll());
        m_Plugin->SetupPellixCInterface(this);
    }
    PluginCInterfaceWrapper& Plugin() { return *m_Plugin; }
    CleaningStateInterface& Cleaning() { return m_Cleaning; }

    // What reached the driver as the plug-in's callback target.
    std::vector<std::string> Reports() {
        std::lock_guard lock(m_ReportsMutex);
        return m_Reports;
    }

    void SetupSorterInfoVariables() override {
        TestDriver::SetupSorterInfoVariables();
        m_SorterInfo.SetPellixCleaningModeSupported(cleaningSupported);
        m_SorterInfo.SetCancelPellixCleaningModeSupported(cleaningSupported);
    }

    bool StartCleaningMode(PellixCleaningModes mode) override {
        if (!PellixDriverBase::StartCleaningMode(mode))
            return false;
        if (mode != PellixCleaningMode)
            return true;
        m_Cleaning.SetCallbackInterfaces(m_pLog, this, withoutPlugin ? nullptr : m_Plugin.get());
        m_Plugin->SetupPellixCInterface(&m_Cleaning);
        m_Cleaning.SetPluginCompatbilitiy(QDR::Util::VersionInfo(apiVersion));
        if (m_Cleaning.StartCleaning(DeviceId))
            return true;
        m_Plugin->SetupPellixCInterface(this);
        SetTransportState(TransportChangeOptions);
        return false;
    }

    // ---- PellixAndCleaningModeInterface ----
    bool CleaningModeFinished() override {
        PellixTransportStates state = m_PellixState.load();
        if (state != TransportCleaning && state != TransportStartingCleaning) {
            Log().Log("Not in cleaning state.  Returning false.");
            return false;
        }
        if (m_CleaningMode.load() == PellixCleaningMode)
            m_Plugin->SetupPellixCInterface(this);
        SetTransportState(TransportChangeOptions);
        return true;
    }
    std::string GetItemProcessingInstructions(ItemInfo* item) override {
        return "<ItemProcessInstructions><TargetPocket>" + std::to_string(item->GetTargetPocket()) +
               "</TargetPocket><ItemId>" + std::to_string(item->GetItemId()) +
               "</ItemId></ItemProcessInstructions>";
    }
    std::string ConvertIniFileToXmlString(const char* file, const char* root) override {
        return std::string("<") + root + (file && *file ? "><File/></" + std::string(root) + ">" : "/>");
    }
    std::string ConvertGenericOptionsObjectToXmlString(GenericOptions& options) override {
        return std::string("<GenericOptions><NeedMicrEncoder>") +
               (options.NeedMicrEncoder() ? "true" : "false") + "</NeedMicrEncoder></GenericOptions>";
    }
    QDR::Thread::MessageQueue& MsgQueue() override { return m_Queue; }

    // ---- the driver's own callbacks (outside a run, and those the run passes on) ----
    void RequestPluginDisconnect() override { Report("RequestPluginDisconnect"); }
    void SendPassThroughMessage(std::string, std::string xml) override {
        Report("SendPassThroughMessage " + xml);
    }
    PellixDeviceStates GetPellixDeviceState(std::string) override {
        Report("GetPellixDeviceState");
        return DeviceState_Feeding;
    }
    void DeviceDisconnected(std::string deviceId) override {
        Report("DeviceDisconnected " + deviceId);
        // The host unloads the plug-in and tells the application the transport is dead.
        if (PellixEventManager* manager = GetTransportEventManager())
            manager->QueueOnTransportIsDead();
    }
    void DeviceIsIdle(std::string) override { Report("DeviceIsIdle"); }
    void NewItem(std::string, int32_t itemId) override { Report("NewItem " + std::to_string(itemId)); }
    void StartedExceptionHandling(std::string, std::string) override { Report("StartedExceptionHandling"); }
    bool GetDriverOptionsFileName(std::string& name) override {
        name = GetDriverOptionFileName();
        return true;
    }
    bool SendOEMLoggingMessage(const char* text, ...) override {
        Report(std::string("SendOEMLoggingMessage ") + (text ? text : "(null)"));
        return true;
    }

private:
    void Report(const std::string& text) {
        std::lock_guard lock(m_ReportsMutex);
        m_Reports.push_back(text);
    }

    CleaningStateInterface m_Cleaning;
    std::unique_ptr<PluginCInterfaceWrapper> m_Plugin;
    QDR::Thread::MessageQueue m_Queue;
    std::mutex m_ReportsMutex;
    std::vector<std::string> m_Reports;
};

// A plug-in that runs the cleaning feed by itself: one item, numbered 7, with an image.
const char* const CleaningFeed = R"([Answers]
GetDeviceState=6
[On PrepareToChangeOptions]
Step=ReadyToChangeOptions|${arg1}
[On EnableOptions]
Step=OptionsEnabled|${arg1}
Step=DeviceIsIdle|${arg1}
[On StartFeeding]
Step=NewItem|${arg1}|7
Step=Wait|ItemCreated|${arg1}|7
Step=NewImage|${arg1}|@bytes:64|@size|<NewImage/>
Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>7</ItemNumber></ItemUpstreamData>
Step=Wait|ProcessItem|${arg1}
Step=SetItemReference|${arg1}|@bytes:4|7
Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>7</ItemNumber></ItemFinishedData>
Step=Wait|ItemCompleted|${arg1}|7
Step=FeedingStopped|${arg1}|0|0
Step=DeviceIsIdle|${arg1}
)";

const std::string DefaultOptions =
    "<GenericOptions><NeedMicrEncoder>false</NeedMicrEncoder></GenericOptions>";

// The entry points a cleaning run uses.
const std::vector<std::string> RunEntryPoints = {
    "GetDeviceState", "PrepareToChangeOptions", "EnableOptions", "StartFeeding", "ItemCreated",
    "ProcessItem",    "ItemCompleted",          "StopFeeding"};

class DriverCleaningTest : public OwnDriverTest<CleaningDriver> {
protected:
    void SetUp() override {
        OwnDriverTest::SetUp();
        QDR::PellixInterface::SetCallbackLogger(&RingLogger());
    }
    void TearDown() override {
        QDR::PellixInterface::SetCallbackLogger(nullptr);
        OwnDriverTest::TearDown();
    }

    QDR::Logging::CoreLogger& RingLogger() {
        if (!m_Logger.m_SharedLogger) {
            m_Ring = std::make_unique<QDR::Logging::CoreSharedLogger>(RingName().c_str(), 1000, 256);
            m_Logger.m_SharedLogger = m_Ring.get();
        }
        return m_Logger;
    }

    // Loads the scripted plug-in with this scenario and brings the transport to ChangeOptions.
    void Begin(const std::string& scenario) {
        m_Scenario = std::make_unique<ScriptedScenario>(home() / "plugin", scenario);
        Own().Load(SCRIPTED_FULL);
        ASSERT_TRUE(Own().StartUp());
        Own().SetTransportState(TransportStartingUp);
        Own().SetTransportState(TransportChangeOptions);
        app->TakeEvents();
    }

    // Loads the plug-in afresh with another scenario and an empty record.
    void Reload(const std::string& scenario) {
        m_Scenario->Write(scenario);
        std::filesystem::remove(m_Scenario->RecordPath());
        Own().Load(SCRIPTED_FULL);
    }

    // A plug-in that does nothing by itself and reports this device state: the test plays its part.
    static std::string Silent(int deviceState) {
        return "[General]\nReactions=off\n[Answers]\nGetDeviceState=" + std::to_string(deviceState) + "\n";
    }

    // A run whose first steps are done: the options are with the plug-in, idle is awaited.
    void StartRunUpToTheOptions() {
        ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
        ASSERT_TRUE(WaitForCall("EnableOptions|SCRIPTED0|" + DefaultOptions + "|<UniqueOptions/>"));
    }

    // A run whose feed is done: an idle report after the options started it, one after it ended
    // it, and the plug-in is asked to prepare for the change of options.
    void RunUpToTheEndOfTheFeed() {
        ASSERT_NO_FATAL_FAILURE(StartRunUpToTheOptions());
        auto idle = reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"));
        idle(DeviceId);
        ASSERT_TRUE(WaitForCall("StartFeeding|SCRIPTED0|0|1"));
        Settle();
        idle(DeviceId);
        ASSERT_TRUE(WaitForCall("PrepareToChangeOptions|SCRIPTED0"));
        Settle();
    }

    // The plug-in's record: its calls of the entry points a run uses, as "Name|arg|...".
    std::vector<std::string> RunCalls() {
        std::vector<std::string> calls;
        for (const ScriptedLine& line : m_Scenario->Lines("call")) {
            if (std::find(RunEntryPoints.begin(), RunEntryPoints.end(), line.fields.at(0)) !=
                RunEntryPoints.end())
                calls.push_back(line.Text());
        }
        return calls;
    }

    bool WaitForCall(const std::string& text) {
        return m_Scenario->WaitFor([&](const std::vector<ScriptedLine>&) {
            std::vector<std::string> calls = RunCalls();
            return std::find(calls.begin(), calls.end(), text) != calls.end();
        });
    }

    // Waits (bounded) until the transport is in the state.
    bool WaitForState(PellixTransportStates state) {
        for (int i = 0; i < 1000; ++i) {
            if (Own().m_PellixState.load() == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits until the driver's message thread has handled everything posted so far.
    void Settle() {
        static constexpr uint32_t Marker = 3999;
        Own().MsgQueue().AddMessageToMap(Marker, [](QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE) {});
        Own().MsgQueue().PutMessageAndWait(Marker, nullptr, nullptr);
    }

    std::unique_ptr<ScriptedScenario> m_Scenario;

private:
    std::unique_ptr<QDR::Logging::CoreSharedLogger> m_Ring;
    QDR::Logging::CoreLogger m_Logger;
};

TEST_F(DriverCleaningTest, ACleaningRunFeedsOneItemToPocketOneAndTheApplicationHearsOnlyTheStates) {
    Begin(CleaningFeed);
    // The application's own options are not the ones the run uses.
    WriteGenericOptions("[OptionalDevices]\nNeedMicrEncoder=true\n");
    Own().capabilities.micrEncoder = true;

    ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
    ASSERT_TRUE(WaitForState(TransportChangeOptions)) << LogText();
    Settle();

    EXPECT_EQ(RunCalls(),
              (std::vector<std::string>{
                  "GetDeviceState|SCRIPTED0",
                  "PrepareToChangeOptions|SCRIPTED0",
                  "EnableOptions|SCRIPTED0|" + DefaultOptions + "|<UniqueOptions/>",
                  "StartFeeding|SCRIPTED0|0|1",
                  "ItemCreated|SCRIPTED0|7",
                  "ProcessItem|SCRIPTED0|<ItemProcessInstructions><TargetPocket>1</TargetPocket><ItemId>7"
                  "</ItemId></ItemProcessInstructions>",
                  "ItemCompleted|SCRIPTED0|7",
                  "PrepareToChangeOptions|SCRIPTED0",
              }));
    EXPECT_THAT(app->TakeEvents(), ElementsAreArray({
                                       NewState(TransportStartingCleaning, TransportChangeOptions),
                                       Event{EvStartingCleaning, 0},
                                       NewState(TransportChangeOptions, TransportStartingCleaning),
                                       Event{EvChangeOptions, TransportStartingCleaning},
                                   }));
    EXPECT_EQ(Own().m_CleaningMode.load(), CleaningModeUnknown);
    {
        auto lock = Own().LockItems();
        EXPECT_EQ(Own().m_ItemList.ItemCount(), 0u);
    }
    // Nothing of the run reached the driver, and the plug-in's callbacks reach it again.
    EXPECT_TRUE(Own().Reports().empty()) << ::testing::PrintToString(Own().Reports());
    reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"))(DeviceId);
    EXPECT_THAT(Own().Reports(), ElementsAreArray({"DeviceIsIdle"}));
    // Each message of the run is logged just before it is posted.
    const std::pair<const char*, size_t> posts[] = {
        {"PutMessage(UM_OnStartCleaning)", 1}, {"PutMessage(UM_OnReadyToChangeOptions)", 2},
        {"PutMessage(UM_OnDeviceIsIdle)", 2},  {"PutMessage(UM_OnItemCreated)", 1},
        {"PutMessage(UM_OnProcessItem)", 1},   {"PutMessage(UM_OnItemCompleted)", 1},
    };
    for (const auto& [text, count] : posts)
        EXPECT_EQ(CountLines(text), count) << text << "\n" << LogText();
    EXPECT_TRUE(HasLine("m_pPlugin state is 6"));
}

TEST_F(DriverCleaningTest, TheDeviceStateDecidesHowTheRunBegins) {
    struct Case {
        int state;
        std::string lastCall;
        bool wrongState;
    };
    const Case cases[] = {
        {2, "PrepareToChangeOptions|SCRIPTED0", false},
        {6, "PrepareToChangeOptions|SCRIPTED0", false},
        {4, "EnableOptions|SCRIPTED0|" + DefaultOptions + "|<UniqueOptions/>", false},
        {7, "GetDeviceState|SCRIPTED0", true},
    };
    Begin(Silent(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Reload(Silent(c.state));
        Own().m_PellixState.store(TransportChangeOptions);
        ClearLog();
        ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
        ASSERT_TRUE(WaitForCall(c.lastCall)) << ::testing::PrintToString(RunCalls());
        Settle();
        std::vector<std::string> expected{"GetDeviceState|SCRIPTED0"};
        if (c.lastCall != expected.front())
            expected.push_back(c.lastCall);
        EXPECT_EQ(RunCalls(), expected);
        EXPECT_TRUE(HasLine("m_pPlugin state is " + std::to_string(c.state))) << LogText();
        EXPECT_EQ(HasLine("Error: StartCleaning called when plugin is in wrong state."), c.wrongState);
        if (c.wrongState) {
            // Nothing would move the run on: it ends at once, back in ChangeOptions.
            EXPECT_EQ(Own().m_PellixState.load(), TransportChangeOptions);
            continue;
        }
        // Before the options are sent an idle report is not the one the run waits for.
        if (c.state != 4) {
            reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"))(DeviceId);
            EXPECT_TRUE(HasLine("Warning: Ignoring DeviceIsIdle as we are not expecting this."));
            Settle();
            EXPECT_EQ(RunCalls(), expected);
        }
        EXPECT_EQ(Own().m_PellixState.load(), TransportStartingCleaning);
    }
}

TEST_F(DriverCleaningTest, OneIdleReportAfterTheOptionsStartsTheFeedAndOneAfterTheFeedEndsTheRun) {
    Begin(Silent(4));
    ASSERT_NO_FATAL_FAILURE(RunUpToTheEndOfTheFeed());
    auto idle = reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"));
    // A third report is not expected.
    ClearLog();
    idle(DeviceId);
    EXPECT_TRUE(HasLine("Warning: Ignoring DeviceIsIdle as we are not expecting this.")) << LogText();
    reinterpret_cast<HC::ReadyToChangeOptions>(GetPellixFunction("ReadyToChangeOptions"))(DeviceId);
    ASSERT_TRUE(WaitForState(TransportChangeOptions));
    Settle();
    EXPECT_EQ(RunCalls(),
              (std::vector<std::string>{"GetDeviceState|SCRIPTED0",
                                        "EnableOptions|SCRIPTED0|" + DefaultOptions + "|<UniqueOptions/>",
                                        "StartFeeding|SCRIPTED0|0|1", "PrepareToChangeOptions|SCRIPTED0"}));
}

TEST_F(DriverCleaningTest, ADriverThatRefusesToFinishTheRunIsReportedAndTheCallbacksStayWithTheRun) {
    Begin(Silent(4));
    ASSERT_NO_FATAL_FAILURE(RunUpToTheEndOfTheFeed());
    auto idle = reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"));
    // The transport has left cleaning behind the run's back: the driver will not finish it.
    Own().m_PellixState.store(TransportChangeOptions);
    ClearLog();
    reinterpret_cast<HC::ReadyToChangeOptions>(GetPellixFunction("ReadyToChangeOptions"))(DeviceId);
    Settle();
    EXPECT_TRUE(HasLine("Not in cleaning state.  Returning false.")) << LogText();
    EXPECT_TRUE(HasLine("Error: CleaningModeFinished returned false.")) << LogText();
    idle(DeviceId);
    EXPECT_TRUE(HasLine("Warning: Ignoring DeviceIsIdle as we are not expecting this.")) << LogText();
    EXPECT_TRUE(Own().Reports().empty()) << ::testing::PrintToString(Own().Reports());
}

TEST_F(DriverCleaningTest, ItemsAreMatchedEldestFirstAndAnItemOutOfTurnIsNotProcessed) {
    Begin(Silent(2)); // the run waits, unanswered, for the device to prepare
    ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
    CleaningStateInterface& cleaning = Own().Cleaning();
    cleaning.NewItem(DeviceId, 1);
    cleaning.NewItemEx(DeviceId, "<NewItemData><ItemNumber>2</ItemNumber></NewItemData>");
    ASSERT_TRUE(WaitForCall("ItemCreated|SCRIPTED0|2"));

    // References are kept per item of the run.
    int first = 0, second = 0;
    void* reference = &first;
    EXPECT_FALSE(cleaning.GetItemReference(DeviceId, reference, 3));
    EXPECT_EQ(reference, &first);
    EXPECT_TRUE(cleaning.SetItemReference(DeviceId, &second, 2));
    EXPECT_TRUE(cleaning.GetItemReference(DeviceId, reference, 2));
    EXPECT_EQ(reference, &second);

    // The second item's upstream data meets the first item at the front.
    cleaning.EndOfUpstreamData(DeviceId, "<ItemUpstreamData><ItemNumber>2</ItemNumber></ItemUpstreamData>");
    Settle();
    EXPECT_TRUE(HasLine("Error: front ItemId(1) != ItemNumber(2)")) << LogText();
    cleaning.EndOfUpstreamData(DeviceId, "<ItemUpstreamData><ItemNumber>1</ItemNumber></ItemUpstreamData>");
    cleaning.ItemFinished(DeviceId, "<ItemFinishedData><ItemNumber>1</ItemNumber></ItemFinishedData>");
    ASSERT_TRUE(WaitForCall("ItemCompleted|SCRIPTED0|1"));
    // A document without a number names item 0.
    cleaning.ItemFinished(DeviceId, "<ItemFinishedData/>");
    Settle();
    EXPECT_TRUE(HasLine("Error: front ItemId(2) != ItemNumber(0)")) << LogText();
    cleaning.ItemFinished(DeviceId, "<ItemFinishedData><ItemNumber>2</ItemNumber></ItemFinishedData>");
    ASSERT_TRUE(WaitForCall("ItemCompleted|SCRIPTED0|2"));
    EXPECT_FALSE(cleaning.GetItemReference(DeviceId, reference, 2));
    cleaning.ItemFinished(DeviceId, "<ItemFinishedData><ItemNumber>2</ItemNumber></ItemFinishedData>");
    Settle();
    EXPECT_TRUE(HasLine("Error: m_ItemData empty"));

    EXPECT_THAT(
        RunCalls(),
        ElementsAreArray({"GetDeviceState|SCRIPTED0", "PrepareToChangeOptions|SCRIPTED0", "ItemCreated|SCRIPTED0|1",
                          "ItemCreated|SCRIPTED0|2",
                          "ProcessItem|SCRIPTED0|<ItemProcessInstructions><TargetPocket>1</"
                          "TargetPocket><ItemId>1</ItemId></ItemProcessInstructions>",
                          "ItemCompleted|SCRIPTED0|1", "ItemCompleted|SCRIPTED0|2"}));
}

TEST_F(DriverCleaningTest, APluginOlderThanOnePointThreeIsNotToldOfNewItemsButOfCompletedOnes) {
    Begin(Silent(2)); // the run waits, unanswered, for the device to prepare
    Own().apiVersion = "1.2.9";
    ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
    CleaningStateInterface& cleaning = Own().Cleaning();
    cleaning.NewItem(DeviceId, 5);
    cleaning.ItemFinished(DeviceId, "<ItemFinishedData><ItemNumber>5</ItemNumber></ItemFinishedData>");
    ASSERT_TRUE(WaitForCall("ItemCompleted|SCRIPTED0|5"));
    EXPECT_EQ(RunCalls(),
              (std::vector<std::string>{"GetDeviceState|SCRIPTED0", "PrepareToChangeOptions|SCRIPTED0",
                                        "ItemCompleted|SCRIPTED0|5"}));
}

TEST_F(DriverCleaningTest, WhatAnEarlierRunLeftBehindDoesNotStallTheNextRun) {
    Begin(Silent(4));
    auto idle = reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"));
    auto ready = reinterpret_cast<HC::ReadyToChangeOptions>(GetPellixFunction("ReadyToChangeOptions"));
    auto newItem = reinterpret_cast<HC::NewItem>(GetPellixFunction("NewItem"));
    auto upstream = reinterpret_cast<HC::EndOfUpstreamData>(GetPellixFunction("EndOfUpstreamData"));

    // The first run ends with its item never finished.
    StartRunUpToTheOptions();
    idle(DeviceId);
    ASSERT_TRUE(WaitForCall("StartFeeding|SCRIPTED0|0|1"));
    newItem(DeviceId, 7);
    ASSERT_TRUE(WaitForCall("ItemCreated|SCRIPTED0|7"));
    idle(DeviceId);
    ASSERT_TRUE(WaitForCall("PrepareToChangeOptions|SCRIPTED0"));
    ready(DeviceId);
    ASSERT_TRUE(WaitForState(TransportChangeOptions));

    Reload(Silent(4));
    ClearLog();
    StartRunUpToTheOptions();
    idle(DeviceId);
    ASSERT_TRUE(WaitForCall("StartFeeding|SCRIPTED0|0|1"));
    newItem(DeviceId, 8);
    upstream(DeviceId, "<ItemUpstreamData><ItemNumber>8</ItemNumber></ItemUpstreamData>");
    ASSERT_TRUE(
        WaitForCall("ProcessItem|SCRIPTED0|<ItemProcessInstructions><TargetPocket>1</TargetPocket><ItemId>8<"
                    "/ItemId></ItemProcessInstructions>"))
        << LogText();
    EXPECT_EQ(LogText().find("!= ItemNumber"), std::string::npos) << LogText();
}

TEST_F(DriverCleaningTest, ALostDeviceEndsTheRunAndTheTransportIsDeclaredDead) {
    struct Case {
        const char* name;
        std::function<void()> lose;
        std::string report;
    };
    const Case cases[] = {
        {"the device disconnected",
         [] { reinterpret_cast<HC::DeviceDisconnected>(GetPellixFunction("DeviceDisconnected"))(DeviceId); },
         "DeviceDisconnected SCRIPTED0"},
        {"the plug-in asks to be disconnected",
         [] {
             reinterpret_cast<HC::RequestPluginDisconnect>(GetPellixFunction("RequestPluginDisconnect"))();
         },
         "RequestPluginDisconnect"},
    };
    Begin(Silent(4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reload(Silent(4));
        Own().m_PellixState.store(TransportChangeOptions);
        StartRunUpToTheOptions();
        app->TakeEvents();
        size_t reportsBefore = Own().Reports().size();

        c.lose();
        EXPECT_EQ(Own().m_PellixState.load(), TransportChangeOptions);
        EXPECT_EQ(Own().m_CleaningMode.load(), CleaningModeUnknown);
        std::vector<std::string> reports = Own().Reports();
        ASSERT_EQ(reports.size(), reportsBefore + 1);
        EXPECT_EQ(reports.back(), c.report);
        Events expected{NewState(TransportChangeOptions, TransportStartingCleaning),
                        Event{EvChangeOptions, TransportStartingCleaning}};
        if (c.report != "RequestPluginDisconnect")
            expected.push_back(Event{EvIsDead, 0});
        EXPECT_EQ(app->TakeEvents(), expected);
        // The run is over: later reports reach the driver, and a late idle report starts nothing.
        reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"))(DeviceId);
        EXPECT_EQ(Own().Reports().back(), "DeviceIsIdle");
        Settle();
        EXPECT_EQ(RunCalls().back(), "EnableOptions|SCRIPTED0|" + DefaultOptions + "|<UniqueOptions/>");
    }
    // And the transport can be shut down.
    EXPECT_TRUE(Own().ShutDown());
}

TEST_F(DriverCleaningTest, DuringARunTheDriversOwnCallbacksPassOnAndItemOutputIsRefused) {
    Begin(Silent(2)); // the run waits, unanswered, for the device to prepare
    ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
    Settle();
    CleaningStateInterface& cleaning = Own().Cleaning();
    ClearLog();

    // Passed on to the driver.
    cleaning.SendPassThroughMessage(DeviceId, "<PassThrough>secret</PassThrough>");
    EXPECT_EQ(cleaning.GetPellixDeviceState(DeviceId), DeviceState_Feeding);
    cleaning.StartedExceptionHandling(DeviceId, "<Exception/>");
    std::string name;
    EXPECT_TRUE(cleaning.GetDriverOptionsFileName(name));
    EXPECT_EQ(name, Own().GetDriverOptionFileName());
    EXPECT_TRUE(cleaning.SendOEMLoggingMessage("50%s done %n"));
    EXPECT_THAT(Own().Reports(), ElementsAreArray({"SendPassThroughMessage <PassThrough>secret</PassThrough>",
                                                   "GetPellixDeviceState", "StartedExceptionHandling",
                                                   "SendOEMLoggingMessage 50%s done %n"}));

    // Refused.
    int32_t applicationId = 99;
    EXPECT_FALSE(cleaning.UseBatchEndorseMode(DeviceId, TransportFront));
    EXPECT_FALSE(cleaning.UseCurrentItemEndorseMode(DeviceId, TransportRear));
    EXPECT_FALSE(cleaning.UseNextItemEndorseMode(DeviceId, TransportFront, true));
    EXPECT_FALSE(cleaning.UsePluginDefinedEndorsementMode(DeviceId, TransportFront, "<Mode/>"));
    EXPECT_FALSE(cleaning.RequestItemEndorsement(DeviceId, TransportFront, "<Item/>"));
    EXPECT_FALSE(cleaning.GetPellixAppID(DeviceId, 1, applicationId));
    EXPECT_EQ(applicationId, 99);
    EXPECT_FALSE(cleaning.OemCleaningModeFinished(DeviceId, true));

    // Ignored: nothing reaches the driver or the application.
    unsigned char image[8] = {};
    cleaning.PluginInitializationComplete(false);
    cleaning.InitializingDevices();
    cleaning.DevicesInitialized();
    cleaning.DeviceConnected(DeviceId);
    cleaning.FeedingStopped(DeviceId, FeedSourceMainHopper, FeedRequestFinished);
    cleaning.ItemSuspended(DeviceId, 1);
    cleaning.NewImage(DeviceId, image, sizeof image, "<NewImage/>");
    cleaning.PellixCleaningBeginning();
    EXPECT_TRUE(cleaning.OptionsEnabled(DeviceId));
    Settle();
    EXPECT_EQ(Own().Reports().size(), 4u);
    EXPECT_EQ(Own().m_PellixState.load(), TransportStartingCleaning);
    EXPECT_THAT(app->TakeEvents(),
                ElementsAreArray({NewState(TransportStartingCleaning, TransportChangeOptions),
                                  Event{EvStartingCleaning, 0}}));

    // XML is logged as the word, never its content; the five device reports log their name alone.
    EXPECT_TRUE(HasLine("-> CleaningStateInterface::SendPassThroughMessage(SCRIPTED0, XML)")) << LogText();
    EXPECT_TRUE(HasLine("-> CleaningStateInterface::DeviceConnected()"));
    EXPECT_EQ(LogText().find("secret"), std::string::npos);
    EXPECT_TRUE(HasLine("<- CleaningStateInterface::GetPellixAppID(SCRIPTED0, 1) returned false"));
}

TEST_F(DriverCleaningTest, ARunThatCannotStartLeavesCleaningAndTheRequestFails) {
    Begin(Silent(6));
    Own().withoutPlugin = true;
    EXPECT_FALSE(Own().StartCleaningMode(PellixCleaningMode));
    EXPECT_TRUE(HasLine("Error: m_pPlugin is NULL. Returning False.")) << LogText();
    EXPECT_EQ(Own().m_PellixState.load(), TransportChangeOptions);
    EXPECT_EQ(Own().m_CleaningMode.load(), CleaningModeUnknown);
    EXPECT_THAT(app->TakeEvents(),
                ElementsAreArray({NewState(TransportStartingCleaning, TransportChangeOptions),
                                  Event{EvStartingCleaning, 0},
                                  NewState(TransportChangeOptions, TransportStartingCleaning),
                                  Event{EvChangeOptions, TransportStartingCleaning}}));
    Settle();
    EXPECT_TRUE(RunCalls().empty());
    // The driver has its callbacks back.
    reinterpret_cast<HC::DeviceIsIdle>(GetPellixFunction("DeviceIsIdle"))(DeviceId);
    EXPECT_THAT(Own().Reports(), ElementsAreArray({"DeviceIsIdle"}));

    // A cleaning object that was never given its partners refuses without a word.
    CleaningStateInterface fresh;
    EXPECT_FALSE(fresh.StartCleaning(DeviceId));
    EXPECT_FALSE(fresh.CancelCleaning(DeviceId));
    // With a logger but no driver it says so, before it looks at the plug-in.
    ClearLog();
    fresh.SetCallbackInterfaces(&RingLogger(), nullptr, &Own().Plugin());
    EXPECT_FALSE(fresh.StartCleaning(DeviceId));
    EXPECT_FALSE(fresh.CancelCleaning(DeviceId));
    EXPECT_EQ(CountLines("Error: m_OrigXptInterface is NULL. Returning False."), 2u) << LogText();
    EXPECT_EQ(CountLines("Error: m_pPlugin is NULL. Returning False."), 0u) << LogText();
    Settle();
    EXPECT_TRUE(RunCalls().empty());
}

TEST_F(DriverCleaningTest, CancellingARunAsksThePluginToStopFeeding) {
    Begin(Silent(2)); // the run waits, unanswered, for the device to prepare
    ASSERT_TRUE(Own().StartCleaningMode(PellixCleaningMode));
    Settle();
    EXPECT_TRUE(Own().Cleaning().CancelCleaning(DeviceId));
    // At once, on the calling thread.
    EXPECT_EQ(RunCalls(), (std::vector<std::string>{"GetDeviceState|SCRIPTED0", "PrepareToChangeOptions|SCRIPTED0",
                                                    "StopFeeding|SCRIPTED0"}));
}

// ---- the checks of the driver base ----

class DriverCleaningChecksTest : public DriverTest {};

TEST_F(DriverCleaningChecksTest, StartCleaningModeIsRefusedOutsideChangeOptionsAndForModesTheTransportLacks) {
    for (int s = TransportShutDown; s <= TransportStartingCleaning; ++s) {
        auto state = static_cast<PellixTransportStates>(s);
        if (state == TransportChangeOptions)
            continue;
        SCOPED_TRACE(PellixLogName(state));
        driver->m_PellixState.store(state);
        ClearLog();
        EXPECT_FALSE(driver->StartCleaningMode(PellixCleaningMode));
        EXPECT_TRUE(HasLine("ERROR[Wrong State]: PellixDriverBase::StartCleaningMode called in " +
                            PellixLogName(state)))
            << LogText();
    }
    struct Case {
        PellixCleaningModes mode;
        bool pellixSupported, oemSupported;
        std::string line; // empty: accepted
    };
    const Case cases[] = {
        {CleaningModeUnknown, true, true, "Unknown Cleaning mode (CleaningModeUnknown)"},
        {static_cast<PellixCleaningModes>(7), true, true, "Unknown Cleaning mode (Unknown value : 7)"},
        {PellixCleaningMode, false, true, "Pellix Cleaning Mode Not Supported"},
        {OEMCleaningMode, true, false, "Oem Cleaning Mode Not Supported"},
        {PellixCleaningMode, true, false, ""},
        {OEMCleaningMode, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        driver->m_PellixState.store(TransportChangeOptions);
        driver->m_CleaningMode.store(CleaningModeUnknown);
        driver->m_SorterInfo.SetPellixCleaningModeSupported(c.pellixSupported);
        driver->m_SorterInfo.SetOemCleaningModeSupported(c.oemSupported);
        app->TakeEvents();
        ClearLog();
        bool accepted = c.line.empty();
        EXPECT_EQ(driver->StartCleaningMode(c.mode), accepted);
        if (accepted) {
            EXPECT_EQ(driver->m_PellixState.load(), TransportStartingCleaning);
            EXPECT_EQ(driver->m_CleaningMode.load(), c.mode);
            EXPECT_EQ(app->TakeEvents(), (Events{NewState(TransportStartingCleaning, TransportChangeOptions),
                                                 Event{EvStartingCleaning, 0}}));
            // A second request while the first stands is refused for the state.
            EXPECT_FALSE(driver->StartCleaningMode(c.mode));
            EXPECT_TRUE(HasLine("ERROR[Wrong State]: PellixDriverBase::StartCleaningMode called in "
                                "TransportStartingCleaning"));
        } else {
            EXPECT_TRUE(HasLine(c.line)) << LogText();
            EXPECT_EQ(driver->m_PellixState.load(), TransportChangeOptions);
            EXPECT_EQ(driver->m_CleaningMode.load(), CleaningModeUnknown);
            EXPECT_TRUE(app->TakeEvents().empty());
        }
    }
}

TEST_F(DriverCleaningChecksTest, CancelCleaningModeIsAcceptedOnlyInCleaningForAModeThatCanBeCancelled) {
    struct Case {
        PellixTransportStates state;
        PellixCleaningModes mode;
        bool cancelPellix, cancelOem;
        std::string line; // empty: accepted
    };
    const Case cases[] = {
        {TransportStartingCleaning, PellixCleaningMode, true, true,
         "ERROR[Wrong State]: PellixDriverBase::CancelCleaningMode called in TransportStartingCleaning"},
        {TransportChangeOptions, PellixCleaningMode, true, true,
         "ERROR[Wrong State]: PellixDriverBase::CancelCleaningMode called in TransportChangeOptions"},
        {TransportCleaning, OEMCleaningMode, true, false, "Cancel OEM Cleaning Mode Not Supported"},
        {TransportCleaning, PellixCleaningMode, false, true, "Cancel Pellix Cleaning Mode Not Supported"},
        {TransportCleaning, CleaningModeUnknown, true, true,
         "Warning cleaning mode is unknown (CleaningModeUnknown)."},
        {TransportCleaning, OEMCleaningMode, false, true, ""},
        {TransportCleaning, PellixCleaningMode, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        driver->m_PellixState.store(c.state);
        driver->m_CleaningMode.store(c.mode);
        driver->m_SorterInfo.SetCancelPellixCleaningModeSupported(c.cancelPellix);
        driver->m_SorterInfo.SetCancelOemCleaningModeSupported(c.cancelOem);
        ClearLog();
        EXPECT_EQ(driver->CancelCleaningMode(), c.line.empty());
        if (!c.line.empty()) {
            EXPECT_TRUE(HasLine(c.line)) << LogText();
        }
        // The base only checks: the state and the mode stay.
        EXPECT_EQ(driver->m_PellixState.load(), c.state);
        EXPECT_EQ(driver->m_CleaningMode.load(), c.mode);
    }
}

} // namespace
} // namespace pellix::test
