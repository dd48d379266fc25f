// The LQ device object with a host that answers inside its callbacks, as the core delivers
// pass-through messages to the application: the double-feed decision in all its orders, the
// endorsement text, franking, image delivery limits, code-line symbols, the pass-through
// commands and the cleaning mode.

#include "BrenmarTestSupport.h"
#include "EarlyLogHome.h"
#include "PluginMain.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {
namespace {

using namespace std::chrono_literals;
using tolvan::LogMark;

// The core's side as far as these tests need it: each callback recorded, the item hand-shake
// answered in the callback, and pass-through messages handed to the application's hook before
// the callback returns.
class AnsweringHost : public PellixInterface {
public:
    PluginMain* plugin = nullptr;
    std::function<void(const std::string&)> application;
    std::atomic<bool> answer{true};
    std::atomic<bool> cleaningAnswer{true};
    // The core's answer to each exception, given inside its report.
    std::atomic<bool> answerExceptions{true};
    // Run once inside the next FeedingStopped, as an application restarting from its event.
    std::function<void()> stopped;

    void NewItem(std::string id, int32_t item) override {
        Add("NewItem " + std::to_string(item));
        if (answer)
            plugin->ItemCreated(id, item);
    }
    void NewImage(std::string, void*, int32_t count, std::string xml) override {
        Add("NewImage " + Value(xml, "/NewImage/Side") + " " + Value(xml, "/NewImage/ColorType") + " " +
            std::to_string(count));
    }
    void EndOfUpstreamData(std::string id, std::string xml) override {
        Add("EndOfUpstreamData " + Value(xml, "/ItemUpstreamData/ItemNumber") + " " +
            Value(xml, "/ItemUpstreamData/MICR1"));
        if (answer)
            plugin->ProcessItem(id, "<ItemProcessInstructions><TargetLogicalPocket>1</TargetLogicalPocket></ItemProcessInstructions>");
    }
    void ItemFinished(std::string, std::string xml) override {
        Add("ItemFinished " + Value(xml, "/ItemFinishedData/ItemNumber") + " " + Value(xml, "/ItemFinishedData/ItemState"));
    }
    void FeedingStopped(std::string, PellixFeedSources, PellixFeedingStoppedReasons reason) override {
        if (stopped)
            std::exchange(stopped, nullptr)();
        Add("FeedingStopped " + std::to_string(static_cast<int>(reason)));
    }
    void DeviceIsIdle(std::string id) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            idleStates.push_back(plugin->GetDeviceState(id));
        }
        changed.notify_all();
    }
    void StartedExceptionHandling(std::string id, std::string xml) override {
        Add("Exception " + Value(xml, "/Exception/OEM_Error/Number"));
        if (answerExceptions)
            plugin->ExceptionProcessed(id);
    }
    void EndedExceptionHandling(std::string) override { Add("EndedExceptionHandling"); }
    bool SendOEMLoggingMessage(const char* text, ...) override {
        Add(std::string("OEM ") + text);
        return true;
    }
    void SendPassThroughMessage(std::string, std::string xml) override {
        if (xml.find("<PassThroughReturn>") != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            reply = Value(xml, "/PassThroughReturn/Return");
            return;
        }
        const std::string name = Value(xml, "/PassThroughEvent/EventName");
        Add(name.empty() ? "ItemData " + Value(xml, "/ItemData/ItemNumber") + " " + Value(xml, "/ItemData/MICR1")
                         : "Event " + name);
        if (application)
            application(xml);
    }
    bool OemCleaningModeFinished(std::string, bool success) override {
        Add(std::string("OemCleaningModeFinished ") + (success ? "true" : "false"));
        return cleaningAnswer;
    }

    void Add(const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(line);
        }
        changed.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    bool WaitFor(const std::string& line, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return std::find(calls.begin(), calls.end(), line) != calls.end(); });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }

    size_t IdleCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return idleStates.size();
    }
    bool WaitForIdle(size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return idleStates.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::string reply;
    // The device state the core would read at each DeviceIsIdle.
    std::vector<PellixDeviceStates> idleStates;
};

class ItemDeviceTest : public TempHomeTest {
protected:
    void Start(int type, const std::string& product, const std::vector<std::string>& script = {},
               const std::string& generic = "", const std::string& unique = "<Misc><UseBatchMode>false</UseBatchMode></Misc>",
               Driver driver = Driver::Exported) {
        InstallDriver(home() / "program", driver);
        ASSERT_TRUE(m_Double.Attach(home() / "program/drivers/libBRMAPI.so"));
        ASSERT_EQ(m_Double.Do("type " + std::to_string(type)), 0);
        ASSERT_EQ(m_Double.Do("info BRENMAR|" + product + "|F1.07"), 0);
        for (const std::string& line : script)
            ASSERT_EQ(m_Double.Do(line), 0) << line;
        WriteFile(home() / "data/drivers/keldscan.ini", "[MISCELLANEOUS]\n");
        m_Plugin = std::make_unique<PluginMain>(PluginMain::Version);
        m_Host.plugin = m_Plugin.get();
        m_Plugin->UsePellixInterface(&m_Host);
        ASSERT_TRUE(m_Plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + (home() / "data").string() +
                                               "</LocalDataDirectory><LocalProgramDirectory>" +
                                               (home() / "program").string() + "</LocalProgramDirectory></InitializePlugin>"));
        ASSERT_TRUE(m_Plugin->InitializeDevices());
        std::string xml;
        ASSERT_TRUE(m_Plugin->GetDeviceConfiguration("SN", xml));
        ASSERT_TRUE(m_Plugin->EnableOptions("SN", "<GenericOptions>" + generic + "</GenericOptions>",
                                            "<UniqueOptions>" + unique + "</UniqueOptions>"));
        m_Double.Do("clear");
        m_Host.Clear();
    }
    void TearDown() override {
        if (m_Plugin)
            m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
    static constexpr int AllArgs = INT_MIN;
    std::string Pass(const std::string& method, const std::vector<std::string>& args = {}, int count = AllArgs) {
        std::string xml = "<PassThroughCall><Method>" + method + "</Method><NumberOfArgs>" +
                          std::to_string(count == AllArgs ? static_cast<int>(args.size()) : count) + "</NumberOfArgs>";
        for (size_t i = 0; i < args.size(); ++i)
            xml += "<Arg" + std::to_string(i + 1) + ">" + args[i] + "</Arg" + std::to_string(i + 1) + ">";
        xml += "</PassThroughCall>";
        {
            std::lock_guard<std::mutex> lock(m_Host.mutex);
            m_Host.reply = "(no reply)";
        }
        m_Plugin->ReceivePassThroughMessage("SN", xml);
        std::lock_guard<std::mutex> lock(m_Host.mutex);
        return m_Host.reply;
    }
    std::string Endorse(const std::string& xml, bool expected = true) {
        std::string text = xml;
        EXPECT_EQ(m_Plugin->SetEndorseText("SN", TransportRear, text), expected);
        m_Double.Do("clear");
        EXPECT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
        EXPECT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
        const std::vector<std::string> printed = m_Double.CallsOf("BRMBatchPrintString(");
        return printed.empty() ? "(none)" : printed.front();
    }

    AnsweringHost m_Host;
    DoubleControl m_Double;
    std::unique_ptr<PluginMain> m_Plugin;
};

// Waits until every message posted to the plug-in before has run.
bool Settle(PluginMain& plugin) {
    // The message's task keeps the event alive until its Set has returned.
    const auto done = std::make_shared<QDR::Event>(true);
    plugin.AddMessageToMap(3000, [done](QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE) { done->Set(); });
    plugin.PutMessage(3000, nullptr, nullptr);
    return done->Wait(10000);
}

// Polls `done` until it holds; false after ten seconds.
bool Eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

const std::string Micr = ";0001;<021000021<:123:";
const std::string Translated = "b0001bc021000021cd123d";
const std::string Imaging =
    "<OptionalDevices><NeedImaging>true</NeedImaging><NeedFrontImage1>true</NeedFrontImage1></OptionalDevices>";

// The host takes the text as the finished line: it is never a format of its own.
TEST_F(ItemDeviceTest, ADebugLineReachesTheOEMLogAsItIs) {
    Start(240, "RE240");
    EXPECT_TRUE(m_Plugin->Debug_Log("Scan 100% done %s %d"));
    EXPECT_EQ(m_Host.Calls(), std::vector<std::string>{"OEM Scan 100% done %s %d"});
}

TEST_F(ItemDeviceTest, ADoubleFeedTheApplicationOverridesIsOneItemOnThePW7200) {
    // The decision in the application's handling of the item data, or of the event.
    for (const char* at : {"ItemData", "Event"}) {
        SCOPED_TRACE(at);
        Start(7200, "PW7200", {"status 1", "scan -217 " + Micr, "scan -212", "image 0 tiff 900"}, Imaging);
        m_Host.application = [&, at](const std::string& xml) {
            if (xml.find(std::string("<") + (std::string(at) == "Event" ? "PassThroughEvent" : "ItemData")) != std::string::npos)
                Pass("DFDOverrideDecision", {"overridedfd"});
        };
        ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
        ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
        EXPECT_EQ(m_Host.Calls(), (std::vector<std::string>{"NewItem 1", "NewImage Front Bitonal 900",
                                                            "ItemData 1 " + Translated,
                                                            "Event DFD_OVERRIDE_DECISION_NEEDED", "NewImage Front Bitonal 900",
                                                            "EndOfUpstreamData 1 " + Translated,
                                                            "ItemFinished 1 PellixItemInPocket", "FeedingStopped 1"}));
        EXPECT_EQ(m_Double.CallsOf("BRMAdjustBatchCounter(4, 0)").size(), 1u);
        EXPECT_EQ(m_Double.CallsOf("KELDEjectDocument").size(), 1u);
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

TEST_F(ItemDeviceTest, ADeferredDecisionWaitsForTheLaterAnswer) {
    Start(7200, "PW7200", {"status 1", "scan -217 " + Micr, "scan -212"});
    std::thread later;
    m_Host.application = [&](const std::string& xml) {
        if (xml.find("<PassThroughEvent>") == std::string::npos)
            return;
        Pass("DFDOverrideDecision", {"DeferDFDDecision"});
        later = std::thread([this] {
            std::this_thread::sleep_for(50ms);
            Pass("DFDOverrideDecision", {"OverrideDFD"});
        });
    };
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    later.join();
    const std::vector<std::string> calls = m_Host.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NewItem 1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ItemFinished 1 PellixItemInPocket"), 1);
    EXPECT_EQ(m_Double.CallsOf("BRMAdjustBatchCounter(4, 0)").size(), 1u);
}

TEST_F(ItemDeviceTest, ADeferredDecisionReleasedByAStopEndsInTheDoubleFeedException) {
    Start(7200, "PW7200", {"status 1", "scan -217 " + Micr});
    std::mutex mutex;
    std::condition_variable changed;
    bool deferred = false;
    m_Host.application = [&](const std::string& xml) {
        if (xml.find("<PassThroughEvent>") == std::string::npos)
            return;
        Pass("DFDOverrideDecision", {"DeferDFDDecision"});
        std::lock_guard<std::mutex> lock(mutex);
        deferred = true;
        changed.notify_all();
    };
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return deferred; }));
    }
    ASSERT_TRUE(m_Plugin->StopFeeding("SN"));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 8"));
    const std::vector<std::string> calls = m_Host.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Exception -217"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ItemFinished 1 PellixItemDeleted"), calls.end());
    EXPECT_EQ(m_Double.CallsOf("BRMAdjustBatchCounter").size(), 0u);
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(178, 1)").size(), 1u);
    // An answer after the item was decided changes nothing; it is only logged.
    EXPECT_EQ(Pass("DFDOverrideDecision", {"OverrideDFD"}), "0");
}

// After an accepted double feed a stop takes none of the items the scanner has fed ahead.
TEST_F(ItemDeviceTest, AStopAfterAnOverriddenDoubleFeedTakesNoItemFedAhead) {
    Start(7200, "PW7200", {"status 1", "scan -217 " + Micr, "scan 0 " + Micr}, "",
          "<Misc><UseBatchMode>true</UseBatchMode></Misc>");
    m_Host.application = [&](const std::string& xml) {
        if (xml.find("<PassThroughEvent>") == std::string::npos)
            return;
        Pass("DFDOverrideDecision", {"OverrideDFD"});
        m_Plugin->StopFeeding("SN");
    };
    const LogMark mark(EarlyRingName());
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 4"));
    const std::vector<std::string> calls = m_Host.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ItemFinished 1 PellixItemInPocket"), 1);
    EXPECT_EQ(m_Double.CallsOf("BRMScan(").size(), 1u) << "the twelve items fed ahead are not taken";
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(160, 0)").size(), 1u) << "batch scanning switched off at the stop";
    EXPECT_EQ(mark.Count("BatchScanItemsRemaining set to zero due to prior exception"), 1u);
    EXPECT_EQ(mark.Count("...Continuing"), 0u) << mark.With("Continuing");
}

// The pocket choice called back outside a feed only says so.
TEST_F(ItemDeviceTest, APocketChoiceOutsideFeedingOnlyLogsTheState) {
    Start(440, "ZA440");
    const LogMark mark(EarlyRingName());
    m_Plugin->SetPocket();
    EXPECT_EQ(mark.Count("Pellix State is TransportReadyToFeed"), 1u) << mark.With("Pellix State");
    EXPECT_TRUE(m_Double.CallLines().empty());
    EXPECT_TRUE(m_Host.Calls().empty());
}

TEST_F(ItemDeviceTest, ShutDownReleasesAThreadWaitingForADeferredDecision) {
    Start(7200, "PW7200", {"status 1", "scan -217 " + Micr});
    std::atomic<bool> deferred{false};
    m_Host.application = [&](const std::string& xml) {
        if (xml.find("<PassThroughEvent>") != std::string::npos) {
            Pass("DFDOverrideDecision", {"DeferDFDDecision"});
            deferred = true;
        }
    };
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    for (int i = 0; i < 5000 && !deferred; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(deferred);
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_Plugin->ShutdownPlugin());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(m_Double.CallsOf("KELDExit").size(), 1u);
    m_Plugin.reset();
}

// A feed start still queued when the plug-in shuts down runs after the library has closed: it
// calls nothing in it and starts no feeding.
TEST_F(ItemDeviceTest, AFeedStartQueuedAtShutDownTouchesNoClosedLibrary) {
    Start(240, "RE240", {"status 1 1", "scan 0 " + Micr, "scan -212"});
    // The message thread is held, so the feed start waits behind the shut-down's own work.
    const auto release = std::make_shared<QDR::Event>(true);
    m_Plugin->AddMessageToMap(3001, [release](QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE) { release->Wait(10000); });
    m_Plugin->PutMessage(3001, nullptr, nullptr);
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    std::thread shutdown([&] { m_Plugin->ShutdownPlugin(); });
    const bool closed = Eventually([&] { return !m_Double.CallsOf("KELDExit").empty(); });
    release->Set();
    shutdown.join();
    ASSERT_TRUE(closed);
    const std::vector<std::string> lines = m_Double.CallLines();
    const auto exit = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("KELDExit", 0) == 0; });
    EXPECT_EQ(std::vector<std::string>(exit + 1, lines.end()), std::vector<std::string>{});
    EXPECT_EQ(m_Host.Calls(), std::vector<std::string>{});
}

// The endorsement text as the batch printing hands it to the library: lines, number fields,
// limits and the application's "%" kept literal.
TEST_F(ItemDeviceTest, EndorsementTextsAreComposedAsTheLibraryPrintsThem) {
    const std::string generic = "<OptionalDevices><NeedRearEndorser>true</NeedRearEndorser></OptionalDevices>";
    const std::string batch = "<Misc><UseBatchMode>true</UseBatchMode></Misc>";
    const std::string batchDetail = "<OEM_Batch_Detail><Detail1><PreString>No </PreString><PostString> ok</PostString>"
                                    "<CurrentNumber>5</CurrentNumber><Increment>2</Increment>";
    const struct {
        const char* name;
        bool fourLines;
        std::string xml;
        std::string printed;
    } cases[] = {
        {"one line", false, "<EndorseText><Line1>PAID</Line1><Line2>TWO</Line2></EndorseText>",
         "BRMBatchPrintString(\"PAID\", "},
        {"four lines", true, "<EndorseText><Line1>A</Line1><Line2></Line2><Line3>C</Line3><Line4>D</Line4></EndorseText>",
         "BRMBatchPrintString(\"A\\n\\nC\\nD\", "},
        {"batch padded", true,
         "<EndorseText><Mode>oem_batch</Mode><Line1>A</Line1><Line3>C</Line3><Line4>D</Line4></EndorseText>" + batchDetail +
             "<Padding>4</Padding><LineNumber>2</LineNumber><Limit>0</Limit></Detail1></OEM_Batch_Detail>",
         "BRMBatchPrintString(\"A\\nNo %04d ok\\nC\\nD\", "},
        {"batch plain", false,
         "<EndorseText><Mode>OEM_Batch</Mode></EndorseText>" + batchDetail + "<Padding>0</Padding><Limit>100</Limit></Detail1></OEM_Batch_Detail>",
         "BRMBatchPrintString(\"No %d ok\", "},
        {"past the limit", true,
         "<EndorseText><Mode>OEM_Batch</Mode><Line1>A</Line1><Line3>C</Line3></EndorseText>" + batchDetail +
             "<Padding>0</Padding><LineNumber>2</LineNumber><Limit>3</Limit></Detail1></OEM_Batch_Detail>",
         "BRMBatchPrintString(\"A\\nNo  ok\\nC\\n\", "},
        {"percent literal", false,
         "<EndorseText><Mode>OEM_Batch</Mode></EndorseText><OEM_Batch_Detail><Detail1><PreString>50%s</PreString>"
         "<Padding>0</Padding></Detail1></OEM_Batch_Detail>",
         "BRMBatchPrintString(\"50%%s%d\", "},
        // The library's formatter takes one width digit: a wider field would print as written.
        {"padding past the library's width", false,
         "<EndorseText><Mode>OEM_Batch</Mode></EndorseText>" + batchDetail + "<Padding>10</Padding></Detail1></OEM_Batch_Detail>",
         "BRMBatchPrintString(\"No %09d ok\", "},
        // 240 characters with the number last: the library's buffer takes 239, and the field goes whole.
        {"number field at the buffer's end", true,
         "<EndorseText><Mode>OEM_Batch</Mode></EndorseText><OEM_Batch_Detail><Detail1><PreString>" +
             std::string(233, 'p') + "</PreString><Padding>4</Padding><LineNumber>4</LineNumber></Detail1></OEM_Batch_Detail>",
         "BRMBatchPrintString(\"\\n\\n\\n" + std::string(233, 'p') + "\", "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(240, "RE240", {"param 207 1", std::string("param 215 ") + (c.fourLines ? "1" : "0")}, generic, batch);
        const std::string printed = Endorse(c.xml, true);
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << printed;
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

// The fixed endorsement is drawn as it stands, unlike the batch text the library formats: an
// application's "%" reaches the printer once, whichever moment the text is sent at.
// A start while a request runs is refused and the run goes on to its own end; a start from the
// core's stop report begins the next request.
TEST_F(ItemDeviceTest, AStartWhileFeedingIsRefusedAndTheRunGoesOn) {
    const std::string scan = "scan 0 " + Micr;
    Start(240, "RE240", {"status 1 1 1", scan, scan, scan, "scan -212"});
    // The first item waits for the core's answer, so the run is surely under way.
    m_Host.answer = false;
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("NewItem 1"));
    EXPECT_FALSE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    m_Host.answer = true;
    EXPECT_TRUE(m_Plugin->ItemCreated("SN", 1));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    std::vector<std::string> items;
    for (const std::string& call : m_Host.Calls())
        if (call.rfind("NewItem", 0) == 0 || call.rfind("FeedingStopped", 0) == 0)
            items.push_back(call);
    EXPECT_EQ(items, (std::vector<std::string>{"NewItem 1", "NewItem 2", "NewItem 3", "FeedingStopped 1"}));

    m_Host.Clear();
    ASSERT_EQ(m_Double.Do("scan 0 " + Micr), 0);
    ASSERT_EQ(m_Double.Do("scan -212"), 0);
    bool restarted = false;
    m_Host.stopped = [&] { restarted = m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1); };
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(m_Host.WaitFor("FeedingStopped 0")) << "the restarted request feeds its item";
}

TEST_F(ItemDeviceTest, ARequestStartedFromInsideTheStopHearsNoIdleReportOfTheRequestBefore) {
    const std::string scan = "scan 0 " + Micr;
    Start(240, "RE240", {"status 1 1 1", scan, "scan -212", scan});
    bool restarted = false;
    size_t idleBefore = 0;
    m_Host.stopped = [&] {
        // The restarted request holds its first item until the test answers it.
        m_Host.answer = false;
        idleBefore = m_Host.IdleCount();
        restarted = m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1);
    };
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    ASSERT_TRUE(restarted);
    // The idle messages of the first request were queued before the new run's first item.
    ASSERT_TRUE(Eventually([&] {
        const std::vector<std::string> calls = m_Host.Calls();
        return std::count(calls.begin(), calls.end(), "NewItem 1") == 2;
    }));
    EXPECT_EQ(m_Host.IdleCount(), idleBefore) << "the device was reported idle while the new request ran";
    EXPECT_EQ(m_Plugin->GetDeviceState("SN"), DeviceState_Feeding);
    m_Host.answer = true;
    EXPECT_TRUE(m_Plugin->ItemCreated("SN", 1));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 0"));
    ASSERT_TRUE(m_Host.WaitForIdle(idleBefore + 1));
    EXPECT_TRUE(Eventually([&] { return m_Plugin->GetDeviceState("SN") == DeviceState_Idle; }));
    std::lock_guard<std::mutex> lock(m_Host.mutex);
    for (size_t i = idleBefore; i < m_Host.idleStates.size(); ++i)
        EXPECT_EQ(m_Host.idleStates[i], DeviceState_Idle) << i;
}

// A disconnection while the scanner's failure is open: two exceptions, each ended by the core,
// and one end of the feed request.
TEST_F(ItemDeviceTest, TwoExceptionsOpenAtOnceEndTheFeedRequestOnce) {
    Start(240, "RE240", {"status -215"});
    m_Host.answerExceptions = false;
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("Exception -215"));
    m_Plugin->PutMessage(UM_SorterException, nullptr, reinterpret_cast<QDR::Thread::PARAM_TYPE>(static_cast<intptr_t>(-126)));
    ASSERT_TRUE(m_Host.WaitFor("Exception -126"));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(m_Plugin->ExceptionProcessed("SN"));
    // Twice: the ends of the exceptions, then what they posted.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Settle(*m_Plugin));
    const std::vector<std::string> calls = m_Host.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EndedExceptionHandling"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FeedingStopped 8"), 1);
}

TEST_F(ItemDeviceTest, AFixedEndorsementPrintsTheApplicationsTextAsWritten) {
    const std::string generic = "<OptionalDevices><NeedRearEndorser>true</NeedRearEndorser></OptionalDevices>";
    const std::string noBatch = "<Misc><UseBatchMode>false</UseBatchMode></Misc>";
    const std::string plain = "<EndorseText><Line1>50% OFF %%d</Line1></EndorseText>";
    const std::string batch = "<EndorseText><Mode>OEM_Batch</Mode></EndorseText><OEM_Batch_Detail><Detail1>"
                              "<PreString>No 5%</PreString><Padding>3</Padding></Detail1></OEM_Batch_Detail>";
    const struct {
        const char* name;
        int type;
        const char* product;
        std::string unique;
        std::string xml;
        const char* printed;
        bool atOnce;
    } cases[] = {
        {"at once", 240, "RE240", noBatch, plain, "50% OFF %%d", true},
        {"at once, batch numbering", 240, "RE240", noBatch, batch, "No 5%%03d", true},
        {"before the next item", 7200, "PW7200", noBatch, plain, "50% OFF %%d", false},
        {"in the second pass", 30, "Ledgerline Scanner QN 30", "", plain, "50% OFF %%d", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.type, c.product, {"param 207 1", "param 215 0", "status 1", "scan 0 " + Micr, "scan 0 " + Micr, "scan -212"},
              generic, c.unique);
        std::string xml = c.xml;
        EXPECT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, xml));
        EXPECT_EQ(m_Double.CallsOf("CheckEndorsementStaticText").size(), c.atOnce ? 1u : 0u);
        ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
        ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 0"));
        EXPECT_EQ(m_Double.CallsOf("CheckEndorsementStaticText"),
                  std::vector<std::string>{"CheckEndorsementStaticText(" + std::to_string(c.type) + ", 12, \"" +
                                           c.printed + "\")"});
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

// A text for the front, or one the printer cannot take now, is refused; the one refused while
// feeding in batch mode is kept for the next request all the same.
TEST_F(ItemDeviceTest, ARefusedEndorsementTextIsKeptOnlyWhenRefusedWhileFeeding) {
    const std::string generic = "<OptionalDevices><NeedRearEndorser>true</NeedRearEndorser></OptionalDevices>";
    const std::string scan = "scan 0 " + Micr;
    Start(240, "RE240", {"param 207 1", "param 215 0", "status 1 1 1", scan, "scan -212"}, generic,
          "<Misc><UseBatchMode>true</UseBatchMode></Misc>");
    const auto text = [](const char* line) { return std::string("<EndorseText><Line1>") + line + "</Line1></EndorseText>"; };
    std::string xml = text("KEPT");
    EXPECT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, xml));
    xml = text("FRONT");
    EXPECT_FALSE(m_Plugin->SetEndorseText("SN", TransportFront, xml));
    // The item waits for the core's answer, so the text comes while feeding.
    m_Host.answer = false;
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("NewItem 1"));
    xml = text("LATE");
    EXPECT_FALSE(m_Plugin->SetEndorseText("SN", TransportRear, xml));
    m_Host.answer = true;
    EXPECT_TRUE(m_Plugin->ItemCreated("SN", 1));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    m_Host.Clear();
    ASSERT_EQ(m_Double.Do("scan -212"), 0);
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    const std::vector<std::string> printed = m_Double.CallsOf("BRMBatchPrintString(");
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].substr(0, 27), "BRMBatchPrintString(\"KEPT\",");
    EXPECT_EQ(printed[1].substr(0, 27), "BRMBatchPrintString(\"LATE\",");

    m_Plugin->ShutdownPlugin();
    m_Plugin.reset();
    m_Double.Detach();
    Start(240, "RE240", {"param 207 1"}, "<OptionalDevices><NeedRearEndorser>FALSE</NeedRearEndorser></OptionalDevices>",
          "<Misc><UseBatchMode>false</UseBatchMode></Misc>");
    xml = text("OFF");
    EXPECT_FALSE(m_Plugin->SetEndorseText("SN", TransportRear, xml));
    EXPECT_EQ(m_Double.CallsOf("CheckEndorsementStaticText"), std::vector<std::string>{}) << "nothing is printed";
}

TEST_F(ItemDeviceTest, EndorsementTextRulesBeforeThePrinting) {
    const std::string generic = "<OptionalDevices><NeedRearEndorser>true</NeedRearEndorser></OptionalDevices>";
    Start(240, "RE240", {"param 207 1", "param 215 1"}, generic, "<Misc><UseBatchMode>true</UseBatchMode></Misc>");
    std::string text = "<EndorseText><Line1>FRONT</Line1></EndorseText>";
    EXPECT_FALSE(m_Plugin->SetEndorseText("SN", TransportFront, text)) << "LQ scanners endorse on the rear only";
    text = "<EndorseText><Mode>OEM_Batch</Mode></EndorseText><OEM_Batch_Detail><Detail1><Limit>100</Limit>"
           "</Detail1></OEM_Batch_Detail>";
    EXPECT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, text));
    EXPECT_EQ(m_Double.CallsOf("BRMBatchPrintLimit"), std::vector<std::string>{"BRMBatchPrintLimit(101, 0)"});
    // 300 characters are cut to the four-line endorser's 240, never inside the number field.
    text = "<EndorseText><Line1>" + std::string(300, 'x') + "</Line1></EndorseText>";
    EXPECT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, text));
    m_Double.Do("clear");
    EXPECT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    const std::vector<std::string> printed = m_Double.CallsOf("BRMBatchPrintString(");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].substr(0, 21 + 239 + 1), "BRMBatchPrintString(\"" + std::string(239, 'x') + "\"")
        << "the library's buffer takes 239";
    m_Plugin->ShutdownPlugin();
    m_Plugin.reset();
    m_Double.Detach();
    Start(240, "RE240", {"param 207 1", "param 215 0"}, generic, "<Misc><UseBatchMode>true</UseBatchMode></Misc>");
    // One line of 64: a number field that would be cut is left out whole.
    text = "<EndorseText><Mode>OEM_Batch</Mode></EndorseText><OEM_Batch_Detail><Detail1><PreString>" +
           std::string(62, 'z') + "</PreString><Padding>6</Padding></Detail1></OEM_Batch_Detail>";
    EXPECT_EQ(Endorse(text).substr(0, 21 + 62 + 1), "BRMBatchPrintString(\"" + std::string(62, 'z') + "\"");
    m_Plugin->ShutdownPlugin();
    m_Plugin.reset();
    m_Double.Detach();
    // No text given: the printer still gets its five blanks.
    Start(240, "RE240", {"param 207 1", "param 215 0"}, generic, "<Misc><UseBatchMode>true</UseBatchMode></Misc>");
    EXPECT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    const std::vector<std::string> blank = m_Double.CallsOf("BRMBatchPrintString(");
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_EQ(blank[0].substr(0, 29), "BRMBatchPrintString(\"     \", ") << blank[0];
}

// The library resets the number once it reaches the limit it is given, one past the last printed.
TEST_F(ItemDeviceTest, TheBatchLimitReachesTheLibraryOnePastTheLastNumber) {
    const std::string generic = "<OptionalDevices><NeedRearEndorser>true</NeedRearEndorser></OptionalDevices>";
    Start(240, "RE240", {"param 207 1", "param 215 0"}, generic, "<Misc><UseBatchMode>true</UseBatchMode></Misc>");
    const struct {
        const char* current;
        const char* limit;
        std::vector<std::string> calls;
    } cases[] = {
        {"5", "100", {"BRMBatchPrintLimit(101, 0)"}},
        {"5", "5", {"BRMBatchPrintLimit(6, 0)"}},
        {"5", "2147483647", {"BRMBatchPrintLimit(2147483647, 0)"}},
        {"5", "4", {}},
        // No limit: the one an earlier text set would otherwise restart the numbering.
        {"5", "0", {"BRMBatchPrintLimit(0, 0)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        m_Double.Do("clear");
        std::string text = std::string("<EndorseText><Mode>OEM_Batch</Mode></EndorseText><OEM_Batch_Detail><Detail1>") +
                           "<CurrentNumber>" + c.current + "</CurrentNumber><Limit>" + c.limit +
                           "</Limit></Detail1></OEM_Batch_Detail>";
        EXPECT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, text));
        EXPECT_EQ(m_Double.CallsOf("BRMBatchPrintLimit"), c.calls);
    }
}

TEST_F(ItemDeviceTest, FrankingPositionsPerScanner) {
    const struct {
        int type;
        const char* product;
        const char* generic;
        const char* frank;
    } cases[] = {
        {240, "RE240", "<FrontStamp><StaticPosition>15</StaticPosition></FrontStamp>", "BRMSetFrank(1, 150, 0)"},
        {30, "Ledgerline Scanner QN 30", "<FrontStamp><StaticPosition>15</StaticPosition></FrontStamp>", nullptr},
        {30, "Ledgerline Scanner QN 30",
         "<OptionalDevices><NeedFrontStamp>TRUE</NeedFrontStamp></OptionalDevices><FrontStamp><StaticPosition>4</StaticPosition></FrontStamp>",
         "BRMSetFrank(1, 40, 0)"},
        {230, "LQ230", "<OptionalDevices><NeedFrontStamp>true</NeedFrontStamp></OptionalDevices>", nullptr},
        {240, "RE240", "<FrontStamp><StaticPosition>-5</StaticPosition></FrontStamp>", "BRMSetFrank(1, -50, 0)"},
        {240, "RE240", "<FrontStamp><StaticPosition>abc</StaticPosition></FrontStamp>", "BRMSetFrank(1, 0, 0)"},
        // A position whose tenths leave the library's number range is none.
        {240, "RE240", "<FrontStamp><StaticPosition>214748365</StaticPosition></FrontStamp>", nullptr},
        {240, "RE240", "<FrontStamp><StaticPosition>-2147483648</StaticPosition></FrontStamp>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        Start(c.type, c.product, {}, c.generic, "<VU30><DisableTwoPassProcessing>true</DisableTwoPassProcessing></VU30>");
        EXPECT_TRUE(m_Plugin->ProcessItem("SN", "<ItemProcessInstructions/>"));
        const std::vector<std::string> franks = m_Double.CallsOf("BRMSetFrank");
        EXPECT_EQ(franks, c.frank == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.frank});
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

TEST_F(ItemDeviceTest, TheVU30sSecondPassMergesTheCodeLinesOrKeepsTheFirst) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "second scan fails" : "merged");
        Start(30, "Ledgerline Scanner QN 30", {"status 1", "scan 0 " + Micr, fails ? "scan -215" : "scan 0 ;0002;", "scan -212"});
        ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
        ASSERT_TRUE(m_Host.WaitFor(fails ? "FeedingStopped 8" : "FeedingStopped 0"));
        EXPECT_EQ(m_Double.CallsOf("KELDSetParam(191, "),
                  (std::vector<std::string>{"KELDSetParam(191, 2)", "KELDSetParam(191, 1)"}));
        EXPECT_EQ(m_Double.CallsOf("BRMResolveTwoPassMICR").size(), fails ? 0u : 1u);
        const std::vector<std::string> calls = m_Host.Calls();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "Exception -215") != calls.end(), fails);
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

TEST_F(ItemDeviceTest, TheVU30PrintsTheRearEndorsementOnTheSecondPassOnly) {
    Start(30, "Ledgerline Scanner QN 30", {"status 1", "param 207 1", "scan 0 " + Micr, "scan 0 ;0002;", "scan -212"},
          "<OptionalDevices><NeedRearEndorser>true</NeedRearEndorser></OptionalDevices>", "");
    std::string text = "<EndorseText><Line1>HELLO</Line1></EndorseText>";
    ASSERT_TRUE(m_Plugin->SetEndorseText("SN", TransportRear, text));
    m_Double.Do("clear");
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 0"));
    std::vector<std::string> order;
    for (const std::string& call : m_Double.CallLines())
        if (call.rfind("BRMScan(", 0) == 0 || call.rfind("CheckEndorsementStaticText", 0) == 0 ||
            call.rfind("BRMBatchPrintString", 0) == 0)
            order.push_back(call.substr(0, call.find('(')));
    EXPECT_EQ(order, (std::vector<std::string>{"BRMScan", "CheckEndorsementStaticText", "BRMScan"}));
    EXPECT_EQ(m_Double.CallsOf("CheckEndorsementStaticText(30, 12, \"HELLO\")").size(), 1u);
}

TEST_F(ItemDeviceTest, ImagesOutsideTheirAreaOrUnterminatedAreSkipped) {
    const std::string wanted = "<OptionalDevices><NeedImaging>true</NeedImaging><NeedFrontImage1>true</NeedFrontImage1>"
                               "<NeedRearImage1>true</NeedRearImage1><NeedFrontImage2>true</NeedFrontImage2>"
                               "<NeedRearImage2>true</NeedRearImage2></OptionalDevices>";
    Start(240, "RE240", {"status 1", "scan 0 " + Micr, "scan -212", "image 0 hugebmp 100", "image 1 tiff 700",
                         "image 2 openjpeg 5000", "image 3 jpeg 6000"},
          wanted, "<Imaging><GrayImageFormat>JPEG</GrayImageFormat></Imaging><Misc><UseBatchMode>false</UseBatchMode></Misc>");
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 0));
    ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 1"));
    const std::vector<std::string> calls = m_Host.Calls();
    std::vector<std::string> images;
    for (const std::string& call : calls)
        if (call.rfind("NewImage", 0) == 0)
            images.push_back(call);
    EXPECT_EQ(images, (std::vector<std::string>{"NewImage Rear Bitonal 700", "NewImage Rear Grayscale 6000"}));
}

// Grey and colour images from the grey area are wrapped into a TIFF when they hold a JPEG stream;
// an area that holds none is delivered as the library wrote it, with a warning, and never replaced
// by the image an earlier item left in the wrapper.
TEST_F(ItemDeviceTest, GreyImagesAreWrappedWhenTheyHoldAJpegAndOtherwiseDeliveredAsWritten) {
    const std::string wanted = "<OptionalDevices><NeedImaging>true</NeedImaging><NeedFrontImage2>true</NeedFrontImage2>"
                               "<NeedFrontImage3>true</NeedFrontImage3></OptionalDevices>";
    const std::string unique = "<Imaging><GrayImageFormat>TIFF</GrayImageFormat></Imaging>"
                               "<Misc><UseBatchMode>false</UseBatchMode></Misc>";
    const std::string scan = "scan 0 " + Micr;
    Start(240, "RE240", {"status 1 1 1", scan, scan, scan, "image 2 jpeg 5000"}, wanted, unique);
    const struct {
        const char* name;
        std::vector<std::string> script; // before the item's feed
        std::vector<std::string> images;
        bool warned;
    } cases[] = {
        // A grey JPEG grows by the TIFF header; the colour one from the same area by its own.
        {"a JPEG", {}, {"NewImage Front Grayscale 5336", "NewImage Front Color 5300"}, false},
        {"a bitmap", {"image 2 bmp 4000"}, {"NewImage Front Grayscale 4000", "NewImage Front Color 4000"}, true},
        {"a stream shorter than its start marker",
         {"image 2 jpeg 5000", "result BRMGetSinglePageSize 1"},
         {"NewImage Front Grayscale 1", "NewImage Front Color 1"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& line : c.script)
            ASSERT_EQ(m_Double.Do(line), 0) << line;
        m_Host.Clear();
        const LogMark mark(EarlyRingName());
        ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 1));
        ASSERT_TRUE(m_Host.WaitFor("FeedingStopped 0"));
        std::vector<std::string> images;
        for (const std::string& call : m_Host.Calls())
            if (call.rfind("NewImage", 0) == 0)
                images.push_back(call);
        EXPECT_EQ(images, c.images);
        for (int type : {1, 2}) {
            const std::string line = "Warning: Item 1: the TransportFront image of colour type " +
                                     std::to_string(type) + " is no JPEG and is delivered as the library wrote it.";
            EXPECT_EQ(mark.Count(line), c.warned ? 1u : 0u) << line;
        }
        EXPECT_EQ(mark.With("holds no JPEG stream"), "");
    }
}

TEST_F(ItemDeviceTest, CodeLineSymbolsBecomeTheCoresLetters) {
    const struct {
        const char* reader;
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "1;2:3<4=5>6@7", "1b2c3-4e5d6!7"},
        {"1", "1;2:3<4=5>6@7", "1b2d3c4-5>6!7"},
        {"2", "", ""},
        {"0", "1b2c3-4e5d6!7", "1b2c3-4e5d6!7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " " + c.in);
        Start(240, "RE240", {}, "", std::string("<Micr><MagReaderType>") + c.reader + "</MagReaderType></Micr>");
        EXPECT_EQ(m_Plugin->convertMicrSymbols(c.in), c.out);
        EXPECT_EQ(m_Plugin->convertOCRSymbols("1;2:3<4=5>6@7"), "1b2d3c4-5>6!7");
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

TEST_F(ItemDeviceTest, MemoryTargetsCarryTheAddressAndTheCapacity) {
    char text[64];
    PluginMain::sprintfPointer(text, sizeof text, reinterpret_cast<void*>(16));
    EXPECT_STREQ(text, "MD:16");
    PluginMain::sprintfPointer(text, sizeof text, reinterpret_cast<void*>(UINTPTR_MAX), 15728640);
    EXPECT_STREQ(text, "MD:18446744073709551615:15728640");
}

TEST_F(ItemDeviceTest, AddressArgumentsAreDecimalDigitsWithinRange) {
    const struct {
        const char* text;
        bool zeroAllowed, accepted;
        uintptr_t address;
    } cases[] = {
        {"", false, false, 0},         {"abc", false, false, 0},        {"-5", false, false, 0},
        {"+5", false, false, 0},       {" 5", false, false, 0},         {"5x", false, false, 0},
        {"0", false, false, 0},        {"0", true, true, 0},            {"140737488355328", false, true, 140737488355328u},
        {"18446744073709551615", false, true, UINTPTR_MAX},             {"18446744073709551616", false, false, 0},
        {"000000000000000000001", false, false, 0},
    };
    for (const auto& c : cases) {
        uintptr_t address = 7;
        EXPECT_EQ(PluginMain::ParseAddressArgument(c.text, c.zeroAllowed, address), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(address, c.address) << '"' << c.text << '"';
    }
}

// Every device command: the exact call the library gets and the answer the application gets.
TEST_F(ItemDeviceTest, DeviceCommandsCallTheLibraryAndAnswer) {
    Start(7200, "PW7200", {"serial PW72001234", "info BRENMAR|PW7200|F2.31", "param 224 -2147418112"}, "",
          "<VirtualEndorsement><Mode>both</Mode><Font>Mono</Font><TextHeightPixels>24</TextHeightPixels></VirtualEndorsement>"
          "<Misc><UseBatchMode>false</UseBatchMode></Misc>");
    const struct {
        std::string method;
        std::vector<std::string> args;
        int count;
        std::vector<std::string> calls; // the calls whose names start as the first does
        std::string answer;
    } cases[] = {
        {"getfirmwareversion", {}, 0, {"KELDGetScannerInfo()"}, "F2.31"},
        {"KeldDisplayAbout", {}, 0, {}, "-1"},
        {"KeldDisplayStatus", {}, 0, {}, "-1"},
        {"BRMAPIVersion", {}, 0, {"BRMAPIVersion()"}, "1211"},
        {"GETAPIVERSION", {}, 0, {"BRMAPIVersion()"}, "1211"},
        {"KELDGetScannerSerialNumber", {}, 0, {"KELDGetScannerSerialNumber(*, *, *)"}, "PW72001234,0,0"},
        {"GetSerialNumber", {}, 0, {"KELDGetScannerSerialNumber(*, *, *)"}, "PW72001234"},
        {"funcLQ400GetScannerRunInfo", {}, 0, {}, "-1"},
        {"LastCheckMicrStatus", {}, 0, {"LastCheckMicrStatus()"}, "0"},
        {"KELDGetParam", {"2a"}, 1, {"KELDGetParam(2)"}, "1"},
        {"KELDEjectDocument", {}, 0, {"KELDEjectDocument()"}, "0"},
        {"KELDReadConfig", {"/tmp/a.ini"}, 1, {"KELDReadConfig(*)"}, "0"},
        {"KELDReadConfig", {std::string(256, 'n')}, 1, {}, "-102"},
        {"KELDWriteConfig", {"/tmp/b.ini"}, 1, {"KELDWriteConfig(*)"}, "0"},
        {"funcLQ200Update", {"1"}, 1, {"funcLQ200Update(1)"}, "0"},
        {"BRMCleanMode", {"1"}, 1, {"BRMCleanMode(1)"}, "0"},
        {"SetEndorseCount", {"41"}, 1, {}, "0"},
        {"SetEndorseIncrement", {"3"}, 1, {}, "0"},
        {"SetVirtualEndorse", {"VOID 100%"}, 1,
         {"BRMScanVirtualEndorsement(\"VOID 100%\", 0, 1, 41, 3, 24, 1, 1, 0, 0, 0, 0, 0, 0, 0, \"Mono\")",
          "BRMScanVirtualEndorsement(\"VOID 100%\", 0, 2, 41, 3, 24, 1, 1, 0, 0, 0, 0, 0, 0, 0, \"Mono\")"},
         "1"},
        {"SetVirtualEndorse", {}, 0,
         {"BRMScanVirtualEndorsement(\"\", 0, 1, 41, 3, 24, 1, 1, 0, 0, 0, 0, 0, 0, 0, \"Mono\")",
          "BRMScanVirtualEndorsement(\"\", 0, 2, 41, 3, 24, 1, 1, 0, 0, 0, 0, 0, 0, 0, \"Mono\")"},
         "1"},
        {"funcLQ400SetLoadFont", {"1", "2", "font.bin"}, 2, {"funcLQ400SetLoadFont(1, 2, *)"}, "0"},
        {"funcLoadPrinterFont", {"/fonts/p.fnt"}, 1, {"funcLoadPrinterFont(*)"}, "0"},
        {"funcLoadPrinterFont", {std::string(1024, 'f')}, 1, {}, "-102"},
        {"DFDOverrideDecision", {}, 0, {}, "0"},
        {"GetPocketStatus", {"1"}, 1, {"KELDGetParam(224)"}, "Not Full"},
        {"GetPocketStatus", {"2"}, 1, {"KELDGetParam(224)"}, "Full"},
        {"GetPocketStatus", {"3"}, 1, {}, "Illegal pocket number parameter"},
        {"GetPocketStatus", {}, 0, {}, "Illegal pocket number parameter"},
        {"NoSuchCommand", {}, 0, {}, "(no reply)"},
        {"SetEndorseCount", {"9"}, 0, {}, "(no reply)"},
        {"KELDGetParam", {"6"}, -2, {}, "(no reply)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + (c.args.empty() ? "" : " " + c.args[0].substr(0, 12)));
        m_Double.Do("clear");
        EXPECT_EQ(Pass(c.method, c.args, c.count), c.answer);
        std::vector<std::string> calls;
        for (const std::string& line : m_Double.CallLines())
            if (line.rfind("KELDGetParam(167)", 0) != 0)
                calls.push_back(line);
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_EQ(m_Double.Do("result BRMAPISupportedScanners 1664"), 0);
    EXPECT_EQ(Pass("BRMAPISupportedScanners"), "LQ230, ");
    EXPECT_EQ(m_Double.CallsOf("BRMAPISupportedScanners").size(), 9u);
    EXPECT_EQ(m_Double.Do("serial "), 0);
    EXPECT_EQ(Pass("GetSerialNumber"), "0");
    // A library error value is no status word.
    EXPECT_EQ(m_Double.Do("result KELDGetParam:224 -125"), 0);
    EXPECT_EQ(Pass("GetPocketStatus", {"1"}), "0");
}

// The argument count is read as atoi reads it; a call the dispatcher cannot read gets no reply.
TEST_F(ItemDeviceTest, TheArgumentCountIsReadAsADecimalPrefix) {
    Start(240, "RE240");
    const auto reply = [this](const std::string& xml) {
        {
            std::lock_guard<std::mutex> lock(m_Host.mutex);
            m_Host.reply = "(no reply)";
        }
        m_Plugin->ReceivePassThroughMessage("SN", xml);
        std::lock_guard<std::mutex> lock(m_Host.mutex);
        return m_Host.reply;
    };
    EXPECT_EQ(reply("<PassThroughCall><Method>KELDGetParam</Method><NumberOfArgs> 2x</NumberOfArgs><Arg1>6</Arg1>"
                    "</PassThroughCall>"),
              "1");
    EXPECT_EQ(reply("<PassThroughCall><Method>KELDGetParam</Method><Arg1>6</Arg1></PassThroughCall>"), "(no reply)")
        << "no count counts as 0";
    EXPECT_EQ(reply("<PassThroughCall><Method>KELDGetParam</Method><NumberOfArgs>one</NumberOfArgs>"), "(no reply)")
        << "a document that does not parse";
    EXPECT_EQ(reply("<PassThroughCall><Method>BRMAPIVersion</Method></PassThroughCall>"), "1211");
}

TEST_F(ItemDeviceTest, GetPocketStatusOnOtherScannersIsNoQuery) {
    Start(240, "RE240", {"param 224 -2147418112"});
    EXPECT_EQ(Pass("GetPocketStatus", {"1"}), "0");
    int full = 5;
    EXPECT_FALSE(m_Plugin->GetPocketStatus(&full, 1));
    EXPECT_EQ(full, -1);
}

TEST_F(ItemDeviceTest, CleaningIsValidatedPerScanner) {
    const struct {
        const char* name;
        int type;
        std::vector<std::string> script;
        bool connected, answer;
        std::vector<std::string> events;
        const char* exception;
    } cases[] = {
        {"status not read", 240, {"result KELDGetParam:224 -102"}, true, true, {}, nullptr},
        {"scanner off", 240, {"param 224 5"}, true, false, {}, "Exception -126"},
        {"VU30 cover open", 30, {"param 224 -2147475456"}, true, true, {}, nullptr},
        {"VU30 cover closed", 30, {"param 224 -2147483648"}, true, false, {"Event Key_CleanAbort"}, "Exception -647"},
        {"LQ500 off", 501, {}, false, false, {"Event Key_CleanAbort"}, "Exception -126"},
        {"LQ500 sensors unread", 501, {}, true, false, {"Event Key_CleanAbort"}, "Exception -219"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.type, c.type == 30 ? "Ledgerline Scanner QN 30" : "LQ", c.script);
        if (!c.connected) {
            ASSERT_EQ(m_Double.Do("fire 7"), 0);
            ASSERT_TRUE(m_Host.WaitFor("Event Key_Disconnecting"));
            ASSERT_TRUE(m_Host.WaitFor("EndedExceptionHandling"));
            std::this_thread::sleep_for(20ms);
        }
        m_Host.Clear();
        EXPECT_EQ(m_Plugin->ValidateCleaningMode(), c.answer);
        // A refusal's exception moves the state on once the message thread reports it.
        if (c.answer) {
            EXPECT_EQ(m_Plugin->GetTransportState(), TransportStartingCleaning);
        }
        if (c.exception != nullptr)
            EXPECT_TRUE(m_Host.WaitFor(c.exception));
        else
            std::this_thread::sleep_for(20ms);
        std::vector<std::string> events;
        for (const std::string& call : m_Host.Calls())
            if (call.rfind("Event ", 0) == 0)
                events.push_back(call);
        EXPECT_EQ(events, c.events);
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

// The end of the cleaning mode leaves the plug-in changing options and answers what the core does.
TEST_F(ItemDeviceTest, CleaningStartsAndEndsWithItsEventsBeforeTheCoreHearsTheEnd) {
    Start(240, "RE240", {"result BRMCleanMode 1"});
    const LogMark mark(EarlyRingName());
    EXPECT_TRUE(m_Plugin->StartOEMCleaningMode("SN"));
    EXPECT_EQ(m_Plugin->GetTransportState(), TransportCleaning);
    EXPECT_TRUE(m_Plugin->CancelOEMCleaningMode("SN"));
    ASSERT_TRUE(m_Host.WaitFor("OemCleaningModeFinished true"));
    EXPECT_EQ(m_Host.Calls(), (std::vector<std::string>{"Event Key_CleanDone", "OemCleaningModeFinished true"}));
    EXPECT_EQ(m_Double.CallsOf("BRMCleanMode"), (std::vector<std::string>{"BRMCleanMode(1)", "BRMCleanMode(0)"}));
    EXPECT_EQ(m_Plugin->GetTransportState(), TransportChangeOptions);
    EXPECT_TRUE(Eventually([&] { return mark.Has("<- PluginMain::CleaningStopped() returned true"); }));
    m_Host.Clear();
    m_Host.cleaningAnswer = false;
    ASSERT_EQ(m_Double.Do("result BRMCleanMode -552"), 0);
    EXPECT_FALSE(m_Plugin->StartOEMCleaningMode("SN"));
    EXPECT_EQ(m_Plugin->GetTransportState(), TransportCleaning) << "the state stays";
    EXPECT_FALSE(m_Plugin->CancelOEMCleaningMode("SN"));
    ASSERT_TRUE(m_Host.WaitFor("OemCleaningModeFinished true"));
    EXPECT_EQ(m_Host.Calls(), (std::vector<std::string>{"Event Key_CleanAbort", "OemCleaningModeFinished true"}));
    EXPECT_TRUE(Eventually([&] { return mark.Has("<- PluginMain::CleaningStopped() returned false"); }));
    EXPECT_EQ(m_Plugin->GetTransportState(), TransportChangeOptions);
}

// The LQ500 ends its cycle through the library's callbacks. The library may report only its
// scanner generation (200), the scanner's own model (parameter 167) is the LQ500's.
TEST_F(ItemDeviceTest, CancellingCleaningOnAnLQ500IsRefusedWithoutAnEvent) {
    for (const int reported : {501, 200}) {
        SCOPED_TRACE(reported);
        Start(reported, "LQ500", {"param 167 501", "result BRMCleanMode 1"}, "",
              "<Misc><UseBatchMode>false</UseBatchMode></Misc>", Driver::All);
        EXPECT_FALSE(m_Plugin->CancelOEMCleaningMode("SN"));
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(m_Host.Calls().empty());
        EXPECT_TRUE(m_Double.CallsOf("BRMCleanMode").empty());
        m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
}

} // namespace
} // namespace pellix::test::brenmar
