#include "CommHub.h"

#include "SkapiException.h"

#include <cstring>
#include <new>

namespace {

// Places beyond those others' posts may fill: two for posts of the queue's reader to its own queue
// from inside one handler, which nobody else could make room for, and one for the quit event, which
// so always finds room and never displaces a message.
constexpr int kOwnPlaces = 2;
constexpr int kQueueCapacity = COMMHUB_QUEUE_SIZE + kOwnPlaces + 1;
constexpr int kFullAttempts = 500;
// Real time of one look while a sender waits for its confirmation.
constexpr int kHubWaitSliceMs = 20;

bool ValidThreadId(int threadId) {
    return threadId >= 0 && threadId < COMMHUB_THREADS;
}

} // namespace

#define HUB_LOG(kind, ...) SXEngine::PipelineLog(m_pEventLog, __FILE__, __LINE__, kind, __VA_ARGS__)

CommHubTerminal::CommHubTerminal(EventLog* log, CMN_QUEUE* queue, int threadId)
    : m_pEventLog(log), m_pQueue(queue), m_ThreadId(threadId) {
    if (log == nullptr || queue == nullptr || !ValidThreadId(threadId))
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
}

bool CommHubTerminal::readMessage(int timeout, int* eventCode, unsigned int* dataId, void** data,
                                  int* dataSize) {
    if (timeout < -1) {
        HUB_LOG(ERROR, "CommHubTerminal::readMessage: timeout must be >= 0");
        return false;
    }
    finishHeld();
    if (m_pHub != nullptr) {
        CommHub::Slot& slot = m_pHub->m_Slots[m_ThreadId];
        slot.reader.store(pthread_self());
        slot.hasReader.store(true);
    }
    COMMHUB_MESSAGE message{};
    CMN_RESULT result = cmnQueueRead(m_pQueue, timeout, &message);
    if (result == CMN_TIMEOUT) {
        if (eventCode != nullptr)
            *eventCode = COMMHUB_TIMEOUT_EVENT;
        return true;
    }
    if (result != CMN_OK) {
        HUB_LOG(ERROR, "CommHubTerminal::readMessage: cmnQueueRead failed");
        return false;
    }
    if (message.eventCode == COMMHUB_QUIT_EVENT && m_pHub != nullptr)
        m_pHub->quitTaken(m_ThreadId);
    if (eventCode != nullptr)
        *eventCode = message.eventCode;
    if (dataSize != nullptr)
        *dataSize = message.dataSize;
    bool ok = true;
    if (message.dataSize >= 1 && message.data != nullptr) {
        void* copy = cmnMalloc(message.dataSize);
        if (copy == nullptr) {
            HUB_LOG(ERROR, "CommHubTerminal::readMessage: memory allocation failed");
            ok = false;
        } else {
            memcpy(copy, message.data, size_t(message.dataSize));
            if (data != nullptr)
                *data = copy;
            else
                cmnFree(copy);
        }
        cmnFree(message.data);
    }
    if (dataId != nullptr)
        *dataId = message.dataId;
    if (message.confirm != 0 && message.confirmSignal != nullptr) {
        // The sender goes on even when this read failed: the message is off the queue.
        if (message.confirmSignal->signal() != CMN_OK) {
            HUB_LOG(ERROR, "CommHubTerminal::readMessage: cmnSemSignal failed");
            ok = false;
        }
        message.confirmSignal->release();
    }
    // The quit is not counted; a message whose read failed is not handled.
    if (message.eventCode != COMMHUB_QUIT_EVENT && m_pHub != nullptr) {
        m_Holding = true;
        if (!ok)
            finishHeld();
    }
    return ok;
}

void CommHubTerminal::finishHeld() {
    if (!m_Holding)
        return;
    m_Holding = false;
    m_pHub->m_Slots[m_ThreadId].unfinished.fetch_sub(1);
}

void CommHubTerminal::close() {
    finishHeld();
    if (m_pHub != nullptr)
        m_pHub->closeSlot(m_ThreadId);
}

CommHub::CommHub(EventLog* log) : m_pEventLog(log), m_ConfirmTimeout(SXEngine::ConfirmedPostTimeout()) {
    if (log == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (cmnMutexCreate(&m_Mutex) != CMN_OK || m_Mutex == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Mutex creation failed");
}

void CommHub::DropMessage(COMMHUB_MESSAGE& message) {
    cmnFree(message.data);
    message.data = nullptr;
    if (message.confirm != 0 && message.confirmSignal != nullptr) {
        message.confirmSignal->signal();
        message.confirmSignal->release();
    }
}

CommHub::~CommHub() {
    HUB_LOG(MESS, "~CommHub enter: Are you sure that no thread is still running?");
    for (Slot& slot : m_Slots) {
        slot.id.store(-1);
        if (slot.queue != nullptr) {
            COMMHUB_MESSAGE message{};
            while (cmnQueueRead(slot.queue, 0, &message) == CMN_OK)
                DropMessage(message);
            cmnQueueDelete(slot.queue);
            slot.queue = nullptr;
        }
        delete slot.terminal;
        slot.terminal = nullptr;
        if (slot.writeMutex != nullptr)
            cmnMutexDelete(slot.writeMutex);
        slot.writeMutex = nullptr;
    }
    cmnMutexDelete(m_Mutex);
    HUB_LOG(RETURN, "~CommHub exit");
}

CommHubTerminal* CommHub::getTerminal(int threadId) {
    if (!ValidThreadId(threadId)) {
        HUB_LOG(ERROR, "CommHub::getTerminal: invalid thread id received");
        return nullptr;
    }
    if (cmnMutexTake(m_Mutex, -1) != CMN_OK) {
        HUB_LOG(ERROR, "CommHub::getTerminal: cmnMutexTake failed");
        return nullptr;
    }
    Slot& slot = m_Slots[threadId];
    CommHubTerminal* terminal = nullptr;
    CMN_QUEUE* queue = nullptr;
    pthread_mutex_t* writeMutex = nullptr;
    if (slot.id.load() != -1 || slot.terminal != nullptr) {
        HUB_LOG(ERROR, "CommHub::getTerminal: CommHubTerminal already allocated for thread %d", threadId);
    } else if (cmnQueueCreate(sizeof(COMMHUB_MESSAGE), kQueueCapacity, &queue) != CMN_OK ||
               queue == nullptr) {
        HUB_LOG(ERROR, "CommHub::getTerminal: cmnQueueCreatee failed");
    } else {
        try {
            terminal = new CommHubTerminal(m_pEventLog, queue, threadId);
            if (cmnMutexCreate(&writeMutex) != CMN_OK || writeMutex == nullptr) {
                delete terminal;
                terminal = nullptr;
            }
        } catch (...) {
            terminal = nullptr;
        }
        if (terminal == nullptr) {
            HUB_LOG(ERROR, "CommHub::getTerminal: CommHubTerminal creation failed");
            cmnQueueDelete(queue);
        } else {
            terminal->m_pHub = this;
            slot.queue = queue;
            slot.terminal = terminal;
            slot.writeMutex = writeMutex;
            slot.id.store(threadId);
        }
    }
    cmnMutexGive(m_Mutex);
    return terminal;
}

bool CommHub::slotReady(int threadId) const {
    return ValidThreadId(threadId) && m_Slots[threadId].id.load() == threadId;
}

bool CommHub::sendMessage(int threadId, int eventCode, unsigned int dataId, const void* data, int dataSize) {
    return sendMessageInternal(threadId, eventCode, dataId, data, dataSize, 0);
}

bool CommHub::sendMessage(int threadId, int eventCode, unsigned int dataId) {
    return sendMessageInternal(threadId, eventCode, dataId, nullptr, 0, 0);
}

bool CommHub::sendMessage(int threadId, int eventCode) {
    return sendMessageInternal(threadId, eventCode, 0, nullptr, 0, 0);
}

bool CommHub::sendMessageConfirmed(int threadId, int eventCode) {
    return sendMessageInternal(threadId, eventCode, 0, nullptr, 0, 1);
}

bool CommHub::sendMessageInternal(int threadId, int eventCode, unsigned int dataId, const void* data,
                                  int dataSize, unsigned long long confirm) {
    if (!slotReady(threadId)) {
        HUB_LOG(ERROR, "CommHub::sendEvent: bad thread id received %d", threadId);
        return false;
    }
    if (eventCode < 0) {
        HUB_LOG(ERROR, "CommHub::sendEvent: eventCode must be >= 0");
        return false;
    }
    if (eventCode < 50 * threadId || eventCode > 50 * threadId + 49) {
        HUB_LOG(ERROR, "CommHub::sendEvent: Invalid event code %d for thread %d", eventCode, threadId);
        return false;
    }
    Slot& slot = m_Slots[threadId];
    if (slot.queue == nullptr || slot.terminal == nullptr) {
        HUB_LOG(ERROR, "CommHub::sendEvent: unexpected error");
        return false;
    }
    COMMHUB_MESSAGE message{eventCode, dataId, nullptr, dataSize, 0, nullptr};
    if (dataSize >= 1 && data != nullptr) {
        message.data = cmnMalloc(dataSize);
        if (message.data == nullptr) {
            HUB_LOG(ERROR, "CommHub::sendEvent: memory allocation failed");
            return false;
        }
        memcpy(message.data, data, size_t(dataSize));
    }
    if (confirm != 0) {
        message.confirmSignal = SXEngine::SharedSignal::create();
        if (message.confirmSignal == nullptr) {
            HUB_LOG(ERROR, "CommHub::sendEvent: cmnSemCreate failed");
            cmnFree(message.data);
            return false;
        }
        message.confirm = 1;
    }

    CMN_RESULT result = CMN_QUEUE_FULL;
    bool refused = false;
    const bool own = slot.hasReader.load() && pthread_equal(slot.reader.load(), pthread_self()) != 0;
    const int limit = own ? COMMHUB_QUEUE_SIZE + kOwnPlaces : COMMHUB_QUEUE_SIZE;
    for (int attempt = 1;; ++attempt) {
        cmnMutexTake(slot.writeMutex, -1);
        if (slot.closed.load()) {
            refused = true;
        } else if (cmnQueueGetCount(slot.queue) >= limit) {
            result = CMN_QUEUE_FULL;
        } else {
            // Counted before the reader can take it.
            slot.unfinished.fetch_add(1);
            result = cmnQueueWrite(slot.queue, &message);
            if (result != CMN_OK)
                slot.unfinished.fetch_sub(1);
        }
        cmnMutexGive(slot.writeMutex);
        // The reader of a full queue waiting for room would wait for itself.
        if (refused || result != CMN_QUEUE_FULL || attempt >= kFullAttempts || own)
            break;
        if (cmnSleep(10) != 1)
            break;
    }
    if (refused || result != CMN_OK) {
        if (refused)
            HUB_LOG(ERROR, "CommHub::sendEvent: thread %d no longer reads its queue", threadId);
        else if (result == CMN_QUEUE_FULL)
            HUB_LOG(ERROR, "CommHub::sendEvent: queue full error");
        else
            HUB_LOG(ERROR, "CommHub::sendEvent: unexpected error");
        cmnFree(message.data);
        if (message.confirmSignal != nullptr) {
            message.confirmSignal->release();
            message.confirmSignal->release();
        }
        return false;
    }
    if (message.confirmSignal == nullptr)
        return true;

    // The reader holds the other share of the signal from here on.
    const unsigned int start = cmnGetTickCount();
    bool taken = false;
    for (;;) {
        if (message.confirmSignal->waitSlice(kHubWaitSliceMs)) {
            taken = true;
            break;
        }
        if (isStopping(threadId)) {
            HUB_LOG(ERROR, "CommHub::sendEvent: thread %d is stopping, no confirmation", threadId);
            break;
        }
        if (cmnGetTickCount() - start >= m_ConfirmTimeout)
            break;
    }
    // Either end of the bounded wait is the failed wait.
    if (!taken)
        HUB_LOG(ERROR, "CommHub::sendEvent: cmnSemTake failed");
    message.confirmSignal->release();
    return taken;
}

bool CommHub::sendQuitEvent(int threadId) {
    if (!slotReady(threadId)) {
        HUB_LOG(ERROR, "CommHub::sendQuitEvent: bad threadId received %d", threadId);
        return false;
    }
    Slot& slot = m_Slots[threadId];
    if (slot.queue == nullptr || slot.terminal == nullptr) {
        HUB_LOG(ERROR, "CommHub::sendQuitEvent: unexpected error");
        return false;
    }
    slot.quitRequested.store(true);
    COMMHUB_MESSAGE message{COMMHUB_QUIT_EVENT, 0, nullptr, 0, 0, nullptr};
    bool ok = true;
    cmnMutexTake(slot.writeMutex, -1);
    // One quit waiting is enough; a second would take the place kept for it.
    if (!slot.quitQueued.load()) {
        if (cmnQueueWriteUrgent(slot.queue, &message) == CMN_OK)
            slot.quitQueued.store(true);
        else
            ok = false;
    }
    cmnMutexGive(slot.writeMutex);
    if (!ok)
        HUB_LOG(ERROR, "CommHub::sendQuitEvent: cmnQueueWriteUrgent failed");
    return ok;
}

int CommHub::getPendingMessages(int threadId) {
    if (!slotReady(threadId))
        return 0;
    return cmnQueueGetCount(m_Slots[threadId].queue);
}

int CommHub::getUnfinishedMessages(int threadId) const {
    if (!slotReady(threadId))
        return 0;
    return m_Slots[threadId].unfinished.load();
}

bool CommHub::isStopping(int threadId) const {
    if (!ValidThreadId(threadId))
        return true;
    const Slot& slot = m_Slots[threadId];
    return slot.quitRequested.load() || slot.closed.load();
}

void CommHub::closeSlot(int threadId) {
    Slot& slot = m_Slots[threadId];
    cmnMutexTake(slot.writeMutex, -1);
    slot.closed.store(true);
    cmnMutexGive(slot.writeMutex);
}
