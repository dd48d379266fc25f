// The scanner library's callbacks, called on a thread of the library while the plug-in's own
// threads run: the keys, cleaning and connection events as pass-through events, the disconnection
// as a device exception, and the library's debug texts.

#include "BrenmarBundleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pellix::test::brenmar {
namespace {

class BrenmarCallbacks : public BrenmarBundleTest {
protected:
    void ConnectLQ500(const std::string& extra = "") {
        Prepare(Driver::All);
        ASSERT_EQ(m_Double.Do("type 501"), 0);
        ASSERT_TRUE(Initialize(extra));
        ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
        m_DeviceId = m_Host.Calls("DeviceConnected").at(0).deviceId;
        m_Double.Do("clear");
        m_Host.ClearCalls();
    }
    // The pass-through events' names so far.
    std::vector<std::string> Events() const {
        std::vector<std::string> names;
        for (const HostCall& call : m_Host.Calls())
            if (call.name == "SendPassThroughMessage")
                names.push_back(Value(call.xml, "/PassThroughEvent/EventName"));
            else if (call.name == "StartedExceptionHandling")
                names.push_back("StartedExceptionHandling");
        return names;
    }
};

TEST_F(BrenmarCallbacks, KeyAndConnectionEventsReachTheCoreAsPassThroughEvents) {
    ConnectLQ500();
    const std::pair<int, const char*> cases[] = {{2, "Key_AAMode"}, {3, "Key_CleanStarted"}, {8, "Key_Connecting"}};
    for (const auto& [event, name] : cases) {
        m_Host.ClearCalls();
        ASSERT_EQ(m_Double.Do("fire " + std::to_string(event)), 0);
        ASSERT_EQ(Events(), std::vector<std::string>{name}) << event;
        const HostCall call = m_Host.Calls("SendPassThroughMessage").at(0);
        EXPECT_EQ(call.deviceId, m_DeviceId);
        EXPECT_EQ(Value(call.xml, "/PassThroughEvent/Arguments"), "");
        EXPECT_EQ(call.xml.find("<ItemId>"), std::string::npos) << "no item for a key";
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(m_Double.CallsOf("KELDGetParam(315)").size(), 2u) << "the alignment mode read around key 2";
}

TEST_F(BrenmarCallbacks, KeyOneFeedsEjectsOrDisablesTheFeederByTheSensors) {
    ConnectLQ500();
    ASSERT_EQ(m_Double.Do("result BRM_LQ500_Sensors 2"), 0);
    ASSERT_EQ(m_Double.Do("fire 1"), 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_Double.CallsOf("KELDEjectDocument").size(), 1u) << "a document in the path is ejected";
    ASSERT_EQ(m_Double.Do("result BRM_LQ500_Sensors 4096"), 0);
    ASSERT_EQ(m_Double.Do("fire 1"), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"Key_StartFeeding"});
    m_Host.ClearCalls();
    ASSERT_EQ(m_Double.Do("result BRM_LQ500_DocsEnable 1"), 0);
    ASSERT_EQ(m_Double.Do("fire 1"), 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(178, 1)").size(), 1u);
}

TEST_F(BrenmarCallbacks, CleaningDoneIsReportedAndEndsTheCleaning) {
    ConnectLQ500();
    ASSERT_EQ(m_Double.Do("fire 5"), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"Key_CleanDone"});
    EXPECT_TRUE(m_Host.WaitForCount("OemCleaningModeFinished", 1));
    EXPECT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1));
}

TEST_F(BrenmarCallbacks, ADisconnectionIsADeviceExceptionFollowedByItsEvent) {
    ConnectLQ500();
    ASSERT_EQ(m_Double.Do("fire 7"), 0);
    ASSERT_TRUE(m_Host.WaitFor([](const std::vector<HostCall>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const HostCall& c) { return c.name == "SendPassThroughMessage"; }) >= 1;
    }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"StartedExceptionHandling", "Key_Disconnecting"}));
    const HostCall exception = m_Host.Calls("StartedExceptionHandling").at(0);
    EXPECT_EQ(Value(exception.xml, "/Exception/OEM_Error/Number"), "-126");
    EXPECT_EQ(Value(exception.xml, "/Exception/OEM_Error/Name"), "E_NO_BRM_SCANNER");
    EXPECT_EQ(Value(exception.xml, "/Exception/Severity"), "8");
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
    EXPECT_TRUE(m_Host.WaitForCount("RequestPluginDisconnect", 1)) << "the transport is dead";
    EXPECT_TRUE(m_Double.CallsOf("KELDEjectDocument").empty()) << "nothing is sent to a scanner that is gone";
}

TEST_F(BrenmarCallbacks, ADisconnectionDuringCleaningAbortsItBeforeTheException) {
    ConnectLQ500();
    ASSERT_EQ(m_Double.Do("result BRMCleanMode 1"), 0);
    ASSERT_EQ(m_Bundle->StartOEMCleaningMode(m_DeviceId.c_str()), 1);
    m_Host.ClearCalls();
    ASSERT_EQ(m_Double.Do("fire 7"), 0);
    ASSERT_TRUE(m_Host.WaitFor([](const std::vector<HostCall>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const HostCall& c) { return c.name == "SendPassThroughMessage"; }) >= 2;
    }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"Key_CleanAbort", "StartedExceptionHandling", "Key_Disconnecting"}));
}

TEST_F(BrenmarCallbacks, TheStartKeyOfAPW7200AsksToStartFeeding) {
    Prepare(Driver::Exported);
    ASSERT_EQ(m_Double.Do("type 7200"), 0);
    Connect();
    m_Host.ClearCalls();
    ASSERT_EQ(m_Double.Do("fire 536870912"), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"Key_StartFeeding"});
}

TEST_F(BrenmarCallbacks, TheLibrarysDebugTextsReachTheOEMLogUnchanged) {
    ConnectLQ500("<OEMLoggingEnabled>true</OEMLoggingEnabled>\n");
    ASSERT_EQ(m_Double.Do("debug Scan 100% done %s %d"), 0);
    const std::vector<HostCall> lines = m_Host.Calls("SendOEMLoggingMessage");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].xml, "Scan 100% done %s %d");
}

TEST_F(BrenmarCallbacks, CallbacksOnTheLibrarysThreadsMeetTheMessageThreadSafely) {
    ConnectLQ500();
    // Errors handled on the message thread while the library reports keys and connections.
    std::thread library([this] {
        for (int i = 0; i < 50; ++i) {
            m_Double.Do("fire 8");
            m_Double.Do("fire 2");
        }
    });
    for (int i = 0; i < 20; ++i) {
        char* text = nullptr;
        ASSERT_EQ(m_Bundle->GetDeviceConfiguration(m_DeviceId.c_str(), &text), 1);
        m_Bundle->Take(text);
    }
    library.join();
    EXPECT_EQ(m_Host.Count("SendPassThroughMessage"), 100u);
}

} // namespace
} // namespace pellix::test::brenmar
