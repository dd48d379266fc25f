// The five worker threads of one scanner: their construction, start and stop order, the polling
// loop, the user thread's drain, the bounded waits and a stop from inside the application's callback.

#include "OsTestSupport.h"
#include "PipelineTestSupport.h"
#include "SkapiException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <cstring>
#include <thread>

using namespace tolvan::test;
using namespace SXEngine;

namespace {

class Workers : public ::testing::Test {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override {
        EXPECT_EQ(DeviceThreads::reapDetachedThreads(5000), 0);
        ResetLogSwitches(0);
    }
};

// Position of the first line holding the text; npos when none does.
size_t PositionOf(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return std::string::npos;
}

void NoCallback(int, char*, int, void*) {}

} // namespace

TEST_F(Workers, EachWorkerTakesOnlyItsOwnTerminal) {
    ConfigurationData configuration;
    EventLog log(1, 1, "W");
    CommHub hub(&log);
    FakeDevice device;
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    CommHubTerminal* terminals[COMMHUB_THREADS];
    for (int id = 0; id < COMMHUB_THREADS; ++id)
        terminals[id] = hub.getTerminal(id);

    using Make = std::function<void(CommHubTerminal*)>;
    const std::pair<int, Make> workers[] = {
        {COMMHUB_BRIDGE, [&](CommHubTerminal* t) { BridgeThread(&configuration, &log, &device, t, 1, "S"); }},
        {COMMHUB_COMPRESSION,
         [&](CommHubTerminal* t) { CompressionThread(&configuration, &log, &device, t); }},
        {COMMHUB_TRANSFER, [&](CommHubTerminal* t) { TransferThread(&configuration, &log, &device, t); }},
        {COMMHUB_USB_POLLING,
         [&](CommHubTerminal* t) { UsbPollingThread(&configuration, &log, &device, t); }},
        {COMMHUB_USER,
         [&](CommHubTerminal* t) {
             UserThread(&configuration, &log, &device, t, &NoCallback, mutex, 1, "S");
         }},
    };
    const long before = SkapiThread::threadCounter.load();
    for (const auto& [own, make] : workers) {
        SCOPED_TRACE(own);
        for (int id = 0; id < COMMHUB_THREADS; ++id) {
            LogCapture capture;
            if (id == own) {
                EXPECT_NO_THROW(make(terminals[id]));
            } else {
                EXPECT_THROW(make(terminals[id]), SkapiException);
                EXPECT_EQ(capture.count("Invalid commHubTerminal"), 1u);
            }
        }
        LogCapture capture;
        EXPECT_THROW(make(nullptr), SkapiException);
        EXPECT_EQ(capture.count("Invalid parameter"), 1u);
        EXPECT_EQ(SkapiThread::threadCounter.load(), before);
    }
    EXPECT_THROW(UserThread(&configuration, &log, &device, terminals[4], nullptr, mutex, 1, "S"),
                 SkapiException);
    EXPECT_THROW(UserThread(&configuration, &log, &device, terminals[4], &NoCallback, nullptr, 1, "S"),
                 SkapiException);
    EXPECT_THROW(BridgeThread(&configuration, &log, nullptr, terminals[0], 1, "S"), SkapiException);
    EXPECT_EQ(SkapiThread::threadCounter.load(), before);

    // Only the bridge reports the document it handles.
    UsbPollingThread polling(&configuration, &log, &device, terminals[3]);
    unsigned int docId = 9;
    int event = 9;
    polling.getActualDoc(&docId, &event);
    EXPECT_EQ(docId, 0u);
    EXPECT_EQ(event, -3);
    cmnMutexDelete(mutex);
}

TEST_F(Workers, ThreadsStartAndStopInTheirOrder) {
    LogCapture capture;
    Rig rig("ORDER");
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(rig.threads->areThreadsStarted());
    EXPECT_TRUE(rig.start());
    EXPECT_EQ(capture.count("Threads already started"), 1u);
    ASSERT_TRUE(Eventually([&] { return capture.count("entering message loop") == 5; }));
    ASSERT_TRUE(Eventually([&] { return rig.device.pollingSteps.load() >= 3; }));
    rig.stop();
    EXPECT_FALSE(rig.threads->areThreadsStarted());
    EXPECT_EQ(rig.threads->getBridgeThread(), nullptr);

    const auto lines = capture.lines();
    const char* runs[] = {"stack size=1048576", "stack size=524288"};
    for (const char* run : runs)
        EXPECT_NE(PositionOf(lines, run), std::string::npos) << run;
    EXPECT_EQ(capture.count("stack size="), 3u); // compression and transfer take the default
    EXPECT_LT(PositionOf(lines, "stack size=1048576"), PositionOf(lines, "stack size=524288"));

    // The user thread's drain tells the bridge to quit, so the bridge may end before it is asked to.
    const char* stops[] = {
        "Usb Polling thread exiting with no errors", "Usb Polling thread exited with code 0",
        "Transfer thread exiting with no errors",    "Transfer thread exited with code 0",
        "Compression thread exiting with no errors", "Compression thread exited with code 0",
        "I'm gonna clean my message queue",          "User thread exited with code 0",
        "Bridge thread exited with code 0"};
    size_t last = 0;
    for (const char* stop : stops) {
        size_t at = PositionOf(lines, stop);
        ASSERT_NE(at, std::string::npos) << stop;
        EXPECT_GE(at, last) << stop;
        last = at;
    }
    EXPECT_GT(PositionOf(lines, "Bridge thread exiting with no errors"),
              PositionOf(lines, "I'm gonna clean"));
    EXPECT_LT(PositionOf(lines, "exit Bridge thread"), PositionOf(lines, "Bridge thread exited with code 0"));
    // The polling thread's quit disconnects, and the bridge takes the disconnection before it stops.
    EXPECT_EQ(rig.device.calls().front(), "hostDisconnection()");
    EXPECT_EQ(rig.device.count("usbDisconnect()"), 1u);
    EXPECT_EQ(rig.device.count("SORTER_DISCONNECTED"), 1u);
}

TEST_F(Workers, ThePollingThreadPollsOnlyWhenNothingIsQueued) {
    LogCapture capture;
    Rig rig("POLL");
    ASSERT_TRUE(rig.start());
    UsbPollingThread* polling = rig.threads->getUsbPollingThread();
    EXPECT_EQ(polling->getPollingPeriod(), 5);
    ASSERT_TRUE(Eventually([&] { return rig.device.pollingSteps.load() >= 5; }));
    ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_USB_POLLING, 160));
    ASSERT_TRUE(Eventually(
        [&] { return capture.count("Usb Polling thread: don't know what doing with event 160") == 1; }));
    polling->setPollingPeriod(0);
    ASSERT_TRUE(Eventually([&] { return polling->getPollingPeriod() == 5; }));
    const int steps = rig.device.pollingSteps.load();
    ASSERT_TRUE(Eventually([&] { return rig.device.pollingSteps.load() > steps; }));
    rig.stop();
}

// A device that notes how many of the polling thread's unknown events had been logged when its
// first polling step came.
class StepAfterEvents : public FakeDevice {
public:
    explicit StepAfterEvents(LogCapture& capture) : m_Capture(capture) {}
    unsigned int pollingUSB() override {
        int none = -1;
        firstStepAfter.compare_exchange_strong(
            none, static_cast<int>(m_Capture.count("Usb Polling thread: don't know what doing with event")));
        return FakeDevice::pollingUSB();
    }
    std::atomic<int> firstStepAfter{-1};

private:
    LogCapture& m_Capture;
};

TEST_F(Workers, ACycleThatFindsAMessageRunsNoPollingStep) {
    LogCapture capture;
    ConfigurationData configuration;
    EventLog log(1, 3, "P");
    CommHub hub(&log);
    StepAfterEvents device(capture);
    UsbPollingThread polling(&configuration, &log, &device, hub.getTerminal(COMMHUB_USB_POLLING));
    // Two events the thread has no use for, queued before it starts: its first two cycles take them.
    ASSERT_TRUE(hub.sendMessage(COMMHUB_USB_POLLING, 150));
    ASSERT_TRUE(hub.sendMessage(COMMHUB_USB_POLLING, 199));
    ASSERT_TRUE(polling.run(0));
    ASSERT_TRUE(Eventually([&] { return device.pollingSteps.load() >= 1; }));
    ASSERT_TRUE(hub.sendQuitEvent(COMMHUB_USB_POLLING));
    EXPECT_EQ(polling.wait(), 0);
    EXPECT_EQ(device.firstStepAfter.load(), 2) << "the first step comes in the cycle after both events";
    EXPECT_EQ(capture.count("Usb Polling thread: don't know what doing with event 150"), 1u);
    EXPECT_EQ(capture.count("Usb Polling thread: don't know what doing with event 199"), 1u);
    // The quit tells the scanner and closes the connection.
    EXPECT_EQ(device.count("hostDisconnection()"), 1u);
    EXPECT_EQ(device.count("usbDisconnect()"), 1u);
    EXPECT_EQ(capture.count("Usb Polling thread exiting with no errors"), 1u);
}

TEST_F(Workers, ImageEventsWaitForTheTransferAndCompressionSteps) {
    LogCapture capture;
    Rig rig("IMG");
    ASSERT_TRUE(rig.start());
    unsigned long long front = 1;
    ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_TRANSFER, 100, 4, &front, sizeof front));
    ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_COMPRESSION, 50, 4, &front, sizeof front));
    ASSERT_TRUE(Eventually([&] {
        return capture.count("Transfer thread: don't know what doing with event 100") == 1 &&
               capture.count("Compression thread: don't know what doing with event 50") == 1;
    }));
    EXPECT_EQ(capture.count("TRANSFER EVENT 100, ID 4, Data 0x"), 1u);
    rig.stop();
}

TEST_F(Workers, AThreadThatCannotBeMadeStopsTheStart) {
    Rig rig("BAD");
    // The user thread's terminal is taken already.
    ASSERT_NE(rig.hub->getTerminal(COMMHUB_USER), nullptr);
    LogCapture capture;
    const long before = SkapiThread::threadCounter.load();
    EXPECT_FALSE(rig.start());
    EXPECT_EQ(capture.count("Exception caught"), 1u);
    EXPECT_FALSE(rig.threads->areThreadsStarted());
    EXPECT_EQ(SkapiThread::threadCounter.load(), before);
    EXPECT_EQ(rig.threads->getUserThread(), nullptr);
}

TEST_F(Workers, CallbacksOfTwoDevicesNeverOverlap) {
    pthread_mutex_t* shared = nullptr;
    ASSERT_EQ(cmnMutexCreate(&shared), CMN_OK);
    {
        // Declared before the rigs: their threads may still call the hook while they stop.
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        Rig first("TWO-A", shared);
        Rig second("TWO-B", shared);
        auto hook = [&](const Delivered&) {
            int now = ++inside;
            most = std::max(most.load(), now);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            --inside;
        };
        first.onCallback(hook);
        second.onCallback(hook);
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(second.start());
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(first.hub->sendMessage(COMMHUB_BRIDGE, i % 2 == 0 ? 14 : 15));
            ASSERT_TRUE(second.hub->sendMessage(COMMHUB_BRIDGE, 0));
        }
        EXPECT_TRUE(first.waitFor(40));
        EXPECT_TRUE(second.waitFor(40));
        EXPECT_EQ(most.load(), 1);
        for (const Delivered& message : first.delivered())
            EXPECT_EQ(message.serial, "TWO-A");
    }
    cmnMutexDelete(shared);
}

TEST_F(Workers, AWaitingDeliveryHoldsTheBridgeExactlyUntilTheCallbackReturns) {
    Rig rig("HOLD");
    rig.device.addDocument(21);
    std::atomic<bool> returned{false};
    rig.onCallback([&](const Delivered& message) {
        if (message.messageId == WMPAR_SORTER_NEW_DOCUMENT) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // The bridge has not gone on to record the message yet.
            EXPECT_EQ(rig.device.count("setMessage(21,2"), 0u);
            returned = true;
        }
    });
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_BRIDGE, 2, 21));
    ASSERT_TRUE(Eventually([&] { return rig.device.count("setMessage(21,2,0)") == 1; }));
    EXPECT_TRUE(returned.load());
    rig.stop();
}

TEST_F(Workers, TheDrainReleasesAWaitingBridgeWithoutCallingTheApplication) {
    LogCapture capture;
    ConfigurationData configuration;
    EventLog log(1, 4, "DRAIN");
    CommHub hub(&log);
    FakeDevice device;
    device.addDocument(31);
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    static std::atomic<bool> release{false};
    static std::atomic<int> calls{0};
    static std::atomic<bool> newDocument{false};
    release = false;
    calls = 0;
    newDocument = false;
    auto callback = [](int, char*, int messageId, void*) {
        ++calls;
        if (messageId == WMPAR_SORTER_NEW_DOCUMENT)
            newDocument = true;
        while (messageId == WMPAR_SORTER_CONNECTED && !release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto* user =
        new UserThread(&configuration, &log, &device, hub.getTerminal(4), callback, mutex, 4, "DRAIN");
    auto* bridge = new BridgeThread(&configuration, &log, &device, hub.getTerminal(0), 4, "DRAIN");
    ASSERT_TRUE(user->run(0));
    ASSERT_TRUE(bridge->run(0));
    ASSERT_TRUE(hub.sendMessage(COMMHUB_BRIDGE, 0)); // holds the user thread in its callback
    ASSERT_TRUE(Eventually([&] { return calls.load() == 1; }));
    ASSERT_TRUE(hub.sendMessage(COMMHUB_BRIDGE, 2, 31)); // the bridge waits for this one
    ASSERT_TRUE(Eventually([&] { return hub.getPendingMessages(COMMHUB_USER) == 1; }));
    ASSERT_TRUE(hub.sendQuitEvent(COMMHUB_USER));
    release = true;
    EXPECT_EQ(user->wait(), 0);
    EXPECT_EQ(bridge->wait(), 0); // released by the drain, then told to quit by it
    EXPECT_FALSE(newDocument.load());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(capture.count("User Thread: bridge thread was actually waiting for me"), 1u);
    EXPECT_EQ(device.count("setMessage(31,2,0)"), 1u);
    user->cleanMessageQueue(); // drained once already: nothing more
    EXPECT_EQ(capture.count("I'm gonna clean my message queue"), 1u);
    delete bridge;
    delete user;
    cmnMutexDelete(mutex);
}

// A set in a record the drain takes never reaches the application, which would have freed it.
TEST_F(Workers, TheDrainFreesTheSetsThatNeverReachTheApplication) {
    constexpr size_t kBlock = 4 << 20;
    ConfigurationData configuration;
    EventLog log(1, 8, "KEPT");
    CommHub hub(&log);
    FakeDevice device;
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    static std::atomic<int> calls{0};
    calls = 0;
    auto callback = [](int, char*, int, void*) { ++calls; };
    hub.getTerminal(COMMHUB_BRIDGE); // the drain tells the bridge to quit
    auto* user = new UserThread(&configuration, &log, &device, hub.getTerminal(COMMHUB_USER), callback, mutex, 8,
                                "KEPT");
    const long long before = MappedBytes();
    for (int message : {WMPAR_IMAGES_READY, WMPAR_SNIPPETS_READY, WMPAR_COMPRESSED_IMG_FOR_DECISION}) {
        _ImagesStruct* set = MakeLargeSet(static_cast<unsigned int>(message), kBlock);
        USER_EXEC_MSG record{};
        record.deviceId = 8;
        record.messageId = message;
        record.data = cmnMalloc(sizeof set);
        memcpy(record.data, &set, sizeof set);
        ASSERT_TRUE(hub.sendMessage(COMMHUB_USER, USER_EXEC_EVENT, 0, &record, sizeof record));
    }
    ASSERT_TRUE(hub.sendQuitEvent(COMMHUB_USER)); // read first: the three records are drained
    ASSERT_TRUE(user->run(0));
    EXPECT_EQ(user->wait(), 0);
    EXPECT_EQ(calls.load(), 0);
    delete user;
    cmnMutexDelete(mutex);
    if (before >= 0) {
        EXPECT_LT(MappedBytes(), before + static_cast<long long>(kBlock)) << "a set was not freed";
    }
}

TEST_F(Workers, TheBridgeGivesUpOnACallbackAfterItsBound) {
    ConfigFile config("Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\CallbackWaitTimeout=300\n");
    LogCapture capture;
    Rig rig("SLOW");
    rig.device.addDocument(41);
    std::atomic<bool> letGo{false};
    rig.onCallback([&](const Delivered& message) {
        while (message.messageId == WMPAR_SORTER_NEW_DOCUMENT && !letGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(rig.start());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_BRIDGE, 2, 41));
    ASSERT_TRUE(Eventually(
        [&] { return capture.count("Bridge thread: failed to dispach WMPAR_SORTER_NEW_DOCUMENT") == 1; }));
    EXPECT_EQ(rig.device.count("signalOverloadCondition(41)"), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(capture.count("Bridge Thread: callback(2) not executed within 300 ms"), 1u);
    EXPECT_EQ(capture.count("BridgeThread::dispatchUserExecMsg : cmnSemTake failed"), 1u);
    EXPECT_EQ(capture.count("Bridge thread: failed to dispach WMPAR_SORTER_NEW_DOCUMENT"), 1u);
    // The callback returns after the bridge gave up: its signal lands safely.
    letGo = true;
    ASSERT_TRUE(rig.waitFor(1));
    rig.stop();
}

TEST_F(Workers, AStopFromInsideAWaitingCallbackReturnsAndTheUserThreadEndsAfterIt) {
    LogCapture capture;
    auto rig = std::make_unique<Rig>("INSIDE");
    rig->device.addDocument(51);
    std::atomic<bool> stopped{false};
    std::atomic<bool> inCallback{false};
    rig->onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_NEW_DOCUMENT)
            return;
        inCallback = true;
        // What the engine's shut-down does on this thread: stop the threads, then drop the hub.
        rig->threads->stopThreads();
        rig->hub.reset();
        stopped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    ASSERT_TRUE(rig->start());
    ASSERT_TRUE(rig->hub->sendMessage(COMMHUB_BRIDGE, 2, 51));
    ASSERT_TRUE(Eventually([&] { return stopped.load(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(rig->threads->areThreadsStarted());
    EXPECT_EQ(rig->threads->getUserThread(), nullptr);
    EXPECT_EQ(DeviceThreads::reapDetachedThreads(5000), 0);
    // The bridge went on at once and took the disconnection before it stopped.
    EXPECT_EQ(rig->device.count("SORTER_DISCONNECTED"), 1u);
    EXPECT_EQ(rig->device.count("setMessage(51,2,0)"), 1u);
    EXPECT_EQ(capture.count("User Thread: wait function called on me, from my context: Don't worry..."), 1u);
    EXPECT_EQ(capture.count("Bridge thread exited with code 0"), 1u);
    rig.reset();
}

// A callback that does not return holds a stop from another thread only as long as the callback
// bound: the user thread is left to end when the callback returns, and then touches nothing of its
// device, whose hub and log are gone by then; what waited in its queue is freed at the stop.
TEST_F(Workers, AStopGivesUpOnACallbackThatDoesNotReturn) {
    ConfigFile config("Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\CallbackWaitTimeout=300\n"
                      "Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\ConfirmedPostTimeout=300\n");
    LogCapture capture;
    auto rig = std::make_unique<Rig>("STUCK");
    rig->device.addDocument(61);
    std::atomic<bool> inCallback{false};
    std::atomic<bool> letGo{false};
    rig->onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_NEW_DOCUMENT)
            return;
        inCallback = true;
        while (!letGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(rig->start());
    ASSERT_TRUE(rig->hub->sendMessage(COMMHUB_BRIDGE, 2, 61));
    ASSERT_TRUE(Eventually([&] { return inCallback.load(); }));
    auto stopping = std::async(std::launch::async, [&] { rig->stop(); });
    const bool stopped = stopping.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!stopped) {
        letGo = true;
        stopping.wait();
    }
    ASSERT_TRUE(stopped) << "the stop waited for the callback";
    EXPECT_FALSE(rig->threads->areThreadsStarted());
    EXPECT_EQ(capture.count("User thread still in the application's callback after 300 ms"), 1u);
    // The disconnection the polling thread handed on never reaches the application.
    EXPECT_EQ(capture.count("User Thread: to be sure that bridge thread is not waiting for me"), 1u);
    rig->threads.reset();
    rig->hub.reset();
    rig->log.reset();
    letGo = true;
    EXPECT_EQ(DeviceThreads::reapDetachedThreads(5000), 0);
    const std::vector<int> ids = rig->messageIds();
    EXPECT_EQ(std::vector<int>{WMPAR_SORTER_NEW_DOCUMENT}, ids);
    rig.reset();
}

// Waiting for its turn at the callbacks (another device's callback holds them) counts as being at the
// callback: the stop gives up after the same bound, and the message never reaches the application.
TEST_F(Workers, AStopGivesUpOnAUserThreadWaitingForAnotherDevicesCallback) {
    ConfigFile config("Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\CallbackWaitTimeout=300\n"
                      "Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\ConfirmedPostTimeout=300\n");
    LogCapture capture;
    pthread_mutex_t* shared = nullptr;
    ASSERT_EQ(cmnMutexCreate(&shared), CMN_OK);
    auto holder = std::make_unique<Rig>("HOLDER", shared);
    auto waiter = std::make_unique<Rig>("WAITER", shared);
    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};
    holder->onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_NEW_DOCUMENT)
            return;
        holding = true;
        while (!letGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    holder->device.addDocument(71);
    waiter->device.addDocument(72);
    ASSERT_TRUE(holder->start());
    ASSERT_TRUE(waiter->start());
    ASSERT_TRUE(holder->hub->sendMessage(COMMHUB_BRIDGE, 2, 71));
    ASSERT_TRUE(Eventually([&] { return holding.load(); }));
    ASSERT_TRUE(waiter->hub->sendMessage(COMMHUB_BRIDGE, 2, 72));
    ASSERT_TRUE(Eventually([&] { return capture.count("Execute callback for msg 2") == 2; }));
    auto stopping = std::async(std::launch::async, [&] { waiter->stop(); });
    const bool stopped = stopping.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!stopped) {
        letGo = true;
        stopping.wait();
    }
    ASSERT_TRUE(stopped) << "the stop waited for the other device's callback";
    waiter->threads.reset();
    waiter->hub.reset();
    waiter->log.reset();
    letGo = true;
    EXPECT_EQ(DeviceThreads::reapDetachedThreads(5000), 0);
    EXPECT_TRUE(waiter->delivered().empty());
    holder->stop();
    holder.reset();
    waiter.reset();
    cmnMutexDelete(shared);
}

// The engine's teardown can run on the user thread itself (the application unloads the engine, or
// ends the process, from inside a callback): its wait for the user threads left behind does not
// wait for the very thread it runs on.
TEST_F(Workers, TheWaitForLeftUserThreadsDoesNotWaitForItself) {
    auto rig = std::make_unique<Rig>("SELF");
    std::atomic<bool> done{false};
    std::atomic<int> left{-1};
    std::chrono::steady_clock::duration took{};
    rig->onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_CONNECTED)
            return;
        rig->threads->stopThreads();
        const auto start = std::chrono::steady_clock::now();
        left = DeviceThreads::reapDetachedThreads(5000);
        took = std::chrono::steady_clock::now() - start;
        done = true;
    });
    ASSERT_TRUE(rig->start());
    ASSERT_TRUE(rig->hub->sendMessage(COMMHUB_BRIDGE, 0));
    ASSERT_TRUE(Eventually([&] { return done.load(); }, std::chrono::seconds(10)));
    EXPECT_EQ(left.load(), 1); // itself, still in the callback
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(DeviceThreads::reapDetachedThreads(5000), 0);
    rig.reset();
}

// A worker whose handler throws ends (the thread base logs it, code -1) and reads its queue no
// more: posts to it are refused at once instead of filling the queue and throttling their senders,
// a confirmed post gives up at once instead of after its bound, and what was left queued is freed.
TEST_F(Workers, AWorkerEndedByAnExceptionRefusesPostsAtOnce) {
    ConfigFile config("Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\ConfirmedPostTimeout=20000\n");
    LogCapture capture;
    struct ThrowingDevice : FakeDevice {
        std::atomic<bool> throwNext{false};
        bool addVEToTheQueue() override {
            if (throwNext.exchange(false))
                throw std::bad_alloc();
            return FakeDevice::addVEToTheQueue();
        }
    } device;
    ConfigurationData configuration;
    EventLog log(1, 7, "THROWS");
    auto hub = std::make_unique<CommHub>(&log);
    DeviceThreads threads(&log);
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    device.addDocument(61);
    ASSERT_TRUE(threads.startThreads(&configuration, &device, hub.get(), NoCallback, mutex, 7, "THROWS"));
    device.throwNext = true;
    ASSERT_TRUE(hub->sendMessage(COMMHUB_BRIDGE, 2, 61));
    ASSERT_TRUE(Eventually([&] { return !threads.getBridgeThread()->isAlive(); }));
    EXPECT_EQ(capture.count("ERROR: thread body ended by an exception"), 1u);
    EXPECT_TRUE(hub->isStopping(COMMHUB_BRIDGE));

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(hub->sendMessageConfirmed(COMMHUB_BRIDGE, 1));
    int taken = 0;
    for (int i = 0; i < COMMHUB_QUEUE_SIZE + 2; ++i)
        taken += hub->sendMessage(COMMHUB_BRIDGE, 3, 61) ? 1 : 0;
    EXPECT_EQ(taken, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(capture.count("CommHub::sendEvent: thread 0 no longer reads its queue"), size_t(COMMHUB_QUEUE_SIZE + 3));
    EXPECT_EQ(hub->getPendingMessages(COMMHUB_BRIDGE), 0);

    start = std::chrono::steady_clock::now();
    threads.stopThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(capture.count("Bridge thread exited with code -1"), 1u);
    hub.reset();
    cmnMutexDelete(mutex);
}

// The application stops one device from inside another device's callback: the stopped device's
// callbacks cannot run before that callback returns (they share the engine's callback mutex), so
// the stop does not wait for them; they are dropped, and the stop ends at once with every thread
// of the stopped device ended in order. The calling device goes on delivering.
TEST_F(Workers, AStopFromInsideAnotherDevicesCallbackDoesNotWaitForItsOwnCallbacks) {
    ConfigFile config("Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\CallbackWaitTimeout=3000\n"
                      "Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\ConfirmedPostTimeout=3000\n");
    LogCapture capture;
    pthread_mutex_t* shared = nullptr;
    ASSERT_EQ(cmnMutexCreate(&shared), CMN_OK);
    auto caller = std::make_unique<Rig>("CALLER", shared);
    auto stopped = std::make_unique<Rig>("STOPPED", shared);
    caller->device.addDocument(81);
    caller->device.addDocument(82);
    stopped->device.addDocument(83);
    std::atomic<long long> tookMs{-1};
    caller->onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_NEW_DOCUMENT || tookMs.load() >= 0)
            return;
        // The other device has a waiting delivery of its own, held at the callback mutex.
        ASSERT_TRUE(stopped->hub->sendMessage(COMMHUB_BRIDGE, 2, 83));
        ASSERT_TRUE(Eventually([&] { return capture.count("Execute callback for msg 2") == 2; }));
        const auto start = std::chrono::steady_clock::now();
        stopped->stop();
        tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count();
    });
    ASSERT_TRUE(caller->start());
    ASSERT_TRUE(stopped->start());
    ASSERT_TRUE(caller->hub->sendMessage(COMMHUB_BRIDGE, 2, 81));
    ASSERT_TRUE(Eventually([&] { return tookMs.load() >= 0; }, std::chrono::seconds(30)));
    EXPECT_LT(tookMs.load(), 1500);
    EXPECT_FALSE(stopped->threads->areThreadsStarted());
    EXPECT_TRUE(stopped->delivered().empty());
    EXPECT_EQ(capture.count("User thread exited with code 0"), 1u);
    EXPECT_EQ(capture.count("Bridge thread exited with code 0"), 1u);
    EXPECT_EQ(DeviceThreads::reapDetachedThreads(5000), 0);
    // The caller's device is untouched.
    ASSERT_TRUE(caller->hub->sendMessage(COMMHUB_BRIDGE, 2, 82));
    ASSERT_TRUE(caller->waitFor(2));
    EXPECT_TRUE(Eventually([&] { return caller->device.count("setMessage(82,2,0)") == 1; }));
    caller->stop();
    caller.reset();
    stopped.reset();
    cmnMutexDelete(shared);
}
