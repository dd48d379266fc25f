// The Tolvan plug-in as the core meets it: its exports' answers, the description, the device
// choice and start-up, the Connected hand-shake and its bounds, a disconnection, the shut-down and
// its wait for Disconnected, and the front library's log lines reaching the core's OEM log.

#include "TolvanBundleFixture.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

class TolvanStartUp : public TolvanBundleTest {};

TEST_F(TolvanStartUp, DescribesItselfAsTheTolvanPlugin) {
    Prepare(FrontLibrary::None);
    char* text = nullptr;
    ASSERT_EQ(m_Bundle->GetPluginDescription(&text), 1);
    const std::string xml = m_Bundle->Take(text);
    const std::pair<const char*, const char*> values[] = {
        {"OEM", "Tolvan"},
        {"OriginalAuthor", "Quandor"},
        {"CurrentAuthor", "Quandor"},
        {"Version", "2.5.4.1"},
        {"ReleaseDate", "2019.09.23"},
        {"Comments", ""},
        {"SupportedDevices", "Q:Mark, wQ:Mark, Scryon X, My Scryon X, Brevant, Scryon Halvo"},
        {"MaxConcurrentDevices", "1"},
    };
    for (const auto& [name, text2] : values)
        EXPECT_EQ(Value(xml, std::string("/PellixScannerPlugin/Description/") + name), text2) << name;
    EXPECT_FALSE(Value(xml, "/PellixScannerPlugin/Description/SupportContact").empty());
    ExpectGolden(xml, "PluginDescription.xml");
    char* version = nullptr;
    ASSERT_EQ(m_Bundle->GetAPIVersion(&version), 1);
    EXPECT_EQ(m_Bundle->Take(version).rfind("4.0.1 - ", 0), 0u);
}

TEST_F(TolvanStartUp, WithoutItsFrontLibraryItReportsHadErrorsNoDeviceAndAsksToBeDisconnected) {
    Prepare(FrontLibrary::None);
    const LogMark mark = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Host.Count("PluginInitializationComplete"), 1u);
    EXPECT_EQ(m_Host.Calls("PluginInitializationComplete")[0].first, 1) << "had errors";
    EXPECT_TRUE(mark.Has("Warning: failed to load drivers from " + Program().string()));
    // A new object is starting up already.
    EXPECT_TRUE(mark.Has("ERROR: Pellix State is already TransportStartingUp ignoring call"));
    EXPECT_FALSE(mark.Has("The Pellix State has been updated to TransportStartingUp"));
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 0);
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    EXPECT_EQ(m_Host.Count("InitializingDevices"), 1u);
    EXPECT_TRUE(WaitForLog(mark, "ERROR: Initialization Failed"));
    Finish();
    EXPECT_TRUE(mark.Has("No window intialized, Line 3"));
    EXPECT_EQ(ThreadCount(), m_Threads) << "no thread left";
}

struct ChoiceCase {
    const char* name;
    const char* preferred; // null: no options file
    std::vector<std::tuple<const char*, int32_t, bool>> devices;
    const char* started; // null: none
};
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class DeviceChoice : public TolvanBundleTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DeviceChoice, StartsThePreferredConnectedDeviceElseTheFirstConnected) {
    const ChoiceCase& c = GetParam();
    Prepare(FrontLibrary::Full,
            c.preferred ? std::string("[Other]\nPreferredScannerModel=") + c.preferred + "\n" : std::string());
    for (const auto& [serial, type, connected] : c.devices)
        m_Control.AddListEntry(serial, type, connected);
    const LogMark mark = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    if (c.started == nullptr) {
        ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
        EXPECT_TRUE(WaitForLog(mark, "ERROR: Device is not connected."));
        EXPECT_EQ(m_Control.CallCount("StartUp"), 0);
        EXPECT_EQ(m_Control.CallCount("SkApiGetDeviceList"), c.devices.empty() ? 5 : 1)
            << "five queries for an empty list";
        return;
    }
    ASSERT_TRUE(m_Host.WaitForCount("DevicesInitialized", 1));
    EXPECT_NE(m_Control.CallText().find(std::string("StartUp(") + c.started + ","), std::string::npos)
        << m_Control.CallText();
    EXPECT_NE(m_Control.CallText().find(std::string("SkApiSelectDevice(") + c.started + ","), std::string::npos);
    ASSERT_EQ(m_Host.Count("DeviceConnected"), 1u);
    EXPECT_EQ(m_Host.Calls("DeviceConnected")[0].deviceId, c.started);
    for (size_t i = 0; i < c.devices.size(); ++i) {
        if (!std::get<2>(c.devices[i])) {
            EXPECT_TRUE(mark.Has("Device " + std::to_string(i) + " Is not Connected")) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceChoice,
    ::testing::Values(
        ChoiceCase{"QmarkPreferredInUpperCase", "Q:MARK", {{"SX00000001", 0, true}, {"QM00000002", 2, true}}, "QM00000002"},
        ChoiceCase{"QmarkPreferredButOnlyScryonXConnected", "q:mark", {{"SX00000001", 0, true}}, "SX00000001"},
        ChoiceCase{"AnUnconnectedEntryDoesNotEndTheSearch",
                   "q:mark",
                   {{"SX00000001", 0, true}, {"QM00000009", 2, false}, {"QM00000002", 2, true}},
                   "QM00000002"},
        ChoiceCase{"DefaultPrefersScryonX", nullptr, {{"QM00000002", 2, true}, {"SX00000001", 0, true}}, "SX00000001"},
        ChoiceCase{"WqmarkBeforeQmark", "wq:mark", {{"QM00000002", 2, true}, {"WQ00000003", 3, true}}, "WQ00000003"},
        ChoiceCase{"Brevant", "brevant", {{"SX00000001", 0, true}, {"BR00000004", 4, true}}, "BR00000004"},
        ChoiceCase{"UnknownTextPrefersScryonX", "scanner", {{"QM00000002", 2, true}, {"SX00000001", 0, true}}, "SX00000001"},
        ChoiceCase{"HalvoIsNeverPreferredButUsedWhenFirst", "SX", {{"HV00000006", 6, true}}, "HV00000006"},
        ChoiceCase{"NoneConnected", "SX", {{"SX00000001", 0, false}}, nullptr},
        ChoiceCase{"EmptyList", "SX", {}, nullptr}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

class ListAttempts : public TolvanBundleTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ListAttempts, TheDeviceListIsAskedAtLeastFiveTimesAndAsOftenAsTheOptionsSayAbove) {
    const auto [attempts, queries] = GetParam();
    Prepare(FrontLibrary::Full, "[Other]\nGetDeviceListRetryAttempts=" + std::to_string(attempts) + "\n");
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    EXPECT_EQ(m_Control.CallCount("SkApiGetDeviceList"), queries);
}

INSTANTIATE_TEST_SUITE_P(Table, ListAttempts,
                         ::testing::Values(std::pair<int, int>{2, 5}, std::pair<int, int>{5, 5},
                                           std::pair<int, int>{7, 7}));

TEST_F(TolvanStartUp, ADeviceThatAppearsLateIsStillFoundWithinTheAttempts) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.HideDevicesFor(3);
    StartToConnected();
    EXPECT_EQ(m_Control.CallCount("SkApiGetDeviceList"), 4);
}

TEST_F(TolvanStartUp, TheConnectedMessageMakesTheDeviceConnectedAndInitialized) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetText("firmware", "FW 7.7");
    const LogMark mark = Mark();
    StartToConnected();
    const std::vector<HostCall> calls = m_Host.Calls();
    std::vector<std::string> names;
    for (const HostCall& call : calls) {
        if (call.name != "GetDriverOptionsFileName" && call.name != "SendOEMLoggingMessage")
            names.push_back(call.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PluginInitializationComplete", "InitializingDevices",
                                               "DeviceConnected", "DevicesInitialized"}));
    EXPECT_EQ(m_Host.Calls("PluginInitializationComplete")[0].first, 0);
    EXPECT_TRUE(mark.Has("Received Connected Message in less than 10 seconds"));
    EXPECT_TRUE(mark.Has("GetFwVersion(Value=FW 7.7)"));
    EXPECT_TRUE(mark.Has("GetSerialNumber(DeviceID=1) = SX00000001"));
    EXPECT_TRUE(mark.Has("The Pellix State has been updated to TransportChangeOptions"));
    EXPECT_TRUE(mark.Has("Changing device(SX00000001) state from DeviceState_Disconnected to DeviceState_Connected"));
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 1);
}

TEST_F(TolvanStartUp, AConnectedThatComesBeforeStartUpReturnsStillNamesTheDevice) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetConnectMode(3);
    m_Control.SetFeature(0, 1);
    StartToConnected();
    ASSERT_EQ(m_Host.Count("DeviceConnected"), 1u);
    EXPECT_EQ(m_Host.Calls("DeviceConnected")[0].deviceId, "SX00000001");
    EXPECT_EQ(Value(DeviceConfiguration("SX00000001"), "/DeviceConfiguration/General/Model"), "Scryon X");
}

TEST_F(TolvanStartUp, AFailedStartUpLogsTheDeviceErrorAndAsksToBeDisconnected) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetResult("StartUp", 293);
    const LogMark mark = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    EXPECT_TRUE(mark.Has("DEVICE_ERR_SORTER_ERROR_PENDING"));
    EXPECT_TRUE(mark.Has("ERROR: failed to startup device"));
    EXPECT_EQ(m_Host.Count("DeviceConnected"), 0u);
}

TEST_F(TolvanStartUp, ADeviceThatNeverConnectsIsGivenUpAtTheBoundThenShutDownWithinTheDisconnectedWait) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "100", 1);
    Prepare(FrontLibrary::Full, "[Other]\nConnectedWaitSeconds=30\n");
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetConnectMode(1);
    const LogMark mark = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    EXPECT_TRUE(mark.Has("ERROR: Did not receive Sorter Connected within 30 seconds."));
    EXPECT_EQ(mark.Count("m_futureWaitForSorterConnected.wait_for"), 3u) << "three periods of ten seconds";
    Finish();
    // No message came from the device: the shut-down waits for Disconnected, which the device sends.
    EXPECT_TRUE(mark.Has("Waiting up to 8 seconds for Sorter Disconnected"));
    EXPECT_TRUE(mark.Has("m_promiseWaitForSorterDisconnected.set_value"));
    EXPECT_TRUE(mark.Has("Ignoring message from Native API because Pellix is ShutDown or ShuttingDown"));
    EXPECT_EQ(m_Host.Count("SendPassThroughMessage"), 0u) << "the Disconnected is dropped";
    EXPECT_EQ(m_Control.CallCount("ShutDown"), 1);
    m_Control.Detach();
    EXPECT_EQ(ThreadCount(), m_Threads) << "no thread left";
}

TEST_F(TolvanStartUp, TheShutDownWaitsForDisconnectedEightSecondsAtMost) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "40", 1);
    Prepare(FrontLibrary::Full, "[Other]\nConnectedWaitSeconds=10\n");
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetConnectMode(1);
    m_Control.SetDisconnectOnShutDown(0);
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    const LogMark mark = Mark();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 8000ms / 40) << "the whole wait, the device never answers";
    EXPECT_TRUE(mark.Has("m_futureWaitForSorterDisconnected.wait_for"));
    EXPECT_TRUE(mark.Has("m_futureWaitForSorterDisconnected.done"));
    EXPECT_FALSE(mark.Has("m_promiseWaitForSorterDisconnected.set_value"));
}

TEST_F(TolvanStartUp, ADisconnectedWhileStartingUpEndsTheStartUpAfterSixPeriodsNotBefore) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "100", 1);
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetConnectMode(2);
    const LogMark mark = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1));
    EXPECT_TRUE(mark.Has("Received Disconnected Message from Scanner while StartingUp. Potentially Firmware."));
    EXPECT_TRUE(mark.Has("ERROR: Received Disconnected While Starting Up and Did not received Connected in expected time."));
    EXPECT_EQ(mark.Count("m_futureWaitForSorterConnected.wait_for"), 6u);
    EXPECT_EQ(m_Host.Count("DeviceConnected"), 0u);
}

// Calls of the core that come while the plug-in shuts down (they began before the core closed its
// entries) post work for the message thread: none of it runs on a plug-in that is going.
TEST_F(TolvanStartUp, WorkPostedByCallsDuringTheShutDownIsNotDoneAndStartsNoThread) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    ASSERT_EQ(m_Bundle->ShutdownPlugin(), 1);
    const LogMark mark = Mark();
    EXPECT_EQ(m_Bundle->StartFeeding("SX00000001", 0, 0), 1);
    EXPECT_EQ(m_Bundle->ExceptionProcessed("SX00000001"), 1);
    EXPECT_EQ(m_Bundle->InitializeDevices(), 1);
    m_Host.Drain();
    for (const char* id : {"3033", "3028"})
        EXPECT_TRUE(WaitForLog(mark, std::string("Warning: message ") + id +
                                         " arrived while the plug-in shuts down; it is not handled.",
                               1, 5000ms))
            << id;
    EXPECT_EQ(mark.With("-> PluginMain::OnStartFeeding"), "");
    EXPECT_EQ(mark.With("-> PluginMain::DoInitializeDevices"), "");
    EXPECT_EQ(m_Host.Count("RequestPluginDisconnect"), 0u);
    m_Finished = true;
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    m_Host.Drain();
    m_Bundle->Unload();
    m_Control.Detach();
    EXPECT_EQ(ThreadCount(), m_Threads) << "no thread left";
}

TEST_F(TolvanStartUp, AShutDownEndsAStartUpStillWaitingForConnected) {
    Prepare(); // real timings: the Connected wait would last five minutes
    m_Control.AddListEntry("SX00000001", 0);
    m_Control.SetConnectMode(1);
    const LogMark mark = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(WaitForLog(mark, "Waiting for Sorter Connected."));
    Finish();
    EXPECT_TRUE(mark.Has("ERROR: The plug-in shut down before the Sorter Connected message arrived."));
    EXPECT_EQ(m_Host.Count("RequestPluginDisconnect"), 0u);
    EXPECT_EQ(m_Control.CallCount("ShutDown"), 1);
    EXPECT_TRUE(mark.Has("m_promiseWaitForSorterDisconnected.set_value"));
}

TEST_F(TolvanStartUp, AfterNormalOperationTheShutDownDoesNotWaitAndTheLogCallbackGoesBeforeTheLibrary) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    const LogMark mark = Mark();
    Finish();
    EXPECT_FALSE(mark.Has("Waiting up to 8 seconds for Sorter Disconnected"));
    EXPECT_TRUE(mark.Has("TolvanAPI::SKAPI_GetDeviceState(1pdwDeviceState1)"));
    EXPECT_TRUE(mark.Has("ShuttingDown Thread(SX00000001)."));
    EXPECT_TRUE(mark.Has("Signal Thread To Continue for Tolvan thread if blocked"));
    EXPECT_TRUE(mark.Has("The Pellix State has been updated to TransportShuttingDown"));
    const std::string calls = m_Control.CallText();
    const size_t shutDown = calls.find("ShutDown(1)");
    const size_t callbackOff = calls.rfind("SkApiSetLogCallback(null)");
    ASSERT_NE(shutDown, std::string::npos) << calls;
    ASSERT_NE(callbackOff, std::string::npos) << calls;
    EXPECT_LT(shutDown, callbackOff);
    m_Control.Detach();
    EXPECT_EQ(ThreadCount(), m_Threads);
}

// The core shuts the plug-in down while a call it made earlier is still inside the front library:
// the receiver and the binding go only after that call has left.
TEST_F(TolvanStartUp, AShutDownOverlappingACallOfTheCoreEndsTheBindingOnlyAfterTheCallLeft) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    m_Control.Hold("GetHistoricalCounter", 1);
    std::thread call([this] {
        m_Bundle->ReceivePassThroughMessage("SX00000001", "<PassThroughCall><Method>GetHistoricalCounter</Method>"
                                                          "<NumberOfArgs>1</NumberOfArgs><Arg1>3</Arg1></PassThroughCall>");
    });
    ASSERT_EQ(m_Control.WaitHeld(1, 10000), 1);
    const LogMark mark = Mark();
    std::thread shutdown([this] { EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1); });
    const bool waited = WaitForLog(mark, "Waiting for 1 call(s) of the core to leave the plug-in.", 1, 5000ms);
    m_Control.Hold("GetHistoricalCounter", 0);
    call.join();
    shutdown.join();
    EXPECT_TRUE(waited);
    const std::vector<std::string> lines = mark.TextsSince();
    auto find = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    const auto left = find("<- TolvanAPI::SKAPI_GetHistoricalCounter");
    const auto unbound = find("-> TolvanAPI::SKAPI_SkApiSetLogCallback");
    const auto ended = find("<- PluginMain::ShutdownPlugin");
    ASSERT_NE(left, lines.end());
    ASSERT_NE(unbound, lines.end());
    ASSERT_NE(ended, lines.end());
    EXPECT_LT(left, unbound) << "the binding ended under the call";
    EXPECT_LT(left, ended);
    ASSERT_EQ(m_Host.Count("SendPassThroughMessage"), 1u);
    EXPECT_EQ(Value(m_Host.Calls("SendPassThroughMessage")[0].xml, "/PassThroughReturn/Return"), "0");
    m_Finished = true;
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    m_Host.Drain();
    EXPECT_EQ(m_Control.WaitIdle(10000), 1);
    m_Bundle->Unload();
}

// A shut-down that a call of the core outlasts leaves the receiver and the binding in place; the
// next start-up must not go on with that receiver, which holds no message any more and still points
// at the binding the start-up replaces.
TEST_F(TolvanStartUp, AStartUpAfterAShutDownThatACallOfTheCoreOutlastedGetsAReceiverOfItsOwn) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "50", 1);
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    m_Control.Hold("GetHistoricalCounter", 1);
    std::thread call([this] {
        m_Bundle->ReceivePassThroughMessage("SX00000001", "<PassThroughCall><Method>GetHistoricalCounter</Method>"
                                                          "<NumberOfArgs>1</NumberOfArgs><Arg1>3</Arg1></PassThroughCall>");
    });
    ASSERT_EQ(m_Control.WaitHeld(1, 10000), 1);
    const LogMark mark = Mark();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_TRUE(mark.Has("ERROR: a call of the core did not leave the plug-in; its receiver and binding are left in place."))
        << mark.With("ERROR");
    m_Control.Hold("GetHistoricalCounter", 0);
    call.join();
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);

    const LogMark again = Mark();
    ASSERT_TRUE(Initialize());
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(m_Host.WaitForCount("DevicesInitialized", 2)) << again.With("ERROR");
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    EXPECT_EQ(again.Count("Thread Window Created Successfully"), 1u);
    // The code line holds the front library's thread until the plug-in has read it.
    const LogMark held = Mark();
    m_Control.Inject(WMPAR_SORTER_MICR_AVAILABLE, 5);
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    EXPECT_EQ(held.Count("m_TolvanApiMessageProcessedFuture.wait"), 1u) << held.With("OnTolvanApiMsg");
    Finish();
}

// A device message whose callback is stuck in the front library when the plug-in shuts down: the
// front library is not unloaded under it, and the binding the callback uses stays whole.
TEST_F(TolvanStartUp, AShutDownWhileAMessageIsStuckInTheFrontLibraryKeepsTheLibraryUntilTheMessageLeft) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "50", 1);
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    // The engine gives up on its user thread at shut-down: ShutDown returns with the thread inside.
    m_Control.SetResult("ShutDown", 0);
    m_Control.Hold("GetDeviceStateString", 1);
    const int entered = m_Control.Entered();
    m_Control.Inject(WMPAR_STANDBY, 0);
    ASSERT_EQ(m_Control.WaitHeld(1, 10000), 1);
    const int unbindings = m_Control.CallCount("SkApiSetLogCallback");
    const LogMark mark = Mark();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_TRUE(mark.Has("ERROR: the front library's callback did not return; its receiver is left in place."))
        << mark.With("ERROR");
    EXPECT_EQ(m_Control.CallCount("SkApiSetLogCallback"), unbindings) << "the binding ended under the message";
    const LogMark after = Mark();
    m_Control.Hold("GetDeviceStateString", 0);
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    EXPECT_EQ(m_Control.Returned(), entered + 1);
    EXPECT_FALSE(after.Has("function is null.")) << after.With("");
    EXPECT_NE(after.With("<- MsxMsgRcvThreadWindow::MacMessageCallback(0, SX00000001, 10, "), "")
        << "the message left the plug-in";
    m_Finished = true;
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    EXPECT_EQ(m_Control.CallCount("SkApiSetLogCallback"), unbindings + 1) << "the binding ends with the plug-in";
    m_Host.Drain();
    m_Bundle->Unload();
}

TEST_F(TolvanStartUp, ADisconnectionAfterConnectingIsReportedWithTheDeviceErrorAndReleasesTheEngine) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    m_Control.SetValue("GetDeviceError", (5u << 16) | 291u);
    // The core hears of the device from inside the Connected callback, which may not have returned yet.
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    const int returned = m_Control.Returned();
    m_Control.Inject(1, 0);
    ASSERT_TRUE(m_Host.WaitForCount("SendPassThroughMessage", 1));
    const HostCall event = m_Host.Calls("SendPassThroughMessage")[0];
    EXPECT_EQ(event.deviceId, "SX00000001");
    EXPECT_EQ(Value(event.xml, "/PassThroughEvent/EventName"), "SORTER_DISCONNECTED");
    EXPECT_EQ(Value(event.xml, "/PassThroughEvent/Arguments"), "5 291");
    ASSERT_EQ(m_Control.WaitIdle(10000), 1) << "the engine thread is released";
    EXPECT_EQ(m_Control.Returned(), returned + 1);
    EXPECT_TRUE(HasRecord("Signal Thread To Continue for WMPAR_SORTER_DISCONNECTED"));
    EXPECT_TRUE(HasRecord("GetDeviceError(XptID: 1) = 327971"));
}

TEST_F(TolvanStartUp, MessagesForDocumentsNotInTheTrackReleaseTheEngineAndGiveTheirRecordsBack) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    // Steps that the plug-in answers itself; the held ones wait for the core's answer.
    for (int id : {3, 5, 7, 8, 9, 13}) {
        SCOPED_TRACE(id);
        m_Control.Inject(id, 40);
        ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    }
    int handedOut = 0, freed = 0, bad = 0;
    m_Control.FreeStats(&handedOut, &freed, &bad);
    EXPECT_EQ(handedOut, 3);
    EXPECT_EQ(freed, 3) << "each record exactly once";
    EXPECT_EQ(bad, 0);
}

TEST_F(TolvanStartUp, TheFrontLibrarysLogLinesReachTheCoresOemLogCutAtTheirLength) {
    Prepare();
    m_Control.AddListEntry("SX00000001", 0);
    StartToConnected();
    const std::string text(1500, 'L');
    m_Control.Log(text.data(), text.size(), 0); // not terminated
    m_Control.Log("short line", 10, 1);
    // The double also logs each call it receives; only these two lines are looked for.
    auto has = [](const std::vector<HostCall>& calls, const std::string& line) {
        return std::any_of(calls.begin(), calls.end(), [&](const HostCall& c) {
            return c.name == "SendOEMLoggingMessage" && c.xml == line;
        });
    };
    EXPECT_TRUE(m_Host.WaitFor([&](const std::vector<HostCall>& calls) {
        return has(calls, std::string(1023, 'L')) && has(calls, "short line");
    }));
}

TEST_F(TolvanStartUp, UnterminatedTextsOfTheFrontLibraryAreReadWithinTheirBuffers) {
    Prepare();
    m_Control.AddListEntry("SX-ELEVEN!!", 0); // eleven characters, no terminating NUL
    m_Control.SetUnterminatedTexts(1);
    m_Control.SetText("firmware", "FW");
    const LogMark mark = Mark();
    StartToConnected();
    EXPECT_EQ(m_Host.Calls("DeviceConnected")[0].deviceId, "SX-ELEVEN!!");
    bool firmware = false;
    for (const std::string& line : mark.TextsSince()) {
        if (line.rfind("GetFwVersion(Value=", 0) == 0)
            firmware = line.size() == std::string("GetFwVersion(Value=").size() + 250 + 1;
    }
    EXPECT_TRUE(firmware) << mark.With("GetFwVersion(Value=");
    const std::string xml = DeviceConfiguration("SX-ELEVEN!!");
    EXPECT_EQ(Value(xml, "/DeviceConfiguration/General/FirmwareVersion").size(), 250u);
    EXPECT_EQ(Value(xml, "/DeviceConfiguration/General/NativeAPIVersion").size(), 249u);
}

} // namespace
} // namespace pellix::test::tolvan
