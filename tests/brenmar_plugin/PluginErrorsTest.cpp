// Driver errors on the LQ device object: the exported error tables, the logged line, ink statuses
// as pass-through events, and every result code's device exception as the core receives it.

#include "BrenmarTestSupport.h"
#include "EarlyLogHome.h"
#include "PluginCallbacks.h"
#include "PluginMain.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {
namespace {

using tolvan::LogMark;

// The core's side as far as these tests need it: every callback recorded.
class RecordingHost : public PellixInterface {
public:
    struct Call {
        std::string name, deviceId, xml;
    };
    void PluginInitializationComplete(bool) override { Add({"PluginInitializationComplete", "", ""}); }
    void RequestPluginDisconnect() override { Add({"RequestPluginDisconnect", "", ""}); }
    void SendPassThroughMessage(std::string id, std::string xml) override { Add({"SendPassThroughMessage", id, xml}); }
    void StartedExceptionHandling(std::string id, std::string xml) override { Add({"StartedExceptionHandling", id, xml}); }
    void EndedExceptionHandling(std::string id) override { Add({"EndedExceptionHandling", id, ""}); }
    void DeviceIsIdle(std::string id) override { Add({"DeviceIsIdle", id, ""}); }
    void NewItem(std::string id, int32_t item) override { Add({"NewItem", id, std::to_string(item)}); }
    void ItemFinished(std::string id, std::string xml) override { Add({"ItemFinished", id, xml}); }

    std::vector<Call> Of(const std::string& name) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<Call> out;
        for (const Call& call : m_Calls)
            if (call.name == name)
                out.push_back(call);
        return out;
    }
    bool WaitFor(const std::string& name, size_t count) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return static_cast<size_t>(std::count_if(m_Calls.begin(), m_Calls.end(),
                                                     [&](const Call& c) { return c.name == name; })) >= count;
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }

private:
    void Add(Call call) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back(std::move(call));
        }
        m_Changed.notify_all();
    }
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Call> m_Calls;
};

class DeviceObjectTest : public TempHomeTest {
protected:
    void SetUp() override {
        fs::create_directories(home() / "data");
        m_Plugin = std::make_unique<PluginMain>(PluginMain::Version);
        m_Plugin->UsePellixInterface(&m_Host);
        const std::string xml = "<InitializePlugin><LocalDataDirectory>" + (home() / "data").string() +
                                "</LocalDataDirectory><LocalProgramDirectory>" + (home() / "program").string() +
                                "</LocalProgramDirectory></InitializePlugin>";
        ASSERT_TRUE(m_Plugin->InitializePlugin(xml));
    }
    void TearDown() override {
        if (m_Plugin)
            m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
    }
    // Reports `code` and waits for the /Exception document it leads to.
    std::string ExceptionFor(int code) {
        m_Host.Clear();
        if (code < 0) {
            EXPECT_TRUE(m_Plugin->CheckForKELDError(code, "BRMScan"));
        } else {
            // A code that is no error for the check reaches the mapping only as a message.
            m_Plugin->PutMessage(UM_SorterException, nullptr,
                                 reinterpret_cast<QDR::Thread::PARAM_TYPE>(static_cast<intptr_t>(code)));
        }
        EXPECT_TRUE(m_Host.WaitFor("StartedExceptionHandling", 1)) << code;
        const std::string xml = m_Host.Of("StartedExceptionHandling").at(0).xml;
        EXPECT_TRUE(m_Plugin->ExceptionProcessed(""));
        EXPECT_TRUE(m_Host.WaitFor("EndedExceptionHandling", 1));
        return xml;
    }

    RecordingHost m_Host;
    std::unique_ptr<PluginMain> m_Plugin;
};

TEST(BrenmarErrorTables, HoldTheLibrarysCodesAndTextsRowByRow) {
    std::set<int> codes;
    for (size_t i = 0; i < 117; ++i) {
        codes.insert(g_KELDErrorValues[i]);
        ASSERT_NE(g_KELDErrorStrings[i], nullptr);
    }
    EXPECT_EQ(codes.size(), 117u) << "unique codes";
    const std::pair<int, const char*> rows[] = {{-1, "General Keld Error"},
                                                {-104, "Error Unsupported Image Type -- Incompatiable DPI and Image Format"},
                                                {-212, "Please Load More Documents -- Input Feeder is Empty"},
                                                {-241, "Error low ink"},
                                                {-650, "Error LQ500 Sensor Blocked"},
                                                {-709, "Error Write Statistics File"}};
    for (const auto& [code, text] : rows) {
        const auto at = std::find(g_KELDErrorValues, g_KELDErrorValues + 117, code) - g_KELDErrorValues;
        ASSERT_LT(at, 117) << code;
        EXPECT_STREQ(g_KELDErrorStrings[at], text);
    }
    EXPECT_EQ(g_KELDErrorValues[0], -1);
    EXPECT_EQ(g_KELDErrorValues[116], -709);
}

TEST_F(DeviceObjectTest, AnErrorIsLoggedWithItsNameCodeAndTextAndPostedOnce) {
    const LogMark mark(EarlyRingName());
    EXPECT_TRUE(m_Plugin->CheckForKELDError(-1, "CFG_SCAN_MODE"));
    EXPECT_TRUE(mark.Has("ERROR: PluginMain Error: [CFG_SCAN_MODE=  -1] General Keld Error"));
    ASSERT_TRUE(m_Host.WaitFor("StartedExceptionHandling", 1));
    EXPECT_FALSE(m_Plugin->CheckForKELDError(-212, "BRMScan")) << "an exception is in progress";
    EXPECT_FALSE(mark.Has("ERROR: PluginMain Error: [BRMScan=-212] Please Load More Documents -- Input Feeder is Empty"));
    EXPECT_FALSE(m_Plugin->CheckForKELDError(-243, "BRMScan"));
    EXPECT_EQ(m_Host.Of("SendPassThroughMessage").size(), 1u) << "an ink status still fires its event";
    EXPECT_TRUE(m_Plugin->ExceptionProcessed(""));
    ASSERT_TRUE(m_Host.WaitFor("EndedExceptionHandling", 1));
    EXPECT_TRUE(m_Plugin->CheckForKELDError(-221, "CFG_DEV_SORTER")) << "ended outside feeding: reported again";
    EXPECT_TRUE(mark.Has("ERROR: PluginMain Error: [CFG_DEV_SORTER=-221] Unknown Error"));
    ASSERT_TRUE(m_Host.WaitFor("StartedExceptionHandling", 2));
    EXPECT_EQ(m_Host.Of("StartedExceptionHandling").size(), 2u);
}

TEST_F(DeviceObjectTest, NoErrorAndInkStatusesAreNoExceptions) {
    EXPECT_FALSE(m_Plugin->CheckForKELDError(0, "X"));
    EXPECT_FALSE(m_Plugin->CheckForKELDError(7, "X"));
    const LogMark mark(EarlyRingName());
    for (int code : {-244, -241, -243})
        EXPECT_FALSE(m_Plugin->CheckForKELDError(code, "BRMScan")) << code;
    const std::vector<RecordingHost::Call> events = m_Host.Of("SendPassThroughMessage");
    ASSERT_EQ(events.size(), 3u);
    XmlFileInfo first, last;
    first.Read(events[0].xml);
    last.Read(events[2].xml);
    EXPECT_EQ(first.GetValue("/PassThroughEvent/EventName", true), "INK_STATUS");
    EXPECT_EQ(first.GetValue("/PassThroughEvent/Arguments", true), "INKNEAREMPTY");
    EXPECT_EQ(events[1].xml, events[0].xml) << "the library's low ink counts as low ink";
    EXPECT_EQ(last.GetValue("/PassThroughEvent/Arguments", true), "INKEMPTY");
    EXPECT_EQ(mark.With("ERROR: PluginMain Error: "), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_Host.Of("StartedExceptionHandling").empty());
}

// The exception each code stands for, as the mapping table lists them.
struct Row {
    std::vector<std::pair<int, int>> ranges;
    int kind, type, device;
};
const Row Rows[] = {
    {{{-5, -1}, {-100, -100}, {-126, -123}, {-211, -202}, {-620, -616}}, 10, 5, 1},
    {{{-113, -101}, {-120, -120}, {-122, -122}, {-214, -213}, {-218, -218}, {-224, -222}, {-517, -517}, {-612, -611},
      {-615, -614}},
     10, 7, 1},
    {{{-215, -215}, {-220, -220}, {-522, -522}, {-648, -648}}, 2, 1, 1},
    {{{-216, -216}, {-227, -227}, {-652, -652}}, 6, 10, 1},
    {{{-212, -212}, {-610, -610}}, 6, 10, 2},
    {{{-217, -217}}, 3, 26, 1},
    {{{-219, -219}, {-524, -524}}, 13, 24, 1},
    {{{-234, -230}}, 6, 9, 21},
    {{{-242, -242}}, 21, 10, 2},
    {{{-243, -243}}, 23, 22, 12},
    {{{-244, -244}, {-241, -241}}, 24, 23, 12},
    {{{-319, -315}, {-521, -521}, {-523, -523}, {-525, -525}, {-552, -551}, {-556, -554}, {-606, -602}, {-609, -609},
      {-613, -613}, {2000, 2000}},
     5, 3, -1},
    {{{-527, -526}, {-601, -600}, {-701, -701}}, 7, 11, 12},
    {{{-553, -553}}, 18, 21, 12},
    {{{-607, -607}}, 20, 29, 1},
    {{{-644, -644}}, 16, 9, 13},
    {{{-647, -647}}, 14, 4, 22},
    {{{-650, -650}}, 13, 24, 2},
};
const int Severity[25] = {3, 1, 3, 5, 5, 5, 1, 5, 5, 5, 8, 8, 1, 1, 1, 3, 5, 3, 1, 3, 3, 1, 3, 1, 1};
const char* const Keys[25] = {"ExceptionNone", "ExceptionDocumentLost", "PossibleJam", "DoubleFeed",
                              "ExceptionFreeTrack", "ExceptionImageCompression", "FeedingError", "PrintError",
                              "ExceptionTooLateTooPocket", "ExceptionSoftwareOverload", "StartupError",
                              "ExceptionDisconnectedFeeding", "ExceptionDocumentLostCover", "ExceptionCoverOpen",
                              "ExceptionPocketFull", "(exception unknown)", "ExceptionFrankingFailed",
                              "ExceptionEndorsementTooLong", "EndorserInkCartridgeMissing",
                              "DriverExceptionImageTooLong", "ItemLengthError", "DriverExceptionFeedWhileCleanning",
                              "ExceptionCoverClosed", "ExceptionEndorserInkOut", "ExceptionInkLow"};

struct CodeCase {
    int code;
    int kind, type, device;
};
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.code; }

std::vector<CodeCase> AllCodes() {
    std::vector<CodeCase> out;
    std::set<int> seen;
    for (const Row& row : Rows)
        for (const auto& [low, high] : row.ranges)
            for (int code = low; code <= high; ++code) {
                out.push_back({code, row.kind, row.type, row.device});
                seen.insert(code);
            }
    // Every code of the text table without an exception row, and some of neither.
    for (size_t i = 0; i < 117; ++i)
        if (seen.insert(g_KELDErrorValues[i]).second)
            out.push_back({g_KELDErrorValues[i], -1, -1, -1});
    for (int code : {-221, -608, -649, -999})
        if (seen.insert(code).second)
            out.push_back({code, -1, -1, -1});
    return out;
}

class BrenmarDeviceExceptions : public DeviceObjectTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(BrenmarDeviceExceptions, EachCodeBecomesItsExceptionDocumentWithAndWithoutTheMessageFile) {
    const CodeCase& c = GetParam();
    if (c.code == -243 || c.code == -244 || c.code == -241) {
        // Ink statuses never reach the exception path through the error check; the mapping is
        // still theirs when the code comes another way.
        EXPECT_EQ(m_Plugin->MapDriverResult(c.code).kind, c.kind);
        EXPECT_EQ(m_Plugin->MapDriverResult(c.code).type, c.type);
        EXPECT_EQ(m_Plugin->MapDriverResult(c.code).device, c.device);
        return;
    }
    const std::string key = c.kind >= 0 && c.kind <= 24 ? Keys[c.kind] : "(exception unknown)";
    for (bool withFile : {false, true}) {
        if (withFile)
            WriteFile(home() / "data" / "exception.msg",
                      "[MessagesText]\n" + key + "=First part\\nwith a break. Then the rest. And more.\n");
        const std::string xml = ExceptionFor(c.code);
        XmlFileInfo document;
        document.Read(xml);
        const auto get = [&](const char* path) { return document.GetValue(std::string("/Exception/") + path, true); };
        EXPECT_EQ(get("Type#"), std::to_string(c.type));
        EXPECT_EQ(get("Device#"), std::to_string(c.device));
        EXPECT_EQ(get("Severity"), std::to_string(c.kind >= 0 && c.kind <= 24 ? Severity[c.kind] : 3));
        EXPECT_EQ(get("Type"), PluginMain::PellixExceptionTypesToString(c.type));
        EXPECT_EQ(get("Device"), PluginMain::PellixExceptionDevicesToString(c.device));
        EXPECT_EQ(get("Description"), withFile ? "First part\nwith a break" : key);
        EXPECT_EQ(get("Instructions"), withFile ? " Then the rest. And more." : "");
        EXPECT_EQ(get("OEM_Error/Name"), PluginMain::GetAPIErrString(c.code));
        EXPECT_EQ(get("OEM_Error/Number"), std::to_string(c.code));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, BrenmarDeviceExceptions, ::testing::ValuesIn(AllCodes()),
                         [](const ::testing::TestParamInfo<CodeCase>& info) {
                             return (info.param.code < 0 ? "Minus" : "") + std::to_string(std::abs(info.param.code));
                         });

TEST_F(DeviceObjectTest, TheExceptionDocumentOfAJamReadsAsTheGoldenOne) {
    WriteFile(home() / "data" / "exception.msg",
              "[MessagesText]\nPossibleJam=A document may be jammed. Open the cover and remove it.\n");
    tolvan::ExpectGoldenFile(ExceptionFor(-220), fs::path(BRENMAR_GOLDEN_DIR) / "Exception.Jam.xml");
    tolvan::ExpectGoldenFile(ExceptionFor(-1), fs::path(BRENMAR_GOLDEN_DIR) / "Exception.Disconnected.xml");
}

TEST_F(DeviceObjectTest, AJamWithAMessageOfManyLineBreaksIsHandledInOnePassWithEveryBreakInPlace) {
    // 1,280,000 "\\n" pairs, with text on both sides of a few: a replacement that moves the rest
    // of the text at every pair takes far longer than the host's wait for the exception.
    constexpr size_t kPairs = 1280000;
    std::string text = "A\\\\nB";
    for (size_t i = 0; i < kPairs; ++i)
        text += "\\n";
    text += "x\\nn\\";
    WriteFile(home() / "data" / "exception.msg", "[MessagesText]\nPossibleJam=" + text + "\n");
    std::string expected = "A\\\nB";
    expected += std::string(kPairs, '\n');
    expected += "x\nn\\";
    XmlFileInfo document;
    document.Read(ExceptionFor(-220));
    const std::string description = document.GetValue("/Exception/Description", true);
    EXPECT_EQ(description.size(), expected.size());
    EXPECT_TRUE(description == expected);
}

TEST_F(DeviceObjectTest, ASecondExceptionKeepsTheStateToReturnToAndTheCoresAnswersChangeNoDocument) {
    m_Host.Clear();
    const PellixTransportStates before = m_Plugin->GetTransportState();
    ASSERT_NE(before, TransportExceptionInProgress);
    m_Plugin->HandleException(PluginMain::ExceptionJam);
    m_Plugin->HandleException(PluginMain::ExceptionDoubleFeed);
    EXPECT_EQ(m_Plugin->GetTransportState(), TransportExceptionInProgress);
    ASSERT_TRUE(m_Host.WaitFor("StartedExceptionHandling", 2));
    EXPECT_EQ(m_Plugin->GetDeviceState(""), DeviceState_HandlingException);
    bool handled = false;
    std::string xml = "<Kept>as it came</Kept>";
    EXPECT_TRUE(m_Plugin->ExceptionProcessing("", handled, xml));
    EXPECT_TRUE(handled);
    EXPECT_EQ(xml, "<Kept>as it came</Kept>");
    EXPECT_TRUE(m_Plugin->ExceptionProcessed(""));
    ASSERT_TRUE(m_Host.WaitFor("EndedExceptionHandling", 1));
    EXPECT_EQ(m_Plugin->GetTransportState(), before) << "the state before the first exception comes back";
}

void Post(PluginMain& plugin, unsigned id, intptr_t value = 0) {
    plugin.PutMessage(id, nullptr, reinterpret_cast<QDR::Thread::PARAM_TYPE>(value));
}

TEST_F(DeviceObjectTest, AnExceptionEndsTheItemsInTheTrackOldestFirst) {
    for (int i = 0; i < 3; ++i)
        Post(*m_Plugin, UM_DoNewItem);
    ASSERT_TRUE(m_Host.WaitFor("NewItem", 3));
    std::vector<std::string> numbers;
    for (const RecordingHost::Call& call : m_Host.Of("NewItem"))
        numbers.push_back(call.xml);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3"}));
    Post(*m_Plugin, UM_DoItemFinished);
    ASSERT_TRUE(m_Host.WaitFor("ItemFinished", 1));
    EXPECT_EQ(Value(m_Host.Of("ItemFinished")[0].xml, "/ItemFinishedData/ItemState"), "PellixItemInPocket");
    EXPECT_EQ(Value(m_Host.Of("ItemFinished")[0].xml, "/ItemFinishedData/ItemState#"), "2");

    m_Host.Clear();
    ExceptionFor(-220);
    const std::vector<RecordingHost::Call> deleted = m_Host.Of("ItemFinished");
    ASSERT_EQ(deleted.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Value(deleted[i].xml, "/ItemFinishedData/ItemNumber"), std::to_string(i + 2));
        EXPECT_EQ(Value(deleted[i].xml, "/ItemFinishedData/ItemState"), "PellixItemDeleted");
        EXPECT_EQ(Value(deleted[i].xml, "/ItemFinishedData/ItemState#"), "4");
    }
}

TEST_F(DeviceObjectTest, AnItemInPocketWithoutUpstreamDataIsDroppedAndTheDoubleFeedQuestionCarriesTheItem) {
    const LogMark mark(EarlyRingName());
    Post(*m_Plugin, UM_ItemInPocket);
    Post(*m_Plugin, UM_DoNewItem);
    Post(*m_Plugin, UM_ScannerDFDCallback);
    ASSERT_TRUE(m_Host.WaitFor("SendPassThroughMessage", 1));
    EXPECT_TRUE(mark.Has("Unable to find item for OnItemInPocket."));
    EXPECT_TRUE(m_Host.Of("ItemFinished").empty());
    const std::string xml = m_Host.Of("SendPassThroughMessage")[0].xml;
    EXPECT_EQ(Value(xml, "/PassThroughEvent/EventName"), "DFD_OVERRIDE_DECISION_NEEDED");
    EXPECT_EQ(Value(xml, "/PassThroughEvent/Arguments"), "");
    EXPECT_EQ(Value(xml, "/PassThroughEvent/ItemId"), "1");
}

TEST(BrenmarResultCodeNames, NameTheLibrarysCodes) {
    const std::pair<int, const char*> names[] = {{-650, "LQ5_SENSORBLOCKED"}, {-1, "KELD_ERROR"},
                                                 {2000, "THREAD_CREATION_ERROR"}, {-232, "R1000_QVI_COMPRESS"},
                                                 {-234, "R1000_QVI_ROTATE"}, {-231, "R1000_ROTATE"},
                                                 {-221, ""}, {-608, ""}, {-649, ""}, {0, ""}, {1, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(PluginMain::GetAPIErrString(code), name) << code;
}

TEST(BrenmarExceptionNames, NameTypesDevicesAndKinds) {
    EXPECT_EQ(PluginMain::PellixExceptionTypesToString(30), "Unknown: 30");
    EXPECT_EQ(PluginMain::PellixExceptionTypesToString(32), "CoverClosed");
    EXPECT_EQ(PluginMain::PellixExceptionDevicesToString(-1), "ExceptionDeviceUnknown");
    EXPECT_EQ(PluginMain::PellixExceptionDevicesToString(21), "ExceptionDeviceImageCameraController");
    EXPECT_STREQ(PluginMain::GetDriverExceptionString(15), "(exception unknown)");
    EXPECT_STREQ(PluginMain::GetDriverExceptionString(-1), "(exception unknown)");
    EXPECT_EQ(PluginMain::convertExceptionMsgKey("exceptionjam"), "PossibleJam");
}

} // namespace
} // namespace pellix::test::brenmar
