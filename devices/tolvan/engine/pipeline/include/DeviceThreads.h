#pragma once
// The five worker threads of one scanner, started in the order user, bridge, compression, transfer,
// USB polling and stopped in the order USB polling, transfer, compression, user, bridge. The device
// object owns one and calls startThreads and stopThreads; it owns the hub and deletes it after
// stopThreads.

#include "BridgeThread.h"
#include "CommHub.h"
#include "TransferThread.h"
#include "UsbPollingThread.h"
#include "UserThread.h"

#include <atomic>

namespace SXEngine {

constexpr unsigned int USER_THREAD_STACK_SIZE = 1048576;
constexpr unsigned int BRIDGE_THREAD_STACK_SIZE = 524288;
constexpr unsigned int USB_POLLING_THREAD_STACK_SIZE = 524288;

class DeviceThreads {
public:
    explicit DeviceThreads(EventLog* log) : m_pEventLog(log) {}
    ~DeviceThreads() { stopThreads(); }
    DeviceThreads(const DeviceThreads&) = delete;
    DeviceThreads& operator=(const DeviceThreads&) = delete;

    // Takes the five terminals from the hub, makes the workers and runs them. A worker that cannot
    // be made ("Exception caught") or started stops what was made and answers false.
    bool startThreads(ConfigurationData* configuration, SorterDeviceServices* device, CommHub* hub,
                      SKAPI_USER_CALLBACK_FUNCT callback, pthread_mutex_t* userThreadMutex,
                      unsigned int deviceId, const char* serialNumber);
    // Posts each worker its quit, waits for it and deletes it. Called from inside the application's
    // callback (on the user thread), it first lets the bridge go on from the delivery in progress, and
    // leaves the user thread to end when the callback returns; reapDetachedThreads joins it later.
    void stopThreads();
    bool areThreadsStarted() const { return m_Started.load() != 0; }

    BridgeThread* getBridgeThread() const { return m_pBridgeThread; }
    CompressionThread* getCompressionThread() const { return m_pCompressionThread; }
    TransferThread* getTransferThread() const { return m_pTransferThread; }
    UsbPollingThread* getUsbPollingThread() const { return m_pUsbPollingThread; }
    UserThread* getUserThread() const { return m_pUserThread; }

    // Joins and deletes the user threads left behind (a stop from inside a callback, or one that gave
    // up on a callback) once their loops have ended, waiting at most waitMs for them, never for the
    // thread it runs on. Answers how many are still running. The engine calls it with a bound before
    // it goes away; every start and stop calls it without waiting.
    static int reapDetachedThreads(unsigned int waitMs);

private:
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);
    void stopAll();
    void waitForDelivery();
    void deleteAll();
    template <typename Worker> void stopWorker(Worker*& thread, int hubId, const char* exitLine);

    EventLog* m_pEventLog;
    CommHub* m_pHub = nullptr;
    BridgeThread* m_pBridgeThread = nullptr;
    CompressionThread* m_pCompressionThread = nullptr;
    TransferThread* m_pTransferThread = nullptr;
    UsbPollingThread* m_pUsbPollingThread = nullptr;
    UserThread* m_pUserThread = nullptr;
    std::atomic<long long> m_Started{0};
};

} // namespace SXEngine
