// The host callback wrapper: callbacks of the plug-in reach the host functions with their
// arguments converted, the hand-over of host functions by name, and what a callback does when
// its host function is missing or answers oddly.

#include "BundleFixture.h"
#include "ProbePlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pellix::test {
namespace {

namespace PCI = QDR::PluginCInterface;

class CallbackWrapperTest : public BundleTest {
protected:
    void SetUp() override {
        LoadBundle(PROBE_BUNDLE);
        ASSERT_EQ(m_Bundle->InitializeDll(), 1);
        auto get = reinterpret_cast<PluginInterface* (*)()>(m_Bundle->Symbol("PellixScannerPlugin"));
        m_Callbacks = static_cast<ProbePlugin*>(get())->Host();
        ASSERT_NE(m_Callbacks, nullptr);
    }
    void Hand(const char* name, PCI::FunctionRetType function) { m_Bundle->SetPellixMethodFunctionPtr(name, function); }

    TestHost m_Host;
    PellixInterface* m_Callbacks = nullptr;
};

TEST_F(CallbackWrapperTest, ForwardsEveryCallbackWithItsArguments) {
    m_Host.HandCallbacksTo(*m_Bundle);
    PellixInterface& c = *m_Callbacks;
    uint8_t image[4] = {1, 2, 3, 4};
    std::string path;
    void* reference = nullptr;
    int32_t applicationId = 0;

    c.PluginInitializationComplete(true);
    c.RequestPluginDisconnect();
    c.SendPassThroughMessage("d", "<P/>");
    EXPECT_EQ(c.GetPellixDeviceState("d"), DeviceState_Idle);
    c.InitializingDevices();
    c.DevicesInitialized();
    c.DeviceConnected("d");
    c.DeviceDisconnected("d");
    EXPECT_TRUE(c.ReadyToChangeOptions("d"));
    EXPECT_TRUE(c.OptionsEnabled("d"));
    c.DeviceIsIdle("d");
    c.ButtonPushed("d", static_cast<PellixButtonTypes>(2));
    c.StartedExceptionHandling("d", "<Exception/>");
    c.EndedExceptionHandling("d");
    EXPECT_TRUE(c.UseBatchEndorseMode("d", static_cast<PellixSides>(1)));
    EXPECT_TRUE(c.UseCurrentItemEndorseMode("d", static_cast<PellixSides>(0)));
    EXPECT_TRUE(c.UseNextItemEndorseMode("d", static_cast<PellixSides>(1), true));
    c.FeedingStopped("d", static_cast<PellixFeedSources>(0), static_cast<PellixFeedingStoppedReasons>(4));
    c.NewItem("d", 17);
    c.NewImage("d", image, 4, "<NewImage/>");
    c.EndOfUpstreamData("d", "<ItemUpstreamData/>");
    c.ItemSuspended("d", 18);
    c.ItemFinished("d", "<ItemFinishedData/>");
    EXPECT_TRUE(c.GetDriverOptionsFileName(path));
    EXPECT_TRUE(c.GetGenericOptionsFileName(path));
    EXPECT_TRUE(c.GetTransportInfoFileName(path));
    c.NewItemEx("d", "<NewItemData/>");
    EXPECT_TRUE(c.SetItemReference("d", image, 19));
    EXPECT_TRUE(c.GetItemReference("d", reference, 19));
    EXPECT_EQ(reference, image);
    EXPECT_TRUE(c.UsePluginDefinedEndorsementMode("d", static_cast<PellixSides>(1), "<E/>"));
    EXPECT_TRUE(c.RequestItemEndorsement("d", static_cast<PellixSides>(0), "<R/>"));
    EXPECT_TRUE(c.GetPellixAppID("d", 20, applicationId));
    EXPECT_EQ(applicationId, 1020);
    EXPECT_TRUE(c.SendOEMLoggingMessage("a line"));
    EXPECT_TRUE(c.OemCleaningModeFinished("d", false));
    c.PellixCleaningBeginning();

    struct Expected {
        const char* name;
        const char* deviceId;
        const char* xml;
        int32_t first, second;
    };
    const Expected expected[] = {
        {"PluginInitializationComplete", "", "", 1, 0},
        {"RequestPluginDisconnect", "", "", 0, 0},
        {"SendPassThroughMessage", "d", "<P/>", 0, 0},
        {"GetPellixDeviceState", "d", "", 0, 0},
        {"InitializingDevices", "", "", 0, 0},
        {"DevicesInitialized", "", "", 0, 0},
        {"DeviceConnected", "d", "", 0, 0},
        {"DeviceDisconnected", "d", "", 0, 0},
        {"ReadyToChangeOptions", "d", "", 0, 0},
        {"OptionsEnabled", "d", "", 0, 0},
        {"DeviceIsIdle", "d", "", 0, 0},
        {"ButtonPushed", "d", "", 2, 0},
        {"StartedExceptionHandling", "d", "<Exception/>", 0, 0},
        {"EndedExceptionHandling", "d", "", 0, 0},
        {"UseBatchEndorseMode", "d", "", 1, 0},
        {"UseCurrentItemEndorseMode", "d", "", 0, 0},
        {"UseNextItemEndorseMode", "d", "", 1, 1},
        {"FeedingStopped", "d", "", 0, 4},
        {"NewItem", "d", "", 17, 0},
        {"NewImage", "d", "<NewImage/>", 4, 0},
        {"EndOfUpstreamData", "d", "<ItemUpstreamData/>", 0, 0},
        {"ItemSuspended", "d", "", 18, 0},
        {"ItemFinished", "d", "<ItemFinishedData/>", 0, 0},
        {"GetDriverOptionsFileName", "", "", 0, 0},
        {"GetGenericOptionsFileName", "", "", 0, 0},
        {"GetTransportInfoFileName", "", "", 0, 0},
        {"NewItemEx", "d", "<NewItemData/>", 0, 0},
        {"SetItemReference", "d", "", 19, 0},
        {"GetItemReference", "d", "", 19, 0},
        {"UsePluginDefinedEndorsementMode", "d", "<E/>", 1, 0},
        {"RequestItemEndorsement", "d", "<R/>", 0, 0},
        {"GetPellixAppID", "d", "", 20, 0},
        {"SendOEMLoggingMessage", "", "a line", 0, 0},
        {"OemCleaningModeFinished", "d", "", 0, 0},
        {"PellixCleaningBeginning", "", "", 0, 0},
    };
    std::vector<HostCall> calls = m_Host.Calls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, expected[i].name) << i;
        EXPECT_EQ(calls[i].deviceId, expected[i].deviceId) << expected[i].name;
        EXPECT_EQ(calls[i].xml, expected[i].xml) << expected[i].name;
        EXPECT_EQ(calls[i].first, expected[i].first) << expected[i].name;
        EXPECT_EQ(calls[i].second, expected[i].second) << expected[i].name;
    }
    EXPECT_EQ(calls[19].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(m_Host.released, m_Host.handedOut);
    EXPECT_TRUE(HasRecord("-> PellixCInterfaceWrapper::FeedingStopped(d, FeedSourceMainHopper, FeedStopRequested)"));
    EXPECT_TRUE(HasRecord("-> PellixCInterfaceWrapper::ButtonPushed(d, ButtonType_Stop)"));
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::UseNextItemEndorseMode(d, TransportRear, true) returned true"));
    EXPECT_TRUE(HasRecord("-> PellixCInterfaceWrapper::StartedExceptionHandling(d, ...)"));
}

TEST_F(CallbackWrapperTest, CallbacksWithoutHostFunctionAnswerFalseAndLeaveOutputsAlone) {
    PellixInterface& c = *m_Callbacks;
    void* reference = &c;
    int32_t applicationId = 55;
    std::string path = "kept";
    EXPECT_FALSE(c.ReadyToChangeOptions("d"));
    EXPECT_EQ(c.GetPellixDeviceState("d"), DeviceState_Unknown);
    EXPECT_FALSE(c.GetItemReference("d", reference, 1));
    EXPECT_FALSE(c.GetPellixAppID("d", 1, applicationId));
    EXPECT_FALSE(c.GetDriverOptionsFileName(path));
    EXPECT_FALSE(c.SendOEMLoggingMessage("x"));
    c.NewItem("d", 1);
    EXPECT_EQ(reference, &c);
    EXPECT_EQ(applicationId, 55);
    EXPECT_EQ(path, "kept");
    for (const char* line : {"ReadyToChangeOptions is nullptr", "GetPellixDeviceState is nullptr",
                             "GetItemReference is nullptr", "GetPellixAppID is nullptr",
                             "GetDriverOptionsFileName is nullptr", "SendOEMLoggingMessage is nullptr",
                             "NewItem is nullptr"})
        EXPECT_TRUE(HasRecord(line)) << line;
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::GetPellixDeviceState(d) returned DeviceState_Unknown"));
}

TEST_F(CallbackWrapperTest, HandOverMatchesExactNamesAndKeepsTheLast) {
    Hand("newitem", TestHost::Callback("NewItem"));
    EXPECT_TRUE(HasRecord("ERROR: Function not found."));
    m_Callbacks->NewItem("d", 1);
    EXPECT_EQ(m_Host.Count("NewItem"), 0u);

    size_t errors = CountRecords("ERROR: Function not found.");
    Hand("PellixCleaningBeginning", TestHost::Callback("PellixCleaningBeginning"));
    Hand("NewItem", TestHost::Callback("ItemSuspended")); // replaced below
    Hand("NewItem", TestHost::Callback("NewItem"));
    EXPECT_EQ(CountRecords("ERROR: Function not found."), errors);
    m_Callbacks->PellixCleaningBeginning();
    m_Callbacks->NewItem("d", 2);
    EXPECT_EQ(m_Host.Count("PellixCleaningBeginning"), 1u);
    EXPECT_EQ(m_Host.Count("NewItem"), 1u);
    EXPECT_EQ(m_Host.Count("ItemSuspended"), 0u);

    Hand("NewItem", nullptr);
    m_Callbacks->NewItem("d", 3);
    EXPECT_EQ(m_Host.Count("NewItem"), 1u);
    EXPECT_EQ(CountRecords("NewItem is nullptr"), 2u);
}

TEST_F(CallbackWrapperTest, OnlyOneMeansTrue) {
    m_Host.HandCallbacksTo(*m_Bundle);
    for (uint8_t answer : {0, 1, 2, 255}) {
        m_Host.SetFlagAnswer("ReadyToChangeOptions", answer);
        m_Host.SetFlagAnswer("SendOEMLoggingMessage", answer);
        EXPECT_EQ(m_Callbacks->ReadyToChangeOptions("d"), answer == 1) << int(answer);
        EXPECT_EQ(m_Callbacks->SendOEMLoggingMessage("x"), answer == 1) << int(answer);
    }
}

uint8_t AnswerZeroWithoutText(char**) { return 0; }
uint8_t AnswerOneWithoutText(char**) { return 1; }
uint8_t AnswerZeroWithText(char** out) {
    *out = nullptr;
    return 0;
}
int32_t StateNine(const char*) { return 9; }
uint8_t ReferenceUntouched(const char*, void**, int32_t) { return 0; }
uint8_t AppIdUntouched(const char*, int32_t, int32_t*) { return 0; }

TEST_F(CallbackWrapperTest, FileNameQueriesGiveTheCoreTextBackOnce) {
    m_Host.HandCallbacksTo(*m_Bundle);
    m_Host.driverOptionsFile = "/home/u/.Quandor/Pellix/Scanner_Plug-ins/DriverOptions.ini";
    m_Host.genericOptionsFile = "";
    std::string path = "previous";
    EXPECT_TRUE(m_Callbacks->GetDriverOptionsFileName(path));
    EXPECT_EQ(path, m_Host.driverOptionsFile);
    EXPECT_TRUE(m_Callbacks->GetGenericOptionsFileName(path));
    EXPECT_EQ(path, "");
    EXPECT_EQ(m_Host.handedOut, 2);
    EXPECT_EQ(m_Host.released, 2);

    // A refusal empties the path; a success without a text is refused.
    Hand("GetTransportInfoFileName", reinterpret_cast<PCI::FunctionRetType>(&AnswerZeroWithText));
    path = "previous";
    EXPECT_FALSE(m_Callbacks->GetTransportInfoFileName(path));
    EXPECT_EQ(path, "");
    Hand("GetTransportInfoFileName", reinterpret_cast<PCI::FunctionRetType>(&AnswerOneWithoutText));
    path = "previous";
    EXPECT_FALSE(m_Callbacks->GetTransportInfoFileName(path));
    EXPECT_EQ(path, "");
    EXPECT_TRUE(HasRecord("GetString is nullptr"));
    Hand("GetTransportInfoFileName", reinterpret_cast<PCI::FunctionRetType>(&AnswerZeroWithoutText));
    path = "previous";
    EXPECT_FALSE(m_Callbacks->GetTransportInfoFileName(path));
    EXPECT_EQ(path, "");

    // Without the core's release the text is left to the core, never freed here.
    Hand("ReleaseMemory", nullptr);
    EXPECT_TRUE(m_Callbacks->GetDriverOptionsFileName(path));
    EXPECT_EQ(path, m_Host.driverOptionsFile);
    EXPECT_TRUE(HasRecord("ReleaseMemory is nullptr"));
    EXPECT_EQ(m_Host.released, 2);
}

TEST_F(CallbackWrapperTest, OutArgumentsFollowTheHostWhateverItAnswers) {
    m_Host.HandCallbacksTo(*m_Bundle);
    Hand("GetItemReference", reinterpret_cast<PCI::FunctionRetType>(&ReferenceUntouched));
    Hand("GetPellixAppID", reinterpret_cast<PCI::FunctionRetType>(&AppIdUntouched));
    Hand("GetPellixDeviceState", reinterpret_cast<PCI::FunctionRetType>(&StateNine));
    void* reference = this;
    int32_t applicationId = 77;
    EXPECT_FALSE(m_Callbacks->GetItemReference("d", reference, 3));
    EXPECT_EQ(reference, nullptr);
    EXPECT_FALSE(m_Callbacks->GetPellixAppID("d", 3, applicationId));
    EXPECT_EQ(applicationId, 0);
    EXPECT_EQ(static_cast<int32_t>(m_Callbacks->GetPellixDeviceState("d")), 9);
    EXPECT_TRUE(HasRecord("<- PellixCInterfaceWrapper::GetPellixDeviceState(d) returned Unknown value : 9"));
    EXPECT_TRUE(HasRecord("-> PellixCInterfaceWrapper::GetPellixAppID(d, 3, 77)"));
}

TEST_F(CallbackWrapperTest, LoggingTextIsNeverAFormat) {
    m_Host.HandCallbacksTo(*m_Bundle);
    const char* line = "100% of %s and %d%n";
    EXPECT_TRUE(m_Callbacks->SendOEMLoggingMessage(line, 1, 2));
    std::vector<HostCall> calls = m_Host.Calls("SendOEMLoggingMessage");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].xml, line);
    EXPECT_EQ(RecordsWith("PellixCInterfaceWrapper::SendOEMLoggingMessage"), "") << "not call-logged";
}

// The core hands its functions over again (cleaning mode) while plug-in threads call back.
TEST_F(CallbackWrapperTest, HandOverWhileCallbacksRunIsSafe) {
    m_Host.HandCallbacksTo(*m_Bundle);
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        // The first calls are made whatever the hand-over rounds did meanwhile.
        for (int i = 0; i < 300 && (i < 50 || !stop); ++i)
            m_Callbacks->NewItem("d", i);
    });
    for (int round = 0; round < 20; ++round)
        m_Host.HandCallbacksTo(*m_Bundle);
    stop = true;
    caller.join();
    EXPECT_GT(m_Host.Count("NewItem"), 0u);
}

} // namespace
} // namespace pellix::test
