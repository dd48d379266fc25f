// Pass-through between an application and the scripted plug-in, through a real libPellix.so: the
// names the host answers itself, calls forwarded as documents and their answers, events from the
// plug-in with their answers, and nesting that must neither deadlock nor lose an answer.

#include "Installation.h"

#include "RingReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {
std::atomic<bool> g_OemLogThrows{false};
std::mutex g_OemLogMutex;
std::vector<std::string> g_OemLogLines;
} // namespace

// The application's OEM log function, which the core looks up in the running program.
extern "C" __attribute__((visibility("default"))) void PellixOemLogStringCallback(const char* text) {
    {
        std::lock_guard<std::mutex> lock(g_OemLogMutex);
        g_OemLogLines.emplace_back(text);
    }
    if (g_OemLogThrows)
        throw std::runtime_error("the application's log failed");
}

namespace {

const std::string NotSupported(const std::string& name) {
    return "Passthrough property/method \"" + name + "\" is not supported.";
}

std::string Golden(const std::string& name) { return ReadFile(fs::path(GOLDEN_DIR) / name); }

// The documents the plug-in received through ReceivePassThroughMessage, in order.
class PassThrough : public Installation {
protected:
    void Start(const std::string& scenario = "") {
        AddPlugin("Test_Scanner", scenario);
        ASSERT_NO_FATAL_FAILURE(LoadLibrary());
        ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    }
    std::vector<std::string> Received() const {
        std::vector<std::string> documents;
        for (const auto& args : Calls("ReceivePassThroughMessage"))
            documents.push_back(args.size() > 1 ? args[1] : "");
        return documents;
    }
    bool LogHas(const std::string& part) const { return RingReader(m_RingName).HasLine(part); }

    // Runs the call on a thread of its own and gives it 5 s; a call still running then is a
    // deadlock, and the process ends at once rather than hang.
    std::string CallWithin5s(const std::string& callText) {
        auto answer = std::make_shared<std::promise<std::string>>();
        std::future<std::string> result = answer->get_future();
        std::thread([this, answer, callText] { answer->set_value(Call(callText)); }).detach();
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << callText << " did not finish within 5 s";
            std::fflush(stdout);
            std::_Exit(1);
        }
        return result.get();
    }
};

// ---------------------------------------------------------------------------------------------
// Names the host answers

struct HostNameCase {
    const char* name;
    const char* call;
    const char* answer; // nullptr: the not-supported text of the method
};
void PrintTo(const HostNameCase& c, std::ostream* out) { *out << c.name; }

class HostNames : public PassThrough, public ::testing::WithParamInterface<HostNameCase> {};

TEST_P(HostNames, AreAnsweredByTheHostWithoutCallingThePlugin) {
    ASSERT_NO_FATAL_FAILURE(
        Start("[Texts]\nGetUniqueOptionsSupported=<UniqueOptions><Speed>Fast</Speed></UniqueOptions>\n"));
    const HostNameCase& c = GetParam();
    std::string method = c.call;
    method = method.substr(0, method.find('('));
    EXPECT_EQ(Call(c.call), c.answer ? std::string(c.answer) : NotSupported(method));
    EXPECT_TRUE(Received().empty());
}

const HostNameCase HostNameCases[] = {
    {"PluginListInAnyCase", "getpluginlist", "Test Scanner"},
    {"FlowReportingOn", "EnableFlowReporting(TRUE)", "true"},
    {"FlowReportingOffWithoutArgument", "EnableFlowReporting", "true"},
    {"DataFolderNeedsAFolder", "SetPluginDataDirectory", "false"},
    {"DataFolderEmptyArgument", "SetPluginDataDirectory(\"\")", "false"},
    {"DataFolderSet", "SetPluginDataDirectory(/tmp/elsewhere)", "true"},
    {"OemLogging", "EnableOEMLoggingCallback(true)", "true"},
    {"SelectPluginOnlyWhileShutDown", "SelectPlugin(Test Scanner)", "false"},
    {"UniqueOptionsOfThePlugin", "GetUniqueOptions", "<UniqueOptions><Speed>Fast</Speed></UniqueOptions>"},
    {"DeviceConnectedGoesOnToTheBase", "SetDeviceConnected", nullptr},
    {"PageCountByTheBaseWhileItsNotationIsOn", "SetPageCount(17)", "MSD_OK"},
};
INSTANTIATE_TEST_SUITE_P(Names, HostNames, ::testing::ValuesIn(HostNameCases),
                         [](const ::testing::TestParamInfo<HostNameCase>& info) { return info.param.name; });

TEST_F(PassThrough, PluginListDocumentShowsEachBundleWithItsStatus) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string xml = Call("GetPluginListXML");
    EXPECT_NE(xml.find("<PluginConnectionStatus>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("DeviceStatusUnknown"), std::string::npos) << xml;
}

TEST_F(PassThrough, SelectPluginInShutDownNarrowsTheStartUpToThatBundle) {
    AddPlugin("Second", "");
    fs::path secondRecord = home() / "records" / "Second.txt";
    AddPlugin("First", "");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    EXPECT_EQ(Call("SelectPlugin(nowhere)"), "false");
    EXPECT_EQ(Call("SelectPlugin(second)"), "true");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    // The first bundle was never loaded, not even to probe it.
    EXPECT_TRUE(Record("load").empty());
    EXPECT_FALSE(ReadScriptedRecord(secondRecord).empty());
    EXPECT_EQ(Call("GetPluginList"), "Second");
}

// A choice that names no bundle answers "false" and leaves the list of the new search: every
// installed bundle, whatever an earlier choice named.
TEST_F(PassThrough, SelectPluginThatNamesNoBundleLeavesEveryBundleToTheStartUp) {
    AddPlugin("Second", "");
    AddPlugin("First", "");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    EXPECT_EQ(Call("SelectPlugin(second)"), "true");
    EXPECT_EQ(Call("GetPluginList"), "Second");
    for (const char* call : {"SelectPlugin(nowhere)", "SelectPlugin"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Call("SelectPlugin(second)"), "true");
        EXPECT_EQ(Call(call), "false");
        const std::string list = Call("GetPluginList");
        EXPECT_TRUE(list == "First, Second" || list == "Second, First") << list;
    }
}

TEST_F(PassThrough, FlowReportingSwitchedOnBeforeStartUpReportsThePluginChoice) {
    AddPlugin("Test_Scanner", "");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    std::mutex mutex;
    std::vector<std::string> names;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvPassThroughEvent) {
            std::lock_guard<std::mutex> lock(mutex);
            names.emplace_back(reinterpret_cast<const char*>(param));
        }
    });
    ASSERT_EQ(Call("EnableFlowReporting(true)"), "true");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(names, std::vector<std::string>{"PluginSelected"});
}

// The application names the folder through pass-through or through its export; either way the
// plug-in's option files are kept there, and the export reads back the folder in use.
class PluginDataFolder : public PassThrough, public ::testing::WithParamInterface<bool> {};

TEST_P(PluginDataFolder, OfTheApplicationHoldsThePluginsOptionFiles) {
    AddPlugin("Test_Scanner", "");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    fs::path folder = home() / "AppData";
    if (GetParam())
        ASSERT_EQ(api.SetPluginDataDirectory(const_cast<char*>(folder.c_str())), 0);
    else
        ASSERT_EQ(Call("SetPluginDataDirectory(" + folder.string() + ")"), "true");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    EXPECT_TRUE(fs::exists(folder / "Test_Scanner" / "Test_Scanner.ini"));
    EXPECT_TRUE(fs::exists(folder / "Test_Scanner" / "GenericOptions.ini"));
    char inUse[1024] = "";
    ASSERT_EQ(api.GetPluginDataDirectory(inUse, sizeof inUse), 0);
    EXPECT_EQ(fs::path(inUse), folder / "Test_Scanner");
}

INSTANTIATE_TEST_SUITE_P(NamedBy, PluginDataFolder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Export" : "PassThrough";
                         });

TEST_F(PassThrough, OemLoggingSwitchedOnReachesThePluginAtItsInitialisation) {
    AddPlugin("Test_Scanner", "");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_EQ(Call("EnableOEMLoggingCallback(true)"), "true");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    auto calls = Calls("InitializePlugin");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0][0].find("<OEMLoggingEnabled>true</OEMLoggingEnabled>"), std::string::npos) << calls[0][0];
}

// The application's OEM log function fails: the plug-in's line is answered false and the failure
// is written to the core's log.
TEST_F(PassThrough, AnOemLogFunctionThatThrowsIsRecordedInTheLogAndAnsweredFalse) {
    ASSERT_NO_FATAL_FAILURE(Start("[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                  "Step=SendOEMLoggingMessage|first line\nStep=SendOEMLoggingMessage|second line\n"));
    ASSERT_EQ(Call("EnableOEMLoggingCallback(true)"), "true");
    g_OemLogThrows = true;
    Call("Log");
    g_OemLogThrows = false;
    Call("Log");
    std::vector<std::string> answers;
    for (const ScriptedLine& line : Record("host", "SendOEMLoggingMessage"))
        answers.push_back(line.fields[1] + " " + line.fields.back());
    EXPECT_EQ(answers, (std::vector<std::string>{"first line =0", "second line =0", "first line =1", "second line =1"}));
    EXPECT_EQ(RingReader(m_RingName).CountLines("ERROR: PellixOemLogStringCallback threw an exception: the application's log failed"), 2u);
    std::lock_guard<std::mutex> lock(g_OemLogMutex);
    EXPECT_EQ(g_OemLogLines, (std::vector<std::string>{"first line", "second line", "first line", "second line"}));
}

// ---------------------------------------------------------------------------------------------
// Calls forwarded to the plug-in

TEST_F(PassThrough, OtherNamesReachThePluginAsACallDocumentAndItsReturnValueIsTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(Start("[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                  "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>42 &amp; "
                                  "more</Return></PassThroughReturn>\n"));
    // Three arguments, one quoted with its comma, one with characters XML must escape; no item.
    EXPECT_EQ(Call("Calibrate( fast , \"b, c\", 100%&<x> )"), "42 & more");
    std::vector<std::string> received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], Golden("PassThroughCall.xml"));
    EXPECT_EQ(Calls("ReceivePassThroughMessage")[0][0], "SCRIPTED0");
}

struct AnswerCase {
    const char* name;
    const char* steps; // the plug-in's reaction to the call
    const char* answer; // nullptr: the not-supported text
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class Answers : public PassThrough, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, DecideTheResultOfAForwardedCall) {
    ASSERT_NO_FATAL_FAILURE(Start(
        std::string("[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n") + GetParam().steps +
        "[AnswerThread]\nStep=SendPassThroughMessage|SCRIPTED0|"
        "<PassThroughReturn><Return>from a thread</Return></PassThroughReturn>\n"));
    EXPECT_EQ(Call("Probe(1)"), GetParam().answer ? std::string(GetParam().answer) : NotSupported("Probe"));
}

const AnswerCase AnswerCases[] = {
    {"ReturnValue", "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>yes</Return></PassThroughReturn>\n",
     "yes"},
    {"EmptyReturnValue", "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return></Return></PassThroughReturn>\n",
     ""},
    {"NoReturnElementIsNoAnswer",
     "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Result>yes</Result></PassThroughReturn>\n", nullptr},
    {"NoAnswer", "Step=Record|silent\n", nullptr},
    {"AnswerFromThePluginsOwnThread", "Step=OnThread|AnswerThread\n", "from a thread"},
    {"LastAnswerCounts",
     "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>first</Return></PassThroughReturn>\n"
     "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>second</Return></PassThroughReturn>\n",
     "second"},
};
INSTANTIATE_TEST_SUITE_P(Replies, Answers, ::testing::ValuesIn(AnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(PassThrough, AnAnswerLeftFromAnEarlierCallIsNotTakenForTheNextOne) {
    // The plug-in answers each call late, from its own thread, well after the call has returned.
    ASSERT_NO_FATAL_FAILURE(Start("[On ReceivePassThroughMessage PassThroughCall]\nStep=Sleep|500\n"
                                  "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>late</"
                                  "Return></PassThroughReturn>\n"));
    EXPECT_EQ(Call("First"), NotSupported("First"));
    ASSERT_TRUE(WaitForRecord("host", "SendPassThroughMessage"));
    EXPECT_EQ(Call("Second"), NotSupported("Second"));
}

TEST_F(PassThrough, WithoutAPluginACallFailsAndSaysSo) {
    AddPlugin("Test_Scanner", "");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    EXPECT_EQ(Call("Calibrate(1)"), NotSupported("Calibrate"));
    EXPECT_TRUE(LogHas("Passthrough Failed. No scanner plug-in loaded."));
    // The property form hears of the failure as well: it answers "unable to set".
    EXPECT_EQ(api.SetPassthroughProperty(const_cast<char*>("Speed"), const_cast<char*>("3")), 11);
}

TEST_F(PassThrough, CallsFromTwoThreadsEnterThePluginOneAtATime) {
    ASSERT_NO_FATAL_FAILURE(Start("[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                  "Step=Record|enter\nStep=Sleep|20\nStep=Record|leave\n"
                                  "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>done</"
                                  "Return></PassThroughReturn>\n"));
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            for (int n = 0; n < 3; ++n)
                answered += Call("Work(" + std::to_string(i) + ")") == "done";
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(answered.load(), 12);
    std::vector<std::string> notes;
    for (const ScriptedLine& line : Record("note"))
        notes.push_back(line.fields.at(0));
    ASSERT_EQ(notes.size(), 24u);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(notes[i], i % 2 == 0 ? "enter" : "leave") << "at " << i;
}

// ---------------------------------------------------------------------------------------------
// Events from the plug-in

struct EventCase {
    const char* name;
    const char* skipElement; // nullptr: the event carries no SkipDefaultHandling
    bool applicationSkips;
    const char* golden; // the answer the plug-in receives; nullptr: none
};
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class Events : public PassThrough, public ::testing::WithParamInterface<EventCase> {};

TEST_P(Events, ReachTheApplicationAndAreAnsweredWhenTheyAskForIt) {
    const EventCase& c = GetParam();
    std::string event = "<PassThroughEvent><EventName>Jam</EventName><Arguments>front &amp; rear</Arguments>";
    if (c.skipElement)
        event += std::string("<SkipDefaultHandling>") + c.skipElement + "</SkipDefaultHandling>";
    event += "</PassThroughEvent>";
    // The plug-in sends the event from its own thread once the call has returned.
    ASSERT_NO_FATAL_FAILURE(
        Start("[On ReceivePassThroughMessage PassThroughCall]\nStep=SendPassThroughMessage|${arg1}|" + event +
              "\n"));
    std::mutex mutex;
    std::vector<std::string> seen;
    OnEvent([&](long id, unsigned long param) {
        if (id != EvPassThroughEvent)
            return;
        char arguments[64] = {};
        api.GetPassThroughEventArgs(arguments, sizeof arguments);
        if (c.applicationSkips)
            api.SkipDefaultEventHandling(1);
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::string(reinterpret_cast<const char*>(param)) + "|" + arguments);
    });
    Call("Trigger");
    ASSERT_TRUE(WaitForEvent(EvPassThroughEvent));
    ASSERT_TRUE(WaitForRecord("host", "SendPassThroughMessage"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(seen, std::vector<std::string>{"Jam|front & rear"});
    }
    // The plug-in's thread was held until the event had been handled and answered.
    std::vector<std::string> received = Received();
    if (c.golden) {
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1], Golden(c.golden));
    } else {
        EXPECT_EQ(received.size(), 1u);
    }
}

const EventCase EventCases[] = {
    {"NoAnswerAsked", nullptr, false, nullptr},
    {"AnswerAskedApplicationKeepsDefault", "false", false, "PassThroughEventReturn-false.xml"},
    {"SkipAskedButNotGranted", "true", false, "PassThroughEventReturn-false.xml"},
    {"ApplicationSkips", "False", true, "PassThroughEventReturn-true.xml"},
};
INSTANTIATE_TEST_SUITE_P(FromPlugin, Events, ::testing::ValuesIn(EventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

// The plug-in's thread sends a burst of events that ask for an answer while an application thread
// keeps calling into the plug-in: every event is answered, whether the call inside the plug-in
// began before the answer was ready or just after.
TEST_F(PassThrough, EveryEventIsAnsweredWhileTheApplicationKeepsCallingThePlugin) {
    constexpr int kEvents = 300;
    ASSERT_NO_FATAL_FAILURE(Start(
        "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
        "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>done</Return></PassThroughReturn>\n"
        "[On EnableOptions]\nStep=State|6\nStep=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n"
        "Step=Repeat|" + std::to_string(kEvents) + "\n"
        "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>Burst</EventName>"
        "<SkipDefaultHandling>false</SkipDefaultHandling></PassThroughEvent>\n"
        "Step=EndRepeat\nStep=Record|burst sent\n"));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread caller([&] {
        while (!stop)
            answered += Call("Work") == "done";
    });
    EnableToReadyToFeed();
    const bool sent = WaitForRecord("note", "burst sent", std::chrono::milliseconds(30000));
    stop = true;
    caller.join();
    ASSERT_TRUE(sent);
    EXPECT_GT(answered.load(), 0);
    size_t returns = 0;
    for (const std::string& document : Received())
        returns += document.find("<PassThroughEventReturn>") != std::string::npos;
    EXPECT_EQ(Events(EvPassThroughEvent).size(), size_t(kEvents));
    EXPECT_EQ(returns, size_t(kEvents));
}

// The application's handler of an event calls the plug-in, which sends an event of its own from
// within that call: once the inner event has been handled, the outer handler still reads its own
// arguments and its skip decision is the one the plug-in receives.
TEST_F(PassThrough, AnEventHandledInsideAnotherLeavesTheOuterEventToItsHandler) {
    ASSERT_NO_FATAL_FAILURE(Start(
        "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
        "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>Inner</EventName>"
        "<Arguments>inner arguments</Arguments></PassThroughEvent>\n"
        "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>done</Return></PassThroughReturn>\n"
        "[On EnableOptions]\nStep=State|6\nStep=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n"
        "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>Confirm</EventName>"
        "<Arguments>outer arguments</Arguments><SkipDefaultHandling>false</SkipDefaultHandling>"
        "</PassThroughEvent>\n"
        "Step=Record|outer sent\n"));
    std::mutex mutex;
    std::vector<std::string> seen;
    OnEvent([&](long id, unsigned long param) {
        if (id != EvPassThroughEvent)
            return;
        const std::string name = reinterpret_cast<const char*>(param);
        if (name != "Confirm")
            return;
        api.SkipDefaultEventHandling(1);
        const std::string answer = Call("Ask");
        char arguments[64] = {};
        api.GetPassThroughEventArgs(arguments, sizeof arguments);
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(answer + "|" + arguments);
    });
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    ASSERT_TRUE(WaitForRecord("note", "outer sent", std::chrono::milliseconds(10000)));
    OnEvent(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(seen, std::vector<std::string>{"done|outer arguments"});
    }
    EXPECT_EQ(Events(EvPassThroughEvent).size(), 2u);
    std::vector<std::string> received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NE(received[0].find("<Method>Ask</Method>"), std::string::npos) << received[0];
    EXPECT_NE(received[1].find("<SkipDefaultHandling>true</SkipDefaultHandling>"), std::string::npos)
        << "the outer handler's decision was lost: " << received[1];
}

TEST_F(PassThrough, DisconnectReasonMarksTheLoadedBundleDetached) {
    ASSERT_NO_FATAL_FAILURE(Start(
        "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
        "Step=SendPassThroughMessage|${arg1}|<DisconnectStatusReasonAvailable><DisconnectReason>Cable &amp; "
        "power</DisconnectReason></DisconnectStatusReasonAvailable>\n"));
    Call("Check");
    std::string xml = Call("GetPluginListXML");
    EXPECT_NE(xml.find("DeviceStatusDetached"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Cable &amp; power"), std::string::npos) << xml;
}

// ---------------------------------------------------------------------------------------------
// Items

// Two items in flight; meanwhile the plug-in asks for application ids, names a double-fed item in
// its events and sends late code lines.
const char* const ItemsScenario =
    "[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Make>Scripted</Make><Model>Test</Model>"
    "<SerialNumber>0001</SerialNumber><MainHopperPresent>true</MainHopperPresent>"
    "<MicrReaderCount>2</MicrReaderCount></General><MainHopper><HopperType>MultipleItems</HopperType></MainHopper>"
    "<MicrReader1><Font>E13B</Font></MicrReader1><MicrReader2><Font>CMC7</Font></MicrReader2>"
    "</DeviceConfiguration>\n"
    "[On StartFeeding]\nStep=State|7\n"
    "Step=NewItem|${arg1}|1\nStep=Wait|ItemCreated|${arg1}|1\nStep=NewItem|${arg1}|2\nStep=Wait|ItemCreated|${arg1}|2\n"
    "Step=GetPellixAppID|${arg1}|2|out\nStep=GetPellixAppID|${arg1}|99|out\n"
    "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>DFD_OVERRIDE_DECISION_NEEDED</EventName>"
    "<Arguments>double</Arguments><SkipDefaultHandling>false</SkipDefaultHandling><ItemId>2</ItemId>"
    "</PassThroughEvent>\n"
    "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>Later</EventName></PassThroughEvent>\n"
    "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>DFD_OVERRIDE_DECISION_NEEDED</EventName>"
    "<ItemId></ItemId></PassThroughEvent>\n"
    "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>1</ItemNumber><MICR1>old one</MICR1>"
    "<MICR2>old two</MICR2></ItemUpstreamData>\n"
    "Step=Wait|ProcessItem|${arg1}\n"
    "Step=SendPassThroughMessage|${arg1}|<ItemData><ItemNumber>1</ItemNumber><MICR1>new one</MICR1></ItemData>\n"
    "Step=SendPassThroughMessage|${arg1}|<ItemData><ItemNumber>99</ItemNumber><MICR1>lost</MICR1></ItemData>\n"
    "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>1</ItemNumber></ItemFinishedData>\n"
    "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>2</ItemNumber><MICR1>second</MICR1>"
    "</ItemUpstreamData>\n"
    "Step=Wait|ProcessItem|${arg1}\n"
    "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>2</ItemNumber></ItemFinishedData>\n"
    "Step=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n";

TEST_F(PassThrough, PluginReachesTheApplicationsItemsByItsOwnItemIds) {
    ASSERT_NO_FATAL_FAILURE(Start(ItemsScenario));
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    std::mutex mutex;
    std::vector<std::string> seen;
    long created = 0;
    OnEvent([&](long id, unsigned long param) {
        std::lock_guard<std::mutex> lock(mutex);
        if (id == EvNewItem) {
            api.SetItemID(500 + ++created);
        } else if (id == EvPassThroughEvent) {
            long item = 0;
            api.GetItemID(&item);
            seen.push_back(std::string(reinterpret_cast<const char*>(param)) + " current " + std::to_string(item));
        } else if (id == EvItemInPocket) {
            long item = 0;
            api.GetItemID(&item);
            char first[64] = {}, second[64] = {};
            api.GetMicrText(1, first, sizeof first);
            api.GetMicrText(2, second, sizeof second);
            seen.push_back("pocket " + std::to_string(item) + " MICR1=" + first + " MICR2=" + second);
        }
    });
    ASSERT_EQ(api.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForEvent(EvTrackIsClear));
    OnEvent(nullptr);

    // The application's ids of the plug-in's items; none for an item the plug-in never reported.
    std::vector<std::string> ids;
    for (const ScriptedLine& line : Record("host", "GetPellixAppID"))
        ids.push_back(line.fields.at(2) + " " + line.fields.at(4) + " " + line.fields.at(5));
    EXPECT_EQ(ids, (std::vector<std::string>{"2 =1 502", "99 =0 0"}));
    EXPECT_TRUE(LogHas("ERROR: GetPellixAppID for item 99, which does not exist."));

    // While a double-feed event is fired, the item it names is the current item, also for a later
    // event; an event without an item leaves the eldest item current. The late code line of
    // reader 1 replaces the first, and the reader it does not give is cleared.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"DFD_OVERRIDE_DECISION_NEEDED current 502", "Later current 502",
                                              "DFD_OVERRIDE_DECISION_NEEDED current 501",
                                              "pocket 501 MICR1=new one MICR2=", "pocket 502 MICR1=second MICR2="}));
    EXPECT_TRUE(LogHas("ERROR: Received ItemData for item 99, which does not exist."));
}

TEST_F(PassThrough, LateCodeLinesFromThePluginsThreadMeetItemRemovalSafely) {
    // The plug-in keeps sending code lines for every item from its own thread while the driver's
    // thread pockets and frees the items; the lines land under the item lock or are refused.
    std::ostringstream scenario;
    scenario << "[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Make>Scripted</Make><Model>Test</Model>"
                "<SerialNumber>1</SerialNumber><MainHopperPresent>true</MainHopperPresent>"
                "<MicrReaderCount>1</MicrReaderCount></General>"
                "<MainHopper><HopperType>MultipleItems</HopperType></MainHopper>"
                "<MicrReader1><Font>E13B</Font></MicrReader1></DeviceConfiguration>\n"
                "[On StartFeeding]\nStep=State|7\nStep=OnThread|Sender\nStep=FeedingStopped|${arg1}|${arg2}|0\n"
                "Step=State|6\nStep=DeviceIsIdle|${arg1}\n"
                "[Sender]\nStep=Repeat|30\nStep=NewItem|${device}|${item}\nStep=Wait|ItemCreated|${device}|${item}\n"
                "Step=EndOfUpstreamData|${device}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
                "Step=Wait|ProcessItem|${device}\n"
                "Step=ItemFinished|${device}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
                "Step=SendPassThroughMessage|${device}|<ItemData><ItemNumber>${item}</ItemNumber><MICR1>late ${item}"
                "</MICR1></ItemData>\n"
                "Step=GetPellixAppID|${device}|${item}|out\nStep=EndRepeat\n";
    ASSERT_NO_FATAL_FAILURE(Start(scenario.str()));
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    ASSERT_EQ(api.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvTrackIsClear, -1, std::chrono::milliseconds(30000)));
    EXPECT_EQ(Events(EvItemInPocket).size(), 30u);
}

// ---------------------------------------------------------------------------------------------
// Nesting

// An event the plug-in's own thread sends while the driver's thread unloads the plug-in (its device
// went away) must not wait for that thread: the unloading waits for the plug-in's threads.
TEST_F(PassThrough, AnEventFromThePluginWhileItIsUnloadedDoesNotHoldTheShutDown) {
    ASSERT_NO_FATAL_FAILURE(Start("[DeviceConfiguration]\nXml=<DeviceConfiguration><General><Model>Test</Model>"
                                  "<MainHopperPresent>true</MainHopperPresent></General></DeviceConfiguration>\n"
                                  "[On EnableOptions]\nStep=State|6\nStep=OptionsEnabled|${arg1}\n"
                                  "Step=DeviceIsIdle|${arg1}\n"
                                  "[On StartFeeding]\nStep=State|7\nStep=DeviceDisconnected|${arg1}\n"
                                  "Step=SendPassThroughMessage|${arg1}|<PassThroughEvent><EventName>Late</EventName>"
                                  "<SkipDefaultHandling>false</SkipDefaultHandling></PassThroughEvent>\n"));
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    ASSERT_EQ(api.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown)) << "state " << State();
    EXPECT_EQ(Events(EvIsDead).size(), 1u);
    EXPECT_EQ(State(), 0);
}

// The plug-in's thread waits for the driver's thread to fire its event no longer than a bound: here
// the driver's thread is held by an application handler that waits for the plug-in's thread.
TEST_F(PassThrough, AnEventThePluginsThreadHandsOverIsWaitedForNoLongerThanTheBound) {
    AddPlugin("Test_Scanner", "[On InitializeDevices]\nStep=State|2\nStep=InitializingDevices\n"
                              "Step=DeviceConnected|${device}\nStep=DevicesInitialized\n"
                              "Step=SendPassThroughMessage|${device}|<PassThroughEvent><EventName>Busy</EventName>"
                              "<SkipDefaultHandling>false</SkipDefaultHandling></PassThroughEvent>\n");
    setenv("PELLIX_MESSAGE_THREAD_WAIT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    unsetenv("PELLIX_MESSAGE_THREAD_WAIT_MS");
    std::atomic<bool> returned{false};
    OnEvent([&](long id, unsigned long) {
        if (id == EvChangeOptions)
            returned = WaitForRecord("host", "SendPassThroughMessage", std::chrono::milliseconds(10000));
    });
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    OnEvent(nullptr);
    EXPECT_TRUE(returned.load()) << "the plug-in's thread waited for as long as the driver's thread was held";
    EXPECT_TRUE(RingReader(m_RingName).HasLine("ERROR: The driver's thread did not take message 5018 within 300 ms."));
}

struct NestingCase {
    const char* name;
    const char* steps;            // the plug-in's reaction to the outer call
    bool applicationCallsInEvent; // the application's event handler makes a call of its own
};
void PrintTo(const NestingCase& c, std::ostream* out) { *out << c.name; }

class Nesting : public PassThrough, public ::testing::WithParamInterface<NestingCase> {};

TEST_P(Nesting, NeitherDeadlocksNorLosesTheEventsAnswer) {
    const NestingCase& c = GetParam();
    const std::string event = "SendPassThroughMessage|SCRIPTED0|<PassThroughEvent><EventName>Confirm</EventName>"
                              "<Arguments>now</Arguments><SkipDefaultHandling>false</SkipDefaultHandling>"
                              "</PassThroughEvent>";
    ASSERT_NO_FATAL_FAILURE(
        Start(std::string("[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n") + c.steps +
              "Step=SendPassThroughMessage|${arg1}|<PassThroughReturn><Return>outer "
              "done</Return></PassThroughReturn>\n"
              "[EventThread]\nStep=" +
              event + "\n" + "[Substitutes]\nEvent=" + event + "\n"));
    std::atomic<int> events{0};
    std::string innerAnswer;
    OnEvent([&](long id, unsigned long) {
        if (id != EvPassThroughEvent)
            return;
        ++events;
        if (c.applicationCallsInEvent) {
            innerAnswer = Call("Inner");
            api.SkipDefaultEventHandling(1);
        }
    });
    EXPECT_EQ(CallWithin5s("Outer"), "outer done");
    EXPECT_EQ(events.load(), 1);
    // The answer to the event reaches the plug-in once the outer call has returned.
    std::vector<std::string> received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NE(received[0].find("<Method>Outer</Method>"), std::string::npos);
    EXPECT_EQ(received[1], Golden(c.applicationCallsInEvent ? "ConfirmReturn-true.xml" : "ConfirmReturn-false.xml"));
    if (c.applicationCallsInEvent) {
        EXPECT_EQ(innerAnswer, NotSupported("Inner"));
        EXPECT_TRUE(LogHas("Refused."));
    }
}

const NestingCase NestingCases[] = {
    {"EventSentInsideTheCall", "Step=${Substitutes.Event}\n", false},
    {"EventSentByAThreadTheCallWaitsFor", "Step=OnThread|EventThread\n", false},
    {"ApplicationCallsFromTheEventOfTheCall", "Step=${Substitutes.Event}\n", true},
    {"ApplicationCallsFromTheEventOfAWaitedThread", "Step=OnThread|EventThread\n", true},
};
INSTANTIATE_TEST_SUITE_P(Calls, Nesting, ::testing::ValuesIn(NestingCases),
                         [](const ::testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

} // namespace
