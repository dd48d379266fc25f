#include "UserThread.h"

#include "SkapiException.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace SXEngine {

namespace {

// Real time of one wait for the callback mutex.
constexpr long kMutexSliceNs = 20 * 1000000L;

// The callback mutex this thread holds while it runs an application callback, or null.
thread_local pthread_mutex_t* tHeldCallbackMutex = nullptr;

unsigned int UserThreadId() {
    return static_cast<unsigned int>(syscall(SYS_gettid));
}

} // namespace

void FreeUndeliveredSet(int messageId, const void* data) {
    if (data == nullptr)
        return;
    _ImagesStruct* set = nullptr;
    switch (messageId) {
    case WMPAR_IMAGES_READY:
    case WMPAR_COMPRESSED_IMG_FOR_DECISION:
        memcpy(&set, data, sizeof set);
        cmnFreeImagesBuffer(set);
        break;
    case WMPAR_SNIPPETS_READY:
        memcpy(&set, data, sizeof set);
        cmnFreeSnippetBuffer(set);
        break;
    default:
        break;
    }
}

UserThread::UserThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                       CommHubTerminal* terminal, SKAPI_USER_CALLBACK_FUNCT callback,
                       pthread_mutex_t* userThreadMutex, unsigned int deviceId, const char* serialNumber)
    : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_pDevice(device), m_pTerminal(terminal),
      m_pCallback(callback), m_pUserThreadMutex(userThreadMutex), m_DeviceId(deviceId) {
    if (device == nullptr || terminal == nullptr || callback == nullptr || userThreadMutex == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (terminal->getThreadId() != COMMHUB_USER)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid commHubTerminal");
    if (serialNumber != nullptr)
        snprintf(m_SerialNumber, sizeof m_SerialNumber, "%.11s", serialNumber);
}

bool UserThread::isCurrentThread() const {
    return m_HasSelf.load() && pthread_equal(m_Self.load(), pthread_self()) != 0;
}

long UserThread::threadBody() {
    m_Self.store(pthread_self());
    m_HasSelf.store(true);
    m_Running.store(1);
    addEntry(__FILE__, __LINE__, MESS, "SXEngine User thread (ID: %u) entering message loop", UserThreadId());
    long result = 0;
    try {
        while (m_Running.load() != 0) {
            setBusy(false);
            int eventCode = COMMHUB_TIMEOUT_EVENT;
            unsigned int dataId = 0;
            void* data = nullptr;
            int dataSize = 0;
            if (!m_pTerminal->readMessage(-1, &eventCode, &dataId, &data, &dataSize)) {
                addEntry(__FILE__, __LINE__, ERROR, "User thread loop: readMessage failed, exiting");
                result = -1;
                break;
            }
            setBusy(true);
            addEntry(__FILE__, __LINE__, MESS, "USER EVENT %d, ID %u, Data 0x%0x, Data size %u", eventCode,
                     dataId, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data)),
                     static_cast<unsigned int>(dataSize));
            if (eventCode == COMMHUB_QUIT_EVENT) {
                cleanMessageQueue();
                m_Running.store(0);
            } else if (eventCode == COMMHUB_TIMEOUT_EVENT) {
                addEntry(__FILE__, __LINE__, ERROR, "User Thread: unexpected timeout");
            } else if (eventCode == USER_EXEC_EVENT && data != nullptr &&
                       dataSize >= static_cast<int>(sizeof(USER_EXEC_MSG))) {
                execute(static_cast<USER_EXEC_MSG*>(data));
            } else {
                addEntry(__FILE__, __LINE__, ERROR, "User thread: don't know what doing with event %d",
                         eventCode);
            }
            if (m_Detached) {
                // The device, its log and the hub may be gone: only this thread's own memory is touched.
                cmnFree(data);
                break;
            }
            addEntry(__FILE__, __LINE__, MESS, "User thread (ID: %u) frees msg data", UserThreadId());
            cmnFree(data);
        }
    } catch (...) {
        // Ended by an exception (the thread base reports it): nothing reads the queue any more, and
        // a bridge waiting for this thread gives up.
        if (!m_Detached)
            m_pTerminal->close();
        throw;
    }
    if (!m_Detached) {
        m_LogExit = m_pConfiguration->isLoggingEnabled() != 0;
        // Nothing reads this queue any more: posts to it are refused from here on.
        m_pTerminal->close();
    }
    if (m_LogExit.load() && result == 0)
        cmnLog(__FILE__, __LINE__, RETURN, "DEVICE ID:%u SN:%s User thread exiting with no errors",
               m_DeviceId, m_SerialNumber);
    return result;
}

void UserThread::execute(USER_EXEC_MSG* record) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::UserPick, record->messageId);
#endif
    if (record->deviceId != m_DeviceId)
        addEntry(__FILE__, __LINE__, ERROR, "User Thread: unexpected device Id received %u",
                 record->deviceId);
    record->serialNumber[sizeof record->serialNumber - 1] = '\0';
    const int messageId = record->messageId;
    void* pointer = nullptr;
    switch (messageId) {
    case WMPAR_SORTER_CONNECTED:
    case WMPAR_SORTER_DISCONNECTED:
        break;
    case WMPAR_SORTER_EXCEPTION:
        if (record->data != nullptr) {
            uint32_t value = *static_cast<uint32_t*>(record->data);
            addEntry(__FILE__, __LINE__, EVENT,
                     "User thread: received from bridge WMPAR_SORTER_EXCEPTION with data %d %u",
                     static_cast<int>(value & 0xFFFF), value >> 16);
        }
        pointer = record->data;
        break;
    case WMPAR_IMAGES_READY:
    case WMPAR_SNIPPETS_READY:
    case WMPAR_COMPRESSED_IMG_FOR_DECISION: {
        _ImagesStruct* set = record->data != nullptr ? *static_cast<_ImagesStruct**>(record->data) : nullptr;
        if (set != nullptr) {
            unsigned int address[5] = {};
            unsigned int size[5] = {};
            for (int i = 0; i < 5 && set->Images != nullptr; ++i) {
                address[i] = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(set->Images[i].pBuffer));
                size[i] = set->Images[i].BufferLen;
            }
            addEntry(__FILE__, __LINE__, MESS,
                     "User thread: ImagesStruct DocNumber=%d Images=[0x%x;%d] [0x%x;%d] [0x%x;%d] [0x%x;%d] "
                     "[0x%x;%d] ...",
                     static_cast<int>(set->DocNumber), address[0], size[0], address[1], size[1], address[2],
                     size[2], address[3], size[3], address[4], size[4]);
        }
        pointer = set;
        break;
    }
    case WMPAR_MAGCARD:
        addEntry(__FILE__, __LINE__, MESS, "User thread: received from bridge unknown WMPAR %d", messageId);
        break;
    default:
        if (messageId > WMPAR_COMPRESSED_IMG_FOR_DECISION || messageId < 0)
            addEntry(__FILE__, __LINE__, MESS, "User thread: received from bridge unknown WMPAR %d",
                     messageId);
        else
            pointer = record->data;
        break;
    }
    addEntry(__FILE__, __LINE__, MESS, "Execute callback for msg %d", messageId);
    m_CallState.store(kInCallback);
    // In slices: a stop made from inside another device's callback, which holds the mutex until the
    // stop has returned, drops this message instead.
    bool locked = false;
    bool dropped = false;
    for (;;) {
        if (m_DropCallbacks.load()) {
            dropped = true;
            break;
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += kMutexSliceNs;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        const int taken = pthread_mutex_timedlock(m_pUserThreadMutex, &deadline);
        if (taken == 0) {
            locked = true;
            break;
        }
        if (taken != ETIMEDOUT) {
            addEntry(__FILE__, __LINE__, ERROR, "User thread: cmnMutexTake failed");
            break;
        }
    }
    if (locked)
        tHeldCallbackMutex = m_pUserThreadMutex;
    m_pDelivering = record;
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::UserCall, messageId);
#endif
    if (m_CallState.load() == kGivenUp || dropped) {
        // The device was stopped while this waited for its turn: the application hears no more of it.
        if (dropped && m_CallState.load() != kGivenUp)
            addEntry(__FILE__, __LINE__, WARN, "User thread: device stopping, msg %d not given to the application",
                     messageId);
        FreeUndeliveredSet(messageId, record->data);
    } else {
        try {
            m_pCallback(0, record->serialNumber, messageId, pointer);
        } catch (...) {
            if (!m_Detached && m_CallState.load() != kGivenUp)
                addEntry(__FILE__, __LINE__, ERROR, "ERROR: the application's callback threw for msg %d",
                         messageId);
        }
    }
    m_pDelivering = nullptr;
    if (locked) {
        tHeldCallbackMutex = nullptr;
        cmnMutexGive(m_pUserThreadMutex);
    }
    int state = kInCallback;
    if (!m_CallState.compare_exchange_strong(state, kIdle))
        m_Detached = true; // a stop gave up on this callback: the device may be gone
    if (record->wait != 0 && record->callbackDone != nullptr) {
        if (!m_Detached)
            addEntry(__FILE__, __LINE__, MESS, "User Thread: I know Bridge thread is waiting.");
        record->callbackDone->signal();
        record->callbackDone->release();
        record->callbackDone = nullptr;
    }
    cmnFree(record->data);
    record->data = nullptr;
}

void UserThread::releaseDelivery() {
    if (!isCurrentThread() || m_pDelivering == nullptr)
        return;
    USER_EXEC_MSG* record = m_pDelivering;
    if (record->wait != 0 && record->callbackDone != nullptr) {
        addEntry(__FILE__, __LINE__, MESS, "User Thread: Bridge thread released before the callback returns");
        record->callbackDone->signal();
        record->callbackDone->release();
        record->callbackDone = nullptr;
    }
}

bool UserThread::isHeldByCaller() const {
    return tHeldCallbackMutex != nullptr && tHeldCallbackMutex == m_pUserThreadMutex && !isCurrentThread();
}

void UserThread::dropCallbacks() {
    m_DropCallbacks.store(true);
}

void UserThread::detachFromDevice() {
    if (!isCurrentThread())
        return;
    m_LogExit = m_pConfiguration->isLoggingEnabled() != 0;
    m_pTerminal->close();
    m_Detached = true;
    m_Running.store(0);
}

bool UserThread::waitWithin(unsigned int milliseconds, long* exitCode) {
    const unsigned int start = cmnGetTickCount();
    for (;;) {
        if (!isAlive()) {
            long code = SkapiThread::wait();
            if (exitCode != nullptr)
                *exitCode = code;
            return true;
        }
        if (cmnGetTickCount() - start >= milliseconds) {
            // Anywhere else the thread is on its way to its quit, which it reads next.
            m_LogExit = m_pConfiguration->isLoggingEnabled() != 0;
            int state = kInCallback;
            if (m_CallState.compare_exchange_strong(state, kGivenUp)) {
                // The thread reads its queue no more: what waits there is drained here.
                cleanMessageQueue();
                return false;
            }
        }
        cmnSleep(10);
    }
}

long UserThread::wait() {
    if (isCurrentThread()) {
        addEntry(__FILE__, __LINE__, WARN,
                 "User Thread: wait function called on me, from my context: Don't worry...");
        cleanMessageQueue();
        return 0;
    }
    return SkapiThread::wait();
}

void UserThread::cleanMessageQueue() {
    if (m_QueueCleaned.load() != 0)
        return;
    addEntry(__FILE__, __LINE__, MESS,
             "User Thread: to be sure that bridge thread is not waiting for me I'm gonna clean my message "
             "queue...");
    CommHub* hub = m_pTerminal->getHub();
    if (hub == nullptr || !hub->sendQuitEvent(COMMHUB_BRIDGE))
        addEntry(__FILE__, __LINE__, ERROR, "UserThread::cleanMessageQueue: sendQuitEvent failed");
    // Refuse new requests first, so that none can come in behind the drain and never be answered.
    m_pTerminal->close();
    for (;;) {
        int eventCode = COMMHUB_TIMEOUT_EVENT;
        unsigned int dataId = 0;
        void* data = nullptr;
        int dataSize = 0;
        if (!m_pTerminal->readMessage(0, &eventCode, &dataId, &data, &dataSize)) {
            addEntry(__FILE__, __LINE__, ERROR, "UserThread::cleanMessageQueue: readMessage failed, exiting");
            return;
        }
        if (eventCode == COMMHUB_TIMEOUT_EVENT) {
            m_QueueCleaned.store(1);
            return;
        }
        if (eventCode == USER_EXEC_EVENT && data != nullptr &&
            dataSize >= static_cast<int>(sizeof(USER_EXEC_MSG))) {
            auto* record = static_cast<USER_EXEC_MSG*>(data);
            if (record->wait != 0 && record->callbackDone != nullptr) {
                addEntry(__FILE__, __LINE__, MESS, "User Thread: bridge thread was actually waiting for me");
                if (record->callbackDone->signal() != CMN_OK)
                    addEntry(__FILE__, __LINE__, ERROR, "UserThread::cleanMessageQueue: cmnSemSignal failed");
                record->callbackDone->release();
            } else if (record->callbackDone != nullptr) {
                record->callbackDone->release();
            }
            FreeUndeliveredSet(record->messageId, record->data);
            cmnFree(record->data);
        }
        cmnFree(data);
    }
}

} // namespace SXEngine
