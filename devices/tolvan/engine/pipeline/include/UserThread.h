#pragma once
// The user thread (hub thread 4): the only thread on which the engine calls the application. It
// runs the bridge's delivery requests one at a time under the engine's user-thread mutex, tells a
// waiting bridge when the callback has returned, and drains its queue at shut-down.

#include "CommHub.h"
#include "PipelineSupport.h"
#include "ScryonApi.h"
#include "SkapiThread.h"
#include "SorterDeviceServices.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace SXEngine {

constexpr int USER_EXEC_EVENT = 200;

// The bridge's request to run one application message, posted with code 200 as the data block.
struct USER_EXEC_MSG {
    uint32_t deviceId;
    char serialNumber[12];
    int32_t messageId;
    void* data;                 // cmnMalloc copy of the message data, or null; freed by the user thread
    int64_t wait;               // 1 when the bridge waits for the callback
    SharedSignal* callbackDone; // signalled (and let go) by the user thread when wait is 1
};

// Frees the set that messages 7 and 13 (an image set) and 8 (a snippet set) carry, whose pointer the
// data holds, when the message will never reach the application; other messages carry none.
void FreeUndeliveredSet(int messageId, const void* data);

class UserThread : public SkapiThread {
public:
    // Throws SkapiException "Invalid parameter" for a null device, terminal, callback or mutex and
    // "Invalid commHubTerminal" for a terminal of another thread id.
    UserThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
               CommHubTerminal* terminal, SKAPI_USER_CALLBACK_FUNCT callback,
               pthread_mutex_t* userThreadMutex, unsigned int deviceId, const char* serialNumber);
    ~UserThread() override = default;

    long threadBody() override;
    // On the user thread itself: drains the queue and answers 0; elsewhere joins the thread.
    long wait() override;
    // From another thread, after the quit was posted: joins the thread within the time (true, with
    // its exit code). A thread still in the application's callback then (or waiting for its turn at
    // it) is given up: its queue is drained here, and once the callback returns it ends without
    // touching the hub, the device or its log again (false). DeviceThreads reaps it later.
    bool waitWithin(unsigned int milliseconds, long* exitCode);
    void cleanMessageQueue();

    // Whether the caller runs on this thread (the application called in from its callback).
    bool isCurrentThread() const;
    // From inside a callback: lets a bridge that waits for this very callback go on now.
    void releaseDelivery();
    // From inside a callback, when the device is being torn down: once the callback returns the
    // loop ends without touching the hub, the device or its log again.
    void detachFromDevice();
    // Whether the caller is inside an application callback of any device that shares this thread's
    // callback mutex (but is not this thread): this thread's callbacks cannot run before it returns.
    bool isHeldByCaller() const;
    // For a stop that cannot wait for the callbacks (isHeldByCaller): from now on the messages are
    // not given to the application; a bridge waiting for one goes on at once.
    void dropCallbacks();

private:
    void execute(USER_EXEC_MSG* record);

    [[maybe_unused]] SorterDeviceServices* m_pDevice;
    CommHubTerminal* m_pTerminal;
    SKAPI_USER_CALLBACK_FUNCT m_pCallback;
    pthread_mutex_t* m_pUserThreadMutex;
    unsigned int m_DeviceId;
    char m_SerialNumber[12] = {};
    std::atomic<long long> m_QueueCleaned{0};
    std::atomic<long long> m_Running{0};
    std::atomic<pthread_t> m_Self{};
    std::atomic<bool> m_HasSelf{false};
    // Whether the thread is at the application's callback (from its wait for the user-thread mutex
    // until the callback returned), and whether a stop gave it up meanwhile.
    enum CallState : int { kIdle, kInCallback, kGivenUp };
    std::atomic<int> m_CallState{kIdle};
    std::atomic<bool> m_LogExit{false};
    std::atomic<bool> m_DropCallbacks{false};
    // Only the user thread touches these.
    USER_EXEC_MSG* m_pDelivering = nullptr;
    bool m_Detached = false;
};

} // namespace SXEngine
