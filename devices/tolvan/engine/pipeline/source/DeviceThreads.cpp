#include "DeviceThreads.h"

#include "PipelineSupport.h"
#include "SkapiException.h"

#include <mutex>
#include <vector>

namespace SXEngine {

namespace {

std::mutex gDetachedLock;
std::vector<UserThread*> gDetached;

void Detach(UserThread* thread) {
    std::lock_guard<std::mutex> lock(gDetachedLock);
    gDetached.push_back(thread);
}

} // namespace

// The device object's lines: written to the application's log callback too, under the device's file.
long DeviceThreads::addEntry(const char*, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long result = EventLog::forwardEntry(m_pEventLog, true, "source/sorterdevice.cpp", line, kind, format, arguments);
    va_end(arguments);
    return result;
}

int DeviceThreads::reapDetachedThreads(unsigned int waitMs) {
    const unsigned int start = cmnGetTickCount();
    for (;;) {
        std::vector<UserThread*> ended;
        size_t left = 0;
        size_t others = 0; // left, but not the thread this runs on, which cannot end while it waits
        {
            std::lock_guard<std::mutex> lock(gDetachedLock);
            for (auto it = gDetached.begin(); it != gDetached.end();) {
                const bool self = (*it)->isCurrentThread();
                if (!(*it)->isAlive() && !self) {
                    ended.push_back(*it);
                    it = gDetached.erase(it);
                } else {
                    others += self ? 0 : 1;
                    ++it;
                }
            }
            left = gDetached.size();
        }
        for (UserThread* thread : ended) {
            thread->wait();
            delete thread;
        }
        if (others == 0 || cmnGetTickCount() - start >= waitMs)
            return static_cast<int>(left);
        cmnSleep(10);
    }
}

bool DeviceThreads::startThreads(ConfigurationData* configuration, SorterDeviceServices* device, CommHub* hub,
                                 SKAPI_USER_CALLBACK_FUNCT callback, pthread_mutex_t* userThreadMutex,
                                 unsigned int deviceId, const char* serialNumber) {
    reapDetachedThreads(0);
    if (m_Started.load() != 0) {
        addEntry(__FILE__, __LINE__, MESS, "Threads already started");
        return true;
    }
    if (hub == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "Exception caught");
        return false;
    }
    m_pHub = hub;
    try {
        m_pUserThread = new UserThread(configuration, m_pEventLog, device, hub->getTerminal(COMMHUB_USER),
                                       callback, userThreadMutex, deviceId, serialNumber);
        m_pBridgeThread = new BridgeThread(configuration, m_pEventLog, device,
                                           hub->getTerminal(COMMHUB_BRIDGE), deviceId, serialNumber);
        m_pCompressionThread =
            new CompressionThread(configuration, m_pEventLog, device, hub->getTerminal(COMMHUB_COMPRESSION));
        m_pTransferThread =
            new TransferThread(configuration, m_pEventLog, device, hub->getTerminal(COMMHUB_TRANSFER));
        // The image threads reach the device's image side when it has one.
        if (auto* images = dynamic_cast<ImageTransferServices*>(device)) {
            m_pCompressionThread->setImageServices(images);
            m_pTransferThread->setImageServices(images);
        }
        m_pUsbPollingThread =
            new UsbPollingThread(configuration, m_pEventLog, device, hub->getTerminal(COMMHUB_USB_POLLING));
    } catch (const SkapiException&) {
        addEntry(__FILE__, __LINE__, ERROR, "Exception caught");
        deleteAll();
        return false;
    }
    struct Start {
        SkapiThread* thread;
        unsigned int stackSize;
        const char* failure;
    } const order[] = {{m_pUserThread, USER_THREAD_STACK_SIZE, "User thread start failed"},
                       {m_pBridgeThread, BRIDGE_THREAD_STACK_SIZE, "Bridge thread start failed"},
                       {m_pCompressionThread, 0, "Compression thread start failed"},
                       {m_pTransferThread, 0, "Transfer thread start failed"},
                       {m_pUsbPollingThread, USB_POLLING_THREAD_STACK_SIZE, "Polling thread start failed"}};
    for (const Start& step : order) {
        if (!step.thread->run(step.stackSize)) {
            addEntry(__FILE__, __LINE__, ERROR, "%s", step.failure);
            stopAll();
            return false;
        }
    }
    m_Started.store(1);
    return true;
}

void DeviceThreads::stopThreads() {
    if (m_Started.load() == 0)
        return;
    stopAll();
    m_Started.store(0);
    reapDetachedThreads(0);
}

void DeviceThreads::stopAll() {
    const bool fromCallback = m_pUserThread != nullptr && m_pUserThread->isCurrentThread();
    // The bridge may wait for the very callback this runs in; it must go on to take the
    // disconnection that the polling thread posts on its way out.
    if (fromCallback) {
        m_pUserThread->releaseDelivery();
    } else if (m_pUserThread != nullptr && m_pUserThread->isHeldByCaller()) {
        // Stopped from inside another device's callback: this device's callbacks could run only
        // after this stop has returned.
        addEntry(__FILE__, __LINE__, WARN, "stopThreads: called from inside a callback, messages left are dropped");
        m_pUserThread->dropCallbacks();
    }
    stopWorker(m_pUsbPollingThread, COMMHUB_USB_POLLING, "Usb Polling thread exited with code %d");
    stopWorker(m_pTransferThread, COMMHUB_TRANSFER, "Transfer thread exited with code %d");
    stopWorker(m_pCompressionThread, COMMHUB_COMPRESSION, "Compression thread exited with code %d");
    if (m_pUserThread != nullptr) {
        if (fromCallback) {
            m_pUserThread->wait();
            m_pUserThread->detachFromDevice();
            Detach(m_pUserThread);
        } else {
            waitForDelivery();
            m_pHub->sendQuitEvent(COMMHUB_USER);
            // The application decides how long its callback takes: the stop waits for it as long as
            // the bridge would.
            const unsigned int bound = CallbackWaitTimeout();
            long code = 0;
            if (m_pUserThread->waitWithin(bound, &code)) {
                addEntry(__FILE__, __LINE__, MESS, "User thread exited with code %d", static_cast<int>(code));
                delete m_pUserThread;
            } else {
                addEntry(__FILE__, __LINE__, ERROR,
                         "User thread still in the application's callback after %u ms: it ends when the callback "
                         "returns",
                         bound);
                Detach(m_pUserThread);
            }
        }
        m_pUserThread = nullptr;
    }
    if (m_pBridgeThread != nullptr) {
        addEntry(__FILE__, __LINE__, MESS, "exit Bridge thread");
        m_pHub->sendQuitEvent(COMMHUB_BRIDGE);
        long code = m_pBridgeThread->wait();
        addEntry(__FILE__, __LINE__, MESS, "Bridge thread exited with code %d", static_cast<int>(code));
        delete m_pBridgeThread;
        m_pBridgeThread = nullptr;
    }
}

// The polling thread hands its last disconnection to the bridge on its way out, and the bridge
// passes it on to the user thread; the user thread's quit goes to the head of its queue, so it is
// sent once both have passed on what they hold, or after the confirmed-post bound.
void DeviceThreads::waitForDelivery() {
    if (m_pBridgeThread == nullptr)
        return;
    const unsigned int start = cmnGetTickCount();
    const unsigned int bound = ConfirmedPostTimeout();
    while (m_pBridgeThread->isAlive() && m_pUserThread->isAlive() &&
           (m_pHub->getUnfinishedMessages(COMMHUB_BRIDGE) > 0 || m_pHub->getUnfinishedMessages(COMMHUB_USER) > 0)) {
        if (cmnGetTickCount() - start >= bound) {
            addEntry(__FILE__, __LINE__, WARN, "stopThreads: messages left undelivered");
            return;
        }
        cmnSleep(1);
    }
}

template <typename Worker> void DeviceThreads::stopWorker(Worker*& thread, int hubId, const char* exitLine) {
    if (thread == nullptr)
        return;
    m_pHub->sendQuitEvent(hubId);
    long code = thread->wait();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    addEntry(__FILE__, __LINE__, MESS, exitLine, static_cast<int>(code));
#pragma GCC diagnostic pop
    delete thread;
    thread = nullptr;
}

void DeviceThreads::deleteAll() {
    delete m_pUsbPollingThread;
    delete m_pTransferThread;
    delete m_pCompressionThread;
    delete m_pUserThread;
    delete m_pBridgeThread;
    m_pUsbPollingThread = nullptr;
    m_pTransferThread = nullptr;
    m_pCompressionThread = nullptr;
    m_pUserThread = nullptr;
    m_pBridgeThread = nullptr;
}

} // namespace SXEngine
