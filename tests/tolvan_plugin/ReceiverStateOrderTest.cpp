// The receiver's device-state changes as the plug-in gets them when two threads check the state at
// once (the front library's user thread on each message, the receiver's poll, the plug-in's thread
// when feeding stops): the plug-in's last known state must be the receiver's.

#include "EarlyLogHome.h"
#include "MsxMsgRcvThreadWindow.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;
using QDR::Thread::PARAM_TYPE;

// The plug-in's side: answers the state it is given and records the states posted to it. The
// post of `slowState` stays in PutMessage until the test lets it go, as a post does whose thread
// loses the processor right after the state was taken.
class StateClient : public ReceiverClient {
public:
    void ReleaseSorterConnectedBlock() override {}
    void ReleaseSorterDisconnectedBlock() override {}
    bool GetWaitingForSorterDisconnected() override { return false; }
    void SetSorterMessageReceived() override {}
    void SetDisconnectedWhileStartingUp() override {}
    bool GetHandlingException() override { return false; }
    int32_t GetTransportState() override { return 2; }
    uint32_t GetDeviceState(uint32_t) override {
        const uint32_t state = deviceState;
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Queries;
        m_Changed.notify_all();
        return state;
    }
    void PutMessage(unsigned id, PARAM_TYPE, PARAM_TYPE second) override {
        std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
        if (id != UM_OnSorterStateChange)
            return;
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (record->Value == slowState) {
            m_SlowInside = true;
            m_Changed.notify_all();
            m_Changed.wait_for(lock, 10s, [this] { return m_LetSlowGo; });
        }
        m_States.push_back(static_cast<uint32_t>(record->Value));
        m_Changed.notify_all();
    }

    template <class Condition> bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [&] { return condition(); });
    }
    bool SlowInside() { return m_SlowInside; }
    int Queries() { return m_Queries; }
    size_t PostCount() { return m_States.size(); }
    void LetSlowGo() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LetSlowGo = true;
        m_Changed.notify_all();
    }
    std::vector<uint32_t> States() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_States;
    }

    std::atomic<uint32_t> deviceState{0};
    uint32_t slowState = 0;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<uint32_t> m_States;
    int m_Queries = 0;
    bool m_SlowInside = false;
    bool m_LetSlowGo = false;
};

class ReceiverStateOrderTest : public TempHomeTest {};

TEST_F(ReceiverStateOrderTest, TwoThreadsCheckingTheStateAtOnceLeaveThePluginWithTheReceiversState) {
    (void)EarlyRingName();
    StateClient client;
    client.slowState = 3;
    auto receiver = std::make_unique<MsxMsgRcvThreadWindow>();
    receiver->UsePlugin(&client);
    receiver->SetXptID(1, "SN00000001", 0);

    // The first thread sees the device in Change Parameters; its post is slow.
    client.deviceState = 3;
    std::thread first([&] { receiver->CheckForSorterStateChange(); });
    ASSERT_TRUE(client.WaitUntil([&] { return client.SlowInside(); }, 10s));

    // Meanwhile the device went On Line and a second thread sees it.
    client.deviceState = 5;
    std::thread second([&] { receiver->CheckForSorterStateChange(); });
    ASSERT_TRUE(client.WaitUntil([&] { return client.Queries() == 2; }, 10s));
    // The second change may reach the plug-in only after the first one; give it the chance to
    // overtake before the first post goes on.
    client.WaitUntil([&] { return client.PostCount() > 0; }, 300ms);
    client.LetSlowGo();
    first.join();
    second.join();

    EXPECT_EQ(client.States(), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(receiver->CurrentSorterState(), 5u);
    EXPECT_EQ(receiver->PreviousSorterState(), 3u);
    ASSERT_FALSE(client.States().empty());
    EXPECT_EQ(client.States().back(), receiver->CurrentSorterState());
    receiver->UsePlugin(nullptr);
}

} // namespace
} // namespace pellix::test::tolvan
