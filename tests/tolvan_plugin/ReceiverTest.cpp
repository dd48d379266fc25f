// The receiver of the front library's messages, driven as the front library drives it: each
// message on an engine thread of the test's own, the plug-in's side played by a client that
// records what is posted and answers on a message thread of its own.

#include "EarlyLogHome.h"
#include "MsxMsgRcvThreadWindow.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;
using QDR::Thread::PARAM_TYPE;

struct Posted {
    unsigned id;
    int64_t first;
    SorterMessageData record;
};

// The plug-in's side: records every post; a reaction runs for each post on a thread of its own,
// as the plug-in's handlers run on its message thread.
class FakeClient : public ReceiverClient {
public:
    FakeClient() : m_Thread([this] { Loop(); }) {}
    ~FakeClient() override {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }

    void ReleaseSorterConnectedBlock() override { ++connectedReleases; }
    void ReleaseSorterDisconnectedBlock() override { ++disconnectedReleases; }
    bool GetWaitingForSorterDisconnected() override { return waitingForDisconnected; }
    void SetSorterMessageReceived() override { ++messagesReceived; }
    void SetDisconnectedWhileStartingUp() override { disconnectedWhileStartingUp = true; }
    bool GetHandlingException() override {
        if (onExceptionQuery)
            onExceptionQuery();
        return handlingException;
    }
    int32_t GetTransportState() override { return transportState; }
    uint32_t GetDeviceState(uint32_t) override {
        ++stateQueries;
        return deviceState;
    }
    void PutMessage(unsigned id, PARAM_TYPE first, PARAM_TYPE second) override {
        std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Posted.push_back({id, static_cast<int64_t>(reinterpret_cast<intptr_t>(first)), *record});
            m_Pending.push_back(m_Posted.back());
        }
        m_Changed.notify_all();
    }

    std::vector<Posted> PostedSoFar() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Posted;
    }
    size_t Count(unsigned id) {
        size_t n = 0;
        for (const Posted& p : PostedSoFar())
            n += p.id == id;
        return n;
    }
    bool WaitForCount(unsigned id, size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count_if(m_Posted.begin(), m_Posted.end(),
                                                     [&](const Posted& p) { return p.id == id; })) >= count;
        });
    }
    void SetReaction(std::function<void(const Posted&)> reaction) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Reaction = std::move(reaction);
    }

    std::atomic<int> connectedReleases{0}, disconnectedReleases{0}, messagesReceived{0}, stateQueries{0};
    std::atomic<bool> waitingForDisconnected{false}, disconnectedWhileStartingUp{false}, handlingException{false};
    std::atomic<int32_t> transportState{2};
    std::atomic<uint32_t> deviceState{0};
    // Runs when the receiver asks whether an exception is being handled (set before messages come).
    std::function<void()> onExceptionQuery;

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Changed.wait(lock, [this] { return m_Stop || !m_Pending.empty(); });
            if (m_Pending.empty())
                return;
            Posted posted = m_Pending.front();
            m_Pending.pop_front();
            auto reaction = m_Reaction;
            lock.unlock();
            if (reaction)
                reaction(posted);
            lock.lock();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Posted> m_Posted;
    std::deque<Posted> m_Pending;
    std::function<void(const Posted&)> m_Reaction;
    bool m_Stop = false;
    std::thread m_Thread;
};

// The front library's user thread for one message.
class EngineCall {
public:
    EngineCall(MsxMsgRcvThreadWindow& receiver, int id, void* data)
        : m_Receiver(&receiver), m_Thread([this, &receiver, id, data] {
              char serial[] = "SN00000001";
              receiver.MacMessageCallback(0, serial, id, data);
              std::lock_guard<std::mutex> lock(m_Mutex);
              m_Done = true;
              m_Changed.notify_all();
          }) {}
    // A test that failed while the thread is held lets it go rather than wait for ever.
    ~EngineCall() {
        for (int i = 0; i < 100 && !Returns(100ms); ++i)
            m_Receiver->SignalThreadToContinue();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    bool Returns(std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [this] { return m_Done; });
    }
    bool Done() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Done;
    }

private:
    MsxMsgRcvThreadWindow* m_Receiver;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Done = false;
    std::thread m_Thread;
};

class ReceiverTest : public TempHomeTest {
protected:
    void SetUp() override {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "50", 1);
        m_Receiver = std::make_unique<MsxMsgRcvThreadWindow>();
        m_Receiver->UsePlugin(&m_Client);
        m_Receiver->SetXptID(1, "SN00000001", 0);
    }
    void TearDown() override {
        m_Receiver.reset();
        unsetenv("PELLIX_TOLVAN_TIME_SCALE");
    }

    // Waits until the log shows the engine thread waiting on the hand-shake `count` times in all.
    bool HeldTimes(const LogMark& mark, size_t count) {
        for (int i = 0; i < 1000; ++i) {
            if (mark.Count("m_TolvanApiMessageProcessedFuture.wait") >= count)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    FakeClient m_Client;
    std::unique_ptr<MsxMsgRcvThreadWindow> m_Receiver;
};

TEST_F(ReceiverTest, HoldsTheEngineThreadOnANewDocumentUntilThePluginSignals) {
    LogMark mark(EarlyRingName());
    uint32_t document = 7;
    EngineCall engine(*m_Receiver, WMPAR_SORTER_NEW_DOCUMENT, &document);
    ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterNewDocument, 1));
    ASSERT_TRUE(HeldTimes(mark, 1)) << mark.With("");
    EXPECT_FALSE(engine.Done());
    const Posted posted = m_Client.PostedSoFar().back();
    EXPECT_EQ(posted.first, 2);
    EXPECT_EQ(posted.record.Value, 7u);
    EXPECT_EQ(posted.record.XptID, 1u);
    EXPECT_EQ(posted.record.DeviceSerialNumber, "SN00000001");
    m_Receiver->SignalThreadToContinue();
    EXPECT_TRUE(engine.Returns());
    EXPECT_TRUE(mark.Has("Tolvan Api message processed."));
}

TEST_F(ReceiverTest, ASignalBeforeTheHoldEndsItAtOnceAndASecondSignalIsLoggedAsTheFutureError) {
    m_Receiver->SignalThreadToContinue();
    LogMark mark(EarlyRingName());
    m_Receiver->SignalThreadToContinue();
    bool logged = false;
    for (const std::string& text : mark.TextsSince())
        logged |= text.rfind("ERROR: future_error caught: e.what() = [", 0) == 0 && text.find("], e.code() = [") != std::string::npos;
    EXPECT_TRUE(logged) << mark.With("");
    uint32_t document = 3;
    EngineCall engine(*m_Receiver, WMPAR_SORTER_MICR_AVAILABLE, &document);
    EXPECT_TRUE(engine.Returns()) << "the early signal ends the hold";
    EXPECT_EQ(m_Client.Count(UM_OnSorterMicrAvailable), 1u);
}

TEST_F(ReceiverTest, AnExceptionHandlerThatSignalsRightAfterThePostNeverLeavesTheEngineHeld) {
    // The plug-in releases an exception hold only while the receiver says it waits on one.
    m_Client.SetReaction([this](const Posted& posted) {
        if (posted.id == UM_OnSorterException && m_Receiver->GetOnSorterExceptionMessageEventWaitBool())
            m_Receiver->SignalThreadToContinue();
    });
    uint32_t value = (5u << 16) | 293u;
    for (int round = 0; round < 1000; ++round) {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_EXCEPTION, &value);
        ASSERT_TRUE(engine.Returns(10s)) << "round " << round;
    }
    m_Client.SetReaction(nullptr);
    EXPECT_EQ(m_Client.Count(UM_OnSorterException), 1000u);
    EXPECT_FALSE(m_Receiver->GetOnSorterExceptionMessageEventWaitBool());
}

TEST_F(ReceiverTest, ExceptionCodesHoldExceptTheOnesThatNeedNoAnswer) {
    struct Case {
        uint32_t code;
        int32_t transportState;
        bool holds;
    };
    const Case cases[] = {{0, 2, false},   {314, 2, false}, {315, 1, false}, {315, 2, true},  {316, 2, false},
                          {321, 2, true},  {324, 2, false}, {325, 2, false}, {326, 2, false}, {328, 2, false},
                          {293, 1, true},  {339, 5, true}};
    size_t posts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " in state " + std::to_string(c.transportState));
        m_Client.transportState = c.transportState;
        LogMark mark(EarlyRingName());
        uint32_t value = (9u << 16) | c.code;
        EngineCall engine(*m_Receiver, WMPAR_SORTER_EXCEPTION, &value);
        ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterException, ++posts));
        if (c.holds) {
            ASSERT_TRUE(HeldTimes(mark, 1));
            EXPECT_FALSE(engine.Done());
            EXPECT_TRUE(m_Receiver->GetOnSorterExceptionMessageEventWaitBool());
            m_Receiver->SignalThreadToContinue();
        }
        ASSERT_TRUE(engine.Returns());
        EXPECT_EQ(mark.Count("m_TolvanApiMessageProcessedFuture.wait"), c.holds ? 1u : 0u);
        EXPECT_FALSE(m_Receiver->GetOnSorterExceptionMessageEventWaitBool());
        const Posted posted = m_Client.PostedSoFar().back();
        EXPECT_EQ(posted.first, 6);
        EXPECT_EQ(posted.record.Value, value);
    }
}

TEST_F(ReceiverTest, WhileAnExceptionIsHandledItemMessagesAreDroppedAndThePocketDecisionAnsweredWithPocketOne) {
    // A loaded binding over the double, for the pocket the receiver sets itself.
    const std::filesystem::path program = home() / "program";
    InstallDrivers(program);
    TolvanAPI api;
    ASSERT_TRUE(api.LoadDrivers(program.c_str()));
    StandInControl control;
    ASSERT_TRUE(control.Attach(program / "drivers/libScryonAPI.so", true));
    control.AddListEntry("SN00000001", 0);
    DWORD id = 0;
    ASSERT_EQ(api.SKAPI_StartUp("SN00000001", [](int, char*, int, void*) {}, &id), 0u);
    ASSERT_EQ(control.WaitIdle(5000), 1);
    m_Receiver->UseAPI(&api);

    m_Client.handlingException = true;
    uint32_t document = 12;
    for (int id2 : {2, 3, 5, 9}) {
        SCOPED_TRACE(id2);
        LogMark mark(EarlyRingName());
        EngineCall engine(*m_Receiver, id2, &document);
        ASSERT_TRUE(engine.Returns());
        EXPECT_TRUE(mark.Has("Ignoring messages until OnLine state hit."));
        EXPECT_TRUE(mark.Has("Ignoring untrusted item message (handling exception)"));
    }
    _CompressedImage buffers[5] = {};
    ImagesStruct images{12, buffers, 0};
    for (int id2 : {7, 8}) {
        EngineCall engine(*m_Receiver, id2, &images);
        ASSERT_TRUE(engine.Returns());
    }
    EXPECT_TRUE(m_Client.PostedSoFar().empty());

    LogMark pocket(EarlyRingName());
    {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_SET_ITEM_OUTPUT, &document);
        ASSERT_TRUE(engine.Returns());
    }
    EXPECT_TRUE(pocket.Has("XptID: 1MSX Doc ID: 12Pocket: 1) = true")) << pocket.With("Pocket");
    EXPECT_EQ(control.CallCount("SetPocket"), 1);
    EXPECT_NE(control.CallText().find("SetPocket(1, 12, 1)"), std::string::npos);

    LogMark printer(EarlyRingName());
    uint32_t invalidPrinter = (12u << 16) | 321u;
    {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_EXCEPTION, &invalidPrinter);
        ASSERT_TRUE(engine.Returns());
    }
    EXPECT_TRUE(printer.Has("Ignoring DEVICE_ERR_INVALID_SEND_PRINTER for ignored item."));
    LogMark second(EarlyRingName());
    uint32_t jam = (12u << 16) | 293u;
    {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_EXCEPTION, &jam);
        ASSERT_TRUE(engine.Returns()) << "a second exception is not held";
    }
    EXPECT_TRUE(second.Has("Received OnTolvanApiMsg for WMPAR_SORTER_EXCEPTION while already in an exception, ignoring."));
    EXPECT_TRUE(m_Client.PostedSoFar().empty());

    // Messages outside the item road go on: stand-by posted, connection posted and released.
    uint64_t standBy = 1;
    {
        EngineCall engine(*m_Receiver, WMPAR_STANDBY, &standBy);
        ASSERT_TRUE(engine.Returns());
    }
    {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_CONNECTED, nullptr);
        ASSERT_TRUE(engine.Returns());
    }
    EXPECT_EQ(m_Client.Count(UM_OnSorterStandBy), 1u);
    EXPECT_EQ(m_Client.Count(UM_OnSorterConnected), 1u);
    EXPECT_EQ(m_Client.connectedReleases, 1);
    {
        LogMark mark(EarlyRingName());
        EngineCall engine(*m_Receiver, WMPAR_SET_DOWNSTREAM_OPTIONS, &document);
        ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterSetDownstreamOptions, 1));
        ASSERT_TRUE(HeldTimes(mark, 1));
        m_Receiver->SignalThreadToContinue();
        ASSERT_TRUE(engine.Returns());
    }

    // The exception has ended, but item messages stay untrusted until the device is On Line.
    m_Client.handlingException = false;
    {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_NEW_DOCUMENT, &document);
        ASSERT_TRUE(engine.Returns());
    }
    EXPECT_EQ(m_Client.Count(UM_OnSorterNewDocument), 0u);
    LogMark online(EarlyRingName());
    m_Client.deviceState = 5;
    ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterStateChange, 1));
    EXPECT_TRUE(online.Has("Resetting UntrustedItemMessageReceived"));
    {
        EngineCall engine(*m_Receiver, WMPAR_SORTER_MICR_AVAILABLE, &document);
        ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterMicrAvailable, 1)) << "trusted again";
        m_Receiver->SignalThreadToContinue();
        ASSERT_TRUE(engine.Returns());
    }
    m_Receiver->UseAPI(nullptr);
    control.Detach();
}

TEST_F(ReceiverTest, ACartridgeRequestIsPostedOnlyWhileMessagesAreIgnored) {
    {
        LogMark mark(EarlyRingName());
        EngineCall engine(*m_Receiver, WMPAR_CARTRIDGE_MAINTENANCE_REQUEST, nullptr);
        ASSERT_TRUE(engine.Returns());
        EXPECT_EQ(mark.Count("Cartridge Needs to be Cleaned."), 1u);
        EXPECT_EQ(m_Client.Count(UM_OnSorterMaintenanceRequest), 0u);
    }
    m_Client.handlingException = true;
    LogMark mark(EarlyRingName());
    EngineCall engine(*m_Receiver, WMPAR_CARTRIDGE_MAINTENANCE_REQUEST, nullptr);
    ASSERT_TRUE(engine.Returns());
    EXPECT_EQ(mark.Count("Cartridge Needs to be Cleaned."), 2u);
    EXPECT_EQ(m_Client.Count(UM_OnSorterMaintenanceRequest), 1u);
}

TEST_F(ReceiverTest, WhileShuttingDownMessagesAreDroppedButDisconnectedStillReleasesTheShutDown) {
    for (int32_t state : {7, 0}) {
        SCOPED_TRACE(state);
        m_Client.transportState = state;
        m_Client.waitingForDisconnected = true;
        LogMark mark(EarlyRingName());
        {
            EngineCall engine(*m_Receiver, WMPAR_SORTER_DISCONNECTED, nullptr);
            ASSERT_TRUE(engine.Returns());
        }
        uint32_t document = 4;
        {
            EngineCall engine(*m_Receiver, WMPAR_SORTER_NEW_DOCUMENT, &document);
            ASSERT_TRUE(engine.Returns());
        }
        EXPECT_EQ(mark.Count("Ignoring message from Native API because Pellix is ShutDown or ShuttingDown"), 2u);
    }
    EXPECT_EQ(m_Client.disconnectedReleases, 2);
    EXPECT_TRUE(m_Client.PostedSoFar().empty());
    // Detached, the receiver takes every message for a shut-down.
    m_Receiver->UsePlugin(nullptr);
    LogMark detached(EarlyRingName());
    EngineCall engine(*m_Receiver, WMPAR_SORTER_CONNECTED, nullptr);
    ASSERT_TRUE(engine.Returns());
    EXPECT_TRUE(detached.Has("Current Pellix State: [TransportShuttingDown]"));
}

TEST_F(ReceiverTest, DisconnectedWhileStartingUpIsNotedAndNeitherPostedNorHeld) {
    m_Client.transportState = 1;
    LogMark mark(EarlyRingName());
    EngineCall engine(*m_Receiver, WMPAR_SORTER_DISCONNECTED, nullptr);
    ASSERT_TRUE(engine.Returns());
    EXPECT_TRUE(m_Client.disconnectedWhileStartingUp);
    EXPECT_TRUE(mark.Has("Received Disconnected Message from Scanner while StartingUp. Potentially Firmware."));
    EXPECT_TRUE(m_Client.PostedSoFar().empty());
    EXPECT_EQ(m_Client.messagesReceived, 1);
    EXPECT_EQ(m_Client.disconnectedReleases, 0);
}

TEST_F(ReceiverTest, TheStatePollPostsOneStateChangeForEachChangeAndNothingWhileTheStateStays) {
    TolvanAPI api; // not loaded: the poll asks the plug-in, not the binding
    m_Receiver->UseAPI(&api);
    m_Client.deviceState = 3;
    ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterStateChange, 1));
    const int queries = m_Client.stateQueries;
    while (m_Client.stateQueries < queries + 10)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(m_Client.Count(UM_OnSorterStateChange), 1u);
    m_Client.deviceState = 5;
    ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterStateChange, 2));
    std::vector<Posted> posted = m_Client.PostedSoFar();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, 99);
    EXPECT_EQ(posted[0].record.Value, 3u);
    EXPECT_EQ(posted[1].record.Value, 5u);
    EXPECT_EQ(m_Receiver->CurrentSorterState(), 5u);
    EXPECT_EQ(m_Receiver->PreviousSorterState(), 3u);
    m_Receiver->UseAPI(nullptr);
}

TEST_F(ReceiverTest, TheStatePollLeavesADeviceWithoutIdAlone) {
    m_Receiver->SetXptID(0, "", 0);
    TolvanAPI api;
    m_Receiver->UseAPI(&api);
    m_Client.deviceState = 3;
    std::this_thread::sleep_for(200ms); // twenty periods at this time scale
    EXPECT_EQ(m_Client.stateQueries, 0);
    EXPECT_TRUE(m_Client.PostedSoFar().empty());
    m_Receiver->UseAPI(nullptr);
}

TEST_F(ReceiverTest, TheHopperEmptyReportComesOnceAfterTheFeedingStartForTheQmarkFamilyOnly) {
    struct Case {
        int32_t type;
        bool stopFirst;
        size_t reports;
    };
    for (const Case c : {Case{2, false, 1}, Case{3, false, 1}, Case{4, false, 1}, Case{0, false, 0}, Case{1, false, 0},
                         Case{2, true, 0}}) {
        SCOPED_TRACE(std::to_string(c.type) + (c.stopFirst ? " stopped" : ""));
        FakeClient client;
        MsxMsgRcvThreadWindow receiver;
        receiver.UsePlugin(&client);
        receiver.SetXptID(1, "SN00000001", c.type);
        receiver.FeedingStarted();
        if (c.stopFirst)
            receiver.FeedingStopped();
        // The report comes after one period of 100 ms at this time scale, on the timer's thread; four
        // periods more show there is no second one.
        if (c.reports > 0) {
            EXPECT_TRUE(client.WaitForCount(UM_OnSorterHopperEmpty, c.reports));
            std::this_thread::sleep_for(400ms);
        } else {
            std::this_thread::sleep_for(500ms);
        }
        EXPECT_EQ(client.Count(UM_OnSorterHopperEmpty), c.reports);
        if (c.reports == 1) {
            const Posted posted = client.PostedSoFar().front();
            EXPECT_EQ(posted.first, 98);
            EXPECT_EQ(posted.record.Value, 0u);
        }
        receiver.UsePlugin(nullptr);
    }
}

TEST_F(ReceiverTest, ANewDocumentWhileTheDeviceIsOnLineWithoutAChangeIsLoggedAsAnErrorAndStillPosted) {
    m_Receiver->SetCurrentSorterState(5);
    m_Client.deviceState = 5;
    LogMark mark(EarlyRingName());
    uint32_t document = 8;
    EngineCall engine(*m_Receiver, WMPAR_SORTER_NEW_DOCUMENT, &document);
    ASSERT_TRUE(m_Client.WaitForCount(UM_OnSorterNewDocument, 1));
    ASSERT_TRUE(HeldTimes(mark, 1));
    EXPECT_TRUE(mark.Has("ERROR: CurrentSorterState is OnLine, but API is reporting new items."));
    m_Receiver->SignalThreadToContinue();
    EXPECT_TRUE(engine.Returns());
}

MsxMsgRcvThreadWindow* g_ForwardTo = nullptr;
void ForwardToReceiver(int engineType, char* text, int messageId, void* data) {
    if (g_ForwardTo != nullptr)
        g_ForwardTo->MacMessageCallback(engineType, text, messageId, data);
}

// The plug-in detaches while an image message is on its way: what is not posted goes back to the
// front library, once.
TEST_F(ReceiverTest, AnImageRecordThatCannotBePostedAnyMoreGoesBackToTheFrontLibrary) {
    const std::filesystem::path program = home() / "program";
    InstallDrivers(program);
    TolvanAPI api;
    ASSERT_TRUE(api.LoadDrivers(program.c_str()));
    StandInControl control;
    ASSERT_TRUE(control.Attach(program / "drivers/libScryonAPI.so", true));
    control.AddListEntry("SN00000001", 0);
    control.SetConnectMode(1);
    g_ForwardTo = m_Receiver.get();
    DWORD id = 0;
    ASSERT_EQ(api.SKAPI_StartUp("SN00000001", &ForwardToReceiver, &id), 0u);
    m_Receiver->UseAPI(&api);
    m_Client.onExceptionQuery = [this] { m_Receiver->UsePlugin(nullptr); };
    for (int message : {WMPAR_IMAGES_READY, WMPAR_SNIPPETS_READY, WMPAR_COMPRESSED_IMG_FOR_DECISION}) {
        SCOPED_TRACE(message);
        m_Receiver->UsePlugin(&m_Client);
        control.Inject(message, 12);
        ASSERT_EQ(control.WaitIdle(10000), 1);
    }
    int handedOut = 0, freed = 0, bad = 0;
    control.FreeStats(&handedOut, &freed, &bad);
    EXPECT_EQ(handedOut, 3);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(m_Client.PostedSoFar().empty());
    m_Receiver->UseAPI(nullptr);
    EXPECT_EQ(api.SKAPI_ShutDown(id), 1u);
    g_ForwardTo = nullptr;
}

TEST_F(ReceiverTest, MessageValuesAndWhichMessagesHold) {
    struct Case {
        int id;
        unsigned posted;
        bool holds;
    };
    uint32_t document = 21;
    uint64_t wide = 0x1122334455667788ull;
    _CompressedImage buffers[5] = {};
    ImagesStruct images{21, buffers, 0};
    size_t holds = 0;
    for (const Case c : {Case{3, UM_OnSorterMicrAvailable, true}, Case{4, UM_OnSorterSetItemOutput, true},
                         Case{5, UM_OnSorterDocumentInsidePocket, true}, Case{7, UM_OnSorterImagesReady, true},
                         Case{13, UM_OnSorterImagesReady, true}, Case{8, UM_OnSorterSnippetsReady, false},
                         Case{9, UM_OnSorterDocumentComplete, true}, Case{10, UM_OnSorterStandBy, false},
                         Case{1, UM_OnSorterDisconnected, true}}) {
        SCOPED_TRACE(c.id);
        void* data = c.id == 7 || c.id == 8 || c.id == 13 ? static_cast<void*>(&images)
                     : c.id == 10                          ? static_cast<void*>(&wide)
                     : c.id == 1                           ? nullptr
                                                           : static_cast<void*>(&document);
        LogMark mark(EarlyRingName());
        const size_t before = m_Client.Count(c.posted);
        EngineCall engine(*m_Receiver, c.id, data);
        ASSERT_TRUE(m_Client.WaitForCount(c.posted, before + 1));
        if (c.holds) {
            ASSERT_TRUE(HeldTimes(mark, 1));
            if (c.id == 9) {
                EXPECT_TRUE(m_Receiver->GetWaitingForSignal());
            }
            m_Receiver->SignalThreadToContinue();
            ++holds;
        }
        ASSERT_TRUE(engine.Returns());
        const Posted posted = m_Client.PostedSoFar().back();
        EXPECT_EQ(posted.first, c.id);
        const uint64_t expected = c.id == 10 ? wide : c.id == 1 ? 0 : data == &images ? reinterpret_cast<uintptr_t>(&images) : 21;
        EXPECT_EQ(posted.record.Value, expected);
    }
    EXPECT_FALSE(m_Receiver->GetWaitingForSignal());
    EXPECT_EQ(holds, 7u);
}

TEST_F(ReceiverTest, MessageNamesIncludingTheUnnamedIds) {
    const std::pair<int64_t, const char*> names[] = {{0, "WMPAR_SORTER_CONNECTED"},
                                                     {1, "WMPAR_SORTER_DISCONNECTED"},
                                                     {2, "WMPAR_SORTER_NEW_DOCUMENT"},
                                                     {3, "WMPAR_SORTER_MICR_AVAILABLE"},
                                                     {4, "WMPAR_SORTER_SET_ITEM_OUTPUT"},
                                                     {5, "WMPAR_SORTER_DOCUMENT_INSIDE_POCKET"},
                                                     {6, "WMPAR_SORTER_EXCEPTION"},
                                                     {7, "WMPAR_IMAGES_READY"},
                                                     {8, "WMPAR_SNIPPETS_READY"},
                                                     {9, "WMPAR_DOC_COMPLETED"},
                                                     {10, "WMPAR_STANDBY"},
                                                     {11, "UNKNOWN (11)"},
                                                     {12, "WMPAR_SET_DOWNSTREAM_OPTIONS"},
                                                     {13, "WMPAR_COMPRESSED_IMG_FOR_DECISION"},
                                                     {14, "UNKNOWN (14)"},
                                                     {15, "UNKNOWN (15)"},
                                                     {16, "WMPAR_CARTRIDGE_MAINTENANCE_REQUEST"},
                                                     {17, "UNKNOWN (17)"},
                                                     {-1, "UNKNOWN (18446744073709551615)"}};
    for (const auto& [id, name] : names)
        EXPECT_STREQ(MsxMsgRcvThreadWindow::TolvanApiMsgString(id), name) << id;
    LogMark mark(EarlyRingName());
    EngineCall engine(*m_Receiver, 11, nullptr);
    ASSERT_TRUE(engine.Returns());
    EXPECT_TRUE(mark.Has("-> MsxMsgRcvThreadWindow::MacMessageCallback(0, SN00000001, 11, 0x0000000000000000)"))
        << mark.With("->");
    EXPECT_TRUE(mark.Has("-> MsxMsgRcvThreadWindow::OnTolvanApiMsg(UNKNOWN (11), 0)"));
    EXPECT_TRUE(m_Client.PostedSoFar().empty());
}

TEST_F(ReceiverTest, DestroyingTheReceiverWhileACallbackHoldsInsideItEndsTheHoldAndWaitsForTheCallback) {
    LogMark mark(EarlyRingName());
    uint32_t document = 31;
    EngineCall engine(*m_Receiver, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, &document);
    ASSERT_TRUE(HeldTimes(mark, 1));
    m_Receiver.reset();
    EXPECT_TRUE(engine.Returns());
    EXPECT_TRUE(mark.Has("Tolvan Api message processed."));
}

} // namespace
} // namespace pellix::test::tolvan
