// Cleaning runs through a real libPellix.so and the scripted plug-in: the device maker's run in its
// synchronous and asynchronous forms, with the plug-in refusing, finishing early or being
// cancelled, and the core's own run, during which the plug-in talks to the cleaning state machine.

#include "Installation.h"

#include "IniFile/IniFile.h"
#include "OwnProcess.h"
#include "RingReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

using namespace pellix::test;

namespace {

std::string Configuration(const std::string& general) {
    return "[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Make>Scripted</Make><Model>Test</Model>"
           "<SerialNumber>0001</SerialNumber><MainHopperPresent>true</MainHopperPresent>" +
           general + "</General></DeviceConfiguration>\n";
}

class Cleaning : public Installation {
protected:
    // The states the transport moved to after the last ChangeOptions before `from` events.
    std::vector<long> StatesSince(size_t from) const {
        std::vector<long> states;
        std::vector<AppEventRecord> events = Events();
        for (size_t i = from; i < events.size(); ++i) {
            if (events[i].id == EvNewState)
                states.push_back(static_cast<long>(events[i].param >> 32));
        }
        return states;
    }
    bool LogHas(const std::string& part) const { return RingReader(m_RingName).HasLine(part); }
    // Events may be delivered by another thread after the call that caused them: the states
    // since `from` once they are the expected ones, or after 5 s.
    std::vector<long> AwaitStates(size_t from, const std::vector<long>& expected) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (StatesSince(from) != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return StatesSince(from);
    }
};

// ---------------------------------------------------------------------------------------------
// The device maker's run

struct OemCase {
    const char* name;
    const char* general;  // device configuration switches
    const char* scenario; // answers and reactions of the plug-in
    long result;          // of Pellix_StartCleaningMode
    std::vector<long> states;
    bool startCalled;
    bool pluginFinishes;
};
void PrintTo(const OemCase& c, std::ostream* out) { *out << c.name; }

class OemCleaning : public Cleaning, public ::testing::WithParamInterface<OemCase> {};

TEST_P(OemCleaning, RunsAndEndsInChangeOptions) {
    const OemCase& c = GetParam();
    AddPlugin("Test_Scanner", Configuration(c.general) + c.scenario);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    size_t from = Events().size();
    EXPECT_EQ(api.StartCleaningMode(2), c.result);
    if (c.pluginFinishes) {
        ASSERT_TRUE(WaitForRecord("host", "OemCleaningModeFinished"));
    }
    EXPECT_TRUE(WaitForState(2));
    EXPECT_EQ(AwaitStates(from, c.states), c.states);
    EXPECT_EQ(Calls("StartOEMCleaningMode").size(), c.startCalled ? 1u : 0u);
}

const char* const Supported = "<OemCleaningModeSupported>true</OemCleaningModeSupported>";
const char* const SupportedAsynchronous =
    "<OemCleaningModeSupported>true</OemCleaningModeSupported><OemCleaningAsynchronous>TRUE</OemCleaningAsynchronous>";

const OemCase OemCases[] = {
    {"SynchronousCleaningFirstThenThePlugin", Supported,
     "[On StartOEMCleaningMode]\nStep=Sleep|100\nStep=OemCleaningModeFinished|${arg1}|1\n", 0, {9, 8, 2}, true, true},
    {"AsynchronousCleaningOnceThePluginStarted", SupportedAsynchronous,
     "[On StartOEMCleaningMode]\nStep=Sleep|100\nStep=OemCleaningModeFinished|${arg1}|0\n", 0, {9, 8, 2}, true, true},
    {"AsynchronousFinishedWhileStarting", SupportedAsynchronous,
     "[On StartOEMCleaningMode]\nThread=inline\nStep=OemCleaningModeFinished|${arg1}|1\n", 0, {9, 2}, true, true},
    {"AsynchronousStartRefusedFails", SupportedAsynchronous, "[Answers]\nStartOEMCleaningMode=0\n[On StartOEMCleaningMode]\n",
     2, {9, 2}, true, false},
    {"NotValidatedIsBackInChangeOptions", Supported, "[Answers]\nValidateCleaningMode=0\n", 0, {9, 2}, false, false},
    {"NotSupportedIsRefused", "", "", 2, {}, false, false},
};
INSTANTIATE_TEST_SUITE_P(Runs, OemCleaning, ::testing::ValuesIn(OemCases),
                         [](const ::testing::TestParamInfo<OemCase>& info) { return info.param.name; });

TEST_F(Cleaning, RefusedAsynchronousStartSaysWhy) {
    AddPlugin("Test_Scanner", Configuration(SupportedAsynchronous) + "[Answers]\nStartOEMCleaningMode=0\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    EXPECT_EQ(api.StartCleaningMode(2), 2);
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(LogHas("The plug-in did not start its cleaning mode. Returning to Change Options state"));
}

// A plug-in that refuses cleaning reports why as an exception, which the core may take in before
// the refused start has left StartingCleaning: the exception then ends in ChangeOptions, and the
// transport shuts down.
TEST_F(Cleaning, AnExceptionOfARefusedStartEndsInChangeOptions) {
    AddPlugin("Test_Scanner",
              Configuration(Supported) +
                  "[Answers]\nValidateCleaningMode=0\n"
                  "[On ValidateCleaningMode]\nThread=inline\n"
                  "Step=StartedExceptionHandling|${device}|<Exception><Description>Cover closed</Description>"
                  "<Type#>32</Type#><Device#>1</Device#><OEM_Error><Number>-647</Number><Name>Closed</Name>"
                  "</OEM_Error><Severity>1</Severity></Exception>\n"
                  // The core is handling the exception before the plug-in answers.
                  "Step=Wait|ExceptionProcessing\n"
                  "[On ExceptionProcessed]\nStep=EndedExceptionHandling|${device}\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    const size_t from = Events().size();
    EXPECT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForEventCount(EvExceptionComplete, 1)) << "state " << State();
    EXPECT_TRUE(WaitForState(2));
    // Mostly the start leaves while the exception lasts; when the exception ends first, the start
    // leaves StartingCleaning after it.
    const std::vector<long> states = AwaitStates(from, {9, 6, 2});
    EXPECT_TRUE(states == (std::vector<long>{9, 6, 2}) || states == (std::vector<long>{9, 6, 9, 2}))
        << ::testing::PrintToString(states);
    EXPECT_EQ(api.ShutDown(), 0);
    EXPECT_TRUE(WaitForState(0));
}

// A device maker's run that the plug-in ends while the core handles an exception it raised during
// the run: the end is taken, and the exception, once complete, returns to ChangeOptions rather than
// to a Cleaning that nothing would end any more.
TEST_F(Cleaning, AnEndReportedDuringAnExceptionOfTheRunEndsItWhenTheExceptionIsComplete) {
    AddPlugin("Test_Scanner",
              Configuration(Supported) +
                  "[On StartOEMCleaningMode]\n"
                  "Step=StartedExceptionHandling|${arg1}|<Exception><Description>Cover open</Description>"
                  "<Instructions>Close the cover</Instructions><Type#>24</Type#><Device#>1</Device#>"
                  "<Severity>1</Severity></Exception>\n"
                  "Step=Wait|ExceptionProcessing\nStep=OemCleaningModeFinished|${arg1}|0\n"
                  "[On ExceptionProcessed]\nStep=EndedExceptionHandling|${device}\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    const size_t from = Events().size();
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForRecord("host", "OemCleaningModeFinished"));
    ASSERT_TRUE(WaitForEventCount(EvExceptionComplete, 1)) << "state " << State();
    EXPECT_TRUE(WaitForState(2)) << "state " << State();
    EXPECT_EQ(AwaitStates(from, {9, 8, 6, 2}), (std::vector<long>{9, 8, 6, 2}));
    std::vector<ScriptedLine> finished = Record("host", "OemCleaningModeFinished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].fields.back(), "=1");
    EXPECT_EQ(api.ShutDown(), 0);
    EXPECT_TRUE(WaitForState(0));
}

// The core's exception handling after a cleaning run: the run reads the switch from the options
// file again, and a switch the application turned off stays off.
struct HandlingCase {
    const char* name;
    const char* applicationCall; // pass-through call before the run, if any
    bool switchedOffInTheFile;   // Enabled=false written into the file after start-up
    bool handledByTheCore;       // the core takes the plug-in through ExceptionProcessing
};
void PrintTo(const HandlingCase& c, std::ostream* out) { *out << c.name; }

class HandlingAfterCleaning : public Cleaning, public ::testing::WithParamInterface<HandlingCase> {};

TEST_P(HandlingAfterCleaning, FollowsTheFileUnlessTheApplicationSwitchedItOff) {
    const HandlingCase& c = GetParam();
    AddPlugin("Test_Scanner",
              Configuration(Supported) +
                  "[On ReceivePassThroughMessage PassThroughCall]\n"
                  "Step=StartedExceptionHandling|${device}|<Exception><Description>Jam</Description>"
                  "<Instructions>Open the cover</Instructions><Type#>1</Type#><Device#>1</Device#>"
                  "<Severity>1</Severity></Exception>\n"
                  "[On ExceptionProcessed]\nStep=EndedExceptionHandling|${device}\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    if (*c.applicationCall != '\0') {
        ASSERT_EQ(Call(c.applicationCall), "OK");
    }
    if (c.switchedOffInTheFile) {
        const std::filesystem::path file = home() / ".Quandor/Pellix/Scanner_Plug-ins/Test_Scanner/GenericOptions.ini";
        ASSERT_TRUE(std::filesystem::is_regular_file(file));
        ASSERT_TRUE(QDR::IniFile::IniFile(file.string()).SetBool("ExceptionHandling", "Enabled", false));
    }
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForState(2));

    Call("Jam");
    ASSERT_TRUE(WaitForEventCount(EvExceptionComplete, 1)) << "state " << State();
    EXPECT_TRUE(WaitForState(2));
    EXPECT_EQ(Calls("ExceptionProcessing").size(), c.handledByTheCore ? 1u : 0u);
}

const HandlingCase HandlingCases[] = {
    {"OnAsTheFileSays", "", false, true},
    {"OffOnceTheFileSaysSo", "", true, false},
    {"OffAsTheApplicationSwitchedIt", "EnablePellixExceptionHandling(false)", false, false},
    {"OnAgainOnceTheApplicationSwitchedItOn", "EnablePellixExceptionHandling(true)", false, true},
};
INSTANTIATE_TEST_SUITE_P(Switch, HandlingAfterCleaning, ::testing::ValuesIn(HandlingCases),
                         [](const ::testing::TestParamInfo<HandlingCase>& info) { return info.param.name; });

struct CancelCase {
    const char* name;
    const char* cancelAnswer;
    long result;
};
void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelOem : public Cleaning, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelOem, AsksThePluginAndAnswersWhatItSays) {
    AddPlugin("Test_Scanner",
              Configuration(std::string(Supported) + "<CancelOemCleaningModeSupported>true</CancelOemCleaningModeSupported>") +
                  "[On StartOEMCleaningMode]\n[Answers]\nCancelOEMCleaningMode=" + GetParam().cancelAnswer +
                  "\n[On CancelOEMCleaningMode]\nStep=OemCleaningModeFinished|${arg1}|0\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForState(8));
    EXPECT_EQ(api.CancelCleaningMode(), GetParam().result);
    EXPECT_EQ(Calls("CancelOEMCleaningMode").size(), 1u);
    // A failed cancel finishes anyway here, since the plug-in reports the end of its run.
    EXPECT_TRUE(WaitForState(2));
}

const CancelCase CancelCases[] = {{"Accepted", "1", 0}, {"RefusedByThePlugin", "0", 2}};

// The end of the run comes on the plug-in's own thread, which then delivers the ChangeOptions
// events; the application shuts down from their handler. The shut-down unloads the plug-in, which
// waits for that very thread: the thread must not wait for the shut-down in turn.
TEST_F(Cleaning, ShutDownAskedOnThePluginsThreadUnloadsThePlugin) {
    AddPlugin("Test_Scanner",
              Configuration(std::string(Supported) + "<CancelOemCleaningModeSupported>true</CancelOemCleaningModeSupported>") +
                  "[On StartOEMCleaningMode]\n[Answers]\nCancelOEMCleaningMode=1\n"
                  "[On CancelOEMCleaningMode]\nStep=OemCleaningModeFinished|${arg1}|0\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForState(8));
    std::atomic<long> answer{-1};
    std::atomic<bool> onCallingThread{true};
    const std::thread::id application = std::this_thread::get_id();
    OnEvent([&](long id, unsigned long param) {
        if (id == EvNewState && (param >> 32) == 2 && answer.load() == -1) {
            onCallingThread = std::this_thread::get_id() == application;
            answer = api.ShutDown();
        }
    });
    EXPECT_EQ(api.CancelCleaningMode(), 0);
    EXPECT_TRUE(WaitForState(0, std::chrono::seconds(20))) << "state " << State();
    OnEvent(nullptr);
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(Calls("ShutdownPlugin").size(), 1u);
    EXPECT_FALSE(onCallingThread) << "the plug-in's thread delivers the events";
}

// The plug-in's thread delivers the ChangeOptions events at the end of the run while the
// application asks for the shut-down on its own thread: the ShuttingDown event comes up on the
// plug-in's thread, inside its callback, and is handed to the driver's thread. A plug-in whose
// ShutdownDevices does not return holds it there: ShutDown answers its failure within the reply
// bound all the same, and the shut-down ends once the plug-in returns.
TEST_F(Cleaning, AShutDownHandedToTheDriversThreadThatThePluginHoldsAnswersWithinTheReplyBound) {
    const std::filesystem::path gate = home() / "ShutdownDevices.gate";
    AddPlugin("Test_Scanner",
              Configuration(std::string(Supported) + "<CancelOemCleaningModeSupported>true</CancelOemCleaningModeSupported>") +
                  "[On StartOEMCleaningMode]\n[Answers]\nCancelOEMCleaningMode=1\n"
                  "[On CancelOEMCleaningMode]\nStep=OemCleaningModeFinished|${arg1}|0\n"
                  "[On ShutdownDevices]\nThread=inline\nStep=Gate|" + gate.string() + "\n");
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForState(8));
    // ShutDown's wait for the plug-in's thread to deliver the ShuttingDown event is bounded too.
    setenv("PELLIX_EVENT_DELIVERY_WAIT_MS", "300", 1);

    std::mutex mutex;
    std::condition_variable changed;
    bool inHandler = false;
    long answer = -1;
    // The plug-in's thread stays in the ChangeOptions handler until the shut-down has been asked.
    OnEvent([&](long id, unsigned long param) {
        if (id != EvNewState || (param >> 32) != 2)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            inHandler = true;
        }
        changed.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (State() != 7 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::thread application([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return inHandler; });
        }
        const long result = api.ShutDown();
        std::lock_guard<std::mutex> lock(mutex);
        answer = result;
        changed.notify_all();
    });
    EXPECT_EQ(api.CancelCleaningMode(), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return answer != -1; }))
            << "ShutDown still waits for the plug-in";
        EXPECT_EQ(answer, 2);
    }
    EXPECT_EQ(State(), 7) << "the plug-in is still in ShutdownDevices";
    EXPECT_TRUE(LogHas("did not end within 300 ms."));

    WriteFile(gate, "");
    application.join();
    unsetenv("PELLIX_EVENT_DELIVERY_WAIT_MS");
    EXPECT_TRUE(WaitForState(0, std::chrono::seconds(20))) << "state " << State();
    OnEvent(nullptr);
    EXPECT_EQ(Calls("ShutdownPlugin").size(), 1u);
}

// The same shut-down while the application's cancel call is still inside the plug-in: the plug-in
// hands the end of the run to a thread of its own, which delivers the events, and holds the call
// a while after that thread has ended. The plug-in is shut down at once (the call is not let wait on
// it), and de-initialised and unloaded only once the call has returned.
TEST_F(Cleaning, ShutDownOnThePluginsThreadWaitsForACallStillInsideThePlugin) {
    AddPlugin("Test_Scanner",
              Configuration(std::string(Supported) + "<CancelOemCleaningModeSupported>true</CancelOemCleaningModeSupported>") +
                  "[On StartOEMCleaningMode]\n[Answers]\nCancelOEMCleaningMode=1\n"
                  "[On CancelOEMCleaningMode]\nThread=inline\nStep=OnThread|Finish\nStep=Sleep|300\n"
                  "Step=Record|CancelReturns\n"
                  "[Finish]\nStep=OemCleaningModeFinished|${arg1}|0\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForState(8));
    std::atomic<long> answer{-1};
    OnEvent([&](long id, unsigned long param) {
        if (id == EvNewState && (param >> 32) == 2 && answer.load() == -1)
            answer = api.ShutDown();
    });
    EXPECT_EQ(api.CancelCleaningMode(), 0);
    EXPECT_TRUE(WaitForState(0, std::chrono::seconds(20))) << "state " << State();
    OnEvent(nullptr);
    EXPECT_EQ(answer.load(), 0);

    // The plug-in's record from the cancel call on (the probe before it loaded and unloaded too).
    std::vector<std::string> order;
    for (const ScriptedLine& line : Record()) {
        const std::string first = line.fields.empty() ? "" : line.fields[0];
        if (order.empty() && !(line.kind == "call" && first == "CancelOEMCleaningMode"))
            continue;
        if (line.kind == "unload" || line.kind == "ended")
            order.push_back(line.kind);
        else if ((line.kind == "note" && first == "CancelReturns") ||
                 (line.kind == "call" && (first == "CancelOEMCleaningMode" || first == "ShutdownPlugin" ||
                                          first == "DeInitializeDll")))
            order.push_back(first);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"CancelOEMCleaningMode", "ShutdownPlugin", "CancelReturns",
                                               "DeInitializeDll", "unload"}))
        << ::testing::PrintToString(order);
}
INSTANTIATE_TEST_SUITE_P(Answers, CancelOem, ::testing::ValuesIn(CancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST_F(Cleaning, FinishOutsideCleaningIsRefusedAndChangesNothing) {
    AddPlugin("Test_Scanner", "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                              "Step=OemCleaningModeFinished|${device}|1\nStep=PellixCleaningBeginning\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    size_t from = Events().size();
    Call("Poke");
    std::vector<ScriptedLine> finished = Record("host", "OemCleaningModeFinished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].fields.back(), "=0");
    EXPECT_TRUE(LogHas("Not in cleaning state.  Returning false."));
    // A beginning reported outside a starting run moves nothing either.
    EXPECT_TRUE(LogHas("ERROR: PellixCleaningBeginning called in TransportChangeOptions. Ignored."));
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(StatesSince(from).empty());
}

TEST_F(Cleaning, BeginningReportedWhileStartingMovesToCleaning) {
    AddPlugin("Test_Scanner", Configuration(SupportedAsynchronous) +
                                  "[On StartOEMCleaningMode]\nThread=inline\nStep=PellixCleaningBeginning\n"
                                  "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                  "Step=OemCleaningModeFinished|${device}|1\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    size_t from = Events().size();
    ASSERT_EQ(api.StartCleaningMode(2), 0);
    EXPECT_EQ(State(), 8);
    Call("Finish");
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(AwaitStates(from, {9, 8, 2}), (std::vector<long>{9, 8, 2}));
}

// ---------------------------------------------------------------------------------------------
// The core's own run

const char* const PellixRun =
    "[General]\nAPIVersion=2.4.3-2.4.3\n"
    "[On StartFeeding]\nStep=State|7\nStep=NewItem|${arg1}|${item}\nStep=Wait|ItemCreated|${arg1}|${item}\n"
    "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
    "Step=Wait|ProcessItem|${arg1}\n"
    "Step=NewImage|${arg1}|@bytes:64|@size|<NewImage><ItemNumber>${item}</ItemNumber><Side>Front</Side>"
    "<ColorType>Bitonal</ColorType></NewImage>\n"
    "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
    "Step=Wait|ItemCompleted|${arg1}|${item}\n"
    "Step=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n"
    "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\nStep=DeviceIsIdle|${device}\n";

TEST_F(Cleaning, CoreRunFeedsOneItemWithTheCleaningMachineAndHandsThePluginBack) {
    AddPlugin("Test_Scanner", PellixRun);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    size_t from = Events().size();
    ASSERT_EQ(api.StartCleaningMode(1), 0);
    ASSERT_TRUE(WaitForRecord("call", "ItemCompleted"));
    ASSERT_TRUE(WaitForState(2));
    EXPECT_EQ(AwaitStates(from, {9, 2}), (std::vector<long>{9, 2}));

    // The plug-in's round, in order: prepared, given default options, one item fed from the main
    // hopper, created, processed and completed, prepared again.
    std::vector<std::string> round;
    for (const ScriptedLine& line : Record("call")) {
        const std::string& entry = line.fields.at(0);
        if (entry == "PrepareToChangeOptions" || entry == "EnableOptions" || entry == "ItemCreated" ||
            entry == "ProcessItem" || entry == "ItemCompleted")
            round.push_back(entry);
        else if (entry == "StartFeeding")
            round.push_back(entry + " " + line.fields.at(2) + " " + line.fields.at(3));
    }
    EXPECT_EQ(round, (std::vector<std::string>{"PrepareToChangeOptions", "EnableOptions", "StartFeeding 0 1",
                                               "ItemCreated", "ProcessItem", "ItemCompleted",
                                               "PrepareToChangeOptions"}));
    // The application hears of no item of the run.
    for (long id : {EvNewItem, EvSetItemOutput, EvItemInPocket})
        EXPECT_TRUE(Events(id).empty()) << "event " << id;

    // Both idle reports of the run reached the cleaning machine; the next one goes to the driver:
    // the machine, expecting none, would have logged a warning.
    Call("Idle");
    RingReader log(m_RingName);
    EXPECT_EQ(log.CountLines("-> PluginCInterfaceWrapper::DeviceIsIdle(SCRIPTED0)"), 3u);
    EXPECT_EQ(log.CountLines("-> CleaningStateInterface::DeviceIsIdle(SCRIPTED0)"), 2u);
    EXPECT_FALSE(log.HasLine("Ignoring DeviceIsIdle as we are not expecting this."));
}

// The core's run starts only from a device that is connected, idle or ready to change options; any
// other state ends the run at once, back in ChangeOptions.
TEST_F(Cleaning, CoreRunOnADeviceInAnotherStateEndsAtOnce) {
    AddPlugin("Test_Scanner", "[General]\nAPIVersion=2.4.3-2.4.3\n"
                              "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\nStep=State|7\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    Call("Feeding");
    ASSERT_EQ(api.StartCleaningMode(1), 0);
    EXPECT_TRUE(WaitForState(2)) << "the run stayed in state " << State();
    EXPECT_TRUE(LogHas("Error: StartCleaning called when plugin is in wrong state."));
    EXPECT_TRUE(Calls("StartFeeding").empty());
}

// A plug-in that never answers the run's preparation: the run ends within the reply bound.
TEST_F(Cleaning, CoreRunWhosePluginNeverAnswersItsStartEndsWithinTheBound) {
    AddPlugin("Test_Scanner", "[General]\nAPIVersion=2.4.3-2.4.3\n[On PrepareToChangeOptions]\n");
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(1), 0);
    EXPECT_TRUE(WaitForState(2)) << "the run stayed in state " << State();
    EXPECT_TRUE(LogHas("Error: The plug-in did not answer the start of the cleaning run within 300 ms."));
    EXPECT_TRUE(Calls("StartFeeding").empty());
}

// A plug-in that goes silent later in the run: the run ends within the reply bound all the same.
struct SilenceCase {
    const char* name;
    const char* steps;
    const char* line;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class CoreRunSilence : public Cleaning, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(CoreRunSilence, TheRunEndsWithinTheBound) {
    AddPlugin("Test_Scanner", std::string("[General]\nAPIVersion=2.4.3-2.4.3\n") + GetParam().steps);
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(1), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 2)) << "the run stayed in state " << State();
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(LogHas(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CoreRunSilence,
    ::testing::Values(SilenceCase{"NoIdleAfterItsOptions", "[On EnableOptions]\nStep=State|6\nStep=OptionsEnabled|${arg1}\n",
                                  "Error: The plug-in did not answer the start of the cleaning run within 300 ms."},
                      SilenceCase{"NoIdleAfterTheFeed", "[On StartFeeding]\nStep=State|7\n",
                                  "Error: The plug-in did not report the device idle after the cleaning feed within 300 ms."}),
    [](const auto& info) { return std::string(info.param.name); });

// A device already ready to change options gets no preparation at the start; the only one it gets
// is after the feed, and it never answers it: the run ends within the reply bound, and the next
// run is not held back by it.
TEST_F(Cleaning, CoreRunWhosePluginNeverAnswersTheLastPreparationEndsWithinTheBound) {
    AddPlugin("Test_Scanner", "[General]\nAPIVersion=2.4.3-2.4.3\n"
                              "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\nStep=State|4\n"
                              "[On StartFeeding]\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n"
                              "[On PrepareToChangeOptions]\n");
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Call("Ready");
        ASSERT_EQ(api.StartCleaningMode(1), 0);
        ASSERT_TRUE(WaitForEventCount(EvChangeOptions, static_cast<size_t>(run) + 1))
            << "the run stayed in state " << State();
        EXPECT_EQ(State(), 2);
        EXPECT_EQ(Calls("StartFeeding").size(), static_cast<size_t>(run));
        EXPECT_EQ(Calls("PrepareToChangeOptions").size(), static_cast<size_t>(run));
    }
    EXPECT_TRUE(LogHas("Error: The plug-in did not answer the end of the cleaning run within 300 ms."));
    EXPECT_FALSE(LogHas("Not in cleaning state.  Returning false."));
}

// A device back in option change during the feed ends the core's run at once; the run's bound
// goes with it, and does not end the device maker's run that follows.
TEST_F(Cleaning, CoreRunEndedDuringTheFeedLeavesNoBoundBehindForTheNextRun) {
    AddPlugin("Test_Scanner", Configuration(Supported) +
                                  "[General]\nAPIVersion=2.4.3-2.4.3\n"
                                  "[On StartFeeding]\nStep=State|4\nStep=ReadyToChangeOptions|${arg1}\n"
                                  "[On StartOEMCleaningMode]\n"
                                  "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                  "Step=OemCleaningModeFinished|${device}|1\n");
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_EQ(api.StartCleaningMode(1), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, 2)) << "the run stayed in state " << State();
    EXPECT_EQ(Calls("StartFeeding").size(), 1u);

    ASSERT_EQ(api.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForState(8));
    // Well past the core run's bound, the device maker's run goes on until the plug-in ends it.
    EXPECT_FALSE(WaitForEventCount(EvChangeOptions, 3, std::chrono::milliseconds(1000)));
    EXPECT_EQ(State(), 8);
    Call("Finish");
    EXPECT_TRUE(WaitForState(2));
    EXPECT_FALSE(LogHas("Not in cleaning state.  Returning false."));
}

// The plug-in raises an exception in the core's run and goes silent: the run ends within its bound
// while the exception is still on, and the exception, once complete, returns to ChangeOptions.
TEST_F(Cleaning, CoreRunEndingDuringAnExceptionReturnsToChangeOptionsWhenTheExceptionIsComplete) {
    AddPlugin("Test_Scanner", "[General]\nAPIVersion=2.4.3-2.4.3\n[On StartFeeding]\nStep=State|7\n"
                              "Step=StartedExceptionHandling|${arg1}|<Exception><Description>Jam</Description>"
                              "<Instructions>Open the cover</Instructions><Type#>1</Type#><Device#>1</Device#>"
                              "<Severity>1</Severity></Exception>\n"
                              "[On ExceptionProcessed]\nStep=Sleep|1500\nStep=EndedExceptionHandling|${device}\n");
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    const size_t from = Events().size();
    ASSERT_EQ(api.StartCleaningMode(1), 0);
    ASSERT_TRUE(WaitForEventCount(EvExceptionComplete, 1)) << "state " << State();
    EXPECT_TRUE(WaitForState(2)) << "state " << State();
    // Mostly the run ends while the exception lasts; on a loaded machine the exception may end first.
    const std::vector<long> states = AwaitStates(from, {9, 6, 2});
    EXPECT_TRUE(states == (std::vector<long>{9, 6, 2}) || states == (std::vector<long>{9, 6, 9, 2}))
        << ::testing::PrintToString(states);
    EXPECT_FALSE(LogHas("Not in cleaning state.  Returning false."));
}

TEST_F(Cleaning, CoreRunNeedsTheInterfaceVersionBeforeItsBuildPart) {
    // The build part alone reaching 2.4.3 does not make a plug-in fit for the core's run.
    AddPlugin("Test_Scanner", "[General]\nAPIVersion=1.7-2.4.3\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    EXPECT_EQ(api.StartCleaningMode(1), 2);
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(LogHas("Pellix Cleaning Mode Not Supported"));
    EXPECT_TRUE(Calls("PrepareToChangeOptions").empty());
}

} // namespace

// As above, with an application that asks the library about every event it gets and shuts the
// library down the moment the state reads ShutDown. The last step of the shut-down runs on the
// driver's own thread, which then delivers the closing events: the library is not taken down
// under that delivery, and once it has ended it goes.
TEST_F(Cleaning, ShuttingTheLibraryDownTheMomentTheStateReadsShutDownWaitsForTheClosingEvents) {
    InAProcessOfItsOwn([&] {
        AddPlugin("Test_Scanner",
                  Configuration(std::string(Supported) +
                                "<CancelOemCleaningModeSupported>true</CancelOemCleaningModeSupported>") +
                      "[On StartOEMCleaningMode]\n[Answers]\nCancelOEMCleaningMode=1\n"
                      "[On CancelOEMCleaningMode]\nStep=OemCleaningModeFinished|${arg1}|0\n");
        constexpr int Rounds = 10;
        std::atomic<int> shutDownsSeen{0};
        std::atomic<int> inHandler{0};
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(LoadLibrary());
            ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
            ASSERT_EQ(api.StartCleaningMode(2), 0);
            ASSERT_TRUE(WaitForState(8));
            std::atomic<bool> asked{false};
            OnEvent([&](long id, unsigned long param) {
                ++inHandler;
                long state = -1;
                api.GetState(&state);
                std::vector<char> buffer(64);
                api.GetStateString(buffer.data(), 64);
                if (id == EvNewState && (param >> 32) == 2 && !asked.exchange(true))
                    api.ShutDown();
                if (id == EvShutDown)
                    ++shutDownsSeen;
                --inHandler;
            });
            ASSERT_EQ(api.CancelCleaningMode(), 0);
            long answer = -1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (answer != 0 && std::chrono::steady_clock::now() < deadline) {
                long state = -1;
                ASSERT_EQ(api.GetState(&state), 0);
                if (state == 0) {
                    answer = api.DLLShutDown();
                    ASSERT_TRUE(answer == 0 || answer == 2 || answer == 17) << answer;
                }
            }
            ASSERT_EQ(answer, 0) << "the transport went down";
            EXPECT_EQ(shutDownsSeen.load(), round + 1) << "the ShutDown event reached the application first";
            EXPECT_EQ(inHandler.load(), 0) << "no handler runs once the library is down";
            OnEvent(nullptr);
        }
    });
}
