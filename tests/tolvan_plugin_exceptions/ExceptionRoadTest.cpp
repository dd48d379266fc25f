// A device failure from the front library's double to the core and back: the exception document
// with the texts of the message file, the front library's thread held until the core has
// processed the exception, and the end of the exception.

#include "TolvanBundleFixture.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <thread>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

class ExceptionRoad : public TolvanBundleTest {
protected:
    void Start(const char* serial, int32_t type) {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
        Prepare();
        m_Control.AddListEntry(serial, type);
        m_Serial = serial;
        StartToConnected();
        m_Host.ClearCalls();
    }
    // The double's device goes On Line, as it does once the failure has been dealt with.
    void OnLine() {
        auto onLine = reinterpret_cast<SKAPI_OnLine_fn>(dlsym(m_Control.handle, "OnLine"));
        ASSERT_NE(onLine, nullptr);
        onLine(1);
    }
    // The exception message of the front library for a document and a device error code.
    void Fail(uint32_t documentId, uint32_t code) { m_Control.Inject(WMPAR_SORTER_EXCEPTION, documentId << 16 | code); }
    bool Held() const { return m_Control.Entered() > m_Control.Returned(); }
    bool WaitReleased(std::chrono::milliseconds limit = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Held() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return !Held();
    }

    // Waits, bounded, until `count` records the double handed out have come back, each once.
    void ExpectHandedBack(int count) const {
        int handedOut = 0, freed = 0, bad = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            std::this_thread::sleep_for(5ms);
            m_Control.FreeStats(&handedOut, &freed, &bad);
        } while (freed < count && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(handedOut, count);
        EXPECT_EQ(freed, count);
        EXPECT_EQ(bad, 0);
    }

    std::string m_Serial;
};

TEST_F(ExceptionRoad, ACoverOpenIsReportedWithTheMessageFileTextsHeldUntilProcessedAndEnds) {
    Start("SX00000001", 0);
    WriteFile(Data() / "exception.msg",
              "[MessagesText]\nExceptionCoverOpen=Cover 100% open.Close the cover\\nand press Continue.\n");
    const LogMark mark = Mark();
    Fail(7, 297);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    const HostCall started = m_Host.Calls("StartedExceptionHandling")[0];
    EXPECT_EQ(started.deviceId, m_Serial);
    const std::pair<const char*, const char*> values[] = {
        {"Severity", "1"},
        {"Type", "ExceptionCoverOpen"},
        {"Type#", "24"},
        {"Device", "ExceptionDeviceTransport"},
        {"Device#", "1"},
        {"Description", "Cover 100% open"},
        {"Instructions", "Close the cover\nand press Continue."},
        {"OEM_Error/Name", "DEVICE_ERR_SAFETY"},
        {"OEM_Error/Number", "297"},
    };
    for (const auto& [path, value] : values)
        EXPECT_EQ(Value(started.xml, std::string("/Exception/") + path), value) << path;
    const auto events = m_Host.Calls("SendPassThroughMessage");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(Value(events[0].xml, "/PassThroughEvent/EventName"), "SORTER_EXCEPTION");
    EXPECT_EQ(Value(events[0].xml, "/PassThroughEvent/Arguments"), "7 297");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Held()) << "held until the core has processed the exception";

    uint8_t handled = 0;
    char* text = nullptr;
    ASSERT_EQ(m_Bundle->ExceptionProcessing(m_Serial.c_str(), &handled, &text), 1);
    EXPECT_EQ(handled, 1);
    if (text != nullptr)
        m_Bundle->Take(text);
    OnLine();
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
    // Begun outside Feeding, it ends all the same.
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1)) << mark.With("Exception");
    EXPECT_EQ(m_Host.Calls("EndedExceptionHandling")[0].deviceId, m_Serial);
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u);
    // A later failure is reported again.
    m_Host.ClearCalls();
    Fail(8, 296);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << mark.With("Exception");
    EXPECT_EQ(Value(m_Host.Calls("StartedExceptionHandling")[0].xml, "/Exception/Type"), "ExceptionPocketFull");
    EXPECT_EQ(Value(m_Host.Calls("StartedExceptionHandling")[0].xml, "/Exception/Description"), "ExceptionPocketFull")
        << "no text in the file: the name";
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
}

TEST_F(ExceptionRoad, APendingSorterErrorIsDecodedForTheDevicesFamily) {
    Start("WQ00000003", 3);
    m_Control.SetValue("GetSorterError", 0x00080000);
    Fail(3, 293);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    const std::string xml = m_Host.Calls("StartedExceptionHandling")[0].xml;
    EXPECT_EQ(Value(xml, "/Exception/Severity"), "3");
    EXPECT_EQ(Value(xml, "/Exception/Type"), "ExceptionJam");
    EXPECT_EQ(Value(xml, "/Exception/OEM_Error/Number"), "8");
    EXPECT_EQ(Value(xml, "/Exception/Description"), "ExceptionDocFormat - wrong door position")
        << "no message file in this data folder: the name";
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
}

TEST_F(ExceptionRoad, ACodeThatIsNoFailureReleasesTheThreadAtOnce) {
    Start("SX00000001", 0);
    const LogMark mark = Mark();
    Fail(2, 326);
    EXPECT_TRUE(WaitForLog(mark, "-> PluginMain::FirePassthroughEvent(DEVICE_ERR_FEEDER_LIMIT_RESET, )"))
        << mark.With("FirePassthroughEvent");
    EXPECT_TRUE(WaitReleased());
    EXPECT_EQ(m_Host.Count("StartedExceptionHandling"), 0u);
}

// Each family's decoder is chosen by the device type of the failing device; it logs the word's
// bytes under its own labels, in decimal, and its table names the exception.
struct SorterWordCase {
    const char *serial;
    int32_t type;
    uint32_t word;
    const char *decoder;
    const char *line;
    const char *name;
};

class SorterWordRoad : public ExceptionRoad, public ::testing::WithParamInterface<SorterWordCase> {};

TEST_P(SorterWordRoad, APendingSorterErrorLogsTheWordUnderItsFamilysLabelsAndIsNamedByItsTable) {
    const SorterWordCase &c = GetParam();
    Start(c.serial, c.type);
    m_Control.SetValue("GetSorterError", c.word);
    const LogMark mark = Mark();
    Fail(1, 293);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    // The receiver logs the word as well; the decoder's own line follows its entry.
    const std::vector<std::string> texts = mark.TextsSince();
    const auto entry = std::find_if(texts.begin(), texts.end(), [&](const std::string &text) {
        return text.find("-> PluginMain::Get") != std::string::npos &&
               text.find(c.decoder) != std::string::npos;
    });
    ASSERT_NE(entry, texts.end()) << mark.With("SorterError");
    EXPECT_NE(std::find_if(entry, texts.end(),
                           [&](const std::string &text) { return text.find(c.line) != std::string::npos; }),
              texts.end())
        << mark.With("Error Code:");
    EXPECT_EQ(Value(m_Host.Calls("StartedExceptionHandling")[0].xml, "/Exception/Description"), c.name)
        << "no message file in this data folder: the name";
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
}

INSTANTIATE_TEST_SUITE_P(
    Families, SorterWordRoad,
    ::testing::Values(
        SorterWordCase{"QM00000001", 2, 0x04080201, "GetQMarkSorterError(",
                       "Motor Stall Condition:4 Error Code:8 Pass Index:2 Sensor Index:1", "ExceptionJam"},
        SorterWordCase{"WQ00000001", 3, 0x04080201, "GetWQMarkSorterError(",
                       "Motor Stall Condition:4 Error Code:8 Pass Index:2 Sensor Index:1",
                       "ExceptionDocFormat - wrong door position"},
        SorterWordCase{"HV00000001", 6, 0x05010E03, "GetHalvoSorterError(",
                       " Error Class:5 Peripheral:14 Error Code:1 Jam Point:3", "ExceptionDocumentLostCover"},
        SorterWordCase{"SX00000001", 0, 0x040E0103, "GetSxSorterError(",
                       "Error Class:4 Peripheral:14 Error Code:1 Jam Point:3", "ExceptionDocumentLostCover"},
        SorterWordCase{"BV00000001", 4, 0x04000803, "GetSxSorterError(",
                       "Error Class:4 Peripheral:0 Error Code:8 Jam Point:3", "ExceptionDoubleFeed"}),
    [](const ::testing::TestParamInfo<SorterWordCase> &info) {
        return std::string(info.param.serial).substr(0, 2);
    });

// The engine stops the run and holds the track on a pending sorter error, whatever its word says:
// a word that names no error is reported as the pending error, never passed over.
TEST_F(ExceptionRoad, APendingSorterErrorWhoseWordNamesNoErrorIsStillReported) {
    Start("SX00000001", 0);
    m_Control.SetValue("GetSorterError", 0);
    const LogMark mark = Mark();
    Fail(1, 293);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    EXPECT_TRUE(mark.Has("ERROR: SX API GetSorterError() returned 0."));
    const std::string xml = m_Host.Calls("StartedExceptionHandling")[0].xml;
    EXPECT_EQ(Value(xml, "/Exception/Severity"), "5");
    EXPECT_EQ(Value(xml, "/Exception/Description"), "ExceptionSorterErrorPending")
        << "no message file in this data folder: the name";
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
}

} // namespace
} // namespace pellix::test::tolvan

namespace pellix::test::tolvan {
namespace {

// Image and snippet records that arrive while an exception is handled are not acted on; each
// still goes back to the front library once.
TEST_F(ExceptionRoad, ImageRecordsIgnoredDuringAnExceptionAreHandedBack) {
    Start("SX00000001", 0);
    Fail(7, 1000);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    // Queued behind the held exception: delivered once the core has processed it, as a rule while
    // the exception is still being handled (its end is posted at the same moment).
    m_Control.Inject(WMPAR_IMAGES_READY, 7);
    m_Control.Inject(WMPAR_SNIPPETS_READY, 7);
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    ExpectHandedBack(2);
}

// Records the front library delivers once the plug-in is shutting down (here queued behind a held
// exception that the shut-down releases) go back to it as well.
TEST_F(ExceptionRoad, ImageRecordsArrivingDuringTheShutDownAreHandedBack) {
    Start("SX00000001", 0);
    Fail(7, 1000);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    m_Control.Inject(WMPAR_IMAGES_READY, 7);
    m_Control.Inject(WMPAR_SNIPPETS_READY, 7);
    m_Control.Inject(WMPAR_COMPRESSED_IMG_FOR_DECISION, 7);
    ASSERT_EQ(m_Bundle->ShutdownPlugin(), 1);
    ExpectHandedBack(3);
}

PluginBundle* g_CompletingBundle = nullptr;

// A core that completes an item before its report's call has returned (it may, on its own thread).
void CompletingItemFinished(const char* deviceId, const char* xml) {
    HostCall call;
    call.name = "ItemFinished";
    call.deviceId = deviceId != nullptr ? deviceId : "";
    call.xml = xml != nullptr ? xml : "";
    call.thread = std::this_thread::get_id();
    if (TestHost::s_Current != nullptr)
        TestHost::s_Current->Record(call);
    if (g_CompletingBundle != nullptr && xml != nullptr)
        g_CompletingBundle->ItemCompleted(deviceId, std::stoi(Value(xml, "/ItemFinishedData/ItemNumber")));
}

// The last item of a jam completed at once ends the exception; the track is still freed, or the
// next feed would be refused.
TEST_F(ExceptionRoad, TheTrackIsFreedAfterAJamWhoseLastItemTheCoreCompletesAtOnce) {
    Start("SX00000001", 0);
    m_Host.SetReaction([this](const HostCall& call) {
        if (call.name == "NewItem")
            m_Bundle->ItemCreated(call.deviceId.c_str(), call.first);
    });
    g_CompletingBundle = m_Bundle.get();
    QDR::PluginCInterface::HostCallback::ItemFinished completing = &CompletingItemFinished;
    m_Bundle->SetPellixMethodFunctionPtr("ItemFinished",
                                         reinterpret_cast<QDR::PluginCInterface::FunctionRetType>(completing));
    m_Control.Inject(WMPAR_SORTER_NEW_DOCUMENT, 15);
    ASSERT_TRUE(m_Host.WaitForCount("NewItem", 1));
    ASSERT_TRUE(m_Host.Drain());
    const LogMark mark = Mark();
    Fail(15, 1000);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    OnLine();
    ASSERT_TRUE(WaitForLog(mark, "New Sorter State: [5: On Line]")) << mark.With("Sorter State");
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1)) << mark.With("Exception");
    EXPECT_TRUE(WaitForLog(mark, "-> TolvanAPI::SKAPI_FreeTrack(1, 1)")) << mark.With("Track");
    EXPECT_EQ(m_Host.Count("ItemFinished"), 1u);
    g_CompletingBundle = nullptr;
}

TEST_F(ExceptionRoad, ItemsLeftInTheTrackAreReportedDeletedUnderTheirOwnIds) {
    Start("SX00000001", 0);
    m_Host.SetReaction([this](const HostCall& call) {
        if (call.name == "NewItem")
            m_Bundle->ItemCreated(call.deviceId.c_str(), call.first);
    });
    for (uint32_t id : {11u, 15u, 20u})
        m_Control.Inject(WMPAR_SORTER_NEW_DOCUMENT, id);
    ASSERT_TRUE(m_Host.WaitForCount("NewItem", 3));
    ASSERT_TRUE(m_Host.Drain());
    Fail(15, 1000);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    EXPECT_EQ(Value(m_Host.Calls("StartedExceptionHandling")[0].xml, "/Exception/Type"), "ExceptionJam");
    // The device is On Line again when the core has processed the exception.
    OnLine();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
    ASSERT_TRUE(m_Host.WaitForCount("ItemFinished", 3)) << RecordsWith("Exception");
    std::vector<std::string> numbers;
    for (const HostCall& call : m_Host.Calls("ItemFinished")) {
        numbers.push_back(Value(call.xml, "/ItemFinishedData/ItemNumber"));
        EXPECT_EQ(Value(call.xml, "/ItemFinishedData/ItemState"), "PellixItemDeleted");
        EXPECT_EQ(Value(call.xml, "/ItemFinishedData/ItemState#"), "4");
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"11", "15", "20"}));
    EXPECT_EQ(m_Host.Count("EndedExceptionHandling"), 0u) << "not while items are in the track";
}

// Begun outside Feeding with items in the track, the exception ends when the core completes the
// last of them: the device is idle again, as when it ends with the track empty, not Feeding.
TEST_F(ExceptionRoad, AnExceptionOutsideFeedingEndedByTheLastCompletedItemLeavesTheDeviceIdle) {
    Start("SX00000001", 0);
    m_Host.SetReaction([this](const HostCall& call) {
        if (call.name == "NewItem")
            m_Bundle->ItemCreated(call.deviceId.c_str(), call.first);
    });
    for (uint32_t id : {11u, 15u})
        m_Control.Inject(WMPAR_SORTER_NEW_DOCUMENT, id);
    ASSERT_TRUE(m_Host.WaitForCount("NewItem", 2));
    ASSERT_TRUE(m_Host.Drain());
    const LogMark mark = Mark();
    Fail(15, 1000);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");
    OnLine();
    ASSERT_TRUE(WaitForLog(mark, "New Sorter State: [5: On Line]")) << mark.With("Sorter State");
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    EXPECT_TRUE(WaitReleased());
    ASSERT_TRUE(m_Host.WaitForCount("ItemFinished", 2)) << RecordsWith("Exception");
    EXPECT_EQ(m_Host.Count("EndedExceptionHandling"), 0u);
    const size_t idle = m_Host.Count("DeviceIsIdle");
    for (int id : {11, 15})
        ASSERT_EQ(m_Bundle->ItemCompleted(m_Serial.c_str(), id), 1);
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1)) << mark.With("Exception");
    EXPECT_TRUE(m_Host.WaitForCount("DeviceIsIdle", idle + 1)) << mark.With("state");
    EXPECT_EQ(m_Bundle->GetDeviceState(m_Serial.c_str()), DeviceState_Idle) << mark.With("state");
    EXPECT_EQ(mark.Count("to DeviceState_Feeding"), 0u) << "nothing was feeding";
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u);
}

} // namespace
} // namespace pellix::test::tolvan
